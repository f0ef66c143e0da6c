#include "base/shown_text.h"

#include <cstddef>
#include <cstdio>

namespace reriduru {
namespace {

// How much of a refused field the message shows, in characters of the shown form.
constexpr std::size_t kShownLength = 24;

}  // namespace

std::string shownText(std::string_view field) {
    std::string shown = "\"";
    std::size_t length = 0;
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        char piece[5] = {c, '\0'};
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            std::snprintf(piece, sizeof piece, "\\x%02X", static_cast<unsigned>(byte));
        }
        const std::string_view pieceText(piece);
        if (length + pieceText.size() > kShownLength) {
            return shown + "\"...";
        }
        shown += pieceText;
        length += pieceText.size();
    }
    return shown + '"';
}

}  // namespace reriduru
