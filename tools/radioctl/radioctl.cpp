/*
 * Parses a radioctl command line and runs the one chosen command against the driver host's
 * adapters, printing each result as JSON on the console's output and each failure as one
 * "radioctl: what: why" line on its error stream. run builds the CLI11 parser, and every
 * subcommand's callback only stores a closure in action, which runs after parsing has succeeded
 * and calls one Tool method. Most Tool methods make a ToolCard, step it to the adapter chosen by
 * --adapter, open it and read or write through it; request and sim talk to the host over a
 * LinkConnection instead. Waits go through the shared Clock and end early when
 * Options::interrupted says so.
 */
#include "tools/radioctl/radioctl.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <ostream>

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "adapter/diagnostics/core_dump.h"
#include "adapter/quality/link_quality.h"
#include "adapter/session/ping_address.h"
#include "contract/byte_order.h"
#include "contract/requests.h"
#include "platform/clock/real_clock.h"
#include "platform/driverlink/client.h"
#include "platform/driverlink/listener.h"
#include "platform/eventlog/event_log.h"
#include "radiocard/ccard_7300.h"
#include "radiocard/image_file.h"
#include "tools/radioctl/decode.h"

namespace corvex::radioctl {

namespace {

using nlohmann::json;

// Exit codes: 0 on success, 1 when a command fails, 2 for a command line that cannot be used.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Records read by their length word are read into a buffer of this size.
constexpr int kRecordBuffer = 4000;
// Least sleep of the events loop when the card offers no descriptor to poll.
constexpr std::uint32_t kEventWaitMs = 100;
// ping: one echo a second, each waiting up to a second for its answer, and
// an interruption seen within a slice of the pause between two.
constexpr std::uint32_t kPingIntervalMs = 1000;
constexpr std::uint32_t kPingWaitMs = 1000;
// The pacing loops of ping and survey sleep at most this long at a time, so an interruption is
// noticed within about 50 ms.
constexpr std::uint32_t kPingSliceMs = 50;
// Cells between the brackets of the flash progress bar.
constexpr int kBarWidth = 20;

// ---- Words for failures
// ---------------------------------------------------------------------------

std::string reasonFor(int lastError, const std::string& file = {}) {
    // Turns a card-library or private driver result into words; file is passed through to the
    // flash texts, which may name it.
    switch (lastError) {
        case radiocard::kErrorNoHost:
            return "the driver host is not running or does not answer";
        case radiocard::kErrorAccessDenied:
            return "access denied: this needs the superuser, the driver host's user or the "
                   "administrators' group";
        case radiocard::kErrorRequestFailed:
            return "the driver refused the request";
        case radiocard::kErrorBadArgument:
            return "a buffer or count the library does not accept";
        case radiocard::kErrorNotOpen:
            return "no adapter is open";
        case radiocard::kErrorTooManyClients:
            return "the driver host has too many clients; try again later";
        case radiocard::kErrorUntrustedHost:
            return "the driver host's socket cannot be trusted";
        case radiocard::kErrorNoAdapter:
            return "no such adapter is running with its card in the slot";
        case private_result::kFailed:
            return "the adapter operation failed";
        case private_result::kNotSupported:
            return "the driver does not support this request";
        case private_result::kUpdateRunning:
            return "a firmware update is already running";
        case private_result::kNoUpdateBegun:
            return "no firmware update has been begun";
        case private_result::kCannotWake:
            return "the adapter could not be woken";
        default:
            // The flash-done code skips flashResultText; it, and any code with no text at all,
            // ends as its number, such as "failed with 42".
            if (lastError != radiocard::kFlashDone) {
                if (auto text = radiocard::flashResultText(lastError, file)) {
                    return *text;
                }
            }
            return fmt::format("failed with {}", lastError);
    }
}

// Spaces, colons and dashes are separators and dropped; any other non-hex character, or an odd
// count of digits, gives nullopt. "de:ad be" gives {0xDE, 0xAD, 0xBE}; an empty string gives an
// empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> parseHex(std::string text) {
    std::string digits;
    for (char ch : text) {
        if (ch == ' ' || ch == ':' || ch == '-') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return std::nullopt;
        }
        digits.push_back(ch);
    }
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // Every pair was checked as hex above, so stoul cannot throw here.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::optional<std::uint32_t> parseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        // Base 0 takes 0x for hex and a leading 0 for octal: "0x1A", "032" and "26" all give 26.
        // Trailing characters, an empty string or a value above 32 bits give nullopt; a leading
        // minus wraps to a huge value and is rejected with those.
        const unsigned long long v = std::stoull(text, &used, 0);
        if (used != text.size() || v > 0xFFFFFFFFull) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ridText(std::uint16_t rid) {
    // Four upper-case hex digits: 0xff15 prints as 0xFF15, 5 as 0x0005.
    return fmt::format("0x{:04X}", rid);
}

// ---- The card object of the tool ----------------------------------------------------------------

// Card events go to the console: flash progress as a bar, insertion and
// removal as JSON lines.
class ToolCard : public CCard7300 {
  public:
    // console_ is held by reference and must outlive the card.
    ToolCard(radiocard::CardOptions options, Console& console)
        : CCard7300(std::move(options)), console_(console) {}

    // Static trampoline for setNotify: context must be the ToolCard itself, and the second pointer
    // is ignored.
    static void onEvent(void* context, void*, int event, void* param) {
        static_cast<ToolCard*>(context)->event(event, param);
    }

    // Stage of the last flash progress event; it stays 0 when none arrived, which flash() uses to
    // know whether a bar line needs ending.
    std::uint32_t lastStage = 0;
    // Insertion and removal events seen so far, compared against the events command's --count.
    std::size_t cardEvents = 0;

  private:
    void event(int event, void* param) {
        // Flash progress is drawn, never counted as a card event; lastStage is recorded even when
        // no terminal shows the bar.
        if (event == EVENT_CARD_FLASH) {
            const auto* p = static_cast<const FlashProgress*>(param);
            lastStage = p->stage;
            if (console_.terminal) {
                // Percent is capped at 100 and scaled to the bar: 37% fills 37 * 20 / 100 = 7
                // cells and leaves 13 blank. The carriage return redraws the same line, and the
                // trailing escape sequence clears whatever an older, longer stage text left
                // behind.
                const std::uint32_t shown = std::min<std::uint32_t>(p->percent, 100);
                const int filled = static_cast<int>(shown) * kBarWidth / 100;
                console_.err << '\r' << '[' << std::string(static_cast<std::size_t>(filled), '#')
                             << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ')
                             << "] " << fmt::format("{:3}%", shown) << "  "
                             << radiocard::flashStageText(p->stage) << "\x1b[K" << std::flush;
            }
            return;
        }
        // Every other event counts as a card event; its param must point at the adapter number,
        // and any event other than an insertion is printed as "removed".
        ++cardEvents;
        const std::uint32_t adapter = *static_cast<const std::uint32_t*>(param);
        console_.out << json{{"event", event == EVENT_CARD_INSERTED ? "inserted" : "removed"},
                             {"adapter", adapter}}
                            .dump()
                     << std::endl;
    }

    Console& console_;
};

// ---- The commands
// -----------------------------------------------------------------------------------

class Tool {
  public:
    // Holds both by reference; run keeps them alive for the Tool's whole life.
    Tool(Console& console, const Options& options) : console_(console), options_(options) {}

    // Filled by the --socket and --adapter options before any command runs; adapter counts from 0.
    std::string socket;
    unsigned adapter = 0;

    // Every failure goes through here: one line on the error stream, exit code 1.
    int fail(const std::string& what, const std::string& why) {
        console_.err << "radioctl: " << what << ": " << why << std::endl;
        return kExitFailure;
    }
    // Words for the card's LastError at the moment of the call, so it must come before any further
    // card operation.
    int failCard(const std::string& what, const CCard& card, const std::string& file = {}) {
        return fail(what, reasonFor(card.LastError(), file));
    }
    // Every result is one JSON document on its own line, with exit code 0.
    int print(const json& j) {
        console_.out << j.dump() << std::endl;
        return 0;
    }

    // --socket overrides the socket path given in the options; otherwise the options are used
    // unchanged.
    radiocard::CardOptions cardOptions() const {
        radiocard::CardOptions o = options_.card;
        if (!socket.empty()) {
            o.socketPath = socket;
        }
        return o;
    }

    // An empty path falls back to the driver link's default socket path, so failure messages
    // always name a socket.
    std::filesystem::path socketPath() const {
        const radiocard::CardOptions o = cardOptions();
        return o.socketPath.empty() ? driverlink::driverSocketPath() : o.socketPath;
    }

    // The options' clock when one is set; otherwise one RealClock made on first use and owned by
    // the Tool, so every wait and timestamp reads the same clock.
    Clock& clock() {
        if (options_.card.clock != nullptr) {
            return *options_.card.clock;
        }
        if (!ownClock_) {
            ownClock_ = std::make_unique<RealClock>();
        }
        return *ownClock_;
    }

    // Opens adapter `adapter` of the host. Reports and returns false when it
    // cannot.
    bool open(ToolCard& card) {
        // From an empty device name the card is stepped adapter + 1 times, so --adapter 2 takes
        // three steps; an empty name after any step ends the walk.
        card.SetDeviceName("");
        for (unsigned i = 0; i <= adapter; ++i) {
            ++card;
            if (card.DeviceName().empty()) {
                // A host that cannot be reached is told apart from one that simply has fewer
                // adapters, and the socket path plus any link detail is added.
                if (radiocard::unreachable(card.LastError())) {
                    const std::string problem = card.LinkProblem();
                    fail("cannot open the adapter",
                         fmt::format("{} (socket {}{})", reasonFor(card.LastError()),
                                     socketPath().string(), problem.empty() ? "" : ": " + problem));
                } else {
                    fail("cannot open the adapter",
                         fmt::format("the host has no adapter {}", adapter));
                }
                return false;
            }
        }
        // Opening is separate from the walk; a refusal here names both the adapter number and its
        // device name.
        if (card.Open() != 0) {
            failCard(fmt::format("cannot open adapter {} ({})", adapter, card.DeviceName()), card);
            return false;
        }
        // Done on every successful open, before any command uses the card.
        card.KeepAwake();
        return true;
    }

    std::unique_ptr<ToolCard> makeCard() {
        return std::make_unique<ToolCard>(cardOptions(), console_);
    }

    // Sends one raw information request over a fresh link and prints the status, the counts and
    // the shown part of the output in hex.
    int request(const std::string& codeText, bool set, const std::string& inHex,
                std::optional<std::uint32_t> len, std::uint32_t area) {
        // A number, or the name the contract's request table gives a code.
        auto code = parseNumber(codeText);
        // The name lookup runs every time but is used only when the text is not a number, so a
        // numeric code always wins.
        if (const RequestEntry* named = findRequestNamed(codeText); !code && named != nullptr) {
            code = named->code;
        }
        if (!code) {
            return fail("bad request code", codeText);
        }
        const auto input = parseHex(inHex);
        if (!input) {
            return fail("bad --in", "not hexadecimal bytes: " + inHex);
        }
        driverlink::InfoRequest r;
        r.adapter = adapter;
        r.kind = set ? driverlink::RequestKind::Set : driverlink::RequestKind::Query;
        r.code = *code;
        r.input = *input;
        // Without --len a set sends exactly its input, and a query gets room for the larger of its
        // input and 256 bytes: a query with 4 input bytes gets 256, one with 300 gets 300.
        r.bufferLength = len.value_or(
            set ? static_cast<std::uint32_t>(input->size())
                : std::max<std::uint32_t>(static_cast<std::uint32_t>(input->size()), 256));
        if (r.bufferLength < input->size()) {
            return fail("bad --len", "shorter than the input");
        }
        // A data area is attached only when asked for, filled with zeros at the contract's fixed
        // address.
        if (area > 0) {
            r.dataAddress = radiocard::kDataAreaAddress;
            r.dataArea.assign(area, 0);
        }
        driverlink::LinkConnection link(clock(), socketPath(), options_.card.timing);
        driverlink::InfoReply reply;
        const driverlink::LinkError e = link.info(r, reply);
        if (e != driverlink::LinkError::None) {
            return fail(fmt::format("request 0x{:08X}", *code),
                        fmt::format("{} ({})", driverlink::describe(e), link.problem()));
        }
        // For private queries the driver's result gives the length of the answer, and a negative
        // result shows nothing; other requests show bytesDone.
        const bool isPrivate = oid::isPrivate(*code) && !set;
        std::size_t shown = 0;
        if (reply.status == driverlink::kStatusSuccess) {
            shown =
                isPrivate ? static_cast<std::size_t>(std::max(reply.result(), 0)) : reply.bytesDone;
        }
        // Never more than the reply actually carried, and nothing at all when the status is not
        // success.
        shown = std::min(shown, reply.output.size());
        json j{{"ndis_status", reply.status},
               {"written", isPrivate ? json(reply.result()) : json(reply.bytesDone)},
               {"needed", reply.bytesNeeded},
               {"data", hexText(std::span<const std::uint8_t>(reply.output.data(), shown))}};
        if (area > 0) {
            j["area"] = hexText(reply.dataArea);
        }
        return print(j);
    }

    // Shared by the read-only commands: read returns the JSON or nullopt, and nullopt turns into a
    // failure worded from the card's last error.
    template <typename Read>
    int readAndPrint(const char* what, Read read) {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        std::optional<json> j = read(*card);
        if (!j) {
            return failCard(fmt::format("cannot read the {}", what), *card);
        }
        return print(*j);
    }

    int ridRead(const std::string& ridArg, std::optional<std::uint32_t> len) {
        const auto rid = parseNumber(ridArg);
        // Record numbers are 16 bits; an explicit length must be 1 to 65,535.
        if (!rid || *rid > 0xFFFF) {
            return fail("bad record number", ridArg);
        }
        if (len && (*len == 0 || *len > 0xFFFF)) {
            return fail("bad length", std::to_string(*len));
        }
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        const auto record = static_cast<std::uint16_t>(*rid);
        int count = len ? static_cast<int>(*len) : 0;
        // Without a length, key records use their fixed size, and any other record is first read
        // for its leading 2-byte word, decoded with loadLe16 and clamped to 2..4000: 0x0010 reads
        // 16 bytes, 0 reads 2 and 9000 reads 4000.
        if (!len) {
            if (record == rid::kFirstWepKey || record == rid::kNextWepKey) {
                count = static_cast<int>(rid_size::kWepKey);
            } else {
                std::uint8_t word[2] = {};
                if (card->ReadRID(record, word, 2) != 0) {
                    return failCard("cannot read record " + ridText(record), *card);
                }
                count = std::clamp(static_cast<int>(loadLe16(word)), 2, kRecordBuffer);
            }
        }
        // The second read fetches the record with the count chosen above, and length reports that
        // count.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
        if (card->ReadRID(record, data.data(), count) != 0) {
            return failCard("cannot read record " + ridText(record), *card);
        }
        return print(json{{"rid", ridText(record)},
                          {"caption", std::string(ridCaption(record))},
                          {"length", count},
                          {"data", hexText(data)}});
    }

    int ridWrite(const std::string& ridArg, const std::string& hex) {
        const auto rid = parseNumber(ridArg);
        if (!rid || *rid > 0xFFFF) {
            return fail("bad record number", ridArg);
        }
        const auto data = parseHex(hex);
        // An empty or over-long payload is rejected before the card is opened.
        if (!data || data->empty() || data->size() > 0xFFFF) {
            return fail("bad record data", "not 1 to 65,535 hexadecimal bytes");
        }
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        const auto record = static_cast<std::uint16_t>(*rid);
        // Key and site-survey records take the write that leaves the MAC alone.
        const bool ignoreMac = record == rid::kFirstWepKey || record == rid::kNextWepKey ||
                               record == rid::kEchoTestRequest;
        const int count = static_cast<int>(data->size());
        // Any non-zero result is a failure reported with the card's last error.
        const int r = ignoreMac ? card->WriteRIDIgnoreMac(record, data->data(), count)
                                : card->WriteRID(record, data->data(), count);
        if (r != 0) {
            return failCard("cannot write record " + ridText(record), *card);
        }
        return print(json{{"rid", ridText(record)}, {"bytes", count}});
    }

    int radio(const std::string& state) {
        // Only the exact words on and off are accepted; anything else fails before the card is
        // opened.
        if (state != "on" && state != "off") {
            return fail("radio", "say on or off");
        }
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        if ((state == "on" ? card->radioOn() : card->radioOff()) != 0) {
            return failCard("cannot switch the radio " + state, *card);
        }
        return print(json{{"radio", state}});
    }

    int keys() {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        // The adapter hands out its key table one entry per read: the first
        // entry on a read of 0xFF15, the next ones on reads of 0xFF16.
        std::vector<std::optional<WepKeyRecord>> entries;
        // Six reads: the first with the first-key record, the five after it with the next-key
        // record, each into a freshly cleared entry.
        for (int i = 0; i < 6; ++i) {
            WepKeyRecord entry;
            entry.clear();
            const std::uint16_t record = i == 0 ? rid::kFirstWepKey : rid::kNextWepKey;
            if (card->ReadRID(record, entry.data(), static_cast<int>(WepKeyRecord::kSize)) == 0) {
                entries.emplace_back(entry);
            } else {
                // A failing first read means no table at all; a later failure keeps its place as
                // nullopt, so positions in the output stay aligned.
                if (i == 0) {
                    return failCard("cannot read the key table", *card);
                }
                entries.emplace_back(std::nullopt);
            }
        }
        return print(keysJson(entries));
    }

    int flash(const std::string& file) {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        // Progress events reach ToolCard::event, which draws the bar and records lastStage.
        card->setNotify(&ToolCard::onEvent);
        const int result = card->FlashImage(file);
        // Ends the bar's line so the error or the JSON starts on a fresh line.
        if (console_.terminal && card->lastStage != 0) {
            console_.err << std::endl;
        }
        if (result != 0) {
            return fail("cannot load " + file, reasonFor(result, file));
        }
        _STCAPS caps;
        json j{{"result", result}, {"stage", card->lastStage}};
        // The firmware version is added only when the capabilities can be read after the load; a
        // failing read still leaves a success.
        if (card->GetCaps(caps) == 0) {
            j["firmware_version"] = caps.firmwareVersion();
        }
        return print(j);
    }

    int stateDump(const std::string& file) {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        std::string reason;
        // The size is learnt first and the snapshot read with exactly that size; each step's
        // failure text comes from the diagnostics helpers, and the reported bytes are that size.
        const auto size = diagnostics::driverDumpSize(*card, reason);
        if (!size) {
            return fail("cannot learn the size of the driver's state", reason);
        }
        std::vector<std::uint8_t> buffer;
        if (const auto failure = diagnostics::readDriverSnapshot(*card, buffer, *size)) {
            return fail("cannot read the driver's state", *failure);
        }
        if (const auto failure = diagnostics::writeDumpFile(file, buffer)) {
            return fail("cannot write " + file, *failure);
        }
        return print(json{{"file", file}, {"bytes", *size}});
    }

    int coreDump(const std::string& file) {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        std::vector<std::uint8_t> dump;
        // The adapter's memory is read whole and then written; bytes is the length actually read.
        if (const auto failure = diagnostics::readAdapterDump(*card, dump)) {
            return fail("cannot read adapter memory", *failure);
        }
        if (const auto failure = diagnostics::writeDumpFile(file, dump)) {
            return fail("cannot write " + file, *failure);
        }
        return print(json{{"file", file}, {"bytes", dump.size()}});
    }

    int events(unsigned count, unsigned seconds) {
        auto card = makeCard();
        // Unlike the other card commands this one never opens an adapter; it only listens for the
        // host's notifications.
        card->setNotify(&ToolCard::onEvent);
        const Micros start = clock().now();
        for (;;) {
            // Checked before every wait: an interruption, the event count reached (0: no limit) or
            // the seconds elapsed (0: no limit, a second being 1,000,000 Micros) each end the
            // command with 0.
            if (options_.interrupted && options_.interrupted()) {
                return 0;
            }
            if (count > 0 && card->cardEvents >= count) {
                return 0;
            }
            if (seconds > 0 && clock().now() - start >= Micros{seconds} * 1'000'000) {
                return 0;
            }
            // Wait for the host's events the way the link waits for answers: a
            // slice of real time, then the clock moves by the idle step.
            const driverlink::LinkTiming& timing = options_.card.timing;
            if (const int fd = card->notifyFd(); fd >= 0) {
                pollfd pfd{fd, POLLIN, 0};
                // Only a poll that saw nothing moves the clock by the idle step; ready data skips
                // the sleep so pollEvents handles it at once.
                if (::poll(&pfd, 1, std::max(timing.pollSliceMs, 0)) == 0) {
                    clock().sleep(timing.idleStepMs);
                }
            } else {
                // With no descriptor the loop sleeps the idle step, but at least 100 ms.
                clock().sleep(std::max<std::uint32_t>(timing.idleStepMs, kEventWaitMs));
            }
            card->pollEvents();
        }
    }

    // The host's last word on a damaged saved state of adapter `device`, from
    // the event log: the card then started from its factory state.
    std::optional<std::string> stateDamage(const std::string& device) const {
        eventlog::EventLog::Contents contents;
        // No log path, or a log whose read reports an error, means nothing to add.
        if (eventLogFile().empty() || eventlog::EventLog(eventLogFile()).read(contents)) {
            return std::nullopt;
        }
        // Walks from the newest entry back, so the latest damage entry for this device is the one
        // told, as "time: message".
        for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
            if (it->adapter == device && it->code == eventlog::kAdapterStateDamaged) {
                return fmt::format("{}: {}", it->time, it->message);
            }
        }
        return std::nullopt;
    }

    std::filesystem::path eventLogFile() const {
        return options_.eventLog.empty() ? eventlog::EventLog::defaultPath() : options_.eventLog;
    }

    // Prints every entry as one JSON line, flushed once at the end; a log that cannot be read is a
    // failure.
    int eventLog() {
        const eventlog::EventLog log(eventLogFile());
        eventlog::EventLog::Contents contents;
        if (auto error = log.read(contents)) {
            return fail("cannot read the event log", *error);
        }
        for (const auto& entry : contents.entries) {
            console_.out << eventlog::toJsonLine(entry) << '\n';
        }
        console_.out << std::flush;
        return 0;
    }

    // Sends one simulated-world request on a fresh link; a link error, or a reply not marked done,
    // is a failure with the host's message or "refused".
    int world(const driverlink::WorldRequest& request, const std::string& what) {
        driverlink::LinkConnection link(clock(), socketPath(), options_.card.timing);
        driverlink::WorldReply reply;
        const driverlink::LinkError e = link.world(request, reply);
        if (e != driverlink::LinkError::None) {
            return fail(what, fmt::format("{} ({})", driverlink::describe(e), link.problem()));
        }
        if (reply.status != driverlink::WorldStatus::Done) {
            return fail(what, reply.message.empty() ? "refused" : reply.message);
        }
        // For the sockets report the message is itself JSON and is printed as parsed; parse is
        // called without exceptions, so bad text becomes a discarded value and a failure.
        if (request.op == driverlink::WorldOp::Sockets) {
            json report = json::parse(reply.message, nullptr, false);
            if (report.is_discarded()) {
                return fail(what, "the host's socket report is not JSON: " + reply.message);
            }
            return print(report);
        }
        return print(json{{"status", "done"}, {"message", reply.message}});
    }

    // Echoes through the adapter, one a second, until `count` (0: until
    // interrupted).
    int ping(unsigned count, std::size_t size, const std::array<std::uint8_t, 4>& address) {
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        unsigned sent = 0;
        unsigned received = 0;
        // Checked before each echo and during every pause; Options may leave interrupted empty,
        // which counts as never interrupted.
        auto interrupted = [this] { return options_.interrupted && options_.interrupted(); };
        while ((count == 0 || sent < count) && !interrupted()) {
            const Micros start = clock().now();
            // Sequence numbers start at 1 and are cut to 16 bits, so the 65,536th echo carries 0.
            const auto sequence = static_cast<std::uint16_t>(sent + 1);
            radiocard::EchoResult result;
            // Each echo waits up to kPingWaitMs for its answer; a non-zero return is a card
            // failure, unlike an echo that simply went unanswered.
            if (card->Echo(address, size, sequence, kPingWaitMs, result) != 0) {
                // What was sent so far is still told before the reason.
                print(json{{"sent", sent}, {"received", received}});
                return failCard("ping", *card);
            }
            ++sent;
            if (result.replied) {
                ++received;
            }
            print(json{{"seq", sequence},
                       {"replied", result.replied},
                       {"rtt_us", result.replied ? json(result.roundTripUs) : json(nullptr)}});
            // With a count, no pause follows the last echo.
            if (count != 0 && sent >= count) {
                break;
            }
            // The next echo a second after this one began; an interruption
            // is seen within a slice.
            while (!interrupted() && clock().now() - start < Micros{kPingIntervalMs} * 1000) {
                // left is rounded up to whole milliseconds and capped at the slice: 120,400 Micros
                // left gives a 50 ms sleep, 30,200 gives 31 ms.
                const Micros left = Micros{kPingIntervalMs} * 1000 - (clock().now() - start);
                clock().sleep(static_cast<std::uint32_t>(
                    std::min<Micros>(kPingSliceMs, (left + 999) / 1000)));
            }
        }
        print(json{{"sent", sent}, {"received", received}});
        // Exit code 0 needs at least one answer; all unanswered gives 1 after the tally.
        return received > 0 ? 0 : kExitFailure;
    }

    // Samples the link every `intervalMs` for `seconds` (0: until
    // interrupted), one row a sample.
    int survey(unsigned seconds, unsigned intervalMs, bool csv) {
        // Capabilities and configuration are read once up front and used for every sample; failing
        // either ends the command.
        auto card = makeCard();
        if (!open(*card)) {
            return kExitFailure;
        }
        _STCAPS caps;
        if (card->GetCaps(caps) != 0) {
            return failCard("cannot read the capabilities", *card);
        }
        _CFG_X200 config;
        _STAPLIST aps;
        _STSSID ssids;
        if (card->GetConfiguration(config, aps, ssids, 0) != 0) {
            return failCard("cannot read the configuration", *card);
        }
        quality::LinkQualityScale scale;
        SignalStrengthTable table;
        // The signal table is adopted only when its read returns non-negative; otherwise the scale
        // gets nullopt and works without it.
        scale.adoptSignalTable(
            card->ReadRID(rid::kSignalStrengthTable, table.data(), SignalStrengthTable::kSize) >= 0
                ? std::optional<SignalStrengthTable>(table)
                : std::nullopt,
            caps);
        _STSTATISTICS32 stats;
        // A first statistics read sets the beacon baseline; when it fails the scale keeps whatever
        // baseline it had.
        if (card->GetStats(stats) == 0) {
            scale.setBeaconBaseline(stats);
        }
        // Without the adapter's own quality the beacons give it, counted on
        // every fourth sample as the site survey does.
        const bool beaconQuality = (caps.softwareCaps() & swcaps::kSignalQuality) == 0;
        if (csv) {
            console_.out << session::csvHeader() << '\n';
        }
        const Micros start = clock().now();
        auto interrupted = [this] { return options_.interrupted && options_.interrupted(); };
        for (unsigned sample = 0;; ++sample) {
            const Micros began = clock().now();
            // The limit is checked at the start of each sample, so --seconds 1 with --interval 250
            // takes about four samples.
            if (interrupted() || (seconds > 0 && began - start >= Micros{seconds} * 1'000'000)) {
                break;
            }
            _STSTATUS status;
            if (card->GetStatus(status) != 0) {
                // Rows already printed are flushed before the failure line.
                console_.out << std::flush;
                return failCard("cannot read the status", *card);
            }
            const bool countBeacons =
                beaconQuality && sample % 4 == 0 && card->GetStats(stats) == 0;
            const quality::LinkReading reading = scale.read(
                quality::ScaleUser::kSiteSurvey,
                quality::LinkSample{status, caps, config, countBeacons ? &stats : nullptr});
            session::Row row = surveyRow(status, config, reading, scale.signalTableUsable());
            const LocalTime now = clock().localTime();
            row.time = session::isoLocalText(now.year, now.month, now.day, now.hour, now.minute,
                                             now.second);
            // Milliseconds from the survey's start to the start of this sample.
            row.elapsedMs = (began - start) / 1000;
            EchoTestResult results;
            // Echo test figures are added only when the record can be read and its test is not
            // inactive.
            if (card->ReadRID(rid::kEchoTestResult, results.data(), EchoTestResult::kSize) >= 0 &&
                results.testStatus() != echostatus::kInactive) {
                addEchoResults(row, results);
            }
            console_.out << (csv ? session::csvLine(row) : session::jsonLine(row)) << std::endl;
            // Pacing counts from the start of the sample, so a slow read shortens the pause
            // instead of stretching the interval.
            while (!interrupted() && clock().now() - began < Micros{intervalMs} * 1000) {
                const Micros left = Micros{intervalMs} * 1000 - (clock().now() - began);
                clock().sleep(static_cast<std::uint32_t>(
                    std::min<Micros>(kPingSliceMs, (left + 999) / 1000)));
            }
        }
        return 0;
    }

  private:
    // References owned by run's caller; ownClock_ is made only when the options carry no clock.
    Console& console_;
    const Options& options_;
    std::unique_ptr<Clock> ownClock_;
};

}  // namespace

// The association state in the linktest's words.
std::string linkState(const StatusRecord& status, const CfgX200& config) {
    // Tests run in order, so an error bit wins over association, and ad hoc mode is named only
    // when the station is not associated; an operating mode of 0 means ad hoc here.
    const std::uint16_t mode = status.modeFlags();
    if ((mode & statusmode::kError) != 0) {
        return "Error";
    }
    if ((mode & statusmode::kAssociated) != 0) {
        return "Associated";
    }
    if (config.operatingMode() == 0) {
        return "Ad Hoc Mode";
    }
    if ((mode & statusmode::kConfigured) != 0) {
        return "Configured";
    }
    return "Not Associated";
}

session::Row surveyRow(const StatusRecord& status, const CfgX200& config,
                       const quality::LinkReading& reading, bool dbmFigures) {
    session::Row row;
    row.state = linkState(status, config);
    // Ad hoc means a zero low byte of the operating mode; the access point's name and MAC are
    // filled only for an associated station outside ad hoc.
    const bool adhoc = (config.operatingMode() & 0xFF) == 0;
    if (!adhoc && status.isAssociated()) {
        const auto name = status.apNameBytes();
        // Printable means a non-zero first byte and every byte either 0 or within 0x20..0x7E;
        // anything else shows as "No Name Specified".
        const bool printable =
            name[0] != 0 && std::all_of(name.begin(), name.end(), [](std::uint8_t c) {
                return c == 0 || (c >= 0x20 && c < 0x7F);
            });
        row.apName = printable ? status.apName() : std::string("No Name Specified");
        row.apMac = macText(status.apMacAddress());
    }
    // Channel, rate and percentages come only from a live reading; otherwise the row keeps its
    // defaults and only state, access point and rating are set.
    if (reading.live) {
        row.channel = status.channel();
        // 500 kbit/s units: 1 is 0.5, 11 is 5.5.
        row.rateMbps = status.transmitRate() / 2.0;
        row.strengthPct = reading.strengthPercent;
        row.qualityPct = reading.qualityPercent;
        // Noise and SNR need a usable signal table and a non-zero noise figure; the stored figure
        // is positive, so 95 becomes -95 dBm.
        if (dbmFigures && reading.noiseDbm != 0) {
            row.noiseDbm = -static_cast<int>(reading.noiseDbm);
            row.snrDb = reading.snr;
        }
    }
    row.rating = reading.ratingText;
    return row;
}

void addEchoResults(session::Row& row, const EchoTestResult& results) {
    row.echoStatus = session::echoStatusWord(results.testStatus());
    const unsigned sent = results.packetsSent();
    row.sent = sent;
    row.lostToTarget = results.lostToTarget();
    row.lostToSource = results.lostToSource();
    row.retries = results.totalRetries();
    // Each packet counts twice, out and back; a loss towards the target
    // loses both. Kept within 0..100 whatever the counters say.
    if (sent == 0) {
        row.successPct = 0;
    } else {
        const long long lost = results.lostToSource() + 2LL * results.lostToTarget();
        // Out of 2 * sent legs, lost are gone: sent 10, with 1 lost towards the target and 2
        // towards the source, gives lost 4 and (2000 - 400) / 20 = 80 percent.
        const long long value = (200LL * sent - 100LL * lost) / (2LL * sent);
        row.successPct = static_cast<unsigned>(std::clamp<long long>(value, 0, 100));
    }
}

// Returns the exit code: 0 or 1 from the command, 2 for a bad command line, 0 after help.
int run(const std::vector<std::string>& args, Console& console, const Options& options) {
    Tool tool(console, options);
    CLI::App app{"radioctl: the adapters of the driver host from a shell", "radioctl"};
    // Exactly one command; fallthrough lets --socket and --adapter also come after the command's
    // name.
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--socket", tool.socket, "the driver host's socket");
    app.add_option("--adapter", tool.adapter, "the adapter, numbered from 0");

    // Set by the chosen subcommand's callback during parsing and run only once parsing has
    // succeeded, so no command acts on a half-parsed line. Every closure captures run's locals by
    // reference, which stay alive because action runs before run returns.
    std::function<int()> action;

    auto* request = app.add_subcommand("request", "send one request and print the answer");
    std::string code;
    bool set = false;
    std::string inHex;
    std::optional<std::uint32_t> len;
    std::uint32_t area = 0;
    request->add_option("CODE", code, "the request code (OID), as a number or by name (ReadConfig)")
        ->required();
    request->add_flag("--set", set, "a set request (default: a query)");
    request->add_option("--in", inHex, "the information buffer's input, in hexadecimal");
    request->add_option("--len", len, "the information buffer's length");
    // The area may be 0 (none) up to the host's data-area limit.
    request->add_option("--area", area, "a data area of this many bytes")
        ->check(CLI::Range(0u, static_cast<unsigned>(driverlink::kMaxDataAreaBytes)));
    request->callback([&] { action = [&] { return tool.request(code, set, inHex, len, area); }; });

    app.add_subcommand("status", "the status record")->callback([&] {
        action = [&] {
            return tool.readAndPrint("status record", [&](ToolCard& c) -> std::optional<json> {
                _STSTATUS s;
                if (c.GetStatus(s) != 0) {
                    return std::nullopt;
                }
                json j = statusJson(s);
                // The damaged-state note is looked up by the opened card's device name.
                if (auto damaged = tool.stateDamage(c.DeviceName())) {
                    j["savedStateDamaged"] = *damaged;
                }
                return j;
            });
        };
    });
    app.add_subcommand("caps", "the capabilities record")->callback([&] {
        action = [&] {
            return tool.readAndPrint("capabilities", [](ToolCard& c) -> std::optional<json> {
                _STCAPS caps;
                return c.GetCaps(caps) == 0 ? std::optional(capsJson(caps)) : std::nullopt;
            });
        };
    });
    // One configuration read serves config, ssids and aps; decode picks which of the three records
    // is printed.
    auto configRead = [](ToolCard& c, auto decode) -> std::optional<json> {
        _CFG_X200 config;
        _STAPLIST aps;
        _STSSID ssids;
        if (c.GetConfiguration(config, aps, ssids, 0) != 0) {
            return std::nullopt;
        }
        return decode(config, aps, ssids);
    };
    app.add_subcommand("config", "the configuration record")->callback([&] {
        action = [&] {
            return tool.readAndPrint("configuration", [&](ToolCard& c) {
                return configRead(c, [](auto& cfg, auto&, auto&) { return configJson(cfg); });
            });
        };
    });
    app.add_subcommand("ssids", "the SSID list")->callback([&] {
        action = [&] {
            return tool.readAndPrint("SSID list", [&](ToolCard& c) {
                return configRead(c, [](auto&, auto&, auto& s) { return ssidsJson(s); });
            });
        };
    });
    app.add_subcommand("aps", "the access point list")->callback([&] {
        action = [&] {
            return tool.readAndPrint("access point list", [&](ToolCard& c) {
                return configRead(c, [](auto&, auto& a, auto&) { return apsJson(a); });
            });
        };
    });
    app.add_subcommand("stats", "the statistics since they were last cleared")->callback([&] {
        action = [&] {
            return tool.readAndPrint("statistics", [](ToolCard& c) -> std::optional<json> {
                _STSTATISTICS32 s;
                return c.GetStats(s) == 0 ? std::optional(statsJson(s)) : std::nullopt;
            });
        };
    });

    auto* ridRead = app.add_subcommand("rid-read", "read a record");
    // rid is shared by rid-read and rid-write, and file below by flash, state-dump and core-dump;
    // only one command is parsed per run.
    std::string rid;
    std::optional<std::uint32_t> ridLen;
    ridRead->add_option("RID", rid, "the record number")->required();
    ridRead->add_option("LEN", ridLen, "bytes to read");
    ridRead->callback([&] { action = [&] { return tool.ridRead(rid, ridLen); }; });

    auto* ridWrite = app.add_subcommand("rid-write", "write a record");
    std::string ridHex;
    ridWrite->add_option("RID", rid, "the record number")->required();
    ridWrite->add_option("HEX", ridHex, "the record's bytes")->required();
    ridWrite->callback([&] { action = [&] { return tool.ridWrite(rid, ridHex); }; });

    auto* radio = app.add_subcommand("radio", "switch the radio on or off");
    std::string radioState;
    radio->add_option("STATE", radioState, "on or off")->required();
    radio->callback([&] { action = [&] { return tool.radio(radioState); }; });

    app.add_subcommand("keys", "which keys are set")->callback([&] {
        action = [&] { return tool.keys(); };
    });

    auto* flash = app.add_subcommand("flash", "load a firmware image");
    std::string file;
    flash->add_option("FILE", file, "the image file")->required();
    flash->callback([&] { action = [&] { return tool.flash(file); }; });

    auto* dump = app.add_subcommand("state-dump", "write the driver's state to a file");
    dump->add_option("FILE", file, "the file")->required();
    dump->callback([&] { action = [&] { return tool.stateDump(file); }; });

    auto* coreDump = app.add_subcommand("core-dump", "write the adapter's memory to a file");
    coreDump->add_option("FILE", file, "the file")->required();
    coreDump->callback([&] { action = [&] { return tool.coreDump(file); }; });

    auto* events = app.add_subcommand("events", "print card insertions and removals");
    unsigned eventCount = 0;
    unsigned eventSeconds = 0;
    events->add_option("--count", eventCount, "stop after this many events");
    events->add_option("--seconds", eventSeconds, "stop after this many seconds");
    events->callback([&] { action = [&] { return tool.events(eventCount, eventSeconds); }; });

    app.add_subcommand("event-log", "print the system event log")->callback([&] {
        action = [&] { return tool.eventLog(); };
    });

    auto* ping = app.add_subcommand("ping", "echoes through the adapter, sent by the host");
    // Left empty, the count means until interrupted; an explicit 0 is refused below so it cannot
    // be taken for that.
    std::optional<unsigned> pingCount;
    std::size_t pingSize = 56;
    std::string pingAddress;
    ping->add_option("-c,--count", pingCount, "stop after this many echoes");
    ping->add_option("-s,--size", pingSize, "payload bytes of each echo (0..2048)");
    ping->add_option("ADDRESS", pingAddress, "the IPv4 address to ask")->required();
    ping->callback([&] {
        action = [&] {
            // These checks run only once ping is chosen, and they answer with exit code 2 as a
            // parse error would.
            if (pingCount && *pingCount == 0) {
                console.err << "radioctl: ping: the count must be at least 1" << std::endl;
                return kExitUsage;
            }
            if (pingSize > driverlink::kMaxEchoPayloadBytes) {
                console.err << "radioctl: ping: the size must be at most "
                            << driverlink::kMaxEchoPayloadBytes << std::endl;
                return kExitUsage;
            }
            const auto address = session::linktestAddress(pingAddress);
            if (!address) {
                console.err << "radioctl: ping: not an address to test: " << pingAddress
                            << std::endl;
                return kExitUsage;
            }
            return tool.ping(pingCount.value_or(0), pingSize, *address);
        };
    });

    auto* survey = app.add_subcommand("survey", "sample the link, one row a sample");
    unsigned surveySeconds = 0;
    unsigned surveyInterval = 250;
    bool surveyCsv = false;
    survey->add_option("--seconds", surveySeconds, "stop after this many seconds");
    survey->add_option("--interval", surveyInterval, "milliseconds between two samples")
        ->check(CLI::Range(1u, 3'600'000u));
    survey->add_flag("--csv", surveyCsv, "CSV with a header line instead of JSON lines");
    survey->callback(
        [&] { action = [&] { return tool.survey(surveySeconds, surveyInterval, surveyCsv); }; });

    auto* sim = app.add_subcommand("sim", "control the simulated world");
    sim->require_subcommand(1);
    // Each sim subcommand only sets the operation and its fields; the sim callback below sends the
    // request.
    driverlink::WorldRequest world;
    sim->add_subcommand("eject", "take the adapter's card out of its slot")->callback([&] {
        world.op = driverlink::WorldOp::Eject;
    });
    sim->add_subcommand("insert", "put the adapter's card back")->callback([&] {
        world.op = driverlink::WorldOp::Insert;
    });
    auto* move = sim->add_subcommand("move", "move the adapter's station to X Y (metres)");
    move->add_option("X", world.x)->required();
    move->add_option("Y", world.y)->required();
    move->callback([&] { world.op = driverlink::WorldOp::Move; });
    auto* ap = sim->add_subcommand("ap", "switch an access point on or off");
    std::string apState;
    ap->add_option("NAME", world.name, "its name or BSSID")->required();
    ap->add_option("STATE", apState, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    ap->callback([&] {
        world.op = driverlink::WorldOp::AccessPoint;
        world.on = apState == "on";
    });
    // The machine's PC Card services.
    auto* sockets =
        sim->add_subcommand("sockets", "what each PC Card socket holds, and the clients");
    // 2 to 4,096 bytes, 256 by default.
    unsigned clientInfoLength = 256;
    sockets
        ->add_option("--client-info-len", clientInfoLength,
                     "bytes of the client-information record asked of each client")
        ->check(CLI::Range(2u, 4096u));
    sockets->callback([&] { world.op = driverlink::WorldOp::Sockets; });
    sim->add_subcommand("suspend", "suspend the machine's PC Card sockets")->callback([&] {
        world.op = driverlink::WorldOp::Suspend;
    });
    sim->add_subcommand("resume", "resume the machine's PC Card sockets")->callback([&] {
        world.op = driverlink::WorldOp::Resume;
    });
    auto* resetRequest = sim->add_subcommand("reset-request", "ask the clients to reset a socket");
    unsigned resetSocket = 0;
    resetRequest->add_option("SOCKET", resetSocket)->required();
    resetRequest->callback([&] { world.op = driverlink::WorldOp::ResetRequest; });
    sim->callback([&] {
        action = [&] {
            // The adapter field doubles as a parameter: the client-information length for sockets,
            // the socket number for reset-request and the chosen adapter otherwise.
            world.adapter = tool.adapter;
            if (world.op == driverlink::WorldOp::Sockets) {
                world.adapter = clientInfoLength;
            } else if (world.op == driverlink::WorldOp::ResetRequest) {
                world.adapter = resetSocket;
            }
            // The message names the chosen sim subcommand, as in "sim eject".
            return tool.world(world, "sim " + sim->get_subcommands().front()->get_name());
        };
    });

    try {
        // CLI11's vector form of parse consumes arguments from the back, so they are handed over
        // last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        console.out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        console.err << "radioctl: " << e.what() << std::endl;
        return kExitUsage;
    }
    // No action means no command callback ran, which counts as a usage error.
    return action ? action() : kExitUsage;
}

}  // namespace corvex::radioctl
