/*
 * Loads the before and after states of a fixture, judges the directory that a run leaves against
 * them, and sets up such runs in memory. The loaded data is the shared reference: the check for
 * lost contents and the directory listing in its message both compare files with the same four
 * contents. Progress is read from the run's output alone, so a test can tell where a run stood
 * when it was interrupted.
 */
#include "harness/run_fixture.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "files/file_names.h"
#include "run/run_driver.h"

namespace reriduru::harness {
namespace {

// Throws when the name is absent, so an incomplete fixture fails at loading and not in a later
// comparison. The reference points into `files` and is valid only as long as that entry is.
const std::string& requiredFile(const DirectoryFiles& files, const std::string& name) {
    const auto file = files.find(name);
    if (file == files.end()) throw std::runtime_error("fixture without " + name);
    return file->second;
}

// Under its live, backup or new name.
bool wholeUnderOneOf(const DirectoryFiles& files, const RotatedFile& file,
                     const std::string& content) {
    for (const std::string_view name : {file.live, file.backup, file.fresh}) {
        // The whole content must be equal, so a file cut short does not count; one matching name
        // is enough.
        if (findAnyCase(files, name) == content) return true;
    }
    return false;
}

}  // namespace

std::string firstLines(std::string_view text, std::size_t lines) {
    std::size_t end = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t lineEnd = text.find("\r\n", end);
        // With fewer line ends than asked for, the whole text comes back, including a last line
        // without CR LF. For "a\r\nb", 1 gives "a\r\n" and 2 gives "a\r\nb".
        if (lineEnd == std::string_view::npos) return std::string(text);
        end = lineEnd + 2;
    }
    return std::string(text.substr(0, end));
}

namespace {

// The lines of a record file that begin with a field, after the first `skipped`.
int linesInUse(std::string_view text, int skipped) {
    int count = 0;
    int line = 0;
    for (std::size_t start = 0; start < text.size(); ++line) {
        // A last line without CR LF ends at the end of the text; `start` then moves past the size
        // and the loop stops.
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        // With 1 skipped, "H\r\nANN,1\r\n,\r\n\x1A" counts 1: H is skipped, and the lines
        // beginning with a comma or the end-of-file character 1A hold no first field.
        if (line >= skipped && end > start && text[start] != ',' && text[start] != '\x1A') ++count;
        start = end + 2;
    }
    return count;
}

}  // namespace

FixtureData loadFixtureData(std::string_view name) {
    FixtureData data;
    data.before = loadFixtureDirectory(std::string(name) + "/before");
    data.after = loadFixtureDirectory(std::string(name) + "/after");
    data.previous = {requiredFile(data.before, "player.bgn"),
                     requiredFile(data.before, "drim.idx")};
    data.next = {requiredFile(data.after, "player.bgn"), requiredFile(data.after, "drim.idx")};
    // The player file's first line is not counted as a player; the game index is counted from its
    // first line.
    data.playersRead = linesInUse(data.previous.playerFile, 1);
    data.gamesRead = linesInUse(data.previous.gameIndex, 0);
    return data;
}

std::optional<std::string> missingContents(const DirectoryFiles& files, const FixtureData& data,
                                           bool newOnesToo) {
    std::string missing;
    for (auto entry = files.begin(); entry != files.end(); ++entry) {
        // Starting after `entry` compares each pair once and no name with itself.
        for (auto other = std::next(entry); other != files.end(); ++other) {
            if (sameFileName(entry->first, other->first)) {
                missing += "two files named " + entry->first + " and " + other->first + "; ";
            }
        }
    }
    if (!wholeUnderOneOf(files, kRotatedPlayerFile, data.previous.playerFile)) {
        missing += "the previous player file; ";
    }
    if (!wholeUnderOneOf(files, kRotatedGameIndex, data.previous.gameIndex)) {
        missing += "the previous game index; ";
    }
    if (newOnesToo && !wholeUnderOneOf(files, kRotatedPlayerFile, data.next.playerFile)) {
        missing += "the new player file; ";
    }
    if (newOnesToo && !wholeUnderOneOf(files, kRotatedGameIndex, data.next.gameIndex)) {
        missing += "the new game index; ";
    }
    if (missing.empty()) return std::nullopt;
    // Each part of `missing` ends in "; ", so the closing words can follow directly.
    return "not whole: " + missing + "the directory holds " + describeFiles(files, data);
}

std::string describeFiles(const DirectoryFiles& files, const FixtureData& data) {
    std::ostringstream out;
    for (const auto& [name, content] : files) {
        out << name << " = ";
        // The first match wins: where the previous and the new content are equal, the file is
        // reported as the previous one.
        if (content == data.previous.playerFile) {
            out << "previous player file";
        } else if (content == data.next.playerFile) {
            out << "new player file";
        } else if (content == data.previous.gameIndex) {
            out << "previous game index";
        } else if (content == data.next.gameIndex) {
            out << "new game index";
        } else if (content.empty()) {
            out << "empty";
        } else {
            out << "other, " << content.size() << " bytes";
        }
        out << "; ";
    }
    return out.str();
}

RunStage runStageShown(std::string_view output) {
    constexpr std::string_view kBackup = "Creating BackUp Files..";
    // The output accumulates, so the latest heading is looked for first; an earlier one would
    // still be found after the run had moved on.
    if (const auto backup = output.find(kBackup); backup != std::string_view::npos) {
        const std::string_view after = output.substr(backup + kBackup.size());
        // The heading's own two dots are already cut off. No further dot gives ClosingGameIndex,
        // 4; three more give 7. When nothing but dots follows, the search finds no end and the
        // length is the count.
        const auto dots = static_cast<int>(std::min(after.find_first_not_of('.'), after.size()));
        return static_cast<RunStage>(static_cast<int>(RunStage::ClosingGameIndex) + dots);
    }
    if (output.find("Updating Game Index File.") != std::string_view::npos) {
        return RunStage::WritingGameIndex;
    }
    if (output.find("Updating Player File.") != std::string_view::npos) {
        return RunStage::WritingPlayerFile;
    }
    return RunStage::BeforeWriting;
}

std::string stageNumber(RunStage stage) {
    return std::to_string(static_cast<int>(stage));
}

DriverRun::DriverRun(const DirectoryFiles& files, bool swapsEntries) {
    for (const auto& [name, content] : files) memory.putFile(name, content);
    memory.allowExchange(swapsEntries);
}

int DriverRun::run(RunMode mode) {
    // The same fault layer is passed for both file system parameters, so calls through either one
    // meet the injected faults. A second call starts from the files that the first left in
    // `memory`.
    return runMaintenance(terminal, faulty, faulty, mode, &journal);
}

}  // namespace reriduru::harness
