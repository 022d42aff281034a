/*
 * Wraps a Linux TAP descriptor (TapDevice) and bridges it to one adapter of an NDIS host
 * (TapBridge). TapDevice opens /dev/net/tun non-blocking and creates the interface with TUNSETIFF.
 * It sets the address and the up flag through a short-lived AF_INET socket, and the carrier
 * through the TAP descriptor itself. TapBridge::start queues the adapter requests and binds as a
 * protocol; afterwards the host's loop polls pollFd() and calls service(), which reads frames and
 * passes them to the host's send, while frameReceived and statusIndicated carry frames and media
 * state back to the kernel. A shared Ring counts the sends not yet completed and caps them at
 * kRingFrames.
 */
#include "platform/ndishost/tap.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace corvex::ndishost {

namespace {

// Larger than any frame the kernel hands a TAP device at the default MTU.
constexpr std::size_t kReadBufferBytes = 65536;

// Copies the value in native byte order, the form the OID buffers carry.
std::vector<std::uint8_t> ulongBytes(ndis::ULONG value) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

// Needs at least 4 bytes in b; each caller checks the buffer size first.
ndis::ULONG loadUlong(const std::vector<std::uint8_t>& b) {
    ndis::ULONG value = 0;
    std::memcpy(&value, b.data(), 4);
    return value;
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string errnoText(const char* what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// A socket for the interface ioctls.
class ControlSocket {
  public:
    // fd_ is -1 when the socket cannot be made; each user checks fd() before the ioctl.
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
    // The zero fill plus the cut to IFNAMSIZ - 1 keeps the name terminated whatever its length.
    std::memcpy(dest, name.data(), std::min<std::size_t>(name.size(), IFNAMSIZ - 1));
}

}  // namespace

std::unique_ptr<TapDevice> TapDevice::open(const std::string& name, std::string& error) {
    // On Linux IFNAMSIZ is 16, so a name of 1 to 15 characters is accepted.
    if (name.empty() || name.size() >= IFNAMSIZ) {
        error = fmt::format("the interface name \"{}\" must have 1 to {} characters", name,
                            IFNAMSIZ - 1);
        return nullptr;
    }
    // O_NONBLOCK lets read() return at once with EAGAIN, which read() below turns into 0, so
    // service() never blocks.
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
    // IFF_NO_PI drops the packet-info header, so each read and write carries a bare Ethernet
    // frame.
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        // errno is saved before close(), which could overwrite it.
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
    // TUNSETIFF writes back the interface's name, and that name is the one the device keeps.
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
    // When the socket itself failed, errno still holds its error, so the message names that cause.
    if (s.fd() < 0 || ::ioctl(s.fd(), SIOCSIFHWADDR, &ifr) != 0) {
        return errnoText("cannot set the interface's address");
    }
    return {};
}

std::string TapDevice::setUp(bool up) {
    ControlSocket s;
    struct ifreq ifr {};
    copyName(ifr.ifr_name, name_);
    // Read, change, write: only IFF_UP is altered, every other flag stays as the kernel had it.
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
    // The carrier is set on the TAP descriptor, not on the control socket.
    if (::ioctl(fd_, TUNSETCARRIER, &value) != 0) {
        return errnoText("cannot set the interface's carrier");
    }
    return {};
}

bool TapDevice::write(std::span<const std::uint8_t> frame) {
    const ssize_t n = ::write(fd_, frame.data(), frame.size());
    // A short write counts as a failure just like an error.
    return n == static_cast<ssize_t>(frame.size());
}

long TapDevice::read(std::span<std::uint8_t> buffer) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) {
        // EINTR is treated like an empty queue; the next readiness leads to another read.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    }
    return static_cast<long>(n);
}

TapBridge::TapBridge(NdisHost& host, AdapterId adapter, std::unique_ptr<TapDevice> device)
    : host_(host), adapter_(adapter), device_(std::move(device)), buffer_(kReadBufferBytes) {}

TapBridge::~TapBridge() {
    // Stopping unbinds, so the host no longer calls into a destroyed binding.
    stop();
}

void TapBridge::start(HostLogFn log) {
    log_ = std::move(log);
    // say reads log_ when a completion runs, not when the request is queued.
    auto say = [this](std::string_view line) {
        if (log_) {
            log_(line);
        }
    };
    // setUp runs inside this completion whether or not the address was set, so the interface comes
    // up after the address query has finished, with or without the adapter's address.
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
    // Added to what other protocols asked of the adapter, never less.
    const ndis::ULONG filter = host_.packetFilter(adapter_).value_or(0) |
                               ndis::NDIS_PACKET_TYPE_DIRECTED | ndis::NDIS_PACKET_TYPE_BROADCAST |
                               ndis::NDIS_PACKET_TYPE_ALL_MULTICAST;
    host_.set(adapter_, ndis::OID_GEN_CURRENT_PACKET_FILTER, ulongBytes(filter),
              [say, this](const RequestResult& r) {
                  if (r.status != ndis::NDIS_STATUS_SUCCESS) {
                      say(fmt::format("{}: the adapter refused the packet filter (0x{:08X})",
                                      device_->name(), r.status));
                  }
              });
    // The whole frame in the lookahead saves a TransferData call for every
    // frame; the adapter says how much it can give. Requests run in order, so
    // the set follows the answer.
    host_.query(
        adapter_, ndis::OID_GEN_MAXIMUM_LOOKAHEAD, std::vector<std::uint8_t>(4, 0),
        [this, say](const RequestResult& r) {
            if (r.status != ndis::NDIS_STATUS_SUCCESS || r.buffer.size() < 4) {
                say(fmt::format("{}: the adapter did not tell its largest lookahead (0x{:08X})",
                                device_->name(), r.status));
                return;
            }
            const ndis::ULONG largest = loadUlong(r.buffer);
            // The set is issued from inside the query's completion, so it always uses the value
            // the adapter reported.
            host_.set(adapter_, ndis::OID_GEN_CURRENT_LOOKAHEAD, ulongBytes(largest),
                      [this, say, largest](const RequestResult& s) {
                          if (s.status != ndis::NDIS_STATUS_SUCCESS) {
                              say(fmt::format(
                                  "{}: the adapter refused a lookahead of {} bytes (0x{:08X})",
                                  device_->name(), largest, s.status));
                          } else {
                              say(fmt::format("{}: lookahead {} bytes", device_->name(), largest));
                          }
                      });
        });
    host_.query(adapter_, ndis::OID_GEN_MEDIA_CONNECT_STATUS, std::vector<std::uint8_t>(4, 0),
                [this](const RequestResult& r) {
                    if (r.status == ndis::NDIS_STATUS_SUCCESS && r.buffer.size() >= 4) {
                        // 0 = connected, 1 = disconnected.
                        device_->setCarrier(r.buffer[0] == 0);
                    }
                });
    // running_ is raised only after binding, so service() reads nothing before the bridge can also
    // receive.
    host_.bind(this);
    bound_ = true;
    running_ = true;
}

void TapBridge::stop() {
    // running_ drops first, so pollFd() returns -1 and service() stops; bound_ makes a second
    // stop(), such as the destructor's after an explicit one, leave the host alone.
    running_ = false;
    if (bound_) {
        host_.unbind(this);
        bound_ = false;
    }
}

int TapBridge::pollFd() const {
    // While the ring is full the descriptor is withheld, so the host's loop does not wake for
    // reads service() would refuse.
    return running_ && ring_->inFlight < kRingFrames ? device_->fd() : -1;
}

std::size_t TapBridge::framesInRing() const {
    return ring_->inFlight;
}

void TapBridge::service() {
    // One call reads at most kRingFrames minus the frames in flight, then returns with the rest
    // still waiting in the kernel.
    while (running_ && ring_->inFlight < kRingFrames) {
        const long n = device_->read(buffer_);
        if (n < 0) {
            // The interface is gone or broken: reading on would only spin.
            if (log_) {
                log_(fmt::format("{}: {}; no more frames are taken from it", device_->name(),
                                 errnoText("reading the interface failed")));
            }
            running_ = false;
            return;
        }
        if (n == 0) {
            return;
        }
        // A frame above the largest Ethernet frame (a raised MTU) goes to
        // the driver as it is: the driver refuses it.
        std::vector<std::uint8_t> frame(buffer_.begin(), buffer_.begin() + n);
        ++framesIn_;
        // The frame is counted before it is handed over, so a completion that comes during send()
        // still finds it counted.
        ++ring_->inFlight;
        // The completion may come after the bridge is gone (the host fails
        // what it still holds when it halts the adapter).
        host_.send(adapter_, std::move(frame),
                   [ring = ring_](ndis::NDIS_STATUS) { --ring->inFlight; });
    }
}

void TapBridge::frameReceived(AdapterId id, std::span<const std::uint8_t> frame) {
    // Indications for the host's other adapters are ignored.
    if (id != adapter_) {
        return;
    }
    // A frame the kernel does not take is dropped and not counted.
    if (device_->write(frame)) {
        ++framesOut_;
    }
}

void TapBridge::statusIndicated(AdapterId id, ndis::NDIS_STATUS status,
                                std::span<const std::uint8_t>) {
    if (id != adapter_) {
        return;
    }
    // Any other status leaves the carrier as it is.
    if (status == ndis::NDIS_STATUS_MEDIA_CONNECT) {
        device_->setCarrier(true);
    } else if (status == ndis::NDIS_STATUS_MEDIA_DISCONNECT) {
        device_->setCarrier(false);
    }
}

}  // namespace corvex::ndishost
