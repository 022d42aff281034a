// Profile files: the layout and checksum as a writer produces them, what a
// reader accepts and refuses (with the texts the Home Networking page shows),
// and the length words a loaded set is given whatever the file says.
#include "adapter/profile/rad_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "contract/byte_order.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex::profile {
namespace {

RadProfile sampleProfile() {
    RadProfile p;
    p.home.config.setOperatingMode(opmode::kInfrastructure);
    p.home.config.setChannel(6);
    p.home.config.setAutomaticRates();
    p.home.config.setAuthFlags(auth::kOpenSystem | auth::kWepEnabled);
    p.home.config.setProfile(profile::kHome);
    p.home.config.setNodeName("den");
    p.home.ssids.setSsid(0, "corvex-lab");
    p.key = "0123456789";
    return p;
}

std::vector<std::uint8_t> bytesOfImage(const RadImage& image) {
    return std::vector<std::uint8_t>(image.begin(), image.end());
}

// Sets the checksum word to what the image's bytes now sum to.
void reseal(std::vector<std::uint8_t>& bytes) {
    RadImage image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    storeLe16(bytes.data() + kRadChecksumOffset, radChecksum(image));
}

TEST(RadFile, WritesTheLayoutAndReadsItBack) {
    const RadProfile profile = sampleProfile();
    const RadImage image = encodeRadFile(profile);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 32),
              std::string("SKYLANE_HOME_NETWORKING        ") + '\0');
    EXPECT_EQ(loadLe16(image.data() + 32), 156);
    EXPECT_EQ(loadLe16(image.data() + 188), 104);
    EXPECT_EQ(loadLe16(image.data() + 292), 26);
    EXPECT_EQ(std::string(image.begin() + 318, image.begin() + 328), "0123456789");
    EXPECT_TRUE(
        std::all_of(image.begin() + 328, image.begin() + 344, [](auto b) { return b == 0; }));
    EXPECT_EQ(loadLe16(image.data() + 344), radChecksum(image));

    const RadRead read = decodeRadFile(bytesOfImage(image));
    ASSERT_TRUE(read.profile.has_value());
    EXPECT_EQ(read.profile->home, profile.home);
    EXPECT_EQ(read.profile->key, "0123456789");
}

TEST(RadFile, ChecksumCountsBytesAsSignedValues) {
    RadImage image{};
    image[0] = 0x10;
    image[1] = 0x7F;
    EXPECT_EQ(radChecksum(image), 0x8F);
    image[2] = 0xFF;  // -1
    EXPECT_EQ(radChecksum(image), 0x8E);
    image[3] = 0x80;  // -128
    EXPECT_EQ(radChecksum(image), 0x0E);
    image[4] = 0x80;  // the sum goes below zero and wraps to 16 bits
    EXPECT_EQ(radChecksum(image), 0xFF8E);
    image[344] = 0x55;  // the checksum word itself is not summed
    image[345] = 0x66;
    EXPECT_EQ(radChecksum(image), 0xFF8E);
}

// The cases a reader meets: what it accepts and which refusal it gives.
TEST(RadFile, AcceptsAndRefusesAsTheHeaderAndChecksumSay) {
    const auto good = bytesOfImage(encodeRadFile(sampleProfile()));
    ASSERT_NE(good[345], 0) << "the sample's checksum must use its high byte";

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<RadError> refusal;
    };
    std::vector<Case> cases;
    cases.push_back({"as written", good, std::nullopt});
    {
        auto b = good;
        for (std::size_t i = 23; i < 32; ++i) {
            b[i] = static_cast<std::uint8_t>('A' + i);
        }
        reseal(b);
        cases.push_back({"anything in bytes 23-31, resealed", b, std::nullopt});
    }
    {
        auto b = good;
        b[30] = 'x';
        cases.push_back({"bytes 23-31 changed, not resealed", b, RadError::Checksum});
    }
    cases.push_back(
        {"345 bytes", std::vector<std::uint8_t>(good.begin(), good.end() - 1), RadError::Checksum});
    {
        // A body byte of 0xFF lowers the sum by one: the old word minus one
        // matches again.
        auto b = good;
        ASSERT_EQ(b[300], 0);
        b[300] = 0xFF;
        const std::uint16_t lowered = static_cast<std::uint16_t>(loadLe16(b.data() + 344) - 1);
        cases.push_back({"0xFF in the body, old checksum", b, RadError::Checksum});
        storeLe16(b.data() + 344, lowered);
        cases.push_back({"0xFF in the body, checksum one lower", b, std::nullopt});
    }
    {
        auto b = good;
        b[0] = 's';
        reseal(b);
        cases.push_back({"header in lower case", b, RadError::NotRadioConfig});
    }
    {
        auto b = good;
        b[22] = ' ';
        reseal(b);
        cases.push_back({"tag one letter short", b, RadError::NotRadioConfig});
    }
    cases.push_back({"empty file", {}, RadError::NotRadioConfig});
    // The tag alone: the rest reads as zero and the checksum word (zero)
    // does not match the tag's sum.
    cases.push_back({"the tag alone", std::vector<std::uint8_t>(kRadTag.begin(), kRadTag.end()),
                     RadError::Checksum});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RadRead read = decodeRadFile(c.bytes);
        if (c.refusal) {
            EXPECT_FALSE(read.profile.has_value());
            EXPECT_EQ(read.error, *c.refusal);
        } else {
            EXPECT_TRUE(read.profile.has_value());
        }
    }
}

// A file's length words are not trusted: the records get 156/104/26, and an
// SSID length the entry cannot hold reads as 32.
TEST(RadFile, LoadedSetGetsItsOwnLengthWordsAndSsidLengthsOfAtMost32) {
    auto b = bytesOfImage(encodeRadFile(sampleProfile()));
    storeLe16(b.data() + kRadConfigOffset, 0);
    storeLe16(b.data() + kRadSsidOffset, 0xFFFF);
    storeLe16(b.data() + kRadApOffset, 7);
    storeLe16(b.data() + kRadSsidOffset + 2, 0xFFFF);  // SSID1
    storeLe16(b.data() + kRadSsidOffset + 0x24, 33);   // SSID2
    storeLe16(b.data() + kRadSsidOffset + 0x46, 5);    // SSID3
    reseal(b);

    const RadRead read = decodeRadFile(b);
    ASSERT_TRUE(read.profile.has_value());
    const ConfigSet& home = read.profile->home;
    EXPECT_EQ(home.config.length(), 156);
    EXPECT_EQ(home.ssids.length(), 104);
    EXPECT_EQ(home.aps.length(), 26);
    EXPECT_EQ(home.ssids.ssidLength(0), 32);
    EXPECT_EQ(home.ssids.ssidLength(1), 32);
    EXPECT_EQ(home.ssids.ssidLength(2), 5);
    EXPECT_EQ(home.ssids.ssid(0).substr(0, 10), "corvex-lab");
}

TEST(RadFile, KeyStopsAtTheFirstZeroByte) {
    RadProfile p = sampleProfile();
    p.key = "12AB";
    const RadRead read = decodeRadFile(bytesOfImage(encodeRadFile(p)));
    ASSERT_TRUE(read.profile.has_value());
    EXPECT_EQ(read.profile->key, "12AB");
}

TEST(RadFile, ReadsFilesAndNamesThemInItsMessages) {
    const testing::TempDir dir{"radfile."};
    const auto path = dir / "HomeConfig.rad";
    {
        const RadImage image = encodeRadFile(sampleProfile());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), image.size());
        out.write("trailing bytes are never read", 29);
    }
    const RadRead read = readRadFile(path);
    ASSERT_TRUE(read.profile.has_value());
    EXPECT_EQ(read.profile->home.ssids.ssid(0), "corvex-lab");

    const RadRead missing = readRadFile(dir / "none.rad");
    EXPECT_FALSE(missing.profile.has_value());
    EXPECT_EQ(missing.error, RadError::CannotOpen);
    const RadRead folder = readRadFile(dir.path());
    EXPECT_FALSE(folder.profile.has_value());
    EXPECT_EQ(folder.error, RadError::CannotOpen);

    EXPECT_EQ(radErrorText(RadError::CannotOpen, "/m/a.rad"),
              "ERROR: Cannot Open File \"/m/a.rad\" for Input.");
    EXPECT_EQ(radErrorText(RadError::NotRadioConfig, "/m/a.rad"),
              "ERROR: File \"/m/a.rad\" is not a Radio Configuration File.");
    EXPECT_EQ(radErrorText(RadError::Checksum, "/m/a.rad"),
              "ERROR: File \"/m/a.rad\" has a Checksum Error.");
}

}  // namespace
}  // namespace corvex::profile
