#pragma once

#include "console/console.h"

namespace reriduru {

// What a test reads of a console beside the output it hands its terminal.
struct ConsoleProbe {
    // The screen as the console has drawn it.
    static const ScreenModel& screen(const Console& console) { return console.model_; }
    // Whether the text is drawn on the 80 x 25 screen (not written as the transcript).
    static bool drawsScreen(const Console& console) { return console.drawsScreen_; }
};

}  // namespace reriduru
