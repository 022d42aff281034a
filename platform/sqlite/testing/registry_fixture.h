// A fresh pair of hives in a temporary directory for each test, opened on
// virtual time so that busy waits take no real time.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::testing {

class RegistryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        files_ = {dir_ / "machine" / "registry.db", dir_ / "user" / "registry.db"};
        reg_ = open();
    }
    void TearDown() override { reg_.reset(); }

    std::unique_ptr<Registry> open(std::uint32_t busyTimeoutMs = 200) {
        return openRegistry(files_, {&clock_, busyTimeoutMs});
    }

    static std::vector<char> contents(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static unsigned modeOf(const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
    }

    // Other users (the tests' "nobody") must reach the hives inside.
    TempDir temp_{"corvex-reg-", TempDir::Place::System, 0755};
    const std::filesystem::path& dir_ = temp_.path();
    HiveFiles files_;
    VirtualClock clock_;
    std::unique_ptr<Registry> reg_;
};

}  // namespace corvex::testing
