/*
 * Tests entries surviving across separate writers and reading back in order, the exact line
 * format, how damaged lines are skipped and counted, a missing file and an unwritable directory,
 * refusal of symbolic links at the file or its directory, and local time formatting. Each test
 * works inside its own temporary directory.
 */
#include "platform/eventlog/event_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/posix/testing/temp_dir.h"

namespace corvex::eventlog {
namespace {

TEST(EventLog, EntriesOutliveTheWriterAndReadBackInOrder) {
    testing::TempDir dir;
    const auto file = dir.path() / "log" / "eventlog.jsonl";  // directory made on demand
    const EventLogEntry first{"2001-05-14 09:30:00", "WL22501", 0xC0001394, {13}};
    const EventLogEntry second{"2001-05-14 09:30:01", "WL22501", 0xC000138A, {0x5555}};
    // These two exercise the "values" field: two values and no values both round-trip and compare
    // equal.
    const EventLogEntry several{"2001-05-14 09:30:02", "WL22502", 0xC000138B, {1, 2}};
    const EventLogEntry none{"2001-05-14 09:30:03", "WL22502", 0xC0001391, {}};
    {
        EventLog writer(file);
        ASSERT_FALSE(writer.append(first));
        ASSERT_FALSE(writer.append(second));
    }
    {
        // A fresh EventLog on the same path must add after the earlier lines, not replace them.
        EventLog writer(file);  // a later host appends
        ASSERT_FALSE(writer.append(several));
        ASSERT_FALSE(writer.append(none));
    }
    EventLog::Contents contents;
    ASSERT_FALSE(EventLog(file).read(contents));
    EXPECT_EQ(contents.entries, (std::vector<EventLogEntry>{first, second, several, none}));
    EXPECT_EQ(contents.badLines, 0u);
}

TEST(EventLog, LineFormatAndDamagedLines) {
    const EventLogEntry e{"2001-05-14 09:30:00", "WL22501", 0xC000138A, {0x5555}};
    EXPECT_EQ(toJsonLine(e),
              R"({"time":"2001-05-14 09:30:00","adapter":"WL22501","code":3221230474,)"
              R"("value":21845})");

    testing::TempDir dir;
    const auto file = dir.path() / "eventlog.jsonl";
    {
        std::ofstream out(file);
        // Six lines: one good entry, plain text, a negative code, a code one past 32 bits, a blank
        // line and a truncated object.
        out << toJsonLine(e) << "\n"
            << "not json\n"
            << R"({"time":"x","adapter":"y","code":-1,"value":0})"
            << "\n"
            << R"({"time":"x","adapter":"y","code":4294967296,"value":0})"
            << "\n"
            << "\n"
            << R"({"time":"2001-05-14 09:30:0)";  // cut short by a crash
    }
    EventLog::Contents contents;
    ASSERT_FALSE(EventLog(file).read(contents));
    EXPECT_EQ(contents.entries, std::vector<EventLogEntry>{e});
    // The blank line is skipped without counting, leaving 4 bad lines beside the single good one.
    EXPECT_EQ(contents.badLines, 4u);
}

TEST(EventLog, MissingFileIsEmptyAndUnwritablePlaceIsReported) {
    testing::TempDir dir;
    EventLog::Contents contents;
    // Reading a path that does not exist reports no error.
    EXPECT_FALSE(EventLog(dir.path() / "none.jsonl").read(contents));
    EXPECT_TRUE(contents.entries.empty());

    // A regular file where the directory should be.
    std::ofstream(dir.path() / "blocker") << "x";
    const auto error = EventLog(dir.path() / "blocker" / "eventlog.jsonl")
                           .append({"2001-05-14 09:30:00", "WL22501", 1, {1}});
    ASSERT_TRUE(error);
    // The message must name the path part that blocked the write.
    EXPECT_NE(error->find("blocker"), std::string::npos) << *error;
}

// The administrators' group may write the machine directory; a link left
// there must not make the host append to a file of the member's choosing.
TEST(EventLog, LinksPlantedWhereTheLogGoesAreNotFollowed) {
    testing::TempDir dir;
    const auto victim = dir.path() / "victim";
    std::ofstream(victim) << "precious\n";
    // The log path itself is a link to another file.
    std::filesystem::create_symlink(victim, dir.path() / "eventlog.jsonl");
    std::filesystem::create_directory(dir.path() / "elsewhere");
    // The directory the log would go in is a link to another directory.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "machine");

    const EventLogEntry e{"2001-05-14 09:30:00", "WL22501", 1, {1}};
    for (const auto& file :
         {dir.path() / "eventlog.jsonl", dir.path() / "machine" / "eventlog.jsonl"}) {
        const auto error = EventLog(file).append(e);
        ASSERT_TRUE(error) << file;
        // Both the file link and the directory link must be refused with a message saying so.
        EXPECT_NE(error->find("symbolic link"), std::string::npos) << *error;
    }
    std::ifstream in(victim);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Nothing was appended through either link.
    EXPECT_EQ(all, "precious\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));
}

TEST(EventLog, FormatsLocalTime) {
    // Single-digit month, day, hour, minute and second are zero-padded.
    EXPECT_EQ(formatLocalTime(LocalTime{2001, 5, 4, 9, 3, 7}), "2001-05-04 09:03:07");
}

}  // namespace
}  // namespace corvex::eventlog
