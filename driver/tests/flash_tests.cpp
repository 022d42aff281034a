// The firmware update engine through its private requests, on virtual time:
// a whole update into the simulated adapter's boot loader, the progress it
// reports, its failures and the request order rules.
#include <gtest/gtest.h>

#include <optional>

#include "contract/firmware_image.h"
#include "contract/requests.h"
#include "driver/hw/flash.h"
#include "driver/hw/x200_regs.h"
#include "driver/tests/request_fixture.h"
#include "host/client_link.h"
#include "platform/driverlink/server.h"

namespace corvex::driver::testing {
namespace {

struct Status {
    std::uint32_t stage, percent, left;
};

class FlashTest : public RequestFixture {
  protected:
    Status status() {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(priv(oid::kFlashStatus,
                       std::vector<std::uint8_t>(request_layout::kFlashStatusBytes), &out),
                  bytes(request_layout::kFlashStatusBytes));
        return {u32At(out, request_layout::kFlashStage), u32At(out, request_layout::kFlashPercent),
                u32At(out, request_layout::kFlashMillisecondsLeft)};
    }
    void sendImage(const std::vector<std::uint8_t>& image, std::size_t blocks) {
        for (std::size_t i = 0; i < blocks; ++i) {
            const std::size_t at =
                (i % request_layout::kFlashBlocks) * request_layout::kFlashBlockBytes;
            ASSERT_EQ(
                priv(oid::kFlashBlock, std::vector<std::uint8_t>(
                                           image.begin() + at,
                                           image.begin() + at + request_layout::kFlashBlockBytes)),
                0);
        }
    }
    // Polls the status every 100 ms of virtual time until the update ends;
    // returns every distinct status seen.
    std::vector<Status> follow() {
        std::vector<Status> seen{status()};
        for (int i = 0; i < 600 && seen.back().stage != flashstage::kFailed &&
                        seen.back().stage != flashstage::kComplete;
             ++i) {
            rig_.ndis().run(100'000);
            Status s = status();
            if (s.stage != seen.back().stage || s.percent != seen.back().percent) {
                seen.push_back(s);
            }
        }
        return seen;
    }
    std::vector<std::uint8_t> image(const std::string& version) {
        fw::ImageSpec spec;
        spec.version = version;
        auto built = fw::buildImage(spec);
        EXPECT_TRUE(built.has_value());
        return built.value_or(std::vector<std::uint8_t>{});
    }
};

TEST_F(FlashTest, AnUpdateRunsTheNewFirmware) {
    const auto img = image("5.02");
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    EXPECT_EQ(priv(oid::kFlashBegin, {}), private_result::kUpdateRunning);  // already begun
    EXPECT_TRUE(card_->FirmwareUpdateMode);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), 0);
    EXPECT_EQ(card_->StayAwake, 180u);
    const Status begun = status();
    EXPECT_EQ(begun.stage, flashstage::kBegun);
    EXPECT_EQ(begun.percent, 0u);
    EXPECT_EQ(begun.left, 15000u);

    sendImage(img, 130);  // the last two are ignored
    EXPECT_EQ(card_->FlashCopyOffset, 131072u);
    EXPECT_EQ(0, std::memcmp(card_->FlashImage, img.data(), img.size()));

    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    EXPECT_EQ(priv(oid::kFlashStart, {}), private_result::kUpdateRunning);  // the engine runs
    EXPECT_EQ(priv(oid::kFlashBegin, {}), private_result::kUpdateRunning);

    const auto seen = follow();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().stage, flashstage::kComplete);
    // Stages never go back and the percent only grows.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].stage, seen[i - 1].stage);
        EXPECT_GE(seen[i].percent, seen[i - 1].percent);
    }
    auto saw = [&](std::uint32_t stage) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const Status& s) { return s.stage == stage; });
    };
    EXPECT_TRUE(saw(2));
    EXPECT_TRUE(saw(4));
    EXPECT_TRUE(saw(6));
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    EXPECT_EQ(card_->FlashBlocksWritten, 128u);
    EXPECT_EQ(adapter_->installedFirmware(), "5.02");
    EXPECT_FALSE(adapter_->inBootLoader());
    EXPECT_TRUE(card_->AdapterReady);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), kNormalIntMask);
    // The adapter answers again, on the new firmware.
    EXPECT_EQ(priv(oid::kReadStatus, std::vector<std::uint8_t>(rid_size::kStatusDriver)),
              bytes(rid_size::kStatusDriver));
    EXPECT_EQ(priv(oid::kFlashBlock, std::vector<std::uint8_t>(request_layout::kFlashBlockBytes)),
              private_result::kNoUpdateBegun);
}

TEST_F(FlashTest, AMissingEchoAtStep5FailsWithUpdateModeOff) {
    adapter_->setFault(sim::Fault::BootLoaderSilent,
                       {static_cast<std::uint32_t>(sim::BootStage::LoadEcho), 0});
    const ULONG depth = card_->MaskTop;
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    sendImage(image("5.02"), 128);
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    const auto seen = follow();
    EXPECT_EQ(seen.back().stage, flashstage::kFailed);
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    EXPECT_EQ(card_->FlashStep, 6u);  // step 5 failed
    EXPECT_EQ(card_->FlashBlocksWritten, 0u);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), 0);  // interrupts stay masked
    EXPECT_EQ(adapter_->installedFirmware(), "4.25");
    // ... also seconds later: the engine's own commands give the card timer
    // nothing to kick, and no bring-up is asked for.
    rig_.ndis().run(10'000'000);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), 0);
    EXPECT_FALSE(card_->BringUpNeeded);
    // A new update may begin, and it fails the same way without leaving a
    // saved mask behind either time.
    EXPECT_EQ(card_->MaskTop, depth);
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    EXPECT_EQ(card_->MaskTop, depth + 1);
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    EXPECT_EQ(follow().back().stage, flashstage::kFailed);
    EXPECT_EQ(card_->MaskTop, depth);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), 0);
}

TEST_F(FlashTest, StartingWithoutBlocksWritesAnEmptyImage) {
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    EXPECT_EQ(
        priv(oid::kFlashBlock, std::vector<std::uint8_t>(request_layout::kFlashBlockBytes - 1)),
        private_result::kFailed);  // less than a block
    EXPECT_EQ(card_->FlashCopyOffset, 0u);
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    const auto seen = follow();
    // The boot loader takes the zero image and refuses to start it: the
    // bring-up fails.
    EXPECT_EQ(seen.back().stage, flashstage::kFailed);
    EXPECT_EQ(card_->FlashBlocksWritten, 128u);
    EXPECT_TRUE(adapter_->installedFirmware().empty());
    EXPECT_FALSE(card_->FirmwareUpdateMode);
}

// The progress counts the scheduled ticks only: a slow boot loader changes
// neither the percent nor the milliseconds left at the end.
TEST_F(FlashTest, ProgressCountsScheduledTicksOnly) {
    adapter_->setFault(sim::Fault::BootLoaderSlow, {400, 0});
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    sendImage(image("5.03"), 128);
    const auto start = rig_.clock().now();
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    const auto seen = follow();
    EXPECT_EQ(seen.back().stage, flashstage::kComplete);
    EXPECT_GT(rig_.clock().now() - start, 15'000'000);
    // The first step's 1 ms, the delays after steps 1, 2, 6, 8 and 12, and
    // one 10 ms tick for each of steps 3-5, the 128 blocks and steps 9-11.
    const std::uint32_t ticks = 1 + 3000 + 500 + 3 * 10 + 7000 + 128 * 10 + 2000 + 3 * 10 + 1000;
    EXPECT_EQ(seen.back().left, 15000 - ticks);
    EXPECT_EQ(seen.back().percent, 100 - (15000 - ticks) * 100 / 15000);
    EXPECT_EQ(adapter_->installedFirmware(), "5.03");
}

// While the update engine owns the adapter (from the begin request on),
// the requests that would drive it answer busy and change nothing, before the
// engine starts and while it talks to the boot loader; the update's own
// status and the answers from the driver's state go on, and the update
// completes.
TEST_F(FlashTest, RequestsThatDriveTheAdapterWaitOutTheUpdate) {
    const std::vector<PrivateCase> cases = {
        {oid::kReadCaps, rid_size::kCapabilitiesDriver, private_result::kUpdateRunning},
        {oid::kReadStatus, rid_size::kStatusDriver, private_result::kUpdateRunning},
        {oid::kRecordRead, request_layout::kRecordBufferBytes, private_result::kUpdateRunning},
        {oid::kRegisterRead, request_layout::kRangeBufferBytes, private_result::kUpdateRunning},
        {oid::kMemoryWrite, request_layout::kRangeBufferBytes, private_result::kUpdateRunning},
        {oid::kRadioOff, 0, private_result::kUpdateRunning},
        {oid::kWriteSsidList, rid_size::kSsidList, private_result::kUpdateRunning},
        {oid::kEeReadConfig, rid_size::kConfiguration, private_result::kUpdateRunning},
        {oid::kFlashBegin, 0, private_result::kUpdateRunning},
        {oid::kDriverVersion, 16, 4},
        {oid::kCardType, 4, 4},
        {oid::kFlashStatus, request_layout::kFlashStatusBytes, request_layout::kFlashStatusBytes},
    };
    const auto keyRequest = [] {
        std::vector<std::uint8_t> b;
        for (std::uint32_t v : {17u, 1u, 5u}) {
            appendLe32(b, v);
        }
        b.resize(17, 0x42);
        return b;
    };
    const auto checkBusy = [&](const char* when) {
        SCOPED_TRACE(when);
        expectResults(cases);
        EXPECT_EQ(set(OID_802_11_ADD_WEP, keyRequest()).status, NDIS_STATUS_ADAPTER_NOT_READY);
        EXPECT_EQ(set(OID_802_11_REMOVE_WEP, {}).status, NDIS_STATUS_ADAPTER_NOT_READY);
        EXPECT_EQ(query(OID_GEN_LINK_SPEED, std::vector<std::uint8_t>(4)).status,
                  NDIS_STATUS_SUCCESS);
        EXPECT_EQ(query(OID_GEN_XMIT_ERROR, std::vector<std::uint8_t>(4)).status,
                  NDIS_STATUS_SUCCESS);
    };
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    checkBusy("begun");
    sendImage(image("5.02"), 128);
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    rig_.ndis().run(4'000'000);
    ASSERT_TRUE(adapter_->inBootLoader());
    checkBusy("in the boot loader");
    EXPECT_EQ(follow().back().stage, flashstage::kComplete);
    EXPECT_EQ(adapter_->installedFirmware(), "5.02");
    EXPECT_EQ(priv(oid::kReadCaps, std::vector<std::uint8_t>(rid_size::kCapabilitiesDriver)),
              bytes(rid_size::kCapabilitiesDriver));
}

// An update begun and never finished does not keep the adapter: taking the
// card out and putting it back ends it (before its engine started or while
// it ran), the adapter comes back up, and the next update installs its image.
TEST_F(FlashTest, EjectAndInsertEndAnUpdateLeftUnfinished) {
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "engine running" : "begun only");
        ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
        sendImage(image("5.02"), started ? 128 : 5);
        if (started) {
            ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
            rig_.ndis().run(4'000'000);
        }
        adapter_->eject();
        rig_.ndis().host().cardRemoved(id_);
        rig_.ndis().run(10'000);
        adapter_->insert();
        rig_.ndis().host().cardInserted(id_);
        rig_.ndis().run(5'000'000);
        EXPECT_FALSE(card_->FirmwareUpdateMode);
        EXPECT_EQ(status().stage, flashstage::kFailed);

        ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
        sendImage(image("5.04"), 128);
        ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
        EXPECT_EQ(follow().back().stage, flashstage::kComplete);
        EXPECT_EQ(adapter_->installedFirmware(), "5.04");
        EXPECT_TRUE(card_->AdapterReady);
        EXPECT_EQ(adapter_->peekRegister(X200_INTEN), kNormalIntMask);
    }
}

// The host ends an update whose client leaves between the begin and the
// start (as `radioctl flash` stopped with Ctrl-C): another client's update
// then runs. A client that leaves after starting leaves the engine to finish.
TEST_F(FlashTest, AnUpdateWhoseClientLeavesBeforeTheStartEnds) {
    auto hooks = host::makeHostHooks(rig_.ndis().host());
    const auto ask = [&](std::uint64_t client, std::uint32_t code,
                         std::vector<std::uint8_t> buffer) {
        driverlink::HostRequest request;
        request.client = client;
        request.adapter = static_cast<std::uint32_t>(id_);
        request.code = code;
        request.buffer = std::move(buffer);
        std::optional<driverlink::HostReply> reply;
        hooks.execute(std::move(request), [&](driverlink::HostReply r) { reply = std::move(r); });
        for (int i = 0; i < 100 && !reply; ++i) {
            rig_.ndis().run(1000);
        }
        EXPECT_TRUE(reply.has_value());
        return reply ? static_cast<std::int32_t>(reply->bytesDone) : 1;
    };
    const auto img = image("5.02");
    const std::vector<std::uint8_t> block(img.begin(),
                                          img.begin() + request_layout::kFlashBlockBytes);

    ASSERT_EQ(ask(1, oid::kFlashBegin, {}), 0);
    ASSERT_EQ(ask(1, oid::kFlashBlock, block), 0);
    EXPECT_EQ(ask(2, oid::kFlashBegin, {}), private_result::kUpdateRunning);
    hooks.clientGone(2);  // not the one that began it
    rig_.ndis().run(100'000);
    EXPECT_TRUE(card_->FirmwareUpdateMode);
    hooks.clientGone(1);
    rig_.ndis().run(100'000);
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), kNormalIntMask);

    // The next client's update, left once it started, still completes.
    ASSERT_EQ(ask(2, oid::kFlashBegin, {}), 0);
    for (std::size_t at = 0; at < img.size(); at += request_layout::kFlashBlockBytes) {
        ASSERT_EQ(ask(2, oid::kFlashBlock,
                      std::vector<std::uint8_t>(
                          img.begin() + at, img.begin() + at + request_layout::kFlashBlockBytes)),
                  0);
    }
    ASSERT_EQ(ask(2, oid::kFlashStart, {}), 0);
    hooks.clientGone(2);
    EXPECT_EQ(follow().back().stage, flashstage::kComplete);
    EXPECT_EQ(adapter_->installedFirmware(), "5.02");
}

// An update begun and then left without a block or a start (its client went
// away) ends after its time-out: the adapter, never touched by the engine,
// gets its interrupts back and keeps running, and a new update may begin.
TEST_F(FlashTest, AnUpdateLeftIdleEndsAfterItsTimeOut) {
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    sendImage(image("5.02"), 3);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), 0);
    rig_.ndis().run((kFlashIdleTicks - 2) * 1'000'000ll);
    EXPECT_TRUE(card_->FirmwareUpdateMode) << "a client still sending has its time";
    sendImage(image("5.02"), 1);
    rig_.ndis().run((kFlashIdleTicks - 2) * 1'000'000ll);
    EXPECT_TRUE(card_->FirmwareUpdateMode);
    rig_.ndis().run(4'000'000);
    EXPECT_FALSE(card_->FirmwareUpdateMode);
    EXPECT_EQ(status().stage, flashstage::kFailed);
    EXPECT_EQ(adapter_->peekRegister(X200_INTEN), kNormalIntMask);
    EXPECT_EQ(adapter_->installedFirmware(), "4.25");
    EXPECT_TRUE(card_->AdapterReady);
    EXPECT_EQ(priv(oid::kReadStatus, std::vector<std::uint8_t>(rid_size::kStatusDriver)),
              bytes(rid_size::kStatusDriver));
    EXPECT_EQ(priv(oid::kFlashBegin, {}), 0);
}

// An update takes its scheduled ticks, the boot loader's own answers and the
// bring-up's fixed waits, and little more: no wait runs out its budget for an
// event the new firmware never sends.
TEST_F(FlashTest, AnUpdateTakesItsTicksTheBootLoaderAndTheBringUp) {
    ASSERT_EQ(priv(oid::kFlashBegin, {}), 0);
    sendImage(image("5.02"), 128);
    const Micros before = rig_.clock().now();
    ASSERT_EQ(priv(oid::kFlashStart, {}), 0);
    while (card_->FirmwareUpdateMode && rig_.clock().now() - before < 60'000'000) {
        rig_.ndis().run(10'000);
    }
    ASSERT_EQ(status().stage, flashstage::kComplete);
    const Micros took = rig_.clock().now() - before;
    // The scheduled ticks (as counted by the progress), the programming of
    // the first three segments (60 ms each, waited for by the next one), the
    // new firmware's start after the go (0.5 s, waited for at step 12) and
    // the bring-up's fixed waits.
    const Micros ticks = Micros{1 + 3000 + 500 + 3 * 10 + 7000 + 128 * 10 + 2000 + 3 * 10 + 1000};
    const Micros expected =
        ticks * 1000 + 3 * 60'000 + 500'000 + Micros{kResetSettleMs + kPreEnableMs} * 1000;
    EXPECT_GE(took, ticks * 1000);
    EXPECT_LT(took, expected + 100'000) << "µs: " << took;
}

// The boot loader dialogue's character waits on a chattering or failing
// boot loader.
TEST_F(FlashTest, CharacterWaitsAreBounded) {
    // The adapter answers 0xFFFF: absent, a failure at once.
    adapter_->eject();
    const auto before = rig_.clock().now();
    EXPECT_FALSE(FlashGetChar(card_, '*', true, 6'000'000));
    EXPECT_LT(rig_.clock().now() - before, 1000);
    EXPECT_FALSE(FlashPutChar(card_, 'L', 500'000));
    EXPECT_FALSE(FlashIsReady(card_));
    EXPECT_EQ(FlashWrite1kBlock(card_, 128), -2);
}

}  // namespace
}  // namespace corvex::driver::testing
