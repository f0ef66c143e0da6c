#pragma once

#include "console/terminal.h"

namespace reriduru {

// What the program learns of a terminal before it draws on it: its terminfo entry and the size
// of its window.
struct TerminalAbilities {
    bool described = false;         // terminfo holds an entry for the terminal type
    bool cursorAddressing = false;  // the entry can put the cursor on any cell (cup)
    bool scrollRegion = false;      // the entry can scroll a band of rows (csr)
    bool hardCopy = false;          // the entry is a printing terminal (hc)
    int windowRows = 0;             // the window's size; 0 where the terminal does not tell
    int windowColumns = 0;
};

// The terminfo abilities of the terminal type `terminalType` (the value of TERM; nullptr when
// it is unset). The window size is left at 0.
TerminalAbilities terminfoAbilities(const char* terminalType);

// Whether such a terminal can show the 80 x 25 screen. A type that terminfo does not describe is
// taken for the common xterm kind; a window of unknown size is taken to be large enough.
ScreenForm screenFormOf(const TerminalAbilities& abilities);

}  // namespace reriduru
