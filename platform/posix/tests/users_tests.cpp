/*
 * Checks the user queries. It covers the admin group name taken from the environment, group lookup
 * and membership, and administrator status as seen by children running as user 65534 with chosen
 * supplementary groups. It also checks that the home folder comes from HOME.
 */
#include "platform/posix/users.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/run_in_child.h"

namespace corvex {
namespace {

using testing::EnvGuard;

TEST(Users, AdminGroupComesFromTheEnvironment) {
    EnvGuard guard;
    // nullopt unsets the variable; both unset and empty must give the default name.
    guard.set("CORVEX_ADMIN_GROUP", std::nullopt);
    EXPECT_EQ(posix::adminGroupName(), "corvexadm");
    guard.set("CORVEX_ADMIN_GROUP", "");
    EXPECT_EQ(posix::adminGroupName(), "corvexadm");
    guard.set("CORVEX_ADMIN_GROUP", "wheel");
    EXPECT_EQ(posix::adminGroupName(), "wheel");
}

TEST(Users, GroupLookupAndMembership) {
    EXPECT_EQ(posix::groupId("root"), gid_t{0});
    EXPECT_FALSE(posix::groupId("corvex-no-such-group-here"));
    EXPECT_TRUE(posix::inGroup(getegid()));
}

TEST(Users, MembersOfTheAdminGroupAreAdministrators) {
    if (!posix::isSuperuser()) {
        GTEST_SKIP() << "needs the superuser to take another identity";
    }
    EnvGuard guard;
    // The root group's id is 0 on any system, so the children below can be given it by number.
    guard.set("CORVEX_ADMIN_GROUP", "root");  // group 0, held as a supplementary group
    // Builds the body that each child runs. It first confirms the identity change took effect,
    // since a superuser would be an administrator whatever the group.
    auto adminCheck = [](bool expected) {
        return [expected]() -> std::string {
            if (posix::isSuperuser()) {
                return "still the superuser";
            }
            return posix::isAdministrator() == expected ? "" : "isAdministrator() was wrong";
        };
    };
    EXPECT_EQ(testing::runInChild(adminCheck(true), testing::Identity{65534, 65534, {0}}), "");
    EXPECT_EQ(testing::runInChild(adminCheck(false), testing::Identity{65534, 65534, {}}), "");
    // A group that does not exist makes nobody but the superuser an administrator.
    guard.set("CORVEX_ADMIN_GROUP", "corvex-no-such-group-here");
    // The parent still runs as the superuser, who is an administrator even without the group.
    EXPECT_TRUE(posix::isAdministrator());
    EXPECT_EQ(testing::runInChild(adminCheck(false), testing::Identity{65534, 65534, {0}}), "");
}

TEST(Users, NameAndHome) {
    EnvGuard guard;
    guard.set("HOME", "/somewhere/else");
    EXPECT_EQ(posix::homeDirectory(), std::filesystem::path("/somewhere/else"));
    EXPECT_FALSE(posix::currentUserName().empty());
}

}  // namespace
}  // namespace corvex
