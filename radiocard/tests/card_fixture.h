// A card object talking to a stand-in driver through a real server on its
// own thread. The card waits on a virtual clock of the test's own, so its
// bounded waits and the firmware load's polling take no real time.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/ccard_7300.h"

namespace corvex::radiocard::testing {

using corvex::testing::TempDir;
using driverlink::testing::FakeDriver;
using driverlink::testing::ServerRig;

struct SeenEvent {
    int event = 0;
    std::uint32_t adapter = 0;  // events 0 and 1
    FlashProgress progress;     // event 2
    void* context = nullptr;
};

class CardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        startHost();
        card_ = makeCard(socketPath());
    }

    void TearDown() override {
        card_.reset();
        server_.reset();
        current() = nullptr;
    }

    std::filesystem::path socketPath() const { return dir_.path() / "run" / "ornisn4d.sock"; }

    void startHost(const std::function<void(driverlink::ServerOptions&)>& adjust = {}) {
        server_.reset();
        driverlink::ServerOptions options;
        options.socketPath = socketPath();
        options.policy = driverlink::AccessPolicy::forThisProcess("");
        if (adjust) {
            adjust(options);
        }
        server_ = std::make_unique<ServerRig>(driver_.hooks(), options);
        ASSERT_FALSE(server_->startError()) << *server_->startError();
    }

    std::unique_ptr<CCard7300> makeCard(const std::filesystem::path& path) {
        CardOptions options;
        options.socketPath = path;
        options.clock = &clock_;
        options.timing.connectTimeout = 1'000'000;
        options.timing.replyTimeout = 5'000'000;
        options.timing.pollSliceMs = 20;
        options.timing.idleStepMs = 20;
        return std::make_unique<CCard7300>(options);
    }

    // Runs `fn` on the server's thread, where the stand-in driver lives.
    template <typename Fn>
    auto onHost(Fn fn) {
        decltype(fn()) value{};
        server_->runSync([&] { value = fn(); });
        return value;
    }
    void onHostDo(const std::function<void()>& fn) { server_->runSync(fn); }

    // Registers the recording callback.
    void listen() {
        current() = this;
        card_->setNotify(&CardFixture::record);
    }

    // Polls the card until `count` events have come (bounded).
    void pumpUntil(std::size_t count) {
        for (int i = 0; i < 200 && events_.size() < count; ++i) {
            if (card_->notifyFd() >= 0) {
                pollfd pfd{card_->notifyFd(), POLLIN, 0};
                ::poll(&pfd, 1, 10);
            }
            card_->pollEvents();
        }
    }

    static void record(void* context, void* unused, int event, void* param) {
        SeenEvent e;
        e.event = event;
        e.context = context;
        EXPECT_EQ(unused, nullptr);
        if (event == EVENT_CARD_FLASH) {
            e.progress = *static_cast<FlashProgress*>(param);
        } else {
            e.adapter = *static_cast<std::uint32_t*>(param);
        }
        current()->events_.push_back(e);
        if (current()->onEvent_) {
            current()->onEvent_(e);
        }
    }

    static CardFixture*& current() {
        static CardFixture* test = nullptr;
        return test;
    }

    TempDir dir_{"dl-", TempDir::Place::System, TempDir::kOthersPassThrough};
    FakeDriver driver_;
    VirtualClock clock_;
    std::unique_ptr<ServerRig> server_;
    std::unique_ptr<CCard7300> card_;
    std::vector<SeenEvent> events_;
    std::function<void(const SeenEvent&)> onEvent_;  // runs after an event is recorded
};

}  // namespace corvex::radiocard::testing
