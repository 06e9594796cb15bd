#include "net/icy_title_reader.h"

#include <algorithm>

#include "base/display_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "net/http_client.h"

namespace {

// A stream sends audio without end, so only the whole read's deadline and a minimum rate stop a
// server that drips or stalls; the read needs a few tens of KB, which a working stream sends
// within a second or two. The body has no bound of the client's: the reader hangs up after one
// interval and one block.
const HttpLimits kStreamLimits{
    .max_body_bytes = std::nullopt,
    .max_header_bytes = kMaxStreamHeaderBytes,
    .connect_time = std::chrono::seconds(3),
    .deadline = std::chrono::seconds(8),
    .minimum_bytes_per_second = 512,
    .slow_time = std::chrono::seconds(4),
    .max_redirects = 5,
};
// A stream server sends as fast as the connection takes; the receive buffer sets how much of
// that is under way when the read hangs up. The system's default lets several MB cross on a fast
// link for a read that needs a few tens of KB.
constexpr std::size_t kReceiveBufferBytes = std::size_t{32} << 10;

// The interval an icy-metaint value announces, or 0 when it is not a whole number from 1 to
// kMaxMetadataInterval.
std::size_t interval_of(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    std::size_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::size_t>(digit - '0');
    }
    return value <= kMaxMetadataInterval ? value : 0;
}

// Takes the answer that carries the stream: checks its announced interval, skips that much
// audio, takes the length byte and the block, then hangs up.
class MetadataReader : public HttpReceiver {
  public:
    enum class Stop { none, no_metaint, bad_metaint, block_read };

    bool on_head(const HttpHead& head) override {
        metaint_text_ = head.value("icy-metaint");
        if (!metaint_text_) {
            stop_ = Stop::no_metaint;
            return false;
        }
        audio_left_ = interval_of(*metaint_text_);
        if (audio_left_ == 0) {
            stop_ = Stop::bad_metaint;
            return false;
        }
        return true;
    }

    bool on_body(std::string_view piece) override {
        std::size_t at = 0;
        while (at < piece.size()) {
            switch (stage_) {
                case Stage::audio: {
                    const std::size_t skipped = std::min(audio_left_, piece.size() - at);
                    audio_left_ -= skipped;
                    at += skipped;
                    if (audio_left_ == 0) {
                        stage_ = Stage::length;
                    }
                    break;
                }
                case Stage::length:
                    block_left_ = static_cast<unsigned char>(piece[at]) * std::size_t{16};
                    ++at;
                    if (block_left_ == 0) {
                        stop_ = Stop::block_read;
                        return false;
                    }
                    block_.reserve(block_left_);
                    stage_ = Stage::block;
                    break;
                case Stage::block: {
                    const std::size_t taken = std::min(block_left_, piece.size() - at);
                    block_.append(piece.substr(at, taken));
                    block_left_ -= taken;
                    at += taken;
                    if (block_left_ == 0) {
                        stop_ = Stop::block_read;
                        return false;
                    }
                    break;
                }
            }
        }
        return true;
    }

    void on_received(std::size_t bytes) override { bytes_read_ += bytes; }

    // What the read learned once the exchange ended without an error.
    StreamTitleRead outcome() const {
        StreamTitleRead result;
        result.bytes_read = bytes_read_;
        switch (stop_) {
            case Stop::block_read:
                result.outcome = StreamTitleRead::Outcome::title;
                result.title = stream_title_from_metadata(block_).value_or("");
                return result;
            case Stop::no_metaint:
                result.outcome = StreamTitleRead::Outcome::no_metadata;
                result.detail = "the stream announces no metadata";
                return result;
            case Stop::bad_metaint:
                result.outcome = StreamTitleRead::Outcome::no_metadata;
                // The value is shown only when it is short; it is the server's text.
                result.detail = "the stream announces a metadata interval that is not from 1 to " +
                                std::to_string(kMaxMetadataInterval) + " bytes";
                if (metaint_text_->size() <= 20) {
                    result.detail += " (" + clean_stream_title(*metaint_text_) + ")";
                }
                return result;
            case Stop::none:
                break;
        }
        return failed("the stream ended before its first metadata");
    }

    StreamTitleRead failed(std::string detail) const {
        StreamTitleRead result;
        result.outcome = StreamTitleRead::Outcome::failed;
        result.detail = std::move(detail);
        result.bytes_read = bytes_read_;
        return result;
    }

  private:
    enum class Stage { audio, length, block };

    std::optional<std::string> metaint_text_;
    Stage stage_ = Stage::audio;
    std::size_t audio_left_ = 0;
    std::size_t block_left_ = 0;
    std::string block_;
    std::size_t bytes_read_ = 0;
    Stop stop_ = Stop::none;
};

StreamTitleRead outcome_of(const HttpError& error, const MetadataReader& reader) {
    switch (error.kind()) {
        case HttpError::Kind::not_http: {
            // Asking again would not change the address.
            StreamTitleRead result = reader.failed("not an HTTP address");
            result.outcome = StreamTitleRead::Outcome::no_metadata;
            return result;
        }
        case HttpError::Kind::headers_too_large:
            return reader.failed("the answer has more than " +
                                 std::to_string(kMaxStreamHeaderBytes >> 10) +
                                 " KiB of header lines");
        case HttpError::Kind::status:
            return reader.failed("HTTP status " + std::to_string(error.status()));
        case HttpError::Kind::cancelled:
            return reader.failed("cancelled");
        case HttpError::Kind::connect_timeout:
        case HttpError::Kind::deadline:
        case HttpError::Kind::too_slow:
            return reader.failed("no title within the time allowed");
        default:
            return reader.failed(error.what());
    }
}

}  // namespace

StreamTitleRead read_stream_title(const std::string& address, const ReadCancelled& cancelled) {
    const HttpRequest request{
        .address = address,
        .limits = kStreamLimits,
        .header_lines = {"Icy-MetaData: 1"},
        .user_agent = "Wavelark",
        .accept_icy_status = true,
        .receive_buffer_bytes = kReceiveBufferBytes,
        .cancelled = cancelled,
    };
    MetadataReader reader;
    try {
        http_get(request, reader);
    } catch (const HttpError& error) {
        return outcome_of(error, reader);
    }
    return reader.outcome();
}

std::optional<std::string> stream_title_from_metadata(std::string_view block) {
    constexpr std::string_view key = "StreamTitle='";
    const std::size_t key_at = block.find(key);
    if (key_at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = block.substr(key_at + key.size());
    const std::size_t end = value.find("';");
    if (end != std::string_view::npos) {
        value = value.substr(0, end);
    } else {
        // A block is padded with NUL bytes to a multiple of 16.
        while (!value.empty() && (value.back() == '\0' || value.back() == '\'')) {
            value.remove_suffix(1);
        }
    }
    return clean_stream_title(value);
}

std::string clean_stream_title(std::string_view raw) {
    // Titles in other encodings are Latin-1 as a rule, as players read them.
    return display_text(is_valid_utf8(raw) ? raw : utf8_from_latin1(raw), kMaxTitleCharacters);
}
