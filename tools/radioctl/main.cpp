// radioctl: the adapters of the driver host from a shell (see radioctl.h).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "tools/radioctl/radioctl.h"

namespace {
// Set only by the signal handler and read through Options::interrupted, so long-running commands
// stop on SIGINT or SIGTERM.
std::atomic<bool> gInterrupted{false};
void onSignal(int) {
    gInterrupted = true;
}
}  // namespace

int main(int argc, char** argv) {
    // Zero-initialised: empty mask and no flags, so SA_RESTART is off.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    // Progress bars are drawn only when standard error is a terminal.
    corvex::radioctl::Console console{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    corvex::radioctl::Options options;
    options.interrupted = [] { return gInterrupted.load(); };
    return corvex::radioctl::run(args, console, options);
}
