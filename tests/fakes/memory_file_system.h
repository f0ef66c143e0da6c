#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/process_identity.h"

namespace reriduru {

// A current directory held in memory, with the image that a power cut would leave.
//
// Names are exact, as on a POSIX file system (matching without regard to case happens above the
// seam). Each file remembers two contents: the one the program sees now, and the durable one of
// its last sync. The directory remembers its entries as of the last syncDirectory and the changes
// made since then (creations, removals, renames), oldest first. crash() brings the directory to
// what a power cut would leave: each surviving file holds its durable content (a file never synced
// is empty), and of the unsynced directory changes only the oldest `keptChanges` survive, since a
// file system writes its directory changes out in order.
//
// Refusals, as the POSIX calls give them: a missing file ENOENT, an existing new name of a
// rename EEXIST, a directory opened or removed EISDIR, an immutable file opened to write, removed
// or renamed EPERM, a handle that is not open (or not open for that) EBADF.
//
// It is also the process that runs over it: the identity that becomeUser and runAs give decides
// what the directory allows, so both seams are one object here.
class MemoryFileSystem final : public FileSystem, public ProcessIdentity {
  public:
    MemoryFileSystem() = default;
    // A copy is a directory of its own (its files are copied too), so a test can keep the state
    // of one moment and cut the power of each copy differently.
    MemoryFileSystem(const MemoryFileSystem& other);
    MemoryFileSystem& operator=(const MemoryFileSystem& other);

    // ---- Setting up ----

    // A file of that name with that content, synced and in the directory's durable image, as if
    // it had been there for long. Replaces a file of that name.
    void putFile(const std::string& name, std::string_view content);
    // A directory entry that is a directory.
    void putDirectory(const std::string& name);
    // An immutable file refuses to be written, removed or renamed (EPERM).
    void setImmutable(const std::string& name, bool immutable = true);
    // readAt delivers at most this many bytes per call (0: as many as asked for), so that a test
    // can make the reader meet the end of its buffer anywhere.
    void setReadLimit(std::size_t bytes) { readLimit_ = bytes; }
    // Whether exchange swaps entries (the default) or answers EINVAL, as a file system that
    // cannot swap them does.
    void allowExchange(bool allowed) { exchanges_ = allowed; }
    // mapForReading gives the file's bytes in place, as a mapping of the file shows them, not a
    // copy: what another program writes into the file later shows through, past the end that was
    // mapped as well, up to the end of the page of kMappedPageBytes where the content ended (a
    // NUL stands after that page); bytes that a cut takes off read as zero bytes.
    void mapInPlace(bool inPlace = true) { mapInPlace_ = inPlace; }
    static constexpr std::size_t kMappedPageBytes = 4096;
    // The file cut to `size` bytes, or extended with NUL bytes, by another program: the same
    // file, its time of last change moved on.
    void resizeAsAnotherProgram(const std::string& name, std::size_t size);

    // ---- Looking ----

    // The content of the file of that exact name now; none when there is no such file.
    std::optional<std::string> content(const std::string& name) const;
    // Every file (not the directories) by name, with its content now.
    std::map<std::string, std::string> files() const;
    std::size_t openHandles() const { return handles_.size(); }
    std::size_t unsyncedDirectoryChanges() const { return changes_.size(); }

    // ---- Power cut ----

    // Puts the directory in the state a power cut would leave now and returns its files. Every
    // handle is closed by it.
    std::map<std::string, std::string> crash(std::size_t keptChanges = 0);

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

    // ---- Sharing the directory with other programs ----
    //
    // Entries may also be symbolic links (to another entry by its exact name, or to a name that
    // is not in the directory) and special files (FIFOs, devices). No open follows a link:
    // creating over one is EEXIST, reading or appending through one ELOOP. A special file cannot
    // be opened (ENXIO). Removing and renaming act on the entry itself.
    //
    // Every file has an owner, group and permission bits, an inode number of its own and a time
    // of its last change (a counter that every write and every creation moves on). The program
    // runs as a user who is privileged (root) unless runAs says otherwise: unprivileged, it may
    // give a file it owns any bits and any of its groups, and nothing else (EPERM). Files it
    // creates are its own, in its group, with the bits 0600.

    // A symbolic link named `name` to `target`.
    void putLink(const std::string& name, const std::string& target);
    // A FIFO or device named `name`.
    void putSpecial(const std::string& name);
    void setAttributes(const std::string& name, std::uint32_t owner, std::uint32_t group,
                       std::uint32_t permissions);
    // The program runs unprivileged as that user, in `group` and the other groups given.
    void runAs(std::uint32_t user, std::uint32_t group, std::vector<std::uint32_t> groups = {});
    // lockDirectory answers `error` (0: takes the lock, creating its file as open() does), the
    // next `times` times (negative: every time), and takes the lock after that.
    void refuseLock(int error, int times = -1) {
        sharing_.lockRefusal = error;
        sharing_.lockRefusals = times;
    }
    int lockAttempts() const { return sharing_.lockAttempts; }
    bool locked() const { return sharing_.locked; }
    // The directory's owner, group and bits (0, 0 and 0755 unless told); with the set-group-ID
    // bit, files created in it get its group.
    void setDirectoryOwner(std::uint32_t owner, std::uint32_t group,
                           std::uint32_t permissions = 0755) {
        sharing_.directoryOwner = owner;
        sharing_.directoryGroup = group;
        sharing_.directoryBits = permissions;
    }
    // mayWriteDirectory answers `error` (0: the directory may be written).
    void refuseDirectoryWrites(int error) { sharing_.directoryWriteRefusal = error; }
    // An entry of the user database: a privileged run that becomes `user` (becomeUser) gets that
    // group and those other groups, as runAs would give them; a user without an entry gets the
    // group that becomeUser is given. With a refusal set, becomeUser answers that error and
    // changes nothing.
    void addUser(std::uint32_t user, std::string name, std::uint32_t group,
                 std::vector<std::uint32_t> groups = {});
    void nameGroup(std::uint32_t group, std::string name) { groupNames_[group] = std::move(name); }
    void refuseOwnerSwitch(int error) { sharing_.switchRefusal = error; }
    // Whether the run is privileged, and as whom it runs.
    bool privileged() const { return sharing_.privileged; }
    std::uint32_t user() const { return sharing_.user; }
    // The status of the entry of that exact name; none when there is none.
    std::optional<FileStatus> statusOf(const std::string& name) const;

    // The process seam.
    int becomeUser(std::uint32_t user, std::uint32_t group) override;
    RunIdentity identity() override;
    std::string userName(std::uint32_t user) override;
    std::string groupName(std::uint32_t group) override;

    int mayWriteDirectory() override { return sharing_.directoryWriteRefusal; }
    SysResult<FileStatus> directoryStatus() override;
    int lockDirectory(const std::string& lockFile) override;
    // The directory's path, as the error stop names it.
    std::string directoryPath() override { return "/srv/league"; }
    SysResult<FileStatus> fileStatus(FileHandle file) override;
    SysResult<FileStatus> entryStatus(const std::string& name) override;
    int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
    int setPermissions(FileHandle file, std::uint32_t permissions) override;

  private:
    class InPlaceBytes;
    struct Node {
        std::string content;  // what the program sees
        // The mappings in place of the file that are still held.
        std::vector<std::weak_ptr<InPlaceBytes>> mappings;
        std::string durable;  // what the last sync brought to storage
        bool directory = false;
        bool immutable = false;
        // Sharing the directory with other programs.
        bool special = false;
        std::string linkTarget;  // not empty: a symbolic link
        std::uint64_t inode = 0;
        std::int64_t modified = 0;
        std::uint32_t owner = 0;
        std::uint32_t group = 0;
        std::uint32_t permissions = 0644;
    };
    using Entries = std::map<std::string, std::shared_ptr<Node>>;

    // A change of the directory since its last sync.
    struct Change {
        std::string name;            // the entry created, removed or renamed
        std::string newName;         // for a rename
        std::shared_ptr<Node> node;  // for a creation; empty for a removal
        bool exchange = false;       // the two names swapped their files
    };

    struct Handle {
        std::shared_ptr<Node> node;
        bool readable = false;
        bool writable = false;
    };

    static void apply(Entries& entries, const Change& change);
    Node* handleNode(FileHandle file, bool forWriting);
    // Shows the node's content through every mapping of it in place, once it changed.
    static void showThroughMappings(Node& node);

    Entries entries_;         // the directory as the program sees it
    Entries durableEntries_;  // the directory as of its last sync
    std::vector<Change> changes_;
    std::map<FileHandle, Handle> handles_;
    FileHandle nextHandle_ = 3;
    std::size_t readLimit_ = 0;
    bool mapInPlace_ = false;
    bool exchanges_ = true;

    // Sharing the directory with other programs.
    struct Sharing {
        int lockRefusal = 0;
        int lockRefusals = -1;
        int lockAttempts = 0;
        bool locked = false;
        int switchRefusal = 0;
        std::uint32_t directoryOwner = 0;
        std::uint32_t directoryGroup = 0;
        std::uint32_t directoryBits = 0755;
        int directoryWriteRefusal = 0;
        bool privileged = true;
        std::uint32_t user = 0;
        std::uint32_t group = 0;
        std::vector<std::uint32_t> groups;
        std::uint64_t nextInode = 1;
        std::int64_t clock = 0;
    };
    std::shared_ptr<Node> newNode();
    FileStatus statusOfNode(const Node& node) const;
    bool mayUseGroup(std::uint32_t group) const;
    Sharing sharing_;
    struct UserEntry {
        std::string name;
        std::uint32_t group = 0;
        std::vector<std::uint32_t> groups;
    };
    std::map<std::uint32_t, UserEntry> users_;
    std::map<std::uint32_t, std::string> groupNames_;
};

}  // namespace reriduru
