#pragma once

#include <string>
#include <string_view>

namespace reriduru {

// A text of a file as an error line shows it: in double quotes, printable ASCII as it is and
// every other byte (the quote and the backslash too) as \xHH; what goes beyond 24 characters of
// that form stands as "..." after the closing quote.
std::string shownText(std::string_view field);

}  // namespace reriduru
