// Which requests need privilege, and who has it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/driverlink/access.h"

namespace corvex::driverlink {
namespace {

std::vector<std::uint8_t> recordBuffer(std::uint16_t rid) {
    std::vector<std::uint8_t> b(10, 0);
    b[8] = static_cast<std::uint8_t>(rid);
    b[9] = static_cast<std::uint8_t>(rid >> 8);
    return b;
}

TEST(Access, PrivateCodesAreClassifiedByWhatTheyDo) {
    struct Case {
        std::uint32_t code;
        bool privileged;
        const char* what;
    };
    const Case cases[] = {
        {0xFF000003, true, "radio on"},
        {0xFF000004, true, "radio off"},
        {0xFF00000A, true, "configuration write"},
        {0xFF010009, true, "configuration write"},
        {0xFF01000B, true, "access point list write"},
        {0xFF01000D, true, "SSID list write"},
        {0xFF01001E, true, "record write"},
        {0xFF010030, true, "record write ignoring the MAC"},
        {0xFF01002A, true, "non-volatile configuration write"},
        {0xFF01002C, true, "non-volatile access point list write"},
        {0xFF01002E, true, "non-volatile SSID list write"},
        {0xFF010029, true, "configuration reload"},
        {0xFF01002B, true, "access point list reload"},
        {0xFF01002D, true, "SSID list reload"},
        {0xFF00000D, true, "16-bit delta-and-clear"},
        {0xFF010010, true, "16-bit delta-and-clear, second code"},
        {0xFF01001C, true, "32-bit delta-and-clear"},
        {0xFF010025, true, "register read"},
        {0xFF010026, true, "register write"},
        {0xFF010027, true, "memory read"},
        {0xFF010028, true, "memory write"},
        {0xFF010013, true, "firmware begin"},
        {0xFF010015, true, "firmware block"},
        {0xFF010016, true, "firmware start"},
        {0xFF010019, true, "soft reset"},
        {0xFF01002F, true, "state dump"},
        {0xFF000005, false, "MAC enabled"},
        {0xFF000006, false, "driver version"},
        {0xFF000009, false, "configuration read"},
        {0xFF00000B, false, "status read"},
        {0xFF00000C, false, "16-bit delta"},
        {0xFF010008, false, "configuration read"},
        {0xFF01000A, false, "access point list read"},
        {0xFF01000C, false, "SSID list read"},
        {0xFF010011, false, "capabilities"},
        {0xFF010014, false, "firmware status"},
        {0xFF01001A, false, "adapter answers"},
        {0xFF01001B, false, "32-bit delta"},
        {0xFF010023, false, "stay awake"},
        {0xFF010024, false, "host sleep"},
        {0x00010101, false, "supported list"},
        {0x01010101, false, "permanent address"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPrivilegedRequest(RequestKind::Query, c.code, {}), c.privileged)
            << std::hex << c.code << " " << c.what;
        EXPECT_TRUE(isPrivilegedRequest(RequestKind::Set, c.code, {}))
            << std::hex << c.code << " as a set";
    }
}

TEST(Access, RecordReadsAreClassifiedByRecord) {
    struct Case {
        std::uint16_t rid;
        bool privileged;
    };
    for (const Case& c : {Case{0xFF15, true}, Case{0xFF16, true}, Case{0xFF62, true},
                          Case{0xFF6A, true}, Case{0xFF50, false}, Case{0xFF00, false},
                          Case{0xFF68, false}, Case{0xFF69, false}, Case{0xFF10, false}}) {
        EXPECT_EQ(isPrivilegedRequest(RequestKind::Query, oid::kRecordRead, recordBuffer(c.rid)),
                  c.privileged)
            << std::hex << c.rid;
    }
    // A buffer too short to name a record reaches none.
    const auto key = recordBuffer(0xFF15);
    EXPECT_FALSE(isPrivilegedRequest(RequestKind::Query, oid::kRecordRead,
                                     std::span<const std::uint8_t>(key.data(), 9)));
}

TEST(Access, PrivilegeComesFromTheUserOrTheGroup) {
    AccessPolicy policy;
    policy.hostUser = 1000;
    policy.privilegedGroup = 4242;
    struct Case {
        PeerIdentity peer;
        bool privileged;
        const char* who;
    };
    const Case cases[] = {
        {{1, 0, 0, {}}, true, "superuser"},
        {{1, 1000, 1000, {}}, true, "the host's user"},
        {{1, 1001, 4242, {}}, true, "primary group"},
        {{1, 1001, 1001, {27, 4242}}, true, "supplementary group"},
        {{1, 1001, 1001, {27}}, false, "another user"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.isPrivileged(c.peer), c.privileged) << c.who;
    }
    policy.privilegedGroup.reset();
    EXPECT_FALSE(policy.isPrivileged(PeerIdentity{1, 1001, 4242, {4242}})) << "no group named";
}

TEST(Access, ThePeerOfASocketIsKnown) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto peer = peerIdentity(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->uid, ::geteuid());
    EXPECT_EQ(peer->pid, ::getpid());
}

}  // namespace
}  // namespace corvex::driverlink
