#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace reriduru {

// Bytes for one descriptor, held so that many small writes reach the system as one. The run's
// flow adds and sends; a handler of a signal that ends the process may write out what is held
// at any moment (writeOutForEnd), without sending a byte twice and without taking the part of
// a piece that is still being added.
class HeldOutput {
  public:
    // How bytes reach the descriptor: all of them, retrying where the system takes fewer; 0, or
    // the error number of the write that failed. Must be async-signal-safe.
    using Sink = int (*)(int descriptor, const char* data, std::size_t length);

    HeldOutput(int descriptor, Sink sink, std::size_t capacity = 64 * 1024);
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    // Holds the bytes; what would not fit is sent first, and a piece larger than the whole
    // buffer goes out at once.
    void add(std::string_view bytes);
    // Sends everything held.
    void send();
    // The error of the first send that failed (some bytes never reached the descriptor); 0
    // while every one went out.
    int failure() const { return failure_.load(); }
    // Drops everything held, unsent.
    void discard() { length_.store(0); }

    // For a signal handler after which the process ends: writes what is held, unless the flow
    // was interrupted while sending (then the bytes being sent are cut short and the rest is
    // lost). Leaves the buffer as it is. Async-signal-safe.
    void writeOutForEnd() const;

  private:
    void noteFailure(int error);

    int descriptor_;
    Sink sink_;
    std::size_t capacity_;
    std::unique_ptr<char[]> data_;
    std::atomic<std::size_t> length_{0};  // bytes held and whole
    std::atomic<bool> sending_{false};
    std::atomic<int> failure_{0};
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace reriduru
