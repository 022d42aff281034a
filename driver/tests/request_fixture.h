// A running PC Card adapter on the driver's rig, with helpers for the
// information requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "contract/byte_order.h"
#include "contract/records.h"
#include "contract/requests.h"
#include "driver/testing/driver_rig.h"

namespace corvex::driver::testing {

inline constexpr std::uint32_t kRequestIoBase = 0x0300;

class RequestFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.loaded());
        adapter_ = &rig_.plug(sim::AdapterResources::pcCard(kRequestIoBase));
        const auto names = rig_.install();
        ASSERT_EQ(names.size(), 1u);
        id_ = rig_.start(names[0]);
        ASSERT_EQ(rig_.state(id_), ndishost::AdapterState::Running);
        card_ = rig_.card(kRequestIoBase);
        ASSERT_NE(card_, nullptr);
    }

    ndishost::RequestResult query(std::uint32_t oid, std::vector<std::uint8_t> buffer) {
        return rig_.ndis().query(id_, oid, std::move(buffer));
    }
    ndishost::RequestResult set(std::uint32_t oid, std::vector<std::uint8_t> buffer) {
        return rig_.ndis().set(id_, oid, std::move(buffer));
    }
    // A private request: its signed result (the NDIS status must be success).
    std::int32_t priv(std::uint32_t oid, std::vector<std::uint8_t> buffer,
                      std::vector<std::uint8_t>* out = nullptr) {
        auto r = query(oid, std::move(buffer));
        EXPECT_EQ(r.status, NDIS_STATUS_SUCCESS) << std::hex << oid;
        EXPECT_EQ(r.bytesNeeded, 0u) << std::hex << oid;
        if (out != nullptr) {
            *out = r.buffer;
        }
        return static_cast<std::int32_t>(r.bytesDone);
    }

    // A private request, the length of its buffer and the result it must
    // give. Each is sent with a buffer of 0xA5 bytes, which a failing one
    // must leave as it was.
    struct PrivateCase {
        std::uint32_t oid;
        std::uint32_t length;
        std::int32_t result;
    };
    void expectResults(const std::vector<PrivateCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << c.oid << std::dec << " length " << c.length);
            std::vector<std::uint8_t> out;
            EXPECT_EQ(priv(c.oid, std::vector<std::uint8_t>(c.length, 0xA5), &out), c.result);
            if (c.result < 0) {
                EXPECT_EQ(out, std::vector<std::uint8_t>(c.length, 0xA5)) << "buffer touched";
            }
        }
    }

    // A size as the signed result a private request answers.
    static constexpr std::int32_t bytes(std::size_t n) { return static_cast<std::int32_t>(n); }

    static std::vector<std::uint8_t> u32s(std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> b;
        for (auto v : values) {
            appendLe32(b, v);
        }
        return b;
    }
    static std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
        return loadLe32(std::span(b).subspan(at, 4), 0);
    }

    DriverRig rig_;
    sim::Adapter* adapter_ = nullptr;
    ndishost::AdapterId id_ = 0;
    PCARD card_ = nullptr;
};

}  // namespace corvex::driver::testing
