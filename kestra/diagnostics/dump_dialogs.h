// The engineering tools' windows: the record, memory, register and page
// dumps, the memory and register editors and the record writer. Numbers
// typed into them are hexadecimal (diagnostics::readHexField).
//
// The dump windows share one behaviour: Enter (kEnter, the window's default
// action) keeps the "Use Small Font" box for the program, reads and draws
// again and leaves the window open; "&OK" and "&Cancel" close it. A refused
// or failed read shows zeros and says so under them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CDumpDialog : public desktop::Dialog {
  public:
    // The Enter key; distinct from "&OK", which closes.
    static constexpr int kEnter = 0x7F00;
    static constexpr int kSmallFont = 1440;
    static constexpr int kBufferBytes = 4000;
    // Character widths of the fixed-pitch font, in pixels.
    static constexpr int kSmallCharWidth = 6;
    static constexpr int kLargeCharWidth = 8;

    void onOpen() override;
    void onCommand(int id) override;

    bool smallFont = false;
    // What the view draws: the dump's lines, then the failure line (if any).
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& failure() const { return failure_; }
    int charWidth() const { return smallFont ? kSmallCharWidth : kLargeCharWidth; }
    int reads() const { return reads_; }

  protected:
    explicit CDumpDialog(CKestraApp& app) : app_(app) {}
    virtual void dump() = 0;
    virtual bool keepsFontOnOk() const { return false; }
    // "Read failed: <reason>" from the card's last error, under the zeros.
    void readFailed();

    CKestraApp& app_;
    std::vector<std::string> lines_;
    std::string failure_;
    int reads_ = 0;
};

class CMemoryDumpDialog final : public CDumpDialog {
  public:
    static constexpr int kDialogId = 160;
    static constexpr int kAddress = 1441;
    static constexpr int kLength = 1442;
    static constexpr int kByteMode = 1443;
    static constexpr int kWordMode = 1444;
    static constexpr int kMaxLength = 256;

    explicit CMemoryDumpDialog(CKestraApp& app) : CDumpDialog(app) {}
    int dialogId() const override { return kDialogId; }

    std::string address = "0";
    std::string length = "128";
    bool wordMode = false;

  private:
    void dump() override;
};

class CPageDumpDialog final : public CDumpDialog {
  public:
    static constexpr int kDialogId = 165;
    static constexpr int kPage = 1445;
    static constexpr int kPageBytes = 128;

    explicit CPageDumpDialog(CKestraApp& app) : CDumpDialog(app) {}
    int dialogId() const override { return kDialogId; }

    std::string page = "0";

  private:
    void dump() override;
};

class CRegisterDumpDialog final : public CDumpDialog {
  public:
    static constexpr int kDialogId = 161;
    static constexpr int kPrompt = 1446;

    explicit CRegisterDumpDialog(CKestraApp& app) : CDumpDialog(app) {}
    int dialogId() const override { return kDialogId; }

    std::string prompt = "Press Enter";

  private:
    void dump() override;
};

class CRidDumpDialog final : public CDumpDialog {
  public:
    static constexpr int kDialogId = 159;
    static constexpr int kRid = 1447;
    static constexpr int kName = 1448;
    static constexpr int kNext = 1449;
    static constexpr int kPrevious = 1450;
    static constexpr int kTries = 20;
    // 0xFF15 and 0xFF16 are read once, this long.
    static constexpr int kKeyRecordBytes = 25;

    explicit CRidDumpDialog(CKestraApp& app) : CDumpDialog(app) {}
    int dialogId() const override { return kDialogId; }

    std::string rid = "FF00";
    const std::string& name() const { return name_; }

  private:
    void dump() override;
    bool keepsFontOnOk() const override { return true; }

    std::string name_;
};

// Read and write of one 16-bit value, memory (dialog 164) or register
// (dialog 163). A refused request shows a warning box and keeps Value.
class CModifyDialog : public desktop::Dialog {
  public:
    static constexpr int kAddress = 1451;
    static constexpr int kValue = 1452;
    static constexpr int kRead = 1453;
    static constexpr int kWrite = 1454;

    void onCommand(int id) override;

    std::string address = "0";
    std::string value = "0";

  protected:
    explicit CModifyDialog(CKestraApp& app) : app_(app) {}
    virtual int readWord(std::uint64_t address, std::uint8_t (&bytes)[2]) = 0;
    virtual int writeWord(std::uint64_t address, const std::uint8_t (&bytes)[2]) = 0;
    void read();
    void write();
    void refused(const char* what);

    CKestraApp& app_;
};

class CMemoryModifyDialog final : public CModifyDialog {
  public:
    static constexpr int kDialogId = 164;
    explicit CMemoryModifyDialog(CKestraApp& app) : CModifyDialog(app) {}
    int dialogId() const override { return kDialogId; }

  private:
    int readWord(std::uint64_t address, std::uint8_t (&bytes)[2]) override;
    int writeWord(std::uint64_t address, const std::uint8_t (&bytes)[2]) override;
};

class CRegisterModifyDialog final : public CModifyDialog {
  public:
    static constexpr int kDialogId = 163;
    explicit CRegisterModifyDialog(CKestraApp& app) : CModifyDialog(app) {}
    int dialogId() const override { return kDialogId; }

  private:
    int readWord(std::uint64_t address, std::uint8_t (&bytes)[2]) override;
    int writeWord(std::uint64_t address, const std::uint8_t (&bytes)[2]) override;
};

// The record writer (dialog 178): the record's bytes from a text file of
// hexadecimal digit pairs (diagnostics::decodeRecordData).
class CWriteRidDialog final : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 178;
    static constexpr int kRid = 1455;
    static constexpr int kFile = 1456;
    static constexpr int kStatus = 1457;
    static constexpr int kWriteRid = 1458;

    explicit CWriteRidDialog(CKestraApp& app) : app_(app) {}
    int dialogId() const override { return kDialogId; }
    void onCommand(int id) override;

    std::string rid = "FF70";
    std::string file;
    const std::string& status() const { return status_; }

  private:
    void writeRecord();

    CKestraApp& app_;
    std::string status_;
};

}  // namespace corvex::kestra
