// The card object through the whole chain on virtual time: the host's
// socket, the driver host's request hooks, the NDIS host, the miniport and
// the simulated adapter in the default world. Each test first asks the
// driver whether it answers the private requests and fails at once when it
// does not: every test here needs them, and a driver that stops answering
// must turn the suite red, not skip it.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "contract/byte_order.h"
#include "contract/firmware_image.h"
#include "contract/records.h"
#include "contract/requests.h"
#include "platform/clock/real_clock.h"
#include "platform/driverlink/client.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/ccard_7300.h"
#include "radiocard/testing/host_rig.h"

namespace corvex::radiocard::testing {
namespace {

using corvex::testing::TempDir;

struct Progress {
    std::uint32_t stage;
    std::uint32_t percent;
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_ = std::make_unique<HostRig>(dir_.path(), CORVEX_DEFAULT_WORLD);
        ASSERT_FALSE(rig_->error()) << *rig_->error();
        clock_ = std::make_unique<LockstepClock>(*rig_);
        CardOptions options;
        options.socketPath = rig_->socketPath();
        options.clock = clock_.get();
        options.timing.pollSliceMs = 20;
        options.timing.idleStepMs = 1;
        card_ = std::make_unique<CCard7300>(options);
        current() = this;
        ASSERT_EQ(card_->Open(), 0) << card_->LastError();
        std::uint32_t answers = 0;
        RealClock probeClock;
        driverlink::LinkConnection link(probeClock, rig_->socketPath());
        driverlink::InfoRequest probe;
        probe.code = oid::kAdapterAnswers;
        probe.bufferLength = 4;
        driverlink::InfoReply reply;
        ASSERT_EQ(link.info(probe, reply), driverlink::LinkError::None);
        ASSERT_EQ(reply.status, driverlink::kStatusSuccess)
            << "the driver does not answer its private requests (status 0x" << std::hex
            << reply.status << "); every end-to-end test needs them";
        ASSERT_FALSE(reply.output.empty()) << "the driver's answer to the probe is empty";
        answers = reply.output.at(0);
        ASSERT_EQ(answers, 1u);
    }

    void TearDown() override {
        card_.reset();
        clock_.reset();
        rig_.reset();
        current() = nullptr;
    }

    static void record(void*, void*, int event, void* param) {
        if (event == EVENT_CARD_FLASH) {
            const auto* p = static_cast<FlashProgress*>(param);
            current()->flash_.push_back({p->stage, p->percent});
        } else {
            current()->cardEvents_.push_back(event);
        }
    }
    static EndToEndTest*& current() {
        static EndToEndTest* test = nullptr;
        return test;
    }

    void pumpUntil(std::size_t count) {
        for (int i = 0; i < 200 && cardEvents_.size() < count; ++i) {
            if (card_->notifyFd() >= 0) {
                pollfd pfd{card_->notifyFd(), POLLIN, 0};
                ::poll(&pfd, 1, 10);
            }
            card_->pollEvents();
        }
    }

    std::string writeImage(const std::string& version) {
        fw::ImageSpec spec;
        spec.version = version;
        const auto image = fw::buildImage(spec).value();
        const std::string path = (dir_.path() / (version + ".img")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return path;
    }

    TempDir dir_{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    std::unique_ptr<HostRig> rig_;
    std::unique_ptr<LockstepClock> clock_;
    std::unique_ptr<CCard7300> card_;
    std::vector<Progress> flash_;
    std::vector<int> cardEvents_;
};

TEST_F(EndToEndTest, TheStatusShowsTheAssociationWithAnAccessPointOfTheWorld) {
    EXPECT_EQ(card_->DeviceName(), "WL22501");
    EXPECT_EQ(card_->IsInserted(), 1);
    EXPECT_EQ(card_->KeepAwake(), 0);
    _STSTATUS status;
    ASSERT_EQ(card_->GetStatus(status), 0) << card_->LastError();
    EXPECT_TRUE(status.isAssociated());
    std::vector<MacAddress> bssids;
    rig_->runSync([&] {
        for (const auto& ap : rig_->world().scenario().accessPoints) {
            bssids.push_back(ap.bssid);
        }
    });
    EXPECT_NE(std::find(bssids.begin(), bssids.end(), status.apMacAddress()), bssids.end())
        << macText(status.apMacAddress());
}

TEST_F(EndToEndTest, TheOperationsReachTheDriverAndTheAdapter) {
    std::string version;
    ASSERT_EQ(card_->GetDriverVersion(version), 0);
    EXPECT_EQ(version, "6.21");
    std::string bus;
    EXPECT_EQ(card_->GetBusType(bus), 0);
    EXPECT_EQ(bus, "PCMCIA");

    int on = 0;
    ASSERT_EQ(card_->GetRadioState(on), 0);
    EXPECT_EQ(on, 1);
    ASSERT_EQ(card_->radioOff(), 0);
    ASSERT_EQ(card_->GetRadioState(on), 0);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(card_->radioOn(), 0);

    _CFG_X200 config;
    _STAPLIST aps;
    _STSSID ssids;
    ASSERT_EQ(card_->GetConfiguration(config, aps, ssids, 0), 0) << card_->LastError();
    EXPECT_EQ(config.length(), rid_size::kConfiguration);
    ASSERT_EQ(card_->SetConfiguration(config, aps, ssids, 0), 0) << card_->LastError();

    _STCAPS caps;
    ASSERT_EQ(card_->GetCaps(caps), 0);
    EXPECT_EQ(caps.manufacturerName().substr(0, 5), "Brenn");
    _STSTATISTICS32 stats;
    EXPECT_EQ(card_->GetStats(stats), 0);

    std::uint8_t registers[2] = {};
    EXPECT_EQ(card_->ReadRegBytes(0x00, registers, 2), 0);
    std::vector<std::uint8_t> memory(32);
    EXPECT_EQ(card_->ReadAuxRegBytes(0x700, memory.data(), 32), 0);
    EXPECT_EQ(card_->GetCoreDump(nullptr, 0), static_cast<int>(request_layout::kStateDumpBytes));

    // The driver refuses the configuration record through the plain write.
    std::vector<std::uint8_t> raw(rid_size::kConfiguration);
    EXPECT_NE(card_->WriteRID(rid::kConfiguration, raw.data(), static_cast<int>(raw.size())), 0);
    EXPECT_EQ(card_->LastError(), private_result::kFailed);
}

// Two programs at once, their requests interleaved at the host's socket,
// each naming its data area by the same address: each gets its own answers.
TEST_F(EndToEndTest, TwoProgramsReadingRecordsAtOnceEachGetTheirOwn) {
    auto reader = [&](int& failures) {
        LockstepClock clock(*rig_);
        CardOptions options;
        options.socketPath = rig_->socketPath();
        options.clock = &clock;
        options.timing.pollSliceMs = 20;
        options.timing.idleStepMs = 1;
        CCard7300 card(options);
        if (card.Open() != 0) {
            failures = 1000;
            return;
        }
        for (int i = 0; i < 40; ++i) {
            _STSTATUS status;
            _STCAPS caps;
            if (card.GetStatus(status) != 0 || !status.isAssociated() || card.GetCaps(caps) != 0 ||
                caps.length() != 130) {
                ++failures;
            }
        }
    };
    int first = 0;
    int second = 0;
    std::thread a([&] { reader(first); });
    std::thread b([&] { reader(second); });
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(EndToEndTest, AnEjectedCardIsReportedAndComesBack) {
    card_->setNotify(&EndToEndTest::record);
    RealClock controlClock;
    driverlink::LinkConnection control(controlClock, rig_->socketPath());
    driverlink::WorldReply reply;
    ASSERT_EQ(control.world({driverlink::WorldOp::Eject, 0, 0, 0, false, ""}, reply),
              driverlink::LinkError::None);
    ASSERT_EQ(reply.status, driverlink::WorldStatus::Done);
    pumpUntil(1);
    ASSERT_EQ(cardEvents_, std::vector<int>{EVENT_CARD_REMOVED});
    EXPECT_EQ(card_->IsInserted(), 0);

    ASSERT_EQ(control.world({driverlink::WorldOp::Insert, 0, 0, 0, false, ""}, reply),
              driverlink::LinkError::None);
    pumpUntil(2);
    ASSERT_EQ(cardEvents_, (std::vector<int>{EVENT_CARD_REMOVED, EVENT_CARD_INSERTED}));
    rig_->advance(5'000'000);  // the reset handler brings the card up again
    EXPECT_EQ(card_->IsInserted(), 1);
}

TEST_F(EndToEndTest, AFirmwareLoadReportsItsStagesInOrderAndTheNewVersionRuns) {
    card_->setNotify(&EndToEndTest::record);
    const std::string image = writeImage("5.02");
    ASSERT_EQ(card_->FlashImage(image), kFlashDone) << card_->LastError();
    ASSERT_FALSE(flash_.empty());
    EXPECT_EQ(flash_.front().stage, flashstage::kBegun);
    EXPECT_EQ(flash_.back().stage, flashstage::kComplete);
    std::vector<std::uint32_t> stages;
    for (const Progress& p : flash_) {
        if (stages.empty() || stages.back() != p.stage) {
            stages.push_back(p.stage);
        }
    }
    EXPECT_EQ(stages, (std::vector<std::uint32_t>{1, 2, 4, 6, 8}));
    for (std::size_t i = 1; i < flash_.size(); ++i) {
        EXPECT_GE(flash_[i].percent, flash_[i - 1].percent) << "step " << i;
    }
    _STCAPS caps;
    ASSERT_EQ(card_->GetCaps(caps), 0);
    EXPECT_EQ(caps.firmwareVersion(), "5.02");
}

// A program that began an update and went away before starting it (a load
// stopped with Ctrl-C) leaves nothing behind: the next load installs its
// image.
TEST_F(EndToEndTest, ALoadAfterAnAbandonedOneInstallsItsImage) {
    {
        RealClock abandonedClock;
        driverlink::LinkConnection abandoned(abandonedClock, rig_->socketPath());
        driverlink::InfoRequest begin;
        begin.code = oid::kFlashBegin;
        driverlink::InfoReply reply;
        ASSERT_EQ(abandoned.info(begin, reply), driverlink::LinkError::None);
        ASSERT_EQ(reply.result(), 0);
        driverlink::InfoRequest block;
        block.code = oid::kFlashBlock;
        block.input.assign(request_layout::kFlashBlockBytes, 0x5A);
        block.bufferLength = request_layout::kFlashBlockBytes;
        ASSERT_EQ(abandoned.info(block, reply), driverlink::LinkError::None);
        ASSERT_EQ(reply.result(), 0);
    }
    // Once the host has seen the connection go, the update it began reads
    // failed.
    RealClock controlClock;
    driverlink::LinkConnection control(controlClock, rig_->socketPath());
    driverlink::InfoRequest status;
    status.code = oid::kFlashStatus;
    status.bufferLength = request_layout::kFlashStatusBytes;
    std::uint32_t stage = 0;
    for (int i = 0; i < 500 && stage != flashstage::kFailed; ++i) {
        rig_->advance(1000);
        driverlink::InfoReply reply;
        ASSERT_EQ(control.info(status, reply), driverlink::LinkError::None);
        ASSERT_GE(reply.output.size(), 4u);
        stage = loadLe32(reply.output, request_layout::kFlashStage);
    }
    EXPECT_EQ(stage, flashstage::kFailed);
    ASSERT_EQ(card_->FlashImage(writeImage("5.04")), kFlashDone) << card_->LastError();
    _STCAPS caps;
    ASSERT_EQ(card_->GetCaps(caps), 0);
    EXPECT_EQ(caps.firmwareVersion(), "5.04");
}

TEST_F(EndToEndTest, AMissingEchoEndsTheLoadFailedWithTheUpdateModeOff) {
    card_->setNotify(&EndToEndTest::record);
    rig_->runSync([&] {
        rig_->world().adapter(0).setFault(
            sim::Fault::BootLoaderSilent,
            {static_cast<std::uint32_t>(sim::BootStage::LoadEcho), 0});
    });
    EXPECT_EQ(card_->FlashImage(writeImage("5.03")), kFlashWriteFailed);
    ASSERT_FALSE(flash_.empty());
    EXPECT_EQ(flash_.back().stage, flashstage::kFailed);
    // Update mode is off: a new update may begin.
    RealClock controlClock;
    driverlink::LinkConnection control(controlClock, rig_->socketPath());
    driverlink::InfoRequest begin;
    begin.code = oid::kFlashBegin;
    driverlink::InfoReply reply;
    ASSERT_EQ(control.info(begin, reply), driverlink::LinkError::None);
    EXPECT_EQ(reply.result(), 0);
}

// The host's ping: ARP from the binding's own link-local address, the echo
// matched by identifier and sequence, fragmented both ways above the MTU.
TEST_F(EndToEndTest, EchoesThroughTheAdapterReachTheAccessPointItIsAssociatedWith) {
    _STSTATUS status;
    ASSERT_EQ(card_->GetStatus(status), 0) << card_->LastError();
    ASSERT_TRUE(status.isAssociated());
    std::array<std::uint8_t, 4> apAddress{};
    rig_->runSync([&] {
        for (const auto& ap : rig_->world().scenario().accessPoints) {
            if (ap.bssid == status.apMacAddress()) {
                apAddress = ap.ip;
            }
        }
    });
    ASSERT_NE(apAddress[0], 0) << "no address for the access point";
    // What another protocol asked of the adapter stays: the echoes only add
    // the broadcasts they need.
    auto filterBytes = [](ndis::ULONG filter) {
        std::vector<std::uint8_t> b(4);
        storeLe32(b, 0, filter);
        return b;
    };
    const ndis::ULONG before = ndis::NDIS_PACKET_TYPE_DIRECTED | ndis::NDIS_PACKET_TYPE_MULTICAST |
                               ndis::NDIS_PACKET_TYPE_ALL_MULTICAST;
    rig_->runSync([&] {
        EXPECT_EQ(
            rig_->ndis().set(0, ndis::OID_GEN_CURRENT_PACKET_FILTER, filterBytes(before)).status,
            ndis::NDIS_STATUS_SUCCESS);
    });
    std::array<std::uint8_t, 4> nobody = apAddress;
    nobody[3] = 222;

    struct Case {
        std::array<std::uint8_t, 4> to;
        std::size_t payload;
        std::uint16_t sequence;
        std::uint32_t timeoutMs;
        bool replied;
    };
    const Case cases[] = {
        {apAddress, 56, 1, 1000, true},
        {apAddress, 0, 2, 1000, true},
        {apAddress, 1472, 3, 1000, true},  // the largest unfragmented datagram
        {apAddress, 2048, 4, 1000, true},  // two fragments each way
        // The card's waits step the host's time a millisecond at a time:
        // a short time-out keeps the test quick.
        {nobody, 56, 5, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        EchoResult result;
        ASSERT_EQ(card_->Echo(c.to, c.payload, c.sequence, c.timeoutMs, result), 0)
            << card_->LastError();
        EXPECT_EQ(result.replied, c.replied);
        if (c.replied) {
            EXPECT_GT(result.roundTripUs, 0u);
            EXPECT_LT(result.roundTripUs, 1'000'000u);
        } else {
            EXPECT_EQ(result.roundTripUs, 0u);
        }
    }
    // One ARP request for the access point, kept for the later echoes, and
    // one for the address nobody has.
    std::uint64_t arpRequests = 0;
    std::optional<std::array<std::uint8_t, 4>> source;
    rig_->runSync([&] {
        auto* binding = rig_->echoes().binding(0);
        arpRequests = binding->arpRequestsSent();
        source = binding->sourceAddress();
    });
    EXPECT_EQ(arpRequests, 2u);
    // The driver is not asked for its filter (it need not answer): the
    // host keeps what the sets left.
    std::optional<ndis::ULONG> after;
    rig_->runSync([&] { after = rig_->ndis().host().packetFilter(0); });
    EXPECT_EQ(after, before | ndis::NDIS_PACKET_TYPE_BROADCAST);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)[0], 169);
    EXPECT_EQ((*source)[1], 254);

    EchoResult result;
    EXPECT_NE(card_->Echo(apAddress, 2049, 6, 1000, result), 0);
    EXPECT_EQ(card_->LastError(), kErrorBadArgument);
    EXPECT_NE(card_->Echo(apAddress, 56, 6, 5001, result), 0);
    EXPECT_EQ(card_->LastError(), kErrorBadArgument);
}

// The site survey's active mode through the card, the driver and the
// simulated adapter: the access point answers the echo test, progress and
// completion come back in the results record, and a stop request aborts a
// running test.
TEST_F(EndToEndTest, TheAssociatedAccessPointAnswersTheSurveysEchoTest) {
    _STSTATUS status;
    ASSERT_EQ(card_->GetStatus(status), 0) << card_->LastError();
    ASSERT_TRUE(status.isAssociated());
    auto startRequest = [&](std::uint16_t count) {
        EchoTestRequest request;
        request.setControl(echocontrol::kStart);
        request.setParameterLength(EchoTestRequest::kParameterBytes);
        request.setDestination(status.apMacAddress());
        request.setDataRate(22);
        request.setPacketSize(512);
        request.setCount(count);
        request.setRetries(1);
        request.setDelay(10);
        return request;
    };
    auto results = [&] {
        EchoTestResult result;
        EXPECT_GE(card_->ReadRID(rid::kEchoTestResult, result.data(), EchoTestResult::kSize), 0)
            << card_->LastError();
        return result;
    };

    EchoTestRequest request = startRequest(20);
    ASSERT_GE(
        card_->WriteRIDIgnoreMac(rid::kEchoTestRequest, request.data(), EchoTestRequest::kSize), 0)
        << card_->LastError();
    EchoTestResult result;
    for (int sample = 0; sample < 40; ++sample) {
        clock_->sleep(250);
        result = results();
        if (result.testStatus() != echostatus::kActive) {
            break;
        }
    }
    EXPECT_EQ(result.testStatus(), echostatus::kEchoComplete);
    EXPECT_EQ(result.packetsSent(), 20);
    EXPECT_EQ(result.lostToTarget() + result.lostToSource(), 0);
    EXPECT_GT(result.maxQuality(), 0);

    // Stop: a full request whose control word is 0x8000.
    request = startRequest(1000);
    ASSERT_GE(
        card_->WriteRIDIgnoreMac(rid::kEchoTestRequest, request.data(), EchoTestRequest::kSize), 0);
    clock_->sleep(250);
    EXPECT_EQ(results().testStatus(), echostatus::kActive);
    request.setControl(echocontrol::kStop);
    ASSERT_GE(
        card_->WriteRIDIgnoreMac(rid::kEchoTestRequest, request.data(), EchoTestRequest::kSize), 0);
    clock_->sleep(250);
    result = results();
    EXPECT_EQ(result.testStatus(), echostatus::kAborted);
    EXPECT_LT(result.packetsSent(), 1000);
}

}  // namespace
}  // namespace corvex::radiocard::testing
