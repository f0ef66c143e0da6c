#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "harness/pty_session.h"

namespace reriduru::harness {

// How often a key is pressed: each press ends the pause that runs, and a press between two
// pauses changes nothing (any key other than F2 only shortens the running pause).
inline constexpr std::chrono::milliseconds kKeyInterval{50};

// A key press ends a running pause at once; this bound only tells "at once" from the six
// seconds the closing pause would otherwise last.
inline constexpr std::chrono::seconds kPauseEndsAtOnce{3};

// F2 as an xterm sends it.
inline constexpr std::string_view kF2Xterm = "\x1bOQ";

// Presses a key (an "x") every kKeyInterval until `reached` holds; `reached` may wait up to the
// time it is given. False when the program ends first or kLongWait passes.
bool pressKeysUntil(PtySession& session,
                    const std::function<bool(std::chrono::milliseconds)>& reached);

// Presses a key every kKeyInterval until `done` holds for the bytes of the redirected standard
// output; false when the program ends first or kLongWait passes.
bool pressKeysUntilOutput(PtySession& session, const std::function<bool(std::string_view)>& done);

// Presses a key every kKeyInterval until the program has ended, and tells how it ended; nothing
// after kLongWait. Once the program has ended the terminal echoes keys again, so the screen
// is to be looked at before.
std::optional<ExitStatus> pressKeysUntilExit(PtySession& session);

}  // namespace reriduru::harness
