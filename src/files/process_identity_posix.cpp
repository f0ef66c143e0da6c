#include "files/process_identity_posix.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace reriduru {
namespace {

using CapabilitySets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

// The process's own capability sets; none when they cannot be read.
std::optional<CapabilitySets> capabilitySets() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilitySets data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) return std::nullopt;
    return data;
}

// Whether the process holds any capability, effective or permitted: a process that does could
// make itself the super-user again.
bool holdsCapabilities() {
    const std::optional<CapabilitySets> data = capabilitySets();
    if (!data) return true;
    for (const auto& set : *data) {
        if (set.effective != 0 || set.permitted != 0) return true;
    }
    return false;
}

// Whether the process is `user` in `group`, with no way back to the super-user.
bool isForGood(uid_t user, gid_t group) {
    uid_t real = 0, effective = 0, saved = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || real != user || effective != user ||
        saved != user) {
        return false;
    }
    if (::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || realGroup != group ||
        effectiveGroup != group || savedGroup != group) {
        return false;
    }
    if (holdsCapabilities()) return false;
    // The proof: becoming the super-user again is refused.
    return ::setuid(0) != 0 && ::seteuid(0) != 0;
}

// Whether the process may give files any owner: CAP_CHOWN in its effective set.
bool mayChown() {
    const std::optional<CapabilitySets> data = capabilitySets();
    return data && ((*data)[CAP_CHOWN / 32].effective & (1u << (CAP_CHOWN % 32))) != 0;
}

// The entry of the user database for `user`; none when it has none (or cannot be read).
struct UserEntry {
    std::string name;
    gid_t group = 0;
};

// An entry of the user or group database, looked up (getpwuid_r, getgrgid_r) into a buffer that
// grows while the lookup finds it too small; none when there is no entry or it cannot be read.
template <typename Entry, typename Lookup>
std::optional<Entry> lookUpEntry(std::vector<char>& buffer, Lookup lookup) {
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) return std::nullopt;
        return entry;
    }
}

std::optional<UserEntry> userEntry(uid_t user) {
    std::vector<char> buffer(4096);
    const std::optional<passwd> entry = lookUpEntry<passwd>(
        buffer, [user](passwd* into, char* text, std::size_t size, passwd** found) {
            return ::getpwuid_r(user, into, text, size, found);
        });
    if (!entry) return std::nullopt;
    return UserEntry{entry->pw_name, entry->pw_gid};
}

std::optional<std::string> groupEntryName(gid_t group) {
    std::vector<char> buffer(4096);
    const std::optional<struct group> entry = lookUpEntry<struct group>(
        buffer, [group](struct group* into, char* text, std::size_t size, struct group** found) {
            return ::getgrgid_r(group, into, text, size, found);
        });
    if (!entry) return std::nullopt;
    return std::string(entry->gr_name);
}

}  // namespace

int PosixProcessIdentity::becomeUser(std::uint32_t user, std::uint32_t group) {
    if (::geteuid() != 0 || user == 0) return 0;
    const std::optional<UserEntry> entry = userEntry(static_cast<uid_t>(user));
    const gid_t primary = entry ? entry->group : static_cast<gid_t>(group);
    // The groups go first, while the process may still change them; the user last.
    if (entry) {
        if (::initgroups(entry->name.c_str(), primary) != 0) return errno;
    } else if (::setgroups(0, nullptr) != 0) {
        return errno;
    }
    if (::setresgid(primary, primary, primary) != 0) return errno;
    if (::setresuid(user, user, user) != 0) return errno;
    return isForGood(static_cast<uid_t>(user), primary) ? 0 : EPERM;
}

RunIdentity PosixProcessIdentity::identity() {
    RunIdentity identity;
    identity.user = static_cast<std::uint32_t>(::geteuid());
    identity.group = static_cast<std::uint32_t>(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int index = 0; index < got; ++index) {
            const auto other = static_cast<std::uint32_t>(groups[static_cast<std::size_t>(index)]);
            if (other != identity.group) identity.groups.push_back(other);
        }
    }
    identity.mayChangeOwners = mayChown();
    return identity;
}

std::string PosixProcessIdentity::userName(std::uint32_t user) {
    const std::optional<UserEntry> entry = userEntry(static_cast<uid_t>(user));
    return entry ? entry->name : std::to_string(user);
}

std::string PosixProcessIdentity::groupName(std::uint32_t group) {
    return groupEntryName(static_cast<gid_t>(group)).value_or(std::to_string(group));
}

}  // namespace reriduru
