// A capture of the air in pcap format (link type 127, 802.11 with a radiotap
// header): every frame the world puts on the air, with its channel, rate and
// signal level, its frame check sequence appended. Wireshark and tshark read
// it as they would a monitor-mode capture.
//
// Frames are recorded when the world schedules them, which can be a little
// ahead of or behind other channels' frames; the writer keeps a short window
// in memory and writes in time order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace corvex::sim {

struct CapturedFrame {
    Micros at = 0;                   // start of the frame on the air, since the world started
    std::vector<std::uint8_t> mpdu;  // MAC header and body, without FCS
    std::uint8_t rate = 2;           // 500 kbit/s units
    std::uint16_t channel = 1;
    int signalDbm = -50;
    int noiseDbm = -96;
    bool shortPreamble = false;
};

class AirCapture {
  public:
    static constexpr std::uint32_t kLinkTypeRadiotap = 127;
    // By default the world's start is written as this Unix time
    // (2001-05-14 09:30:00 UTC) so that captures of the same run are byte
    // for byte the same.
    static constexpr std::uint64_t kEpochSeconds = 989832600;
    // Frames older than this behind the newest one are written out.
    static constexpr Micros kReorderWindowUs = 100'000;

    // Creates (truncates) the file; throws std::runtime_error naming the path
    // when it cannot be written. Frames' times count from the world's start,
    // which is written as the Unix time `epochMicros` (a program on real
    // time gives the wall-clock time it started).
    explicit AirCapture(const std::filesystem::path& path,
                        std::uint64_t epochMicros = kEpochSeconds * 1'000'000);
    ~AirCapture();
    AirCapture(const AirCapture&) = delete;
    AirCapture& operator=(const AirCapture&) = delete;

    void record(CapturedFrame frame);
    // Writes every frame held back and flushes the file.
    void flush();

    std::uint64_t framesWritten() const { return written_; }
    const std::filesystem::path& path() const { return path_; }

    // The radiotap header and MPDU with FCS, as one pcap record's data.
    static std::vector<std::uint8_t> packet(const CapturedFrame& frame);

  private:
    void writeRecord(const CapturedFrame& frame);

    std::filesystem::path path_;
    std::uint64_t epochMicros_;
    std::ofstream out_;
    std::multimap<Micros, CapturedFrame> pending_;
    Micros newest_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace corvex::sim
