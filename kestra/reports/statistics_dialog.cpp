/*
 * Runs the statistics window. onOpen reads the counters and the cumulative totals, starts the
 * timer and builds the texts; each tick reads them again and rebuilds the texts, and commands
 * pause, reset or close the window. Whether the window is paused lives in the app's shared
 * refreshRunning flag, which running() reads, so every path that stops or restarts the timer also
 * sets that flag. refresh turns the two counter tables into Columns and keeps the finished strings
 * for the view, counting label rewrites so the view redraws a label column only when it changed.
 */
#include "kestra/reports/statistics_dialog.h"

#include <array>

#include <fmt/format.h>

#include "kestra/reports/status_texts.h"
#include "platform/posix/users.h"
#include "radiocard/results.h"

namespace corvex::kestra {

namespace {

using Counter = Statistics32::U32;

// One row: the caption for the label column and the counter whose value goes on the same line of
// the value column.
struct Line {
    std::string_view label;
    Counter counter;
};

// The receive column, in its order; the two up time lines follow it.
constexpr std::array kReceiveLines{
    Line{"Multicast Packets Received", Statistics32::kRxMulticast},
    Line{"Broadcast Packets Received", Statistics32::kRxBroadcast},
    Line{"Unicast Packets Received", Statistics32::kRxUnicast},
    Line{"Bytes Received", Statistics32::kRxBytes},
    Line{"Beacons Received", Statistics32::kRxBeacons},
    Line{"Total Packets Received OK", Statistics32::kRxPacketsOk},
    Line{"Duplicate Packets Received", Statistics32::kRxDuplicates},
    Line{"Overrun Errors", Statistics32::kRxOverrunErrors},
    Line{"PLCP CRC Errors", Statistics32::kRxPlcpCrcErrors},
    Line{"PLCP Format Errors", Statistics32::kRxPlcpFormatErrors},
    Line{"PLCP Length Errors", Statistics32::kRxPlcpLengthErrors},
    Line{"MAC CRC Errors", Statistics32::kRxMacCrcErrors},
    Line{"Partial Packets Received", Statistics32::kRxPartials},
    Line{"SSID Mismatches", Statistics32::kSsidMismatches},
    Line{"AP Mismatches", Statistics32::kApMismatches},
    Line{"Data Rate Mismatches", Statistics32::kRateMismatches},
    Line{"Authentication Rejects", Statistics32::kAuthRejects},
    Line{"Authentication T/O", Statistics32::kAuthTimeouts},
    Line{"Association Rejects", Statistics32::kAssocRejects},
    Line{"Association T/O", Statistics32::kAssocTimeouts},
    Line{"Packets Aged", Statistics32::kRxAged},
};

// The transmit column, in its order.
constexpr std::array kTransmitLines{
    Line{"Multicast Packets Transmitted", Statistics32::kTxMulticast},
    Line{"Broadcast Packets Transmitted", Statistics32::kTxBroadcast},
    Line{"Unicast Packets Transmitted", Statistics32::kTxUnicast},
    Line{"Bytes Transmitted", Statistics32::kTxBytes},
    Line{"Beacons Transmitted", Statistics32::kTxBeacons},
    Line{"Ack Packets Transmitted", Statistics32::kTxAck},
    Line{"RTS Packets Transmitted", Statistics32::kTxRts},
    Line{"CTS Packets Transmitted", Statistics32::kTxCts},
    Line{"Single Collisions", Statistics32::kTxSingleCollisions},
    Line{"Multiple Collisions", Statistics32::kTxMultipleCollisions},
    Line{"Packets No Deferral", Statistics32::kTxNoDeferral},
    Line{"Packets Deferred Protocol", Statistics32::kTxDeferredProtocol},
    Line{"Packets Deferred Energy Detect", Statistics32::kTxDeferredEnergyDetect},
    Line{"Packets Retry Long", Statistics32::kTxRetriesLong},
    Line{"Packets Retry Short", Statistics32::kTxRetriesShort},
    Line{"Packets Max Retries", Statistics32::kTxMaxRetries},
    Line{"Packets Ack Received", Statistics32::kRxAck},
    Line{"Packets No Ack Received", Statistics32::kTxNoAck},
    Line{"Packets CTS Received", Statistics32::kRxCts},
    Line{"Packets No CTS Received", Statistics32::kTxNoCts},
    Line{"Packets Aged", Statistics32::kTxAged},
};

// Put before every value, so each value line starts the same way.
constexpr std::string_view kValuePrefix = "=    ";
constexpr std::size_t kDashes = 27;

// A label column and its value column, line by line: the heading and its
// dashes sit above the first value, so the values begin with one line break.
class Columns {
  public:
    // Example: after Columns("Receive Statistics") and add("Bytes Received", 5), the labels read
    // heading, dashes, "Bytes Received" and the values read empty, empty, "=    5", so each value
    // lands on its label's line.
    explicit Columns(std::string_view heading)
        : labels_(std::string(heading) + "\n" + std::string(kDashes, '-')), values_("\n") {}

    // Each add appends one line to both strings, so the two columns always hold the same number of
    // lines.
    void add(std::string_view label, std::string_view value) {
        labels_ += '\n';
        labels_ += label;
        values_ += '\n';
        values_ += kValuePrefix;
        values_ += value;
    }
    void add(std::string_view label, std::uint32_t value) { add(label, fmt::format("{}", value)); }

    // These return non-const references so refresh can move the finished strings out; the Columns
    // object is not read after that.
    std::string& labels() { return labels_; }
    std::string& values() { return values_; }

  private:
    std::string labels_;
    std::string values_;
};

}  // namespace

CStatisticsDialog::CStatisticsDialog(CKestraApp& app) : app_(app) {}

// The two adjacent literals join into one, and the admin group name is appended at run time.
std::string CStatisticsDialog::resetRefusedText() {
    return "The statistics were not reset: only the superuser, the user the driver host runs as "
           "and members of the group " +
           posix::adminGroupName() + " may reset the adapter's counters.";
}

// refreshRunning and the pause text are set here, so a window opened after a paused one starts out
// running. firstRefresh_ is set just before refresh, so both label columns are written on the
// first pass. Here the result of the totals read is not checked.
void CStatisticsDialog::onOpen() {
    window()->centre();
    window()->setTitle(app_.adapter.modelName + " Statistics");
    app_.refreshRunning = 1;
    pauseText_ = std::string(kPauseText);
    app_.card.GetStats(app_.stats);
    readTotals();
    startTimer();
    firstRefresh_ = true;
    refresh();
}

// Other timer ids are ignored, and a removed adapter closes the window with kAdapterGone.
void CStatisticsDialog::onTimer(int id) {
    if (id != kTimer) {
        return;
    }
    if (app_.card.IsInserted() == 0) {
        close(kAdapterGone);
        return;
    }
    // The current counters as far as they were read; only the totals'
    // read decides whether this tick shows anything.
    app_.card.GetStats(app_.stats);
    if (!readTotals()) {
        return;
    }
    refresh();
}

// Pause and Reset change texts that the view does not redraw by itself, hence the showAgain after
// each. OK and Cancel close the window with their own id as its result.
void CStatisticsDialog::onCommand(int id) {
    switch (id) {
        case desktop::kIdOk:
        case desktop::kIdCancel:
            close(id);
            break;
        case kPause:
            pauseOrContinue();
            showAgain();
            break;
        case kReset:
            reset();
            showAgain();
            break;
        case kHelp:
            app_.desktop.showHelpTopic(kHelpContext);
            break;
        default:
            break;
    }
}

// The byte count passed is the size of the 32-bit statistics record; succeeded() judges the return
// code.
bool CStatisticsDialog::readTotals() {
    const int r = app_.card.ReadRID(rid::kStats32Cumulative, totalStats_.data(),
                                    static_cast<int>(rid_size::kStats32));
    return succeeded(app_.card, r);
}

// The shared flag decides the direction. A running window pauses: the timer is killed and the
// caption and button show the paused state. A paused window resumes with the fixed caption and a
// restarted timer.
void CStatisticsDialog::pauseOrContinue() {
    if (running()) {
        window()->setTitle(kPausedCaption);
        pauseText_ = std::string(kContinueText);
        window()->killTimer(kTimer);
        app_.refreshRunning = 0;
    } else {
        window()->setTitle(kFixedCaption);
        pauseText_ = std::string(kPauseText);
        startTimer();
        app_.refreshRunning = 1;
    }
}

// The timer stops for the reset and is always restarted at the end, so a reset also resumes a
// paused window.
void CStatisticsDialog::reset() {
    if (running()) {
        window()->killTimer(kTimer);
    }
    // A removed adapter is not asked; the next tick finds it gone.
    if (app_.card.IsInserted() != 0) {
        // The failure test below applies to the last call made: the second reset when the first
        // one succeeded, otherwise the first.
        int r = app_.card.ResetStats(app_.stats);
        if (succeeded(app_.card, r)) {
            r = app_.card.ResetStats(app_.stats);
        }
        if (!succeeded(app_.card, r)) {
            // The driver host keeps resets to privileged users: that is the
            // user's limit, not the adapter's, so the counters stay on show.
            if (app_.card.LastError() != radiocard::kErrorAccessDenied) {
                // Any failure other than access denied ends the window; window() is gone
                // afterwards, which showAgain checks.
                close(kAdapterGone);
                return;
            }
            app_.warn(resetRefusedText());
        }
    }
    // Shows the counters as they are after the reset, or unchanged after a refused one.
    refresh();
    if (!running()) {
        app_.refreshRunning = 1;
        pauseText_ = std::string(kPauseText);
    }
    // After a reset the caption is the fixed one, paused or not before.
    window()->setTitle(kFixedCaption);
    startTimer();
}

// The receive column holds the table rows, then this session's up time, then the cumulative up
// time from totalStats_, each labelled by upTimeText. The transmit column holds its table alone.
void CStatisticsDialog::refresh() {
    const Statistics32& s = app_.stats;
    Columns rx("Receive Statistics");
    for (const Line& line : kReceiveLines) {
        rx.add(line.label, s.value(line.counter));
    }
    const status::UpTime up = status::upTimeText(s.value(Statistics32::kUpTimeSeconds));
    rx.add(up.label, up.value);
    const status::UpTime total =
        status::upTimeText(totalStats_.value(Statistics32::kUpTimeSeconds));
    rx.add("Total " + total.label, total.value);

    Columns tx("Transmit Statistics");
    for (const Line& line : kTransmitLines) {
        tx.add(line.label, s.value(line.counter));
    }

    // A label column changes only when an up time label does; the write counter tells the view to
    // rewrite that column. The label strings are moved out here and not read from rx or tx again.
    if (firstRefresh_ || rx.labels() != receiveLabels_) {
        receiveLabels_ = std::move(rx.labels());
        ++receiveLabelWrites_;
    }
    if (firstRefresh_ || tx.labels() != transmitLabels_) {
        transmitLabels_ = std::move(tx.labels());
        ++transmitLabelWrites_;
    }
    firstRefresh_ = false;
    // Both value columns are replaced on every refresh.
    receiveValues_ = std::move(rx.values());
    transmitValues_ = std::move(tx.values());
}

void CStatisticsDialog::showAgain() {
    // A failed reset has closed the window already.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CStatisticsDialog::startTimer() {
    window()->setTimer(kTimer, app_.settings.screenUpdateTime);
}

// refreshRunning goes back to 1 even if the window was paused, so a pause never outlasts the
// window.
void CStatisticsDialog::close(int result) {
    window()->killTimer(kTimer);
    app_.refreshRunning = 1;
    endDialog(result);
}

// The checks run in order: with no adapter the user is warned, an unsupported adapter returns
// silently, and the counters must be read before the window opens.
void statisticsCommand(CKestraApp& app, desktop::Window* owner) {
    if (app.adapter.type == adaptertype::kNone) {
        app.warn(kNoAdaptersFound);
        return;
    }
    if (!app.adapter.supported()) {
        return;
    }
    app.readRadioOn();
    if (!succeeded(app.card, app.card.GetStats(app.stats))) {
        return;
    }
    CStatisticsDialog statistics(app);
    app.desktop.runModal(statistics, owner);
}

}  // namespace corvex::kestra
