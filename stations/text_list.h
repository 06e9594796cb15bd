#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Texts kept end to end in one buffer, in order. A chooser list of tens of thousands of labels
// then costs two allocations instead of one per label. Holds up to 4 GiB of text.
class TextList {
  public:
    TextList() = default;
    TextList(std::initializer_list<std::string_view> texts) {
        for (const std::string_view text : texts) {
            push_back(text);
        }
    }

    // Room for `count` texts of `bytes` bytes together (the room for the bytes is written).
    void reserve(std::size_t count, std::size_t bytes) {
        ends_.reserve(count);
        if (text_.size() < bytes) {
            text_.resize(bytes);
        }
    }
    void push_back(std::string_view text) {
        const std::size_t end = used_ + text.size();
        if (end > text_.size()) {
            // The string's capacity grows by doubling; only the bytes used are written.
            text_.resize(end);
        }
        copy_bytes(text_.data() + used_, text.data(), text.size());
        used_ = end;
        ends_.push_back(static_cast<std::uint32_t>(end));
    }
    std::size_t size() const { return ends_.size(); }
    // The bytes of all texts together.
    std::size_t text_bytes() const { return used_; }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_.data() + start, ends_[index] - start);
    }
    // The texts as separate strings, for comparisons in tests and diagnostics.
    std::vector<std::string> to_strings() const {
        std::vector<std::string> texts;
        texts.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) {
            texts.emplace_back((*this)[i]);
        }
        return texts;
    }

    friend bool operator==(const TextList& a, const TextList& b) {
        return a.ends_ == b.ends_ && std::string_view(a.text_.data(), a.used_) ==
                                         std::string_view(b.text_.data(), b.used_);
    }

  private:
    // Copies `size` bytes: most texts here are a few bytes, for which a call of memcpy costs more
    // than the copy.
    static void copy_bytes(char* out, const char* in, std::size_t size) {
        if (size >= 8 && size <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, in, 8);
            std::memcpy(&tail, in + size - 8, 8);
            std::memcpy(out, &head, 8);
            std::memcpy(out + size - 8, &tail, 8);
        } else if (size >= 4 && size < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, in, 4);
            std::memcpy(&tail, in + size - 4, 4);
            std::memcpy(out, &head, 4);
            std::memcpy(out + size - 4, &tail, 4);
        } else if (size > 0 && size < 4) {
            out[0] = in[0];
            out[size / 2] = in[size / 2];
            out[size - 1] = in[size - 1];
        } else if (size > 16) {
            std::memcpy(out, in, size);
        }
    }

    // The texts end to end, then room for more: text_.size() is the room, used_ what is used.
    std::string text_;
    std::size_t used_ = 0;
    std::vector<std::uint32_t> ends_;
};
