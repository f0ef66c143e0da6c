#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "run/standard_streams.h"

namespace reriduru {
namespace {

// In a child process: closes the descriptors of `closed` (a set of "0", "1", "2"), calls
// openMissingStandardStreams and tells by its exit status whether 0, 1 and 2 are then open, the
// ones that were closed on /dev/null (readable for 0, writable for 1 and 2), and the next file
// opened gets a number above 2: 0 when all holds, else the number of the first check that failed.
int childStatus(const std::string& closed) {
    const pid_t child = ::fork();
    if (child == 0) {
        struct stat null {};
        if (::stat("/dev/null", &null) != 0) ::_exit(90);
        for (const char c : closed) ::close(c - '0');
        openMissingStandardStreams();
        for (int descriptor = 0; descriptor <= 2; ++descriptor) {
            const int flags = ::fcntl(descriptor, F_GETFL);
            if (flags < 0) ::_exit(10 + descriptor);
            if (closed.find(static_cast<char>('0' + descriptor)) == std::string::npos) continue;
            struct stat status {};
            if (::fstat(descriptor, &status) != 0 || status.st_rdev != null.st_rdev ||
                !S_ISCHR(status.st_mode)) {
                ::_exit(20 + descriptor);
            }
            const int access = flags & O_ACCMODE;
            if (access != (descriptor == 0 ? O_RDONLY : O_WRONLY)) ::_exit(30 + descriptor);
        }
        const int next = ::open("/dev/null", O_RDONLY);
        ::_exit(next > 2 ? 0 : 40);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNullAndOpenOnesLeftAlone) {
    for (const std::string closed : {"", "0", "1", "2", "01", "02", "12", "012"}) {
        SCOPED_TRACE("closed: {" + closed + "}");
        EXPECT_EQ(childStatus(closed), 0);
    }
}

}  // namespace
}  // namespace reriduru
