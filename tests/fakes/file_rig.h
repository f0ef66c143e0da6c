#pragma once

#include <map>
#include <string>

#include "fakes/fake_terminal.h"
#include "fakes/memory_file_system.h"
#include "files/game_index.h"
#include "files/record_file.h"
#include "run/console.h"

namespace reriduru {

// A directory in memory and a console whose output is the plain transcript, for tests of the
// data files.
struct FileRig {
    static FakeTerminal& transcriptOnly(FakeTerminal& terminal) {
        terminal.outputTerminal = false;
        return terminal;
    }

    MemoryFileSystem fs;
    NoStepBoundary boundary;
    Files files{fs, boundary};
    FakeTerminal terminal;
    Console console{transcriptOnly(terminal), boundary};
};

// A game index of `lineCount` lines, empty but for `lines`; the last line without its line end
// when `lastLineEnd` is false.
inline std::string gameIndexText(const std::map<int, std::string>& lines,
                                 int lineCount = kGameSlots, bool lastLineEnd = true) {
    std::string content;
    for (int line = 1; line <= lineCount; ++line) {
        if (const auto found = lines.find(line); found != lines.end()) content += found->second;
        if (line < lineCount || lastLineEnd) content += "\r\n";
    }
    return content;
}

}  // namespace reriduru
