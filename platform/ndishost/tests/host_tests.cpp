// The host with a small test miniport on the tests' own bus, on virtual
// time: keywords, serialization of the ISR, deferred handler and timers,
// requests, sends, receives, resources, the event log and halting.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/ndishost/host_core.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "platform/ndishost/tests/fake_device.h"
#include "platform/ndishost/tests/fake_miniport.h"

namespace corvex::ndishost {
namespace {

using namespace ndis;
using testing::FakeAdapter;
using testing::FakeBus;
using testing::FakeDevice;
using testing::script;

// The two bases lie far enough apart that their 16-port ranges do not overlap. Both devices share
// one interrupt line.
constexpr std::uint32_t kBase1 = 0x300;
constexpr std::uint32_t kBase2 = 0x340;
constexpr std::uint32_t kIrq = 10;

// Byte i is (i*7+1) mod 256. Since 7 is odd, positions 0 to 255 all differ, so a misplaced byte
// shows up in comparisons; bytes 0 to 3 are 1, 8, 15, 22.
std::vector<std::uint8_t> frameOf(std::size_t length) {
    std::vector<std::uint8_t> f(length);
    for (std::size_t i = 0; i < length; ++i) {
        f[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return f;
}

// Looks for a substring in each line, so log checks can match part of a message.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& l : lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Members are built in declaration order: the clock, the bus, the two devices (which attach their
// ports) and then the rig. Everything the rig's host reaches therefore exists before it and is
// destroyed after it.
class Host : public ::testing::Test {
  protected:
    Host()
        : bus_(clock_),
          device1_(bus_, kBase1, kIrq),
          device2_(bus_, kBase2, kIrq),
          bed_(clock_, HostMachine{&bus_, &bus_, &bus_, &bus_}) {
        testing::resetScript();
        // Two ISA instances on the same IRQ. installDefaults returns their instance names in
        // order, and names_ indexes them.
        names_ = bed_.installDefaults(
            {{NdisInterfaceIsa, kBase1, kIrq, 0, 0}, {NdisInterfaceIsa, kBase2, kIrq, 0, 0}});
        EXPECT_EQ(names_.size(), 2u);
        EXPECT_TRUE(bed_.loadDriver(testing::FakeDriverEntry));
    }
    ~Host() override {
        bed_.host().haltAll();  // the Halt handlers free the test driver's adapters
        // Frees any adapter Halt did not remove and drops hooks that capture the test's locals.
        testing::resetScript();
    }

    // Starts the first instance and checks that it is Running; adapter(0) is then its FakeAdapter.
    AdapterId startFirst() {
        const AdapterId id = bed_.start(names_[0]);
        EXPECT_EQ(bed_.host().adapter(id).state, AdapterState::Running);
        return id;
    }
    // at() throws when no adapter has that index, for example when Initialize failed.
    FakeAdapter& adapter(std::size_t i = 0) { return *script().adapters.at(i); }
    std::vector<std::string>& trace() { return script().trace; }

    VirtualClock clock_;
    FakeBus bus_;
    FakeDevice device1_;
    FakeDevice device2_;
    testing::NdisRig bed_;
    std::vector<std::string> names_;
};

// --- Keywords ---------------------------------------------------------------

TEST_F(Host, ReadsKeywordsByTheirStoredAndAskedTypes) {
    // IoBaseAddress, written by installDefaults, is checked as stored; the values below are text.
    const std::string& inst = names_[0];
    // The same kind of text is read back in base 16 or base 10, depending on the type the driver
    // asks for.
    ASSERT_TRUE(bed_.setKeyword(inst, "HexText", RegValue::sz("1F")));
    ASSERT_TRUE(bed_.setKeyword(inst, "DecText", RegValue::sz("25")));
    ASSERT_TRUE(bed_.setKeyword(inst, "NodeName", RegValue::sz("Caf\xC3\xA9")));
    ASSERT_TRUE(bed_.setKeyword(inst, "NetworkAddress", RegValue::sz("001d7a4c3001")));

    std::vector<testing::Keyword> seen;
    std::vector<std::uint8_t> address;
    // The hook opens its own configuration handle, closes it, and then calls standardInitialize,
    // which opens the configuration again; the adapter must still reach Running.
    script().initialize = [&](FakeAdapter& a, NDIS_HANDLE context) {
        NDIS_STATUS status;
        NDIS_HANDLE config;
        NdisOpenConfiguration(&status, &config, context);
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
        seen.push_back(testing::readKeyword(config, u"IoBaseAddress", NdisParameterHexInteger));
        seen.push_back(testing::readKeyword(config, u"HexText", NdisParameterHexInteger));
        seen.push_back(testing::readKeyword(config, u"DecText", NdisParameterInteger));
        seen.push_back(testing::readKeyword(config, u"NodeName", NdisParameterString));
        seen.push_back(
            testing::readKeyword(config, u"MediaDisconnectDamper", NdisParameterInteger));
        // A lower-case spelling of the keyword stored as HexText.
        seen.push_back(testing::readKeyword(config, u"hextext", NdisParameterHexInteger));
        PVOID bytes = nullptr;
        UINT length = 0;
        // The stored address is twelve hex digits of text, read back as six bytes.
        NdisReadNetworkAddress(&status, &bytes, &length, config);
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
        if (status == NDIS_STATUS_SUCCESS) {
            address.assign(static_cast<std::uint8_t*>(bytes),
                           static_cast<std::uint8_t*>(bytes) + length);
        }
        NdisCloseConfiguration(config);
        return testing::standardInitialize(a, context);
    };
    startFirst();

    // One entry for each readKeyword call in the hook, in order.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_TRUE(seen[0].ok);  // REG_DWORD, taken as it is
    EXPECT_EQ(seen[0].type, NdisParameterInteger);
    EXPECT_EQ(seen[0].integer, kBase1);
    EXPECT_EQ(seen[1].integer, 0x1Fu);  // text of a hex keyword: base 16
    EXPECT_EQ(seen[1].type, NdisParameterHexInteger);
    EXPECT_EQ(seen[2].integer, 25u);  // text of a dec keyword: base 10
    EXPECT_EQ(seen[3].type, NdisParameterString);
    EXPECT_EQ(seen[3].wide, u"Caf\u00E9");  // UTF-16 in the NT environment
    EXPECT_FALSE(seen[4].ok);               // absent: the driver keeps its default
    EXPECT_TRUE(seen[5].ok);                // names compare without case
    EXPECT_EQ(address, (std::vector<std::uint8_t>{0x00, 0x1D, 0x7A, 0x4C, 0x30, 0x01}));
}

TEST_F(Host, StringsAreEightBitInTheWindows9xEnvironmentAndWritesReachTheRegistry) {
    // An Environment of 0 selects the 8-bit string form that the test's name describes.
    ASSERT_TRUE(bed_.setKeyword(names_[0], "Environment", RegValue::dword(0)));
    ASSERT_TRUE(bed_.setKeyword(names_[0], "NodeName", RegValue::sz("Caf\xC3\xA9")));
    testing::Keyword name;
    script().initialize = [&](FakeAdapter& a, NDIS_HANDLE context) {
        NDIS_STATUS status;
        NDIS_HANDLE config;
        NdisOpenConfiguration(&status, &config, context);
        name = testing::readKeyword(config, u"NodeName", NdisParameterString);

        NDIS_STRING keyword = NDIS_STRING_CONST("NetworkAddress");
        NDIS_CONFIGURATION_PARAMETER p{};
        p.ParameterType = NdisParameterString;
        // In this environment, a driver's string is 8-bit. A char array therefore goes through the
        // wide-pointer field, with Length 12 bytes and room for a terminator in MaximumLength.
        char text[] = "001d7a4c3001";
        p.ParameterData.StringData.Length = 12;
        p.ParameterData.StringData.MaximumLength = 13;
        p.ParameterData.StringData.Buffer = reinterpret_cast<PWSTR>(text);
        NdisWriteConfiguration(&status, config, &keyword, &p);
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);

        NDIS_STRING damper = NDIS_STRING_CONST("MediaDisconnectDamper");
        // The same parameter struct is reused for an integer write.
        p.ParameterType = NdisParameterInteger;
        p.ParameterData.IntegerData = 4;
        NdisWriteConfiguration(&status, config, &damper, &p);
        EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
        NdisCloseConfiguration(config);
        return testing::standardInitialize(a, context);
    };
    startFirst();

    ASSERT_TRUE(name.ok);
    // The narrow form has one byte where the stored UTF-8 text had two.
    EXPECT_EQ(name.narrow, "Caf\xE9");
    RegValue v;
    ASSERT_TRUE(bed_.registry()
                    .queryValue(Hive::LocalMachine, parametersKey(names_[0]), "NetworkAddress", v)
                    .ok());
    EXPECT_EQ(v, RegValue::sz("001d7a4c3001"));
    ASSERT_TRUE(
        bed_.registry()
            .queryValue(Hive::LocalMachine, parametersKey(names_[0]), "MediaDisconnectDamper", v)
            .ok());
    EXPECT_EQ(v, RegValue::dword(4));
}

TEST_F(Host, MissingParametersFailTheOpenAndTheAdapter) {
    // A name that installDefaults did not create, so no parameters key exists for it.
    const AdapterId id = bed_.start("WL22509");
    EXPECT_EQ(bed_.host().adapter(id).state, AdapterState::Failed);
    EXPECT_TRUE(contains(bed_.hostLog(), "no parameters key"));
}

// --- Serialization ------------------------------------------------------------

TEST_F(Host, InterruptRunsIsrThenDeferredHandlerBetweenHandlersNeverInsideOne) {
    const AdapterId id = startFirst();
    trace().clear();
    // The query hook raises an event on its own device and busy-waits. The interrupt rises during
    // the query, but the ISR and the DPC must appear only after query-end.
    script().query = [&](FakeAdapter& a, NDIS_OID, PVOID, ULONG, PULONG, PULONG) {
        // The device completes something at once; the handler busy-waits.
        NdisRawWritePortUshort(a.ioBase + FakeDevice::kRaise, 0x0010);
        // The stall moves virtual time while the handler runs, so the zero-delay interrupt
        // delivery falls due inside it.
        NdisStallExecution(100);
        trace().push_back("query-end");
        return NDIS_STATUS_SUCCESS;
    };
    const auto r = bed_.query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4));
    EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS);
    // The default trace prints the OID as eight hex digits, so OID_GEN_LINK_SPEED shows as
    // query:00010107.
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"query:00010107", "query-end", "isr:0010", "dpc:0010"}));
    // The deferred handler acknowledged the event and unmasked the device.
    EXPECT_EQ(device1_.events(), 0);
    EXPECT_EQ(device1_.mask(), 0xFFFF);

    // An event raised while the deferred handler runs comes back as a new
    // interrupt once the handler unmasks the device.
    trace().clear();
    bool once = true;
    // Raises a second event only on the first deferred run, so the chain stops after one extra
    // interrupt.
    script().deferred = [&](FakeAdapter& a) {
        if (once) {
            once = false;
            NdisRawWritePortUshort(a.ioBase + FakeDevice::kRaise, 0x0004);
        }
    };
    // Raised from the test, outside any handler; run(0) lets the zero-delay delivery run without
    // moving time.
    device1_.raise(0x0003);
    bed_.run(0);
    // 0003 is acknowledged before the hook raises 0004, so 0004 is latched by its own ISR after
    // the unmask.
    EXPECT_EQ(trace(), (std::vector<std::string>{"isr:0003", "dpc:0003", "isr:0004", "dpc:0004"}));
}

TEST_F(Host, SharedLineServesEveryAdapterOnIt) {
    startFirst();
    const AdapterId second = bed_.start(names_[1]);
    ASSERT_EQ(bed_.host().adapter(second).state, AdapterState::Running);
    trace().clear();
    // Only the second device raises, but both adapters' ISRs sit on the shared line.
    device2_.raise(0x0001);
    bed_.run(0);
    // The first adapter's ISR sees nothing of its own; the second claims it.
    EXPECT_EQ(trace(), (std::vector<std::string>{"isr:0001", "dpc:0001"}));
    EXPECT_EQ(device2_.events(), 0);
    // The adapter at index 1 is the one on the second base, so the claim came from it.
    EXPECT_EQ(adapter(1).ioBase, kBase2);
}

TEST_F(Host, TimerCallbacksWaitForTheRunningHandler) {
    const AdapterId id = startFirst();
    trace().clear();
    Micros firedAt = 0;
    script().timer = [&](FakeAdapter&) { firedAt = clock_.now(); };
    const Micros start = clock_.now();
    script().query = [&](FakeAdapter& a, NDIS_OID, PVOID, ULONG, PULONG, PULONG) {
        // The timer is set for 1 ms and the stall lasts 5000 µs, so the timer falls due in the
        // middle of the handler.
        NdisMSetTimer(&a.timer, 1);
        NdisStallExecution(5000);  // the timer falls due in the middle
        trace().push_back("query-end");
        return NDIS_STATUS_SUCCESS;
    };
    bed_.query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4));
    bed_.run(10'000);
    EXPECT_EQ(trace(), (std::vector<std::string>{"query:00010107", "query-end", "timer"}));
    // firedAt is at least start + 5000 because the callback waited for the stall to end.
    EXPECT_GE(firedAt, start + 5000);
}

TEST_F(Host, CancellingATimerWhoseCallbackWaitsKeepsItFromRunning) {
    const AdapterId id = startFirst();
    BOOLEAN cancelledWaiting = FALSE;
    // Starts TRUE, so the check sees the host write FALSE.
    BOOLEAN cancelledIdle = TRUE;
    BOOLEAN cancelledSet = FALSE;
    script().query = [&](FakeAdapter& a, NDIS_OID oid, PVOID, ULONG, PULONG, PULONG) {
        // Query 1 cancels a timer that has fired but whose callback still waits behind the running
        // handler. The second cancel finds nothing set.
        if (oid == 1) {
            NdisMSetTimer(&a.timer, 1);
            NdisStallExecution(2000);  // fired: the callback waits in the queue
            NdisMCancelTimer(&a.timer, &cancelledWaiting);
            NdisMCancelTimer(&a.timer, &cancelledIdle);  // nothing set any more
        } else {
            // Query 2 re-arms a set timer to 100 ms and then cancels it before it falls due.
            NdisMSetTimer(&a.timer, 50);
            NdisMSetTimer(&a.timer, 100);  // re-arming moves it
            NdisMCancelTimer(&a.timer, &cancelledSet);
        }
        return NDIS_STATUS_SUCCESS;
    };
    bed_.query(id, 1, std::vector<std::uint8_t>(4));
    bed_.query(id, 2, std::vector<std::uint8_t>(4));
    // A full second of virtual time would fire either timer had its cancel not held.
    bed_.run(1'000'000);
    EXPECT_TRUE(cancelledWaiting);
    EXPECT_FALSE(cancelledIdle);
    EXPECT_TRUE(cancelledSet);
    EXPECT_FALSE(contains(trace(), "timer"));
}

// --- Requests -------------------------------------------------------------------

// Drivers need not answer a query for the packet filter: the host keeps what
// the sets leave, from the moment each is queued, so a protocol that starts
// next builds on it; a set the driver refuses leaves the filter before it.
TEST_F(Host, ThePacketFilterIsKeptAsTheSetsLeaveIt) {
    const AdapterId id = startFirst();
    auto filter = [](ULONG v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // Refuses any packet filter with the promiscuous bit and accepts every other set.
    script().set = [](FakeAdapter&, NDIS_OID oid, PVOID buffer, ULONG length, PULONG read, PULONG) {
        ULONG v = 0;
        std::memcpy(&v, buffer, 4);
        *read = length;
        return oid == OID_GEN_CURRENT_PACKET_FILTER && (v & NDIS_PACKET_TYPE_PROMISCUOUS) != 0
                   ? NDIS_STATUS_NOT_SUPPORTED
                   : NDIS_STATUS_SUCCESS;
    };
    // No filter is known before any set, and none for an id no adapter has.
    EXPECT_EQ(bed_.host().packetFilter(id), std::nullopt);
    EXPECT_EQ(bed_.host().packetFilter(id + 5), std::nullopt);
    // Queued directly on the host with no completion; the filter is recorded at queue time, before
    // the driver sees it.
    bed_.host().set(id, OID_GEN_CURRENT_PACKET_FILTER, filter(NDIS_PACKET_TYPE_ALL_MULTICAST), {});
    EXPECT_EQ(bed_.host().packetFilter(id), NDIS_PACKET_TYPE_ALL_MULTICAST) << "when queued";
    EXPECT_EQ(
        bed_.set(id, OID_GEN_CURRENT_PACKET_FILTER, filter(NDIS_PACKET_TYPE_PROMISCUOUS)).status,
        NDIS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(bed_.host().packetFilter(id), NDIS_PACKET_TYPE_ALL_MULTICAST) << "refused";
    // A set of another code leaves the recorded filter alone.
    EXPECT_EQ(bed_.set(id, OID_GEN_CURRENT_LOOKAHEAD, filter(64)).status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(bed_.host().packetFilter(id), NDIS_PACKET_TYPE_ALL_MULTICAST) << "other codes";
}

TEST_F(Host, RequestsRunOneAtATimeAndPendingOnesCompleteLater) {
    // Codes the fake miniport gives a meaning of its own: the host passes any
    // code through untouched.
    constexpr NDIS_OID kSlowQuery = 0x00FF0001;
    constexpr NDIS_OID kSizedQuery = 0x00FF0002;
    const AdapterId id = startFirst();
    trace().clear();
    PVOID pendingBuffer = nullptr;
    PULONG pendingWritten = nullptr;
    // The slow query keeps the buffer and written pointers and pends. The timer callback fills
    // them 20 ms later and completes the query, which lets the queued set run.
    script().query = [&](FakeAdapter& a, NDIS_OID oid, PVOID buffer, ULONG, PULONG written,
                         PULONG) {
        if (oid == kSlowQuery) {
            pendingBuffer = buffer;
            pendingWritten = written;
            NdisMSetTimer(&a.timer, 20);
            return NDIS_STATUS_PENDING;
        }
        *written = 0;
        return NDIS_STATUS_SUCCESS;
    };
    script().timer = [&](FakeAdapter& a) {
        const ULONG value = 0x0000ABCD;
        NdisMoveMemory(pendingBuffer, &value, 4);
        *pendingWritten = 4;
        NdisMQueryInformationComplete(a.handle, NDIS_STATUS_SUCCESS);
    };
    std::vector<RequestResult> results;
    std::vector<Micros> times;
    // Each completion records its result and the time, so the order of results is the order of
    // completion.
    const auto record = [&](const RequestResult& r) {
        results.push_back(r);
        times.push_back(clock_.now());
    };
    const Micros start = clock_.now();
    // Queued back to back: the set must not reach the driver while the query pends.
    bed_.host().query(id, kSlowQuery, std::vector<std::uint8_t>(4), record);
    bed_.host().set(id, OID_GEN_CURRENT_LOOKAHEAD, {0x10, 0, 0, 0}, record);
    bed_.run(100'000);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, NDIS_STATUS_SUCCESS);
    EXPECT_EQ(results[0].bytesDone, 4u);
    EXPECT_EQ(results[0].buffer, (std::vector<std::uint8_t>{0xCD, 0xAB, 0, 0}));
    // The 20 ms timer is 20'000 µs after the start.
    EXPECT_GE(times[0], start + 20'000);
    // The default Set reports all four bytes read.
    EXPECT_EQ(results[1].bytesDone, 4u);
    // The set waited for the pending query.
    EXPECT_EQ(trace(), (std::vector<std::string>{"query:00FF0001", "timer", "set:0001010F"}));

    // A null buffer reaches the driver as a null buffer.
    PVOID seenBuffer = &seenBuffer;
    // seenBuffer starts out pointing at itself, so only a null passed by the host makes the check
    // pass.
    script().query = [&](FakeAdapter&, NDIS_OID, PVOID buffer, ULONG length, PULONG,
                         PULONG needed) {
        seenBuffer = buffer;
        *needed = length + 12;
        return NDIS_STATUS_INVALID_LENGTH;
    };
    // An empty buffer, so length is 0 and the hook asks for 0 + 12; bytesNeeded reads 12.
    const auto sized = bed_.query(id, kSizedQuery, {});
    EXPECT_EQ(seenBuffer, nullptr);
    EXPECT_EQ(sized.status, NDIS_STATUS_INVALID_LENGTH);
    EXPECT_EQ(sized.bytesNeeded, 12u);
}

// --- Frames -----------------------------------------------------------------------

TEST_F(Host, SendsReachTheDriverAsHeaderAndPayloadAndComplete) {
    const AdapterId id = startFirst();
    std::vector<UINT> buffers;
    std::vector<std::uint8_t> copied;
    // Walks the packet's buffer chain, noting each length and copying the bytes. It then holds the
    // packet and raises event 2, so the deferred handler completes it.
    script().send = [&](FakeAdapter& a, PNDIS_PACKET packet) {
        UINT count = 0;
        PNDIS_BUFFER b = nullptr;
        NdisQueryPacket(packet, nullptr, &count, &b, nullptr);
        while (b != nullptr) {
            PVOID va;
            UINT len;
            NdisQueryBuffer(b, &va, &len);
            buffers.push_back(len);
            copied.insert(copied.end(), static_cast<std::uint8_t*>(va),
                          static_cast<std::uint8_t*>(va) + len);
            NdisGetNextBuffer(b, &b);
        }
        // Completed later, from the deferred handler.
        a.sends.push_back(packet);
        NdisRawWritePortUshort(a.ioBase + FakeDevice::kRaise, 0x0002);
        return NDIS_STATUS_PENDING;
    };
    script().deferred = [&](FakeAdapter& a) {
        // exchange takes the held packets and leaves the adapter's list empty before any
        // completion runs.
        for (PNDIS_PACKET p : std::exchange(a.sends, {})) {
            NdisMSendComplete(a.handle, p, NDIS_STATUS_SUCCESS);
        }
    };
    const auto frame = frameOf(60);
    // bed_.send runs virtual time until NdisMSendComplete reports, which happens only in the
    // raised interrupt's DPC.
    EXPECT_EQ(bed_.send(id, frame), NDIS_STATUS_SUCCESS);
    // A 60-byte frame arrives as a 14-byte header buffer and a 46-byte payload buffer.
    EXPECT_EQ(buffers, (std::vector<UINT>{14, 46}));
    EXPECT_EQ(copied, frame);
    EXPECT_TRUE(contains(trace(), "dpc:0002"));
}

TEST_F(Host, SendRefusedForResourcesIsOfferedAgainAfterTheNextInterrupt) {
    const AdapterId id = startFirst();
    int offers = 0;
    script().send = [&](FakeAdapter&, PNDIS_PACKET) {
        // The first offer is refused for resources; any later offer succeeds at once.
        return ++offers == 1 ? NDIS_STATUS_RESOURCES : NDIS_STATUS_SUCCESS;
    };
    std::optional<NDIS_STATUS> result;
    bed_.host().send(id, frameOf(20), [&](NDIS_STATUS s) { result = s; });
    bed_.run(1000);
    // There is no completion yet: the host holds the packet rather than failing it.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(offers, 1);
    device1_.raise(0x0002);  // a transmit buffer came back
    bed_.run(1000);
    // The interrupt's DPC led to exactly one more offer, which succeeded.
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(result, NDIS_STATUS_SUCCESS);
}

TEST_F(Host, PartialLookaheadIsCompletedThroughTransferData) {
    const AdapterId id = startFirst();
    const auto frame = frameOf(100);
    // Indicates the 14-byte header with only 10 lookahead bytes of an 86-byte payload, so the host
    // must fetch the rest through TransferData.
    script().deferred = [&](FakeAdapter& a) {
        NdisMEthIndicateReceive(a.handle, &a, const_cast<std::uint8_t*>(frame.data()), 14,
                                const_cast<std::uint8_t*>(frame.data() + 14), 10, 86);
        NdisMEthIndicateReceiveComplete(a.handle);
    };
    // The offset counts from the payload's start, hence the +14 into the frame.
    script().transfer = [&](FakeAdapter&, PNDIS_PACKET packet, PUINT transferred, UINT offset,
                            UINT count) {
        PNDIS_BUFFER b;
        NdisQueryPacket(packet, nullptr, nullptr, &b, nullptr);
        PVOID va;
        UINT len;
        NdisQueryBuffer(b, &va, &len);
        EXPECT_EQ(len, count);
        std::memcpy(va, frame.data() + 14 + offset, count);
        *transferred = count;
        return NDIS_STATUS_SUCCESS;
    };
    device1_.raise(0x0001);
    bed_.run(0);
    ASSERT_EQ(bed_.receivedFrames().size(), 1u);
    EXPECT_EQ(bed_.receivedFrames()[0].adapter, id);
    // The protocol gets the whole 100-byte frame: header, lookahead and transferred bytes joined.
    EXPECT_EQ(bed_.receivedFrames()[0].frame, frame);
    EXPECT_EQ(bed_.receiveCompletes(), 1u);
    // The transfer starts after the 10 lookahead bytes and covers the remaining 86 - 10 = 76.
    EXPECT_TRUE(contains(trace(), "transfer:10+76"));
}

// --- Resources -------------------------------------------------------------------

TEST_F(Host, PortRangesAreExclusiveAndFreedAtHalt) {
    // Both instances point at the same ports.
    ASSERT_TRUE(bed_.setKeyword(names_[1], "IoBaseAddress", RegValue::dword(kBase1 + 8)));
    // With the second base at 0x308, its 16 ports overlap the first adapter's 0x300 to 0x30F, so
    // the second start fails.
    const AdapterId first = startFirst();
    const AdapterId second = bed_.start(names_[1]);
    EXPECT_EQ(bed_.host().adapter(second).state, AdapterState::Failed);
    EXPECT_TRUE(contains(bed_.hostLog(), "conflict with those of WL22501"));

    // Halting the first adapter frees its range, and the same instance then starts.
    bed_.host().halt(first);
    const AdapterId again = bed_.start(names_[1]);
    EXPECT_EQ(bed_.host().adapter(again).state, AdapterState::Running);
}

TEST_F(Host, SystemBoardPortsAreNeverGranted) {
    // Base 0 lies in the ports the host never grants, so standardInitialize's port registration
    // fails and it logs the error.
    ASSERT_TRUE(bed_.setKeyword(names_[0], "IoBaseAddress", RegValue::dword(0)));
    const AdapterId id = bed_.start(names_[0]);
    EXPECT_EQ(bed_.host().adapter(id).state, AdapterState::Failed);
    // The driver's own log entry is kept in the event log.
    const auto log = bed_.eventLog();
    // Exactly the one entry standardInitialize writes, with its code and its single value.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].adapter, names_[0]);
    EXPECT_EQ(log[0].code, NDIS_ERROR_CODE_BAD_IO_BASE_ADDRESS);
    EXPECT_EQ(log[0].values, std::vector<std::uint32_t>{13});
    EXPECT_EQ(log[0].time, "2001-05-14 09:30:00");
}

// Backs a 2048-byte window of bus memory with an array; at() throws for an offset beyond it.
class AttributeMemory final : public FakeBus::Memory {
  public:
    std::uint8_t readByte(std::uint32_t offset) override { return bytes.at(offset); }
    void writeByte(std::uint32_t offset, std::uint8_t value) override { bytes.at(offset) = value; }
    std::array<std::uint8_t, 2048> bytes{};
};

TEST_F(Host, MappedWindowsReachBusMemoryAndLeftoversAreReleased) {
    AttributeMemory attribute;
    // Attached at 0xD0000, the physical address the driver maps in Initialize.
    bus_.attachMemory(0xD0000, 2048, attribute);
    attribute.bytes[0x3E2] = 0x11;
    PUCHAR window = nullptr;
    UCHAR before = 0;
    UCHAR outside = 0;
    script().initialize = [&](FakeAdapter& a, NDIS_HANDLE context) {
        NDIS_PHYSICAL_ADDRESS pa{0xD0000};
        PVOID va = nullptr;
        EXPECT_EQ(NdisMMapIoSpace(&va, a.handle, pa, 2048), NDIS_STATUS_SUCCESS);
        window = static_cast<PUCHAR>(va);
        NdisReadRegisterUchar(window + 0x3E2, &before);
        NdisWriteRegisterUchar(window + 0x3E0, 0x45);
        // A 16-bit write lands low byte first: 0xEF at 0x100, 0xBE at 0x101.
        NdisWriteRegisterUshort(reinterpret_cast<PUSHORT>(window + 0x100), 0xBEEF);
        NdisReadRegisterUchar(window + 2048, &outside);  // one past the end
        // Not unmapped: the host releases it after halt.
        return testing::standardInitialize(a, context);
    };
    const AdapterId id = startFirst();
    EXPECT_EQ(before, 0x11);
    EXPECT_EQ(attribute.bytes[0x3E0], 0x45);
    EXPECT_EQ(attribute.bytes[0x100], 0xEF);
    EXPECT_EQ(attribute.bytes[0x101], 0xBE);
    // The read past the window reaches no mapping and reads all ones, and the host logs it.
    EXPECT_EQ(outside, 0xFF);
    EXPECT_TRUE(contains(bed_.hostLog(), "outside every mapped window"));

    bed_.host().halt(id);
    // The window left mapped is counted at halt, and the host's window table is empty afterwards.
    EXPECT_TRUE(contains(bed_.hostLog(), "left 1 memory window(s) mapped"));
    EXPECT_TRUE(bed_.host().core().windows.empty());
    // Detached here because attribute is a local that ends before the bus.
    bus_.detach(&attribute);
}

// A PCI function with the base address registers of a dual-range adapter.
class PciAdapterConfig final : public FakeBus::ConfigSpace {
  public:
    PciAdapterConfig() {
        put16(0x00, 0x1D7A);
        put16(0x02, 0x7300);
        put32(0x10, 0xE000 | 1);  // I/O, 64 ports
        put32(0x14, 0xE100 | 1);  // I/O, 16 ports
        put32(0x18, 0xFEB00000);  // memory, 128 bytes
        put32(0x1C, 0xFEA00000);  // memory, 4 KB
        put32(0x20, 0xFE900000);  // memory, 4 KB
        config[0x3C] = 11;
    }
    std::uint8_t readConfig(std::uint32_t offset) override { return config.at(offset); }
    void writeConfig(std::uint32_t offset, std::uint8_t value) override {
        if (offset >= 0x24 && offset < 0x28) {
            return;  // the sixth register is not implemented: it stays zero
        }
        config.at(offset) = value;
        // Acts once per register, on the write of its top byte, when the whole value is in place.
        // Example: writing all ones, as PCI sizing does, to 0x18 leaves 0xFFFFFF80, from which a
        // size of 0x80 follows.
        if (offset >= 0x10 && offset < 0x24 && (offset & 3) == 3) {
            // A register decodes only its size's address bits; its type bits
            // are fixed.
            const std::uint32_t bar = offset & ~3u;
            static constexpr std::uint32_t kSizes[] = {0x40, 0x10, 0x80, 0x1000, 0x1000};
            static constexpr std::uint32_t kTypes[] = {1, 1, 0, 0, 0};
            // The index runs from 0 to 4 for registers 0x10 to 0x20.
            const std::uint32_t index = (bar - 0x10) / 4;
            put32(bar, (get32(bar) & ~(kSizes[index] - 1)) | kTypes[index]);
        }
    }
    // Assembles four configuration bytes, low byte first.
    std::uint32_t get32(std::uint32_t o) const {
        return config[o] | (config[o + 1] << 8) | (config[o + 2] << 16) |
               (static_cast<std::uint32_t>(config[o + 3]) << 24);
    }
    void put16(std::uint32_t o, std::uint16_t v) {
        config[o] = static_cast<std::uint8_t>(v);
        config[o + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::uint32_t o, std::uint32_t v) {
        put16(o, static_cast<std::uint16_t>(v));
        put16(o + 2, static_cast<std::uint16_t>(v >> 16));
    }
    std::array<std::uint8_t, 256> config{};
};

TEST_F(Host, PciSlotResourcesComeFromConfigurationSpace) {
    PciAdapterConfig function;
    // Slot 9 holds the function; slot 10 is left empty.
    bus_.attachSlot(9, function);
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
    NDIS_STATUS emptySlot = NDIS_STATUS_SUCCESS;
    USHORT vendor = 0;
    script().initialize = [&](FakeAdapter& a, NDIS_HANDLE context) {
        // Two bytes at offset 0 give the vendor ID; the call returns the number of bytes moved.
        EXPECT_EQ(NdisReadPciSlotInformation(a.handle, 9, 0, &vendor, 2), 2u);
        PNDIS_RESOURCE_LIST list = nullptr;
        EXPECT_EQ(NdisMPciAssignResources(a.handle, 9, &list), NDIS_STATUS_SUCCESS);
        if (list != nullptr) {
            resources.assign(list->PartialDescriptors, list->PartialDescriptors + list->Count);
        }
        // An empty slot moves no bytes and reads all ones, which the host reports as adapter not
        // found.
        emptySlot = NdisMPciAssignResources(a.handle, 10, &list);
        return testing::standardInitialize(a, context);
    };
    startFirst();
    bus_.detach(&function);

    EXPECT_EQ(vendor, 0x1D7A);
    EXPECT_EQ(emptySlot, NDIS_STATUS_ADAPTER_NOT_FOUND);
    // Five ranges plus one interrupt.
    ASSERT_EQ(resources.size(), 6u);
    const auto port = [&](std::size_t i, std::int64_t start, ULONG length) {
        EXPECT_EQ(resources[i].Type, CmResourceTypePort) << i;
        EXPECT_EQ(resources[i].u.Port.Start.QuadPart, start) << i;
        EXPECT_EQ(resources[i].u.Port.Length, length) << i;
    };
    const auto memory = [&](std::size_t i, std::int64_t start, ULONG length) {
        EXPECT_EQ(resources[i].Type, CmResourceTypeMemory) << i;
        EXPECT_EQ(resources[i].u.Memory.Start.QuadPart, start) << i;
        EXPECT_EQ(resources[i].u.Memory.Length, length) << i;
    };
    port(0, 0xE000, 0x40);
    port(1, 0xE100, 0x10);
    memory(2, 0xFEB00000, 0x80);
    memory(3, 0xFEA00000, 0x1000);
    memory(4, 0xFE900000, 0x1000);
    EXPECT_EQ(resources[5].Type, CmResourceTypeInterrupt);
    EXPECT_EQ(resources[5].u.Interrupt.Level, 11u);
    // Sizing left the registers as they were, and decoding is on.
    EXPECT_EQ(function.get32(0x10), 0xE001u);
    // Bits 0 and 1 of the command register, I/O and memory decoding, are both set.
    EXPECT_EQ(function.config[0x04] & 3, 3);
}

// --- Halting and failures -----------------------------------------------------------

TEST_F(Host, HaltReleasesWhatTheDriverLeftAndNoTimerRunsAfterIt) {
    const AdapterId id = startFirst();
    // Sets a 500 ms timer and clears the flags, so Halt neither cancels the timer nor deregisters
    // the interrupt, and the host must clean up both.
    script().query = [&](FakeAdapter& a, NDIS_OID, PVOID, ULONG, PULONG, PULONG) {
        NdisMSetTimer(&a.timer, 500);
        a.timerInitialized = false;     // its Halt handler forgets the timer
        a.interruptRegistered = false;  // and the interrupt
        return NDIS_STATUS_SUCCESS;
    };
    bed_.query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4));
    bed_.host().halt(id);
    EXPECT_EQ(bed_.host().adapter(id).state, AdapterState::Halted);
    EXPECT_TRUE(contains(bed_.hostLog(), "left 1 timer(s) set"));
    EXPECT_TRUE(contains(bed_.hostLog(), "left 1 interrupt registration(s)"));
    trace().clear();
    device1_.raise(0x0001);
    // A second of virtual time covers the 500 ms timer, and the raised event would reach the freed
    // adapter's ISR if its registration remained.
    bed_.run(1'000'000);
    EXPECT_TRUE(trace().empty());  // neither the timer nor the ISR of freed state

    // The host goes on serving the next adapter on the same line.
    const AdapterId next = bed_.start(names_[1]);
    // The next instance shares the line the halted adapter had registered on, and it still starts.
    EXPECT_EQ(bed_.host().adapter(next).state, AdapterState::Running);
    // Requests to a halted adapter are answered at once.
    EXPECT_EQ(bed_.query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4)).status,
              NDIS_STATUS_ADAPTER_NOT_READY);
}

TEST_F(Host, DriverEntryFailureAndMissingAttributesAreReported) {
    // A driver whose Initialize never calls NdisMSetAttributes does not run.
    script().initialize = [](FakeAdapter&, NDIS_HANDLE) { return NDIS_STATUS_SUCCESS; };
    const AdapterId id = bed_.start(names_[0]);
    EXPECT_EQ(bed_.host().adapter(id).state, AdapterState::Failed);
    EXPECT_TRUE(contains(bed_.hostLog(), "without calling NdisMSetAttributes"));
    EXPECT_FALSE(bed_.loadDriver(testing::FakeDriverEntry));  // loaded once only
}

TEST_F(Host, CardEventsCallTheResetHandler) {
    const AdapterId id = startFirst();
    trace().clear();
    // Removal and insertion each run the Reset handler once, and each reset is bracketed by start
    // and end status indications.
    bed_.host().cardRemoved(id);
    bed_.host().cardInserted(id);
    bed_.run(0);
    EXPECT_EQ(trace(), (std::vector<std::string>{"reset", "reset"}));
    std::vector<NDIS_STATUS> statuses;
    for (const auto& s : bed_.statusIndications()) {
        statuses.push_back(s.status);
    }
    EXPECT_EQ(statuses, (std::vector<NDIS_STATUS>{NDIS_STATUS_RESET_START, NDIS_STATUS_RESET_END,
                                                  NDIS_STATUS_RESET_START, NDIS_STATUS_RESET_END}));
}

TEST_F(Host, StatusIndicationsReachTheProtocol) {
    const AdapterId id = startFirst();
    script().deferred = [](FakeAdapter& a) {
        NdisMIndicateStatus(a.handle, NDIS_STATUS_MEDIA_CONNECT, nullptr, 0);
        NdisMIndicateStatusComplete(a.handle);
    };
    // Drops anything recorded so far, so only the indication below is counted.
    bed_.clearRecorded();
    // Moves time first, so the stamp differs from the start time.
    clock_.advance(3000);
    device1_.raise(0x0080);
    bed_.run(0);
    ASSERT_EQ(bed_.statusIndications().size(), 1u);
    EXPECT_EQ(bed_.statusIndications()[0].adapter, id);
    EXPECT_EQ(bed_.statusIndications()[0].status, NDIS_STATUS_MEDIA_CONNECT);
    // Stamped at the current time, because run(0) did not move the clock.
    EXPECT_EQ(bed_.statusIndications()[0].at, clock_.now());
}

TEST_F(Host, ShutdownRunsTheShutdownHandlersInsteadOfHalt) {
    startFirst();
    bed_.host().shutdownSystem();
    EXPECT_TRUE(contains(trace(), "shutdown"));
    EXPECT_FALSE(contains(trace(), "halt"));
    // Halted although Halt never ran. Its FakeAdapter stays in the script until resetScript in the
    // fixture's destructor frees it.
    EXPECT_EQ(bed_.host().adapter(0).state, AdapterState::Halted);
}

TEST(HostWithoutHandlers, AnswersForTheHandlersAMiniportLeavesOut) {
    VirtualClock clock;
    FakeBus bus(clock);
    FakeDevice device(bus, kBase1, kIrq);
    // Reset before the flag is set, since FakeDriverEntry reads it when the driver loads.
    testing::resetScript();
    script().onlyInitializeAndHalt = true;
    std::filesystem::path directory;
    {
        // Scoped, so the rig is destroyed before the check on its directory.
        testing::NdisRig bed(clock, HostMachine{&bus, &bus, &bus, &bus});
        directory = bed.directory();
        EXPECT_TRUE(std::filesystem::is_directory(directory));
        const auto names = bed.installDefaults({{NdisInterfaceIsa, kBase1, kIrq, 0, 0}});
        ASSERT_TRUE(bed.loadDriver(testing::FakeDriverEntry));
        const AdapterId id = bed.start(names.at(0));
        ASSERT_EQ(bed.host().adapter(id).state, AdapterState::Running);
        // With no handlers, requests and sends get NOT_SUPPORTED and the reset gets
        // NOT_RESETTABLE.
        EXPECT_EQ(bed.query(id, OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4)).status,
                  NDIS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(bed.set(id, OID_GEN_CURRENT_LOOKAHEAD, std::vector<std::uint8_t>(4)).status,
                  NDIS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(bed.send(id, frameOf(60)), NDIS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(bed.reset(id), NDIS_STATUS_NOT_RESETTABLE);
        device.raise(0x0001);  // nobody claims the line; nothing runs
        bed.run(1000);
        // Only Initialize ran: no ISR was registered, so the raised line runs nothing.
        EXPECT_EQ(script().trace, std::vector<std::string>{"init"});
    }
    EXPECT_FALSE(std::filesystem::exists(directory));  // the bed's own directory goes with it
    testing::resetScript();
}

TEST_F(Host, MemoryAllocationsAreTrackedAndCanBeMadeToFail) {
    startFirst();
    // Only the next allocation fails; the 64-byte one after it succeeds.
    bed_.host().failNextAllocations(1);
    PVOID p = nullptr;
    EXPECT_EQ(NdisAllocateMemory(&p, 139136, 0, NDIS_PHYSICAL_ADDRESS{-1}), NDIS_STATUS_FAILURE);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(NdisAllocateMemory(&p, 64, 0, NDIS_PHYSICAL_ADDRESS{-1}), NDIS_STATUS_SUCCESS);
    int local = 0;
    NdisFreeMemory(&local, 4, 0);  // not the host's: refused, not freed
    EXPECT_TRUE(contains(bed_.hostLog(), "was not allocated by NdisAllocateMemory"));
    NdisFreeMemory(p, 64, 0);
    // Freeing the one real block empties the host's allocation table; the refused local never
    // entered it.
    EXPECT_TRUE(bed_.host().core().allocations.empty());
}

}  // namespace
}  // namespace corvex::ndishost
