// The NDIS host on virtual time: the same host, driver and simulated machine
// as the real program, with a clock that tests step. Every bounded wait of
// the driver runs in an instant; nothing really sleeps.
//
// The rig keeps a protocol binding that records what the adapters indicate,
// and offers synchronous forms of the host's requests, sends and resets that
// run virtual time until the answer comes (or a limit passes).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/eventlog/event_log.h"
#include "platform/ndishost/host.h"
#include "platform/ndishost/instances.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/registry.h"

namespace corvex::ndishost::testing {

class NdisRig {
  public:
    // Generous bound for one synchronous call: longer than any wait the
    // driver may make for one request.
    static constexpr Micros kDefaultLimit = 120'000'000;

    // The registry hives and the event log are kept in `directory` (created
    // when missing). The machine's buses must use the same clock.
    NdisRig(VirtualClock& clock, HostMachine machine, const std::filesystem::path& directory);
    // The same in a fresh directory of the rig's own, removed with it. It
    // lies on a memory file system when the machine has one (/dev/shm): the
    // registry's durable writes then cost nothing.
    NdisRig(VirtualClock& clock, HostMachine machine);
    ~NdisRig();

    const std::filesystem::path& directory() const { return directory_; }

    VirtualClock& clock() { return clock_; }
    Registry& registry() { return *registry_; }
    NdisHost& host() { return *host_; }

    // --- Set-up.
    bool loadDriver(DriverEntryFn entry) { return host_->loadDriver(entry); }
    // Writes the default instances; returns their names (empty on failure).
    std::vector<std::string> installDefaults(const std::vector<AdapterSite>& sites);
    // Sets one keyword of an instance (the parameters key must exist).
    bool setKeyword(std::string_view instance, std::string_view keyword, const RegValue& value);
    AdapterId start(std::string_view instance);

    // --- Time.
    // Moves virtual time forward by `us`, pumping the host after every event.
    void run(Micros us);
    // Runs until `done` answers true or `limit` passes; returns done().
    bool runUntil(const std::function<bool()>& done, Micros limit);

    // --- Synchronous entries. A call that gets no answer within the limit
    // gives NDIS_STATUS_PENDING (and its late answer is dropped).
    RequestResult query(AdapterId id, ndis::NDIS_OID oid, std::vector<std::uint8_t> buffer,
                        Micros limit = kDefaultLimit);
    RequestResult set(AdapterId id, ndis::NDIS_OID oid, std::vector<std::uint8_t> buffer,
                      Micros limit = kDefaultLimit);
    ndis::NDIS_STATUS send(AdapterId id, std::vector<std::uint8_t> frame,
                           Micros limit = kDefaultLimit);
    ndis::NDIS_STATUS reset(AdapterId id, Micros limit = kDefaultLimit);

    // --- What the protocol side saw, oldest first.
    struct StatusIndication {
        AdapterId adapter = 0;
        ndis::NDIS_STATUS status = 0;
        Micros at = 0;
    };
    struct ReceivedFrame {
        AdapterId adapter = 0;
        std::vector<std::uint8_t> frame;
        Micros at = 0;
    };
    const std::vector<StatusIndication>& statusIndications() const;
    // Whether any adapter indicated `status` since the last clearRecorded().
    bool indicated(ndis::NDIS_STATUS status) const;
    const std::vector<ReceivedFrame>& receivedFrames() const;
    std::size_t receiveCompletes() const;
    void clearRecorded();

    // The persistent event log's entries and the host's own messages.
    std::vector<eventlog::EventLogEntry> eventLog() const;
    const std::vector<std::string>& hostLog() const { return *hostLog_; }
    const std::filesystem::path& eventLogPath() const { return eventLogPath_; }

  private:
    class Recorder;

    NdisRig(VirtualClock& clock, HostMachine machine,
            std::unique_ptr<corvex::testing::TempDir> ownDirectory);

    // Declared first so that it goes last, after the host and the registry
    // have closed their files in it.
    std::unique_ptr<corvex::testing::TempDir> ownDirectory_;
    VirtualClock& clock_;
    std::filesystem::path directory_;
    std::filesystem::path eventLogPath_;
    std::unique_ptr<Registry> registry_;
    std::shared_ptr<std::vector<std::string>> hostLog_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<NdisHost> host_;
};

}  // namespace corvex::ndishost::testing
