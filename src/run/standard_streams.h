#pragma once

namespace reriduru {

// Makes sure that descriptors 0, 1 and 2 are open: each one that is not is opened on /dev/null
// (or, where that cannot be opened, on the root directory, which takes no reads or writes). The
// first thing the program does, so that no file the run opens ever gets one of those numbers and
// the console's output can never land in a data file.
void openMissingStandardStreams();

}  // namespace reriduru
