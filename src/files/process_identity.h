#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reriduru {

// Who a process is: its user and group, its other groups, and whether it may give a file any
// owner and group (the super-user with that power).
struct RunIdentity {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    std::vector<std::uint32_t> groups;  // the other groups
    bool mayChangeOwners = false;
};

// All that the program asks of the process it runs in about who it is: becoming the owner of the
// league's files, and the names the user database gives users and groups. No file is touched
// here; what the file system then allows follows from the identity.
//
// Tests replace the real implementation with one that models the identity beside the files it
// decides about, and record or fail becoming a user as one step of the run among the file steps.
class ProcessIdentity {
  public:
    virtual ~ProcessIdentity() = default;

    // A process of the super-user (effective user 0) becomes `user` for good, with the groups a
    // login of that user has: the primary group of its entry in the user database and every group
    // that lists it there; a user without an entry gets `group` alone. It can never be the
    // super-user again. For user 0, and in a process of any other user, nothing changes. EPERM
    // (or the error of the refused change) when the process may not change its identity or could
    // become the super-user again afterwards. A step of the run.
    virtual int becomeUser(std::uint32_t user, std::uint32_t group) = 0;

    // ---- Who the run is (none of these is a step of the run) ----

    // The process's user, group and other groups, and whether it may give files any owner.
    virtual RunIdentity identity() = 0;
    // The names the user database gives a user and a group; the number where it has none.
    virtual std::string userName(std::uint32_t user) = 0;
    virtual std::string groupName(std::uint32_t group) = 0;
};

}  // namespace reriduru
