/*
 * Runs a DriverLinkServer on a thread of its own for tests. The constructor starts the server and
 * launches loop() only when start() reports no error. Each pass of the loop runs the queued tasks,
 * services the server and records any change in the client count, then sleeps in poll on the
 * server's descriptor and an eventfd. post() and runSync() queue work under mutex_ and write the
 * eventfd, so the loop wakes at once instead of after its 50 ms poll timeout. Log lines,
 * client-count changes and runSync completions all notify the one condition variable changed_,
 * which waitForLog and waitForClients wait on for at most kFailureBound.
 */
#include "platform/driverlink/testing/server_rig.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace corvex::driverlink::testing {

namespace {
// Longest a test waits for the server's thread before it calls a check failed.
constexpr auto kFailureBound = std::chrono::seconds(10);
}  // namespace

ServerRig::ServerRig(ServerHooks hooks, ServerOptions options) {
    socketPath_ = options.socketPath;
    // The log callback may run on the constructing thread during start() as well as on the loop
    // thread, so it appends under mutex_ and wakes every waiter.
    server_ = std::make_unique<DriverLinkServer>(clock_, std::move(hooks), std::move(options),
                                                 [this](std::string_view line) {
                                                     std::lock_guard<std::mutex> lock(mutex_);
                                                     log_.emplace_back(line);
                                                     changed_.notify_all();
                                                 });
    startError_ = server_->start();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!startError_) {
        // With no thread running, runSync calls its function directly on the caller's thread and
        // post()ed tasks are never run.
        thread_ = std::thread([this] { loop(); });
    }
}

ServerRig::~ServerRig() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // stop_ is set under the lock before the wake so the loop sees it on its next pass; the server
    // is reset only after join, so the thread never touches a destroyed server.
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void ServerRig::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ServerRig::loop() {
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                break;
            }
            // Swapping out the whole queue lets the tasks run without holding mutex_, so a task
            // may itself call post() or take the lock without deadlocking.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
        server_->service();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (clients_ != server_->clientCount()) {
                clients_ = server_->clientCount();
                changed_.notify_all();
            }
        }
        pollfd fds[2] = {{server_->pollFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Reading the eventfd resets its counter, so several wakes written while the loop was busy
        // collapse into one.
        if (::poll(fds, 2, 50) > 0 && (fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
    }
}

void ServerRig::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    wake();
}

void ServerRig::runSync(const std::function<void()>& fn) {
    if (!thread_.joinable()) {
        fn();
        return;
    }
    auto done = std::make_shared<bool>(false);
    post([this, &fn, done] {
        fn();
        std::lock_guard<std::mutex> lock(mutex_);
        *done = true;
        changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return *done; });
}

std::vector<std::string> ServerRig::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

bool ServerRig::waitForLog(const std::string& needle) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kFailureBound, [&] {
        for (const std::string& line : log_) {
            if (line.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

bool ServerRig::waitForClients(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kFailureBound, [&] { return clients_ == count; });
}

}  // namespace corvex::driverlink::testing
