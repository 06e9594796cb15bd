#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading the title a radio stream announces in band. A client that sends "Icy-MetaData: 1"
// gets "icy-metaint: N" in the answer's headers and then, after every N bytes of audio, one
// length byte (times 16 bytes) and a block such as "StreamTitle='Artist - Title';". One read
// takes the first block and hangs up, so it costs a few tens of KB, not the whole stream.

// The largest audio interval accepted, in bytes (64 KiB). Real servers use 8 to 45 KB; a larger
// announcement is refused before any audio is read, so a server cannot make a read expensive.
inline constexpr std::size_t kMaxMetadataInterval = std::size_t{64} << 10;
// The largest metadata block the format can carry, in bytes (255 x 16).
inline constexpr std::size_t kMaxMetadataBlock = 255 * 16;
// The most header bytes read from one answer, redirections included (16 KiB).
inline constexpr std::size_t kMaxStreamHeaderBytes = std::size_t{16} << 10;
// The longest title kept, in characters (code points); longer titles are cut.
inline constexpr std::size_t kMaxTitleCharacters = 200;

// What one read of a stream learned.
struct StreamTitleRead {
    enum class Outcome {
        // The stream sent its first block: `title` holds its title, empty when it names none.
        title,
        // The stream announces no usable metadata (no icy-metaint, or one out of bounds), or the
        // address is not an http or https one; asking again would tell nothing new. `detail`
        // says which.
        no_metadata,
        // No answer, an error status, a bound passed or a time-out; `detail` says which. A later
        // read may succeed.
        failed,
    };
    Outcome outcome = Outcome::failed;
    // Cleaned (see clean_stream_title): valid UTF-8 without control characters.
    std::string title;
    std::string detail;
    // Bytes handed over by the connection, headers and body, redirections included.
    std::size_t bytes_read = 0;
};

// Tells a read in progress to give up: called while it waits, at least once a second; true ends
// the read at once with Outcome::failed.
using ReadCancelled = std::function<bool()>;

// Reads the current title of the stream at `address` (http or https only, up to 5 redirections
// to http and https only), then hangs up. Bounds: 3 s to connect, 8 s for the whole read,
// kMaxStreamHeaderBytes of headers, an interval of at most kMaxMetadataInterval and one block.
// `cancelled`, when given, can end the read early. Never throws for anything the network does;
// throws std::bad_alloc only when memory runs out.
StreamTitleRead read_stream_title(const std::string& address, const ReadCancelled& cancelled = {});

// The value of StreamTitle in a metadata block ("StreamTitle='Artist - Title';StreamUrl='';"),
// cleaned; nothing when the block names no title. The value ends at "';" (titles may hold
// apostrophes), or at the block's end when that is missing.
std::optional<std::string> stream_title_from_metadata(std::string_view block);

// `raw` fit to show as text: read as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise (as
// players do), then cleaned by display_text (no control, bidirectional or zero-width
// characters, white space folded), at most kMaxTitleCharacters characters with an ellipsis.
std::string clean_stream_title(std::string_view raw);
