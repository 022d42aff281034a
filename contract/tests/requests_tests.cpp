// The request table: lookups by code, and the columns the driver host, the
// fake driver and the access library act on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "contract/records.h"
#include "contract/requests.h"

namespace corvex {
namespace {

// Each entry must be exactly the one that both lookups return. A repeated code or name would make
// a lookup land on the earlier entry, and the check would then fail.
TEST(Requests, EveryEntryIsFoundByItsCodeAndNamesAreUnique) {
    std::set<std::string_view> names;
    for (const RequestEntry& e : kRequests) {
        ASSERT_EQ(findRequest(e.code), &e) << std::hex << e.code;
        EXPECT_EQ(requestName(e.code), e.name);
        EXPECT_EQ(findRequestNamed(e.name), &e) << e.name;
        EXPECT_FALSE(e.name.empty()) << std::hex << e.code;
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
    }
    // An unknown code yields a null entry and an empty name rather than an error.
    for (std::uint32_t unknown : {0u, 0x00010103u, 0xFF000002u, 0xFF00000Eu, 0xFF010031u}) {
        EXPECT_EQ(findRequest(unknown), nullptr) << std::hex << unknown;
        EXPECT_TRUE(requestName(unknown).empty());
    }
    EXPECT_EQ(findRequestNamed("ReadConfig")->code, oid::kReadConfig);
    EXPECT_EQ(findRequestNamed("OID_GEN_LINK_SPEED")->code, oid::kGenLinkSpeed);
    // Name lookup is case-sensitive. The empty name matches nothing, because the loop above
    // already requires every name to be non-empty.
    EXPECT_EQ(findRequestNamed("readconfig"), nullptr) << "names are exact";
    EXPECT_EQ(findRequestNamed(""), nullptr);
}

// A fixed-record request is bound to one record id and moves exactly that record's size. The cases
// check the record, size, direction and store columns together, including one write that goes to
// the non-volatile store.
TEST(Requests, FixedRecordRequestsMoveTheRecordInItsSize) {
    struct Case {
        std::uint32_t code;
        std::uint16_t record;
        std::size_t bytes;
        RequestDirection direction;
        RecordStore store;
    };
    using D = RequestDirection;
    using S = RecordStore;
    const Case cases[] = {
        {oid::kReadConfig, rid::kConfiguration, CfgX200::kSize, D::kRead, S::kWorking},
        {oid::kWriteConfig2, rid::kConfiguration, CfgX200::kSize, D::kWrite, S::kWorking},
        {oid::kReadStatus2, rid::kStatus, rid_size::kStatusDriver, D::kRead, S::kWorking},
        {oid::kReadApList, rid::kApList, rid_size::kApList, D::kRead, S::kWorking},
        {oid::kWriteSsidList, rid::kSsidList, rid_size::kSsidList, D::kWrite, S::kWorking},
        {oid::kReadCaps, rid::kCapabilities, rid_size::kCapabilitiesDriver, D::kRead, S::kWorking},
        {oid::kStats16DeltaClear, rid::kStats16DeltaClear, rid_size::kStats16, D::kRead,
         S::kWorking},
        {oid::kStats32Delta, rid::kStats32Delta, Statistics32::kDeltaSize, D::kRead, S::kWorking},
        {oid::kEeWriteApList, rid::kApList, rid_size::kApList, D::kWrite, S::kNonVolatile},
    };
    for (const Case& c : cases) {
        const RequestEntry* e = findRequest(c.code);
        ASSERT_NE(e, nullptr) << std::hex << c.code;
        EXPECT_TRUE(e->isFixedRecord()) << e->name;
        EXPECT_EQ(e->record, c.record) << e->name;
        EXPECT_EQ(e->recordBytes(), c.bytes) << e->name;
        EXPECT_EQ(e->direction, c.direction) << e->name;
        EXPECT_EQ(e->store, c.store) << e->name;
        // A read answers the record; a write takes it.
        EXPECT_EQ(c.direction == D::kRead ? e->bytesOut : e->bytesIn, c.bytes) << e->name;
    }
    // These requests are not fixed records. Each must be present in the table, because the lookup
    // result is dereferenced without a null check.
    for (std::uint32_t code : {oid::kRecordRead, oid::kAssociated, oid::kFlashBlock}) {
        EXPECT_FALSE(findRequest(code)->isFixedRecord()) << std::hex << code;
    }
}

// Every write needs a privileged caller except the stay-awake request. No request outside the
// private code range is privileged, whatever its direction.
TEST(Requests, WritesAreKeptToPrivilegedCallersButTheAwakeTimer) {
    for (const RequestEntry& e : kRequests) {
        if (e.direction == RequestDirection::kWrite) {
            EXPECT_EQ(e.privileged, e.code != oid::kStayAwake) << e.name;
        }
        if (!oid::isPrivate(e.code)) {
            EXPECT_FALSE(e.privileged) << e.name << ": a standard query is open";
        }
    }
}

// Reading the key records or the clearing statistics records needs privilege. The plain delta
// statistics, status and configuration reads stay open.
TEST(Requests, RecordReadsOfKeysAndClearingStatisticsArePrivileged) {
    struct Case {
        std::uint16_t record;
        bool privileged;
    };
    for (const Case& c : {Case{rid::kFirstWepKey, true}, Case{rid::kNextWepKey, true},
                          Case{rid::kStats16DeltaClear, true}, Case{rid::kStats32DeltaClear, true},
                          Case{rid::kStats32Delta, false}, Case{rid::kStatus, false},
                          Case{rid::kConfiguration, false}}) {
        EXPECT_EQ(isPrivilegedRecordRead(c.record), c.privileged) << std::hex << c.record;
    }
}

}  // namespace
}  // namespace corvex
