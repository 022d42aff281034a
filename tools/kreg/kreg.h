// kreg: the registry from the command line, with the syntax and output of
// the Windows "reg" command where they apply.
//
//   kreg query  KEY [/v NAME | /ve] [/s]
//   kreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   kreg delete KEY [/v NAME | /ve | /va] [/f]
//   kreg export KEY FILE [/y]
//   kreg import FILE
//
// Results go to `out`, errors ("ERROR: ...") to `err`. Exit status 0 on
// success, 1 on any failure.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace corvex::kreg {

struct Console {
    std::ostream& out;
    std::ostream& err;
    // True when a person answers questions (standard input is a terminal);
    // otherwise anything that needs confirmation is refused unless forced.
    bool interactive = false;
    // The next line the person typed; nothing at the end of input.
    std::function<std::optional<std::string>()> readLine;
};

// Runs one command; `args` are the words after the program name.
int run(const std::vector<std::string>& args, Registry& reg, Console& console);

}  // namespace corvex::kreg
