// A child program for the child-program tests: writes what it was given to
// the file named by its first argument, one fact a line, then behaves as its
// second argument says: "exit" ends at once, "sleep" waits to be ended,
// "stubborn" ignores SIGTERM while it waits.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string linkOf(const std::string& path) {
    char buf[512];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[2];
    if (mode == "stubborn") {
        ::signal(SIGTERM, SIG_IGN);
    }
    std::string facts;
    // The open descriptors and where they lead (the listing's own left out).
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 3;
    }
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) {
            continue;
        }
        facts += "fd " + std::string(e->d_name) + " " +
                 linkOf("/proc/self/fd/" + std::string(e->d_name)) + "\n";
    }
    ::closedir(dir);
    int deathSignal = 0;
    ::prctl(PR_GET_PDEATHSIG, &deathSignal);
    facts += "pdeathsig " + std::to_string(deathSignal) + "\n";
    struct sigaction pipeAction {};
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    facts +=
        std::string("sigpipe ") + (pipeAction.sa_handler == SIG_DFL ? "default" : "changed") + "\n";
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    facts += std::string("sigterm ") + (sigismember(&mask, SIGTERM) ? "blocked" : "open") + "\n";
    for (int i = 3; i < argc; ++i) {
        facts += "arg " + std::string(argv[i]) + "\n";
    }
    // Written whole under another name and renamed, so a reader never sees
    // half of it.
    const std::string temp = std::string(argv[1]) + ".part";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        return 4;
    }
    std::fputs(facts.c_str(), f);
    std::fclose(f);
    std::rename(temp.c_str(), argv[1]);
    if (mode == "exit") {
        return 0;
    }
    for (;;) {
        ::pause();
    }
}
