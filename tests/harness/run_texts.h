#pragma once

#include <string_view>

namespace reriduru::harness {

// The two closing lines with which every run that got through its sweep ends.
inline constexpr std::string_view kClosingFirst =
    "KRV Maintenance Run is Complete. Thanks for your patience...";
inline constexpr std::string_view kClosingSecond = "And thanks for choosing Zentrelle..";

}  // namespace reriduru::harness
