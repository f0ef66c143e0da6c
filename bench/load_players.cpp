// Loads player.bgn of the current directory the way a run does, and prints how many players and
// field bytes it holds. The benchmark times this against cat of the same file.
#include <cstdio>

#include "base/run_error.h"
#include "files/file_system_posix.h"
#include "files/player_file.h"
#include "files/process_identity_posix.h"

int main() {
    reriduru::PosixFileSystem fileSystem;
    reriduru::PosixProcessIdentity process;
    reriduru::NoStepBoundary boundary;
    reriduru::Files files(fileSystem, process, boundary);
    try {
        const reriduru::PlayerTable table = reriduru::loadPlayerTable(files);
        std::size_t players = 0;
        std::size_t bytes = table.headerLine.size();
        for (const reriduru::PlayerSlot& slot : table.slots) {
            if (!slot.playerName().empty()) ++players;
            for (const reriduru::FieldText& field : slot.fields) bytes += field.size();
        }
        std::printf("%zu players, %zu field bytes\n", players, bytes);
    } catch (const reriduru::RunError& error) {
        std::fprintf(stderr, "load_players: %s\n", error.message.c_str());
        return 1;
    }
    return 0;
}
