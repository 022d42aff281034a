// Child programs of a desktop program: started from an argument list without
// a shell, watched and ended by the program that started them.
//
// A child gets the null device on its standard streams and no other
// descriptor of ours (the driver socket and the instance lock stay with the
// program), default signal handling and an empty signal mask, and the
// system's parent-death signal, so that it ends when the thread that started
// it ends, however that happens. Start children from the user-interface
// thread: the parent-death signal follows the starting thread, not the
// process.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace corvex::posix {

class ChildPrograms {
  public:
    // How long a child asked to end (SIGTERM) has before it is killed.
    static constexpr std::uint32_t kTerminateGraceMs = 200;

    // `clock` bounds the wait of terminate().
    explicit ChildPrograms(Clock& clock) : clock_(clock) {}
    // Kills and reaps every child that still runs.
    ~ChildPrograms();
    ChildPrograms(const ChildPrograms&) = delete;
    ChildPrograms& operator=(const ChildPrograms&) = delete;

    // Starts `argv[0]`, a path or a name looked up on PATH, with the whole of
    // `argv` as its arguments and this process's environment. Returns a
    // handle (> 0, never reused), or nothing with `error` saying why: the
    // program was not found or could not be executed (the reason the system
    // gave), or the process could not be made.
    std::optional<int> start(const std::vector<std::string>& argv, std::string& error);

    // Whether the child of `handle` still runs. A child found ended is
    // reaped and its handle forgotten.
    bool running(int handle);

    // Ends the child of `handle`: SIGTERM, then SIGKILL when it still runs
    // after kTerminateGraceMs, and reaps it. Nothing for a handle that is
    // not running. The handle is forgotten before the wait, so callbacks
    // that the clock runs meanwhile see it ended.
    void terminate(int handle);

    // The process id of a running child, for tests and diagnostics.
    std::optional<pid_t> processId(int handle) const;

  private:
    Clock& clock_;
    std::map<int, pid_t> children_;
    int nextHandle_ = 1;
};

// The file `name` names as a program: itself when it holds a '/', else the
// first executable regular file of that name on PATH (a default path when
// PATH is unset). Nothing when there is none.
std::optional<std::string> findProgram(const std::string& name);

}  // namespace corvex::posix
