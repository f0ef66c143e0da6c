#include "console/key_watch_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

#include "console/terminal_signals_posix.h"

namespace reriduru {

using namespace terminalSignals;

namespace {

// Our own raw mode: keys come at once and unseen; Ctrl-C and the other signal keys keep their
// meaning.
termios rawModesOf(termios modes) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

KeyWatch::KeyWatch(int keyboard, std::string keyTableType)
    : keyboard_(keyboard), keyTableType_(std::move(keyTableType)) {}

KeyWatch::~KeyWatch() {
    stop();
}

void KeyWatch::start() {
    // A job in the background that took the keyboard's modes would be stopped.
    if (watch_.joinable() || keyboard_ < 0 || !isForegroundOf(keyboard_)) return;
    termios modes{};
    if (::tcgetattr(keyboard_, &modes) != 0) return;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
    takeRawModes(keyboard_, modes, rawModesOf(modes));
    // Keys typed before the watch began are no presses of this run: an F2 among them must not
    // abandon it, and the head of a sequence must not join a later key.
    ::tcflush(keyboard_, TCIFLUSH);
    decoder_ = std::make_unique<KeyDecoder>(keyTableType_);
    startThread();
}

void KeyWatch::startThread() {
    // The watch starts with every signal blocked, so that signals go to the run's flow.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        watch_ = std::thread(&KeyWatch::watchKeys, this);
    } catch (const std::system_error&) {
        // No thread, no keyboard: pauses run their length.
        restoreTerminal();
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        stopPipe_[0] = stopPipe_[1] = -1;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool KeyWatch::waitForKey(Clock::time_point since, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return keyArrived_.wait_until(lock, deadline, [&] { return lastKeyReadAt_ >= since; });
}

bool KeyWatch::beginFreshKeyWait() {
    start();
    if (!watch_.joinable()) return false;
    ::tcflush(keyboard_, TCIFLUSH);  // keys typed so far and not yet read
    return true;
}

bool KeyWatch::waitForFreshKey(Clock::time_point since, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return keyArrived_.wait_until(lock, until,
                                  [&] { return lastKeyReadAt_ >= since || keyboardGone_; });
}

KeyWatch::Look KeyWatch::lookAtKeyboard() {
    if (!isForegroundOf(keyboard_)) {
        // A job in the background reads no key (the read would fail, or stop the process): the
        // keys are the foreground job's. It looks again a little later.
        constexpr int kBackgroundLook = 200;  // milliseconds
        pollfd stop{stopPipe_[0], POLLIN, 0};
        const int ready = ::poll(&stop, 1, kBackgroundLook);
        return ready > 0 ? Look::Stop : Look::Again;
    }
    std::array<pollfd, 2> watched = {pollfd{keyboard_, POLLIN, 0}, pollfd{stopPipe_[0], POLLIN, 0}};
    // A sequence that has begun gets the decoder's wait time for its rest; otherwise the thread
    // sleeps until a byte comes.
    const int timeout = decoder_->pending() ? static_cast<int>(decoder_->waitTime().count()) : -1;
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) return Look::Again;
    if (ready < 0 || watched[1].revents != 0) return Look::Stop;
    return ready == 0 ? Look::Quiet : Look::Bytes;
}

void KeyWatch::watchKeys() {
    std::array<char, 256> buffer{};
    Clock::time_point lastReadAt = Clock::now();
    for (Look look = lookAtKeyboard(); look != Look::Stop; look = lookAtKeyboard()) {
        if (look == Look::Again) continue;
        if (look == Look::Quiet) {
            // The held bytes were a key press already, when they came.
            deliver(decoder_->flush(), false, lastReadAt);
            continue;
        }
        const ssize_t count = ::read(keyboard_, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Sent to the background since the look: the keys are the foreground job's for now.
        if (count < 0 && errno == EIO && !isForegroundOf(keyboard_)) continue;
        if (count <= 0) break;  // end of input or hang-up: no more keys
        lastReadAt = Clock::now();
        const std::vector<KeyPress> keys =
            decoder_->push(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        // The first byte of a sequence is a key press: a running wait ends on it, while the
        // decoder waits for the rest to tell which key it was.
        deliver(keys, !keys.empty() || decoder_->pending(), lastReadAt);
    }
    {
        std::lock_guard lock(mutex_);
        keyboardGone_ = true;
    }
    keyArrived_.notify_all();
}

void KeyWatch::deliver(const std::vector<KeyPress>& keys, bool pressed, Clock::time_point readAt) {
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

void KeyWatch::stop() {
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
