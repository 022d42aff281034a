/*
 * Runs a line-oriented script of register reads and writes, attribute-memory access, virtual-time
 * stalls, card eject and insert, and fault injection against a simulated adapter. runScript builds
 * either a lone adapter on a QuietRadio or one adapter loaded from a world file, and passes its
 * clock, machine and adapter as a Target to a Runner. The Runner executes each tokenized line.
 * Reads print in a fixed format to the output stream; writes print nothing. A malformed line
 * throws BadLine, which stops the script at that line and reports it with its line number.
 */
#include "tools/simscript/simscript.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "platform/clock/virtual_clock.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/registers.h"
#include "sim/adapter/timer_set.h"
#include "sim/world/world.h"
#include "sim/world/world_files.h"

namespace corvex::tools::simscript {

namespace {

using sim::Fault;
using sim::FaultParams;

// Upper bound on an rs16 count and on the words of one ws16 line.
constexpr std::size_t kMaxStringWords = 65536;
constexpr unsigned long kMaxStallUs = 3'600'000'000ul;  // an hour of virtual time

// A radio with nobody around: the MAC never finds a cell, frames go
// unanswered, the echo test never starts.
class QuietRadio final : public sim::RadioPort {
  public:
    explicit QuietRadio(Clock& clock) : timers_(clock) {}
    void attach(sim::StationEvents* events) override { events_ = events; }
    void enable(const sim::StationConfig&) override {}
    void disable() override {}
    sim::LinkState link() const override { return {}; }
    // Each frame is reported as not delivered once 1000 units of the timer set's clock have
    // passed, so completion arrives only as virtual time advances.
    void transmit(const std::vector<std::uint8_t>&, std::uint32_t tag) override {
        timers_.after(1000, [this, tag] {
            if (events_ != nullptr) {
                events_->transmitDone(tag, false);
            }
        });
    }
    void startEcho(const sim::EchoRequest&) override {}
    // A zeroed record of 134 bytes whose first byte is set to 134, the record's size.
    std::vector<std::uint8_t> echoResults() const override {
        std::vector<std::uint8_t> record(134, 0);
        record[0] = 134;
        return record;
    }

  private:
    sim::TimerSet timers_;
    sim::StationEvents* events_ = nullptr;
};

// Error for one script line; runScript catches it, prints the message with the line number and
// stops the script.
struct BadLine {
    std::string message;
};

// strtoul with base 0 takes decimal, 0x hex or leading-0 octal. Signs are rejected first because
// strtoul would accept "-1" and wrap it to a huge value. Empty text, trailing characters and
// overflow (ERANGE) are also rejected. Example: "0x1F" with max 0xFF gives 31; "256" with max 0xFF
// is out of range.
unsigned long number(const std::string& text, unsigned long max, const char* what) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        throw BadLine{fmt::format("{} '{}' is not a number", what, text)};
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        throw BadLine{fmt::format("{} '{}' is not a number", what, text)};
    }
    if (value > max) {
        throw BadLine{fmt::format("{} {} is out of range (at most 0x{:X})", what, text, max)};
    }
    return value;
}

// Always base 16, with an optional 0x prefix. "0x" alone has size 2, so it is not treated as
// prefixed and fails the digit check. "0xBEEF" gives 0xBEEF; "12345" is rejected as five digits.
unsigned long hexWord(const std::string& text) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = prefixed ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw BadLine{fmt::format("word '{}' is not 1 to 4 hexadecimal digits", text)};
    }
    return std::strtoul(digits.c_str(), nullptr, 16);
}

// Counts operands, excluding the command word. words is never empty, because runScript skips empty
// lines, so size() - 1 cannot wrap.
void arity(const std::vector<std::string>& words, std::size_t least, std::size_t most,
           const char* usage) {
    if (words.size() - 1 < least || words.size() - 1 > most) {
        throw BadLine{fmt::format("usage: {}", usage)};
    }
}

// usage is the operand text that faultUsage shows after the name, and is empty when the fault
// takes none.
struct FaultName {
    Fault fault;
    const char* usage;
};

// A function-local static, built on first use. std::map keeps names sorted, so faultUsage lists
// them alphabetically.
const std::map<std::string, FaultName>& faultNames() {
    static const std::map<std::string, FaultName> kNames{
        {"command-never-completes", {Fault::CommandNeverCompletes, "[CODE]"}},
        {"command-stuck-busy", {Fault::CommandStuckBusy, ""}},
        {"bap-stuck-busy", {Fault::BapStuckBusy, "[BAP]"}},
        {"bap-error", {Fault::BapError, "[BAP]"}},
        {"bap-never-done", {Fault::BapNeverDone, "[BAP]"}},
        {"allocation-fails", {Fault::AllocationFails, ""}},
        {"bootloader-silent", {Fault::BootLoaderSilent, "STAGE (1 prompt .. 9 restart)"}},
        {"bootloader-slow", {Fault::BootLoaderSlow, "MS"}},
        {"record-read-fails", {Fault::RecordReadFails, "[RID [hang]]"}},
        {"wake-ignored", {Fault::WakeIgnored, ""}},
    };
    return kNames;
}

// What a script runs against: a clock, a machine and one adapter in it.
struct Target {
    VirtualClock& clock;
    sim::Machine& machine;
    sim::Adapter& adapter;
};

// A lone adapter on a quiet radio.
struct LoneAdapter {
    // Members are built in declaration order: clock, then machine and radio on it, then adapter,
    // which takes references to all three. Reordering the declarations would hand adapter members
    // that are not yet constructed.
    explicit LoneAdapter(const Options& options)
        : adapter(clock, machine, options.profile, options.resources, radio) {}
    VirtualClock clock;
    sim::Machine machine{clock};
    QuietRadio radio{clock};
    sim::Adapter adapter;
    Target target() { return {clock, machine, adapter}; }
};

// One adapter of a world file.
struct WorldAdapter {
    // clock is declared before world, so it exists when World::load receives it. Both failures
    // throw std::invalid_argument, which runScript reports as a setup error.
    WorldAdapter(const std::string& name, std::size_t n) : index(n) {
        const auto file = sim::findWorld(name);
        if (!file) {
            throw std::invalid_argument(fmt::format("no world file or shipped world '{}'", name));
        }
        world = sim::World::load(*file, clock);
        if (index >= world->adapterCount()) {
            throw std::invalid_argument(fmt::format("{} has {} adapter(s); there is no adapter {}",
                                                    file->string(), world->adapterCount(), index));
        }
    }
    VirtualClock clock;
    std::unique_ptr<sim::World> world;
    std::size_t index;
    // The references point into the world held by the unique_ptr, so they stay valid only while
    // this WorldAdapter lives.
    Target target() { return {clock, world->machine(), world->adapter(index)}; }
};

class Runner {
  public:
    // resources_ is taken once at construction; every port and attribute offset is added to its
    // bases.
    Runner(std::ostream& out, Target target)
        : out_(out),
          resources_(target.adapter.resources()),
          clock_(target.clock),
          machine_(target.machine),
          adapter_(target.adapter) {
        if (resources_.bus == sim::BusType::Pci) {
            // As the driver's probe leaves it: bridge open, function configured.
            machine_.write16(resources_.bridgeBase + sim::reg::kBridgeControl,
                             sim::reg::kBridgeEnable);
            machine_.write8(resources_.attributeBase + sim::reg::kAttrCor, 0x45);
        }
    }

    // w[0] is the command word. Each branch checks arity before parsing operands. number's max
    // keeps each value within its cast width, so the casts never truncate.
    void run(const std::vector<std::string>& w) {
        const std::string& op = w[0];
        const std::uint32_t base = resources_.ioBase;
        if (op == "w8") {
            arity(w, 2, 2, "w8 PORT VAL");
            machine_.write8(base + port(w[1], 1),
                            static_cast<std::uint8_t>(number(w[2], 0xFF, "value")));
        } else if (op == "w16") {
            arity(w, 2, 2, "w16 PORT VAL");
            machine_.write16(base + port(w[1], 2),
                             static_cast<std::uint16_t>(number(w[2], 0xFFFF, "value")));
        } else if (op == "r8") {
            arity(w, 1, 1, "r8 PORT");
            const std::uint32_t p = port(w[1], 1);
            // The port is printed as an offset from the I/O base, not as an absolute address.
            out_ << fmt::format("r8 0x{:02X} = 0x{:02X}\n", p, machine_.read8(base + p));
        } else if (op == "r16") {
            arity(w, 1, 1, "r16 PORT");
            const std::uint32_t p = port(w[1], 2);
            out_ << fmt::format("r16 0x{:02X} = 0x{:04X}\n", p, machine_.read16(base + p));
        } else if (op == "rs16") {
            arity(w, 2, 2, "rs16 PORT COUNT");
            const std::uint32_t p = port(w[1], 2);
            // A count of 0 is accepted and prints "rs16 0xPP 0 =" with no words.
            const auto count = number(w[2], kMaxStringWords, "count");
            std::vector<std::uint16_t> words(count);
            machine_.readString16(base + p, words.data(), words.size());
            out_ << fmt::format("rs16 0x{:02X} {} =", p, count);
            for (std::uint16_t v : words) {
                out_ << fmt::format(" 0x{:04X}", v);
            }
            out_ << '\n';
        } else if (op == "ws16") {
            // The maximum is kMaxStringWords + 1 because PORT counts as an operand. At least one
            // word is required.
            arity(w, 2, kMaxStringWords + 1, "ws16 PORT HEX...");
            const std::uint32_t p = port(w[1], 2);
            std::vector<std::uint16_t> words;
            for (std::size_t i = 2; i < w.size(); ++i) {
                words.push_back(static_cast<std::uint16_t>(hexWord(w[i])));
            }
            machine_.writeString16(base + p, words.data(), words.size());
        } else if (op == "attr-w8" || op == "attr-r8") {
            // A zero attribute base means none. This check runs before arity, so that message wins
            // even on a malformed line.
            if (resources_.attributeBase == 0) {
                throw BadLine{"this adapter has no attribute memory (ISA)"};
            }
            const bool write = op == "attr-w8";
            arity(w, write ? 2 : 1, write ? 2 : 1, write ? "attr-w8 OFF VAL" : "attr-r8 OFF");
            const auto off = number(w[1], sim::reg::kAttributeBytes - 1, "offset");
            if (write) {
                machine_.write8(resources_.attributeBase + off,
                                static_cast<std::uint8_t>(number(w[2], 0xFF, "value")));
            } else {
                out_ << fmt::format("attr-r8 0x{:03X} = 0x{:02X}\n", off,
                                    machine_.read8(resources_.attributeBase + off));
            }
        } else if (op == "stall") {
            arity(w, 1, 1, "stall US");
            // Only virtual time moves; nothing waits in real time.
            clock_.advance(number(w[1], kMaxStallUs, "microseconds"));
        } else if (op == "eject") {
            arity(w, 0, 0, "eject");
            adapter_.eject();
        } else if (op == "insert") {
            arity(w, 0, 0, "insert");
            adapter_.insert();
        } else if (op == "fault") {
            fault(w);
        } else {
            throw BadLine{fmt::format("unknown command '{}'", op)};
        }
    }

  private:
    // A register offset whose `width`-byte access lies inside the block.
    static std::uint32_t port(const std::string& text, std::uint32_t width) {
        // The maximum is the block size minus the access width, so a two-byte access cannot run
        // past the block's end. For example, r16 at kBlockBytes - 1 is rejected.
        return static_cast<std::uint32_t>(number(text, sim::reg::kBlockBytes - width, "port"));
    }

    // "clear" is checked before the name lookup, so it is never taken for a fault name.
    void fault(const std::vector<std::string>& w) {
        if (w.size() < 2) {
            throw BadLine{"usage: fault NAME ... | fault clear [NAME]"};
        }
        if (w[1] == "clear") {
            arity(w, 1, 2, "fault clear [NAME]");
            if (w.size() == 2) {
                adapter_.clearFaults();
                return;
            }
            auto it = faultNames().find(w[2]);
            if (it == faultNames().end()) {
                throw BadLine{fmt::format("unknown fault '{}'", w[2])};
            }
            adapter_.clearFault(it->second.fault);
            return;
        }
        auto it = faultNames().find(w[1]);
        if (it == faultNames().end()) {
            throw BadLine{fmt::format("unknown fault '{}'", w[1])};
        }
        // Operands that are left out keep FaultParams' defaults.
        FaultParams params;
        const Fault f = it->second.fault;
        switch (f) {
            case Fault::CommandNeverCompletes:
                arity(w, 1, 2, "fault command-never-completes [CODE]");
                if (w.size() == 3)
                    params.a = static_cast<std::uint32_t>(number(w[2], 0xFFFF, "code"));
                break;
            case Fault::BapStuckBusy:
            case Fault::BapError:
            case Fault::BapNeverDone:
                arity(w, 1, 2, "fault bap-... [BAP]");
                if (w.size() == 3)
                    params.a = static_cast<std::uint32_t>(number(w[2], 1, "BAP"));
                break;
            case Fault::BootLoaderSilent:
                arity(w, 2, 2, "fault bootloader-silent STAGE");
                // number allows 0 to 9, and the next check rejects 0, leaving stages 1 to 9.
                params.a = static_cast<std::uint32_t>(number(w[2], 9, "stage"));
                if (params.a == 0)
                    throw BadLine{"stage 0 does not exist (1 to 9)"};
                break;
            case Fault::BootLoaderSlow:
                arity(w, 2, 2, "fault bootloader-slow MS");
                params.a = static_cast<std::uint32_t>(number(w[2], 3'600'000, "milliseconds"));
                break;
            case Fault::RecordReadFails:
                arity(w, 1, 3, "fault record-read-fails [RID [hang]]");
                if (w.size() >= 3)
                    params.a = static_cast<std::uint32_t>(number(w[2], 0xFFFF, "record"));
                // "hang" can only be the fourth word, so it requires a RID before it; it sets
                // params.b.
                if (w.size() == 4) {
                    if (w[3] != "hang")
                        throw BadLine{fmt::format("expected 'hang', not '{}'", w[3])};
                    params.b = 1;
                }
                break;
            // Every other fault takes no operands.
            default:
                arity(w, 1, 1, "fault NAME");
                break;
        }
        // This is reached only after every operand has parsed, so a bad line sets no fault.
        adapter_.setFault(f, params);
    }

    std::ostream& out_;
    sim::AdapterResources resources_;
    VirtualClock& clock_;
    sim::Machine& machine_;
    sim::Adapter& adapter_;
};

}  // namespace

// One line per fault name, plus "clear [NAME]" last. An empty usage adds no trailing space.
std::vector<std::string> faultUsage() {
    std::vector<std::string> lines;
    for (const auto& [name, f] : faultNames()) {
        lines.push_back(name + (f.usage[0] != '\0' ? " " + std::string(f.usage) : ""));
    }
    lines.push_back("clear [NAME]");
    return lines;
}

int runScript(std::istream& script, std::ostream& out, std::ostream& err, const Options& options) {
    // These are declared before runner, so runner, which holds references into them, is destroyed
    // first.
    std::unique_ptr<LoneAdapter> lone;
    std::unique_ptr<WorldAdapter> inWorld;
    std::optional<Runner> runner;
    // A setup failure returns 1 before any script line runs.
    try {
        if (options.world) {
            inWorld = std::make_unique<WorldAdapter>(*options.world, options.adapter);
            runner.emplace(out, inWorld->target());
        } else {
            lone = std::make_unique<LoneAdapter>(options);
            runner.emplace(out, lone->target());
        }
    } catch (const std::exception& e) {
        err << "cannot set up the adapter: " << e.what() << '\n';
        return 1;
    }
    std::string line;
    // The count includes blank and comment-only lines, so reported numbers match the script's own
    // lines.
    for (std::size_t number = 1; std::getline(script, line); ++number) {
        // A '#' anywhere on a line starts a comment that runs to the end of the line.
        if (const auto hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        try {
            runner->run(words);
        } catch (const BadLine& bad) {
            // out is flushed before the error is written, so reads already printed come before the
            // message when both streams reach one terminal.
            out.flush();
            err << "line " << number << ": " << bad.message << '\n';
            return 1;
        }
    }
    // 0 means every line ran without a BadLine.
    return 0;
}

}  // namespace corvex::tools::simscript
