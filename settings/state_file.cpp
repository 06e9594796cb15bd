#include "settings/state_file.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace {

const char kHexDigits[] = "0123456789abcdef";

std::string quoted_text(const std::string& text) {
    const bool double_quoted =
        text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
    const char quote = double_quoted ? '"' : '\'';
    std::string out(1, quote);
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\'':
                out += double_quoted ? "'" : "\\'";
                break;
            default:
                if (c < 32 || c > 126) {
                    out += "\\x";
                    out += kHexDigits[c >> 4];
                    out += kHexDigits[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += quote;
    return out;
}

struct Mark {};
using Dictionary = SettingsMap;
using StackItem = std::variant<Mark, Dictionary, SettingValue>;

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body of an "S" item: Python's escape rules for byte strings.
std::optional<std::string> unescape_bytes(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (++i == body.size()) {
            return std::nullopt;
        }
        const char c = body[i];
        switch (c) {
            case '\\':
                out += '\\';
                break;
            case '\'':
                out += '\'';
                break;
            case '"':
                out += '"';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                if (i + 2 >= body.size()) {
                    return std::nullopt;
                }
                const int high = hex_value(body[i + 1]);
                const int low = hex_value(body[i + 2]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int value = 0;
                    std::size_t digits = 0;
                    while (digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
                        value = value * 8 + (body[i] - '0');
                        ++i;
                        ++digits;
                    }
                    --i;
                    out += static_cast<char>(value & 0xFF);
                } else {
                    out += '\\';
                    out += c;
                }
        }
    }
    return out;
}

// The body of a "V" item: raw-unicode-escape, Latin-1 bytes plus \uXXXX and \UXXXXXXXX.
std::optional<std::string> unescape_unicode(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '\\' && i + 1 < body.size() && (body[i + 1] == 'u' || body[i + 1] == 'U')) {
            const std::size_t digits = body[i + 1] == 'u' ? 4 : 8;
            if (i + 1 + digits >= body.size()) {
                return std::nullopt;
            }
            std::uint32_t code = 0;
            for (std::size_t d = 0; d < digits; ++d) {
                const int value = hex_value(body[i + 2 + d]);
                if (value < 0) {
                    return std::nullopt;
                }
                code = code * 16 + static_cast<std::uint32_t>(value);
            }
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return std::nullopt;
            }
            append_utf8(out, code);
            i += 1 + digits;
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::optional<std::int64_t> parse_integer(std::string_view digits) {
    std::int64_t value = 0;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string encode_state_file(const SettingsMap& entries, std::string_view line_end) {
    std::string out = "(dp0";
    out += line_end;
    int memo_slot = 1;
    auto write_text = [&](const std::string& text) {
        out += 'S';
        out += quoted_text(text);
        out += line_end;
        out += 'p';
        out += std::to_string(memo_slot++);
        out += line_end;
    };
    for (const auto& [key, value] : entries) {
        write_text(key);
        if (const auto* text = std::get_if<std::string>(&value)) {
            write_text(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out += 'I';
            out += std::to_string(*number);
            out += line_end;
        } else {
            out += std::get<bool>(value) ? "I01" : "I00";
            out += line_end;
        }
        out += 's';
    }
    out += '.';
    return out;
}

std::optional<SettingsMap> decode_state_file(std::string_view bytes) {
    std::vector<StackItem> stack;
    std::map<long long, StackItem> memo;
    std::size_t position = 0;

    // The rest of the current line, without its LF or CR LF; nothing at the end of the input.
    auto read_line = [&]() -> std::optional<std::string_view> {
        const std::size_t end = bytes.find('\n', position);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = bytes.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return line;
    };

    while (position < bytes.size()) {
        const char opcode = bytes[position++];
        switch (opcode) {
            case '(':
                stack.emplace_back(Mark{});
                break;
            case 'd': {
                Dictionary dictionary;
                std::vector<SettingValue> items;
                while (!stack.empty() && !std::holds_alternative<Mark>(stack.back())) {
                    auto* value = std::get_if<SettingValue>(&stack.back());
                    if (!value) {
                        return std::nullopt;
                    }
                    items.insert(items.begin(), *value);
                    stack.pop_back();
                }
                if (stack.empty() || items.size() % 2 != 0) {
                    return std::nullopt;
                }
                stack.pop_back();
                for (std::size_t i = 0; i < items.size(); i += 2) {
                    const auto* key = std::get_if<std::string>(&items[i]);
                    if (!key) {
                        return std::nullopt;
                    }
                    dictionary[*key] = items[i + 1];
                }
                stack.emplace_back(std::move(dictionary));
                break;
            }
            case 'p':
            case 'g': {
                auto line = read_line();
                if (!line) {
                    return std::nullopt;
                }
                auto slot = parse_integer(*line);
                if (!slot || *slot < 0) {
                    return std::nullopt;
                }
                if (opcode == 'p') {
                    if (stack.empty()) {
                        return std::nullopt;
                    }
                    memo[*slot] = stack.back();
                } else {
                    auto found = memo.find(*slot);
                    if (found == memo.end() ||
                        !std::holds_alternative<SettingValue>(found->second)) {
                        return std::nullopt;
                    }
                    stack.push_back(found->second);
                }
                break;
            }
            case 'S': {
                auto line = read_line();
                if (!line || line->size() < 2 || line->front() != line->back() ||
                    (line->front() != '\'' && line->front() != '"')) {
                    return std::nullopt;
                }
                auto text = unescape_bytes(line->substr(1, line->size() - 2));
                if (!text) {
                    return std::nullopt;
                }
                stack.emplace_back(SettingValue(std::move(*text)));
                break;
            }
            case 'V': {
                auto line = read_line();
                if (!line) {
                    return std::nullopt;
                }
                auto text = unescape_unicode(*line);
                if (!text) {
                    return std::nullopt;
                }
                stack.emplace_back(SettingValue(std::move(*text)));
                break;
            }
            case 'I': {
                auto line = read_line();
                if (!line) {
                    return std::nullopt;
                }
                if (*line == "01" || *line == "00") {
                    stack.emplace_back(SettingValue(*line == "01"));
                    break;
                }
                auto number = parse_integer(*line);
                if (!number) {
                    return std::nullopt;
                }
                stack.emplace_back(SettingValue(*number));
                break;
            }
            case 'L': {
                auto line = read_line();
                if (!line || line->empty() || line->back() != 'L') {
                    return std::nullopt;
                }
                auto number = parse_integer(line->substr(0, line->size() - 1));
                if (!number) {
                    return std::nullopt;
                }
                stack.emplace_back(SettingValue(*number));
                break;
            }
            case 's': {
                if (stack.size() < 3) {
                    return std::nullopt;
                }
                auto* value = std::get_if<SettingValue>(&stack[stack.size() - 1]);
                auto* key = std::get_if<SettingValue>(&stack[stack.size() - 2]);
                auto* dictionary = std::get_if<Dictionary>(&stack[stack.size() - 3]);
                if (!value || !key || !dictionary || !std::holds_alternative<std::string>(*key)) {
                    return std::nullopt;
                }
                (*dictionary)[std::get<std::string>(*key)] = *value;
                stack.pop_back();
                stack.pop_back();
                break;
            }
            case '.': {
                if (stack.size() != 1 || !std::holds_alternative<Dictionary>(stack.front())) {
                    return std::nullopt;
                }
                return std::get<Dictionary>(stack.front());
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;  // no closing full stop: a truncated file
}
