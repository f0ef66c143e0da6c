#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/key_decoder.h"

namespace reriduru {

// The key watch of the terminal of a real run: a thread that reads the keyboard in raw mode,
// decodes the keys and reports presses and F2. The thread only reads, decodes and reports; the
// run's flow waits for a key's arrival and reads the F2 record. The terminal that owns it hands
// it the keyboard and the terminal type of the key table.
class KeyWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // `keyboard`: standard input or the controlling terminal; -1: no keyboard at all.
    KeyWatch(int keyboard, std::string keyTableType);
    ~KeyWatch();  // stops the watch
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // Takes the keyboard's raw modes and starts the thread; keys typed before are discarded.
    // Does nothing when it runs already, without a keyboard, or where the modes cannot be taken.
    void start();
    // Stops the thread; the modes are given back with the terminal.
    void stop();
    void armAbortKey() { abortArmed_.store(true); }
    // Whether F2 was pressed since the last call; reads and clears the record in one action.
    bool takeAbortPress() { return abortPressed_.exchange(false); }
    // Returns at the deadline, or earlier once a key was read at `since` or later; whether one
    // was.
    bool waitForKey(Clock::time_point since, Clock::time_point deadline);
    // Starts the watch if need be and discards the keys typed so far and not yet read, for a
    // wait for a fresh key; whether a key can come at all.
    bool beginFreshKeyWait();
    // Returns once a key was read at `since` or later, or no key can come any more (the
    // keyboard hung up), with yes; at `until` with no.
    bool waitForFreshKey(Clock::time_point since, Clock::time_point until);

  private:
    // What one look at the keyboard found: bytes to read, none within the decoder's wait for
    // the rest of a sequence, an interrupted look to take again, or the end of the watch.
    enum class Look { Bytes, Quiet, Again, Stop };
    // The thread, with every signal blocked; without one the watch does not run.
    void startThread();
    Look lookAtKeyboard();
    void watchKeys();
    // Records the F2 among `keys`; when `pressed`, a key press came at `readAt` and ends a
    // running wait.
    void deliver(const std::vector<KeyPress>& keys, bool pressed, Clock::time_point readAt);

    const int keyboard_;
    const std::string keyTableType_;       // the decoder's terminal type
    std::unique_ptr<KeyDecoder> decoder_;  // used by the watch thread only
    std::thread watch_;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> abortArmed_{false};
    std::atomic<bool> abortPressed_{false};
    std::mutex mutex_;
    std::condition_variable keyArrived_;
    Clock::time_point lastKeyReadAt_ = Clock::time_point::min();  // guarded by mutex_
    bool keyboardGone_ = false;                                   // guarded by mutex_
};

}  // namespace reriduru
