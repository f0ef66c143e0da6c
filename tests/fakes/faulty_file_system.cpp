/*
 * Stands in front of another file system and can make chosen calls fail or write short. Each
 * operation first goes through begin, which records the call, numbers it and decides whether it
 * fails. A failing call returns its error without reaching the wrapped object, except close, which
 * still releases the handle. Operations on a handle are matched by the name it was opened under,
 * so open must succeed here before a rule for a named file can apply to them. The record of calls
 * and the rules are shared by all operations, so one step count runs through the whole sequence.
 */
#include "fakes/faulty_file_system.h"

#include <algorithm>

namespace reriduru {

std::string_view operationName(FsOperation operation) {
    switch (operation) {
        case FsOperation::ListDirectory:
            return "listDirectory";
        case FsOperation::Open:
            return "open";
        case FsOperation::ReadAt:
            return "readAt";
        case FsOperation::MapForReading:
            return "mapForReading";
        case FsOperation::WriteAt:
            return "writeAt";
        case FsOperation::Sync:
            return "sync";
        case FsOperation::StartWriteback:
            return "startWriteback";
        case FsOperation::Close:
            return "close";
        case FsOperation::Remove:
            return "remove";
        case FsOperation::Rename:
            return "rename";
        case FsOperation::Exchange:
            return "exchange";
        case FsOperation::SyncDirectory:
            return "syncDirectory";
        case FsOperation::BecomeUser:
            return "becomeUser";
        case FsOperation::LockDirectory:
            return "lockDirectory";
        case FsOperation::FileStatus:
            return "fileStatus";
        case FsOperation::EntryStatus:
            return "entryStatus";
        case FsOperation::SetOwner:
            return "setOwner";
        case FsOperation::SetPermissions:
            return "setPermissions";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can warn when a new operation lacks its name.
    return "?";
}

// The rule stays until clearFaults and fails each matching call, not just the next one. An empty
// name matches calls on any file, and those that have no name.
void FaultyFileSystem::failOperation(FsOperation operation, std::string name, int error) {
    operationFaults_.push_back(OperationFault{operation, std::move(name), error});
}

void FaultyFileSystem::shortenWrites(std::string name, std::size_t keptBytes) {
    writeShortenings_.push_back(WriteShortening{std::move(name), keptBytes});
}

// The recorded calls stay, so step numbers run on: after 10 calls the next one is step 11, and a
// step fault set now has to count from there.
void FaultyFileSystem::clearFaults() {
    stepFaults_.clear();
    failFrom_.reset();
    operationFaults_.clear();
    stepShortenings_.clear();
    writeShortenings_.clear();
}

// Counts failed calls too, as begin records a call before it decides the outcome.
std::size_t FaultyFileSystem::count(FsOperation operation) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(),
                      [operation](const Call& call) { return call.operation == operation; }));
}

// An unknown handle gives an empty name, which only rules with an empty name match. A rename does
// not change the entry: a file opened as A and renamed to B is still matched as A through its
// handle.
std::string FaultyFileSystem::nameOf(FileHandle file) const {
    const auto name = handleNames_.find(file);
    return name == handleNames_.end() ? std::string() : name->second;
}

// Returns the error to inject, or nothing when the call may go on. A fault for this exact step
// comes first, then the point from which all steps fail, then the operation rules in the order
// they were added, the first match deciding.
std::optional<int> FaultyFileSystem::begin(FsOperation operation, std::string name,
                                           std::string newName, OpenMode mode) {
    calls_.push_back(Call{operation, std::move(name), std::move(newName), false, mode});
    Call& call = calls_.back();
    // Taken after the call is appended, so the first call is step 1.
    const std::size_t step = calls_.size();
    std::optional<int> error;
    if (const auto fault = stepFaults_.find(step); fault != stepFaults_.end()) {
        error = fault->second;
    } else if (failFrom_ && step >= failFrom_->step) {
        error = failFrom_->error;
    } else {
        for (const OperationFault& rule : operationFaults_) {
            // A call with two names is matched by either: a rename from A to B fails under a rule
            // for A and under one for B.
            const bool named = rule.name.empty() || rule.name == call.name ||
                               (!call.newName.empty() && rule.name == call.newName);
            if (rule.operation == operation && named) {
                error = rule.error;
                break;
            }
        }
    }
    call.failed = error.has_value();
    // The hook runs once the outcome is settled but before the wrapped operation. A fault it adds
    // counts from the next step, while files it changes are seen by this one.
    if (beforeStep) beforeStep(step);
    return error;
}

SysResult<std::vector<std::string>> FaultyFileSystem::listDirectory() {
    if (auto error = begin(FsOperation::ListDirectory, {})) return {{}, *error};
    return inner_.listDirectory();
}

SysResult<FileHandle> FaultyFileSystem::open(const std::string& name, OpenMode mode) {
    if (auto error = begin(FsOperation::Open, name, {}, mode)) return {-1, *error};
    auto opened = inner_.open(name, mode);
    // Assignment rather than insertion, so that a handle number used again takes the new file's
    // name.
    if (opened.ok()) handleNames_[opened.value] = name;
    return opened;
}

SysResult<std::size_t> FaultyFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                                std::span<char> into) {
    if (auto error = begin(FsOperation::ReadAt, nameOf(file))) return {0, *error};
    return inner_.readAt(file, offset, into);
}

SysResult<std::shared_ptr<const FileBytes>> FaultyFileSystem::mapForReading(FileHandle file) {
    if (auto error = begin(FsOperation::MapForReading, nameOf(file))) return {nullptr, *error};
    return inner_.mapForReading(file);
}

SysResult<std::size_t> FaultyFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                                 std::span<const char> bytes) {
    const std::string name = nameOf(file);
    const auto failure = begin(FsOperation::WriteAt, name);
    // Set before the failure returns, so a failed write also shows what was asked for. The length
    // is the requested one, even when fewer bytes are passed on.
    calls_.back().offset = offset;
    calls_.back().length = bytes.size();
    if (failure) return {0, *failure};
    std::size_t kept = bytes.size();
    if (const auto shortening = stepShortenings_.find(calls_.size());
        shortening != stepShortenings_.end()) {
        kept = std::min(kept, shortening->second);
    }
    // The smallest cap wins: for 100 bytes, a step cap of 60 and a name cap of 40 pass on the
    // first 40.
    for (const WriteShortening& shortening : writeShortenings_) {
        if (shortening.name.empty() || shortening.name == name) {
            kept = std::min(kept, shortening.keptBytes);
        }
    }
    // A shortened write is recorded as failed, though the caller gets no injected error, only the
    // result of the smaller write.
    if (kept < bytes.size()) calls_.back().failed = true;
    return inner_.writeAt(file, offset, bytes.first(kept));
}

int FaultyFileSystem::sync(FileHandle file) {
    if (auto error = begin(FsOperation::Sync, nameOf(file))) return *error;
    return inner_.sync(file);
}

int FaultyFileSystem::startWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    const auto failure = begin(FsOperation::StartWriteback, nameOf(file));
    calls_.back().offset = offset;
    calls_.back().length = length;
    if (failure) return *failure;
    return inner_.startWriteback(file, offset, length);
}

int FaultyFileSystem::close(FileHandle file) {
    // A close that fails has released the handle all the same, as close(2) does.
    const auto fault = begin(FsOperation::Close, nameOf(file));
    const int error = inner_.close(file);
    // Dropped after begin has looked the name up, so the close itself can still be matched by
    // name.
    handleNames_.erase(file);
    return fault ? *fault : error;
}

int FaultyFileSystem::remove(const std::string& name) {
    if (auto error = begin(FsOperation::Remove, name)) return *error;
    return inner_.remove(name);
}

int FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (auto error = begin(FsOperation::Rename, from, to)) return *error;
    return inner_.renameNoReplace(from, to);
}

int FaultyFileSystem::exchange(const std::string& first, const std::string& second) {
    if (auto error = begin(FsOperation::Exchange, first, second)) return *error;
    return inner_.exchange(first, second);
}

// Has no file name, so only a rule with an empty name, or a step fault, can fail it.
int FaultyFileSystem::syncDirectory() {
    if (auto error = begin(FsOperation::SyncDirectory, {})) return *error;
    return inner_.syncDirectory();
}

// Goes to a separate wrapped object, yet takes its step number from the same record as the file
// operations.
int FaultyFileSystem::becomeUser(std::uint32_t user, std::uint32_t group) {
    if (auto error = begin(FsOperation::BecomeUser, {})) return *error;
    return innerProcess_.becomeUser(user, group);
}

int FaultyFileSystem::lockDirectory(const std::string& lockFile) {
    if (auto error = begin(FsOperation::LockDirectory, lockFile)) return *error;
    return inner_.lockDirectory(lockFile);
}

SysResult<FileStatus> FaultyFileSystem::fileStatus(FileHandle file) {
    if (auto error = begin(FsOperation::FileStatus, nameOf(file))) return {{}, *error};
    return inner_.fileStatus(file);
}

SysResult<FileStatus> FaultyFileSystem::entryStatus(const std::string& name) {
    if (auto error = begin(FsOperation::EntryStatus, name)) return {{}, *error};
    return inner_.entryStatus(name);
}

int FaultyFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    if (auto error = begin(FsOperation::SetOwner, nameOf(file))) return *error;
    return inner_.setOwner(file, owner, group);
}

int FaultyFileSystem::setPermissions(FileHandle file, std::uint32_t permissions) {
    if (auto error = begin(FsOperation::SetPermissions, nameOf(file))) return *error;
    return inner_.setPermissions(file, permissions);
}

}  // namespace reriduru
