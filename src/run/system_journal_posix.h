#pragma once

#include <memory>

#include "run/system_journal.h"

namespace reriduru {

// The system's journal, when standard output or standard error is the stream the journal gave
// the process (JOURNAL_STREAM names its device and inode, as systemd sets it for a service whose
// output goes to the journal); none otherwise, and then no entry is sent anywhere.
std::unique_ptr<SystemJournal> openSystemJournal();

}  // namespace reriduru
