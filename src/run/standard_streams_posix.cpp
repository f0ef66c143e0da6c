#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/standard_streams.h"

namespace reriduru {
namespace {

bool isOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

int openPlaceholder(int descriptor) {
    const int flags = descriptor == 0 ? O_RDONLY : O_WRONLY;
    int opened = -1;
    do {
        opened = ::open("/dev/null", flags | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    return opened;
}

}  // namespace

void openMissingStandardStreams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (isOpen(descriptor)) continue;
        // The lowest free number is taken, so this is `descriptor` itself: every one below it is
        // open by now.
        const int opened = openPlaceholder(descriptor);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

}  // namespace reriduru
