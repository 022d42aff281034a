// FlashImage against a stand-in driver: the blocks it sends, the progress it
// reports in order, and every way the load can end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "contract/firmware_image.h"
#include "contract/records.h"
#include "platform/posix/testing/run_in_child.h"
#include "radiocard/tests/card_fixture.h"

namespace corvex::radiocard::testing {
namespace {

using Status = FakeDriver::FlashStatus;

class FlashTest : public CardFixture {
  protected:
    void SetUp() override {
        CardFixture::SetUp();
        image_ = fw::buildImage(fw::ImageSpec{}).value();
        path_ = (dir_.path() / "new.img").string();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()),
                   static_cast<std::streamsize>(image_.size()));
        setHardwareLevel(4);
        listen();
        ASSERT_EQ(card_->Open(), 0);
    }

    // The driver's state is only touched inside onHostDo, so the capabilities record is replaced
    // on the host's side; FlashImage reads the level from this record.
    void setHardwareLevel(std::uint16_t level) {
        onHostDo([&] {
            CapsRecord caps;
            caps.setLength(CapsRecord::kSize);
            caps.setHardwareLevel(level);
            driver_.records[rid::kCapabilities] = bytesOf(caps);
        });
    }

    // Flattens the seen events to (stage, percent) pairs and, on the way, fails the test if any
    // event is not a flash event.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> p;
        for (const SeenEvent& e : events_) {
            EXPECT_EQ(e.event, EVENT_CARD_FLASH);
            p.emplace_back(e.progress.stage, e.progress.percent);
        }
        return p;
    }

    using Steps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

    std::vector<std::uint8_t> image_;
    std::string path_;
};

TEST_F(FlashTest, ALoadSendsTheImageAndReportsEachChangeInOrder) {
    onHostDo([&] {
        // The driver repeats stage 2 at 10 percent; the card must report that step once, so the
        // expected list below has one {2, 10}.
        driver_.flashScript = {{2, 10, 13500}, {2, 10, 13500}, {2, 40, 9000},
                               {4, 60, 6000},  {6, 90, 1500},  {8, 104, 0}};
    });
    EXPECT_EQ(card_->FlashImage(path_), kFlashDone);
    EXPECT_EQ(card_->LastError(), 0);
    // The {1, 0} step comes first: the card reports the update begun before the driver's script
    // runs.
    EXPECT_EQ(progress(), (Steps{{1, 0}, {2, 10}, {2, 40}, {4, 60}, {6, 90}, {8, 104}}))
        << "each change once, the percent as the driver says it";

    const auto blocks = onHost([&] { return driver_.flashBlocks; });
    // 128 blocks, each compared with the image at offset i * 1024, so every block must be sent in
    // order with nothing skipped.
    ASSERT_EQ(blocks.size(), 128u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_TRUE(std::equal(blocks[i].begin(), blocks[i].end(), image_.begin() + i * 1024))
            << "block " << i;
    }
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kFlashBegin); }), 1u);
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kFlashStart); }), 1u);
    EXPECT_GE(clock_.now(), 500'000u) << "the status is polled on the clock";
}

TEST_F(FlashTest, AnUpdateThatFailsEndsWithStageSeven) {
    // Stage 7 is the failed stage; the card passes it on with the percent the driver last gave.
    onHostDo([&] { driver_.flashScript = {{2, 20, 12000}, {7, 20, 12000}}; });
    EXPECT_EQ(card_->FlashImage(path_), kFlashWriteFailed);
    EXPECT_EQ(progress(), (Steps{{1, 0}, {2, 20}, {7, 20}}));
}

TEST_F(FlashTest, RefusedStepsEndTheLoadWithTheirResults) {
    struct Case {
        const char* name;
        std::uint32_t code;
        std::int32_t driverResult;
        int result;
        Steps events;
    };
    // A refused begin reports nothing, while a refused block or start comes after the begun step
    // and so ends with {7, 0}.
    const Case cases[] = {
        {"an update already running", oid::kFlashBegin, -100, private_result::kUpdateRunning, {}},
        {"an adapter that cannot be woken", oid::kFlashBegin, -1000, kFlashBeginFailed, {}},
        {"a block not taken", oid::kFlashBlock, -200, kFlashBlockFailed, {{1, 0}, {7, 0}}},
        {"no start", oid::kFlashStart, -200, kFlashWriteFailed, {{1, 0}, {7, 0}}},
    };
    for (const Case& c : cases) {
        events_.clear();
        onHostDo([&] {
            // Only the named request gets the forced result; flashBegun is cleared so a case does
            // not find the update left running by the one before.
            driver_.forcedResults = {{c.code, c.driverResult}};
            driver_.flashBegun = false;
        });
        EXPECT_EQ(card_->FlashImage(path_), c.result) << c.name;
        EXPECT_EQ(progress(), c.events) << c.name;
    }
}

// A user who may not update firmware is told so, not that the flash failed.
TEST_F(FlashTest, AFlashRefusedToTheUserSaysAccessDenied) {
    // Running as another user needs the superuser, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing to a second user needs the superuser";
    }
    ::chmod(path_.c_str(), 0644);
    const std::string report = corvex::testing::runInChild(
        [&]() -> std::string {
            auto card = makeCard(socketPath());
            if (card->Open() != 0) {
                return "open failed";
            }
            const int result = card->FlashImage(path_);
            return result == kErrorAccessDenied && card->LastError() == kErrorAccessDenied
                       ? ""
                       : "FlashImage gave " + std::to_string(result);
        },
        corvex::testing::Identity{65534, 65534, {}});
    EXPECT_EQ(report, "");
    // The refusal is made before any request to begin the update reaches the driver.
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kFlashBegin); }), 0u);
}

TEST_F(FlashTest, AnImageThatDoesNotSuitTheAdapterIsNeverSent) {
    setHardwareLevel(5);  // the image supports levels up to 4
    EXPECT_EQ(card_->FlashImage(path_), kFlashIncompatible);
    // A missing file gives its own result, separate from an image that does not suit the adapter.
    EXPECT_EQ(card_->FlashImage((dir_.path() / "missing.img").string()), kFlashCannotOpen);
    EXPECT_EQ(onHost([&] { return driver_.countOf(oid::kFlashBegin); }), 0u);
    // Neither check reports progress, because both come before the begun step.
    EXPECT_TRUE(events_.empty());
}

TEST_F(FlashTest, AnUpdateThatNeverEndsIsGivenUpOnTheClock) {
    // The only scripted step never ends, so the load ends on the card's own time limit and reports
    // stage 7 with the last percent, 55.
    onHostDo([&] { driver_.flashScript = {{4, 55, 8000}}; });
    EXPECT_EQ(card_->FlashImage(path_), kFlashWriteFailed);
    EXPECT_EQ(progress(), (Steps{{1, 0}, {4, 55}, {7, 55}}));
    EXPECT_GE(clock_.now(), 120'000'000u);
    EXPECT_LT(clock_.now(), 125'000'000u);
}

TEST_F(FlashTest, AHostThatGoesAwayMidLoadEndsItAsFailed) {
    onHostDo([&] { driver_.flashScript = {{2, 10, 13000}}; });
    // The host stops as soon as the update shows its first running stage.
    onEvent_ = [&](const SeenEvent& e) {
        if (e.progress.stage == flashstage::kErasing) {
            server_.reset();
        }
    };
    // The load ends with kErrorNoHost, not a write failure, still reports the failed stage, and
    // returns without waiting out the time limit.
    EXPECT_EQ(card_->FlashImage(path_), kErrorNoHost);
    EXPECT_EQ(progress(), (Steps{{1, 0}, {2, 10}, {7, 10}}));
    EXPECT_LT(clock_.now(), 1'000'000u) << "no waiting for a host that is gone";
}

}  // namespace
}  // namespace corvex::radiocard::testing
