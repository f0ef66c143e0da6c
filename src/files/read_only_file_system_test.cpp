/*
 * Runs the read-only view over an in-memory file system, tries a table of changes through it, and
 * then checks that the files beneath are unchanged and that reading and locking still work.
 */
#include "files/read_only_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "fakes/memory_file_system.h"

namespace reriduru {
namespace {

// Every step that would change the directory is refused as on a read-only file system, and the
// files stay as they were; reading and the lock go through.
TEST(ReadOnlyFileSystem, RefusesEveryChangeAndReadsThrough) {
    MemoryFileSystem memory;
    memory.putFile("player.bgn", "HEADER\r\n");
    const auto before = memory.files();
    ReadOnlyFileSystem readOnly(memory);
    // Opened through the view, since the steps below that need a handle must be refused even on a
    // file that is open.
    const auto reading = readOnly.open("player.bgn", OpenMode::ReadNoFollow);
    ASSERT_TRUE(reading.ok());

    // Each attempt boils down to an error number, so calls that return a result with a value and
    // calls that return a plain int fit one table.
    struct Row {
        const char* step;
        std::function<int()> attempt;
    };
    const Row rows[] = {
        {"create", [&] { return readOnly.open("PLAYER.BBU", OpenMode::CreateNew).error; }},
        {"append", [&] { return readOnly.open("player.bgn", OpenMode::ReadWriteCreate).error; }},
        {"write", [&] { return readOnly.writeAt(reading.value, 0, std::string_view("x")).error; }},
        {"sync", [&] { return readOnly.sync(reading.value); }},
        {"start towards storage", [&] { return readOnly.startWriteback(reading.value, 0, 1); }},
        {"remove", [&] { return readOnly.remove("player.bgn"); }},
        {"rename", [&] { return readOnly.renameNoReplace("player.bgn", "PLAYER.BKU"); }},
        {"sync the directory", [&] { return readOnly.syncDirectory(); }},
        {"owner", [&] { return readOnly.setOwner(reading.value, 1, 1); }},
        {"bits", [&] { return readOnly.setPermissions(reading.value, 0777); }},
    };
    for (const Row& row : rows) {
        // Names the step in a failure message, as the expectation below is the same for each row.
        SCOPED_TRACE(row.step);
        EXPECT_EQ(row.attempt(), EROFS);
    }
    EXPECT_EQ(memory.files(), before);

    const auto mapped = readOnly.mapForReading(reading.value);
    ASSERT_TRUE(mapped.ok());
    EXPECT_EQ(mapped.value->bytes(), "HEADER\r\n");
    EXPECT_EQ(readOnly.close(reading.value), 0);
    // The lock is asked of the memory file system itself, which shows that the call reached it.
    EXPECT_EQ(readOnly.lockDirectory("RERIDURU.LCK"), 0);
    EXPECT_TRUE(memory.locked());
}

}  // namespace
}  // namespace reriduru
