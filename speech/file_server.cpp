#include "speech/file_server.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/text.h"
#include "net/file_to_send.h"
#include "speech/speech_request.h"

namespace {

constexpr const char* kFailureLine = "Whoops, webserver couldn't initialize. ";
constexpr std::string_view kServedPath = "/output.wav";
// A player asks for one range; a Range header with more parts than this is no player's, and is
// ignored (the whole file goes out, once).
constexpr std::size_t kMostRangeParts = 8;

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// What a GET with a Range header gets.
struct RangeChoice {
    enum Kind { whole, part, unsatisfiable } kind = whole;
    ByteRange range;
};

// The decimal number that is all of `text`, saturated at the largest value; nullopt when
// `text` is empty or holds anything but digits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
    }
    return value;
}

// Reads one part of a range set, "first-last", "first-" or "-suffix", for a file of `size`
// bytes: stores the bytes it selects in `selected` if it selects any. Returns false when the
// part is malformed.
bool read_range_part(std::string_view part, std::uint64_t size,
                     std::optional<ByteRange>& selected) {
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    const std::string_view first_text = part.substr(0, dash);
    const std::string_view last_text = part.substr(dash + 1);
    const std::optional<std::uint64_t> last = whole_number(last_text);
    if (first_text.empty()) {
        if (!last) {
            return false;
        }
        if (*last > 0 && size > 0) {
            selected = ByteRange{size - std::min(*last, size), size - 1};
        }
        return true;
    }
    const std::optional<std::uint64_t> first = whole_number(first_text);
    if (!first || (!last_text.empty() && (!last || *last < *first))) {
        return false;
    }
    if (*first < size) {
        selected = ByteRange{*first, last_text.empty() ? size - 1 : std::min(*last, size - 1)};
    }
    return true;
}

// The answer to "Range: `header`" for a file of `size` bytes. Only a single range (after
// overlapping and adjacent parts are merged) is answered as a part: a header that is malformed,
// has too many parts or selects several separate ranges gets the whole file.
RangeChoice choose_range(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!starts_with_ignoring_case(header, kUnit)) {
        return {};
    }
    header.remove_prefix(kUnit.size());
    std::vector<ByteRange> selected;
    std::size_t parts = 0;
    for (bool more = true; more;) {
        const auto comma = header.find(',');
        more = comma != std::string_view::npos;
        const std::string_view part = trim(header.substr(0, comma));
        header.remove_prefix(more ? comma + 1 : header.size());
        // Empty list elements are allowed and mean nothing.
        if (part.empty()) {
            continue;
        }
        std::optional<ByteRange> range;
        if (++parts > kMostRangeParts || !read_range_part(part, size, range)) {
            return {};
        }
        if (range) {
            selected.push_back(*range);
        }
    }
    if (parts == 0) {
        return {};
    }
    if (selected.empty()) {
        return {RangeChoice::unsatisfiable, {}};
    }
    std::sort(selected.begin(), selected.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    ByteRange merged = selected.front();
    for (const ByteRange& range : selected) {
        // `last` is below the size, so last + 1 cannot overflow.
        if (range.first > merged.last + 1) {
            return {};
        }
        merged.last = std::max(merged.last, range.last);
    }
    return {RangeChoice::part, merged};
}

HttpResponse empty_answer(unsigned status) {
    HttpResponse answer;
    answer.status = status;
    return answer;
}

// The answer for the spoken file `file` to `request`.
HttpResponse answer_with_file(const std::filesystem::path& file, const HttpRequest& request) {
    if (request.path() != kServedPath) {
        return empty_answer(404);
    }
    // One open: a rename over the file while it is sent cannot mix two versions, because the
    // open file stays the version it was when opened.
    FileToSend opened = open_file_to_send(file);
    if (!opened) {
        return empty_answer(404);
    }
    const std::uint64_t size = opened.size();
    RangeChoice choice;
    const std::optional<std::string_view> range = request.header("Range");
    // No validators are sent, so an If-Range can never match: it asks for the whole file.
    if (!request.is_head() && range && !request.header("If-Range")) {
        choice = choose_range(*range, size);
    }
    const std::string total = std::to_string(size);
    if (choice.kind == RangeChoice::unsatisfiable) {
        HttpResponse answer = empty_answer(416);
        answer.headers.emplace_back("Content-Range", "bytes */" + total);
        return answer;
    }
    const bool part = choice.kind == RangeChoice::part;
    HttpResponse answer;
    answer.status = part ? 206 : 200;
    answer.headers = {{"Content-Type", "audio/wav"}, {"Accept-Ranges", "bytes"}};
    if (part) {
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(choice.range.first) +
                                                         "-" + std::to_string(choice.range.last) +
                                                         "/" + total);
    }
    answer.first = part ? choice.range.first : 0;
    answer.length = part ? choice.range.last - choice.range.first + 1 : size;
    answer.file = std::move(opened);
    return answer;
}

}  // namespace

struct FileServer::Impl {
    explicit Impl(std::filesystem::path served, HttpLimits limits)
        : file(std::move(served)),
          server([this](const HttpRequest& request) { return answer_with_file(file, request); },
                 limits, [this](const std::string& peer) { return accepts(peer); }) {}

    bool accepts(const std::string& peer) {
        std::lock_guard lock(peers_mutex);
        return !allowed_peers || std::find(allowed_peers->begin(), allowed_peers->end(), peer) !=
                                     allowed_peers->end();
    }

    const std::filesystem::path file;
    // The only peers accepted, when set; guarded by its own lock, because the server asks from
    // its thread while start-up sets the list.
    std::mutex peers_mutex;
    std::optional<std::vector<std::string>> allowed_peers;
    HttpServer server;
};

FileServer::FileServer(std::filesystem::path program_dir, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(program_dir) / kSpeechFileName, limits)) {}

FileServer::~FileServer() = default;

int FileServer::bind(const std::string& host, int port) {
    return impl_->server.bind(host, port);
}

int FileServer::port() const {
    return impl_->server.port();
}

void FileServer::allow_only(std::vector<std::string> peers) {
    std::lock_guard lock(impl_->peers_mutex);
    impl_->allowed_peers = std::move(peers);
}

void FileServer::serve() {
    impl_->server.serve();
}

void FileServer::stop() {
    impl_->server.stop();
}

std::shared_ptr<FileServer> start_file_server(const std::filesystem::path& program_dir, int port,
                                              const std::string& host, int fallback_port) {
    print_line("Launching the webserver on port " + std::to_string(port) + "...");
    print_line("");
    auto server = std::make_shared<FileServer>(program_dir);
    try {
        try {
            server->bind(host, port);
        } catch (const ServerError& error) {
            if (fallback_port <= 0 || fallback_port == port) {
                throw;
            }
            print_line("The webserver cannot open port " + std::to_string(port) + " (" +
                       error.what() + "): it listens on port " + std::to_string(fallback_port) +
                       " instead");
            server->bind(host, fallback_port);
        }
    } catch (const ServerError& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    try {
        std::thread([server] {
            try {
                server->serve();
            } catch (const ServerError& error) {
                print_line(std::string(kFailureLine) + error.what());
            }
        }).detach();
    } catch (const std::system_error& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    return server;
}
