// The lines of `ornis-setup calls`: an entry point's name, then its
// arguments, separated by blanks; double quotes around an argument that
// holds blanks; backslashes are taken literally.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvex::ornis {

struct CallLine {
    std::string entry;
    std::vector<std::string> arguments;
};

struct ParsedCalls {
    std::vector<CallLine> calls;
    std::string error;  // the first bad line, named; empty when all are good
};

// Every line of `text`; blank lines are skipped. A line whose entry point is
// unknown, or whose quote is not closed, fails the whole text.
ParsedCalls parseCallLines(std::string_view text);

}  // namespace corvex::ornis
