#pragma once

#include <array>
#include <string_view>

#include "files/game_index.h"
#include "files/player_file.h"

namespace reriduru {

// The files the backup rotation puts in place, each under its live name, the name of the new
// file the run wrote, and the name of the backup that the live file becomes.
struct RotatedFile {
    std::string_view live;
    std::string_view fresh;
    std::string_view backup;
};

inline constexpr RotatedFile kRotatedPlayerFile{kPlayerFileName, kNewPlayerFileName,
                                                kPlayerBackupName};
inline constexpr RotatedFile kRotatedGameIndex{kGameIndexName, kNewGameIndexName,
                                               kGameIndexBackupName};
inline constexpr std::array kRotatedFiles{kRotatedPlayerFile, kRotatedGameIndex};

}  // namespace reriduru
