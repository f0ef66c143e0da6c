#include "files/config_file.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/number_text.h"
#include "base/run_error.h"
#include "base/shown_text.h"
#include "files/record_scanner.h"

namespace reriduru {

namespace {
constexpr std::string_view kConfigFileName = "RERIDURU.CFG";

// The value of one limit's field, or the refusal of it. Blanks and TABs around the number are
// allowed; any other byte that is not part of the number, a NUL or a line end included, is not.
float dayLimitOf(std::string_view field, std::string_view limit, const Where& where) {
    std::string_view number = field;
    const std::size_t first = number.find_first_not_of(" \t");
    number.remove_prefix(first == std::string_view::npos ? number.size() : first);
    number.remove_suffix(number.size() - (number.find_last_not_of(" \t") + 1));
    const std::string named = std::string(limit) + " limit " + shownText(field);
    // The message names the file; the report off the screen names it in its path.
    const auto refuse = [&](std::string_view why) {
        const std::string reason = named + std::string(why);
        raise(std::string(kConfigFileName) + " " + reason,
              ErrorCause{std::string(kConfigFileName), reason}, where);
    };
    if (!isNumberText(number)) refuse(" is not a number of days");
    const float value = numberFieldValue(number, NumberSource{kConfigFileName, named}, where);
    // A negative text too small for single precision gives -0, which is refused as well.
    if (std::signbit(value)) refuse(" is less than 0 days");
    return value;
}

}  // namespace

MaintenanceLimits loadLimits(Files& files) {
    // Never through a link: a run of root would read whatever the link points at, and show it.
    RecordReader& reader = openForReading(files, kConfigFileName);
    // No end test before the reads: both limits must be present. A short file thus fails at the
    // read that meets its end, whatever its first field holds.
    const FieldText completed = readNumberFieldBytes(files, reader);
    const FieldText inactive = readNumberFieldBytes(files, reader);
    close(files, reader);
    MaintenanceLimits limits;
    limits.completedDays = dayLimitOf(completed, "completed", Where::current());
    limits.inactiveDays = dayLimitOf(inactive, "inactive", Where::current());
    return limits;
}

}  // namespace reriduru
