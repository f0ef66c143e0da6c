#pragma once

#include <functional>
#include <string>

#include "base/run_error.h"

namespace reriduru::harness {

// The message of the RunError that `action` raises; empty when it raises none.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.message;
    }
    return {};
}

}  // namespace reriduru::harness
