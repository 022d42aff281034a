// A driver link server on a thread of its own, for tests: the test's client
// code blocks on its socket while the server answers on the other thread.
//
// The server and its hooks run only on that thread; a test reaches them (and
// the server's virtual clock) through runSync(), which runs a function there
// and waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/server.h"

namespace corvex::driverlink::testing {

class ServerRig {
  public:
    ServerRig(ServerHooks hooks, ServerOptions options);
    ~ServerRig();
    ServerRig(const ServerRig&) = delete;
    ServerRig& operator=(const ServerRig&) = delete;

    // Why the server did not start; nothing when it runs.
    const std::optional<std::string>& startError() const { return startError_; }
    std::filesystem::path socketPath() const { return socketPath_; }

    // Runs `fn` on the server's thread and waits until it has run.
    void runSync(const std::function<void()>& fn);
    // Runs `fn` on the server's thread without waiting.
    void post(std::function<void()> fn);

    // The server's log so far.
    std::vector<std::string> log() const;
    // Waits (up to a few seconds of real time, as a failure bound) until a
    // log line contains `needle`.
    bool waitForLog(const std::string& needle);
    // Waits until the server has `count` clients.
    bool waitForClients(std::size_t count);

    DriverLinkServer& server() { return *server_; }
    VirtualClock& clock() { return clock_; }

  private:
    void loop();
    void wake();

    VirtualClock clock_{1'000'000};
    std::unique_ptr<DriverLinkServer> server_;
    std::optional<std::string> startError_;
    std::filesystem::path socketPath_;
    int wakeFd_ = -1;
    bool stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::string> log_;
    std::size_t clients_ = 0;
    std::thread thread_;
};

}  // namespace corvex::driverlink::testing
