// A card object for window logic tests: every operation answers from state
// the test sets up, can be made to fail, and is written to a journal. It
// reaches no driver host (its socket path leads nowhere), and card events
// are delivered when the test fires them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adapter/card/my_card.h"
#include "contract/records.h"
#include "platform/clock.h"

namespace corvex::testing {

// The journal entry of a record read ("ReadRID FF50 128"), and without the
// count the name a failure of any read of that record takes ("ReadRID FF50").
std::string recordReadCall(std::uint16_t rid, std::size_t count);
std::string recordReadCall(std::uint16_t rid);

class ScriptedCard : public MyCCard7300 {
  public:
    explicit ScriptedCard(Clock& clock);

    // ---- The adapter's state --------------------------------------------------
    bool opens = true;     // Open succeeds
    bool inserted = true;  // IsInserted while open
    std::string bus = "PCMCIA";
    std::string driverVersion = "6.21";
    int radio = 1;         // GetRadioState
    int maxPowerSave = 0;  // IsMaxPowerSaveOn
    // Records by number, as ReadRID and WriteRID see them. The typed
    // operations use them too: GetConfiguration reads rid::kConfiguration,
    // kSsidList and kApList, GetStatus kStatus, GetCaps kCapabilities,
    // GetStats kStats32Cumulative. When the test sets them, GetStats reads
    // kStats32Delta instead and ResetStats kStats32DeltaClear (else what
    // GetStats reads), so that the current and the total counters differ.
    std::map<std::uint16_t, std::vector<std::uint8_t>> records;
    // Key table entries returned by successive reads of rid::kFirstWepKey
    // (the first) and rid::kNextWepKey (each next one).
    std::vector<WepKeyRecord> keyTable;
    // Adapter memory by address (ReadAuxRegBytes): a read inside a region
    // set here reads from it (zeros past its end); WriteAuxRegBytes writes
    // into a region that holds the address, or makes one.
    std::map<std::uint32_t, std::vector<std::uint8_t>> auxMemory;
    // Host interface registers 0x00-0x3F (ReadRegBytes, WriteRegBytes).
    std::array<std::uint8_t, 64> registers{};
    // The driver's state GetCoreDump answers with; unset, GetCoreDump fails.
    std::optional<std::vector<std::uint8_t>> coreDump;
    int flashResult = 0;
    // The progress events FlashImage reports, in order, before it returns
    // flashResult.
    std::vector<FlashProgress> flashEvents;
    // Every record written (WriteRID and WriteRIDIgnoreMac), in order.
    struct RecordWrite {
        std::uint16_t rid = 0;
        bool ignoreMac = false;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<RecordWrite> writes;

    template <typename Record>
    void setRecord(std::uint16_t rid, const Record& record) {
        records[rid].assign(record.data(), record.data() + record.size());
    }
    void setStatus(const StatusRecord& s) { setRecord(rid::kStatus, s); }
    void setCaps(const CapsRecord& c) { setRecord(rid::kCapabilities, c); }
    void setConfig(const CfgX200& c) { setRecord(rid::kConfiguration, c); }
    void setSsids(const SsidList& s) { setRecord(rid::kSsidList, s); }
    void setStats(const Statistics32& s) { setRecord(rid::kStats32Cumulative, s); }
    void setSignalTable(const SignalStrengthTable& t) { setRecord(rid::kSignalStrengthTable, t); }

    // ---- Failures -----------------------------------------------------------------
    // The next `times` calls of `operation` fail (-1 = every call). Names are
    // the operations' own ("GetConfiguration", "radioOff"...); ReadRID and
    // WriteRID also take the record ("ReadRID FF50").
    void fail(const std::string& operation, int times = -1) { failures_[operation] = times; }
    void heal(const std::string& operation) { failures_.erase(operation); }
    // The last-error value a failure leaves: -1 (the adapter operation
    // failed), or one of the library's, such as radiocard::kErrorAccessDenied
    // for a request the driver host refuses to this user.
    int failureLastError = -1;

    // ---- Journal ----------------------------------------------------------------------
    // Every call, in order: "Open", "ReadRID FF50 128", "radioOff"...
    const std::vector<std::string>& calls() const { return calls_; }
    std::size_t countOf(const std::string& call) const;
    // Calls may also go to a journal the test shares with other fakes.
    void shareJournal(std::vector<std::string>* journal) { shared_ = journal; }
    void clearCalls() { calls_.clear(); }

    // ---- Events -----------------------------------------------------------------------
    void fireInserted(std::uint32_t adapter = 0);
    void fireRemoved(std::uint32_t adapter = 0);
    void fireFlash(std::uint32_t stage, std::uint32_t percent);

    // ---- Operations -------------------------------------------------------------------
    int Open() override;
    void Close() override;
    int IsInserted() override;
    int GetBusType(std::string& busType) override;
    int GetDriverVersion(std::string& version) override;
    int GetRadioState(int& on) override;
    int radioOn() override;
    int radioOff() override;
    int KeepAwake() override;
    int IsMaxPowerSaveOn(int& on) override;
    int GetConfiguration(_CFG_X200& config, _STAPLIST& aps, _STSSID& ssids, int unused) override;
    int SetConfiguration(const _CFG_X200& config, const _STAPLIST& aps, const _STSSID& ssids,
                         int unused) override;
    int GetStatus(_STSTATUS& status) override;
    int GetCaps(_STCAPS& caps) override;
    int GetStats(_STSTATISTICS32& stats) override;
    int ResetStats(_STSTATISTICS32& stats) override;
    int ReadRID(std::uint16_t rid, void* buffer, int count) override;
    int WriteRID(std::uint16_t rid, const void* buffer, int count) override;
    int WriteRIDIgnoreMac(std::uint16_t rid, const void* buffer, int count) override;
    int GetCoreDump(void* buffer, int size) override;
    int ReadRegBytes(std::uint16_t reg, void* buffer, int count) override;
    int WriteRegBytes(std::uint16_t reg, const void* buffer, int count) override;
    int ReadAuxRegBytes(std::uint32_t address, void* buffer, int count) override;
    int WriteAuxRegBytes(std::uint32_t address, const void* buffer, int count) override;
    int FlashImage(const std::string& path) override;

  private:
    // Journals the call; true when it is to fail (the last error is then -1).
    bool enter(const std::string& call, const std::string& operation,
               const std::string& detail = {});
    int succeed();
    int failed();
    void readInto(std::uint16_t rid, void* buffer, std::size_t count);
    // `rid` when the test set that record, else kStats32Cumulative.
    std::uint16_t statsRecord(std::uint16_t rid) const;
    // The region of auxMemory that holds `address`, or end().
    std::map<std::uint32_t, std::vector<std::uint8_t>>::iterator auxRegion(std::uint32_t address);

    std::map<std::string, int> failures_;
    std::vector<std::string> calls_;
    std::vector<std::string>* shared_ = nullptr;
    std::size_t nextKey_ = 0;
    bool opened_ = false;
};

}  // namespace corvex::testing
