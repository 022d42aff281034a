// The whole chain on virtual time for end-to-end tests: a world's machine
// and adapters, the NDIS host with the miniport, the driver host program's
// request hooks (tools/ornisn4d) and the socket's server, on a thread of
// their own; and a clock for the card object
// that moves the host's time when the card waits, so that the card and the
// host share one virtual time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/echo_service.h"
#include "platform/clock/timer_queue.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/server.h"
#include "platform/ndishost/testing/ndis_rig.h"
#include "sim/world/world.h"

namespace corvex::radiocard::testing {

class HostRig {
  public:
    // Loads `world`, installs and starts its adapters and runs until the first
    // one is connected. error() says what went wrong when it did.
    HostRig(const std::filesystem::path& directory, const std::filesystem::path& world);
    ~HostRig();
    HostRig(const HostRig&) = delete;
    HostRig& operator=(const HostRig&) = delete;

    const std::optional<std::string>& error() const { return error_; }
    std::filesystem::path socketPath() const { return socketPath_; }

    // Runs `fn` on the host's thread and waits for it.
    void runSync(const std::function<void()>& fn);
    // Moves the host's virtual time on by `us`, running the host meanwhile.
    void advance(Micros us);
    // The host's virtual time.
    Micros now() const { return now_.load(); }

    // Only on the host's thread.
    sim::World& world() { return *world_; }
    ndishost::testing::NdisRig& ndis() { return *ndis_; }
    driverlink::DriverLinkServer& server() { return *server_; }
    host::EchoService& echoes() { return *echoes_; }

  private:
    void loop();
    void wake();
    void cardEvent(std::size_t site, bool inserted);

    VirtualClock clock_;
    std::unique_ptr<sim::World> world_;
    std::unique_ptr<ndishost::testing::NdisRig> ndis_;
    std::vector<bool> absent_;  // adapters whose card is out of its slot
    std::unique_ptr<host::EchoService> echoes_;
    std::unique_ptr<driverlink::DriverLinkServer> server_;
    std::optional<std::string> error_;
    std::filesystem::path socketPath_;
    std::atomic<Micros> now_{0};

    int wakeFd_ = -1;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

// The card object's clock: the host's time. Waiting moves the host's time on.
class LockstepClock final : public Clock {
  public:
    explicit LockstepClock(HostRig& rig) : rig_(rig) {}

    Micros now() const override { return rig_.now(); }
    void stall(std::uint32_t us) override { wait(us); }
    void sleep(std::uint32_t ms) override { wait(Micros{ms} * 1000); }
    TimerId schedule(Micros delay, std::function<void()> fn) override {
        return timers_.add(now() + delay, std::move(fn));
    }
    bool cancel(TimerId id) override { return timers_.cancel(id); }
    void runDue() override;
    std::optional<Micros> nextDeadline() const override { return timers_.nextDue(); }
    LocalTime localTime() const override { return LocalTime{}; }

  private:
    void wait(Micros us);

    HostRig& rig_;
    TimerQueue timers_;
};

}  // namespace corvex::radiocard::testing
