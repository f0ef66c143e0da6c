#pragma once

#include <string>
#include <string_view>

namespace reriduru::harness {

// The lines a run shows when it finds the journal of an interrupted run.
inline constexpr std::string_view kJournalCompletedLine =
    "BackUp of an interrupted run completed from RERIDURU.JNL..";
inline constexpr std::string_view kJournalDroppedLine =
    "BackUp of an interrupted run dropped, the game wrote its files since..";
inline constexpr std::string_view kUnfinishedJournalRemovedLine =
    "Unfinished RERIDURU.JNL removed, its BackUp never began..";

// What a run did on the files that an interrupted run left, as its output tells.
enum class NextRunDid {
    CompletedFromJournal,      // the rotation the journal describes, finished
    JournalDropped,            // the game had written its files since: the rotation dropped
    UnfinishedJournalRemoved,  // a journal that was never whole, removed; then the whole job
    WholeJob,                  // no journal: the sweep and the rotation
    NothingToDo,               // no journal and no backup made: the job had been done
};

inline NextRunDid nextRunDid(std::string_view output) {
    const auto shows = [&](std::string_view text) { return output.find(text) != output.npos; };
    if (shows(kJournalCompletedLine)) return NextRunDid::CompletedFromJournal;
    if (shows(kJournalDroppedLine)) return NextRunDid::JournalDropped;
    if (shows(kUnfinishedJournalRemovedLine)) return NextRunDid::UnfinishedJournalRemoved;
    if (shows("Creating BackUp Files..")) return NextRunDid::WholeJob;
    return NextRunDid::NothingToDo;
}

}  // namespace reriduru::harness
