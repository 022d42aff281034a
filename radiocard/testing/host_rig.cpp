/*
 * Runs a whole simulated adapter stack for end-to-end card tests. The world, the NDIS rig, the
 * echo service and the socket server are built in the constructor and then serviced on one
 * dedicated thread. Other threads reach that thread only through tasks_, under mutex_, with the
 * eventfd to wake it. runSync uses the same queue to run a call on the host's thread and block
 * until it finishes. LockstepClock lets the card object's waits drive advance, so the card and the
 * host move through the same virtual time.
 */
#include "radiocard/testing/host_rig.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <exception>

#include "host/client_link.h"
#include "host/echo_service.h"
#include "host/sim_world.h"
#include "platform/ndis.h"

namespace corvex::radiocard::testing {

namespace {

// How long the world may take to bring its first adapter's link up.
constexpr Micros kConnectLimit = 30'000'000;

}  // namespace

HostRig::HostRig(const std::filesystem::path& directory, const std::filesystem::path& worldFile) {
    // The eventfd is non-blocking, so draining it in loop never stalls the host thread.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        sim::WorldOptions options;
        options.stateDirectory = directory / "adapters";
        std::filesystem::create_directories(directory / "adapters");
        world_ = sim::World::load(worldFile, clock_, options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return;
    }
    auto& m = world_->machine();
    ndis_ = std::make_unique<ndishost::testing::NdisRig>(
        clock_, ndishost::HostMachine{&m, &m, &m, &m}, directory / "host");
    if (!ndis_->loadDriver(ndis::DriverEntry)) {
        error_ = "the miniport did not load";
        return;
    }
    // The default instances follow the world's order, so site n is adapter n.
    for (const std::string& name : ndis_->installDefaults(host::sitesOf(*world_))) {
        ndis_->start(name);
    }
    // Runs virtual time until the miniport indicates media connect, giving up after kConnectLimit.
    const bool up = ndis_->runUntil(
        [this] { return ndis_->indicated(ndis::NDIS_STATUS_MEDIA_CONNECT); }, kConnectLimit);
    if (!up) {
        error_ = "the adapter did not connect";
        return;
    }

    // absent_ must be sized before the hooks below can query it. Ids beyond its size count as
    // present.
    absent_.assign(world_->adapterCount(), false);
    driverlink::ServerHooks hooks = host::makeHostHooks(
        ndis_->host(),
        [this](ndishost::AdapterId id) { return id >= absent_.size() || !absent_[id]; });
    echoes_ = std::make_unique<host::EchoService>(ndis_->host(), clock_);
    hooks.echo = [this](std::uint64_t, const driverlink::EchoRequest& request,
                        std::function<void(driverlink::EchoReply)> done) {
        echoes_->echo(request, std::move(done));
    };
    // Each world operation succeeds or fails on the world's own answer; a false result is reported
    // as an unknown target.
    hooks.world = [this](const driverlink::WorldRequest& w) {
        bool ok = false;
        switch (w.op) {
            case driverlink::WorldOp::Eject:
                ok = world_->eject(w.adapter);
                break;
            case driverlink::WorldOp::Insert:
                ok = world_->insert(w.adapter);
                break;
            case driverlink::WorldOp::Move:
                ok = world_->moveStation(w.adapter, w.x, w.y);
                break;
            case driverlink::WorldOp::AccessPoint:
                ok = world_->setAccessPoint(w.name, w.on);
                break;
            case driverlink::WorldOp::Sockets:
            case driverlink::WorldOp::Suspend:
            case driverlink::WorldOp::Resume:
            case driverlink::WorldOp::ResetRequest:
                // The rig's worlds run no PC Card services.
                return driverlink::WorldReply{driverlink::WorldStatus::Unavailable,
                                              "the world has no PC Card services"};
        }
        return ok ? driverlink::WorldReply{driverlink::WorldStatus::Done, "done"}
                  : driverlink::WorldReply{driverlink::WorldStatus::UnknownTarget,
                                           "no such target"};
    };
    socketPath_ = directory / "run" / "ornisn4d.sock";
    driverlink::ServerOptions options;
    options.socketPath = socketPath_;
    options.policy = driverlink::AccessPolicy::forThisProcess("");
    server_ = std::make_unique<driverlink::DriverLinkServer>(clock_, std::move(hooks), options);
    if (auto problem = server_->start()) {
        error_ = *problem;
        return;
    }
    // A card event can come while the driver stalls; it is taken up between
    // the host's handlers, as the host program does.
    world_->onCardEvent([this](std::size_t site, bool inserted) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back([this, site, inserted] { cardEvent(site, inserted); });
        }
        wake();
    });
    // now_ is published before the thread starts, so now() is already correct for callers on other
    // threads.
    now_ = clock_.now();
    thread_ = std::thread([this] { loop(); });
}

HostRig::~HostRig() {
    // The thread is stopped first, so no queued task or service call can touch the members that
    // are released below.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake();
        thread_.join();
    }
    if (world_) {
        // Clearing the callback keeps the world from queueing into a rig that is being torn down.
        world_->onCardEvent({});
    }
    // The server goes first because its hooks use echoes_, the NDIS host and world_.
    server_.reset();
    echoes_.reset();
    ndis_.reset();
    world_.reset();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void HostRig::cardEvent(std::size_t site, bool inserted) {
    // The presence flag is updated before the host and server are told, so the hooks' presence
    // query already agrees when they react.
    absent_[site] = !inserted;
    if (inserted) {
        ndis_->host().cardInserted(site);
        server_->adapterInserted(static_cast<std::uint32_t>(site));
    } else {
        ndis_->host().cardRemoved(site);
        server_->adapterRemoved(static_cast<std::uint32_t>(site));
    }
}

void HostRig::wake() {
    const std::uint64_t one = 1;
    // Adding to the eventfd counter makes it readable, which ends loop's poll at once.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void HostRig::loop() {
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                return;
            }
            // Swapping the queue out lets the tasks run without mutex_ held, so a task may lock it
            // itself, as runSync's task does.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
        // One pass services, in order, due timers, the NDIS host and the socket server, then
        // publishes the new virtual time.
        clock_.runDue();
        ndis_->host().pump();
        server_->service();
        now_ = clock_.now();
        bool idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle = tasks_.empty();
        }
        // The loop sleeps up to 20 ms of real time only when no task is waiting. Reading the
        // eventfd resets its counter; otherwise poll would keep returning at once.
        if (idle) {
            pollfd fds[2] = {{server_->pollFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, 20) > 0 && (fds[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
        }
    }
}

void HostRig::runSync(const std::function<void()>& fn) {
    // With no host thread, either construction failed or the rig is shutting down, so fn runs
    // inline on the caller's thread.
    if (!thread_.joinable()) {
        fn();
        return;
    }
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Capturing by reference is sound only because the caller blocks below until finished is
        // set.
        tasks_.push_back([&] {
            fn();
            std::lock_guard<std::mutex> inner(mutex_);
            finished = true;
            done_.notify_all();
        });
    }
    wake();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished; });
}

void HostRig::advance(Micros us) {
    runSync([&] {
        ndis_->run(us);
        now_ = clock_.now();
    });
}

void LockstepClock::wait(Micros us) {
    // The host runs first for the whole interval; afterwards the card's own timers that have
    // fallen due are run.
    rig_.advance(us);
    runDue();
}

void LockstepClock::runDue() {
    // The loop drains every due timer, including any that a callback schedules for a time already
    // reached.
    while (auto next = timers_.popDue(now())) {
        next->second();
    }
}

}  // namespace corvex::radiocard::testing
