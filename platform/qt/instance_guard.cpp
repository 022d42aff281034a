#include "platform/qt/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#include "platform/posix/paths.h"

namespace corvex::qt {
namespace {

bool validName(std::string_view name) {
    if (name.empty() || name.size() > 200) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return name != "." && name != "..";
}

QString toQString(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

}  // namespace

InstanceGuard::InstanceGuard(std::filesystem::path directory) : directory_(std::move(directory)) {}

InstanceGuard::~InstanceGuard() {
    release();
}

std::optional<std::filesystem::path> InstanceGuard::userDirectory(std::string& error) {
    const std::filesystem::path dir = paths::runtimeDir() / ("user-" + std::to_string(::geteuid()));
    if (auto problem = paths::ensureDirectory(dir, 0700)) {
        error = *problem;
        return std::nullopt;
    }
    // Only a directory of our own that nobody else may enter will do: another
    // user must not be able to hold our lock or answer in our place.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot use " + dir.string() + " for the single-instance lock: not a directory";
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = "cannot use " + dir.string() +
                " for the single-instance lock: it must belong to this user with mode 0700";
        return std::nullopt;
    }
    return dir;
}

std::filesystem::path InstanceGuard::lockPath(std::string_view name) const {
    return directory_ / (std::string(name) + ".lock");
}

std::filesystem::path InstanceGuard::socketPath(std::string_view name) const {
    return directory_ / (std::string(name) + ".sock");
}

desktop::InstanceClaim InstanceGuard::claim(std::string_view name, std::function<void()> onRaise,
                                            std::string& error) {
    release();
    if (!validName(name)) {
        error = "cannot take the single-instance lock \"" + std::string(name) +
                "\": the name may hold only letters, digits, '-', '_' and '.'";
        return desktop::InstanceClaim::Failed;
    }
    const std::filesystem::path lock = lockPath(name);
    // Close-on-exec: programs this one starts (ping) must not inherit the lock.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error =
            "cannot open the single-instance lock " + lock.string() + ": " + std::strerror(errno);
        return desktop::InstanceClaim::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) {
            return desktop::InstanceClaim::AlreadyRunning;
        }
        error = "cannot lock " + lock.string() + ": " + std::strerror(why);
        return desktop::InstanceClaim::Failed;
    }
    lockFd_ = fd;
    name_ = name;
    onRaise_ = std::move(onRaise);

    // Holding the lock, any socket file left here is a dead holder's.
    const std::filesystem::path sock = socketPath(name);
    if (sock.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "the single-instance socket path " + sock.string() +
                " is too long; a second start cannot bring this one forward";
        return desktop::InstanceClaim::First;
    }
    QLocalServer::removeServer(toQString(sock));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceGuard::acceptConnection);
    if (!server_->listen(toQString(sock))) {
        error = "cannot listen on " + sock.string() + ": " + server_->errorString().toStdString() +
                "; a second start cannot bring this one forward";
        server_.reset();
    }
    return desktop::InstanceClaim::First;
}

void InstanceGuard::acceptConnection() {
    while (QLocalSocket* peer = server_ ? server_->nextPendingConnection() : nullptr) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kLongestRequest) {
                    peer->abort();
                }
                return;
            }
            const QByteArray line = peer->readLine(kLongestRequest).trimmed();
            const bool raise = line == "raise";
            // Answer before acting, so the asker is not kept waiting.
            peer->write(raise ? "ok\n" : "?\n");
            peer->flush();
            peer->disconnectFromServer();
            if (raise && onRaise_) {
                const auto onRaise = onRaise_;
                onRaise();
            }
        });
    }
}

bool InstanceGuard::askToRaise(std::string_view name, Clock& clock, std::string& error) const {
    if (!validName(name)) {
        error = "no single-instance lock may be called \"" + std::string(name) + "\"";
        return false;
    }
    const QString sock = toQString(socketPath(name));
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            // The holder may have taken the lock a moment ago and not yet
            // begun to listen.
            clock.sleep(kConnectRetryMs);
        }
        QLocalSocket socket;
        socket.connectToServer(sock);
        if (!socket.waitForConnected(kConnectTimeoutMs)) {
            error = "cannot reach the running instance at " + sock.toStdString() + ": " +
                    socket.errorString().toStdString();
            continue;
        }
        socket.write("raise\n");
        if (!socket.waitForBytesWritten(kConnectTimeoutMs)) {
            error = "the running instance did not take the request";
            return false;
        }
        while (!socket.canReadLine()) {
            if (socket.bytesAvailable() > kLongestRequest ||
                !socket.waitForReadyRead(kAnswerTimeoutMs)) {
                error = "the running instance did not answer";
                return false;
            }
        }
        if (socket.readLine(kLongestRequest).trimmed() != "ok") {
            error = "the running instance refused the request";
            return false;
        }
        return true;
    }
    return false;
}

void InstanceGuard::release() {
    if (server_) {
        server_->close();
        server_.reset();
        QLocalServer::removeServer(toQString(socketPath(name_)));
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // drops the flock
        lockFd_ = -1;
    }
    onRaise_ = nullptr;
    name_.clear();
}

}  // namespace corvex::qt
