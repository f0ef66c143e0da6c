#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace reriduru {

// What the read that gave a text noted of it: whether the text, written back the way it was read
// (as one field of a record, or as a line), is read back as the same text. A text that no read
// gave is not noted: the answer is then taken from its bytes (record_scanner.h).
enum class ReadBack : std::uint8_t {
    NotNoted,
    FieldSame,
    FieldChanged,
    LineSame,
    LineChanged,
};

// The text of a field or a line: as a read gives it, most often a view into the bytes of the
// file it came from, which it keeps in memory for as long as it lives; otherwise text of its
// own. It reads like a string_view, and copying it never copies its bytes.
class FieldText {
  public:
    FieldText() = default;
    // Text of its own.
    FieldText(std::string text);
    FieldText(std::string_view text) : FieldText(std::string(text)) {}
    FieldText(const char* text) : FieldText(std::string_view(text)) {}
    // A view of `text`, which lies within what `source` keeps.
    FieldText(std::shared_ptr<const void> source, std::string_view text)
        : source_(std::move(source)), view_(text) {}

    // What the read that gave the text noted of it; a text of its own starts unnoted.
    ReadBack readBack() const { return readBack_; }
    void noteReadBack(ReadBack noted) { readBack_ = noted; }

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }
    explicit operator std::string() const { return std::string(view_); }
    bool empty() const { return view_.empty(); }
    std::size_t size() const { return view_.size(); }

    // With any text, another FieldText included.
    template <class Other>
    requires std::convertible_to<const Other&, std::string_view>
    friend bool operator==(const FieldText& text, const Other& other) {
        return text.view_ == std::string_view(other);
    }

  private:
    std::shared_ptr<const void> source_;
    std::string_view view_;
    ReadBack readBack_ = ReadBack::NotNoted;
};

}  // namespace reriduru
