/*
 * Builds a test rig around one NDIS host. The delegating constructors pick or create a directory,
 * open the registry hives in it, start the host with an event log and a message sink, and bind a
 * Recorder that stamps each indication with virtual time. The synchronous query, set, send and
 * reset wrappers give the host a completion that fills a shared optional. They then step virtual
 * time through runUntil, which advances the clock to each next deadline or runs what is already
 * due, pumping the host after each step, until the answer appears or the limit passes. The
 * destructor closes the host before the registry.
 */
#include "platform/ndishost/testing/ndis_rig.h"

#include <algorithm>
#include <memory>

#include "platform/sqlite/sqlite_registry.h"

namespace corvex::ndishost::testing {

using namespace ndis;

// The protocol binding the constructor binds to the host. It copies each received frame, counts
// receive-complete calls and keeps each status with the clock's time at the call; the rig's
// accessors read these vectors directly, and clearRecorded empties them.
class NdisRig::Recorder final : public ProtocolBinding {
  public:
    explicit Recorder(VirtualClock& clock) : clock_(clock) {}

    void frameReceived(AdapterId id, std::span<const std::uint8_t> frame) override {
        // The frame is copied into its own vector, so the record does not depend on the host's
        // buffer once the call returns.
        frames.push_back({id, std::vector<std::uint8_t>(frame.begin(), frame.end()), clock_.now()});
    }
    void receiveComplete(AdapterId) override { ++receiveCompletes; }
    // The status buffer is ignored; only the adapter, the code and the time are kept.
    void statusIndicated(AdapterId id, NDIS_STATUS status, std::span<const std::uint8_t>) override {
        statuses.push_back({id, status, clock_.now()});
    }

    VirtualClock& clock_;
    std::vector<StatusIndication> statuses;
    std::vector<ReceivedFrame> frames;
    std::size_t receiveCompletes = 0;
};

// Creates a directory on a memory file system and passes ownership to the private constructor,
// which keeps it for the life of the rig.
NdisRig::NdisRig(VirtualClock& clock, HostMachine machine)
    : NdisRig(clock, machine,
              std::make_unique<corvex::testing::TempDir>(
                  "ndisrig.", corvex::testing::TempDir::Place::Memory)) {}

// The path is read from ownDirectory while the target constructor's arguments are built, before
// this body moves the pointer.
NdisRig::NdisRig(VirtualClock& clock, HostMachine machine,
                 std::unique_ptr<corvex::testing::TempDir> ownDirectory)
    : NdisRig(clock, machine, ownDirectory->path()) {
    // The target constructor leaves ownDirectory_ null. The rig takes ownership only after the
    // registry and host are open in the directory, and the member's declared position still makes
    // the directory go last.
    ownDirectory_ = std::move(ownDirectory);
}

NdisRig::NdisRig(VirtualClock& clock, HostMachine machine, const std::filesystem::path& directory)
    : clock_(clock),
      directory_(directory),
      eventLogPath_(directory / "eventlog.jsonl"),
      hostLog_(std::make_shared<std::vector<std::string>>()),
      recorder_(std::make_unique<Recorder>(clock)) {
    // Does nothing when the directory exists; this overload throws
    // std::filesystem::filesystem_error if creation fails.
    std::filesystem::create_directories(directory);
    RegistryOptions options;
    options.clock = &clock_;
    // The machine and user hive files lie side by side in the directory, and the registry is
    // opened with the rig's virtual clock.
    registry_ = openRegistry(HiveFiles{directory / "machine.db", directory / "user.db"}, options);
    // The lambda captures its own copy of the shared pointer, so the host's message sink keeps the
    // log vector alive without depending on the rig member.
    auto log = hostLog_;
    host_ =
        std::make_unique<NdisHost>(clock_, *registry_, machine, eventlog::EventLog(eventLogPath_),
                                   [log](std::string_view m) { log->emplace_back(m); });
    // Bound right after construction, before the rig starts any adapter.
    host_->bind(recorder_.get());
}

NdisRig::~NdisRig() {
    // Halting runs the driver's Halt handlers on the clock that still exists.
    host_.reset();
    // The registry goes after the host, which was built from a reference to it.
    registry_.reset();
}

std::vector<std::string> NdisRig::installDefaults(const std::vector<AdapterSite>& sites) {
    std::vector<std::string> names;
    // On failure, any names gathered so far are discarded and an empty list is returned.
    if (!installDefaultInstances(*registry_, sites, names).ok()) {
        return {};
    }
    return names;
}

bool NdisRig::setKeyword(std::string_view instance, std::string_view keyword,
                         const RegValue& value) {
    // Writes under the instance's parameters key in the local-machine hive; the result is only the
    // status's ok().
    return registry_->setValue(Hive::LocalMachine, parametersKey(instance), keyword, value).ok();
}

AdapterId NdisRig::start(std::string_view instance) {
    return host_->startAdapter(instance);
}

void NdisRig::run(Micros us) {
    // A predicate that never holds makes runUntil go all the way to now + us. run(0) still pumps
    // and runs callbacks already due at the current time.
    runUntil([] { return false; }, us);
}

// The target is fixed at entry. Each pass either advances the clock to the next deadline or, when
// one is already due, runs due callbacks, and then pumps the host. When no deadline is left, or
// the next is past the target, time moves to the target, the host is pumped once more and the loop
// ends. Example: now 1000, limit 5000, one timer at 3000: advance 2000, pump, then advance 3000 to
// reach 6000, pump.
bool NdisRig::runUntil(const std::function<bool()>& done, Micros limit) {
    const Micros target = clock_.now() + limit;
    // Pumps first, so work the caller has just queued runs even when done() already holds.
    host_->pump();
    while (!done()) {
        const auto next = clock_.nextDeadline();
        if (!next || *next > target) {
            // Keeps advance from being called with a zero step when the clock already stands at
            // the target, as it does after run(0).
            if (clock_.now() < target) {
                clock_.advance(target - clock_.now());
                host_->pump();
            }
            break;
        }
        if (*next > clock_.now()) {
            clock_.advance(*next - clock_.now());
        } else {
            // A deadline at or before now runs without moving the clock, so zero-delay callbacks
            // such as interrupt delivery happen at the current time.
            clock_.runDue();
        }
        host_->pump();
    }
    // Checks done again after the last pump, so an answer that arrives in that pump still counts.
    return done();
}

RequestResult NdisRig::query(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer,
                             Micros limit) {
    // The answer lives on the heap and is captured by value. If the limit passes, a later
    // completion writes into that object rather than into this returned call's frame, and the
    // result is dropped.
    auto answer = std::make_shared<std::optional<RequestResult>>();
    host_->query(id, oid, std::move(buffer), [answer](const RequestResult& r) { *answer = r; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        // A timeout gives PENDING with zero counts and an empty buffer.
        return RequestResult{NDIS_STATUS_PENDING, 0, 0, {}};
    }
    return **answer;
}

RequestResult NdisRig::set(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer,
                           Micros limit) {
    auto answer = std::make_shared<std::optional<RequestResult>>();
    host_->set(id, oid, std::move(buffer), [answer](const RequestResult& r) { *answer = r; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return RequestResult{NDIS_STATUS_PENDING, 0, 0, {}};
    }
    return **answer;
}

NDIS_STATUS NdisRig::send(AdapterId id, std::vector<std::uint8_t> frame, Micros limit) {
    auto answer = std::make_shared<std::optional<NDIS_STATUS>>();
    host_->send(id, std::move(frame), [answer](NDIS_STATUS s) { *answer = s; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return NDIS_STATUS_PENDING;
    }
    return **answer;
}

NDIS_STATUS NdisRig::reset(AdapterId id, Micros limit) {
    auto answer = std::make_shared<std::optional<NDIS_STATUS>>();
    // The reset completion's second argument is ignored; only the status is returned.
    host_->reset(id, [answer](NDIS_STATUS s, bool) { *answer = s; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return NDIS_STATUS_PENDING;
    }
    return **answer;
}

const std::vector<NdisRig::StatusIndication>& NdisRig::statusIndications() const {
    return recorder_->statuses;
}

bool NdisRig::indicated(ndis::NDIS_STATUS status) const {
    // Scans every recorded status, so it covers indications since construction or since the last
    // clearRecorded.
    return std::any_of(recorder_->statuses.begin(), recorder_->statuses.end(),
                       [status](const StatusIndication& s) { return s.status == status; });
}

const std::vector<NdisRig::ReceivedFrame>& NdisRig::receivedFrames() const {
    return recorder_->frames;
}

std::size_t NdisRig::receiveCompletes() const {
    return recorder_->receiveCompletes;
}

void NdisRig::clearRecorded() {
    // All three records are cleared together, so later checks start from zero.
    recorder_->statuses.clear();
    recorder_->frames.clear();
    recorder_->receiveCompletes = 0;
}

std::vector<eventlog::EventLogEntry> NdisRig::eventLog() const {
    eventlog::EventLog::Contents contents;
    // Opens the file anew on each call instead of holding a reader, so each call sees what the
    // host has written up to then.
    eventlog::EventLog(eventLogPath_).read(contents);
    return contents.entries;
}

}  // namespace corvex::ndishost::testing
