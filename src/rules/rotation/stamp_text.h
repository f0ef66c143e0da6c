#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_stamp.h"

namespace reriduru {

// The text that the rotation's small files share (its journal, the restore's journal and the
// record of the last run): CR LF lines of fields after ", ", a stamp as a decimal size and a
// hexadecimal checksum, and an end line whose checksum covers the lines above it. Each of them
// also checks a text it read against the text it would write, so that no other spelling counts.

// "END, <checksum of the lines above>" and its line end.
std::string endLine(std::string_view linesAbove);

// A stamp from its two fields as written: the size in decimal digits and the checksum in
// hexadecimal ones, each field whole; none when either is not.
std::optional<FileStamp> parseStampFields(std::string_view size, std::string_view checksum);

// The fields of a line, between ", ".
std::vector<std::string_view> fieldsOf(std::string_view line);

// A file's permission bits as four octal digits: "0644".
std::string modeText(std::uint32_t mode);

}  // namespace reriduru
