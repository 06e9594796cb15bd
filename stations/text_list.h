#pragma once

#include <cstddef>
#include <cstdint>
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

    void reserve(std::size_t count, std::size_t bytes) {
        ends_.reserve(count);
        text_.reserve(bytes);
    }
    void push_back(std::string_view text) {
        text_.append(text);
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

    std::size_t size() const { return ends_.size(); }
    // The bytes of all texts together.
    std::size_t text_bytes() const { return text_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(start, ends_[index] - start);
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

    friend bool operator==(const TextList&, const TextList&) = default;

  private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
};
