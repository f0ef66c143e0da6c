/*
 * Formats checksums and permission bits as text and splits lines back into fields and numbers; the
 * split fields are views into the caller's text, which must outlive them.
 */
#include "rules/rotation/stamp_text.h"

#include <charconv>
#include <cstdio>

#include "files/record_file.h"

namespace reriduru {
namespace {

template <typename T>
bool wholeNumber(std::string_view text, T& value, int base) {
    const auto end = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars reports success on "12x" with the value 12, so the end pointer must show that the
    // whole field was used.
    return !text.empty() && end.ec == std::errc() && end.ptr == text.data() + text.size();
}

}  // namespace

std::string endLine(std::string_view linesAbove) {
    return "END" + std::string(kFieldSeparator) + checksumText(checksum64(linesAbove)) + "\r\n";
}

std::optional<FileStamp> parseStampFields(std::string_view size, std::string_view checksum) {
    FileStamp stamp;
    if (!wholeNumber(size, stamp.size, 10) || !wholeNumber(checksum, stamp.checksum, 16)) {
        return std::nullopt;
    }
    return stamp;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = line.find(kFieldSeparator);
        // What follows the last separator counts even when empty: "A, " gives "A" and "", an empty
        // line one empty field.
        if (at == std::string_view::npos) {
            fields.push_back(line);
            return fields;
        }
        fields.push_back(line.substr(0, at));
        line.remove_prefix(at + kFieldSeparator.size());
    }
}

std::string modeText(std::uint32_t mode) {
    char text[8];
    // The mask keeps it to four digits: 0100644 gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace reriduru
