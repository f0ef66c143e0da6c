#include "files/config_file.h"

namespace reriduru {

namespace {
constexpr std::string_view kConfigFileName = "RERIDURU.CFG";
}  // namespace

MaintenanceLimits loadLimits(Files& files) {
    // The one file that may be a link: the limits are the sysop's, not the league's.
    RecordReader& reader = openForReadingThroughLinks(files, kConfigFileName);
    MaintenanceLimits limits;
    // No end test before the reads: both limits must be present.
    limits.completedDays = readNumberField(files, reader);
    limits.inactiveDays = readNumberField(files, reader);
    close(files, reader);
    return limits;
}

}  // namespace reriduru
