// The information requests against a simulated adapter on the driver's rig: the
// standard queries' length rule, the sets, every private request and its
// result values, the caller's data areas, keys, the adapter selection, and a
// seeded run of garbage requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

#include "contract/records_rid.h"
#include "contract/requests.h"
#include "driver/globals.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/request.h"
#include "driver/tests/request_fixture.h"
#include "platform/ndishost/caller_memory.h"

namespace corvex::driver::testing {
namespace {

using RequestTest = RequestFixture;

// The vendor description query answers this text followed by its terminating zero, so its answer
// size is kDescription.size() + 1 here and in StandardAnswers.
const std::string kDescription = "Skylane RM7300 Wireless LAN Adapter.";

// Every standard query with the size of its answer: a buffer of 0 bytes, of 4
// bytes and of exactly the size.
TEST_F(RequestTest, StandardQueriesFollowTheLengthRule) {
    // Each pair is a standard query code and the exact byte count of its answer. The entries above
    // 4 bytes (the supported list, the description and the three 6-byte addresses) exercise the
    // too-short branch below; the rest fit in 4 bytes.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {
        {OID_GEN_SUPPORTED_LIST, 352},
        {OID_GEN_HARDWARE_STATUS, 4},
        {OID_GEN_MEDIA_SUPPORTED, 4},
        {OID_GEN_MEDIA_IN_USE, 4},
        {OID_GEN_MAXIMUM_LOOKAHEAD, 4},
        {OID_GEN_MAXIMUM_FRAME_SIZE, 4},
        {OID_GEN_LINK_SPEED, 4},
        {OID_GEN_TRANSMIT_BUFFER_SPACE, 4},
        {OID_GEN_RECEIVE_BUFFER_SPACE, 4},
        {OID_GEN_TRANSMIT_BLOCK_SIZE, 4},
        {OID_GEN_RECEIVE_BLOCK_SIZE, 4},
        {OID_GEN_VENDOR_ID, 4},
        {OID_GEN_VENDOR_DESCRIPTION, static_cast<std::uint32_t>(kDescription.size() + 1)},
        {OID_GEN_CURRENT_LOOKAHEAD, 4},
        {OID_GEN_DRIVER_VERSION, 2},
        {OID_GEN_MAXIMUM_TOTAL_SIZE, 4},
        {OID_GEN_MAC_OPTIONS, 4},
        {OID_GEN_MEDIA_CONNECT_STATUS, 4},
        {OID_GEN_MAXIMUM_SEND_PACKETS, 4},
        {OID_GEN_VENDOR_DRIVER_VERSION, 4},
        {OID_GEN_XMIT_OK, 4},
        {OID_GEN_RCV_OK, 4},
        {OID_GEN_XMIT_ERROR, 4},
        {OID_GEN_RCV_ERROR, 4},
        {OID_GEN_RCV_NO_BUFFER, 4},
        {OID_802_3_PERMANENT_ADDRESS, 6},
        {OID_802_3_CURRENT_ADDRESS, 6},
        {OID_802_3_MAXIMUM_LIST_SIZE, 4},
        {OID_802_3_RCV_ERROR_ALIGNMENT, 4},
        {OID_802_3_XMIT_ONE_COLLISION, 4},
        {OID_802_3_XMIT_MORE_COLLISIONS, 4},
        {OID_802_11_BSSID, 6},
    };
    // Each code is asked three times: with no buffer, with 4 bytes and with exactly the answer
    // size, so both sides of the length rule are covered.
    for (const auto& [oid, size] : table) {
        SCOPED_TRACE(::testing::Message() << std::hex << oid);
        // An empty buffer must fail with INVALID_LENGTH, write nothing and report the full answer
        // size in bytesNeeded.
        auto none = query(oid, {});
        EXPECT_EQ(none.status, NDIS_STATUS_INVALID_LENGTH);
        EXPECT_EQ(none.bytesNeeded, size);
        EXPECT_EQ(none.bytesDone, 0u);

        // The 0xEE fill lets the too-short branch prove that the driver wrote no partial answer.
        auto four = query(oid, std::vector<std::uint8_t>(4, 0xEE));
        // An answer that fits reports its own size, not the buffer's: the driver version offered 4
        // bytes still gives bytesDone 2.
        if (size <= 4) {
            EXPECT_EQ(four.status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(four.bytesDone, size);
        } else {
            EXPECT_EQ(four.status, NDIS_STATUS_INVALID_LENGTH);
            EXPECT_EQ(four.bytesNeeded, size);
            EXPECT_EQ(four.buffer, std::vector<std::uint8_t>(4, 0xEE));  // untouched
        }

        // A buffer of exactly the answer size always succeeds and leaves bytesNeeded at 0.
        auto exact = query(oid, std::vector<std::uint8_t>(size, 0));
        EXPECT_EQ(exact.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(exact.bytesDone, size);
        EXPECT_EQ(exact.bytesNeeded, 0u);
    }
}

TEST_F(RequestTest, StandardAnswers) {
    // The list is 352 bytes of little-endian 32-bit codes. Reading index 87 at offset 348 is
    // therefore its last entry, one of 88.
    auto list = query(OID_GEN_SUPPORTED_LIST, std::vector<std::uint8_t>(352));
    EXPECT_EQ(u32At(list.buffer, 0), OID_GEN_SUPPORTED_LIST);
    // Index 36 holds the standard remove-WEP code, and the private code kRadioOn follows it at
    // index 37.
    EXPECT_EQ(u32At(list.buffer, 36 * 4), OID_802_11_REMOVE_WEP);
    EXPECT_EQ(u32At(list.buffer, 37 * 4), oid::kRadioOn);
    EXPECT_EQ(u32At(list.buffer, 87 * 4), oid::kRecordWriteIgnoreMac);
    // GetSupOidSize must agree with the byte count the supported-list query reports.
    EXPECT_EQ(GetSupOidSize(), 352u);

    auto text = query(OID_GEN_VENDOR_DESCRIPTION, std::vector<std::uint8_t>(64));
    // The 64-byte buffer starts zeroed, so the string stops at the first zero and must match the
    // description exactly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.buffer.data())), kDescription);
    // Ten bytes cannot hold the text and its zero, so the query fails and names the full size
    // needed.
    auto shortText = query(OID_GEN_VENDOR_DESCRIPTION, std::vector<std::uint8_t>(10));
    EXPECT_EQ(shortText.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(shortText.bytesNeeded, kDescription.size() + 1);

    EXPECT_EQ(u32At(query(OID_GEN_VENDOR_DRIVER_VERSION, std::vector<std::uint8_t>(4)).buffer, 0),
              0x00060015u);
    EXPECT_EQ(u32At(query(OID_GEN_MAC_OPTIONS, std::vector<std::uint8_t>(4)).buffer, 0), 0x0Fu);
    EXPECT_EQ(u32At(query(OID_GEN_MAXIMUM_LOOKAHEAD, std::vector<std::uint8_t>(4)).buffer, 0),
              242u);
    EXPECT_EQ(u32At(query(OID_GEN_HARDWARE_STATUS, std::vector<std::uint8_t>(4)).buffer, 0), 0u);
    auto mac = query(OID_802_3_PERMANENT_ADDRESS, std::vector<std::uint8_t>(6)).buffer;
    // The permanent address is the simulated adapter's factory address, byte for byte.
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), adapter_->profile().factoryAddress.begin()));
    // The vendor ID's first byte repeats the first factory address byte, and its last byte is
    // zero.
    auto vendor = query(OID_GEN_VENDOR_ID, std::vector<std::uint8_t>(4)).buffer;
    EXPECT_EQ(vendor[3], 0);
    EXPECT_EQ(vendor[0], adapter_->profile().factoryAddress[0]);

    // The packet filter and protocol options are no standard queries.
    EXPECT_EQ(query(OID_GEN_CURRENT_PACKET_FILTER, std::vector<std::uint8_t>(4)).status,
              NDIS_STATUS_INVALID_OID);
    // Both codes answer INVALID_OID as queries, although the packet filter is accepted as a set in
    // StandardSets.
    EXPECT_EQ(query(OID_GEN_PROTOCOL_OPTIONS, std::vector<std::uint8_t>(4)).status,
              NDIS_STATUS_INVALID_OID);

    // Card services' card gone: the link speed is 1.
    card_->CsManaged = TRUE;
    // With both card-services flags set, the link speed query reads 1. The flags are restored so
    // the card reads as present again for the rest of the test.
    card_->CsRemoved = TRUE;
    EXPECT_EQ(u32At(query(OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4)).buffer, 0), 1u);
    card_->CsManaged = FALSE;
    card_->CsRemoved = FALSE;
}

// Each case gives the set's buffer, the status it must give and how many bytes it must report as
// read.
TEST_F(RequestTest, StandardSets) {
    struct Case {
        std::uint32_t oid;
        std::vector<std::uint8_t> buffer;
        std::uint32_t status;
        std::uint32_t read;
    };
    // The cases run in order against one card, and the checks after the loop depend on it: the
    // last filter stored is 0x20, the last lookahead accepted is 242 (243 is refused), and the
    // only accepted multicast list holds 200 addresses. The 7-byte list fails because its length
    // is not a whole number of 6-byte addresses.
    const std::vector<Case> cases = {
        {OID_GEN_CURRENT_PACKET_FILTER, u32s({0x0B}), NDIS_STATUS_SUCCESS, 4},
        {OID_GEN_CURRENT_PACKET_FILTER, u32s({0x20}), NDIS_STATUS_NOT_SUPPORTED, 4},  // promiscuous
        {OID_GEN_CURRENT_PACKET_FILTER, {1, 2, 3}, NDIS_STATUS_INVALID_LENGTH, 0},
        {OID_GEN_CURRENT_LOOKAHEAD, u32s({243}), NDIS_STATUS_INVALID_LENGTH, 0},
        {OID_GEN_CURRENT_LOOKAHEAD, u32s({242}), NDIS_STATUS_SUCCESS, 4},
        {OID_GEN_CURRENT_LOOKAHEAD, {}, NDIS_STATUS_INVALID_LENGTH, 0},
        {OID_802_3_MULTICAST_LIST, std::vector<std::uint8_t>(7), NDIS_STATUS_INVALID_LENGTH, 0},
        {OID_802_3_MULTICAST_LIST, std::vector<std::uint8_t>(200 * 6, 0x11), NDIS_STATUS_SUCCESS,
         1200},
        {oid::kDriverVersion, u32s({0}), NDIS_STATUS_INVALID_OID,
         0},  // private codes are queries only
        {OID_GEN_SUPPORTED_LIST, u32s({0}), NDIS_STATUS_INVALID_OID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.oid << " " << std::dec << c.buffer.size());
        auto r = set(c.oid, c.buffer);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytesDone, c.read);
        EXPECT_EQ(r.bytesNeeded, 0u);
    }
    // A filter refused with NOT_SUPPORTED is still written into PacketFilter.
    EXPECT_EQ(card_->PacketFilter, 0x20u);  // the refused filter stays stored
    EXPECT_EQ(card_->CurrentLookahead, 242u);
    // Of the 1200 bytes (200 addresses) the set reported as read, only 128 addresses are counted.
    EXPECT_EQ(card_->MulticastCount, 128u);
    EXPECT_EQ(u32At(query(OID_GEN_CURRENT_LOOKAHEAD, std::vector<std::uint8_t>(4)).buffer, 0),
              242u);
}

// Requests that answer from the driver's state or a fixed-size record.
TEST_F(RequestTest, PrivateRequestResults) {
    // A non-negative result is the byte count the request answered. The zero-length kNothing codes
    // answer 0, and a failing case must leave its 0xA5 buffer untouched. kStateDump with an empty
    // buffer answers its full size, while a 1000-byte buffer fails. The flash block and start
    // requests give kNoUpdateBegun because no update was begun.
    const std::vector<PrivateCase> cases = {
        {oid::kMacEnabled, 4, 4},
        {oid::kMacEnabled, 3, private_result::kFailed},
        {oid::kAssociated, 4, 4},
        {oid::kAssociated2, 4, 4},
        {oid::kCurrentBssid, 6, 6},
        {oid::kCurrentBssid2, 5, private_result::kFailed},
        {oid::kReadConfig, rid_size::kConfiguration, rid_size::kConfiguration},
        {oid::kReadConfig2, rid_size::kConfiguration - 1, private_result::kFailed},
        {oid::kReadStatus, rid_size::kStatusDriver, rid_size::kStatusDriver},
        {oid::kReadStatus2, rid_size::kStatusDriver, rid_size::kStatusDriver},
        {oid::kStats16Delta, rid_size::kStats16, rid_size::kStats16},
        {oid::kStats16Delta2, rid_size::kStats16, rid_size::kStats16},
        {oid::kStats16DeltaClear, rid_size::kStats16, rid_size::kStats16},
        {oid::kStats16DeltaClear2, rid_size::kStats16 - 1, private_result::kFailed},
        {oid::kNotSupported1, 0, private_result::kNotSupported},
        {oid::kNotSupported3, 8, private_result::kNotSupported},
        {oid::kNotSupported7, 0, private_result::kNotSupported},
        {oid::kRawSignalStrength, 4, 4},
        {oid::kSsid1Keyword, 32, 32},
        {oid::kSsid1Keyword, 31, private_result::kFailed},
        {oid::kReadApList, rid_size::kApList, rid_size::kApList},
        {oid::kReadSsidList, rid_size::kSsidList, rid_size::kSsidList},
        {oid::kReadCaps, rid_size::kCapabilitiesDriver, rid_size::kCapabilitiesDriver},
        {oid::kReadCaps, 0, private_result::kFailed},
        {oid::kNothing12, 0, 0},
        {oid::kFlashStatus, request_layout::kFlashStatusBytes, request_layout::kFlashStatusBytes},
        {oid::kFlashStatus, request_layout::kFlashStatusBytes - 1, private_result::kFailed},
        {oid::kCardType, 4, 4},
        {oid::kCardType2, 4, 4},
        {oid::kAdapterAnswers, 4, 4},
        {oid::kStats32Delta, rid_size::kStats32Delta, rid_size::kStats32Delta},
        {oid::kStats32DeltaClear, rid_size::kStats32Delta, rid_size::kStats32Delta},
        {oid::kNothing20, 0, 0},
        {oid::kNothing21, 0, 0},
        {oid::kAwake, 4, 4},
        {oid::kHostSleepAllowed, 4, 4},
        {oid::kEeReadConfig, rid_size::kConfiguration, rid_size::kConfiguration},
        {oid::kEeReadApList, rid_size::kApList, rid_size::kApList},
        {oid::kEeReadSsidList, rid_size::kSsidList, rid_size::kSsidList},
        {oid::kStateDump, 0, request_layout::kStateDumpBytes},
        {oid::kStateDump, 1000, private_result::kFailed},
        {oid::kStateDump, request_layout::kStateDumpBytes, request_layout::kStateDumpBytes},
        {oid::kFlashBlock, request_layout::kFlashBlockBytes, private_result::kNoUpdateBegun},
        {oid::kFlashStart, 0, private_result::kNoUpdateBegun},
        {oid::kStayAwake, 4, 0},
        {oid::kStayAwake, 2, private_result::kFailed},
    };
    expectResults(cases);
    std::vector<std::uint8_t> out;
    // The card type reads 6, and the adapter-answers and MAC-enabled flags both read 1 on the
    // running adapter.
    priv(oid::kCardType, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 6u);
    priv(oid::kAdapterAnswers, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 1u);
    priv(oid::kMacEnabled, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 1u);
    priv(oid::kReadApList, std::vector<std::uint8_t>(rid_size::kApList), &out);
    // The access point list's first byte holds the record's own size.
    EXPECT_EQ(out[0], rid_size::kApList);
    // Codes that are not private requests answer INVALID_OID as an NDIS status, not as a signed
    // result.
    EXPECT_EQ(query(0xFF0100FF, std::vector<std::uint8_t>(4)).status, NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(query(0xFF000002, {}).status, NDIS_STATUS_INVALID_OID);
}

// The state dump hands the adapter state out byte for byte, except that no
// host address leaves the host: handles, mapped windows, queued packets and
// the host's timer and interrupt bookkeeping read as zeros.
TEST_F(RequestTest, TheStateDumpCarriesNoHostAddresses) {
    // Each Field locates one host-address member of CARD_FIELDS by its offset and size, so the
    // dump can be checked at exactly those bytes.
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t size;
    };
    const std::vector<Field> addresses = {
        {"AdapterHandle", offsetof(CARD_FIELDS, AdapterHandle), sizeof(card_->AdapterHandle)},
        {"ConfigurationContext", offsetof(CARD_FIELDS, ConfigurationContext),
         sizeof(card_->ConfigurationContext)},
        {"PortMapping", offsetof(CARD_FIELDS, PortMapping), sizeof(card_->PortMapping)},
        {"AttributeMemory", offsetof(CARD_FIELDS, AttributeMemory), sizeof(card_->AttributeMemory)},
        {"Interrupt", offsetof(CARD_FIELDS, Interrupt), sizeof(card_->Interrupt)},
        {"CardTimer", offsetof(CARD_FIELDS, CardTimer), sizeof(card_->CardTimer)},
        {"SendQueue", offsetof(CARD_FIELDS, SendQueue), sizeof(card_->SendQueue)},
    };
    // A packet parked in the send queue, as while no transmit buffer is free.
    NDIS_PACKET parked{};
    // A parked packet gives SendQueue a nonzero pointer at dump time. It is cleared straight after
    // the dump so the card does not keep a pointer to this stack packet.
    card_->SendQueue[1] = &parked;
    std::vector<std::uint8_t> out;
    ASSERT_EQ(
        priv(oid::kStateDump, std::vector<std::uint8_t>(request_layout::kStateDumpBytes), &out),
        bytes(request_layout::kStateDumpBytes));
    card_->SendQueue[1] = nullptr;

    // The expected image is the card's first kStateDumpBytes bytes, copied after SendQueue[1] was
    // cleared. That is why SendQueue is skipped in the nonzero check below.
    std::vector<std::uint8_t> expected(request_layout::kStateDumpBytes);
    std::memcpy(expected.data(), card_, expected.size());
    for (const Field& f : addresses) {
        SCOPED_TRACE(f.name);
        if (std::string(f.name) != "SendQueue") {
            // Each other address field must be nonzero in the live card; if it were zero, zeros in
            // the dump would prove nothing.
            EXPECT_TRUE(std::any_of(expected.begin() + f.offset,
                                    expected.begin() + f.offset + f.size,
                                    [](std::uint8_t b) { return b != 0; }))
                << "the running adapter has it";
        }
        // In the dump, every byte of each address field is zero.
        EXPECT_TRUE(std::all_of(out.begin() + f.offset, out.begin() + f.offset + f.size,
                                [](std::uint8_t b) { return b == 0; }));
        // Zeroing the field in the expected image lets the final comparison check every other byte
        // exactly as it stands.
        std::fill(expected.begin() + f.offset, expected.begin() + f.offset + f.size, 0);
    }
    EXPECT_EQ(out, expected) << "everything else as it stands";
}

// A sleeping adapter is woken before the requests that need it; one that
// does not answer the wake request gets -1000 for each of them and nothing
// changes, while the others still answer. (No setting puts the adapter to
// sleep, so the awake flag is cleared by hand.)
TEST_F(RequestTest, AnAdapterThatCannotBeWokenAnswersMinus1000) {
    // With Awake cleared, the configuration read must first wake the adapter, so Awake reads true
    // after it. The bytes read become the baseline for the end of the test.
    std::vector<std::uint8_t> before;
    card_->Awake = FALSE;
    ASSERT_EQ(priv(oid::kReadConfig, std::vector<std::uint8_t>(rid_size::kConfiguration), &before),
              bytes(rid_size::kConfiguration));
    EXPECT_TRUE(card_->Awake);

    // With WakeIgnored set the simulated adapter does not answer the wake, and clearing Awake
    // again makes each wake-needing request try and fail.
    adapter_->setFault(sim::Fault::WakeIgnored, {});
    card_->Awake = FALSE;
    // Requests that need the adapter give kCannotWake. The driver version, awake flag and
    // adapter-answers requests still answer from driver state. The flash block still reports
    // kNoUpdateBegun rather than kCannotWake.
    const std::vector<PrivateCase> cases = {
        {oid::kRadioOn, 0, private_result::kCannotWake},
        {oid::kRadioOff, 0, private_result::kCannotWake},
        {oid::kMacEnabled, 4, private_result::kCannotWake},
        {oid::kCurrentBssid, 6, private_result::kCannotWake},
        {oid::kWriteConfig, rid_size::kConfiguration, private_result::kCannotWake},
        {oid::kReadStatus, rid_size::kStatusDriver, private_result::kCannotWake},
        {oid::kStats16DeltaClear, rid_size::kStats16, private_result::kCannotWake},
        {oid::kReadCaps, rid_size::kCapabilitiesDriver, private_result::kCannotWake},
        {oid::kFlashBegin, 0, private_result::kCannotWake},
        {oid::kStats32DeltaClear, rid_size::kStats32Delta, private_result::kCannotWake},
        {oid::kSoftReset, 0, private_result::kCannotWake},
        {oid::kDriverVersion, 16, 4},
        {oid::kAwake, 4, 4},
        {oid::kAdapterAnswers, 4, 4},
        {oid::kFlashBlock, request_layout::kFlashBlockBytes, private_result::kNoUpdateBegun},
    };
    expectResults(cases);
    // The refused radio-off, flash-begin and configuration write changed nothing: the MAC and
    // transmit stay enabled and no update mode was entered.
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_TRUE(card_->TransmitEnabled);
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    std::vector<std::uint8_t> out;
    // The awake request still reports 0, because the adapter never woke.
    priv(oid::kAwake, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 0u);
    // Awake again, the configuration is the one it was: the write never ran.
    adapter_->clearFault(sim::Fault::WakeIgnored);
    // Once the fault is cleared the read wakes the adapter, and matching the baseline shows that
    // the 0xA5 configuration write never reached it.
    ASSERT_EQ(priv(oid::kReadConfig, std::vector<std::uint8_t>(rid_size::kConfiguration), &out),
              bytes(rid_size::kConfiguration));
    EXPECT_EQ(out, before);
}

// The version text is cut so that it and its zero fit the buffer, and the result counts characters
// without the zero. For example, 16 or 5 bytes give all 4 characters, 3 bytes give 2 characters
// plus the zero, and 1 byte leaves only the zero for a result of 0.
TEST_F(RequestTest, TextRequestsAreCutToTheBuffer) {
    struct Case {
        std::uint32_t length;
        std::int32_t result;
        std::string text;
    };
    for (const auto& c :
         std::vector<Case>{{16, 4, "6.21"}, {5, 4, "6.21"}, {3, 2, "6."}, {1, 0, ""}}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(priv(oid::kDriverVersion, std::vector<std::uint8_t>(c.length, 0xA5), &out),
                  c.result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), c.text);
    }
    // With no buffer there is no room even for the zero, so both text requests fail.
    EXPECT_EQ(priv(oid::kDriverVersion, {}), private_result::kFailed);
    EXPECT_EQ(priv(oid::kFormFactor, {}), private_result::kFailed);
    std::vector<std::uint8_t> out;
    // The form factor text comes from the card itself, and a 32-byte buffer receives it whole,
    // with its length as the result.
    const auto formFactor = std::string(card_->FormFactor);
    EXPECT_EQ(priv(oid::kFormFactor, std::vector<std::uint8_t>(32, 0xA5), &out),
              static_cast<std::int32_t>(formFactor.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), formFactor);
}

// Radio off disables both the simulated MAC and the driver's TransmitEnabled, and radio on
// restores both. Each answers 0.
TEST_F(RequestTest, RadioSwitchesAndStayAwake) {
    EXPECT_EQ(priv(oid::kRadioOff, {}), 0);
    EXPECT_FALSE(adapter_->macEnabled());
    EXPECT_FALSE(card_->TransmitEnabled);
    EXPECT_EQ(priv(oid::kRadioOn, {}), 0);
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_TRUE(card_->TransmitEnabled);

    // A request of 7 leaves StayAwake at 3, and a request of 0 clears it.
    EXPECT_EQ(priv(oid::kStayAwake, u32s({7})), 0);
    EXPECT_EQ(card_->StayAwake, 3u);
    EXPECT_EQ(priv(oid::kStayAwake, u32s({0})), 0);
    EXPECT_EQ(card_->StayAwake, 0u);
}

// The record, register and memory requests reach the caller's memory only
// inside what the caller lent.
class DataAreaTest : public RequestFixture {
  protected:
    // Requests name their data area by this caller address, which the fixture lends for each test.
    static constexpr std::uint32_t kArea = 0x00400000;
    // memory_ is a 16-byte guard, 256 lent bytes and another 16-byte guard, all filled with 0xCC.
    // Only the middle part is lent at kArea, so any write outside the lent range changes a guard
    // byte.
    void SetUp() override {
        RequestFixture::SetUp();
        memory_.assign(kGuard + kLent + kGuard, 0xCC);
        ASSERT_TRUE(ndishost::lendCallerMemory(kArea, memory_.data() + kGuard, kLent));
    }
    // The lending is withdrawn before memory_ is destroyed, so the address never outlives the
    // vector.
    void TearDown() override { ndishost::withdrawCallerMemory(kArea); }

    // A record request is a 32-bit area address, a 32-bit length and a 16-bit record id, all
    // little-endian, making 10 bytes.
    std::vector<std::uint8_t> record(std::uint32_t address, std::uint32_t length,
                                     std::uint16_t rid) {
        auto b = u32s({address, length});
        appendLe16(b, rid);
        return b;
    }
    // Returns false if any byte in either guard is no longer 0xCC.
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (memory_[i] != 0xCC || memory_[kGuard + kLent + i] != 0xCC) {
                return false;
            }
        }
        return true;
    }
    std::uint8_t* lent() { return memory_.data() + kGuard; }

    static constexpr std::size_t kGuard = 16;
    static constexpr std::size_t kLent = 256;
    std::vector<std::uint8_t> memory_;
};

TEST_F(DataAreaTest, RecordReadsAndWrites) {
    // The status record into the area.
    EXPECT_EQ(priv(oid::kRecordRead, record(kArea, rid_size::kStatusDriver, rid::kStatus)),
              bytes(rid_size::kStatusDriver));
    // peekRecord reads the record on the adapter side directly, bypassing the driver, to give the
    // expected bytes.
    const auto status = adapter_->peekRecord(rid::kStatus);
    EXPECT_EQ(0, std::memcmp(lent(), status.data(), rid_size::kStatusDriver));

    // An odd length moves one more word, but not into the caller's memory.
    std::fill(memory_.begin(), memory_.end(), 0xCC);
    // Five bytes at kArea + 251 end exactly at the lent end. The transfer moves whole 16-bit
    // words, so a sixth byte comes from the adapter, yet only 5 bytes land and the guard after the
    // lent range keeps 0xCC.
    EXPECT_EQ(priv(oid::kRecordRead, record(kArea + kLent - 5, 5, rid::kStatus)), 5);
    EXPECT_EQ(0, std::memcmp(lent() + kLent - 5, status.data(), 5));
    EXPECT_TRUE(guardsIntact());

    // Areas not wholly lent: -1 and nothing moves.
    std::fill(memory_.begin(), memory_.end(), 0xCC);
    // Each area here is refused before anything moves. Offset 200 leaves only 56 lent bytes. kArea
    // - 2 starts before the lent range. Address 0x1000 was never lent. A length of 0xFFFFFFFF
    // cannot fit at any address.
    EXPECT_EQ(priv(oid::kRecordRead, record(kArea + 200, rid_size::kStatusDriver, rid::kStatus)),
              private_result::kFailed);
    EXPECT_EQ(priv(oid::kRecordRead, record(kArea - 2, rid_size::kStatusDriver, rid::kStatus)),
              private_result::kFailed);
    EXPECT_EQ(priv(oid::kRecordRead, record(0x1000, rid_size::kStatusDriver, rid::kStatus)),
              private_result::kFailed);
    EXPECT_EQ(priv(oid::kRecordRead, record(kArea, 0xFFFFFFFF, rid::kStatus)),
              private_result::kFailed);
    // A buffer one byte shorter than the record request layout fails before any area is read.
    EXPECT_EQ(
        priv(oid::kRecordRead, std::vector<std::uint8_t>(request_layout::kRecordBufferBytes - 1)),
        private_result::kFailed);  // buffer too short
    // Every byte of memory_, lent part and guards alike, is still 0xCC, so none of the refused
    // reads moved anything.
    EXPECT_TRUE(std::all_of(memory_.begin(), memory_.end(), [](auto b) { return b == 0xCC; }));

    // The configuration record is refused to the generic writes.
    const auto config = adapter_->peekRecord(rid::kConfiguration);
    // The copied configuration has byte 0x20 flipped, so any write that landed would show in the
    // adapter's record.
    std::memcpy(lent(), config.data(), rid_size::kConfiguration);
    lent()[0x20] ^= 0xFF;
    EXPECT_EQ(priv(oid::kRecordWrite, record(kArea, rid_size::kConfiguration, rid::kConfiguration)),
              private_result::kFailed);
    EXPECT_EQ(priv(oid::kRecordWriteIgnoreMac,
                   record(kArea, rid_size::kConfiguration, rid::kConfiguration)),
              private_result::kFailed);
    // Both generic writes refused the configuration record, so the adapter still holds the
    // original.
    EXPECT_EQ(adapter_->peekRecord(rid::kConfiguration), config);

    // The SSID list through both writes.
    auto ssids = adapter_->peekRecord(rid::kSsidList);
    ASSERT_GE(ssids.size(), rid_size::kSsidList);
    ssids[2] = 4;
    ssids[3] = 0;
    std::memcpy(ssids.data() + 4, "abcd", 4);
    std::memcpy(lent(), ssids.data(), rid_size::kSsidList);
    EXPECT_EQ(priv(oid::kRecordWrite, record(kArea, rid_size::kSsidList, rid::kSsidList)),
              bytes(rid_size::kSsidList));
    // The plain record write leaves the MAC enabled once it has stored the list.
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_EQ(0, std::memcmp(adapter_->peekRecord(rid::kSsidList).data(), ssids.data(),
                             rid_size::kSsidList));
    // Changing one byte between the two writes shows that the ignore-MAC write also reaches the
    // adapter.
    lent()[4] = 'z';
    EXPECT_EQ(priv(oid::kRecordWriteIgnoreMac, record(kArea, rid_size::kSsidList, rid::kSsidList)),
              bytes(rid_size::kSsidList));
    EXPECT_EQ(adapter_->peekRecord(rid::kSsidList)[4], 'z');
}

// A range request is a start, the area address and a count. Registers run to 0x3F, so 0x3E with 2
// bytes fits and with 4 does not. Memory runs to 0x1FFFF, so 0x1FFFE with 2 bytes fits and 0x1FFFF
// with 2 does not. A count of 0x10010 is cut to its low 16 bits, 16. A count of 257 exceeds the
// 256 lent bytes. 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and is refused.
TEST_F(DataAreaTest, RegisterAndMemoryRanges) {
    struct Case {
        std::uint32_t oid;
        std::uint32_t start;
        std::uint32_t count;
        std::int32_t result;
    };
    const std::vector<Case> cases = {
        {oid::kRegisterRead, 0x30, 4, 4},
        {oid::kRegisterRead, 0x3E, 2, 2},
        {oid::kRegisterRead, 0x3E, 4, private_result::kFailed},
        {oid::kRegisterRead, 0x40, 0, private_result::kFailed},
        {oid::kRegisterRead, 0x41, 0, private_result::kFailed},
        {oid::kRegisterRead, 0xFFFFFFF0, 0x20, private_result::kFailed},
        {oid::kMemoryRead, 0x0000, 8, 8},
        {oid::kMemoryRead, 0x1FFFE, 2, 2},
        {oid::kMemoryRead, 0x1FFFF, 2, private_result::kFailed},
        {oid::kMemoryRead, 0x0000, 0x10010, 16},                   // low 16 bits
        {oid::kMemoryRead, 0x0000, 257, private_result::kFailed},  // more than was lent
        {oid::kMemoryWrite, 0x1FFFF, 2, private_result::kFailed},
        {oid::kRegisterWrite, 0x3F, 2, private_result::kFailed},
        // Registers are 16-bit ports: no run starts between two of them.
        {oid::kRegisterRead, 0x31, 2, private_result::kFailed},
        {oid::kRegisterRead, 0x3F, 1, private_result::kFailed},
        {oid::kRegisterRead, 0x01, 1, private_result::kFailed},
        {oid::kRegisterWrite, 0x31, 2, private_result::kFailed},
        {oid::kRegisterWrite, 0x3F, 1, private_result::kFailed},
        {oid::kRegisterRead, 0x3E, 1, 1},
    };
    // Ports seen by the adapter during the refused runs.
    std::vector<std::uint32_t> touched;
    // The tap records each 16-bit port write, so a refused run can be shown to have written no
    // port at all.
    rig_.tap().onWrite16 = [&](std::uint32_t port, std::uint16_t) { touched.push_back(port); };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.oid << " " << c.start << " " << c.count);
        // The area is zeroed before each case, so a refused run that moved any byte would show.
        std::fill(lent(), lent() + kLent, 0);
        touched.clear();
        EXPECT_EQ(priv(c.oid, u32s({c.start, kArea, c.count})), c.result);
        EXPECT_TRUE(guardsIntact());
        if (c.result < 0) {
            EXPECT_TRUE(touched.empty()) << "a refused run writes no port";
            EXPECT_TRUE(std::all_of(lent(), lent() + kLent, [](auto b) { return b == 0; }))
                << "a refused run moves nothing";
        }
    }
    rig_.tap().onWrite16 = nullptr;
    // The refused register writes never reached offset 0x32, which keeps its value.
    EXPECT_EQ(adapter_->peekRegister(0x32), 0x0097) << "IntEn kept its mask";
    // IntEn through a register read: the normal mask.
    EXPECT_EQ(priv(oid::kRegisterRead, u32s({0x32, kArea, 2})), 2);
    // The register value arrives in the area as a little-endian 16-bit word.
    EXPECT_EQ(loadLe16(lent()), 0x0097);
    // The signature words of auxiliary memory.
    EXPECT_EQ(priv(oid::kMemoryRead, u32s({0, kArea, 4})), 4);
    EXPECT_EQ(lent()[0], adapter_->peekAux(0));
    EXPECT_EQ(lent()[2], adapter_->peekAux(2));
    // A writable auxiliary word.
    lent()[0] = 0x12;
    lent()[1] = 0x34;
    // A 2-byte write at 0x10000 stores the lent bytes in order at that auxiliary address and the
    // next one.
    EXPECT_EQ(priv(oid::kMemoryWrite, u32s({0x10000, kArea, 2})), 2);
    EXPECT_EQ(adapter_->peekAux(0x10000), 0x12);
    EXPECT_EQ(adapter_->peekAux(0x10001), 0x34);
    // A buffer one byte shorter than the range request layout fails.
    EXPECT_EQ(
        priv(oid::kRegisterRead, std::vector<std::uint8_t>(request_layout::kRangeBufferBytes - 1)),
        private_result::kFailed);
}

// A soft reset answers 0 and leaves 0x45 at attribute offset 0x3E0, but it fails once the
// attribute window is marked unmapped. The flag is restored afterwards.
TEST_F(RequestTest, SoftResetNeedsTheAttributeWindow) {
    EXPECT_EQ(priv(oid::kSoftReset, {}), 0);
    EXPECT_EQ(adapter_->peekAttribute(0x3E0), 0x45);
    card_->AttributeMapped = FALSE;
    EXPECT_EQ(priv(oid::kSoftReset, {}), private_result::kFailed);
    card_->AttributeMapped = TRUE;
}

// Builds an add-key request: Length, Index and KeyLength as little-endian 32-bit words (a 12-byte
// header), then keyBytes bytes counting up from 0x40. A Length of 12 + KeyLength covers exactly
// one key, for example 17 for 5 bytes and 25 for 13.
std::vector<std::uint8_t> WepRequest(std::uint32_t length, std::uint32_t index,
                                     std::uint32_t keyLength, std::size_t keyBytes) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : {length, index, keyLength}) {
        appendLe32(b, v);
    }
    for (std::size_t i = 0; i < keyBytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(0x40 + i));
    }
    return b;
}

TEST_F(RequestTest, AddingAndRemovingKeys) {
    struct Case {
        std::vector<std::uint8_t> request;
        std::uint32_t status;
    };
    // Index 4 is refused with or without the high bit, while 1 and 0x80000002 are accepted.
    // Lengths of 0 and 16 fall short of the 5-byte key, 12 misses the 13-byte key, and 18 and
    // 0xFFFF run past the buffer. A zero key, a 14-byte key, a key shorter than KeyLength says and
    // an 8-byte buffer are all refused. Trailing bytes beyond Length are accepted.
    const std::vector<Case> cases = {
        {WepRequest(17, 4, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(17, 0x80000004, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(26, 0, 14, 14), NDIS_STATUS_INVALID_DATA},  // longer than the key field
        {WepRequest(12, 0, 0, 0), NDIS_STATUS_INVALID_DATA},
        {WepRequest(17, 0, 5, 4), NDIS_STATUS_INVALID_DATA},  // shorter than it says
        {std::vector<std::uint8_t>(8), NDIS_STATUS_INVALID_DATA},
        // The Length field must cover the key and stay inside the buffer.
        {WepRequest(0, 1, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(16, 1, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(12, 1, 13, 13), NDIS_STATUS_INVALID_DATA},
        {WepRequest(18, 1, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(0xFFFF, 1, 13, 13), NDIS_STATUS_INVALID_DATA},
        {WepRequest(25, 1, 13, 13), NDIS_STATUS_SUCCESS},
        {WepRequest(17, 1, 5, 8), NDIS_STATUS_SUCCESS},  // trailing bytes are not the request's
        {WepRequest(17, 0x80000002, 5, 5), NDIS_STATUS_SUCCESS},
    };
    // Record writes reaching the adapter's command register.
    std::size_t writes = 0;
    // Counts record-write commands issued at the adapter's command register, so a refused key can
    // be shown to have reached no record.
    rig_.tap().onWrite16 = [&](std::uint32_t port, std::uint16_t value) {
        if (port == kRequestIoBase + X200_COMMAND && value == CMD_RID_WRITE) {
            ++writes;
        }
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        writes = 0;
        auto r = set(OID_802_11_ADD_WEP, cases[i].request);
        EXPECT_EQ(r.status, cases[i].status);
        const bool ok = cases[i].status == NDIS_STATUS_SUCCESS;
        // A set that succeeds reports the whole buffer as read, for example 20 bytes for the
        // request whose Length is 17 and which carries 3 trailing bytes.
        EXPECT_EQ(r.bytesDone, ok ? cases[i].request.size() : 0u);
        if (!ok) {
            EXPECT_EQ(writes, 0u) << "a refused request sets no key";
        }
    }
    rig_.tap().onWrite16 = nullptr;
    // Removing the key needs no data and succeeds.
    EXPECT_EQ(set(OID_802_11_REMOVE_WEP, {}).status, NDIS_STATUS_SUCCESS);
}

TEST_F(RequestTest, NullAdapterMeansTheFirstListedOne) {
    // needed starts at 7 so the check below shows that the call resets it to 0. written receives
    // the 4 characters of the version text.
    ULONG written = 0;
    ULONG needed = 7;
    UCHAR text[8] = {};
    EXPECT_EQ(
        cbQueryInformation(nullptr, oid::kDriverVersion, text, sizeof(text), &written, &needed),
        NDIS_STATUS_SUCCESS);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(needed, 0u);
    // A null adapter context resolves to AdapterArray[0]. With that slot emptied, the call gives
    // INVALID_OID, and the slot is restored afterwards.
    PCARD first = AdapterArray[0];
    AdapterArray[0] = nullptr;
    EXPECT_EQ(
        cbQueryInformation(nullptr, oid::kDriverVersion, text, sizeof(text), &written, &needed),
        NDIS_STATUS_INVALID_OID);
    AdapterArray[0] = first;
}

// Garbage codes, sets and buffers: every request returns, the adapter keeps
// answering, and no byte outside a buffer is touched (the sanitizers watch).
TEST_F(DataAreaTest, GarbageRequestsNeverCrash) {
    // A fixed seed makes a failing run repeat request for request.
    std::mt19937 rng(20261215);
    // The code pool is the supported list plus every code from kEeReadConfig through
    // kEeWriteSsidList and the multicast list.
    std::vector<std::uint32_t> codes(SkylaneSupportedOids,
                                     SkylaneSupportedOids + kSupportedOidCount);
    for (std::uint32_t c = oid::kEeReadConfig; c <= oid::kEeWriteSsidList; ++c) {
        codes.push_back(c);
    }
    codes.push_back(OID_802_3_MULTICAST_LIST);
    for (int i = 0; i < 1500; ++i) {
        std::uint32_t oid = 0;
        // A quarter of the codes are fully random, a quarter fall in 0xFF010000 to 0xFF01003F, and
        // the rest come from the pool.
        switch (rng() % 4) {
            case 0:
                oid = rng();
                break;
            case 1:
                oid = 0xFF010000u | (rng() % 0x40);
                break;
            default:
                oid = codes[rng() % codes.size()];
        }
        if (oid == corvex::oid::kFlashStart || oid == corvex::oid::kSoftReset) {
            continue;  // long-running: the update and the reset have tests of their own
        }
        // A quarter of the buffers are up to 2047 bytes long and the rest are under 32, filled
        // with random bytes.
        std::size_t length = rng() % 4 == 0 ? rng() % 2048 : rng() % 32;
        std::vector<std::uint8_t> buffer(length);
        for (auto& b : buffer) {
            b = static_cast<std::uint8_t>(rng());
        }
        // For half the buffers of at least 12 bytes, an address within 300 bytes of kArea and a
        // count below 400 are written in. Writing them at offsets 0 and 4 matches the record
        // request layout, and at offsets 4 and 8 the range request layout, so the area checks get
        // real work.
        if (length >= 12 && rng() % 2 == 0) {
            // Point the area somewhere near the lent memory.
            const std::uint32_t address = kArea + (rng() % 600) - 300;
            const std::uint32_t count = rng() % 400;
            const std::size_t at = rng() % 2 == 0 ? 0 : 4;
            for (int k = 0; k < 4; ++k) {
                buffer[at + k] = static_cast<std::uint8_t>(address >> (8 * k));
                buffer[(at == 0 ? 4 : 8) + k] = static_cast<std::uint8_t>(count >> (8 * k));
            }
        }
        auto r = rng() % 3 == 0 ? set(oid, buffer) : query(oid, buffer);
        // Every request must complete at once; none may pend.
        ASSERT_NE(r.status, NDIS_STATUS_PENDING) << std::hex << oid;
        // The loop stops at the first request that wrote outside the lent range.
        ASSERT_TRUE(guardsIntact()) << std::hex << oid;
    }
    // After the run the driver and the adapter still answer ordinary requests.
    EXPECT_EQ(priv(oid::kDriverVersion, std::vector<std::uint8_t>(8)), 4);
    EXPECT_EQ(priv(oid::kAdapterAnswers, std::vector<std::uint8_t>(4)), 4);
}

}  // namespace
}  // namespace corvex::driver::testing
