#pragma once

#include "files/process_identity.h"

namespace reriduru {

// The identity of this process through the POSIX calls.
//
// - becomeUser, for a process of effective user 0: initgroups with the user's entry of the user
//   database (setgroups(0) for a user without one), setresgid and setresuid to the group and
//   the user, in that order; then it makes sure that all three user ids and group ids are
//   theirs, that no capability is left, and that setuid(0) and seteuid(0) are refused.
// - identity tells the effective user and group, the other groups, and CAP_CHOWN; the names come
//   from getpwuid_r and getgrgid_r.
class PosixProcessIdentity final : public ProcessIdentity {
  public:
    int becomeUser(std::uint32_t user, std::uint32_t group) override;
    RunIdentity identity() override;
    std::string userName(std::uint32_t user) override;
    std::string groupName(std::uint32_t group) override;
};

}  // namespace reriduru
