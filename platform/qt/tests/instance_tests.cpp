// The single-instance lock between real processes: a second start asks the
// running instance to come forward, and the lock goes with its holder however
// the holder ends.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/qt/instance_guard.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::qt {
namespace {

using desktop::InstanceClaim;

// Real-time bound for the helper process to start or end.
constexpr int kProcessTimeoutMs = 10000;

class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::testApplication();
        name = "PreventSecondTestInstance" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(kProcessTimeoutMs);
        }
    }

    // Starts the holder process and waits until it holds the lock.
    void startHolder() {
        holder.start(INSTANCE_HOLDER,
                     {QString::fromStdString(dir.string()), QString::fromStdString(name)});
        ASSERT_TRUE(holder.waitForStarted(kProcessTimeoutMs));
        while (!holder.canReadLine()) {
            ASSERT_TRUE(holder.waitForReadyRead(kProcessTimeoutMs))
                << holder.readAllStandardError().toStdString();
        }
        ASSERT_EQ(holder.readLine().trimmed(), "ready");
    }

    corvex::testing::TempDir temp{"corvex-inst-"};  // the lock folder, 0700
    const std::filesystem::path& dir = temp.path();
    std::string name;
    QProcess holder;
    VirtualClock clock;
};

TEST_F(InstanceTest, ASecondStartAsksTheRunningInstanceToComeForward) {
    startHolder();
    InstanceGuard second(dir);
    std::string error;
    EXPECT_EQ(second.claim(
                  name, [] {}, error),
              InstanceClaim::AlreadyRunning);
    EXPECT_FALSE(second.holds());

    ASSERT_TRUE(second.askToRaise(name, clock, error)) << error;
    ASSERT_TRUE(holder.waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), "raised");
    EXPECT_EQ(holder.exitCode(), 0);

    // The holder has ended: its lock is free and nobody answers any more.
    EXPECT_FALSE(second.askToRaise(name, clock, error));
    EXPECT_EQ(second.claim(
                  name, [] {}, error),
              InstanceClaim::First);
    EXPECT_TRUE(second.holds());
}

TEST_F(InstanceTest, AHolderThatIsKilledLeavesTheLockFree) {
    startHolder();
    holder.kill();  // SIGKILL: no clean-up runs
    ASSERT_TRUE(holder.waitForFinished(kProcessTimeoutMs));

    InstanceGuard next(dir);
    std::string error;
    int raised = 0;
    ASSERT_EQ(next.claim(
                  name, [&] { ++raised; }, error),
              InstanceClaim::First)
        << error;
    // The dead holder's socket file was replaced by this holder's: another
    // start reaches this process.
    EXPECT_TRUE(error.empty()) << error;
    holder.start(INSTANCE_HOLDER,
                 {QString::fromStdString(dir.string()), QString::fromStdString(name), "ask"});
    ASSERT_TRUE(holder.waitForStarted(kProcessTimeoutMs));
    QDeadlineTimer deadline(kProcessTimeoutMs);
    while (holder.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents();  // this process answers meanwhile
        holder.waitForFinished(10);
    }
    ASSERT_EQ(holder.state(), QProcess::NotRunning);
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), "answered");
    QCoreApplication::processEvents();  // the window comes forward on this thread
    EXPECT_EQ(raised, 1);
}

// The holder answers from the moment it holds the lock, while its
// user-interface thread handles no events (a program still starting up); the
// window comes forward once that thread handles events again.
TEST_F(InstanceTest, TheHolderAnswersWhileItsEventLoopDoesNotRun) {
    InstanceGuard first(dir);
    std::string error;
    int raised = 0;
    ASSERT_EQ(first.claim(
                  name, [&] { ++raised; }, error),
              InstanceClaim::First)
        << error;
    holder.start(INSTANCE_HOLDER,
                 {QString::fromStdString(dir.string()), QString::fromStdString(name), "ask"});
    // Blocks this thread without handling events.
    ASSERT_TRUE(holder.waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), "answered");
    EXPECT_EQ(raised, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 1);
}

TEST_F(InstanceTest, ReleasingInTheSameProcessLetsTheNextClaimIn) {
    InstanceGuard first(dir);
    InstanceGuard second(dir);
    std::string error;
    ASSERT_EQ(first.claim(
                  name, [] {}, error),
              InstanceClaim::First);
    EXPECT_EQ(second.claim(
                  name, [] {}, error),
              InstanceClaim::AlreadyRunning);
    // Another program's lock is another lock.
    EXPECT_EQ(second.claim(
                  name + "Lockly", [] {}, error),
              InstanceClaim::First);
    first.release();
    EXPECT_EQ(second.claim(
                  name, [] {}, error),
              InstanceClaim::First);

    EXPECT_EQ(first.claim(
                  "../escape", [] {}, error),
              InstanceClaim::Failed);
    EXPECT_NE(error.find("../escape"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.lock"));
}

TEST_F(InstanceTest, TheLockFolderIsTheUsersOwnAndPrivate) {
    corvex::testing::EnvGuard env;
    env.set("CORVEX_ROOT", dir.string());
    std::string error;
    const auto userDir = InstanceGuard::userDirectory(error);
    ASSERT_TRUE(userDir.has_value()) << error;
    EXPECT_EQ(*userDir, dir / "run" / ("user-" + std::to_string(::geteuid())));
    struct stat st {};
    ASSERT_EQ(::stat(userDir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is refused rather than used.
    ::chmod(userDir->c_str(), 0755);
    EXPECT_FALSE(InstanceGuard::userDirectory(error).has_value());
    EXPECT_NE(error.find("0700"), std::string::npos);
}

}  // namespace
}  // namespace corvex::qt
