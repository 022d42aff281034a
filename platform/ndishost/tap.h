// A Linux TAP interface for one adapter of the host: frames the kernel sends
// on it go to the adapter's send handler, frames the adapter indicates are
// written to it, its carrier follows the media connect and disconnect
// indications, and its MAC address is the adapter's current address.
//
// Making the interface needs CAP_NET_ADMIN and /dev/net/tun.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ndishost/host.h"

namespace corvex::ndishost {

// The TAP device itself: open, address, up, carrier, frames.
class TapDevice {
  public:
    // Creates (or attaches to) the TAP interface `name`. Nothing, with a
    // message for a person in `error`, when the system refuses.
    static std::unique_ptr<TapDevice> open(const std::string& name, std::string& error);
    ~TapDevice();
    TapDevice(const TapDevice&) = delete;
    TapDevice& operator=(const TapDevice&) = delete;

    const std::string& name() const { return name_; }
    int fd() const { return fd_; }
    // Each returns an empty string on success, else what went wrong.
    std::string setAddress(const std::array<std::uint8_t, 6>& mac);
    std::string setUp(bool up);
    std::string setCarrier(bool on);
    // One whole frame; false when the kernel did not take it.
    bool write(std::span<const std::uint8_t> frame);
    // Reads one waiting frame into `buffer` (a frame longer than the buffer
    // is cut to it). Returns its length, 0 when none is waiting, -1 on error.
    long read(std::span<std::uint8_t> buffer);

  private:
    TapDevice(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

// Binds a TAP device to one adapter of a host, on the host's thread: the
// host's loop watches pollFd() beside its other descriptors and calls
// service() when it is readable, so a frame from the kernel reaches the
// driver at once. Like a network card, the bridge holds a small ring of
// frames between the device and the driver's send handler: when the ring
// and the driver's own queue are full it stops reading, and the kernel's
// queue in front of the interface (txqueuelen) drops and counts the excess,
// as it does for any slow link. The host must outlive the bridge.
class TapBridge final : public ProtocolBinding {
  public:
    // Frames read from the device that the driver has not completed yet.
    static constexpr std::size_t kRingFrames = 32;

    TapBridge(NdisHost& host, AdapterId adapter, std::unique_ptr<TapDevice> device);
    ~TapBridge() override;
    TapBridge(const TapBridge&) = delete;
    TapBridge& operator=(const TapBridge&) = delete;

    // Asks the adapter for its address, its media state and its largest
    // lookahead, sets the packet filter (directed, broadcast, all multicast)
    // and that lookahead, binds, and starts taking frames from the device.
    // Messages go to `log`.
    void start(HostLogFn log);
    // Stops taking frames and unbinds.
    void stop();

    // The descriptor to wait on for frames from the kernel; -1 while the ring
    // is full or the bridge is stopped (nothing would be read).
    int pollFd() const;
    // Reads waiting frames while the ring has room and hands each to the
    // driver. Never blocks.
    void service();
    // Frames in the ring: read from the device, not yet completed.
    std::size_t framesInRing() const;

    void frameReceived(AdapterId id, std::span<const std::uint8_t> frame) override;
    void statusIndicated(AdapterId id, ndis::NDIS_STATUS status,
                         std::span<const std::uint8_t> buffer) override;

    std::uint64_t framesIn() const { return framesIn_; }
    std::uint64_t framesOut() const { return framesOut_; }

  private:
    // Shared with the completions the host still holds when the bridge goes.
    struct Ring {
        std::size_t inFlight = 0;
    };

    NdisHost& host_;
    AdapterId adapter_;
    std::unique_ptr<TapDevice> device_;
    HostLogFn log_;
    std::shared_ptr<Ring> ring_ = std::make_shared<Ring>();
    std::vector<std::uint8_t> buffer_;
    bool running_ = false;
    std::uint64_t framesIn_ = 0;   // kernel to adapter
    std::uint64_t framesOut_ = 0;  // adapter to kernel
    bool bound_ = false;
};

}  // namespace corvex::ndishost
