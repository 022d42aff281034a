// radioctl: the adapters of the driver host from a shell.
//
//   radioctl [--socket PATH] [--adapter N] COMMAND ...
//
//   request CODE [--set] [--in HEX] [--len N] [--area N]
//                  one request; prints {"ndis_status", "written", "needed",
//                  "data"} ("written" is the signed result of a private
//                  request; "area" is added with --area, a data area of N bytes)
//   status | caps | config | ssids | aps | stats
//                  the record, decoded
//   rid-read RID [LEN]      a record (LEN: its length word's worth)
//   rid-write RID HEX       writes a record
//   radio on|off
//   keys                    which keys are set, their sizes, the transmit key
//   flash FILE              loads firmware (a progress bar on a terminal)
//   state-dump FILE         the driver's state of the adapter, to FILE
//   core-dump FILE          the adapter's memory (131,072 bytes, the key bytes
//                           blanked) and host registers (64 bytes), to FILE;
//                           both dumps are private files (0600), written
//                           whole or not at all
//   events [--count N] [--seconds S]
//                           card insertions and removals, one JSON line each
//   event-log               the system event log, one JSON line per entry
//   ping [-c N] [-s SIZE] ADDRESS
//                           ICMP echoes through the adapter, sent by the
//                           host: one a second, each waiting up to 1 s, one
//                           JSON line each ({"seq", "replied", "rtt_us"}),
//                           then {"sent", "received"}; without -c until
//                           SIGINT or SIGTERM. Exits 0 when the address
//                           answered, 1 when it did not, 2 for a count of 0,
//                           a size above 2,048 or an address the linktest
//                           refuses
//   survey [--seconds S] [--interval MS] [--csv]
//                           samples the link every 250 ms (or MS) until
//                           interrupted (or for S seconds): one row a sample,
//                           JSON lines, or CSV with a header line
//   sim eject | sim insert | sim move X Y | sim ap NAME on|off
//                           the simulated world (privileged)
//
// Each command prints one JSON object (events and event-log: one per line)
// and exits 0; a failure prints "radioctl: " and one line saying what failed
// and why to the error stream and exits 1 (2 for a command line it does not
// understand). A request that the host answered exits 0 whatever the answer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/quality/link_quality.h"
#include "adapter/session/session_rows.h"
#include "contract/records.h"
#include "radiocard/ccard.h"

namespace corvex::radioctl {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;  // the error stream is a terminal: draw progress bars
};

struct Options {
    radiocard::CardOptions card;        // where the host is, and the clock
    std::filesystem::path eventLog;     // empty: the machine's event log
    std::function<bool()> interrupted;  // true once the user asked to stop
};

int run(const std::vector<std::string>& args, Console& console, const Options& options);

// The survey's figures of one sample: state, access point, channel, rate,
// meters and rating (the time and elapsed fields are the caller's); noise
// and signal-to-noise ratio only with `dbmFigures` (a usable signal-strength
// table gives the signal's dBm).
session::Row surveyRow(const StatusRecord& status, const CfgX200& config,
                       const quality::LinkReading& reading, bool dbmFigures);
// The echo test's figures of one results record; the success figure is kept
// within 0..100 and is 0 when nothing was sent.
void addEchoResults(session::Row& row, const EchoTestResult& results);

}  // namespace corvex::radioctl
