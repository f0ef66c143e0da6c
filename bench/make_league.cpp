// Writes a league for the benchmarks into a directory:
//
//   make_league DIRECTORY PLAYER_FILE_BYTES SLOTS
//
// RERIDURU.CFG with the limits 7 and 30; player.bgn with a header and 99 players whose last
// field is filled with letters and blanks so that the file has about PLAYER_FILE_BYTES bytes;
// drim.idx with SLOTS games in slots 1 to SLOTS and empty lines after them. Slot 1 holds a
// finished game 20 days old and slot 2 an abandoned one 60 days old (both removed by a run);
// every other game is from today and stays.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr int kPlayers = 99;
constexpr int kSlots = 99;

std::string dateDaysAgo(int days) {
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    return text;
}

std::string playerName(int player) {
    char name[16];
    std::snprintf(name, sizeof name, "PLAYER %02d", player);
    return name;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "make_league: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_league DIRECTORY PLAYER_FILE_BYTES SLOTS\n");
        return 2;
    }
    const std::string directory = argv[1];
    const long long playerBytes = std::atoll(argv[2]);
    const int slots = std::atoi(argv[3]);
    if (playerBytes < 0 || slots < 0 || slots > kSlots) return 2;

    writeFile(directory + "/RERIDURU.CFG", "7\r\n30\r\n");

    const std::string header = "PLAYERS: NAME, WINS, GAMES, LOSSES, RATING, LAST SEEN\r\n";
    const long long perPlayer = (playerBytes - static_cast<long long>(header.size())) / kPlayers;
    std::string players = header;
    players.reserve(static_cast<std::size_t>(playerBytes) + 4096);
    for (int player = 1; player <= kPlayers; ++player) {
        std::string line = playerName(player) + ", 14, 20, 6, 1540, ";
        const long long room = perPlayer - static_cast<long long>(line.size()) - 2;
        // A field of words: letters with a blank after every seventh, never at its end.
        for (long long i = 0; i < room; ++i) {
            line +=
                (i % 8 == 7 && i + 1 < room) ? ' ' : static_cast<char>('A' + (i * 7 + player) % 26);
        }
        line += "\r\n";
        players += line;
    }
    writeFile(directory + "/player.bgn", players);

    std::string games;
    for (int slot = 1; slot <= kSlots; ++slot) {
        if (slot <= slots) {
            const int first = (slot - 1) % kPlayers + 1;
            const int second = slot % kPlayers + 1;
            const char* status = slot == 1 ? "X" : slot == 2 ? "B" : "W";
            const int age = slot == 1 ? 20 : slot == 2 ? 60 : 0;
            games += playerName(first) + ", " + playerName(second) + ", " + status + ", " +
                     dateDaysAgo(age);
        }
        games += "\r\n";
    }
    writeFile(directory + "/drim.idx", games);
    return 0;
}
