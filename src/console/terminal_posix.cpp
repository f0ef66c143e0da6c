#include "console/terminal_posix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include "console/held_output.h"
#include "console/terminal_abilities.h"

namespace reriduru {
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
static_assert(std::atomic<int>::is_always_lock_free);

// The parameters of the scroll region last set on the terminal, kept so that it can be set
// again when the process goes on after a stop. Two records: the writer fills the one not in
// use and then switches, so a handler that interrupts it reads a whole record.
struct RegionRecord {
    std::array<char, 16> parameters{};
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

// Writes all bytes to a descriptor, retrying after interruptions; failures are ignored.
// Async-signal-safe.
void writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd output{descriptor, POLLOUT, 0};
            if (::poll(&output, 1, 1000) <= 0) return;
        } else {
            return;
        }
    }
}

constexpr HeldOutput::Sink kWriteAll = writeAll;

void writeAll(int descriptor, std::string_view bytes) {
    writeAll(descriptor, bytes.data(), bytes.size());
}

// Notes the last scroll region (ESC [ top ; bottom r, or ESC [ r) among the bytes written.
void noteScrollRegion(std::string_view bytes) {
    std::string_view found;
    bool any = false;
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
            ++end;
        if (end < bytes.size() && bytes[end] == 'r' &&
            end - at - 2 <= RegionRecord{}.parameters.size()) {
            found = bytes.substr(at + 2, end - at - 2);
            any = true;
        }
    }
    if (!any) return;
    const int next = gRegionInUse.load() == 0 ? 1 : 0;
    RegionRecord& record = gRegions[next];
    std::copy(found.begin(), found.end(), record.parameters.begin());
    record.length = found.size();
    gRegionInUse.store(next);
}

void setAction(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int ending : kEndingSignals) sigaddset(&action.sa_mask, ending);
    sigaddset(&action.sa_mask, SIGTSTP);
    ::sigaction(signalNumber, &action, nullptr);
}

void restoreTerminal();
void onContinue(int);

void onEndingSignal(int signalNumber) {
    if (const int screen = gScreen.load(); screen >= 0) writeAll(screen, kCancelSequence);
    // What the run had shown and not yet sent, so that the screen and the transcript end where
    // the run was.
    for (const auto& held : gHeld) {
        if (const HeldOutput* output = held.load(); output != nullptr) output->writeOutForEnd();
    }
    restoreTerminal();
    // End by the same signal: its default action acts as soon as this handler returns.
    setAction(signalNumber, SIG_DFL, 0);
    ::raise(signalNumber);
}

void onStop(int) {
    const int savedErrno = errno;
    if (gRawTaken.load()) ::tcsetattr(gKeyboard.load(), TCSANOW, &gSavedModes);
    if (const int screen = gScreen.load(); screen >= 0) {
        // The cursor saved here keeps the colours in use, and comes back with them.
        writeAll(screen, kCancelSequence);
        writeAll(screen, kLeaveScrollRegion);
        writeAll(screen, kPlainAttributes);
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
    if (gRawTaken.load()) ::tcsetattr(gKeyboard.load(), TCSANOW, &gRawModes);
    const int screen = gScreen.load();
    if (gStopped.exchange(false) && screen >= 0) {
        // The scroll region back, then the cursor (and colours) saved when the process stopped.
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
    errno = savedErrno;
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
    if (gRawTaken.exchange(false)) ::tcsetattr(gKeyboard.load(), TCSANOW, &gSavedModes);
    if (const int screen = gScreen.load(); screen >= 0) {
        writeAll(screen, kLeaveScrollRegion);
        writeAll(screen, kPlainAttributes);
    }
}

// The controlling terminal, when the process has one and is its foreground job: a job in the
// background would be stopped by its first read or change of modes, and must not draw on the
// screen of whatever runs in the foreground. -1 otherwise.
int openControllingTerminal() {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    if (::tcgetpgrp(terminal) != ::getpgrp()) {
        ::close(terminal);
        return -1;
    }
    return terminal;
}

// Whether the terminal's output processing makes each line feed CR LF.
bool lineFeedsReturn(int terminal) {
    termios modes{};
    if (::tcgetattr(terminal, &modes) != 0) return false;
    return (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

ScreenForm formOfScreen(int screen) {
    TerminalAbilities abilities = terminfoAbilities(std::getenv("TERM"));
    winsize size{};
    if (::ioctl(screen, TIOCGWINSZ, &size) == 0) {
        abilities.windowRows = size.ws_row;
        abilities.windowColumns = size.ws_col;
    }
    return screenFormOf(abilities);
}

}  // namespace

PosixTerminal::PosixTerminal()
    : outputIsTerminal_(::isatty(STDOUT_FILENO) == 1),
      inputIsTerminal_(::isatty(STDIN_FILENO) == 1) {
    if (!outputIsTerminal_ || !inputIsTerminal_) controllingTerminal_ = openControllingTerminal();
    keyboard_ = inputIsTerminal_ ? STDIN_FILENO : controllingTerminal_;
    screen_ = outputIsTerminal_ ? STDOUT_FILENO : controllingTerminal_;
    if (screen_ >= 0) {
        screenForm_ = formOfScreen(screen_);
        lineFeedReturns_ = lineFeedsReturn(screen_);
    }
    heldStandard_ = std::make_unique<HeldOutput>(STDOUT_FILENO, kWriteAll);
    if (screen_ >= 0 && screen_ != STDOUT_FILENO)
        heldScreen_ = std::make_unique<HeldOutput>(screen_, kWriteAll);
    gHeld[0].store(heldStandard_.get());
    gHeld[1].store(heldScreen_.get());
    // The screen shows text in the character set of the locale the program runs in.
    ::setlocale(LC_CTYPE, "");
    charset_ = ::nl_langinfo(CODESET);
    gScreen.store(screenForm_ == ScreenForm::kFull ? screen_ : -1);
    installActions();
}

PosixTerminal::~PosixTerminal() {
    stopKeyWatch();
    sendHeld();
    for (auto& held : gHeld) held.store(nullptr);
    restoreTerminal();
    restoreActions();
    gScreen.store(-1);
    gRegionInUse.store(-1);
    if (controllingTerminal_ >= 0) ::close(controllingTerminal_);
}

void PosixTerminal::write(std::string_view bytes) {
    heldStandard_->add(bytes);
    // A transcript in a file or a pipe stays live line by line.
    if (!outputIsTerminal_ && bytes.find('\n') != std::string_view::npos) sendHeld();
}

void PosixTerminal::writeScreen(std::string_view bytes) {
    if (screen_ < 0) return;
    (screen_ == STDOUT_FILENO ? *heldStandard_ : *heldScreen_).add(bytes);
}

void PosixTerminal::flushOutput() {
    sendHeld();
}

void PosixTerminal::sendHeld() {
    // The scroll region is noted as the terminal receives it, for setting it again after a stop.
    if (screenForm_ == ScreenForm::kFull && screen_ == STDOUT_FILENO)
        noteScrollRegion(heldStandard_->held());
    heldStandard_->send();
    if (heldScreen_) {
        if (screenForm_ == ScreenForm::kFull) noteScrollRegion(heldScreen_->held());
        heldScreen_->send();
    }
}

void PosixTerminal::startKeyWatch() {
    if (watch_.joinable() || keyboard_ < 0) return;
    termios modes{};
    if (::tcgetattr(keyboard_, &modes) != 0) return;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;

    // Our own raw mode: keys come at once and unseen; Ctrl-C and the other signal keys keep
    // their meaning.
    gSavedModes = modes;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    gRawModes = modes;
    gKeyboard.store(keyboard_);
    gRawTaken.store(true);
    ::tcsetattr(keyboard_, TCSANOW, &gRawModes);
    // Keys typed before the watch began are no presses of this run: an F2 among them must not
    // abandon it, and the head of a sequence must not join a later key.
    ::tcflush(keyboard_, TCIFLUSH);

    decoder_ = std::make_unique<KeyDecoder>(std::getenv("TERM"));
    // The watch starts with every signal blocked, so that signals go to the run's flow.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        watch_ = std::thread(&PosixTerminal::watchKeys, this);
    } catch (const std::system_error&) {
        // No thread, no keyboard: pauses run their length.
        restoreTerminal();
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        stopPipe_[0] = stopPipe_[1] = -1;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void PosixTerminal::armAbortKey() {
    abortArmed_.store(true);
}

bool PosixTerminal::takeAbortPress() {
    return abortPressed_.exchange(false);
}

Terminal::Clock::time_point PosixTerminal::now() {
    return Clock::now();
}

void PosixTerminal::waitForKey(Clock::time_point deadline) {
    const Clock::time_point began = Clock::now();
    sendHeld();
    std::unique_lock lock(mutex_);
    keyArrived_.wait_until(lock, deadline, [&] { return lastKeyReadAt_ >= began; });
}

void PosixTerminal::awaitFreshKey() {
    sendHeld();
    if (!inputIsTerminal_) return;
    startKeyWatch();
    if (!watch_.joinable()) return;
    ::tcflush(keyboard_, TCIFLUSH);  // keys typed so far and not yet read
    const Clock::time_point began = Clock::now();
    std::unique_lock lock(mutex_);
    keyArrived_.wait(lock, [&] { return lastKeyReadAt_ >= began || keyboardGone_; });
}

LocalDate PosixTerminal::localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void PosixTerminal::holdEndingSignals() {
    if (holdDepth_++ > 0) return;
    const sigset_t ending = endingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void PosixTerminal::releaseEndingSignals() {
    if (holdDepth_ == 0 || --holdDepth_ > 0) return;
    // A held signal acts as soon as it is released: what was shown goes out first.
    sendHeld();
    const sigset_t ending = endingSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

void PosixTerminal::watchKeys() {
    std::array<char, 256> buffer{};
    Clock::time_point lastReadAt = Clock::now();
    while (true) {
        std::array<pollfd, 2> watched = {pollfd{keyboard_, POLLIN, 0},
                                         pollfd{stopPipe_[0], POLLIN, 0}};
        // A sequence that has begun gets the decoder's wait time for its rest; otherwise the
        // thread sleeps until a byte comes.
        const int timeout =
            decoder_->pending() ? static_cast<int>(decoder_->waitTime().count()) : -1;
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (ready < 0 || watched[1].revents != 0) break;
        if (ready == 0) {
            // The held bytes were a key press already, when they came.
            deliver(decoder_->flush(), false, lastReadAt);
            continue;
        }
        const ssize_t count = ::read(keyboard_, buffer.data(), buffer.size());
        if (count > 0) {
            lastReadAt = Clock::now();
            const std::vector<KeyPress> keys =
                decoder_->push(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            // The first byte of a sequence is a key press: a running wait ends on it, while the
            // decoder waits for the rest to tell which key it was.
            deliver(keys, !keys.empty() || decoder_->pending(), lastReadAt);
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // end of input or hang-up: no more keys
    }
    {
        std::lock_guard lock(mutex_);
        keyboardGone_ = true;
    }
    keyArrived_.notify_all();
}

void PosixTerminal::deliver(const std::vector<KeyPress>& keys, bool pressed,
                            Clock::time_point readAt) {
    // F2 is recorded before anyone waiting hears of the key.
    for (const KeyPress key : keys) {
        if (key == KeyPress::kF2 && abortArmed_.load()) abortPressed_.store(true);
    }
    if (!pressed) return;
    {
        std::lock_guard lock(mutex_);
        lastKeyReadAt_ = readAt;
    }
    keyArrived_.notify_all();
}

void PosixTerminal::stopKeyWatch() {
    if (watch_.joinable()) {
        const char stop = 0;
        writeAll(stopPipe_[1], &stop, 1);
        watch_.join();
    }
    for (int& end : stopPipe_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace reriduru
