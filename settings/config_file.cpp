#include "settings/config_file.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text.h"

std::size_t ini_syntax::stop_or_comment(std::string_view text, std::string_view stops) {
    bool after_space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (stops.find(text[i]) != std::string_view::npos || (after_space && text[i] == ';')) {
            return i;
        }
        after_space = kWhiteSpace.find(text[i]) != std::string_view::npos;
    }
    return text.size();
}

namespace {

using ini_syntax::kByteOrderMark;
using ini_syntax::stop_or_comment;

// Takes the lines of one file in order.
class SectionReader {
  public:
    // Takes one line, white space trimmed; false when it is a bad line.
    bool take(std::string_view line, std::size_t line_number) {
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            return true;
        }
        if (line.front() == '[') {
            const std::string_view rest = line.substr(1);
            const std::size_t close = stop_or_comment(rest, "]");
            if (close == rest.size() || rest[close] != ']') {
                return false;
            }
            section_ = rest.substr(0, close);
            found_ = found_ || section_ == "general";
            return true;
        }
        const std::size_t equals = stop_or_comment(line, "=:");
        if (equals == line.size() || line[equals] == ';') {
            return false;
        }
        if (section_ == "general") {
            const std::string_view value = line.substr(equals + 1);
            std::string name(trim(line.substr(0, equals)));
            general_.lines[name] = line_number;
            general_.entries[std::move(name)] =
                std::string(trim(value.substr(0, stop_or_comment(value, ""))));
        }
        return true;
    }

    void mark_bad(std::size_t line_number) {
        if (general_.first_bad_line == 0) {
            general_.first_bad_line = line_number;
        }
    }

    GeneralSection finish() {
        if (!found_) {
            throw std::runtime_error("there is no section [general]");
        }
        return std::move(general_);
    }

  private:
    GeneralSection general_;
    std::string_view section_;
    bool found_ = false;
};

}  // namespace

GeneralSection parse_general_section(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    SectionReader reader;
    std::size_t line_number = 0;
    // Each line is taken whole up to its line feed, so no part of one line can be read as
    // another, and every line number is the line's own.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // A zero byte ends a C string early: the line is not what it looks like in an editor.
        if (line.find('\0') != std::string_view::npos || !reader.take(trim(line), line_number)) {
            reader.mark_bad(line_number);
        }
    }
    return reader.finish();
}

GeneralSection read_general_section(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("the file cannot be opened");
    }
    std::string bytes;
    char buffer[16384];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        throw std::runtime_error("the file cannot be read");
    }
    return parse_general_section(bytes);
}
