/*
 * Encodes and decodes the state file: one flat dictionary whose text keys map to text, integer or
 * yes/no values, written in the line-based opcodes of Python's pickle protocol 0.
 * encode_state_file writes a mark, an empty dictionary and then one set-item per entry, storing
 * each text in a new memo slot. Decoder runs those opcodes on a stack of small Item handles,
 * keeping texts in one list, memo slots in Memo and each dictionary as a list of Assignments. At
 * the final full stop it copies the one remaining dictionary into a SettingsMap. Any other opcode,
 * bad line, truncation or oversize result gives nothing.
 */
#include "settings/state_file.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "base/utf8.h"

namespace {

// Lowercase hex digits for \xNN escapes.
const char kHexDigits[] = "0123456789abcdef";

// Quotes with ' unless the text contains ' but no ", in which case " is used and the ' needs no
// escape. A " inside single quotes is written as it is, because the decoder only checks the first
// and last characters. Bytes outside 32–126 become \xNN, so UTF-8 "é" (C3 A9) is written as
// "\xc3\xa9", which unescape_bytes turns back into the same two bytes.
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

// What the decoder's stack and memo hold: a small handle, never a text itself, so that a memo
// reference costs the same whatever the size of the text it repeats.
enum class Kind : std::uint8_t { kUnused, kMark, kDictionary, kText, kInteger, kTruth };

// kUnused is what Memo::get returns for an empty slot. It is never a value, so recalling an empty
// slot fails.
struct Item {
    Kind kind = Kind::kUnused;
    // The integer or truth value; for texts and dictionaries the index into the decoder's list.
    std::int64_t value = 0;
};

// Only these kinds may be keys, values or memo recalls. Marks and dictionaries can never be
// recalled, so a dictionary cannot appear twice on the stack.
bool is_value(const Item& item) {
    return item.kind == Kind::kText || item.kind == Kind::kInteger || item.kind == Kind::kTruth;
}

// Memo slots by number. Real files count slots up from 0 and every "p" takes at least three
// bytes, so slots below a third of the input's size sit in a vector; a slot beyond that needs
// so many digits that the map's cost stays linear in the input too.
class Memo {
  public:
    // Slots below `dense_slots` are stored in the vector, which grows only as far as the highest
    // slot actually put.
    explicit Memo(std::size_t dense_slots) : dense_slots_(dense_slots) {}

    void put(std::int64_t slot, Item item) {
        // The slot is never negative here, because step refuses negative slots before calling.
        const auto index = static_cast<std::uint64_t>(slot);
        if (index < dense_slots_) {
            if (index >= dense_.size()) {
                dense_.resize(index + 1);
            }
            dense_[index] = item;
        } else {
            // A slot far beyond the dense range takes a map entry, not a huge vector.
            sparse_[slot] = item;
        }
    }

    // The item in `slot`; kUnused when nothing was put there.
    Item get(std::int64_t slot) const {
        const auto index = static_cast<std::uint64_t>(slot);
        if (index < dense_slots_) {
            return index < dense_.size() ? dense_[index] : Item{};
        }
        auto found = sparse_.find(slot);
        return found == sparse_.end() ? Item{} : found->second;
    }

  private:
    std::size_t dense_slots_;
    std::vector<Item> dense_;
    std::map<std::int64_t, Item> sparse_;
};

// One "s" or one pair under "d", in file order: a text key and a value item.
struct Assignment {
    Item key;
    Item value;
};

// Gives -1 for any character that is not a hex digit, which the callers treat as a malformed
// escape.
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
        // A backslash at the very end of the body makes the whole text invalid.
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
                // Both hex digits must exist after the x, at positions i+1 and i+2.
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
                // Reads up to three octal digits and keeps the low 8 bits. For example, \101 gives
                // 65 ('A') and \777 gives 511 & 255 = 255.
                if (c >= '0' && c <= '7') {
                    int value = 0;
                    std::size_t digits = 0;
                    while (digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
                        value = value * 8 + (body[i] - '0');
                        ++i;
                        ++digits;
                    }
                    // Steps back one so the loop's ++i lands on the first character after the
                    // digits.
                    --i;
                    out += static_cast<char>(value & 0xFF);
                } else {
                    // An unknown escape such as \q is kept as both characters.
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
        // A backslash not followed by u or U is taken as a plain Latin-1 byte.
        if (c == '\\' && i + 1 < body.size() && (body[i + 1] == 'u' || body[i + 1] == 'U')) {
            const std::size_t digits = body[i + 1] == 'u' ? 4 : 8;
            // Needs all 4 or 8 hex digits, at positions i+2 through i+1+digits.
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
            // Code points above U+10FFFF and surrogate halves cannot be written as UTF-8, so they
            // are refused.
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return std::nullopt;
            }
            append_utf8(out, code);
            i += 1 + digits;
        } else {
            // Each byte is read as a Latin-1 code point, so byte E9 becomes the two UTF-8 bytes of
            // "é".
            append_utf8(out, c);
        }
    }
    return out;
}

// Takes an optional leading '+', which from_chars does not accept, and requires every remaining
// character to be used. "+" alone and "" give nothing, as does "12x".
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

// One decoding run. Texts are decoded once into `texts_`; everything else refers to them by
// index, and only the final dictionary copies them out.
class Decoder {
  public:
    // Every "p" line is at least three bytes long, so no real slot reaches size/3 + 1. That is the
    // dense range described at Memo.
    explicit Decoder(std::string_view bytes) : bytes_(bytes), memo_(bytes.size() / 3 + 1) {}

    // Opcodes are single bytes, and some are followed by a line of argument that step reads
    // itself. A full stop ends decoding only when the stack holds exactly one dictionary, such as
    // the one the "(dp0" line builds.
    std::optional<SettingsMap> run() {
        while (position_ < bytes_.size()) {
            const char opcode = bytes_[position_++];
            if (opcode == '.') {
                if (stack_.size() != 1 || stack_.front().kind != Kind::kDictionary) {
                    return std::nullopt;
                }
                return materialise(dictionaries_[stack_.front().value]);
            }
            if (!step(opcode)) {
                return std::nullopt;
            }
        }
        return std::nullopt;  // no closing full stop: a truncated file
    }

  private:
    // The rest of the current line, without its LF or CR LF; nothing at the end of the input.
    std::optional<std::string_view> read_line() {
        // Input with no further LF, such as a last line without one, counts as truncated.
        const std::size_t end = bytes_.find('\n', position_);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = bytes_.substr(position_, end - position_);
        position_ = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return line;
    }

    void push_text(std::string text) {
        stack_.push_back({Kind::kText, static_cast<std::int64_t>(texts_.size())});
        texts_.push_back(std::move(text));
    }

    // Applies one opcode other than the full stop; false when the file is not one we take.
    bool step(char opcode) {
        // Every case either pushes or updates exactly one stack item, or fails, so the stack only
        // ever holds marks, dictionaries and value handles.
        switch (opcode) {
            case '(':
                stack_.push_back({Kind::kMark, 0});
                return true;
            case 'd':
                return build_dictionary();
            case 'p':
            case 'g': {
                auto line = read_line();
                if (!line) {
                    return false;
                }
                auto slot = parse_integer(*line);
                if (!slot || *slot < 0) {
                    return false;
                }
                // "p" stores a copy of the top item and leaves it on the stack.
                if (opcode == 'p') {
                    if (stack_.empty()) {
                        return false;
                    }
                    memo_.put(*slot, stack_.back());
                    return true;
                }
                const Item remembered = memo_.get(*slot);
                if (!is_value(remembered)) {
                    return false;
                }
                stack_.push_back(remembered);
                return true;
            }
            case 'S': {
                auto line = read_line();
                // The line must start and end with the same quote, ' or ", with at least those two
                // characters.
                if (!line || line->size() < 2 || line->front() != line->back() ||
                    (line->front() != '\'' && line->front() != '"')) {
                    return false;
                }
                auto text = unescape_bytes(line->substr(1, line->size() - 2));
                if (!text) {
                    return false;
                }
                push_text(std::move(*text));
                return true;
            }
            case 'V': {
                auto line = read_line();
                if (!line) {
                    return false;
                }
                auto text = unescape_unicode(*line);
                if (!text) {
                    return false;
                }
                push_text(std::move(*text));
                return true;
            }
            case 'I': {
                auto line = read_line();
                if (!line) {
                    return false;
                }
                // "01" and "00" are the yes/no forms that encode_state_file writes. Any other
                // number, including "0" and "1", is an integer.
                if (*line == "01" || *line == "00") {
                    stack_.push_back({Kind::kTruth, *line == "01" ? 1 : 0});
                    return true;
                }
                auto number = parse_integer(*line);
                if (!number) {
                    return false;
                }
                stack_.push_back({Kind::kInteger, *number});
                return true;
            }
            case 'L': {
                auto line = read_line();
                // A long integer must end in 'L', as in "123L", which is parsed without the 'L'.
                if (!line || line->empty() || line->back() != 'L') {
                    return false;
                }
                auto number = parse_integer(line->substr(0, line->size() - 1));
                if (!number) {
                    return false;
                }
                stack_.push_back({Kind::kInteger, *number});
                return true;
            }
            case 's': {
                // The stack must end with a dictionary, a text key and a value. Only the key and
                // value are removed, so further set-items can follow.
                if (stack_.size() < 3) {
                    return false;
                }
                const Item value = stack_[stack_.size() - 1];
                const Item key = stack_[stack_.size() - 2];
                const Item dictionary = stack_[stack_.size() - 3];
                if (!is_value(value) || key.kind != Kind::kText ||
                    dictionary.kind != Kind::kDictionary) {
                    return false;
                }
                dictionaries_[dictionary.value].push_back({key, value});
                stack_.resize(stack_.size() - 2);
                return true;
            }
            default:
                return false;
        }
    }

    // "d": the key and value pairs above the topmost mark become one dictionary. Each item is
    // looked at once, so a long run of items costs linear time.
    bool build_dictionary() {
        // Scans down from the top to the nearest mark, failing on any non-value item in between.
        std::size_t mark = stack_.size();
        while (mark > 0 && stack_[mark - 1].kind != Kind::kMark) {
            if (!is_value(stack_[mark - 1])) {
                return false;
            }
            --mark;
        }
        // A missing mark, or an odd number of items above it, cannot be read as key and value
        // pairs.
        if (mark == 0 || (stack_.size() - mark) % 2 != 0) {
            return false;
        }
        std::vector<Assignment> assignments;
        assignments.reserve((stack_.size() - mark) / 2);
        for (std::size_t i = mark; i < stack_.size(); i += 2) {
            if (stack_[i].kind != Kind::kText) {
                return false;
            }
            assignments.push_back({stack_[i], stack_[i + 1]});
        }
        // Removes the mark and its pairs. For example, [mark, "a", 1] becomes a single dictionary
        // item holding one assignment.
        stack_.resize(mark - 1);
        stack_.push_back({Kind::kDictionary, static_cast<std::int64_t>(dictionaries_.size())});
        dictionaries_.push_back(std::move(assignments));
        return true;
    }

    // The dictionary as settings, later assignments to a key winning; nothing when its texts
    // would total more than kStateFileMaxDecodedBytes.
    std::optional<SettingsMap> materialise(const std::vector<Assignment>& assignments) const {
        // A key repeated through the memo is one text: keep only its last assignment, so that
        // no text is compared with another more than once per distinct entry.
        std::vector<std::size_t> last_assignment(texts_.size());
        // Indexed by text number. Only key texts are filled in, and an assignment's position is
        // stored under its key's index.
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            last_assignment[assignments[i].key.value] = i;
        }
        std::map<std::string_view, Item> entries;
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            const Assignment& assignment = assignments[i];
            if (last_assignment[assignment.key.value] == i) {
                // Different texts with equal contents collapse here. Later assignments win,
                // because they are written into the map later.
                entries[texts_[assignment.key.value]] = assignment.value;
            }
        }

        // Adds up key and text-value sizes in key order and stops as soon as the limit is passed,
        // before anything is copied.
        std::size_t total = 0;
        for (const auto& [key, value] : entries) {
            total += key.size();
            if (value.kind == Kind::kText) {
                total += texts_[value.value].size();
            }
            if (total > kStateFileMaxDecodedBytes) {
                return std::nullopt;
            }
        }

        SettingsMap settings;
        for (const auto& [key, value] : entries) {
            SettingValue setting;
            if (value.kind == Kind::kText) {
                setting = texts_[value.value];
            } else if (value.kind == Kind::kInteger) {
                setting = value.value;
            } else {
                // Yes/no values are stored as 1 or 0 in Item::value.
                setting = value.value != 0;
            }
            // `entries` is sorted by key, so each new setting goes at the end, which is where the
            // hint points.
            settings.emplace_hint(settings.end(), std::string(key), std::move(setting));
        }
        return settings;
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::vector<Item> stack_;
    Memo memo_;
    std::vector<std::string> texts_;
    std::vector<std::vector<Assignment>> dictionaries_;
};

}  // namespace

std::string encode_state_file(const SettingsMap& entries, std::string_view line_end) {
    // Pushes a mark, makes it an empty dictionary and stores that in slot 0. Texts then use slots
    // counting up from 1.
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
    // Follows the map's order, so the keys come out sorted. Each pair ends in "s", adding it to
    // the dictionary left by "(dp0".
    for (const auto& [key, value] : entries) {
        write_text(key);
        if (const auto* text = std::get_if<std::string>(&value)) {
            write_text(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out += 'I';
            out += std::to_string(*number);
            out += line_end;
        } else {
            // Yes/no values are written as "I01" and "I00", which step reads back as truths rather
            // than as integers.
            out += std::get<bool>(value) ? "I01" : "I00";
            out += line_end;
        }
        out += 's';
    }
    // The full stop is not followed by a line end.
    out += '.';
    return out;
}

// Decoder only views `bytes`, so `bytes` must stay alive until run returns. Every text in the
// result is a copy.
std::optional<SettingsMap> decode_state_file(std::string_view bytes) {
    return Decoder(bytes).run();
}
