/*
 * Takes one in-memory file through its life, first through the record writer and reader, then by
 * direct calls that check the error numbers. The steps of a test share one file system object and
 * build on each other, so their order matters: a result depends on what exists and what is open
 * after the calls before it.
 */
#include "files/buffer_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/record_file.h"

namespace reriduru {
namespace {

TEST(BufferFileSystem, HoldsWhatTheRecordWriterWroteForTheReader) {
    BufferFileSystem fs;
    NoStepBoundary boundary;
    Files files(fs, boundary);
    RecordWriter& writer = createForWriting(files, "record.chk");
    writeText(files, writer, "a, b");
    endLine(files, writer);
    close(files, writer);
    // The record layer hands the name on in upper case; the file system itself compares names
    // exactly.
    EXPECT_EQ(fs.listDirectory().value, std::vector<std::string>{"RECORD.CHK"});

    RecordReader& reader = openForReading(files, "record.chk");
    // The text was written without quotes, so its comma splits it into two fields, and the blank
    // after the comma is skipped.
    EXPECT_EQ(readTextField(files, reader), "a");
    EXPECT_EQ(readTextField(files, reader), "b");
    EXPECT_TRUE(atEnd(files, reader));
    close(files, reader);

    // Created again: the old content is gone.
    close(files, createForWriting(files, "RECORD.CHK"));
    RecordReader& again = openForReading(files, "record.chk");
    EXPECT_TRUE(atEnd(files, again));
    close(files, again);
}

TEST(BufferFileSystem, HoldsOneFileOnly) {
    BufferFileSystem fs;
    const auto created = fs.open("ONE", OpenMode::CreateNew);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(fs.close(created.value), 0);
    EXPECT_EQ(fs.open("ONE", OpenMode::CreateNew).error, EEXIST);
    EXPECT_EQ(fs.open("two", OpenMode::Read).error, ENOENT);
    // ONE is closed by now but still takes up the only place.
    EXPECT_EQ(fs.open("TWO", OpenMode::CreateNew).error, ENOSPC);
    const auto one = fs.open("ONE", OpenMode::Read);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(fs.open("ONE", OpenMode::Read).error, EMFILE);
    EXPECT_EQ(fs.readAt(one.value + 1, 0, {}).error, EBADF);
    EXPECT_EQ(fs.close(one.value), 0);
    EXPECT_EQ(fs.renameNoReplace("ONE", "TWO"), 0);
    EXPECT_EQ(fs.remove("TWO"), 0);
    EXPECT_TRUE(fs.listDirectory().value.empty());
    EXPECT_TRUE(fs.open("THREE", OpenMode::CreateNew).ok());
}

}  // namespace
}  // namespace reriduru
