// Which requests need privilege, and who has it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "contract/byte_order.h"
#include "contract/records_rid.h"
#include "contract/requests.h"
#include "platform/driverlink/access.h"

namespace corvex::driverlink {
namespace {

// Builds a zeroed buffer of the full record-buffer size with only the record number stored
// little-endian at its offset, so each case differs only in the record it names.
std::vector<std::uint8_t> recordBuffer(std::uint16_t rid) {
    std::vector<std::uint8_t> b(request_layout::kRecordBufferBytes, 0);
    storeLe16(b, request_layout::kRecordNumber, rid);
    return b;
}

// Each private code is checked twice: as a query its privilege must match the table, and as a set
// it must be privileged whatever the code, so even the driver version needs privilege to set.
TEST(Access, PrivateCodesAreClassifiedByWhatTheyDo) {
    struct Case {
        std::uint32_t code;
        bool privileged;
        const char* what;
    };
    const Case cases[] = {
        {oid::kRadioOn, true, "radio on"},
        {oid::kRadioOff, true, "radio off"},
        {oid::kWriteConfig, true, "configuration write"},
        {oid::kWriteConfig2, true, "configuration write"},
        {oid::kWriteApList, true, "access point list write"},
        {oid::kWriteSsidList, true, "SSID list write"},
        {oid::kRecordWrite, true, "record write"},
        {oid::kRecordWriteIgnoreMac, true, "record write ignoring the MAC"},
        {oid::kEeWriteConfig, true, "non-volatile configuration write"},
        {oid::kEeWriteApList, true, "non-volatile access point list write"},
        {oid::kEeWriteSsidList, true, "non-volatile SSID list write"},
        {oid::kEeReadConfig, true, "configuration reload"},
        {oid::kEeReadApList, true, "access point list reload"},
        {oid::kEeReadSsidList, true, "SSID list reload"},
        {oid::kStats16DeltaClear, true, "16-bit delta-and-clear"},
        {oid::kStats16DeltaClear2, true, "16-bit delta-and-clear, second code"},
        {oid::kStats32DeltaClear, true, "32-bit delta-and-clear"},
        {oid::kRegisterRead, true, "register read"},
        {oid::kRegisterWrite, true, "register write"},
        {oid::kMemoryRead, true, "memory read"},
        {oid::kMemoryWrite, true, "memory write"},
        {oid::kFlashBegin, true, "firmware begin"},
        {oid::kFlashBlock, true, "firmware block"},
        {oid::kFlashStart, true, "firmware start"},
        {oid::kSoftReset, true, "soft reset"},
        {oid::kStateDump, true, "state dump"},
        {oid::kMacEnabled, false, "MAC enabled"},
        {oid::kDriverVersion, false, "driver version"},
        {oid::kReadConfig, false, "configuration read"},
        {oid::kReadStatus, false, "status read"},
        {oid::kStats16Delta, false, "16-bit delta"},
        {oid::kReadConfig2, false, "configuration read"},
        {oid::kReadApList, false, "access point list read"},
        {oid::kReadSsidList, false, "SSID list read"},
        {oid::kReadCaps, false, "capabilities"},
        {oid::kFlashStatus, false, "firmware status"},
        {oid::kAdapterAnswers, false, "adapter answers"},
        {oid::kStats32Delta, false, "32-bit delta"},
        {oid::kStayAwake, false, "stay awake"},
        {oid::kHostSleepAllowed, false, "host sleep"},
        {oid::kGenSupportedList, false, "supported list"},
        {oid::k8023PermanentAddress, false, "permanent address"},
    };
    // An empty span is passed as the buffer, so these codes must be classified from the request
    // kind and code alone.
    for (const Case& c : cases) {
        EXPECT_EQ(isPrivilegedRequest(RequestKind::Query, c.code, {}), c.privileged)
            << std::hex << c.code << " " << c.what;
        EXPECT_TRUE(isPrivilegedRequest(RequestKind::Set, c.code, {}))
            << std::hex << c.code << " as a set";
    }
}

// For the generic record read, privilege depends on the record named in the buffer: the WEP key
// records and both delta-and-clear statistics are privileged, while status, capabilities,
// configuration and the other statistics are not.
TEST(Access, RecordReadsAreClassifiedByRecord) {
    struct Case {
        std::uint16_t rid;
        bool privileged;
    };
    for (const Case& c : {Case{rid::kFirstWepKey, true}, Case{rid::kNextWepKey, true},
                          Case{rid::kStats16DeltaClear, true}, Case{rid::kStats32DeltaClear, true},
                          Case{rid::kStatus, false}, Case{rid::kCapabilities, false},
                          Case{rid::kStats32Cumulative, false}, Case{rid::kStats32Delta, false},
                          Case{rid::kConfiguration, false}}) {
        EXPECT_EQ(isPrivilegedRequest(RequestKind::Query, oid::kRecordRead, recordBuffer(c.rid)),
                  c.privileged)
            << std::hex << c.rid;
    }
    // A buffer too short to name a record reaches none.
    const auto key = recordBuffer(rid::kFirstWepKey);
    // The span is cut from the vector rather than the vector shrunk, so the key's record number is
    // still in place and only the length differs from the privileged case.
    EXPECT_FALSE(isPrivilegedRequest(
        RequestKind::Query, oid::kRecordRead,
        std::span<const std::uint8_t>(key.data(), request_layout::kRecordBufferBytes - 1)));
}

// Privilege comes from uid 0, from the uid equal to hostUser, or from privilegedGroup appearing as
// the primary group or among the supplementary groups; the last case matches none of these.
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
    // With privilegedGroup cleared, a peer carrying 4242 as both primary and supplementary group
    // is no longer privileged, so group membership counts only while a group is named.
    policy.privilegedGroup.reset();
    EXPECT_FALSE(policy.isPrivileged(PeerIdentity{1, 1001, 4242, {4242}})) << "no group named";
}

// A socketpair connects the process to itself, so the peer's credentials must be this process's
// own effective uid and pid; the descriptors are closed before the ASSERT so a failure there
// cannot leave them open.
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
