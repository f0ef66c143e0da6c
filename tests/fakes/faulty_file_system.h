#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/process_identity.h"

namespace reriduru {

// The operations of the file-system seam, and becoming a user of the process seam.
enum class FsOperation {
    ListDirectory,
    Open,
    ReadAt,
    MapForReading,
    WriteAt,
    Sync,
    StartWriteback,
    Close,
    Remove,
    Rename,
    Exchange,
    SyncDirectory,
    BecomeUser,
    LockDirectory,
    FileStatus,
    EntryStatus,
    SetOwner,
    SetPermissions
};

std::string_view operationName(FsOperation operation);

// A file system that forwards every call to another one and breaks the calls a test chooses;
// the process that runs over it, forwarding to another process in the same way, so that becoming
// the owner of the files is a step among the file steps, as the run takes it.
//
// Every call is one step, numbered from 1 in the order of the calls, and is recorded with the
// file it concerns. A failing call does not reach the inner file system: it changes nothing and
// reports the chosen error number (except a failing close, which releases the handle all the
// same, as close(2) does). A shortened write hands only the first bytes to the inner file
// system and reports how many it took, as a full medium does.
//
// A test that fails every step of a run in turn first runs once to learn stepCount(), then runs
// again for each k with failStep(k, error) (or shortenStep for the writes among them).
class FaultyFileSystem final : public FileSystem, public ProcessIdentity {
  public:
    FaultyFileSystem(FileSystem& inner, ProcessIdentity& innerProcess)
        : inner_(inner), innerProcess_(innerProcess) {}

    struct Call {
        FsOperation operation;
        std::string name;     // the file named, or the file of the handle; empty for the directory
        std::string newName;  // the new name of a rename
        bool failed = false;  // the call was made to fail or shortened
        OpenMode mode = OpenMode::ReadNoFollow;  // of an open
        // The range of a writeAt or a startWriteback.
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // ---- Choosing the faults ----

    // Step `step` fails with `error`.
    void failStep(std::size_t step, int error) { stepFaults_[step] = error; }
    // Step `step` and every step after it fail with `error`: the medium is gone from there on.
    void failFromStep(std::size_t step, int error) { failFrom_ = FromStep{step, error}; }
    // Every call of `operation` that concerns the file `name` (for a rename, either name) fails
    // with `error`; an empty name stands for any file.
    void failOperation(FsOperation operation, std::string name, int error);
    // Step `step`, when it is a writeAt, writes at most `keptBytes` bytes.
    void shortenStep(std::size_t step, std::size_t keptBytes) {
        stepShortenings_[step] = keptBytes;
    }
    // Every writeAt on the file `name` (empty: on any file) writes at most `keptBytes` bytes.
    void shortenWrites(std::string name, std::size_t keptBytes);
    void clearFaults();

    // Called at every step, once the call is recorded and before it fails or reaches the inner
    // file system: a test can look at the directory as it stands, or press a key, there.
    std::function<void(std::size_t step)> beforeStep;

    // ---- Looking ----

    std::size_t stepCount() const { return calls_.size(); }
    // Every call so far; step k is calls()[k - 1].
    const std::vector<Call>& calls() const { return calls_; }
    std::size_t count(FsOperation operation) const;

    // ---- The seam ----

    SysResult<std::vector<std::string>> listDirectory() override;
    SysResult<FileHandle> open(const std::string& name, OpenMode mode) override;
    SysResult<std::size_t> readAt(FileHandle file, std::uint64_t offset,
                                  std::span<char> into) override;
    SysResult<std::shared_ptr<const FileBytes>> mapForReading(FileHandle file) override;
    SysResult<std::size_t> writeAt(FileHandle file, std::uint64_t offset,
                                   std::span<const char> bytes) override;
    int sync(FileHandle file) override;
    int startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) override;
    int close(FileHandle file) override;
    int remove(const std::string& name) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int exchange(const std::string& first, const std::string& second) override;
    int syncDirectory() override;

    int lockDirectory(const std::string& lockFile) override;
    SysResult<reriduru::FileStatus> fileStatus(FileHandle file) override;
    SysResult<reriduru::FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;
    std::string directoryPath() override { return inner_.directoryPath(); }
    // What the directory allows is asked, not done: no step, and never made to fail.
    int mayWriteDirectory() override { return inner_.mayWriteDirectory(); }
    SysResult<FileStatus> directoryStatus() override { return inner_.directoryStatus(); }

    // ---- The process seam ----

    int becomeUser(std::uint32_t user, std::uint32_t group) override;
    // Who the run is is asked, not done: no step, and never made to fail.
    RunIdentity identity() override { return innerProcess_.identity(); }
    std::string userName(std::uint32_t user) override { return innerProcess_.userName(user); }
    std::string groupName(std::uint32_t group) override { return innerProcess_.groupName(group); }

  private:
    struct FromStep {
        std::size_t step;
        int error;
    };
    struct OperationFault {
        FsOperation operation;
        std::string name;
        int error;
    };
    struct WriteShortening {
        std::string name;
        std::size_t keptBytes;
    };

    // Records the call and gives the error it is to fail with, if any.
    std::optional<int> begin(FsOperation operation, std::string name, std::string newName = {},
                             OpenMode mode = OpenMode::ReadNoFollow);
    std::string nameOf(FileHandle file) const;

    FileSystem& inner_;
    ProcessIdentity& innerProcess_;
    std::vector<Call> calls_;
    std::map<std::size_t, int> stepFaults_;
    std::optional<FromStep> failFrom_;
    std::vector<OperationFault> operationFaults_;
    std::map<std::size_t, std::size_t> stepShortenings_;
    std::vector<WriteShortening> writeShortenings_;
    std::map<FileHandle, std::string> handleNames_;
};

}  // namespace reriduru
