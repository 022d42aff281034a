#include "platform/ndishost/tap.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace corvex::ndishost {

namespace {

constexpr int kPollMs = 50;  // how soon the reader sees a stop

std::string errnoText(const char* what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// A socket for the interface ioctls.
class ControlSocket {
  public:
    ControlSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~ControlSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

void copyName(char (&dest)[IFNAMSIZ], const std::string& name) {
    std::memset(dest, 0, IFNAMSIZ);
    std::memcpy(dest, name.data(), std::min<std::size_t>(name.size(), IFNAMSIZ - 1));
}

}  // namespace

std::unique_ptr<TapDevice> TapDevice::open(const std::string& name, std::string& error) {
    if (name.empty() || name.size() >= IFNAMSIZ) {
        error = fmt::format("the interface name \"{}\" must have 1 to {} characters", name,
                            IFNAMSIZ - 1);
        return nullptr;
    }
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ENOENT ? std::string(
                                      "/dev/net/tun is missing: this system offers no TAP "
                                      "interfaces")
                                : errnoText("cannot open /dev/net/tun");
        return nullptr;
    }
    struct ifreq ifr {};
    copyName(ifr.ifr_name, name);
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        const int e = errno;
        ::close(fd);
        error = e == EPERM
                    ? fmt::format(
                          "creating the TAP interface {} needs CAP_NET_ADMIN "
                          "(run as root or grant the capability)",
                          name)
                    : fmt::format("cannot create the TAP interface {}: {}", name, std::strerror(e));
        return nullptr;
    }
    return std::unique_ptr<TapDevice>(new TapDevice(fd, ifr.ifr_name));
}

TapDevice::~TapDevice() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string TapDevice::setAddress(const std::array<std::uint8_t, 6>& mac) {
    ControlSocket s;
    struct ifreq ifr {};
    copyName(ifr.ifr_name, name_);
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(ifr.ifr_hwaddr.sa_data, mac.data(), mac.size());
    if (s.fd() < 0 || ::ioctl(s.fd(), SIOCSIFHWADDR, &ifr) != 0) {
        return errnoText("cannot set the interface's address");
    }
    return {};
}

std::string TapDevice::setUp(bool up) {
    ControlSocket s;
    struct ifreq ifr {};
    copyName(ifr.ifr_name, name_);
    if (s.fd() < 0 || ::ioctl(s.fd(), SIOCGIFFLAGS, &ifr) != 0) {
        return errnoText("cannot read the interface's flags");
    }
    if (up) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    } else {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    }
    if (::ioctl(s.fd(), SIOCSIFFLAGS, &ifr) != 0) {
        return errnoText("cannot bring the interface up");
    }
    return {};
}

std::string TapDevice::setCarrier(bool on) {
    int value = on ? 1 : 0;
    if (::ioctl(fd_, TUNSETCARRIER, &value) != 0) {
        return errnoText("cannot set the interface's carrier");
    }
    return {};
}

bool TapDevice::write(std::span<const std::uint8_t> frame) {
    const ssize_t n = ::write(fd_, frame.data(), frame.size());
    return n == static_cast<ssize_t>(frame.size());
}

long TapDevice::read(std::span<std::uint8_t> buffer) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    }
    return static_cast<long>(n);
}

TapBridge::TapBridge(NdisHost& host, AdapterId adapter, std::unique_ptr<TapDevice> device)
    : host_(host), adapter_(adapter), device_(std::move(device)) {}

TapBridge::~TapBridge() {
    stop();
}

void TapBridge::start(HostLogFn log) {
    log_ = std::move(log);
    auto say = [this](std::string_view line) {
        if (log_) {
            log_(line);
        }
    };
    host_.query(adapter_, ndis::OID_802_3_CURRENT_ADDRESS, std::vector<std::uint8_t>(6, 0),
                [this, say](const RequestResult& r) {
                    if (r.status != ndis::NDIS_STATUS_SUCCESS || r.buffer.size() < 6) {
                        say(fmt::format("{}: the adapter did not tell its address (0x{:08X})",
                                        device_->name(), r.status));
                    } else {
                        std::array<std::uint8_t, 6> mac{};
                        std::memcpy(mac.data(), r.buffer.data(), 6);
                        if (auto e = device_->setAddress(mac); !e.empty()) {
                            say(fmt::format("{}: {}", device_->name(), e));
                        }
                    }
                    if (auto e = device_->setUp(true); !e.empty()) {
                        say(fmt::format("{}: {}", device_->name(), e));
                    }
                });
    const ndis::ULONG filter = ndis::NDIS_PACKET_TYPE_DIRECTED | ndis::NDIS_PACKET_TYPE_BROADCAST |
                               ndis::NDIS_PACKET_TYPE_ALL_MULTICAST;
    std::vector<std::uint8_t> f(4);
    std::memcpy(f.data(), &filter, 4);
    host_.set(adapter_, ndis::OID_GEN_CURRENT_PACKET_FILTER, f,
              [say, this](const RequestResult& r) {
                  if (r.status != ndis::NDIS_STATUS_SUCCESS) {
                      say(fmt::format("{}: the adapter refused the packet filter (0x{:08X})",
                                      device_->name(), r.status));
                  }
              });
    const ndis::ULONG lookahead = 1500;
    std::vector<std::uint8_t> l(4);
    std::memcpy(l.data(), &lookahead, 4);
    host_.set(adapter_, ndis::OID_GEN_CURRENT_LOOKAHEAD, l, [](const RequestResult&) {});
    host_.query(adapter_, ndis::OID_GEN_MEDIA_CONNECT_STATUS, std::vector<std::uint8_t>(4, 0),
                [this](const RequestResult& r) {
                    if (r.status == ndis::NDIS_STATUS_SUCCESS && r.buffer.size() >= 4) {
                        // 0 = connected, 1 = disconnected.
                        device_->setCarrier(r.buffer[0] == 0);
                    }
                });
    host_.bind(this);
    bound_ = true;
    stopping_ = false;
    reader_ = std::thread([this] { readLoop(); });
}

void TapBridge::stop() {
    stopping_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (bound_) {
        host_.unbind(this);
        bound_ = false;
    }
}

void TapBridge::frameReceived(AdapterId id, std::span<const std::uint8_t> frame) {
    if (id != adapter_) {
        return;
    }
    if (device_->write(frame)) {
        ++framesOut_;
    }
}

void TapBridge::statusIndicated(AdapterId id, ndis::NDIS_STATUS status,
                                std::span<const std::uint8_t>) {
    if (id != adapter_) {
        return;
    }
    if (status == ndis::NDIS_STATUS_MEDIA_CONNECT) {
        device_->setCarrier(true);
    } else if (status == ndis::NDIS_STATUS_MEDIA_DISCONNECT) {
        device_->setCarrier(false);
    }
}

void TapBridge::readLoop() {
    std::vector<std::uint8_t> buffer(65536);
    while (!stopping_.load()) {
        struct pollfd p {
            device_->fd(), POLLIN, 0
        };
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        for (;;) {
            const long n = device_->read(buffer);
            if (n <= 0) {
                break;
            }
            // A frame above the largest Ethernet frame (a raised MTU) goes to
            // the driver as it is: the driver refuses it.
            std::vector<std::uint8_t> frame(buffer.begin(), buffer.begin() + n);
            ++framesIn_;
            // The host outlives the bridge; the bridge may be gone when the
            // host runs this.
            host_.postFromAnyThread(
                [host = &host_, id = adapter_, frame = std::move(frame)]() mutable {
                    host->send(id, std::move(frame), {});
                });
        }
    }
}

}  // namespace corvex::ndishost
