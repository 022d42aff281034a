// The card object over the host's socket: finding adapters, each operation's
// request and answer, failures in the last-error value, a host that is gone,
// a caller without privilege, and card events for changes only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "contract/byte_order.h"
#include "contract/records.h"
#include "contract/requests.h"
#include "platform/posix/testing/run_in_child.h"
#include "radiocard/tests/card_fixture.h"

namespace corvex::radiocard::testing {
namespace {

using driverlink::AdapterEntry;
using driverlink::BusKind;
using CardTest = CardFixture;

TEST_F(CardTest, OpenAndTheIncrementWalkTheHostsAdapters) {
    onHostDo([&] {
        // The entries' two flags are true for the first and third adapters, but the second adapter
        // has false as its first flag; that is the one Open refuses below.
        driver_.adapters = {{0, BusKind::PcCard, true, true, "WL22501"},
                            {1, BusKind::Pci, false, true, "WL22502"},
                            {2, BusKind::Isa, true, true, "WL22503"}};
    });
    // As a program's OpenFirst does it: the first adapter opens at once.
    EXPECT_EQ(card_->Open(), 0);
    EXPECT_EQ(card_->DeviceName(), "WL22501");
    std::string bus;
    EXPECT_EQ(card_->GetBusType(bus), 0);
    EXPECT_EQ(bus, "PCMCIA");

    // Incrementing the card selects the next adapter in the host's list, without opening it.
    ++*card_;
    EXPECT_EQ(card_->DeviceName(), "WL22502");
    EXPECT_NE(card_->Open(), 0) << "its card is not in the slot";
    EXPECT_EQ(card_->LastError(), kErrorNoAdapter);
    EXPECT_EQ(card_->IsInserted(), 0);

    ++*card_;
    EXPECT_EQ(card_->DeviceName(), "WL22503");
    EXPECT_EQ(card_->Open(), 0);
    EXPECT_EQ(card_->GetBusType(bus), 0);
    EXPECT_EQ(bus, "ISA");
    ++*card_;
    // Stepping past the last adapter leaves an empty name rather than wrapping around to the
    // first.
    EXPECT_EQ(card_->DeviceName(), "") << "past the last adapter";

    // The requests of an open adapter name it.
    card_->SetDeviceName("WL22503");
    ASSERT_EQ(card_->Open(), 0);
    int on = 0;
    EXPECT_EQ(card_->GetRadioState(on), 0);
    // Requests carry the index of the open adapter, here 2 for the adapter named WL22503.
    EXPECT_EQ(onHost([&] { return driver_.seen.back().adapter; }), 2u);
}

TEST_F(CardTest, WithoutAHostOpenFailsAtOnceAndNothingClaimsAnAdapter) {
    // The socket's directory does not exist, so connecting fails at once instead of waiting out
    // the 1 s connect timeout.
    auto lonely = makeCard(dir_.path() / "nothing" / "here.sock");
    EXPECT_NE(lonely->Open(), 0);
    EXPECT_EQ(lonely->LastError(), kErrorNoHost);
    EXPECT_EQ(lonely->DeviceName(), "");
    EXPECT_EQ(lonely->IsInserted(), 0);
    ++*lonely;
    EXPECT_EQ(lonely->DeviceName(), "");
    int on = 0;
    EXPECT_NE(lonely->GetRadioState(on), 0);
    // Because Open never succeeded, later calls fail as not open rather than as no host.
    EXPECT_EQ(lonely->LastError(), kErrorNotOpen);
    EXPECT_EQ(clock_.now(), 0u) << "nothing waited";
}

// A host with no room left says so; the program must not hear that the host
// is not running.
TEST_F(CardTest, AHostWithTooManyClientsIsToldApartFromNoHost) {
    // With room for only one client, the first card fills the host.
    startHost([](driverlink::ServerOptions& o) { o.maxClients = 1; });
    auto first = makeCard(socketPath());
    ASSERT_EQ(first->Open(), 0);
    EXPECT_NE(card_->Open(), 0);
    EXPECT_EQ(card_->LastError(), kErrorTooManyClients);
    first.reset();
    // Waiting until the server has seen the first client leave keeps the retry from racing that
    // disconnect.
    EXPECT_TRUE(server_->waitForClients(0));
    EXPECT_EQ(card_->Open(), 0);
}

TEST_F(CardTest, WhenTheHostGoesAwayCallsFailQuicklyAndTheAdapterIsNotInserted) {
    ASSERT_EQ(card_->Open(), 0);
    EXPECT_EQ(card_->IsInserted(), 1);
    server_.reset();
    _STSTATUS status;
    EXPECT_NE(card_->GetStatus(status), 0);
    EXPECT_EQ(card_->LastError(), kErrorNoHost);
    EXPECT_EQ(card_->IsInserted(), 0);
    std::string version;
    EXPECT_NE(card_->GetDriverVersion(version), 0);
    // 100,000 µs is a tenth of the 5 s reply timeout, so the failure came from the closed socket
    // and not from a timeout.
    EXPECT_LT(clock_.now(), 100'000u) << "no waiting for a host that is gone";

    // A host that comes back is found by the next call.
    startHost();
    EXPECT_EQ(card_->IsInserted(), 1);
}

TEST_F(CardTest, TheAdapterInItsSlotIsWhatTheDriverSays) {
    ASSERT_EQ(card_->Open(), 0);
    onHostDo([&] { driver_.adapterAnswers = false; });
    EXPECT_EQ(card_->IsInserted(), 0);
    onHostDo([&] { driver_.adapterAnswers = true; });
    EXPECT_EQ(card_->IsInserted(), 1);
    // Exactly two queries show that Open asks nothing here and that IsInserted asks the driver
    // afresh on each call.
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kAdapterAnswers); }), 2u);
}

TEST_F(CardTest, SimpleOperationsUseTheirRequests) {
    ASSERT_EQ(card_->Open(), 0);
    int on = -1;
    EXPECT_EQ(card_->GetRadioState(on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(card_->radioOff(), 0);
    EXPECT_FALSE(onHost([&] { return driver_.macEnabled; }));
    EXPECT_EQ(card_->GetRadioState(on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(card_->radioOn(), 0);
    EXPECT_TRUE(onHost([&] { return driver_.macEnabled; }));

    EXPECT_EQ(card_->KeepAwake(), 0);
    EXPECT_EQ(onHost([&] { return driver_.stayAwakeValue; }), 1u);
    EXPECT_EQ(card_->IsMaxPowerSaveOn(on), 0);
    EXPECT_EQ(on, 0);

    std::string version;
    EXPECT_EQ(card_->GetDriverVersion(version), 0);
    EXPECT_EQ(version, "6.21");

    const std::vector<std::uint32_t> codes = onHost([&] {
        std::vector<std::uint32_t> c;
        for (const auto& r : driver_.seen) {
            c.push_back(r.code);
        }
        return c;
    });
    // The request order maps each call to its code; the list starts at the radio read, so Open
    // records no request.
    const std::vector<std::uint32_t> expected{
        oid::kMacEnabled, oid::kRadioOff,         oid::kMacEnabled,   oid::kRadioOn,
        oid::kStayAwake,  oid::kHostSleepAllowed, oid::kDriverVersion};
    EXPECT_EQ(codes, expected);
}

TEST_F(CardTest, ConfigurationTravelsAsItsThreeRecords) {
    ASSERT_EQ(card_->Open(), 0);
    _CFG_X200 config;
    _STAPLIST aps;
    _STSSID ssids;
    ASSERT_EQ(card_->GetConfiguration(config, aps, ssids, 0), 0);
    // The configuration and SSID images are compared with the driver's records; the access point
    // list is checked only on the write.
    EXPECT_EQ(std::vector<std::uint8_t>(config.data(), config.data() + rid_size::kConfiguration),
              onHost([&] { return driver_.records[rid::kConfiguration]; }));
    EXPECT_EQ(std::vector<std::uint8_t>(ssids.data(), ssids.data() + rid_size::kSsidList),
              onHost([&] { return driver_.records[rid::kSsidList]; }));

    config.data()[10] = 0x5A;
    aps.data()[4] = 0x33;
    ssids.data()[6] = 0x44;
    ASSERT_EQ(card_->SetConfiguration(config, aps, ssids, 0), 0);
    EXPECT_EQ(onHost([&] { return driver_.records[rid::kConfiguration][10]; }), 0x5A);
    EXPECT_EQ(onHost([&] { return driver_.records[rid::kApList][4]; }), 0x33);
    EXPECT_EQ(onHost([&] { return driver_.records[rid::kSsidList][6]; }), 0x44);

    // A refused write stops the sequence and is a failure.
    onHostDo([&] { driver_.forcedResults[oid::kWriteApList] = private_result::kFailed; });
    EXPECT_NE(card_->SetConfiguration(config, aps, ssids, 0), 0);
    EXPECT_EQ(card_->LastError(), private_result::kFailed);
    // The count is still 1, from the earlier successful write: the access point write fails, so
    // the SSID write that follows it is never sent.
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kWriteSsidList); }), 1u);
}

TEST_F(CardTest, RecordsMoveThroughTheCallersDataArea) {
    ASSERT_EQ(card_->Open(), 0);
    std::vector<std::uint8_t> status(rid_size::kStatus, 0x50);
    // The record's first two bytes hold its length in little-endian order, as a record image does;
    // the remaining bytes are 0x50.
    storeLe16(status, 0, rid_size::kStatus);
    onHostDo([&] {
        driver_.records[rid::kStatus] = status;
        std::vector<std::uint8_t> caps(rid_size::kCapabilities, 0xCA);
        storeLe16(caps, 0, rid_size::kCapabilities);
        driver_.records[rid::kCapabilities] = caps;
    });
    _STSTATUS record;
    ASSERT_EQ(card_->GetStatus(record), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(record.data(), record.data() + rid_size::kStatus), status);

    const driverlink::HostRequest read = onHost([&] { return driver_.seen.back(); });
    EXPECT_EQ(read.code, oid::kRecordRead);
    ASSERT_EQ(read.buffer.size(), request_layout::kRecordBufferBytes);
    // The request names the data area by its address and length, and the data area carries exactly
    // the record's bytes.
    EXPECT_EQ(loadLe32(read.buffer, request_layout::kRecordAddress), kDataAreaAddress);
    EXPECT_EQ(loadLe32(read.buffer, request_layout::kRecordLength), rid_size::kStatus);
    EXPECT_EQ(loadLe16(read.buffer, request_layout::kRecordNumber), rid::kStatus);
    EXPECT_EQ(read.dataAddress, kDataAreaAddress);
    EXPECT_EQ(read.dataArea.size(), rid_size::kStatus);

    _STCAPS caps;
    ASSERT_EQ(card_->GetCaps(caps), 0);
    EXPECT_EQ(caps.length(), rid_size::kCapabilities);
    EXPECT_EQ(onHost([&] { return driver_.seen.back().dataArea.size(); }), rid_size::kCapabilities);

    // Writes: the plain one refuses the configuration record; the second one
    // is the key and site-survey write.
    const std::uint8_t key[rid_size::kWepKey] = {rid_size::kWepKey, 0, 4};
    EXPECT_EQ(card_->WriteRIDIgnoreMac(rid::kNextWepKey, key, rid_size::kWepKey), 0);
    EXPECT_EQ(onHost([&] { return driver_.seen.back().code; }), oid::kRecordWriteIgnoreMac);
    EXPECT_EQ(onHost([&] { return driver_.records[rid::kNextWepKey]; }),
              std::vector<std::uint8_t>(key, key + rid_size::kWepKey));
    EXPECT_EQ(card_->WriteRID(rid::kFilledInConfig, key, rid_size::kWepKey), 0);
    std::uint8_t config[rid_size::kConfiguration] = {};
    // The plain write refuses the configuration record, and the refusal comes back as the driver's
    // failure value.
    EXPECT_NE(card_->WriteRID(rid::kConfiguration, config, rid_size::kConfiguration), 0);
    EXPECT_EQ(card_->LastError(), private_result::kFailed);

    // A failed read leaves the caller's buffer as it was.
    std::vector<std::uint8_t> buffer(40, 0x77);
    // Record 0xFF99 is not one the driver holds.
    EXPECT_NE(card_->ReadRID(0xFF99, buffer.data(), 40), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(40, 0x77));
}

TEST_F(CardTest, BadArgumentsNeverReachTheDriver) {
    ASSERT_EQ(card_->Open(), 0);
    std::uint8_t buffer[8] = {};
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const std::vector<Case> cases{
        {"null record buffer", [&] { return card_->ReadRID(rid::kStatus, nullptr, 8); }},
        {"zero count", [&] { return card_->ReadRID(rid::kStatus, buffer, 0); }},
        {"negative count", [&] { return card_->WriteRID(rid::kFilledInConfig, buffer, -4); }},
        {"count over 65535", [&] { return card_->ReadAuxRegBytes(0, buffer, 0x10000); }},
        {"null register buffer", [&] { return card_->ReadRegBytes(0, nullptr, 2); }},
        {"core dump of size 0", [&] { return card_->GetCoreDump(buffer, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.call(), 0) << c.what;
        EXPECT_EQ(card_->LastError(), kErrorBadArgument) << c.what;
    }
    // Every case is rejected in the library, before any request goes out.
    EXPECT_TRUE(onHost([&] { return driver_.seen.empty(); }));
}

TEST_F(CardTest, StatisticsRegistersMemoryAndTheStateDump) {
    ASSERT_EQ(card_->Open(), 0);
    _STSTATISTICS32 stats;
    stats.data()[500] = 0xFF;
    ASSERT_EQ(card_->GetStats(stats), 0);
    // The driver marks the first counter with the low byte of the record it was asked for, which
    // shows that each call used its own request.
    EXPECT_EQ(stats.data()[Statistics32::kFirstCounter], rid::kStats32Delta & 0xFF);
    EXPECT_EQ(stats.data()[500], 0) << "past the delta reading the record is cleared";
    ASSERT_EQ(card_->ResetStats(stats), 0);
    EXPECT_EQ(stats.data()[Statistics32::kFirstCounter], rid::kStats32DeltaClear & 0xFF);
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kStats32DeltaClear); }), 1u);

    const std::uint8_t word[2] = {0x34, 0x12};
    ASSERT_EQ(card_->WriteRegBytes(0x30, word, 2), 0);
    std::uint8_t back[2] = {};
    ASSERT_EQ(card_->ReadRegBytes(0x30, back, 2), 0);
    EXPECT_EQ(std::memcmp(back, word, 2), 0);
    // A two-byte access at 0x3F runs past the last register offset.
    EXPECT_NE(card_->ReadRegBytes(0x3F, back, 2), 0) << "past the register block";
    EXPECT_EQ(card_->LastError(), private_result::kFailed);

    std::vector<std::uint8_t> block(8192, 0xA5);
    ASSERT_EQ(card_->WriteAuxRegBytes(0x1E000, block.data(), 8192), 0);
    std::vector<std::uint8_t> memory(8192);
    ASSERT_EQ(card_->ReadAuxRegBytes(0x1E000, memory.data(), 8192), 0);
    EXPECT_EQ(memory, block);
    // An 8192-byte read starting at 0x1F000 runs beyond the memory the driver has, while the same
    // size at 0x1E000 fits.
    EXPECT_NE(card_->ReadAuxRegBytes(0x1F000, memory.data(), 8192), 0) << "past the memory";

    // A null buffer asks only for the dump's size, which then sizes the real buffer.
    const int size = card_->GetCoreDump(nullptr, 0);
    EXPECT_EQ(size, 139136);
    std::vector<std::uint8_t> dump(static_cast<std::size_t>(size));
    EXPECT_EQ(card_->GetCoreDump(dump.data(), size), size);
    EXPECT_EQ(dump[1], 7);
    // A buffer smaller than the reported size is refused with a negative result.
    EXPECT_LT(card_->GetCoreDump(dump.data(), 1000), 0) << "a buffer too small";
    EXPECT_EQ(card_->LastError(), private_result::kFailed);
}

TEST_F(CardTest, TheDriversFailureValuesAreTheLastError) {
    ASSERT_EQ(card_->Open(), 0);
    for (const int value : {-1, -2, -1000}) {
        onHostDo([&] { driver_.forcedResults[oid::kRecordRead] = value; });
        _STSTATUS status;
        EXPECT_NE(card_->GetStatus(status), 0) << value;
        EXPECT_EQ(card_->LastError(), value);
    }
    // A request the host cannot run fails with its NDIS status.
    onHostDo([&] {
        driver_.forcedResults.clear();
        // With no adapters left, the host cannot run the request, and it fails with an NDIS status
        // instead of a driver value.
        driver_.adapters.clear();
    });
    int on = 0;
    EXPECT_NE(card_->GetRadioState(on), 0);
    EXPECT_EQ(card_->LastError(), kErrorRequestFailed);
    card_->Close();
    EXPECT_NE(card_->GetRadioState(on), 0);
    EXPECT_EQ(card_->LastError(), kErrorNotOpen);
}

TEST_F(CardTest, AUserWithoutPrivilegeMayReadButNotSwitchTheRadio) {
    // Switching the child process to another user requires running the tests as the superuser.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing to a second user needs the superuser";
    }
    // The child collects every check that went wrong into one string, so an empty report means
    // that all of them held.
    const std::string report = corvex::testing::runInChild(
        [&] {
            std::string found;
            auto card = makeCard(socketPath());
            int on = 0;
            if (card->Open() != 0) {
                found += "open failed; ";
            }
            if (card->GetRadioState(on) != 0 || on != 1) {
                found += "radio state failed; ";
            }
            if (card->radioOff() == 0 || card->LastError() != kErrorAccessDenied) {
                found += "radio off was not denied; ";
            }
            std::uint8_t key[rid_size::kWepKey] = {};
            if (card->ReadRID(rid::kFirstWepKey, key, rid_size::kWepKey) == 0 ||
                card->LastError() != kErrorAccessDenied) {
                found += "key read was not denied; ";
            }
            return found;
        },
        corvex::testing::Identity{65534, 65534, {}});
    EXPECT_EQ(report, "");
    // The denied radio-off never reached the driver, so the MAC stays enabled.
    EXPECT_TRUE(onHost([&] { return driver_.macEnabled; })) << "the radio stayed on";
    EXPECT_TRUE(server_->waitForLog("access denied"));
}

// ---- Card events ------------------------------------------------------------------------------

TEST_F(CardTest, CardEventsAreReportedForChangesOnly) {
    listen();
    ASSERT_EQ(card_->Open(), 0);
    card_->pollEvents();
    // The adapter present at registration is already known, so polling reports nothing.
    EXPECT_TRUE(events_.empty()) << "the adapter present at registration is not news";

    onHostDo([&] {
        driver_.adapters[0].present = false;
        server_->server().adapterRemoved(0);
        server_->server().adapterRemoved(0);  // said twice: one change
        driver_.adapters[0].present = true;
        server_->server().adapterInserted(0);
    });
    pumpUntil(2);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].event, EVENT_CARD_REMOVED);
    EXPECT_EQ(events_[0].adapter, 0u);
    EXPECT_EQ(events_[0].context, card_.get());
    EXPECT_EQ(events_[1].event, EVENT_CARD_INSERTED);
    // A further poll with nothing new delivers no event.
    card_->pollEvents();
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(CardTest, AHostThatGoesAndComesBackTakesItsAdaptersAlong) {
    listen();
    ASSERT_EQ(card_->Open(), 0);
    server_.reset();
    pumpUntil(1);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].event, EVENT_CARD_REMOVED);
    EXPECT_EQ(card_->IsInserted(), 0);

    startHost();
    card_->pollEvents();
    // The card does not retry the host right away; a retry comes only after virtual time moves on.
    EXPECT_EQ(events_.size(), 1u) << "the card waits a while before it looks again";
    // Moving the virtual clock on by 1,000,000 µs, one second, is enough for the next poll to find
    // the host again.
    clock_.advance(1'000'000);
    card_->pollEvents();
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].event, EVENT_CARD_INSERTED);
}

TEST_F(CardTest, AProgramStartedBeforeTheHostHearsOfItsAdapters) {
    auto early = makeCard(socketPath());
    server_.reset();
    card_ = std::move(early);
    listen();
    // No notification descriptor exists until the card has reached a host.
    EXPECT_EQ(card_->notifyFd(), -1);
    startHost();
    clock_.advance(1'000'000);
    card_->pollEvents();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].event, EVENT_CARD_INSERTED);
    EXPECT_GE(card_->notifyFd(), 0);
}

}  // namespace
}  // namespace corvex::radiocard::testing
