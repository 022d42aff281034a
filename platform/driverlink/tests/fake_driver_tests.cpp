// The fake driver's fixed-record requests: every one the request table lists
// for the adapter's working records, answered from the records in the size
// the table gives, as the driver answers them.
#include <gtest/gtest.h>

#include <vector>

#include "contract/byte_order.h"
#include "contract/records_rid.h"
#include "contract/requests.h"
#include "platform/driverlink/testing/fake_driver.h"

namespace corvex::driverlink::testing {
namespace {

HostReply run(FakeDriver& driver, std::uint32_t code, std::vector<std::uint8_t> buffer) {
    HostRequest request;
    request.code = code;
    request.buffer = std::move(buffer);
    HostReply reply;
    driver.execute(std::move(request), [&reply](HostReply r) { reply = std::move(r); });
    return reply;
}

std::int32_t result(const HostReply& reply) {
    return static_cast<std::int32_t>(reply.bytesDone);
}

TEST(FakeDriver, EveryWorkingFixedRecordRequestMovesItsRecordInTheTablesSize) {
    FakeDriver driver;
    std::size_t covered = 0;
    for (const RequestEntry& e : kRequests) {
        if (!e.isFixedRecord() || e.store != RecordStore::kWorking) {
            continue;
        }
        ++covered;
        SCOPED_TRACE(e.name);
        const std::size_t size = e.recordBytes();
        const auto fill = static_cast<std::uint8_t>(0xA0 + covered);
        if (e.direction == RequestDirection::kWrite) {
            // A write takes the record's size from a longer buffer.
            const HostReply r = run(driver, e.code, std::vector<std::uint8_t>(size + 3, fill));
            EXPECT_EQ(result(r), static_cast<std::int32_t>(size));
            EXPECT_EQ(driver.records[e.record], std::vector<std::uint8_t>(size, fill));
        } else {
            driver.records[e.record] = std::vector<std::uint8_t>(size, fill);
            const HostReply r = run(driver, e.code, std::vector<std::uint8_t>(size + 3, 0));
            EXPECT_EQ(result(r), static_cast<std::int32_t>(size));
            std::vector<std::uint8_t> expected(size, fill);
            expected.resize(size + 3, 0);
            EXPECT_EQ(r.buffer, expected) << "the bytes past the record stay as they were";
        }
        // One byte short of the record: the driver's failure, nothing moved.
        const auto before = driver.records;
        const HostReply shortReply = run(driver, e.code, std::vector<std::uint8_t>(size - 1, 0));
        EXPECT_EQ(shortReply.status, kStatusSuccess);
        EXPECT_EQ(result(shortReply), private_result::kFailed);
        EXPECT_EQ(driver.records, before);
    }
    // Configuration, lists, status, statistics and capabilities, each code.
    EXPECT_EQ(covered, 17u);
}

TEST(FakeDriver, AReadOfARecordTheDriverDoesNotHaveFails) {
    FakeDriver driver;
    driver.records.erase(rid::kStatus);
    const HostReply r =
        run(driver, oid::kReadStatus, std::vector<std::uint8_t>(rid_size::kStatusDriver));
    EXPECT_EQ(result(r), private_result::kFailed);
    // The records it starts with carry their length word.
    const auto& config = driver.records.at(rid::kConfiguration);
    ASSERT_EQ(config.size(), rid_size::kConfiguration);
    EXPECT_EQ(loadLe16(config, 0), rid_size::kConfiguration);
}

}  // namespace
}  // namespace corvex::driverlink::testing
