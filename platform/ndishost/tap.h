// A Linux TAP interface for one adapter of the host: frames the kernel sends
// on it go to the adapter's send handler, frames the adapter indicates are
// written to it, its carrier follows the media connect and disconnect
// indications, and its MAC address is the adapter's current address.
//
// Making the interface needs CAP_NET_ADMIN and /dev/net/tun.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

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

// Binds a TAP device to one adapter of a host. The host must outlive it and
// run on its own thread (runUntil); the bridge reads the device on a thread
// of its own and hands frames to the host with postFromAnyThread.
class TapBridge final : public ProtocolBinding {
  public:
    TapBridge(NdisHost& host, AdapterId adapter, std::unique_ptr<TapDevice> device);
    ~TapBridge() override;
    TapBridge(const TapBridge&) = delete;
    TapBridge& operator=(const TapBridge&) = delete;

    // Host thread: asks the adapter for its address, its media state, sets
    // the packet filter (directed, broadcast, all multicast) and a full
    // lookahead, binds, and starts reading the device. Messages go to `log`.
    void start(HostLogFn log);
    // Host thread: stops reading and unbinds.
    void stop();

    void frameReceived(AdapterId id, std::span<const std::uint8_t> frame) override;
    void statusIndicated(AdapterId id, ndis::NDIS_STATUS status,
                         std::span<const std::uint8_t> buffer) override;

    std::uint64_t framesIn() const { return framesIn_.load(); }
    std::uint64_t framesOut() const { return framesOut_.load(); }

  private:
    void readLoop();

    NdisHost& host_;
    AdapterId adapter_;
    std::unique_ptr<TapDevice> device_;
    HostLogFn log_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> framesIn_{0};   // kernel to adapter
    std::atomic<std::uint64_t> framesOut_{0};  // adapter to kernel
    bool bound_ = false;
};

}  // namespace corvex::ndishost
