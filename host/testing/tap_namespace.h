// Test support for the driver host's TAP interface on real time: a network
// namespace of the test's own, traffic sent from inside it, and what the
// kernel tells about the host process (memory, processor time) and the
// interface (its counters). Used by the program's namespace tests and the
// TAP benchmarks; both need root, /dev/net/tun and ip(8), and say so.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvex::host::testing {

// Why this machine cannot run a host with a TAP interface in a namespace of
// its own, or nothing when it can.
std::optional<std::string> tapUnavailableReason();

// A network namespace named after `prefix` and the process, removed
// whatever happens.
class TapNamespace {
  public:
    explicit TapNamespace(const std::string& prefix);
    ~TapNamespace();
    TapNamespace(const TapNamespace&) = delete;
    TapNamespace& operator=(const TapNamespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

    // Runs a command line inside the namespace (bounded to 60 s); its
    // output, and its status in `status`.
    std::string exec(const std::string& command, int* status = nullptr) const;
    // A counter of /sys/class/net/<interface>/statistics.
    std::uint64_t counter(const std::string& interface, const std::string& name) const;
    // The process of this name (its comm) inside the namespace, or -1.
    pid_t process(const std::string& comm) const;
    // Sends UDP datagrams of `bytes` to `ip` port 9 (discard) from inside
    // the namespace as fast as the kernel takes them, for `duration`.
    // Returns how many the kernel took.
    std::uint64_t floodUdp(const std::string& ip, std::size_t bytes,
                           std::chrono::milliseconds duration) const;

  private:
    std::string name_;
    bool ok_ = false;
};

// Moves the calling thread into a namespace for its lifetime and back at its
// end: the sockets it opens, the interfaces it lists and the programs it
// starts are the namespace's.
class InsideNamespace {
  public:
    explicit InsideNamespace(const TapNamespace& ns);
    ~InsideNamespace();
    InsideNamespace(const InsideNamespace&) = delete;
    InsideNamespace& operator=(const InsideNamespace&) = delete;

    bool ok() const { return ok_; }

  private:
    int home_ = -1;
    bool ok_ = false;
};

// Resident memory of a process in kB, or -1.
long residentKb(pid_t pid);
// Processor time (user and system) a process has used, in seconds, or -1.
double processorSeconds(pid_t pid);

// What ping(8) printed at its end.
struct PingSummary {
    int transmitted = 0;
    int received = 0;
    double minMs = 0;
    double avgMs = 0;
    double maxMs = 0;
};
std::optional<PingSummary> parsePing(const std::string& output);

}  // namespace corvex::host::testing
