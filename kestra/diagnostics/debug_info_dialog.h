// The debug info window (dialog 155): processor type, firmware, boot block
// and driver versions, on Windows NT the driver's resources, the signal
// maxima and figures, missed beacons and WEP counters. It refreshes on
// timer 64 at the screen update period and closes with -2 when the adapter
// goes or its statistics cannot be read.
#pragma once

#include <cstdint>
#include <string>

#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// The processor type line: '0' "K601", '1' "K602", another character the
// boot block advice; a failed read "Unknown (access denied)" or "Unknown".
std::string processorTypeText(std::optional<char> type, int lastError);

class CDebugInfoDialog final : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 155;
    static constexpr int kLabels = 1355;
    static constexpr int kValues = 1356;
    static constexpr int kTimer = 64;
    static constexpr int kGone = -2;
    static constexpr std::uint32_t kProcessorTypeAddress = 0x58;

    explicit CDebugInfoDialog(CKestraApp& app) : app_(app) {}
    int dialogId() const override { return kDialogId; }
    void onOpen() override;
    void onTimer(int id) override;

    const std::string& labels() const { return labels_; }
    const std::string& values() const { return values_; }
    int labelWrites() const { return labelWrites_; }

  private:
    void refresh();

    CKestraApp& app_;
    bool first_ = true;
    std::string labels_;
    std::string values_;
    int labelWrites_ = 0;
    std::string processor_;
    std::string driverVersion_;
    // The driver's resources on Windows NT, from the registry.
    std::uint32_t irq_ = 0;
    std::uint32_t ioBase_ = 0;
    std::uint32_t memory_ = 0;
};

}  // namespace corvex::kestra
