/*
 * Turns a sample into one CSV line and appends it to a log file through a raw POSIX descriptor.
 * `open` validates the path and writes the header only into an empty file, `write` formats a
 * sample with `sampleLine`, and both reach the file through `writeLine`. The descriptor stays
 * owned by the object until the destructor closes it, and `lastError_` keeps the most recent write
 * failure.
 */
#include "rangeview/core/sample_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvex::rangeview {

std::string sampleLine(const LoggedSample& s) {
    // Zero pads the year to four digits and the other date fields to two; `linked` is written as 1
    // or 0, and the rating and address are written as given.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02},{},{},{},{},{}", s.time.year,
                       s.time.month, s.time.day, s.time.hour, s.time.minute, s.time.second,
                       s.linked ? 1 : 0, s.strength, s.quality, s.rating, s.apAddress);
}

std::unique_ptr<SampleLog> SampleLog::open(const std::string& path, std::string& error) {
    // O_APPEND puts every line at the end of an existing log, and mode 0600 only takes effect when
    // the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = fmt::format("cannot open the log file {}: {}", path, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    // Rejects directories, devices and pipes, and closes the descriptor before returning so that
    // nothing leaks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = fmt::format("cannot use the log file {}: not a regular file", path);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SampleLog> log(new SampleLog(fd));
    // Writes the header only when the file is empty, so reopening an existing log adds no second
    // header. If that write fails, `log` is destroyed on return and closes the descriptor.
    if (st.st_size == 0 && !log->writeLine(std::string(kSampleLogHeader))) {
        error = fmt::format("cannot write the log file {}: {}", path, log->lastError());
        return nullptr;
    }
    return log;
}

SampleLog::~SampleLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool SampleLog::write(const LoggedSample& sample) {
    return writeLine(sampleLine(sample));
}

bool SampleLog::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may store fewer bytes than asked, so the loop resumes at `done` until the whole
        // line and its newline are written.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried rather than reported as a failure.
            if (errno == EINTR) {
                continue;
            }
            lastError_ = std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace corvex::rangeview
