#pragma once

namespace reriduru {

// The rows that scroll on a screen: rows top to bottom, or the whole screen.
struct ScrollRegion {
    int top = 0;  // 0: the whole screen
    int bottom = 0;

    static constexpr ScrollRegion whole() { return {}; }
    friend bool operator==(const ScrollRegion&, const ScrollRegion&) = default;
};

}  // namespace reriduru
