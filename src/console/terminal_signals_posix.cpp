#include "console/terminal_signals_posix.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace reriduru::terminalSignals {
namespace {

// Saves the cursor, resets the scroll region to the whole screen (which homes the cursor),
// brings the cursor back.
constexpr std::string_view kLeaveScrollRegion =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
// Cancels an escape sequence that a signal may have cut in two.
constexpr std::string_view kCancelSequence = "\x18";
// The attributes back to the terminal's defaults, so that what the shell shows next is not in
// the colours last set. The cells keep theirs.
constexpr std::string_view kPlainAttributes = "\x1b[0m";

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every signal whose action is changed; the ending signals first, in the same order.
constexpr std::array<int, 7> kHandledSignals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                                SIGTSTP, SIGCONT, SIGPIPE};

// What the signal handlers need to know. The run's flow writes it before the handlers can use
// it; the flags are lock-free atomics, so the handlers may read them at any moment.
termios gSavedModes{};
termios gRawModes{};
std::atomic<int> gKeyboard{-1};  // the descriptor whose modes are taken, once gRawTaken is set
std::atomic<bool> gRawTaken{false};
std::atomic<int> gScreen{-1};  // the screen's descriptor where it takes control sequences
std::atomic<bool> gStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The terminal whose foreground job the process must be to touch it, and whether it was the
// last time that was looked at.
std::atomic<int> gTerminal{-1};
std::atomic<bool> gForeground{true};

// The bytes that draw the screen anew: two records, the writer fills the one not in use and then
// switches, like the scroll region's. Only the run's flow writes them, and a handler interrupts
// that flow on its own thread, so it never reads a record being filled.
std::array<std::string, 2> gImages{};
std::atomic<int> gImageInUse{-1};  // -1: none
static_assert(std::atomic<int>::is_always_lock_free);

// The parameters of the scroll region last set on the terminal, kept so that it can be set
// again when the process goes on after a stop. Two records: the writer fills the one not in
// use and then switches, so a handler that interrupts it reads a whole record.
struct RegionRecord {
    std::array<char, 24> parameters{};  // two numbers of an int and their ';' at most
    std::size_t length = 0;
};
std::array<RegionRecord, 2> gRegions{};
std::atomic<int> gRegionInUse{-1};  // -1: no region set yet
static_assert(std::atomic<int>::is_always_lock_free);

// The output held for standard output and for the controlling terminal, written out by a
// signal that ends the process.
std::array<std::atomic<const HeldOutput*>, 2> gHeld{};
static_assert(std::atomic<const HeldOutput*>::is_always_lock_free);

std::array<struct sigaction, kHandledSignals.size()> gPreviousActions{};
bool gActionsInstalled = false;

void setAction(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int ending : kEndingSignals) sigaddset(&action.sa_mask, ending);
    sigaddset(&action.sa_mask, SIGTSTP);
    ::sigaction(signalNumber, &action, nullptr);
}

// Writes a control sequence to the screen. Async-signal-safe.
void writeSequence(int screen, std::string_view bytes) {
    writeAll(screen, bytes.data(), bytes.size());
}

void onContinue(int);

void onEndingSignal(int signalNumber) {
    const bool foreground = isForegroundOf(gTerminal.load());
    if (const int screen = gScreen.load(); screen >= 0 && foreground)
        writeSequence(screen, kCancelSequence);
    // What the run had shown and not yet sent, so that the screen and the transcript end where
    // the run was; nothing that would stop the process or draw on another job's screen.
    if (const HeldOutput* output = gHeld[0].load();
        output != nullptr &&
        (gScreen.load() == STDOUT_FILENO ? foreground : writeGoesThrough(STDOUT_FILENO))) {
        output->writeOutForEnd();
    }
    if (const HeldOutput* output = gHeld[1].load(); output != nullptr && foreground)
        output->writeOutForEnd();
    restoreTerminal();
    // End by the same signal: its default action acts as soon as this handler returns.
    setAction(signalNumber, SIG_DFL, 0);
    ::raise(signalNumber);
}

// The screen as it stood when the terminal was given back: drawn anew from its image, or else its
// scroll region and the cursor (saved, with its colours, when the process stopped) set again.
// Async-signal-safe.
void drawScreenAgain(int screen) {
    if (const int image = gImageInUse.load(); image >= 0) {
        const std::string& bytes = gImages[image];
        writeAll(screen, bytes.data(), bytes.size());
        return;
    }
    std::array<char, 32> bytes{};
    std::size_t length = 0;
    const int inUse = gRegionInUse.load();
    if (inUse >= 0) {
        const RegionRecord& record = gRegions[inUse];
        bytes[length++] = '\x1b';
        bytes[length++] = '[';
        for (std::size_t i = 0; i < record.length; ++i) bytes[length++] = record.parameters[i];
        bytes[length++] = 'r';
    }
    bytes[length++] = '\x1b';
    bytes[length++] = '8';
    writeAll(screen, bytes.data(), length);
}

// Takes the terminal again for a process that is its foreground job once more. Async-signal-safe.
void takeTerminalAgain() {
    if (gRawTaken.load()) ::tcsetattr(gKeyboard.load(), TCSANOW, &gRawModes);
    if (const int screen = gScreen.load(); screen >= 0) drawScreenAgain(screen);
}

void onStop(int) {
    const int savedErrno = errno;
    // A job in the background has given the terminal back already.
    if (isForegroundOf(gTerminal.load())) {
        if (gRawTaken.load()) ::tcsetattr(gKeyboard.load(), TCSANOW, &gSavedModes);
        if (const int screen = gScreen.load(); screen >= 0) {
            // The cursor saved here keeps the colours in use, and comes back with them.
            writeSequence(screen, kCancelSequence);
            writeSequence(screen, kLeaveScrollRegion);
            writeSequence(screen, kPlainAttributes);
        }
    }
    gStopped.store(true);
    setAction(SIGTSTP, SIG_DFL, 0);
    ::raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
    setAction(SIGTSTP, onStop, SA_RESTART);
    // A process group without a parent shell to continue it (the program as a session's first
    // command, as in a terminal multiplexer's window) is not stopped: the system discards the
    // stop. The run goes on at once, so the terminal is taken again as after a continue.
    if (gStopped.load()) onContinue(SIGCONT);
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    const bool wasStopped = gStopped.exchange(false);
    if (!isForegroundOf(gTerminal.load())) {
        // Continued in the background (`bg`): the terminal stays the foreground job's. The run
        // goes on without it, and takes it again once it is the foreground job (followForeground).
        gForeground.store(false);
    } else if (wasStopped || !gForeground.load()) {
        takeTerminalAgain();
        gForeground.store(true);
    }
    errno = savedErrno;
}

}  // namespace

// Writes all bytes to a descriptor, retrying after interruptions; failures are ignored.
// Async-signal-safe.
int writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd output{descriptor, POLLOUT, 0};
            if (::poll(&output, 1, 1000) <= 0) return EAGAIN;
        } else {
            return written < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

void keepScrollRegion(ScrollRegion region) {
    const int next = gRegionInUse.load() == 0 ? 1 : 0;
    RegionRecord& record = gRegions[next];
    // The parameters of DECSTBM: "top;bottom", none for the whole screen.
    char* const begin = record.parameters.data();
    char* const end = begin + record.parameters.size();
    char* at = begin;
    if (region != ScrollRegion::whole()) {
        at = std::to_chars(at, end, region.top).ptr;
        *at++ = ';';
        at = std::to_chars(at, end, region.bottom).ptr;
    }
    record.length = static_cast<std::size_t>(at - begin);
    gRegionInUse.store(next);
}

void keepScreenImage(std::string_view image) {
    if (image.empty()) {
        gImageInUse.store(-1);
        return;
    }
    const int next = gImageInUse.load() == 0 ? 1 : 0;
    gImages[next].assign(image);
    gImageInUse.store(next);
}

void setSignalTerminal(int terminal) {
    gTerminal.store(terminal);
    gForeground.store(true);
}

bool isForegroundOf(int descriptor) {
    if (descriptor < 0) return true;
    const pid_t group = ::tcgetpgrp(descriptor);
    return group < 0 || group == ::getpgrp();
}

bool writeGoesThrough(int descriptor) {
    if (isForegroundOf(descriptor)) return true;
    termios modes{};
    return ::tcgetattr(descriptor, &modes) == 0 && (modes.c_lflag & TOSTOP) == 0;
}

bool followForeground() {
    const int terminal = gTerminal.load();
    if (terminal < 0) return true;
    // The handlers of a stop and a continue take the terminal too: not while this does.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    const bool foreground = isForegroundOf(terminal);
    if (foreground && !gForeground.load()) takeTerminalAgain();
    gForeground.store(foreground);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return foreground;
}

void setSignalScreen(int screen) {
    gScreen.store(screen);
}

void setSignalHeldOutput(const HeldOutput* standard, const HeldOutput* screen) {
    gHeld[0].store(standard);
    gHeld[1].store(screen);
}

void takeRawModes(int keyboard, const termios& saved, const termios& raw) {
    gSavedModes = saved;
    gRawModes = raw;
    gKeyboard.store(keyboard);
    gRawTaken.store(true);
    ::tcsetattr(keyboard, TCSANOW, &gRawModes);
}

void forgetScrollRegion() {
    gRegionInUse.store(-1);
}

void installActions() {
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
        ::sigaction(kHandledSignals[i], nullptr, &gPreviousActions[i]);
    gActionsInstalled = true;
    setAction(SIGPIPE, SIG_IGN, 0);  // a closed pipe fails the write instead
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        if (gPreviousActions[i].sa_handler != SIG_IGN)
            setAction(kEndingSignals[i], onEndingSignal, 0);
    }
    setAction(SIGTSTP, onStop, SA_RESTART);
    setAction(SIGCONT, onContinue, SA_RESTART);
}

void restoreActions() {
    if (!gActionsInstalled) return;
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
        ::sigaction(kHandledSignals[i], &gPreviousActions[i], nullptr);
    gActionsInstalled = false;
}

sigset_t endingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int ending : kEndingSignals) sigaddset(&set, ending);
    return set;
}

// Gives the terminal back as the program found it: its input modes, the scroll region set to
// the whole screen with the cursor left where it is, and the attributes at their defaults. The
// screen's content stays. Safe inside a signal handler; calling it again does no harm.
void restoreTerminal() {
    // In the background the terminal was given back when the process stopped.
    if (!isForegroundOf(gTerminal.load())) {
        gRawTaken.store(false);
        return;
    }
    if (gRawTaken.exchange(false)) ::tcsetattr(gKeyboard.load(), TCSANOW, &gSavedModes);
    if (const int screen = gScreen.load(); screen >= 0) {
        writeSequence(screen, kLeaveScrollRegion);
        writeSequence(screen, kPlainAttributes);
    }
}

}  // namespace reriduru::terminalSignals
