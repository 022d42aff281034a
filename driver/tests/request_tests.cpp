// The information requests against a simulated adapter on the driver's rig: the
// standard queries' length rule, the sets, every private request and its
// result values, the caller's data areas, keys, the adapter selection, and a
// seeded run of garbage requests.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "driver/globals.h"
#include "driver/ndis/request.h"
#include "platform/ndishost/caller_memory.h"
#include "driver/tests/request_fixture.h"

namespace corvex::driver::testing {
namespace {

using RequestTest = RequestFixture;

const std::string kDescription = "Skylane RM7300 Wireless LAN Adapter.";

// Every standard query with the size of its answer: a buffer of 0 bytes, of 4
// bytes and of exactly the size.
TEST_F(RequestTest, StandardQueriesFollowTheLengthRule) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {
        {0x00010101, 352},
        {0x00010102, 4},
        {0x00010103, 4},
        {0x00010104, 4},
        {0x00010105, 4},
        {0x00010106, 4},
        {0x00010107, 4},
        {0x00010108, 4},
        {0x00010109, 4},
        {0x0001010A, 4},
        {0x0001010B, 4},
        {0x0001010C, 4},
        {0x0001010D, static_cast<std::uint32_t>(kDescription.size() + 1)},
        {0x0001010F, 4},
        {0x00010110, 2},
        {0x00010111, 4},
        {0x00010113, 4},
        {0x00010114, 4},
        {0x00010115, 4},
        {0x00010116, 4},
        {0x00020101, 4},
        {0x00020102, 4},
        {0x00020103, 4},
        {0x00020104, 4},
        {0x00020105, 4},
        {0x01010101, 6},
        {0x01010102, 6},
        {0x01010104, 4},
        {0x01020101, 4},
        {0x01020102, 4},
        {0x01020103, 4},
        {0x0D010101, 6},
    };
    for (const auto& [oid, size] : table) {
        SCOPED_TRACE(::testing::Message() << std::hex << oid);
        auto none = query(oid, {});
        EXPECT_EQ(none.status, NDIS_STATUS_INVALID_LENGTH);
        EXPECT_EQ(none.bytesNeeded, size);
        EXPECT_EQ(none.bytesDone, 0u);

        auto four = query(oid, std::vector<std::uint8_t>(4, 0xEE));
        if (size <= 4) {
            EXPECT_EQ(four.status, NDIS_STATUS_SUCCESS);
            EXPECT_EQ(four.bytesDone, size);
        } else {
            EXPECT_EQ(four.status, NDIS_STATUS_INVALID_LENGTH);
            EXPECT_EQ(four.bytesNeeded, size);
            EXPECT_EQ(four.buffer, std::vector<std::uint8_t>(4, 0xEE));  // untouched
        }

        auto exact = query(oid, std::vector<std::uint8_t>(size, 0));
        EXPECT_EQ(exact.status, NDIS_STATUS_SUCCESS);
        EXPECT_EQ(exact.bytesDone, size);
        EXPECT_EQ(exact.bytesNeeded, 0u);
    }
}

TEST_F(RequestTest, StandardAnswers) {
    auto list = query(0x00010101, std::vector<std::uint8_t>(352));
    EXPECT_EQ(u32At(list.buffer, 0), 0x00010101u);
    EXPECT_EQ(u32At(list.buffer, 36 * 4), 0x0D010114u);
    EXPECT_EQ(u32At(list.buffer, 37 * 4), 0xFF000003u);
    EXPECT_EQ(u32At(list.buffer, 87 * 4), 0xFF010030u);
    EXPECT_EQ(GetSupOidSize(), 352u);

    auto text = query(0x0001010D, std::vector<std::uint8_t>(64));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.buffer.data())), kDescription);
    auto shortText = query(0x0001010D, std::vector<std::uint8_t>(10));
    EXPECT_EQ(shortText.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(shortText.bytesNeeded, kDescription.size() + 1);

    EXPECT_EQ(u32At(query(0x00010116, std::vector<std::uint8_t>(4)).buffer, 0), 0x00060015u);
    EXPECT_EQ(u32At(query(0x00010113, std::vector<std::uint8_t>(4)).buffer, 0), 0x0Fu);
    EXPECT_EQ(u32At(query(0x00010105, std::vector<std::uint8_t>(4)).buffer, 0), 242u);
    EXPECT_EQ(u32At(query(0x00010102, std::vector<std::uint8_t>(4)).buffer, 0), 0u);
    auto mac = query(0x01010101, std::vector<std::uint8_t>(6)).buffer;
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), adapter_->profile().factoryAddress.begin()));
    auto vendor = query(0x0001010C, std::vector<std::uint8_t>(4)).buffer;
    EXPECT_EQ(vendor[3], 0);
    EXPECT_EQ(vendor[0], adapter_->profile().factoryAddress[0]);

    // The packet filter and protocol options are no standard queries.
    EXPECT_EQ(query(0x0001010E, std::vector<std::uint8_t>(4)).status, NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(query(0x00010112, std::vector<std::uint8_t>(4)).status, NDIS_STATUS_INVALID_OID);

    // Card services' card gone: the link speed is 1.
    card_->CsManaged = TRUE;
    card_->CsRemoved = TRUE;
    EXPECT_EQ(u32At(query(0x00010107, std::vector<std::uint8_t>(4)).buffer, 0), 1u);
    card_->CsManaged = FALSE;
    card_->CsRemoved = FALSE;
}

TEST_F(RequestTest, StandardSets) {
    struct Case {
        std::uint32_t oid;
        std::vector<std::uint8_t> buffer;
        std::uint32_t status;
        std::uint32_t read;
    };
    const std::vector<Case> cases = {
        {0x0001010E, u32s({0x0B}), NDIS_STATUS_SUCCESS, 4},
        {0x0001010E, u32s({0x20}), NDIS_STATUS_NOT_SUPPORTED, 4},  // promiscuous
        {0x0001010E, {1, 2, 3}, NDIS_STATUS_INVALID_LENGTH, 0},
        {0x0001010F, u32s({243}), NDIS_STATUS_INVALID_LENGTH, 0},
        {0x0001010F, u32s({242}), NDIS_STATUS_SUCCESS, 4},
        {0x0001010F, {}, NDIS_STATUS_INVALID_LENGTH, 0},
        {0x01010103, std::vector<std::uint8_t>(7), NDIS_STATUS_INVALID_LENGTH, 0},
        {0x01010103, std::vector<std::uint8_t>(200 * 6, 0x11), NDIS_STATUS_SUCCESS, 1200},
        {0xFF000006, u32s({0}), NDIS_STATUS_INVALID_OID, 0},  // private codes are queries only
        {0x00010101, u32s({0}), NDIS_STATUS_INVALID_OID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.oid << " " << std::dec << c.buffer.size());
        auto r = set(c.oid, c.buffer);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytesDone, c.read);
        EXPECT_EQ(r.bytesNeeded, 0u);
    }
    EXPECT_EQ(card_->PacketFilter, 0x20u);  // the refused filter stays stored
    EXPECT_EQ(card_->CurrentLookahead, 242u);
    EXPECT_EQ(card_->MulticastCount, 128u);
    EXPECT_EQ(u32At(query(0x0001010F, std::vector<std::uint8_t>(4)).buffer, 0), 242u);
}

// Requests that answer from the driver's state or a fixed-size record.
TEST_F(RequestTest, PrivateRequestResults) {
    const std::vector<PrivateCase> cases = {
        {0xFF000005, 4, 4},       {0xFF000005, 3, -1},    {0xFF000007, 4, 4},
        {0xFF010005, 4, 4},       {0xFF000008, 6, 6},     {0xFF010004, 5, -1},
        {0xFF000009, 156, 156},   {0xFF010008, 155, -1},  {0xFF00000B, 116, 116},
        {0xFF01000F, 116, 116},   {0xFF00000C, 192, 192}, {0xFF01000E, 192, 192},
        {0xFF00000D, 192, 192},   {0xFF010010, 191, -1},  {0xFF010001, 0, -2},
        {0xFF010003, 8, -2},      {0xFF010007, 0, -2},    {0xFF010002, 4, 4},
        {0xFF010006, 32, 32},     {0xFF010006, 31, -1},   {0xFF01000A, 26, 26},
        {0xFF01000C, 104, 104},   {0xFF010011, 128, 128}, {0xFF010011, 0, -1},
        {0xFF010012, 0, 0},       {0xFF010014, 12, 12},   {0xFF010014, 11, -1},
        {0xFF010017, 4, 4},       {0xFF010018, 4, 4},     {0xFF01001A, 4, 4},
        {0xFF01001B, 384, 384},   {0xFF01001C, 384, 384}, {0xFF010020, 0, 0},
        {0xFF010021, 0, 0},       {0xFF010022, 4, 4},     {0xFF010024, 4, 4},
        {0xFF010029, 156, 156},   {0xFF01002B, 26, 26},   {0xFF01002D, 104, 104},
        {0xFF01002F, 0, 139136},  {0xFF01002F, 1000, -1}, {0xFF01002F, 139136, 139136},
        {0xFF010015, 1024, -200}, {0xFF010016, 0, -200},  {0xFF010023, 4, 0},
        {0xFF010023, 2, -1},
    };
    expectResults(cases);
    std::vector<std::uint8_t> out;
    priv(0xFF010017, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 6u);
    priv(0xFF01001A, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 1u);
    priv(0xFF000005, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 1u);
    priv(0xFF01002F, std::vector<std::uint8_t>(139136), &out);
    EXPECT_EQ(0, std::memcmp(out.data(), card_, 139136));
    priv(0xFF01000B - 1, std::vector<std::uint8_t>(26), &out);  // the access point list
    EXPECT_EQ(out[0], 26);
    EXPECT_EQ(query(0xFF0100FF, std::vector<std::uint8_t>(4)).status, NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(query(0xFF000002, {}).status, NDIS_STATUS_INVALID_OID);
}

// A sleeping adapter is woken before the requests that need it; one that
// does not answer the wake request gets -1000 for each of them and nothing
// changes, while the others still answer. (No setting puts the adapter to
// sleep, so the awake flag is cleared by hand.)
TEST_F(RequestTest, AnAdapterThatCannotBeWokenAnswersMinus1000) {
    std::vector<std::uint8_t> before;
    card_->Awake = FALSE;
    ASSERT_EQ(priv(0xFF000009, std::vector<std::uint8_t>(156), &before), 156);
    EXPECT_TRUE(card_->Awake);

    adapter_->setFault(sim::Fault::WakeIgnored, {});
    card_->Awake = FALSE;
    const std::vector<PrivateCase> cases = {
        {0xFF000003, 0, -1000},   {0xFF000004, 0, -1000},   {0xFF000005, 4, -1000},
        {0xFF000008, 6, -1000},   {0xFF00000A, 156, -1000}, {0xFF00000B, 116, -1000},
        {0xFF00000D, 192, -1000}, {0xFF010011, 128, -1000}, {0xFF010013, 0, -1000},
        {0xFF01001C, 384, -1000}, {0xFF010019, 0, -1000},   {0xFF000006, 16, 4},
        {0xFF010022, 4, 4},       {0xFF01001A, 4, 4},       {0xFF010015, 1024, -200},
    };
    expectResults(cases);
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_TRUE(card_->TransmitEnabled);
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    std::vector<std::uint8_t> out;
    priv(0xFF010022, std::vector<std::uint8_t>(4), &out);
    EXPECT_EQ(u32At(out, 0), 0u);
    // Awake again, the configuration is the one it was: the write never ran.
    adapter_->clearFault(sim::Fault::WakeIgnored);
    ASSERT_EQ(priv(0xFF000009, std::vector<std::uint8_t>(156), &out), 156);
    EXPECT_EQ(out, before);
}

TEST_F(RequestTest, TextRequestsAreCutToTheBuffer) {
    struct Case {
        std::uint32_t length;
        std::int32_t result;
        std::string text;
    };
    for (const auto& c :
         std::vector<Case>{{16, 4, "6.21"}, {5, 4, "6.21"}, {3, 2, "6."}, {1, 0, ""}}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(priv(0xFF000006, std::vector<std::uint8_t>(c.length, 0xA5), &out), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), c.text);
    }
    EXPECT_EQ(priv(0xFF000006, {}), -1);
    EXPECT_EQ(priv(0xFF01001F, {}), -1);
    std::vector<std::uint8_t> out;
    const auto formFactor = std::string(card_->FormFactor);
    EXPECT_EQ(priv(0xFF01001F, std::vector<std::uint8_t>(32, 0xA5), &out),
              static_cast<std::int32_t>(formFactor.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), formFactor);
}

TEST_F(RequestTest, RadioSwitchesAndStayAwake) {
    EXPECT_EQ(priv(0xFF000004, {}), 0);
    EXPECT_FALSE(adapter_->macEnabled());
    EXPECT_FALSE(card_->TransmitEnabled);
    EXPECT_EQ(priv(0xFF000003, {}), 0);
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_TRUE(card_->TransmitEnabled);

    EXPECT_EQ(priv(0xFF010023, u32s({7})), 0);
    EXPECT_EQ(card_->StayAwake, 3u);
    EXPECT_EQ(priv(0xFF010023, u32s({0})), 0);
    EXPECT_EQ(card_->StayAwake, 0u);
}

// The record, register and memory requests reach the caller's memory only
// inside what the caller lent.
class DataAreaTest : public RequestFixture {
  protected:
    static constexpr std::uint32_t kArea = 0x00400000;
    void SetUp() override {
        RequestFixture::SetUp();
        memory_.assign(kGuard + kLent + kGuard, 0xCC);
        ASSERT_TRUE(ndishost::lendCallerMemory(kArea, memory_.data() + kGuard, kLent));
    }
    void TearDown() override { ndishost::withdrawCallerMemory(kArea); }

    std::vector<std::uint8_t> record(std::uint32_t address, std::uint32_t length,
                                     std::uint16_t rid) {
        auto b = u32s({address, length});
        b.push_back(static_cast<std::uint8_t>(rid));
        b.push_back(static_cast<std::uint8_t>(rid >> 8));
        return b;
    }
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
    EXPECT_EQ(priv(0xFF01001D, record(kArea, 116, 0xFF50)), 116);
    const auto status = adapter_->peekRecord(0xFF50);
    EXPECT_EQ(0, std::memcmp(lent(), status.data(), 116));

    // An odd length moves one more word, but not into the caller's memory.
    std::fill(memory_.begin(), memory_.end(), 0xCC);
    EXPECT_EQ(priv(0xFF01001D, record(kArea + kLent - 5, 5, 0xFF50)), 5);
    EXPECT_EQ(0, std::memcmp(lent() + kLent - 5, status.data(), 5));
    EXPECT_TRUE(guardsIntact());

    // Areas not wholly lent: -1 and nothing moves.
    std::fill(memory_.begin(), memory_.end(), 0xCC);
    EXPECT_EQ(priv(0xFF01001D, record(kArea + 200, 116, 0xFF50)), -1);
    EXPECT_EQ(priv(0xFF01001D, record(kArea - 2, 116, 0xFF50)), -1);
    EXPECT_EQ(priv(0xFF01001D, record(0x1000, 116, 0xFF50)), -1);
    EXPECT_EQ(priv(0xFF01001D, record(kArea, 0xFFFFFFFF, 0xFF50)), -1);
    EXPECT_EQ(priv(0xFF01001D, std::vector<std::uint8_t>(9)), -1);  // buffer too short
    EXPECT_TRUE(std::all_of(memory_.begin(), memory_.end(), [](auto b) { return b == 0xCC; }));

    // The configuration record is refused to the generic writes.
    const auto config = adapter_->peekRecord(0xFF10);
    std::memcpy(lent(), config.data(), 156);
    lent()[0x20] ^= 0xFF;
    EXPECT_EQ(priv(0xFF01001E, record(kArea, 156, 0xFF10)), -1);
    EXPECT_EQ(priv(0xFF010030, record(kArea, 156, 0xFF10)), -1);
    EXPECT_EQ(adapter_->peekRecord(0xFF10), config);

    // The SSID list through both writes.
    auto ssids = adapter_->peekRecord(0xFF11);
    ASSERT_GE(ssids.size(), 104u);
    ssids[2] = 4;
    ssids[3] = 0;
    std::memcpy(ssids.data() + 4, "abcd", 4);
    std::memcpy(lent(), ssids.data(), 104);
    EXPECT_EQ(priv(0xFF01001E, record(kArea, 104, 0xFF11)), 104);
    EXPECT_TRUE(adapter_->macEnabled());
    EXPECT_EQ(0, std::memcmp(adapter_->peekRecord(0xFF11).data(), ssids.data(), 104));
    lent()[4] = 'z';
    EXPECT_EQ(priv(0xFF010030, record(kArea, 104, 0xFF11)), 104);
    EXPECT_EQ(adapter_->peekRecord(0xFF11)[4], 'z');
}

TEST_F(DataAreaTest, RegisterAndMemoryRanges) {
    struct Case {
        std::uint32_t oid;
        std::uint32_t start;
        std::uint32_t count;
        std::int32_t result;
    };
    const std::vector<Case> cases = {
        {0xFF010025, 0x30, 4, 4},      {0xFF010025, 0x3E, 2, 2},
        {0xFF010025, 0x3E, 4, -1},     {0xFF010025, 0x40, 0, -1},
        {0xFF010025, 0x41, 0, -1},     {0xFF010025, 0xFFFFFFF0, 0x20, -1},
        {0xFF010027, 0x0000, 8, 8},    {0xFF010027, 0x1FFFE, 2, 2},
        {0xFF010027, 0x1FFFF, 2, -1},  {0xFF010027, 0x0000, 0x10010, 16},  // low 16 bits
        {0xFF010027, 0x0000, 257, -1},                                     // more than was lent
        {0xFF010028, 0x1FFFF, 2, -1},  {0xFF010026, 0x3F, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.oid << " " << c.start << " " << c.count);
        EXPECT_EQ(priv(c.oid, u32s({c.start, kArea, c.count})), c.result);
        EXPECT_TRUE(guardsIntact());
    }
    // IntEn through a register read: the normal mask.
    EXPECT_EQ(priv(0xFF010025, u32s({0x32, kArea, 2})), 2);
    EXPECT_EQ(lent()[0] | (lent()[1] << 8), 0x0097);
    // The signature words of auxiliary memory.
    EXPECT_EQ(priv(0xFF010027, u32s({0, kArea, 4})), 4);
    EXPECT_EQ(lent()[0], adapter_->peekAux(0));
    EXPECT_EQ(lent()[2], adapter_->peekAux(2));
    // A writable auxiliary word.
    lent()[0] = 0x12;
    lent()[1] = 0x34;
    EXPECT_EQ(priv(0xFF010028, u32s({0x10000, kArea, 2})), 2);
    EXPECT_EQ(adapter_->peekAux(0x10000), 0x12);
    EXPECT_EQ(adapter_->peekAux(0x10001), 0x34);
    EXPECT_EQ(priv(0xFF010025, std::vector<std::uint8_t>(11)), -1);
}

TEST_F(RequestTest, SoftResetNeedsTheAttributeWindow) {
    EXPECT_EQ(priv(0xFF010019, {}), 0);
    EXPECT_EQ(adapter_->peekAttribute(0x3E0), 0x45);
    card_->AttributeMapped = FALSE;
    EXPECT_EQ(priv(0xFF010019, {}), -1);
    card_->AttributeMapped = TRUE;
}

std::vector<std::uint8_t> WepRequest(std::uint32_t length, std::uint32_t index,
                                     std::uint32_t keyLength, std::size_t keyBytes) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : {length, index, keyLength}) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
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
    const std::vector<Case> cases = {
        {WepRequest(17, 4, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(17, 0x80000004, 5, 5), NDIS_STATUS_INVALID_DATA},
        {WepRequest(26, 0, 14, 14), NDIS_STATUS_INVALID_DATA},  // longer than the key field
        {WepRequest(12, 0, 0, 0), NDIS_STATUS_INVALID_DATA},
        {WepRequest(17, 0, 5, 4), NDIS_STATUS_INVALID_DATA},  // shorter than it says
        {std::vector<std::uint8_t>(8), NDIS_STATUS_INVALID_DATA},
        {WepRequest(0xFFFF, 1, 13, 13), NDIS_STATUS_SUCCESS},  // length field capped at 25
        {WepRequest(17, 0x80000002, 5, 5), NDIS_STATUS_SUCCESS},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto r = set(0x0D010113, cases[i].request);
        EXPECT_EQ(r.status, cases[i].status);
        EXPECT_EQ(r.bytesDone,
                  cases[i].status == NDIS_STATUS_SUCCESS ? cases[i].request.size() : 0u);
    }
    EXPECT_EQ(set(0x0D010114, {}).status, NDIS_STATUS_SUCCESS);
}

TEST_F(RequestTest, NullAdapterMeansTheFirstListedOne) {
    ULONG written = 0;
    ULONG needed = 7;
    UCHAR text[8] = {};
    EXPECT_EQ(cbQueryInformation(nullptr, 0xFF000006, text, sizeof(text), &written, &needed),
              NDIS_STATUS_SUCCESS);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(needed, 0u);
    PCARD first = AdapterArray[0];
    AdapterArray[0] = nullptr;
    EXPECT_EQ(cbQueryInformation(nullptr, 0xFF000006, text, sizeof(text), &written, &needed),
              NDIS_STATUS_INVALID_OID);
    AdapterArray[0] = first;
}

// Garbage codes, sets and buffers: every request returns, the adapter keeps
// answering, and no byte outside a buffer is touched (the sanitizers watch).
TEST_F(DataAreaTest, GarbageRequestsNeverCrash) {
    std::mt19937 rng(20261215);
    std::vector<std::uint32_t> codes(SkylaneSupportedOids,
                                     SkylaneSupportedOids + kSupportedOidCount);
    for (std::uint32_t c = 0xFF010029; c <= 0xFF01002E; ++c) {
        codes.push_back(c);
    }
    codes.push_back(0x01010103);
    for (int i = 0; i < 1500; ++i) {
        std::uint32_t oid = 0;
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
        if (oid == 0xFF010016 || oid == 0xFF010019) {
            continue;  // long-running: the update and the reset have tests of their own
        }
        std::size_t length = rng() % 4 == 0 ? rng() % 2048 : rng() % 32;
        std::vector<std::uint8_t> buffer(length);
        for (auto& b : buffer) {
            b = static_cast<std::uint8_t>(rng());
        }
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
        ASSERT_NE(r.status, NDIS_STATUS_PENDING) << std::hex << oid;
        ASSERT_TRUE(guardsIntact()) << std::hex << oid;
    }
    EXPECT_EQ(priv(0xFF000006, std::vector<std::uint8_t>(8)), 4);
    EXPECT_EQ(priv(0xFF01001A, std::vector<std::uint8_t>(4)), 4);
}

}  // namespace
}  // namespace corvex::driver::testing
