#pragma once

namespace reriduru {

// The size of the PC text screen the program draws.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

}  // namespace reriduru
