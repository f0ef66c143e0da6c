/*
 * Formats the current local date through the C library, padding month and day to two digits.
 */
#include "harness/dates.h"

#include <ctime>

namespace reriduru::harness {

std::string todayGameDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

}  // namespace reriduru::harness
