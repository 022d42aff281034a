/*
 * Drives an NdisHost on a VirtualClock for tests. A scratch directory holds the registry hives and
 * the event log, and a Recorder binding stores every frame, receive-complete and status indication
 * with the virtual time. runUntil steps the clock from deadline to deadline and pumps the host
 * after each step. query, set, send and reset turn the host's asynchronous calls into blocking
 * ones by running the clock until the completion lands or a limit passes; on timeout they return
 * NDIS_STATUS_PENDING. The destructor takes down the host before the registry and the directory.
 */
#include "platform/ndishost/test_bed.h"

#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/sqlite/sqlite_registry.h"

namespace corvex::ndishost {

using namespace ndis;

class NdisTestBed::Recorder final : public ProtocolBinding {
  public:
    // Holds only a reference, so the clock must outlive the recorder.
    explicit Recorder(VirtualClock& clock) : clock_(clock) {}

    void frameReceived(AdapterId id, std::span<const std::uint8_t> frame) override {
        frames.push_back({id, std::vector<std::uint8_t>(frame.begin(), frame.end()), clock_.now()});
    }
    void receiveComplete(AdapterId) override { ++receiveCompletes; }
    void statusIndicated(AdapterId id, NDIS_STATUS status, std::span<const std::uint8_t>) override {
        statuses.push_back({id, status, clock_.now()});
    }

    VirtualClock& clock_;
    std::vector<StatusIndication> statuses;
    std::vector<ReceivedFrame> frames;
    std::size_t receiveCompletes = 0;
};

namespace {

std::filesystem::path makeScratchDirectory() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    // /dev/shm is used only when it is a writable directory, else the system's temporary
    // directory.
    if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0) {
        base = std::filesystem::temp_directory_path();
    }
    std::string pattern = (base / "ndistestbed.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place, so pattern becomes the created path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a directory for the NDIS test bed in " +
                                 base.string());
    }
    return pattern;
}

}  // namespace

NdisTestBed::NdisTestBed(VirtualClock& clock, HostMachine machine)
    : NdisTestBed(clock, machine, makeScratchDirectory()) {
    // Only this constructor sets ownsDirectory_, so a directory the caller passes in is never
    // removed.
    ownsDirectory_ = true;
}

NdisTestBed::NdisTestBed(VirtualClock& clock, HostMachine machine,
                         const std::filesystem::path& directory)
    : clock_(clock),
      directory_(directory),
      eventLogPath_(directory / "eventlog.jsonl"),
      hostLog_(std::make_shared<std::vector<std::string>>()),
      recorder_(std::make_unique<Recorder>(clock)) {
    std::filesystem::create_directories(directory);
    RegistryOptions options;
    options.clock = &clock_;
    registry_ = openRegistry(HiveFiles{directory / "machine.db", directory / "user.db"}, options);
    // The sink holds its own shared_ptr, so the host's messages land in the same vector that
    // hostLog_ points to.
    auto log = hostLog_;
    host_ = std::make_unique<NdisHost>(clock_, *registry_, machine, EventLog(eventLogPath_),
                                       [log](std::string_view m) { log->emplace_back(m); });
    // The recorder is bound before any adapter starts, so it sees every indication from the first.
    host_->bind(recorder_.get());
}

NdisTestBed::~NdisTestBed() {
    // Halting runs the driver's Halt handlers on the clock that still exists.
    host_.reset();
    // The registry goes after the host, which was built on a reference to it.
    registry_.reset();
    if (ownsDirectory_) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

std::vector<std::string> NdisTestBed::installDefaults(const std::vector<AdapterSite>& sites) {
    std::vector<std::string> names;
    // On any failure the names gathered so far are discarded and the list is empty.
    if (!installDefaultInstances(*registry_, sites, names).ok()) {
        return {};
    }
    return names;
}

bool NdisTestBed::setKeyword(std::string_view instance, std::string_view keyword,
                             const RegValue& value) {
    return registry_->setValue(Hive::LocalMachine, parametersKey(instance), keyword, value).ok();
}

AdapterId NdisTestBed::start(std::string_view instance) {
    return host_->startAdapter(instance);
}

void NdisTestBed::run(Micros us) {
    runUntil([] { return false; }, us);
}

bool NdisTestBed::runUntil(const std::function<bool()>& done, Micros limit) {
    // The limit counts from now; the host is pumped once before done() is first checked.
    const Micros target = clock_.now() + limit;
    host_->pump();
    while (!done()) {
        const auto next = clock_.nextDeadline();
        // With no deadline before the target, the clock jumps straight to it and the host is
        // pumped once more: now 0, limit 1000 and a deadline at 400 give an advance to 400, then
        // one to 1000.
        if (!next || *next > target) {
            if (clock_.now() < target) {
                clock_.advance(target - clock_.now());
                host_->pump();
            }
            break;
        }
        // A deadline already due is run in place rather than advanced to by zero.
        if (*next > clock_.now()) {
            clock_.advance(*next - clock_.now());
        } else {
            clock_.runDue();
        }
        host_->pump();
    }
    // done() is checked once more, so the result reflects the state after the last pump.
    return done();
}

RequestResult NdisTestBed::query(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer,
                                 Micros limit) {
    // The shared_ptr keeps the answer alive for a completion that comes after a timeout has
    // returned.
    auto answer = std::make_shared<std::optional<RequestResult>>();
    host_->query(id, oid, std::move(buffer), [answer](const RequestResult& r) { *answer = r; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        // A timeout gives NDIS_STATUS_PENDING with the other fields zero and an empty buffer.
        return RequestResult{NDIS_STATUS_PENDING, 0, 0, {}};
    }
    return **answer;
}

RequestResult NdisTestBed::set(AdapterId id, NDIS_OID oid, std::vector<std::uint8_t> buffer,
                               Micros limit) {
    auto answer = std::make_shared<std::optional<RequestResult>>();
    host_->set(id, oid, std::move(buffer), [answer](const RequestResult& r) { *answer = r; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return RequestResult{NDIS_STATUS_PENDING, 0, 0, {}};
    }
    return **answer;
}

NDIS_STATUS NdisTestBed::send(AdapterId id, std::vector<std::uint8_t> frame, Micros limit) {
    auto answer = std::make_shared<std::optional<NDIS_STATUS>>();
    host_->send(id, std::move(frame), [answer](NDIS_STATUS s) { *answer = s; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return NDIS_STATUS_PENDING;
    }
    return **answer;
}

NDIS_STATUS NdisTestBed::reset(AdapterId id, Micros limit) {
    auto answer = std::make_shared<std::optional<NDIS_STATUS>>();
    // The second argument of the reset completion is ignored.
    host_->reset(id, [answer](NDIS_STATUS s, bool) { *answer = s; });
    if (!runUntil([&] { return answer->has_value(); }, limit)) {
        return NDIS_STATUS_PENDING;
    }
    return **answer;
}

const std::vector<NdisTestBed::StatusIndication>& NdisTestBed::statusIndications() const {
    return recorder_->statuses;
}

bool NdisTestBed::indicated(ndis::NDIS_STATUS status) const {
    // Matches an indication from any adapter.
    return std::any_of(recorder_->statuses.begin(), recorder_->statuses.end(),
                       [status](const StatusIndication& s) { return s.status == status; });
}

const std::vector<NdisTestBed::ReceivedFrame>& NdisTestBed::receivedFrames() const {
    return recorder_->frames;
}

std::size_t NdisTestBed::receiveCompletes() const {
    return recorder_->receiveCompletes;
}

// Only what the recorder has stored is cleared; the host is unaffected.
void NdisTestBed::clearRecorded() {
    recorder_->statuses.clear();
    recorder_->frames.clear();
    recorder_->receiveCompletes = 0;
}

std::vector<EventLogEntry> NdisTestBed::eventLog() const {
    EventLog::Contents contents;
    // The log file is read again on each call.
    EventLog(eventLogPath_).read(contents);
    return contents.entries;
}

}  // namespace corvex::ndishost
