/*
 * Tests fwimage's build and check on files in a fresh temporary directory. A normal image
 * round-trips through check, a corrupted one fails it on the checksum, a payload file lands right
 * after the header, and refused requests name their cause and write nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/posix/testing/temp_dir.h"
#include "tools/fwimage/fwimage.h"

namespace corvex::tools::fwimage {
namespace {

class FwImage : public ::testing::Test {
  protected:
    // Each test gets its own directory under the test root.
    corvex::testing::TempDir dir_{"fwimage-", corvex::testing::TempDir::Place::TestRoot};
};

TEST_F(FwImage, BuildsAnImageThatChecksOut) {
    BuildRequest r;
    r.spec.version = "5.02";
    r.spec.requiredLevel = 2;
    r.spec.compatibility = 5;
    r.output = dir_ / "new.img";
    std::string error;
    ASSERT_TRUE(build(r, error)) << error;
    // 131072 bytes: the 512-byte header plus four 32 KB segments.
    EXPECT_EQ(std::filesystem::file_size(r.output), 131072u);
    std::ostringstream out;
    ASSERT_TRUE(check(r.output, out, error)) << error;
    EXPECT_NE(out.str().find("version 5.02, needs hardware level 2, compatibility word 5"),
              std::string::npos);
}

TEST_F(FwImage, CorruptImageFailsTheCheck) {
    BuildRequest r;
    // Default spec values are used, so only the flipped byte should make check fail.
    r.corrupt = true;
    r.output = dir_ / "bad.img";
    std::string error;
    ASSERT_TRUE(build(r, error)) << error;
    std::ostringstream out;
    EXPECT_FALSE(check(r.output, out, error));
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
    // A failed check prints nothing.
    EXPECT_EQ(out.str(), "");
}

TEST_F(FwImage, PayloadComesFromAFile) {
    const auto payload = dir_ / "payload.bin";
    std::ofstream(payload, std::ios::binary) << "MAC CODE";
    BuildRequest r;
    r.payloadFile = payload;
    r.output = dir_ / "p.img";
    std::string error;
    ASSERT_TRUE(build(r, error)) << error;
    std::ifstream in(r.output, std::ios::binary);
    // 0x200 is the end of the 512-byte header, where the payload starts.
    in.seekg(0x200);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "MAC CODE");
}

TEST_F(FwImage, RefusalsNameTheProblemAndWriteNothing) {
    std::string error;
    BuildRequest r;
    r.output = dir_ / "x.img";
    // Ten characters, more than the version field holds.
    r.spec.version = "VERSION-10";
    EXPECT_FALSE(build(r, error));
    EXPECT_NE(error.find("VERSION-10"), std::string::npos);

    r.spec.version = "5.0";
    r.payloadFile = dir_ / "missing.bin";
    EXPECT_FALSE(build(r, error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos);

    const auto big = dir_ / "big.bin";
    // 131072 bytes cannot fit after the header.
    std::ofstream(big, std::ios::binary) << std::string(131072, 'x');
    r.payloadFile = big;
    EXPECT_FALSE(build(r, error));
    EXPECT_NE(error.find("larger"), std::string::npos);
    // None of the refusals so far has left the output file behind.
    EXPECT_FALSE(std::filesystem::exists(r.output));

    r.payloadFile.reset();
    // The temporary file cannot be opened here, and its path names the missing directory.
    r.output = dir_ / "no-such-dir" / "x.img";
    EXPECT_FALSE(build(r, error));
    EXPECT_NE(error.find("no-such-dir"), std::string::npos);

    std::ostringstream out;
    const auto shortFile = dir_ / "short.img";
    std::ofstream(shortFile, std::ios::binary) << "tiny";
    EXPECT_FALSE(check(shortFile, out, error));
    // The test expects the short-file message to name the full image size.
    EXPECT_NE(error.find("131072"), std::string::npos);
}

}  // namespace
}  // namespace corvex::tools::fwimage
