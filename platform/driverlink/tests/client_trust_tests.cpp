// The client checks that it talks to the driver host before it sends
// anything: a socket another user could have placed, or a process of another
// user behind it, gets no request (and no key bytes).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "contract/requests.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/client.h"
#include "platform/posix/testing/run_in_child.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/testing/wait_until.h"

namespace corvex::driverlink {
namespace {

using corvex::testing::Identity;
using corvex::testing::runInChild;
using corvex::testing::TempDir;

constexpr uid_t kOtherUser = 65534;
constexpr const char* kDone = "done";

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// A stand-in host: serves `socket` until someone sends kDone, and reports
// any other bytes it was sent. `bindAsRoot`: the socket is bound before the
// process becomes the other user (so it sits in a directory only root may
// write), and listens after.
std::string fakeHost(const std::filesystem::path& socket, bool bindAsRoot) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(socket);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return "cannot bind the fake host's socket";
    }
    if (bindAsRoot && (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                       ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)) {
        return "cannot become the other user";
    }
    if (::listen(fd, 8) != 0) {
        return "cannot listen";
    }
    std::string report;
    for (int connections = 0; connections < 8; ++connections) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 10'000) <= 0) {
            return report + "nobody said done";
        }
        const int client = ::accept(fd, nullptr, nullptr);
        std::string got;
        char buffer[256];
        for (;;) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 2'000) <= 0) {
                break;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
            if (got == kDone) {
                break;
            }
        }
        ::close(client);
        if (got == kDone) {
            return report;
        }
        if (!got.empty()) {
            report += "the fake host received " + std::to_string(got.size()) + " bytes; ";
        }
    }
    return report + "too many connections";
}

void sayDone(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(socket);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, kDone, std::strlen(kDone), MSG_NOSIGNAL), 4);
    ::close(fd);
}

InfoRequest keyWrite() {
    InfoRequest r;
    r.kind = RequestKind::Set;
    r.code = oid::kRecordWrite;
    r.bufferLength = 16;
    r.input.assign(16, 0x4B);  // stands for key bytes
    return r;
}

class ClientTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a second user needs the superuser";
        }
    }

    // Runs `host` in a child while the client calls; the client must refuse
    // with a problem mentioning `says`, and the host must receive nothing.
    void expectRefused(const std::filesystem::path& socket,
                       const std::function<std::string()>& host, const std::optional<Identity>& as,
                       const std::string& says) {
        std::string hostReport;
        std::thread child([&] { hostReport = runInChild(host, as); });
        ASSERT_TRUE(corvex::testing::waitUntil(
            [&] {
                struct stat st {};
                return ::lstat(socket.c_str(), &st) == 0;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5)));
        // Listening follows binding at once; a refused connect just retries.
        VirtualClock clock;
        LinkConnection link(clock, socket);
        InfoReply reply;
        LinkError e = LinkError::NoHost;
        corvex::testing::waitUntil(
            [&] {
                e = link.info(keyWrite(), reply);
                return e != LinkError::NoHost;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5));
        EXPECT_EQ(e, LinkError::Untrusted) << describe(e) << ": " << link.problem();
        EXPECT_NE(link.problem().find(says), std::string::npos) << link.problem();
        sayDone(socket);
        child.join();
        EXPECT_EQ(hostReport, "");
    }
};

// Without /run/corvex the runtime directory may be /tmp/corvex-<uid>, which
// any user can make first.
TEST_F(ClientTrustTest, ASocketInADirectoryAnotherUserMadeIsRefused) {
    TempDir tmp("trust-", TempDir::Place::System, 01777);
    const auto dir = tmp.path() / "corvex-0";
    const auto socket = dir / "ornisn4d.sock";
    expectRefused(
        socket,
        [&] {
            if (::mkdir(dir.c_str(), 0755) != 0) {
                return std::string("cannot make the directory");
            }
            return fakeHost(socket, false);
        },
        Identity{kOtherUser, kOtherUser, {}}, "belongs to user 65534");
}

TEST_F(ClientTrustTest, AHostOfAnotherUserIsRefused) {
    TempDir dir("trust-", TempDir::Place::System, 0755);
    const auto socket = dir.path() / "ornisn4d.sock";
    expectRefused(
        socket, [&] { return fakeHost(socket, true); }, std::nullopt, "runs as user 65534");
}

TEST_F(ClientTrustTest, ADirectoryOthersMayWriteIsRefused) {
    TempDir dir("trust-", TempDir::Place::System, 0777);
    const auto socket = dir.path() / "ornisn4d.sock";
    expectRefused(
        socket, [&] { return fakeHost(socket, false); }, std::nullopt, "written by others");
}

}  // namespace
}  // namespace corvex::driverlink
