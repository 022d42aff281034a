// One instance per user: a named lock held for the program's life, and a way
// for a second start to ask the running instance to come forward.
//
// The lock is a file "<name>.lock" in the user's private runtime directory,
// held with flock(); the system drops it when the holder ends, however it
// ends. Beside it the holder listens on the local socket "<name>.sock"; a
// second instance sends "raise" there and the holder answers "ok" and brings
// its main window to the front. The holder answers on a thread of its own from
// the moment it holds the lock, also while its user-interface thread is busy
// starting up; bringing the window forward then waits for that thread. The directory is the user's
// own (mode 0700), so no other user can take the lock or talk to the socket.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/desktop.h"

namespace corvex::qt {

class InstanceGuard final : public QObject {
  public:
    // Bounds of the conversation with the running instance.
    static constexpr int kConnectAttempts = 5;
    static constexpr std::uint32_t kConnectRetryMs = 100;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kAnswerTimeoutMs = 2000;
    // A request is one short line; anything longer is dropped.
    static constexpr qint64 kLongestRequest = 64;

    explicit InstanceGuard(std::filesystem::path directory);
    ~InstanceGuard() override;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // The user's private directory for locks and sockets, created when
    // missing: <runtime>/user-<uid>. Nothing, with `error` set, when it cannot
    // be made or is not private to this user.
    static std::optional<std::filesystem::path> userDirectory(std::string& error);

    // Takes the lock `name`. First: this instance holds it, and `onRaise`
    // runs whenever a later instance asks. Failed sets `error`.
    desktop::InstanceClaim claim(std::string_view name, std::function<void()> onRaise,
                                 std::string& error);
    // Asks the holder of `name` to come forward; true when it answered.
    // Waits between connection attempts go through `clock`.
    bool askToRaise(std::string_view name, Clock& clock, std::string& error) const;
    // Lets go of the lock and stops listening.
    void release();
    bool holds() const { return lockFd_ >= 0; }

  private:
    // The listener thread: answers every request until the wake pipe speaks.
    void serve(int listenFd, int wakeFd);
    void answer(int peer);
    std::filesystem::path lockPath(std::string_view name) const;
    std::filesystem::path socketPath(std::string_view name) const;

    std::filesystem::path directory_;
    int lockFd_ = -1;
    std::string name_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread listener_;
    std::function<void()> onRaise_;
};

}  // namespace corvex::qt
