/*
 * Gathers small writes in a fixed buffer and hands them to the sink in order. A signal handler may
 * interrupt at any point and goes by two shared atomics: length_ counts whole bytes, and sending_
 * tells that the sink already has them.
 */
#include "console/held_output.h"

#include <cstring>

namespace reriduru {

HeldOutput::HeldOutput(int descriptor, Sink sink, std::size_t capacity)
    : descriptor_(descriptor),
      sink_(sink),
      capacity_(capacity),
      data_(std::make_unique<char[]>(capacity)) {}

void HeldOutput::noteFailure(int error) {
    int none = 0;
    if (error != 0) failure_.compare_exchange_strong(none, error);
}

void HeldOutput::add(std::string_view bytes) {
    // With a capacity of 8 and 5 bytes held, a 4-byte piece exceeds the 3 free, so the 5 go out
    // first.
    if (bytes.size() > capacity_ - length_.load()) send();
    if (bytes.size() > capacity_) {
        sending_.store(true);
        noteFailure(sink_(descriptor_, bytes.data(), bytes.size()));
        sending_.store(false);
        return;
    }
    const std::size_t at = length_.load();
    std::memcpy(data_.get() + at, bytes.data(), bytes.size());
    // Only now do the bytes count as held: a handler never sees a piece half copied.
    length_.store(at + bytes.size());
}

void HeldOutput::send() {
    const std::size_t length = length_.load();
    if (length == 0) return;
    sending_.store(true);
    noteFailure(sink_(descriptor_, data_.get(), length));
    // Emptied before sending_ drops, even after a failed write: in the other order a handler
    // between the two would write these bytes again.
    length_.store(0);
    sending_.store(false);
}

void HeldOutput::writeOutForEnd() const {
    if (sending_.load()) return;
    const std::size_t length = length_.load();
    if (length > 0) sink_(descriptor_, data_.get(), length);  // the process ends: no one asks
}

}  // namespace reriduru
