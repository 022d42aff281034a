/*
 * Tests the dump readers and DumpFile against a ScriptedCard and a temporary folder. The card logs
 * each call as text, so the tests check both the bytes returned and the exact calls in their
 * order; fail, heal and failureLastError make one named operation fail with a chosen error. The
 * file test checks that an uncommitted file leaves the old target in place with no temporary file
 * beside it, and that a committed file ends up private.
 */
#include "adapter/diagnostics/core_dump.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "adapter/card/testing/scripted_card.h"
#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/results.h"

namespace corvex::diagnostics {
namespace {

class CoreDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Memory is filled with 0xAA and registers with 0xC0 + index, so masked bytes show as 0
        // and the register order shows in the dump.
        card.auxMemory[0] = std::vector<std::uint8_t>(kAuxMemoryBytes, 0xAA);
        for (std::size_t i = 0; i < card.registers.size(); ++i) {
            card.registers[i] = static_cast<std::uint8_t>(0xC0 + i);
        }
    }

    std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    VirtualClock clock;
    testing::ScriptedCard card{clock};
    corvex::testing::TempDir dir;
};

TEST_F(CoreDumpTest, AdapterDumpIsMemoryInBlocksThenRegistersWithKeysMasked) {
    std::vector<std::uint8_t> dump;
    ASSERT_FALSE(readAdapterDump(card, dump));
    ASSERT_EQ(dump.size(), 131'136u);
    for (std::size_t at = 0x400; at <= 0x5FF; ++at) {
        // Inside 0x400-0x5FF the odd bytes read 0 and the even bytes keep 0xAA.
        ASSERT_EQ(dump[at], at % 2 ? 0 : 0xAA) << std::hex << at;
    }
    // The odd bytes just outside the key area, 0x3FF and 0x601, are left alone.
    EXPECT_EQ(dump[0x3FF], 0xAA);
    EXPECT_EQ(dump[0x601], 0xAA);
    // Registers start right after memory at offset 131,072; the last is register 63, and 0xC0 + 63
    // = 0xFF.
    EXPECT_EQ(dump[kAuxMemoryBytes], 0xC0);
    EXPECT_EQ(dump.back(), 0xC0 + 63);
    std::vector<std::string> expected;
    for (std::size_t block = 0; block < 16; ++block) {
        expected.push_back(fmt::format("ReadAuxRegBytes {:X} 8192", block * 8192));
    }
    expected.push_back("ReadRegBytes 00 64");
    EXPECT_EQ(card.calls(), expected);
}

TEST_F(CoreDumpTest, AFailedReadEndsTheDumpWithItsReason) {
    struct Case {
        std::string operation;
        int lastError;
        std::string reason;
        std::size_t calls;  // the failing read is the last one made
    };
    // The call count shows where reading stops: 1 when the first block fails, and 17 (16 blocks
    // plus the register read) when only the registers fail.
    const Case cases[] = {
        {"ReadAuxRegBytes", radiocard::kErrorAccessDenied, "access denied", 1},
        {"ReadAuxRegBytes", -1, "the adapter did not answer", 1},
        {"ReadRegBytes", radiocard::kErrorAccessDenied, "access denied", 17},
    };
    for (const Case& c : cases) {
        card.clearCalls();
        card.failureLastError = c.lastError;
        card.fail(c.operation);
        std::vector<std::uint8_t> dump;
        const auto failure = readAdapterDump(card, dump);
        // Healed at once so the next case starts with a working card.
        card.heal(c.operation);
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.reason);
        EXPECT_TRUE(dump.empty());
        EXPECT_EQ(card.calls().size(), c.calls);
    }
}

TEST_F(CoreDumpTest, DriverDumpSizeIsCheckedBeforeAnyBufferIsMade) {
    std::string reason;
    // With no core dump scripted, the size query fails.
    EXPECT_FALSE(driverDumpSize(card, reason));  // the query fails
    EXPECT_EQ(reason, "the adapter did not answer");
    card.coreDump = std::vector<std::uint8_t>{};
    EXPECT_FALSE(driverDumpSize(card, reason));  // 0 bytes
    card.coreDump = std::vector<std::uint8_t>(kDriverDumpLimit + 1);
    EXPECT_FALSE(driverDumpSize(card, reason));  // above the limit
    card.coreDump = std::vector<std::uint8_t>(139'136, 0x5A);
    ASSERT_EQ(driverDumpSize(card, reason), 139'136);
    // The 10-byte buffer of 0xFF shows that the snapshot both resizes and overwrites the buffer.
    std::vector<std::uint8_t> buffer(10, 0xFF);
    EXPECT_FALSE(readDriverSnapshot(card, buffer, 139'136));
    EXPECT_EQ(buffer, *card.coreDump);
    card.fail("GetCoreDump");
    card.failureLastError = radiocard::kErrorAccessDenied;
    EXPECT_EQ(readDriverSnapshot(card, buffer, 139'136), "access denied");
}

TEST_F(CoreDumpTest, DumpFilesArePrivateAndReplaceOnlyWhenComplete) {
    const auto target = dir.path() / "Core7300.1";
    {
        // An existing target with mode 0644, so the 0600 checked later can only come from the new
        // file.
        std::ofstream old(target);
        old << "earlier dump";
    }
    ::chmod(target.c_str(), 0644);
    {
        DumpFile file;
        ASSERT_TRUE(file.open(target));
        const std::uint8_t bytes[] = {1, 2, 3};
        ASSERT_TRUE(file.write(bytes));
        // Given up before commit: the earlier dump stays, no temporary remains.
    }
    EXPECT_EQ(contents(target), "earlier dump");
    // One entry is left: the destructor removed the temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    const std::vector<std::uint8_t> bytes(100, 7);
    // An empty optional means the write succeeded.
    ASSERT_FALSE(writeDumpFile(target, bytes));
    EXPECT_EQ(contents(target), std::string(100, '\7'));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder that does not exist: an error, nothing written.
    EXPECT_TRUE(writeDumpFile(dir.path() / "missing" / "x", bytes));
}

TEST_F(CoreDumpTest, SameFileSeesThroughSpellings) {
    // These paths do not exist; weakly_canonical still resolves the folder and normalises the .
    // and .. in the rest.
    EXPECT_TRUE(sameFile(dir.path() / "a", dir.path() / "." / "a"));
    EXPECT_TRUE(sameFile(dir.path() / "a", dir.path() / "sub" / ".." / "a"));
    EXPECT_FALSE(sameFile(dir.path() / "a", dir.path() / "b"));
}

}  // namespace
}  // namespace corvex::diagnostics
