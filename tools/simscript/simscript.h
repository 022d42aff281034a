// simscript: a register-level script run against a fresh simulated adapter
// (alone, or one adapter of a world file) on virtual time, printing every
// value read.
//
// One command per line; numbers in C notation (0x1F, 017, 31); ports are
// offsets from the adapter's I/O base:
//
//   w8 PORT VAL         w16 PORT VAL        r8 PORT          r16 PORT
//   rs16 PORT COUNT     ws16 PORT HEX...    attr-w8 OFF VAL  attr-r8 OFF
//   stall US            eject               insert           fault NAME ...
//   # comment
//
// Output, one line per read: "r16 0x02 = 0xAA55", "r8 0x07 = 0x20",
// "rs16 0x38 3 = 0x0001 0x0002 0x0003", "attr-r8 0x3E0 = 0x45".
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/adapter/adapter.h"

namespace corvex::tools::simscript {

struct Options {
    // A lone adapter with nobody on the air...
    sim::AdapterProfile profile = sim::AdapterProfile::current();
    sim::AdapterResources resources = sim::AdapterResources::pcCard();
    // ...or adapter N of a world file (a path, or the name of a shipped
    // world such as "default"), with its access points around it.
    std::optional<std::string> world;
    std::size_t adapter = 0;
};

// Fault names for "fault NAME ...", with their arguments, for the help text.
std::vector<std::string> faultUsage();

// Runs the script. Reads go to `out`; a bad line is reported on `err` as
// "line N: ..." and ends the run. Returns 0 when every line ran, 1 otherwise.
int runScript(std::istream& script, std::ostream& out, std::ostream& err, const Options& options);

}  // namespace corvex::tools::simscript
