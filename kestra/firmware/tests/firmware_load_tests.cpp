// The firmware load without a screen: the command and its open dialog, the
// load with the scripted card's progress events, the captions of every
// result, the image check, the copy of a file that could change under the
// load, and what the load leaves behind (flags, configuration, events).
#include "kestra/firmware/firmware_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contract/firmware_image.h"
#include "kestra/core/testing/kestra_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/results.h"

namespace corvex::kestra {
namespace {

namespace fs = std::filesystem;
using posix::DriveKind;
using testing::KestraRig;

// The default spec's image, which every successful load in these tests flashes; the optional
// result is dereferenced as is.
std::vector<std::uint8_t> validImage() {
    return *fw::buildImage(fw::ImageSpec{});
}

// Bytes with the two compatibility words set and nothing else.
std::vector<std::uint8_t> imageWithWords(std::uint16_t at166, std::uint16_t at162,
                                         std::size_t size = 0x400) {
    // The default 0x400 bytes cover both words and reach past 0x168, the end the compatibility
    // check needs; a smaller size is passed to test short files.
    std::vector<std::uint8_t> bytes(size, 0);
    // Each word is stored low byte first: 0x0003 at 0x166 puts 0x03 at 0x166 and 0x00 at 0x167.
    bytes[0x166] = static_cast<std::uint8_t>(at166);
    bytes[0x167] = static_cast<std::uint8_t>(at166 >> 8);
    bytes[0x162] = static_cast<std::uint8_t>(at162);
    bytes[0x163] = static_cast<std::uint8_t>(at162 >> 8);
    return bytes;
}

std::vector<std::uint8_t> contents(const fs::path& file) {
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which
    // differs from any non-empty image.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test starts with a typical adapter of the supported family counted once and a main window
// open. Card events are routed through the fixture: flash progress goes to the load under test,
// and every other event is recorded.
class FirmwareLoadTest : public ::testing::Test {
  protected:
    FirmwareLoadTest() {
        rig.typicalAdapter();
        rig.app->adapter.type = adaptertype::kSupported;
        rig.app->adapter.countOne();
        // Progress events reach the load through the app's handler, the same path the program
        // uses, so the load's window sees each scripted flash event.
        rig.app->onFlashProgress = [this](const FlashProgress& p) { load.onFlashProgress(p); };
        rig.app->onCardEvent = [this](int event, void* param) {
            if (event == EVENT_CARD_FLASH) {
                rig.app->onFlashProgress(*static_cast<const FlashProgress*>(param));
            } else {
                // Records the event with the number of card calls made so far, which lets a test
                // prove the event was handled only after the load's last card call.
                handled.push_back({event, rig.card.calls().size()});
            }
        };
        rig.app->listenForCardEvents();
        // The main window, which the progress window disables while it exists.
        rig.desktop.openModeless(mainWindow);
    }

    fs::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // Truncating lets a test write the same name again to replace an image between loads.
        const fs::path file = dir.path() / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    FirmwareLoad::Hooks hooks() {
        // Every hook records into the fixture instead of driving a real window or timer, so tests
        // can read back what the load asked of the machine.
        FirmwareLoad::Hooks h;
        h.mainWindow = [this] { return mainWindow.window(); };
        h.stopMainTimer = [this] { timer.push_back("stop"); };
        h.restartMainTimerAfterLoad = [this] { timer.push_back("restart 4000"); };
        h.showStatusLine = [this](std::string line) { statusLine = std::move(line); };
        // Answers with the fixture's `kind`, read at each call, so a test can change the drive
        // kind between loads; each path asked is kept to prove the load queried it once.
        h.driveKind = [this](const std::string& path) {
            asked.push_back(path);
            return kind;
        };
        // Copied when the hooks are built; a test that wants another folder must build its own
        // FirmwareLoad with changed hooks.
        h.copyFolder = copyFolder;
        return h;
    }

    std::vector<std::string> titles() const {
        // Collects every caption written to window 104 in order, repeats included, so an event
        // that rewrites the same caption shows twice.
        std::vector<std::string> out;
        const std::string prefix = "window 104 title ";
        for (const std::string& line : rig.desktop.journalLines(prefix)) {
            out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    // The progress window's caption as the window shows it.
    std::string caption() const {
        // Falls back to a marker text when no load has made a window yet, so a mismatch prints
        // instead of dereferencing null.
        const auto* window = load.progress() != nullptr ? load.progress()->window() : nullptr;
        return window != nullptr ? window->title() : "(no window)";
    }
    std::size_t flashes() const {
        const auto& calls = rig.card.calls();
        // Counts calls that start with "FlashImage ": rfind from position 0 matches only a prefix.
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(),
                          [](const auto& c) { return c.rfind("FlashImage ", 0) == 0; }));
    }
    bool called(const std::string& call) const {
        const auto& calls = rig.card.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    struct Plain : desktop::Dialog {
        // A bare dialog under id 102 stands for the main window, whose enabled state the progress
        // window changes.
        int dialogId() const override { return 102; }
    };

    corvex::testing::TempDir dir;
    // Not created here: the load makes it on its first copy, which lets a test check the
    // permissions it gets.
    fs::path copyFolder = dir.path() / "user" / "firmware";
    KestraRig rig;
    Plain mainWindow;
    DriveKind kind = DriveKind::Local;
    std::vector<std::string> asked;
    std::vector<std::string> timer;
    std::string statusLine;
    struct Handled {
        int event;
        std::size_t callsBefore;
    };
    std::vector<Handled> handled;
    // Declared last: hooks() copies copyFolder, and its lambdas use asked, timer, statusLine and
    // kind, all of which are built before this member.
    FirmwareLoad load{*rig.app, hooks()};
};

// ---- The load and its window ---------------------------------------------------------------

TEST_F(FirmwareLoadTest, TheWindowFollowsEveryEventAndTheResultEndsIt) {
    const fs::path image = writeFile("new.img", validImage());
    // Pairs of event and percent. Traced: {1,0} and the repeated {4,37} leave the bar where it
    // was, so only 5, 37, 90 and 96 move it and handle window events, which gives the four entries
    // below.
    rig.card.flashEvents = {{1, 0}, {2, 5}, {4, 37}, {4, 37}, {6, 90}, {8, 96}};
    // What the window shows while the load holds the program: disabled, OK
    // too, the main window as well, and no card event box meanwhile.
    std::vector<std::string> during;
    // Runs at each handling of window events, which happens inside showPercent while the load
    // holds the thread.
    rig.desktop.onProcessEvents([&] {
        CFirmwareProgressDialog& p = *load.progress();
        during.push_back(p.title() + "|" + p.label() + "|" +
                         (p.window()->enabled() ? "enabled" : "disabled") + "|" +
                         (p.finished() ? "OK" : "no OK") + "|" +
                         (mainWindow.window()->enabled() ? "main" : "no main") + "|" +
                         (rig.app->messageFlag ? "quiet" : "boxes") + "|" +
                         (rig.app->firmwareLoading ? "loading" : "idle"));
    });
    load.load(image.string());

    // Events before their position change: the window events are handled
    // before each change of the bar, and only then.
    EXPECT_EQ(during, (std::vector<std::string>{
                          "Erasing Flash...| 0 %|disabled|no OK|no main|quiet|loading",
                          "Writing Firmware...|5%|disabled|no OK|no main|quiet|loading",
                          "Restarting Adapter...|37%|disabled|no OK|no main|quiet|loading",
                          "Firmware Upgrade Complete!|90%|disabled|no OK|no main|quiet|loading",
                      }));
    // Every caption write, in order: the constructor's title, one per event (the second {4,37}
    // writes Writing Firmware... again), then the result's caption, which repeats the completion
    // event's.
    EXPECT_EQ(titles(),
              (std::vector<std::string>{
                  "Loading New Firmware", "Firmware Upgrade In Progress...", "Erasing Flash...",
                  "Writing Firmware...", "Writing Firmware...", "Restarting Adapter...",
                  "Firmware Upgrade Complete!", "Firmware Upgrade Complete!"}));
    CFirmwareProgressDialog& p = *load.progress();
    // The result moves the bar to 100 even though the last event said 96, and this final move
    // handles no window events, as the four entries above show.
    EXPECT_EQ(p.position(), 100);
    EXPECT_EQ(p.label(), "100%");
    EXPECT_TRUE(p.finished());
    EXPECT_TRUE(p.window()->enabled());
    // The main window stays disabled while the finished progress window still exists; only closing
    // that window gives the main window back.
    EXPECT_FALSE(mainWindow.window()->enabled());
    // Two plain beeps: the completion event's and the result's.
    EXPECT_EQ(rig.desktop.beeps(),
              (std::vector<desktop::Beep>{desktop::Beep::Simple, desktop::Beep::Simple}));
    EXPECT_TRUE(rig.desktop.messages().empty());
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart 4000"}));
    // A load with events stops the main timer once and restarts it once with the long first
    // period.
    EXPECT_EQ(statusLine, " Your Wireless Adapter is being loaded with new firmware!");
    EXPECT_FALSE(rig.app->firmwareLoading);
    EXPECT_FALSE(rig.app->messageFlag);

    // The adapter's part, in order, the configuration given back.
    const std::vector<std::string> expected{"ReadRID FF00 130",
                                            "GetRadioState",
                                            "radioOff",
                                            "GetConfiguration",
                                            "FlashImage " + image.string(),
                                            "SetConfiguration",
                                            "KeepAwake",
                                            "ReadRID FF04 514",
                                            "GetCaps"};
    const auto& calls = rig.card.calls();
    auto at = calls.begin();
    // Each search starts where the previous call was found, so the expected calls must appear in
    // this order, with any other calls allowed between them.
    for (const std::string& call : expected) {
        at = std::find(at, calls.end(), call);
        ASSERT_NE(at, calls.end()) << call;
    }

    // OK ends the window and gives the main window back.
    p.onCommand(desktop::kIdOk);
    EXPECT_TRUE(p.closed());
    EXPECT_TRUE(mainWindow.window()->enabled());
}

TEST_F(FirmwareLoadTest, TheResultIsWrittenInTheCaptionOnly) {
    const fs::path image = writeFile("new.img", validImage());
    struct Case {
        int result;
        const char* caption;
    };
    // Several results share one caption; only the file-related ones carry the file name, which is
    // the part after the last slash.
    const Case cases[] = {
        {radiocard::kFlashDone, "Firmware Upgrade Complete!"},
        {radiocard::kFlashIncompatible, "Firmware Incompatible With Hardware!"},
        {radiocard::kFlashCannotOpen, "Unable to Open new.img"},
        {radiocard::kFlashBadImage, "Bad Firmware Image File! (new.img)"},
        {radiocard::kFlashReadFailed, "Error Reading new.img"},
        {radiocard::kFlashReadShort, "Error Reading new.img"},
        {radiocard::kFlashBeginFailed, "Error Writing to Flash Memory!"},
        {radiocard::kFlashBlockFailed, "Error Writing to Flash Memory!"},
        {radiocard::kFlashWriteFailed, "Error Writing to Flash Memory!"},
        {radiocard::kErrorAccessDenied, "Firmware Upgrade Failed! (Access Denied)"},
        {radiocard::kErrorNoHost, "Firmware Upgrade Failed!"},
        {private_result::kUpdateRunning, "Firmware Upgrade Failed!"},
    };
    for (const Case& c : cases) {
        // No flash events are scripted here, so the caption comes from the result alone and the
        // main timer is never stopped.
        rig.card.flashResult = c.result;
        const std::size_t beepsBefore = rig.desktop.beeps().size();
        load.load(image.string());
        EXPECT_EQ(caption(), c.caption) << c.result;
        // Exactly one beep per load: a plain one for the zero result, the warning beep for every
        // other result.
        EXPECT_EQ(rig.desktop.beeps().size(), beepsBefore + 1);
        EXPECT_EQ(rig.desktop.beeps().back(),
                  c.result == 0 ? desktop::Beep::Simple : desktop::Beep::Warning);
        EXPECT_TRUE(load.progress()->finished());
    }
    EXPECT_TRUE(rig.desktop.messages().empty());
    // Without a single event the main timer was never touched.
    EXPECT_TRUE(timer.empty());
    // Each load replaced the last one's window; only the newest is open.
    std::size_t open = 0;
    // Counts progress windows not yet ended; twelve loads must leave one, because each load closes
    // the window the previous load left.
    for (const auto& w : rig.desktop.windows()) {
        open += w->dialog() != nullptr && w->dialog()->dialogId() == 104 && !w->ended() ? 1 : 0;
    }
    EXPECT_EQ(open, 1u);
    EXPECT_FALSE(mainWindow.window()->enabled());
}

TEST_F(FirmwareLoadTest, AFailureEventEndsTheWindowAndTheAdapterGetsItsConfigurationBack) {
    const fs::path image = writeFile("new.img", validImage());
    // Event 7 is the failure event at 40%: it writes its own caption and beeps, then the result
    // overwrites the caption and beeps again.
    rig.card.flashEvents = {{1, 0}, {2, 10}, {7, 40}};
    rig.card.flashResult = radiocard::kFlashWriteFailed;
    load.load(image.string());
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Loading New Firmware", "Firmware Upgrade In Progress...",
                                        "Erasing Flash...", "Firmware Upgrade Failed!",
                                        "Error Writing to Flash Memory!"}));
    EXPECT_EQ(load.progress()->label(), "40%");
    EXPECT_EQ(rig.desktop.beeps(),
              (std::vector<desktop::Beep>{desktop::Beep::Warning, desktop::Beep::Warning}));
    EXPECT_EQ(timer, (std::vector<std::string>{"stop", "restart 4000"}));
    // The configuration read before flashing is written back even though FlashImage failed.
    EXPECT_EQ(rig.card.countOf("SetConfiguration"), 1u);
    EXPECT_TRUE(load.progress()->finished());
}

TEST_F(FirmwareLoadTest, ThePercentIsCappedAndRewrittenOnlyWhenItChanges) {
    struct Case {
        std::uint32_t percent;
        const char* text;
    };
    // For 0 the bar already sits at 0, so neither call handles events. For 130 the first call
    // shows 100, and the second, also capped to 100, matches the position and returns early.
    for (const Case c : {Case{0, " 0 %"}, Case{37, "37%"}, Case{100, "100%"}, Case{130, "100%"}}) {
        // A fresh window each round, with no owner, so its position starts at 0.
        CFirmwareProgressDialog p(rig.desktop, nullptr);
        rig.desktop.openModeless(p);
        const std::size_t before = rig.desktop.journalLines("process events").size();
        p.showPercent(c.percent);
        p.showPercent(c.percent);
        EXPECT_EQ(p.label(), c.text) << c.percent;
        EXPECT_EQ(rig.desktop.journalLines("process events").size() - before,
                  c.percent == 0 ? 0u : 1u)
            << c.percent;
        p.close();
    }
}

TEST_F(FirmwareLoadTest, TheConfigurationIsGivenBackOnlyWhenThisLoadReadIt) {
    const fs::path image = writeFile("new.img", validImage());
    // A configuration read long ago does not count: this load's own GetConfiguration fails, so it
    // has nothing to give back, yet the flash still goes ahead.
    rig.app->configRead = true;  // read at start-up, long ago
    rig.card.fail("GetConfiguration");
    load.load(image.string());
    EXPECT_EQ(flashes(), 1u);
    EXPECT_EQ(rig.card.countOf("SetConfiguration"), 0u);
}

TEST_F(FirmwareLoadTest, ARadioThatWasOffIsSwitchedOffAgain) {
    const fs::path image = writeFile("new.img", validImage());
    // The radio is reported off before the load; the search for radioOff starts at
    // SetConfiguration, so only a switch-off after the configuration is restored counts.
    rig.card.radio = 0;
    load.load(image.string());
    const auto& calls = rig.card.calls();
    const auto set = std::find(calls.begin(), calls.end(), "SetConfiguration");
    ASSERT_NE(set, calls.end());
    EXPECT_NE(std::find(set, calls.end(), "radioOff"), calls.end());
}

// ---- The image check -----------------------------------------------------------------------

TEST_F(FirmwareLoadTest, TheCompatibilityWordIsComparedWithTheHardwareLevel) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::uint16_t level;
        std::uint16_t capsLength;
        std::uint16_t hardwareCaps;
        bool flashed;
    };
    const std::uint16_t newer = hwcaps::kNewerRadio;
    // The word is read at 0x166, or at 0x162 when 0x166 holds 0xFFFF, and the image is refused
    // when the word is below the hardware level: 3 against 4 refuses, 4 against 4 passes. As the
    // case names say, 0xFFFF at both offsets reads as 0, below level 1. The check runs only for a
    // 130-byte caps record on the newer radio and for files of at least 0x168 bytes.
    const Case cases[] = {
        {"0xFFFF then 0x0003 against level 4", imageWithWords(0xFFFF, 0x0003), 4, 130, newer,
         false},
        {"0x0003 against level 4", imageWithWords(0x0003, 0x0009), 4, 130, newer, false},
        {"0x0004 against level 4", imageWithWords(0x0004, 0x0000), 4, 130, newer, true},
        {"0xFFFF twice reads 0", imageWithWords(0xFFFF, 0xFFFF), 1, 130, newer, false},
        {"a 128-byte record skips it", imageWithWords(0x0003, 0), 4, 128, newer, true},
        {"an older radio skips it", imageWithWords(0x0003, 0), 4, 130, hwcaps::kCck, true},
        // Too short to hold the word: left to FlashImage.
        {"a file of 0x168 bytes holds it", imageWithWords(0x0003, 0, 0x168), 4, 130, newer, false},
        {"a file of 0x167 bytes", std::vector<std::uint8_t>(0x167, 0), 4, 130, newer, true},
        {"a file of 0x100 bytes", std::vector<std::uint8_t>(0x100, 0), 4, 130, newer, true},
    };
    for (const Case& c : cases) {
        const fs::path file = writeFile("image.img", c.image);
        CapsRecord caps = testing::typicalCaps();
        caps.setLength(c.capsLength);
        caps.setHardwareLevel(c.level);
        caps.setHardwareCaps(c.hardwareCaps);
        rig.card.setCaps(caps);
        // FlashImage is scripted to report a bad image, so a flashed case ends with that caption
        // and a refused case with the incompatibility caption, which tells the two apart.
        rig.card.flashResult = radiocard::kFlashBadImage;
        // Cleared each round so that called() sees only this load's calls.
        rig.card.clearCalls();
        load.load(file.string());
        const bool flashed = c.flashed;
        EXPECT_EQ(flashes(), flashed ? 1u : 0u) << c.name;
        EXPECT_EQ(caption(), flashed ? "Bad Firmware Image File! (image.img)"
                                     : "Firmware Incompatible With Hardware!")
            << c.name;
        // A refused image never takes the radio or the configuration.
        EXPECT_EQ(called("radioOff"), flashed) << c.name;
        EXPECT_EQ(called("SetConfiguration"), flashed) << c.name;
    }
}

TEST_F(FirmwareLoadTest, AVanishedFileCannotBeOpened) {
    // No file is written under this name; with the default local drive kind no copy is made, and
    // the open failure ends the load without FlashImage.
    load.load((dir.path() / "gone.img").string());
    EXPECT_EQ(caption(), "Unable to Open gone.img");
    EXPECT_EQ(flashes(), 0u);
}

// ---- Copies of files that could change under the load ---------------------------------------

TEST_F(FirmwareLoadTest, OnlyRemoteOrUnknownFilesAreCopiedAndTheCopyGoesAfterSuccess) {
    const fs::path image = writeFile("new.img", validImage());
    const fs::path copy = copyFolder / "new.img";
    struct Case {
        const char* name;
        DriveKind kind;
        int result;
        bool copyKept;
    };
    // Any drive kind other than local is copied; the copy is flashed in place of the original and
    // removed only after a successful load.
    const Case cases[] = {
        {"local, loaded", DriveKind::Local, 0, false},
        {"remote, loaded", DriveKind::Remote, 0, false},
        {"unknown, loaded", DriveKind::Unknown, 0, false},
        {"remote, failed", DriveKind::Remote, radiocard::kFlashWriteFailed, true},
    };
    for (const Case& c : cases) {
        kind = c.kind;
        rig.card.flashResult = c.result;
        rig.card.clearCalls();
        load.load(image.string());
        const bool copied = c.kind != DriveKind::Local;
        EXPECT_EQ(load.copied(), copied) << c.name;
        EXPECT_TRUE(called("FlashImage " + (copied ? copy : image).string())) << c.name;
        EXPECT_EQ(fs::exists(copy), c.copyKept) << c.name;
        // The original stays in place whatever the result.
        EXPECT_TRUE(fs::exists(image)) << c.name;
    }
    // The folder is the user's alone; the kept copy is the image.
    struct stat st {};
    ASSERT_EQ(::stat(copyFolder.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, set-id and sticky bits, so the folder must be
    // exactly owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(contents(copy), validImage());

    // A new load replaces the kept copy, and leaves nothing else behind.
    fw::ImageSpec other;
    // kind is still Remote from the last case, so this load copies again over the kept copy.
    other.version = "9.99";
    writeFile("new.img", *fw::buildImage(other));
    rig.card.flashResult = radiocard::kFlashWriteFailed;
    load.load(image.string());
    EXPECT_EQ(contents(copy), *fw::buildImage(other));
    // Exactly one entry, the replaced copy, with nothing else left from making it.
    EXPECT_EQ(std::distance(fs::directory_iterator(copyFolder), fs::directory_iterator()), 1);
}

TEST_F(FirmwareLoadTest, TheCopyItselfIsNeitherCopiedNorRemovedHoweverItIsSpelt) {
    kind = DriveKind::Remote;
    fs::create_directories(copyFolder);
    const fs::path copy = copyFolder / "new.img";
    {
        std::ofstream out(copy, std::ios::binary);
        const auto bytes = validImage();
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Three spellings of the same file in the copy folder: the load must treat each as already a
    // copy, so it neither copies the file onto itself nor deletes it after the successful load.
    for (const fs::path& spelling :
         {copy, copyFolder / "." / "new.img", copyFolder / ".." / "firmware" / "new.img"}) {
        load.load(spelling.string());
        EXPECT_FALSE(load.copied()) << spelling;
        EXPECT_EQ(caption(), "Firmware Upgrade Complete!") << spelling;
        EXPECT_TRUE(fs::exists(copy)) << spelling;
        EXPECT_EQ(contents(copy), validImage()) << spelling;
    }
}

TEST_F(FirmwareLoadTest, AFailedCopyEndsTheLoadAndNoStaleCopyIsFlashed) {
    kind = DriveKind::Remote;
    // A copy an earlier load left behind.
    fs::create_directories(copyFolder);
    // A leftover copy under the same name; the load must not fall back to flashing it when copying
    // the chosen file fails.
    std::ofstream(copyFolder / "new.img") << "stale";
    // The chosen file is gone by now (a server that went away).
    load.load((dir.path() / "new.img").string());
    EXPECT_EQ(caption(), "Unable to Open new.img");
    EXPECT_EQ(flashes(), 0u);
    // The failed copy ends the load before the radio is touched, and the loading flag is cleared.
    EXPECT_EQ(rig.card.countOf("radioOff"), 0u);
    EXPECT_TRUE(load.progress()->finished());
    EXPECT_FALSE(rig.app->firmwareLoading);

    // A folder that cannot be made gives the same.
    const fs::path image = writeFile("real.img", validImage());
    FirmwareLoad::Hooks h = hooks();
    std::ofstream(dir.path() / "file") << "x";
    // The folder would lie under a regular file, so it cannot be created. A second load object
    // with these hooks shares the rig, so flashes() still counts zero across both loads.
    h.copyFolder = dir.path() / "file" / "firmware";
    FirmwareLoad blocked(*rig.app, h);
    blocked.load(image.string());
    EXPECT_EQ(blocked.progress()->window()->title(), "Unable to Open real.img");
    EXPECT_EQ(flashes(), 0u);
}

// ---- The command -----------------------------------------------------------------------------

TEST_F(FirmwareLoadTest, TheCommandAsksForAnImageInTheFirmwareFolder) {
    const fs::path image = writeFile("new.img", validImage());
    // The open dialog starts in the firmware path taken from the settings.
    rig.app->settings.firmwarePath = dir.path().string();
    rig.desktop.nextFileName(image.string());
    load.command();
    ASSERT_EQ(rig.desktop.fileRequests().size(), 1u);
    const desktop::FileDialogRequest& r = rig.desktop.fileRequests().front();
    EXPECT_EQ(r.initialDirectory, dir.path().string());
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].description, "Firmware Image Files (*.img)");
    EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.img"});
    EXPECT_EQ(r.filters[1].description, "All Files (*.*)");
    EXPECT_EQ(r.filters[1].patterns, std::vector<std::string>{"*.*"});
    EXPECT_EQ(r.defaultExtension, "img");
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(flashes(), 1u);
    // The drive kind is asked once, for the chosen path.
    EXPECT_EQ(asked, std::vector<std::string>{image.string()});

    // Cancelled: nothing happens.
    load.command();
    EXPECT_EQ(flashes(), 1u);
}

TEST_F(FirmwareLoadTest, WithoutAnAdapterOfTheFamilyOrWhileEndingNothingLoads) {
    const fs::path image = writeFile("new.img", validImage());
    // No adapter counted: the warning, no dialog.
    rig.app->adapter = AdapterState{};
    load.command();
    EXPECT_EQ(rig.desktop.messages().back().text, std::string(kNoAdaptersFound));
    EXPECT_TRUE(rig.desktop.fileRequests().empty());

    // The adapter in use was removed: the same.
    rig.app->adapter.type = adaptertype::kSupported;
    rig.app->adapter.countOne();
    // An adapter that is counted but whose card is no longer inserted gives the same warning, as a
    // second message.
    rig.card.inserted = false;
    load.command();
    EXPECT_EQ(rig.desktop.messages().size(), 2u);
    EXPECT_TRUE(rig.desktop.fileRequests().empty());

    // An adapter counted but not of the family: a file may be chosen, but
    // no load starts and the loading flag is not left set.
    rig.card.inserted = true;
    // The family check comes after the file dialog: a file is chosen, yet no progress window is
    // made.
    rig.app->adapter.type = adaptertype::kNone;
    rig.desktop.nextFileName(image.string());
    load.command();
    EXPECT_EQ(rig.desktop.fileRequests().size(), 1u);
    EXPECT_EQ(flashes(), 0u);
    EXPECT_EQ(load.progress(), nullptr);
    EXPECT_FALSE(rig.app->firmwareLoading);

    // Nor does a load start while the program ends.
    rig.app->adapter.type = adaptertype::kSupported;
    // After quit, load() itself refuses, not only the command.
    rig.desktop.quit(0);
    load.load(image.string());
    EXPECT_EQ(flashes(), 0u);
    EXPECT_FALSE(rig.app->firmwareLoading);
}

// ---- Card events during the load --------------------------------------------------------------

TEST_F(FirmwareLoadTest, CardEventsArrivingDuringTheLoadAreHandledWhenItIsOver) {
    const fs::path image = writeFile("new.img", validImage());
    // Traced: {1,0} leaves the bar at 0, while 50 and 100 each move it, so window events are
    // handled twice. Each time a removal and an insertion fire, which gives four recorded events.
    rig.card.flashEvents = {{1, 0}, {4, 50}, {8, 100}};
    rig.app->startEventPump();
    bool pumpStopped = false;
    rig.desktop.onProcessEvents([&] {
        // A removal and an insertion come in while the window events are
        // handled in the middle of FlashImage.
        pumpStopped = rig.app->holdingCardEvents();
        rig.card.fireRemoved();
        rig.card.fireInserted();
    });
    load.load(image.string());
    EXPECT_TRUE(pumpStopped);
    ASSERT_EQ(handled.size(), 4u);
    // Every one after the load's last card call.
    const auto& calls = rig.card.calls();
    const auto last = std::find(calls.begin(), calls.end(), "GetCaps");
    ASSERT_NE(last, calls.end());
    // The index just past GetCaps, the load's last card call; every recorded event must have seen
    // at least that many calls.
    const std::size_t end = static_cast<std::size_t>(last - calls.begin()) + 1;
    EXPECT_EQ(handled[0].event, EVENT_CARD_REMOVED);
    EXPECT_EQ(handled[1].event, EVENT_CARD_INSERTED);
    for (const Handled& h : handled) {
        EXPECT_GE(h.callsBefore, end);
    }
    // The hold is released once the load ends.
    EXPECT_FALSE(rig.app->holdingCardEvents());
    rig.app->stopEventPump();
}

}  // namespace
}  // namespace corvex::kestra
