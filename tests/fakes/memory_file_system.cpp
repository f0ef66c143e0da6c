/*
 * Keeps a directory as a map from names to shared nodes, next to a second map and a list of
 * changes from which a power cut is worked out. An open handle holds the same node as the entry,
 * so writes, syncs and attribute changes made through a handle are seen under the name at once.
 * Calls that change the program's entries also append to the change list, while the set-up calls
 * write both maps and append nothing. File content and directory entries become durable
 * separately, through sync and syncDirectory, and crash combines the two. Identity, lock and
 * refusal settings sit in one shared struct that the ownership calls consult.
 */
#include "fakes/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace reriduru {

// The bytes of a file as its mapping shows them: up to the end of the page where the content
// ended, whatever the file holds there now, zero bytes where it holds nothing; a NUL after.
class MemoryFileSystem::InPlaceBytes final : public FileBytes {
  public:
    // The buffer is sized once, to whole pages plus one byte: a content of 5000 bytes gives (5000
    // / 4096 + 1) * 4096 + 1 = 8193 bytes.
    InPlaceBytes(const std::string& content)
        : size_(content.size()),
          view_((content.size() / kMappedPageBytes + 1) * kMappedPageBytes + 1, '\0') {
        show(content);
    }
    // The length stays that of the moment of mapping, even when the file is cut or grown later.
    // Since view_ is overwritten but never resized, a view handed out earlier keeps pointing at
    // valid memory and sees the new bytes.
    std::string_view bytes() const override { return {view_.data(), size_}; }
    void show(const std::string& content) {
        // The last byte of the buffer is left out of the copy, so the NUL after the page survives
        // however long the file has become.
        const std::size_t shown = std::min(content.size(), view_.size() - 1);
        std::copy_n(content.begin(), shown, view_.begin());
        std::fill(view_.begin() + static_cast<std::ptrdiff_t>(shown), view_.end(), '\0');
    }

  private:
    std::size_t size_;
    std::string view_;
};

void MemoryFileSystem::showThroughMappings(Node& node) {
    // One pass does two things: it refreshes each mapping that is still held and drops the expired
    // ones from the list. Whatever changes a node's content in place has to call this afterwards,
    // or the mappings go stale.
    std::erase_if(node.mappings, [&node](const std::weak_ptr<InPlaceBytes>& mapping) {
        const std::shared_ptr<InPlaceBytes> held = mapping.lock();
        if (held) held->show(node.content);
        return !held;
    });
}

MemoryFileSystem::MemoryFileSystem(const MemoryFileSystem& other)
    : nextHandle_(other.nextHandle_),
      readLimit_(other.readLimit_),
      mapInPlace_(other.mapInPlace_),
      exchanges_(other.exchanges_),
      sharing_(other.sharing_) {
    // Each node of `other` gets one copy, shared wherever the original is shared.
    std::map<const Node*, std::shared_ptr<Node>> copies;
    // Keyed by the address of the original node, so an entry, its durable entry, a recorded
    // creation and an open handle of one file end up on one copy again. With separate copies, a
    // sync through a copied handle would not reach the copied entry. A null node stays null,
    // because apply reads it as "not a creation".
    const auto copyOf = [&copies](const std::shared_ptr<Node>& node) -> std::shared_ptr<Node> {
        if (!node) return nullptr;
        auto& copy = copies[node.get()];
        if (!copy) {
            copy = std::make_shared<Node>(*node);
            copy->mappings.clear();  // the mappings show the original
        }
        return copy;
    };
    for (const auto& [name, node] : other.entries_) entries_[name] = copyOf(node);
    for (const auto& [name, node] : other.durableEntries_) durableEntries_[name] = copyOf(node);
    for (const Change& change : other.changes_) {
        changes_.push_back(
            Change{change.name, change.newName, copyOf(change.node), change.exchange});
    }
    for (const auto& [file, handle] : other.handles_) {
        handles_[file] = Handle{copyOf(handle.node), handle.readable, handle.writable};
    }
}

MemoryFileSystem& MemoryFileSystem::operator=(const MemoryFileSystem& other) {
    if (this != &other) {
        // The whole copy is built before any member here changes. After the swaps it holds the
        // former maps, changes and handles, and releases them at the end of the block.
        MemoryFileSystem copy(other);
        std::swap(entries_, copy.entries_);
        std::swap(durableEntries_, copy.durableEntries_);
        std::swap(changes_, copy.changes_);
        std::swap(handles_, copy.handles_);
        nextHandle_ = copy.nextHandle_;
        readLimit_ = copy.readLimit_;
        mapInPlace_ = copy.mapInPlace_;
        exchanges_ = copy.exchanges_;
        sharing_ = copy.sharing_;
    }
    return *this;
}

// A handle opened on an earlier file of this name keeps the old node; only the name moves to the
// new one.
void MemoryFileSystem::putFile(const std::string& name, std::string_view content) {
    auto node = newNode();
    node->permissions = 0644;
    node->content = std::string(content);
    node->durable = node->content;
    entries_[name] = node;
    durableEntries_[name] = node;
}

void MemoryFileSystem::resizeAsAnotherProgram(const std::string& name, std::size_t size) {
    // at() throws std::out_of_range for a name that is not there. The durable content is left
    // alone, so a crash brings back what was last synced.
    const std::shared_ptr<Node>& node = entries_.at(name);
    node->content.resize(size, '\0');
    node->modified = ++sharing_.clock;
    showThroughMappings(*node);
}

void MemoryFileSystem::putDirectory(const std::string& name) {
    auto node = newNode();
    node->permissions = 0755;
    node->directory = true;
    entries_[name] = node;
    durableEntries_[name] = node;
}

void MemoryFileSystem::setImmutable(const std::string& name, bool immutable) {
    if (auto entry = entries_.find(name); entry != entries_.end()) {
        entry->second->immutable = immutable;
    }
}

std::optional<std::string> MemoryFileSystem::content(const std::string& name) const {
    const auto entry = entries_.find(name);
    if (entry == entries_.end() || entry->second->directory || entry->second->special ||
        !entry->second->linkTarget.empty()) {
        return std::nullopt;
    }
    return entry->second->content;
}

std::map<std::string, std::string> MemoryFileSystem::files() const {
    std::map<std::string, std::string> result;
    for (const auto& [name, node] : entries_) {
        if (!node->directory && !node->special && node->linkTarget.empty()) {
            result[name] = node->content;
        }
    }
    return result;
}

// Replays one change on a set of entries. The order of the tests matters: an exchange also has a
// newName, and a rename has no node, so each must be recognised before the tests below it. What is
// left without a node is a removal.
void MemoryFileSystem::apply(Entries& entries, const Change& change) {
    if (change.exchange) {
        std::swap(entries[change.name], entries[change.newName]);
    } else if (!change.newName.empty()) {
        auto node = entries[change.name];
        entries.erase(change.name);
        entries[change.newName] = node;
    } else if (change.node) {
        entries[change.name] = change.node;
    } else {
        entries.erase(change.name);
    }
}

// Starts from the last synced directory and replays the oldest changes on it. With the changes
// "create A" and "rename A to B" pending, keptChanges 0 leaves neither name, 1 leaves A and 2
// leaves B. A number beyond the list means all of them.
std::map<std::string, std::string> MemoryFileSystem::crash(std::size_t keptChanges) {
    Entries survivors = durableEntries_;
    const std::size_t kept = std::min(keptChanges, changes_.size());
    for (std::size_t i = 0; i < kept; ++i) apply(survivors, changes_[i]);
    // Surviving a directory change says nothing about the bytes: a created file whose handle was
    // never synced comes back empty, as its durable content is still the empty string.
    for (auto& [name, node] : survivors) node->content = node->durable;
    // Copied first and moved from after, so both maps share the same nodes again.
    entries_ = survivors;
    durableEntries_ = std::move(survivors);
    changes_.clear();
    handles_.clear();
    return files();
}

// Gives null both for an unknown handle and for one without the access asked for; the callers turn
// either into EBADF. The pointer is held by the handle, not by the caller, so it must not be kept
// past a close.
MemoryFileSystem::Node* MemoryFileSystem::handleNode(FileHandle file, bool forWriting) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return nullptr;
    if (forWriting ? !handle->second.writable : !handle->second.readable) return nullptr;
    return handle->second.node.get();
}

SysResult<std::vector<std::string>> MemoryFileSystem::listDirectory() {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.first);
    return {std::move(names), 0};
}

SysResult<FileHandle> MemoryFileSystem::open(const std::string& name, OpenMode mode) {
    auto entry = entries_.find(name);
    const bool writing = mode != OpenMode::ReadNoFollow;
    std::shared_ptr<Node> node;
    // Tested before the link check, so that creating over a symbolic link gives EEXIST and not
    // ELOOP.
    if (entry != entries_.end() && mode == OpenMode::CreateNew) return {-1, EEXIST};
    if (entry != entries_.end() && !entry->second->linkTarget.empty()) return {-1, ELOOP};
    if (entry == entries_.end()) {
        // Every mode but ReadNoFollow creates a missing file.
        if (!writing) return {-1, ENOENT};
        node = newNode();
        node->owner = sharing_.user;
        // A directory with its set-group-ID bit gives its own group to every new file.
        node->group =
            (sharing_.directoryBits & 02000u) != 0 ? sharing_.directoryGroup : sharing_.group;
        node->permissions = 0600;
        entries_[name] = node;
        // The new entry counts as unsynced until syncDirectory, whatever is synced through its
        // handle.
        changes_.push_back(Change{name, {}, node});
    } else {
        node = entry->second;
        if (node->directory) return {-1, EISDIR};
        if (node->special || !node->linkTarget.empty()) return {-1, ENXIO};
        if (writing && node->immutable) return {-1, EPERM};
    }
    // Neither close nor crash winds the counter back, so a stale handle gives EBADF instead of
    // naming a file opened later.
    const FileHandle handle = nextHandle_++;
    // A handle from CreateNew is for writing only: readAt and mapForReading on it answer EBADF.
    handles_[handle] = Handle{node, mode != OpenMode::CreateNew, writing};
    return {handle, 0};
}

SysResult<std::size_t> MemoryFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                                std::span<char> into) {
    const Node* node = handleNode(file, false);
    if (node == nullptr) return {0, EBADF};
    // Reading at or past the end is no error but zero bytes. The test also keeps the subtraction
    // below from wrapping around. With 10 bytes of content, offset 8 and room for 5, the count is
    // 2, or 1 under a read limit of 1.
    if (offset >= node->content.size()) return {0, 0};
    std::size_t count = std::min<std::size_t>(into.size(), node->content.size() - offset);
    if (readLimit_ != 0) count = std::min(count, readLimit_);
    std::memcpy(into.data(), node->content.data() + offset, count);
    return {count, 0};
}

SysResult<std::shared_ptr<const FileBytes>> MemoryFileSystem::mapForReading(FileHandle file) {
    Node* node = handleNode(file, false);
    if (node == nullptr) return {nullptr, EBADF};
    if (!mapInPlace_) return {std::make_shared<const HeldBytes>(node->content), 0};
    auto mapping = std::make_shared<InPlaceBytes>(node->content);
    // Held weakly by the node: the caller alone decides how long the mapping lives, and it goes on
    // working after the handle is closed.
    node->mappings.push_back(mapping);
    return {std::move(mapping), 0};
}

SysResult<std::size_t> MemoryFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                                 std::span<const char> bytes) {
    Node* node = handleNode(file, true);
    if (node == nullptr) return {0, EBADF};
    // Writing past the end fills the gap with NUL bytes, as a POSIX file does.
    if (node->content.size() < offset + bytes.size()) node->content.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(),
              node->content.begin() + static_cast<std::ptrdiff_t>(offset));
    // The clock is a counter, not a time of day, so two writes in a row always give different
    // times of change.
    node->modified = ++sharing_.clock;
    showThroughMappings(*node);
    return {bytes.size(), 0};
}

// Makes the bytes durable, not the name. A new file that was synced is still lost in a crash that
// keeps none of the directory changes, unless syncDirectory ran too. A handle open only for
// reading will do.
int MemoryFileSystem::sync(FileHandle file) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    handle->second.node->durable = handle->second.node->content;
    return 0;
}

int MemoryFileSystem::startWriteback(FileHandle file, std::uint64_t, std::uint64_t) {
    // Nothing is durable before a sync: a power cut still loses what was only started.
    return handles_.count(file) == 1 ? 0 : EBADF;
}

int MemoryFileSystem::close(FileHandle file) {
    return handles_.erase(file) == 1 ? 0 : EBADF;
}

int MemoryFileSystem::remove(const std::string& name) {
    const auto entry = entries_.find(name);
    if (entry == entries_.end()) return ENOENT;
    if (entry->second->directory) return EISDIR;
    if (entry->second->immutable) return EPERM;
    // Only the name goes. Handles that are open on the file keep its node alive and can still read
    // and write it.
    entries_.erase(entry);
    changes_.push_back(Change{name, {}, nullptr});
    return 0;
}

int MemoryFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    const auto entry = entries_.find(from);
    if (entry == entries_.end()) return ENOENT;
    // This also covers renaming an existing file to its own name, which gives EEXIST.
    if (entries_.count(to) != 0) return EEXIST;
    if (entry->second->immutable) return EPERM;
    // The node is taken out before the erase, which destroys the map's own pointer to it.
    auto node = entry->second;
    entries_.erase(entry);
    entries_[to] = node;
    changes_.push_back(Change{from, to, nullptr});
    return 0;
}

int MemoryFileSystem::exchange(const std::string& first, const std::string& second) {
    // Answered before the names are looked up, so a missing file gives EINVAL here as well.
    if (!exchanges_) return EINVAL;
    const auto one = entries_.find(first);
    const auto other = entries_.find(second);
    if (one == entries_.end() || other == entries_.end()) return ENOENT;
    if (one->second->immutable || other->second->immutable) return EPERM;
    std::swap(one->second, other->second);
    changes_.push_back(Change{first, second, nullptr, true});
    return 0;
}

int MemoryFileSystem::syncDirectory() {
    // Copies the map but shares the nodes, so no file content becomes durable by it. The changes
    // must be cleared along with it: they are already in the copy, and crash would apply them a
    // second time.
    durableEntries_ = entries_;
    changes_.clear();
    return 0;
}

// ---- Sharing the directory with other programs ----

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::newNode() {
    auto node = std::make_shared<Node>();
    node->inode = sharing_.nextInode++;
    node->modified = ++sharing_.clock;
    return node;
}

FileStatus MemoryFileSystem::statusOfNode(const Node& node) const {
    FileStatus status;
    if (node.directory) {
        status.kind = FileKind::Directory;
    } else if (!node.linkTarget.empty()) {
        status.kind = FileKind::SymbolicLink;
    } else if (node.special) {
        status.kind = FileKind::Other;
    }
    status.device = 1;
    status.inode = node.inode;
    // A link reports the length of its target path, as lstat(2) does.
    status.size = node.linkTarget.empty() ? node.content.size() : node.linkTarget.size();
    status.modifiedNanoseconds = node.modified;
    status.owner = node.owner;
    status.group = node.group;
    status.permissions = node.permissions;
    return status;
}

bool MemoryFileSystem::mayUseGroup(std::uint32_t group) const {
    return group == sharing_.group || std::find(sharing_.groups.begin(), sharing_.groups.end(),
                                                group) != sharing_.groups.end();
}

void MemoryFileSystem::putLink(const std::string& name, const std::string& target) {
    auto node = newNode();
    node->linkTarget = target;
    node->permissions = 0777;
    entries_[name] = node;
    durableEntries_[name] = node;
}

void MemoryFileSystem::putSpecial(const std::string& name) {
    auto node = newNode();
    node->special = true;
    entries_[name] = node;
    durableEntries_[name] = node;
}

void MemoryFileSystem::setAttributes(const std::string& name, std::uint32_t owner,
                                     std::uint32_t group, std::uint32_t permissions) {
    if (auto entry = entries_.find(name); entry != entries_.end()) {
        entry->second->owner = owner;
        entry->second->group = group;
        entry->second->permissions = permissions;
    }
}

void MemoryFileSystem::runAs(std::uint32_t user, std::uint32_t group,
                             std::vector<std::uint32_t> groups) {
    sharing_.privileged = false;
    sharing_.user = user;
    sharing_.group = group;
    sharing_.groups = std::move(groups);
}

std::optional<FileStatus> MemoryFileSystem::statusOf(const std::string& name) const {
    const auto entry = entries_.find(name);
    if (entry == entries_.end()) return std::nullopt;
    return statusOfNode(*entry->second);
}

void MemoryFileSystem::addUser(std::uint32_t user, std::string name, std::uint32_t group,
                               std::vector<std::uint32_t> groups) {
    users_[user] = UserEntry{std::move(name), group, std::move(groups)};
}

int MemoryFileSystem::becomeUser(std::uint32_t user, std::uint32_t group) {
    // Only a privileged run as user 0 that is to become someone else switches. Any other call
    // succeeds without a change, even when a refusal is set.
    if (!sharing_.privileged || sharing_.user != 0 || user == 0) return 0;
    if (sharing_.switchRefusal != 0) return sharing_.switchRefusal;
    const auto entry = users_.find(user);
    if (entry == users_.end()) {
        runAs(user, group);
    } else {
        // The user's entry wins over the group passed in: with an entry that says group 50,
        // becomeUser(1000, 100) runs in group 50.
        runAs(user, entry->second.group, entry->second.groups);
    }
    return 0;
}

RunIdentity MemoryFileSystem::identity() {
    return RunIdentity{sharing_.user, sharing_.group, sharing_.groups, sharing_.privileged};
}

std::string MemoryFileSystem::userName(std::uint32_t user) {
    const auto entry = users_.find(user);
    return entry == users_.end() ? std::to_string(user) : entry->second.name;
}

std::string MemoryFileSystem::groupName(std::uint32_t group) {
    const auto name = groupNames_.find(group);
    return name == groupNames_.end() ? std::to_string(group) : name->second;
}

SysResult<FileStatus> MemoryFileSystem::directoryStatus() {
    FileStatus status;
    status.kind = FileKind::Directory;
    status.owner = sharing_.directoryOwner;
    status.group = sharing_.directoryGroup;
    status.permissions = sharing_.directoryBits;
    return {status, 0};
}

int MemoryFileSystem::lockDirectory(const std::string& lockFile) {
    // Refused attempts are counted too.
    ++sharing_.lockAttempts;
    if (sharing_.lockRefusal != 0 && sharing_.lockRefusals != 0) {
        // A positive count runs down to 0, which ends the refusals: after refuseLock(EAGAIN, 2)
        // two calls fail and the third takes the lock. A negative count is never touched and so
        // refuses for good.
        if (sharing_.lockRefusals > 0) --sharing_.lockRefusals;
        return sharing_.lockRefusal;
    }
    // Going through open() makes the lock file an ordinary entry with an unsynced creation, and
    // passes on open's own errors. The handle is closed at once, since the lock is only the flag
    // set below.
    const auto opened = open(lockFile, OpenMode::ReadWriteCreate);
    if (!opened.ok()) return opened.error;
    close(opened.value);
    sharing_.locked = true;
    return 0;
}

SysResult<FileStatus> MemoryFileSystem::fileStatus(FileHandle file) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return {{}, EBADF};
    return {statusOfNode(*handle->second.node), 0};
}

SysResult<FileStatus> MemoryFileSystem::entryStatus(const std::string& name) {
    const auto status = statusOf(name);
    if (!status) return {{}, ENOENT};
    return {*status, 0};
}

int MemoryFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    Node& node = *handle->second.node;
    // kUnchangedId is replaced by the present value first, so the checks below compare real ids
    // and leaving a group as it is needs no membership in it.
    const std::uint32_t newOwner = owner == kUnchangedId ? node.owner : owner;
    const std::uint32_t newGroup = group == kUnchangedId ? node.group : group;
    if (!sharing_.privileged) {
        const bool own = node.owner == sharing_.user;
        if (!own || newOwner != node.owner) return EPERM;
        if (newGroup != node.group && !mayUseGroup(newGroup)) return EPERM;
    }
    node.owner = newOwner;
    node.group = newGroup;
    return 0;
}

int MemoryFileSystem::setPermissions(FileHandle file, std::uint32_t permissions) {
    const auto handle = handles_.find(file);
    if (handle == handles_.end()) return EBADF;
    Node& node = *handle->second.node;
    if (!sharing_.privileged && node.owner != sharing_.user) return EPERM;
    // Keeps the permission, set-ID and sticky bits and drops file type bits: 0100644 becomes 0644.
    node.permissions = permissions & 07777u;
    return 0;
}

}  // namespace reriduru
