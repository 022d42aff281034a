// kreg: the registry from the command line (see kreg.h).
#include <unistd.h>

#include <iostream>

#include "platform/sqlite/sqlite_registry.h"
#include "tools/kreg/kreg.h"

// Standard input decides interactivity: only when it is a terminal can a confirmation question be
// answered.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<corvex::Registry> reg = corvex::openSystemRegistry();
    corvex::kreg::Console console{std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1,
                                  []() -> std::optional<std::string> {
                                      std::string line;
                                      if (std::getline(std::cin, line)) {
                                          return line;
                                      }
                                      return std::nullopt;
                                  }};
    return corvex::kreg::run(args, *reg, console);
}
