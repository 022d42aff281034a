// Initialization and halt of the miniport against simulated adapters on
// virtual time: the probe, the bring-up and every failure it logs, the
// resource paths, the adapter table, halt and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contract/requests.h"
#include "driver/globals.h"
#include "driver/hw/bap.h"
#include "driver/hw/x200_regs.h"
#include "driver/ndis/bring_up.h"
#include "driver/testing/driver_rig.h"
#include "sim/adapter/nv_state.h"

namespace corvex::driver::testing {
namespace {

using ndishost::AdapterState;
using Log = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// I/O base of every PC Card in this file. `b.card(kIoBase)` finds the card by this port, and the
// second adapter in PortsAnotherAdapterHoldsAreRefused sits 0x40 above it.
constexpr std::uint32_t kIoBase = 0x0300;
// Short aliases for the NDIS error codes, so each expected log below reads as a list of {code,
// value} pairs in the order the driver wrote them.
constexpr std::uint32_t HW = NDIS_ERROR_CODE_HARDWARE_FAILURE;
constexpr std::uint32_t NOT_FOUND = NDIS_ERROR_CODE_ADAPTER_NOT_FOUND;
constexpr std::uint32_t BAD_IO = NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS;
constexpr std::uint32_t NO_IRQ = NDIS_ERROR_CODE_INTERRUPT_CONNECT;

// One PC Card with its installed keywords must reach Running with an empty error log, its MAC
// enabled and the normal interrupt mask written to X200_INTEN.
TEST(Bringup, APcCardComesUpReadyOnItsKeywords) {
    DriverRig b;
    // If the driver entry itself failed, the host log is printed so the cause shows in the failure
    // message.
    ASSERT_TRUE(b.loaded()) << ::testing::PrintToString(b.ndis().hostLog());
    sim::Adapter& adapter = b.plug(sim::AdapterResources::pcCard(kIoBase));
    const auto names = b.install();
    ASSERT_EQ(names.size(), 1u);
    const auto id = b.start(names[0]);

    ASSERT_EQ(b.state(id), AdapterState::Running);
    EXPECT_TRUE(b.logged().empty());
    EXPECT_TRUE(adapter.macEnabled());
    EXPECT_EQ(adapter.peekRegister(X200_INTEN), kNormalIntMask);

    PCARD card = b.card(kIoBase);
    ASSERT_NE(card, nullptr);
    // The first card brought up takes slot 0 of the global adapter table.
    EXPECT_EQ(AdapterArray[0], card);
    EXPECT_TRUE(card->AdapterReady);
    EXPECT_TRUE(card->TransmitEnabled);
    EXPECT_FALSE(card->Initializing);
    EXPECT_FALSE(card->BootLoader);
    EXPECT_EQ(card->MaskTop, 0u);
    // After bring-up every transmit buffer sits in the free ring. Read from FreeFidHead and
    // wrapping modulo kFreeFidSlots, the ring matches FidArray in order. For example, with head 3
    // and 8 slots, buffer 6 is read from slot (3 + 6) % 8 = 1.
    EXPECT_EQ(FidRingCount(card), kTransmitBuffers);
    for (ULONG i = 0; i < kTransmitBuffers; ++i) {
        EXPECT_EQ(card->FreeFid[(card->FreeFidHead + i) % kFreeFidSlots], FidArray[i]);
        // Every allocated buffer id is nonzero.
        EXPECT_NE(FidArray[i], 0);
    }
    EXPECT_STREQ(card->ModelName, "RM7300");  // model code 8
    EXPECT_EQ(card->CardType, 6u);
    // The permanent address comes from the adapter's factory address. With no NetworkAddress
    // keyword, the current address equals it.
    EXPECT_EQ(0, std::memcmp(card->PermanentAddress, adapter.profile().factoryAddress.data(), 6));
    EXPECT_EQ(0, std::memcmp(card->CurrentAddress, card->PermanentAddress, 6));
    EXPECT_EQ(card->SoftwareCaps, adapter.profile().softwareCaps);
}

// For a PCI board the second I/O base, IRQ and attribute window are taken from the slot that
// `pci()` describes, not from keywords. Each one is checked against `res`.
TEST(Bringup, APciBoardTakesItsResourcesFromTheSlot) {
    DriverRig b;
    const auto res = sim::AdapterResources::pci(0, 9, 11);
    sim::Adapter& adapter = b.plug(res);
    const auto id = b.start(b.install().at(0));

    // On failure the driver's error log is printed.
    ASSERT_EQ(b.state(id), AdapterState::Running) << ::testing::PrintToString(b.logged());
    PCARD card = b.card(res.ioBase);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->IoBase2, res.secondIoBase);
    EXPECT_EQ(card->InterruptNumber, res.irq);
    // Both the bridge and the attribute memory must be mapped for a PCI board.
    EXPECT_TRUE(card->BridgeMapped);
    EXPECT_TRUE(card->AttributeMapped);
    EXPECT_EQ(card->AttributeMemoryAddress, res.attributeBase);
    EXPECT_TRUE(adapter.macEnabled());
}

// A PCI function of another maker in the configured slot.
class ForeignPciFunction final : public sim::PciFunction {
  public:
    // Answers only the first four configuration bytes, with an ID that is not the driver's. It
    // ignores every write, so nothing the driver does changes what it reads.
    std::uint8_t configRead8(std::uint32_t offset) override {
        static constexpr std::uint8_t kId[4] = {0x86, 0x80, 0x34, 0x12};  // 8086:1234
        // Offsets 0 to 3 index kId; any other offset reads zero.
        return offset < 4 ? kId[offset] : 0;
    }
    void configWrite8(std::uint32_t, std::uint8_t) override {}
};

// The driver reads the slot's ID, finds it foreign and fails with only HW 0x5555 logged, adding no
// table entry.
TEST(Bringup, APciSlotOfAnotherMakerFailsInitialization) {
    DriverRig b;
    ForeignPciFunction foreign;
    // The slot is claimed before install so that the driver's configuration reads reach the
    // foreign function. Slot 7 matches site.pciSlot below.
    ASSERT_NE(b.machine().claimPciSlot(0, 7, foreign), sim::Machine::kNoClaim);
    ndishost::AdapterSite site;
    site.bus = NdisInterfacePci;
    site.pciSlot = 7;
    // `installSite` creates the instance from the site alone; no simulated adapter is plugged, so
    // only the foreign function answers.
    const auto id = b.start(b.installSite(site));

    EXPECT_EQ(b.state(id), AdapterState::Failed);
    EXPECT_EQ(b.logged(), (Log{{HW, 0x5555}}));
    // All kMaxAdapters entries are still null: a failed bring-up leaves nothing in AdapterArray.
    EXPECT_EQ(std::count(std::begin(AdapterArray), std::end(AdapterArray), nullptr),
              static_cast<long>(kMaxAdapters));
}

TEST(Probe, AnAdapterInItsBootLoaderIsFoundAndStillLoads) {
    DriverRig b;
    // Flash without valid firmware: the boot loader keeps the adapter.
    sim::NvState nv;
    // Each stored record is zero-filled to its full size, with that size in its first element.
    nv.cfg.assign(rid_size::kConfiguration, 0);
    nv.cfg[0] = rid_size::kConfiguration;
    nv.ssid.assign(rid_size::kSsidList, 0);
    nv.ssid[0] = rid_size::kSsidList;
    nv.aps.assign(rid_size::kApList, 0);
    nv.aps[0] = rid_size::kApList;
    nv.firmwareValid = false;
    std::string error;
    const auto state = b.directory() / "nv.json";
    // The state file goes into the rig's directory and is handed to `plug()`; if saving fails, the
    // error text is printed.
    ASSERT_TRUE(sim::saveNvState(state, nv, error)) << error;
    sim::Adapter& adapter =
        b.plug(sim::AdapterResources::pcCard(kIoBase), sim::AdapterProfile::current(), state);
    ASSERT_TRUE(adapter.inBootLoader());

    const auto id = b.start(b.install().at(0));

    // The firmware does not run, so the first record read fails and is
    // logged; the driver loads all the same, for new firmware to be loaded.
    EXPECT_EQ(b.state(id), AdapterState::Running);
    // Only the failing configuration read is logged. The HW 0x5555 entry that ends a failed
    // bring-up is absent, because the start succeeds.
    EXPECT_EQ(b.logged(), (Log{{HW, 0x00020003}}));
    PCARD card = b.card(kIoBase);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->BootLoader);
    EXPECT_FALSE(card->AdapterReady);
    // The record read the boot loader left unanswered is kicked, but an
    // adapter that never came up is not brought up again and again.
    b.ndis().run(20'000'000);
    EXPECT_EQ(b.logged(), (Log{{HW, 0x00020003}}));
    // BringUpNeeded stays clear, so the card timer does not keep retrying the bring-up and logging
    // each attempt.
    EXPECT_FALSE(card->BringUpNeeded);
}

// ---- Failures of initialization, each with what it logs
// ------------------------------------------

struct FailureCase {
    // Shown by PrintTo and used by the name generator of the instantiation as the test's name.
    const char* name;
    // Runs after install and before start. It applies the case's fault or keyword change, and
    // receives the instance name for keyword edits.
    std::function<void(DriverRig&, const std::string& instance)> arrange;
    AdapterState state;
    // The expected error log, compared entry by entry and in order.
    Log logged;
};

// Makes the n-th record commit (command 0x0121) of the bring-up hang.
void HangCommit(DriverRig& b, int n) {
    // The counter is shared, so the copy of the lambda stored in onWrite16 keeps counting across
    // writes. The lambda holds the rig by reference, so it must not outlive `b`.
    auto count = std::make_shared<int>(0);
    b.tap().onWrite16 = [&b, n, count](std::uint32_t port, std::uint16_t value) {
        // Only CMD_RID_WRITE written to this card's command port is counted, and the n-th one gets
        // the never-completing fault. For example, n = 2 lets the configuration commit pass and
        // hangs the SSID commit, giving SsidWrite its 0x00050003 entry.
        if (port == kIoBase + X200_COMMAND && value == CMD_RID_WRITE && ++*count == n) {
            b.adapter().setFault(sim::Fault::CommandNeverCompletes, {CMD_RID_WRITE, 0});
        }
    };
}

// Makes reads of record `rid` fail, so the bring-up step that reads it logs its own code and
// stops.
void HangRecordRead(DriverRig& b, std::uint16_t rid) {
    b.adapter().setFault(sim::Fault::RecordReadFails, {rid, 1});
}

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class InitFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InitFailure, IsLoggedAndReleasesEverything) {
    const FailureCase& c = GetParam();
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(kIoBase));
    const std::string instance = b.install().at(0);
    c.arrange(b, instance);
    const auto id = b.start(instance);

    EXPECT_EQ(b.state(id), c.state);
    EXPECT_EQ(b.logged(), c.logged);
    // In every case, including the one whose attribute window is never mapped, the driver must
    // make no access outside the windows it mapped.
    for (const std::string& line : b.ndis().hostLog()) {
        EXPECT_EQ(line.find("outside every mapped window"), std::string::npos) << line;
    }
    // A failed start must undo its own mappings and allocations. The host reports anything left
    // with "the driver left", and the card lookup must return null.
    if (c.state == AdapterState::Failed) {
        // Nothing was left behind for the host to clean up.
        for (const std::string& line : b.ndis().hostLog()) {
            EXPECT_EQ(line.find("the driver left"), std::string::npos) << line;
        }
        EXPECT_EQ(b.card(kIoBase), nullptr);
    }
}

// Each failing case logs its step's own code, if it has one, followed by HW 0x5555.
// StateNotAllocated logs nothing at all, and AttributeWindowNotMapped keeps running with only
// BAD_IO 17 logged.
INSTANTIATE_TEST_SUITE_P(
    Table, InitFailure,
    ::testing::Values(
        FailureCase{"WrongIoBase",
                    [](DriverRig& b, const std::string& i) {
                        // 0x280 is not where the card sits, so the probe finds no adapter and logs
                        // NOT_FOUND before the final HW entry.
                        b.setKeyword(i, "IoBaseAddress", RegValue::dword(0x280));
                    },
                    AdapterState::Failed,
                    {{NOT_FOUND, 0x00010004}, {HW, 0x5555}}},
        FailureCase{"NoKeywordsAtAll",
                    [](DriverRig& b, const std::string& i) {
                        // With every keyword removed the I/O base is missing, which is logged as
                        // BAD_IO 13, the same code as ports another adapter holds.
                        for (const char* k :
                             {"Environment", "BusType", "IoBaseAddress", "InterruptNumber",
                              "PCCARDAttributeMemoryAddress", "InfrastructureMode",
                              "SupportedRates", "PowerSaveMode", "MagicPacketMode", "NodeName",
                              "SSID1"}) {
                            b.removeKeyword(i, k);
                        }
                    },
                    AdapterState::Failed,
                    {{BAD_IO, 13}, {HW, 0x5555}}},
        FailureCase{
            "ConfigurationRead",
            [](DriverRig& b, const std::string&) { HangRecordRead(b, rid::kConfiguration); },
            AdapterState::Failed,
            {{HW, 0x00020003}, {HW, 0x5555}}},
        FailureCase{"ConfigurationWrite",
                    [](DriverRig& b, const std::string&) { HangCommit(b, 1); },
                    AdapterState::Failed,
                    {{HW, 0x00030003}, {HW, 0x5555}}},
        FailureCase{"SsidRead",
                    [](DriverRig& b, const std::string&) { HangRecordRead(b, rid::kSsidList); },
                    AdapterState::Failed,
                    {{HW, 0x00040003}, {HW, 0x5555}}},
        FailureCase{"SsidWrite",
                    [](DriverRig& b, const std::string&) { HangCommit(b, 2); },
                    AdapterState::Failed,
                    {{HW, 0x00050003}, {HW, 0x5555}}},
        FailureCase{"ApListRead",
                    [](DriverRig& b, const std::string&) { HangRecordRead(b, rid::kApList); },
                    AdapterState::Failed,
                    {{HW, 0x00060003}, {HW, 0x5555}}},
        FailureCase{"ApListWrite",
                    [](DriverRig& b, const std::string&) { HangCommit(b, 3); },
                    AdapterState::Failed,
                    {{HW, 0x00070003}, {HW, 0x5555}}},
        FailureCase{"EnableNeverCompletes",
                    [](DriverRig& b, const std::string&) {
                        // A hung enable logs no step code of its own, only HW 0x5555.
                        b.adapter().setFault(sim::Fault::CommandNeverCompletes, {CMD_ENABLE, 0});
                    },
                    AdapterState::Failed,
                    {{HW, 0x5555}}},
        FailureCase{"TransmitBufferAllocation",
                    [](DriverRig& b, const std::string&) {
                        // Allocating the transmit buffers fails; the entry after it is the common
                        // HW 0x5555.
                        b.adapter().setFault(sim::Fault::AllocationFails);
                    },
                    AdapterState::Failed,
                    {{HW, 0x00080003}, {HW, 0x5555}}},
        FailureCase{"InterruptTaken",
                    [](DriverRig& b, const std::string&) { b.machine().connect(5, [] {}); },
                    AdapterState::Failed,
                    {{NO_IRQ, 5}, {HW, 0x5555}}},
        FailureCase{
            "StateNotAllocated",
            [](DriverRig& b, const std::string&) { b.ndis().host().failNextAllocations(1); },
            AdapterState::Failed,
            {}},
        FailureCase{"AttributeWindowNotMapped",
                    [](DriverRig& b, const std::string& i) {
                        // Wake-on-LAN would write the status-change registers
                        // through the window that is not there.
                        b.setKeyword(i, "PCCARDAttributeMemoryAddress",
                                     RegValue::dword(0xFFFFFC00));
                        // Mode 0 still turns Wake-on-LAN on, as the Magic0 keyword case shows. The
                        // unmapped window is logged as BAD_IO 17, but the adapter runs.
                        b.setKeyword(i, "MagicPacketMode", RegValue::dword(0));
                    },
                    AdapterState::Running,
                    {{BAD_IO, 17}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The second card sits 0x40 higher with IRQ 5 and its own attribute window. Its keyword is then
// pointed at the first card's ports.
TEST(Bringup, PortsAnotherAdapterHoldsAreRefused) {
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(kIoBase));
    b.plug(sim::AdapterResources::pcCard(kIoBase + 0x40, 5, 0xD1000));
    const auto names = b.install();
    ASSERT_EQ(b.state(b.start(names[0])), AdapterState::Running);
    b.setKeyword(names[1], "IoBaseAddress", RegValue::dword(kIoBase));

    EXPECT_EQ(b.state(b.start(names[1])), AdapterState::Failed);
    // Ports already held by another adapter are refused with the same BAD_IO 13 as a missing base.
    EXPECT_EQ(b.logged(), (Log{{BAD_IO, 13}, {HW, 0x5555}}));
    // The first adapter is untouched.
    EXPECT_TRUE(b.adapter(0).macEnabled());
    EXPECT_NE(b.card(kIoBase), nullptr);
}

TEST(Bringup, QueuedPacketsAreCompletedWhenTheAdapterIsBroughtUpAgain) {
    DriverRig b(ParkingDriverEntry);
    b.plug(sim::AdapterResources::pcCard(kIoBase));
    const auto id = b.start(b.install().at(0));
    ASSERT_EQ(b.state(id), AdapterState::Running);
    PCARD card = b.card(kIoBase);

    std::vector<NDIS_STATUS> done;
    for (int i = 0; i < 2; ++i) {
        b.ndis().host().send(id, std::vector<std::uint8_t>(60, static_cast<std::uint8_t>(i)),
                             [&done](NDIS_STATUS s) { done.push_back(s); });
    }
    b.ndis().run(1000);
    // The queue length is (tail + slots - head) % slots, which stays right across the wrap. For
    // example, head 15 and tail 1 with 16 slots gives 2.
    ASSERT_EQ((card->SendTail + kSendQueueSlots - card->SendHead) % kSendQueueSlots, 2u);
    ASSERT_TRUE(done.empty());

    // Calling InitHW directly brings the adapter up again. It completes both queued sends with
    // success and leaves head equal to tail.
    ASSERT_TRUE(InitHW(card));
    EXPECT_EQ(done, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS, NDIS_STATUS_SUCCESS}));
    EXPECT_EQ(card->SendHead, card->SendTail);
}

// The bring-up takes little more than its fixed waits (the reset's settle and
// the pause before the enable): the firmware's events end the other waits as
// soon as they come.
TEST(Bringup, TakesLittleMoreThanItsFixedWaits) {
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(0x300));
    const auto names = b.install();
    const Micros before = b.clock().now();
    ASSERT_EQ(b.state(b.start(names.at(0))), AdapterState::Running);
    const Micros took = b.clock().now() - before;
    // The fixed waits are in milliseconds, so the product with 1000 gives µs. For example, waits
    // summing to 600 ms give fixed = 600,000, and the bring-up must take under 700,000 µs.
    const Micros fixed = Micros{kResetSettleMs + kPreEnableMs} * 1000;
    EXPECT_GE(took, fixed);
    // 100'000 µs, or 100 ms, is all the slack allowed beyond the fixed waits.
    EXPECT_LT(took, fixed + 100'000) << "µs beyond the fixed waits: " << took - fixed;
}

TEST(AdapterTable, AThirtyThirdAdapterRunsButIsNotListed) {
    DriverRig b;
    std::vector<std::uint32_t> bases;
    // `i` runs up to and including kMaxAdapters, plugging kMaxAdapters + 1 ISA cards 0x40 apart
    // from 0x1000, all on IRQ 10.
    for (std::uint32_t i = 0; i <= kMaxAdapters; ++i) {
        bases.push_back(0x1000 + i * 0x40);
        b.plug(sim::AdapterResources::isa(bases.back(), 10));
    }
    const auto names = b.install();
    ASSERT_EQ(names.size(), kMaxAdapters + 1);
    std::vector<ndishost::AdapterId> ids;
    for (const auto& name : names) {
        ids.push_back(b.start(name));
        ASSERT_EQ(b.state(ids.back()), AdapterState::Running) << name;
    }
    // The table fills in start order, so slot i holds the card at bases[i]. The last card started
    // gets no slot.
    for (std::uint32_t i = 0; i < kMaxAdapters; ++i) {
        ASSERT_NE(AdapterArray[i], nullptr);
        EXPECT_EQ(AdapterArray[i]->InitialPort, bases[i]);
    }
    EXPECT_EQ(b.card(bases.back()), nullptr);
    // No query reaches the unlisted one, while a listed one answers.
    EXPECT_EQ(b.ndis().query(ids.back(), oid::kDriverVersion, std::vector<std::uint8_t>(8)).status,
              NDIS_STATUS_INVALID_OID);
    EXPECT_EQ(b.ndis().query(ids[0], oid::kDriverVersion, std::vector<std::uint8_t>(8)).status,
              NDIS_STATUS_SUCCESS);

    // Halting one frees its entry and nothing else.
    b.ndis().host().halt(ids[4]);
    EXPECT_EQ(AdapterArray[4], nullptr);
    EXPECT_EQ(AdapterArray[5]->InitialPort, bases[5]);
}

TEST(Halt, ReleasesEverythingAndLeavesTheAdapterDisabled) {
    DriverRig b;
    sim::Adapter& adapter = b.plug(sim::AdapterResources::pcCard(kIoBase));
    const auto id = b.start(b.install().at(0));
    ASSERT_EQ(b.state(id), AdapterState::Running);
    // Host log entries from this index on come from the halt alone.
    const std::size_t before = b.ndis().hostLog().size();

    b.ndis().host().halt(id);

    EXPECT_EQ(b.state(id), AdapterState::Halted);
    EXPECT_FALSE(adapter.macEnabled());
    // Halt masks all interrupts and disables the MAC.
    EXPECT_EQ(adapter.peekRegister(X200_INTEN), 0);
    EXPECT_EQ(b.card(kIoBase), nullptr);
    // The global card pointer is cleared as well as the table entry.
    EXPECT_EQ(gCard, nullptr);
    // The host reports whatever a halted driver left behind; nothing is.
    for (std::size_t i = before; i < b.ndis().hostLog().size(); ++i) {
        EXPECT_EQ(b.ndis().hostLog()[i].find("the driver left"), std::string::npos)
            << b.ndis().hostLog()[i];
    }
}

// Counts calls to the flash-step callback. It is reset just before the halt, so any tick after the
// halt shows up.
int gFlashSteps = 0;
void CountFlashStep(PVOID, PVOID, PVOID, PVOID) {
    ++gFlashSteps;
}

TEST(Halt, StopsTheFirmwareUpdateTimerToo) {
    DriverRig b;
    b.plug(sim::AdapterResources::pcCard(kIoBase));
    const auto id = b.start(b.install().at(0));
    PCARD card = b.card(kIoBase);
    ASSERT_NE(card, nullptr);
    // A firmware update with its next step pending.
    NdisMInitializeTimer(&card->FlashTimer, card->AdapterHandle, CountFlashStep, card);
    card->FlashTimerInitialized = TRUE;
    // The timer is due in 10 ms. The 1,000,000 µs run after the halt would let it fire unless halt
    // cancelled it.
    NdisMSetTimer(&card->FlashTimer, 10);
    gFlashSteps = 0;
    const std::size_t before = b.ndis().hostLog().size();

    b.ndis().host().halt(id);
    b.ndis().run(1000000);

    EXPECT_EQ(gFlashSteps, 0);
    for (std::size_t i = before; i < b.ndis().hostLog().size(); ++i) {
        EXPECT_EQ(b.ndis().hostLog()[i].find("the driver left"), std::string::npos)
            << b.ndis().hostLog()[i];
    }
}

TEST(Halt, ShutdownWithWakeOnLanKeepsTheMacListening) {
    DriverRig b;
    sim::Adapter& adapter = b.plug(sim::AdapterResources::pcCard(kIoBase));
    const std::string instance = b.install().at(0);
    // MagicPacketMode 7 turns Wake-on-LAN on; the keyword tests show it leaves the magic word as
    // the adapter held it.
    b.setKeyword(instance, "MagicPacketMode", RegValue::dword(7));
    const auto id = b.start(instance);
    ASSERT_EQ(b.state(id), AdapterState::Running);
    // Magic-packet mode asks the card to signal status changes.
    EXPECT_EQ(adapter.peekAttribute(ATTR_CCSR) & CCSR_SIGNAL_CHANGE, CCSR_SIGNAL_CHANGE);
    EXPECT_EQ(adapter.peekAttribute(ATTR_PRR), PRR_ALL);

    b.ndis().host().shutdownSystem();

    // Shutdown masks interrupts but leaves the MAC enabled, so it can still receive the magic
    // packet.
    EXPECT_EQ(adapter.peekRegister(X200_INTEN), 0);
    EXPECT_TRUE(adapter.macEnabled()) << "magic-packet mode instead of disabling";
}

}  // namespace
}  // namespace corvex::driver::testing
