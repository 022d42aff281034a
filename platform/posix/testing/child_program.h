// Programs run as child processes of a test, on real time: started with
// posix_spawn, their output read through a pipe, every wait bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvex::testing {

// One run of a program in a child process. The child gets this process's
// environment with `env` set over it, and its standard output, standard
// error or both come back through a pipe that the waits read into output().
// Every wait is bounded in real time. The destructor kills and reaps a child
// that still runs and closes the pipe, whatever the test did before.
class ChildProgram {
  public:
    enum class Output { Stdout, Stderr, Both };
    using Env = std::map<std::string, std::string>;

    // Starts `argv[0]`, an absolute path, with the whole of `argv` as its
    // arguments. started() says whether it could.
    explicit ChildProgram(std::vector<std::string> argv, const Env& env = {},
                          Output output = Output::Stderr);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads output until it holds `text`, the stream ends or `limit` passes;
    // whether the output holds `text`.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit);

    // Waits for the child to end and reads the rest of its output. Returns
    // its exit status, 128 + the number of the signal that ended it, or -1
    // when it did not start or still runs after `limit` (it keeps running).
    int waitExit(std::chrono::milliseconds limit);

    // Asks the child to end (SIGTERM) and waits as waitExit() does.
    int stop(std::chrono::milliseconds limit);

    // Sends `sig` to the child; nothing once it has ended or if it never
    // started.
    void signal(int sig);

    const std::string& output() const { return output_; }

  private:
    bool readSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false;
    bool exited_ = false;
    int status_ = -1;
    std::string output_;
};

// What a command line run by /bin/sh wrote on its standard output and error
// together, and its status as ChildProgram::waitExit() gives it: -1 when the
// shell could not start or had not ended within `limit` (it is then killed).
struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& commandLine,
                         std::chrono::milliseconds limit = std::chrono::seconds(60),
                         const ChildProgram::Env& env = {});

}  // namespace corvex::testing
