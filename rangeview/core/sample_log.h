// The sample log of `RangeView --log FILE`: one CSV line per sample, after a
// header line when the file is new. The file is opened for appending and
// created readable by its owner alone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace corvex::rangeview {

inline constexpr std::string_view kSampleLogHeader =
    "time,linked,strength,quality,rating,access_point";

// One sample as the log writes it.
struct LoggedSample {
    LocalTime time;
    bool linked = false;
    unsigned strength = 0;
    unsigned quality = 0;
    std::string rating;     // "Excellent" ... "Poor", "Not Associated"
    std::string apAddress;  // as the message bar writes it
};

// "2026-12-16T06:41:19,1,80,75,Good,00:A0:F8:12:34:56"
std::string sampleLine(const LoggedSample& sample);

class SampleLog {
  public:
    // Opens (creating with mode 0600) `path` for appending; nothing and the
    // reason in `error` when it cannot be opened.
    static std::unique_ptr<SampleLog> open(const std::string& path, std::string& error);
    ~SampleLog();
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    // Appends one line; false (and the reason in lastError) when it fails.
    bool write(const LoggedSample& sample);
    const std::string& lastError() const { return lastError_; }

  private:
    explicit SampleLog(int fd) : fd_(fd) {}
    bool writeLine(const std::string& line);

    int fd_ = -1;
    std::string lastError_;
};

}  // namespace corvex::rangeview
