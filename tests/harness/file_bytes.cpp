/*
 * Reads files of the real file system as raw bytes, and looks up, renames and filters directories
 * held in memory as maps from name to bytes. The lookups compare names without regard to letter
 * case, since a run may leave a file under another spelling. The functions that return a
 * DirectoryFiles build a new map, so the caller's stays as it was.
 */
#include "harness/file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "files/file_names.h"

namespace reriduru::harness {

std::string readFile(const std::filesystem::path& path) {
    std::optional<std::string> bytes = readFileIfAny(path);
    if (!bytes) throw std::runtime_error("cannot read " + path.string());
    return *std::move(bytes);
}

std::optional<std::string> readFileIfAny(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DirectoryFiles regularFilesIn(const std::filesystem::path& directory) {
    DirectoryFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry);
    }
    return files;
}

DirectoryFiles withLockFile(DirectoryFiles files) {
    // emplace leaves an entry already under that name alone, so a lock file with bytes in it keeps
    // them.
    files.emplace(kLockFile, "");
    return files;
}

std::optional<std::string> entryAnyCase(const DirectoryFiles& files, std::string_view name) {
    for (const auto& [entry, content] : files) {
        if (sameFileName(entry, name)) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> findAnyCase(const DirectoryFiles& files, std::string_view name) {
    const std::optional<std::string> entry = entryAnyCase(files, name);
    if (!entry) return std::nullopt;
    return files.at(*entry);
}

DirectoryFiles byUpperCaseNames(const DirectoryFiles& files) {
    DirectoryFiles named;
    for (const auto& [entry, content] : files) {
        const std::string upper = upperCaseName(entry);
        // The map yields PLAYER.BGN before player.bgn, so the first takes the plain name and the
        // second is stored as "case twin of PLAYER.BGN".
        if (!named.emplace(upper, content).second) named["case twin of " + upper] = content;
    }
    return named;
}

DirectoryFiles leagueFiles(DirectoryFiles files) {
    files.erase("RERIDURU.LST");
    return files;
}

}  // namespace reriduru::harness
