/*
 * Exercises firmware images end to end. buildImage turns an ImageSpec into a 131072-byte image,
 * checkImage reports size, magic or checksum faults, and readImage gives back the fields.
 * compatibilityWord reads the word at 0x166 and falls back to 0x162.
 */
#include <gtest/gtest.h>

#include <string>

#include "contract/byte_order.h"
#include "contract/firmware_image.h"

namespace corvex::fw {
namespace {

TEST(FirmwareImage, BuiltImageChecksAndReadsBack) {
    ImageSpec spec;
    spec.version = "5.10";
    spec.requiredLevel = 3;
    spec.compatibility = 6;
    const auto image = buildImage(spec);
    ASSERT_TRUE(image);
    // 131072 is 128 blocks of 1024 bytes.
    EXPECT_EQ(image->size(), 131072u);
    EXPECT_EQ(checkImage(*image), ImageError::None);
    const auto info = readImage(*image);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "5.10");
    EXPECT_EQ(info->requiredLevel, 3);
    EXPECT_EQ(info->compatibility, 6);
    EXPECT_EQ(info->description, spec.description);
    // The client reads the word at 0x166 itself.
    EXPECT_EQ(loadLe16(*image, 0x166), 6);
    // Two versions never share a payload; one version always builds the same image.
    spec.version = "5.11";
    // These compare optionals, so building the same spec twice must give equal images.
    EXPECT_NE(buildImage(spec), image);
    spec.version = "5.10";
    EXPECT_EQ(buildImage(spec), image);
}

TEST(FirmwareImage, DamageIsFound) {
    const auto good = *buildImage(ImageSpec{});
    auto flipped = good;
    // A single flipped bit deep in the image must fail the checksum, and readImage then refuses
    // it.
    flipped[70000] ^= 0x01;
    EXPECT_EQ(checkImage(flipped), ImageError::BadChecksum);
    EXPECT_FALSE(readImage(flipped));

    auto foreign = good;
    foreign[0] = 'X';
    EXPECT_EQ(checkImage(foreign), ImageError::BadMagic);

    auto shortImage = good;
    // One byte short is enough for WrongSize. The empty image below also reports WrongSize rather
    // than BadMagic.
    shortImage.resize(131071);
    EXPECT_EQ(checkImage(shortImage), ImageError::WrongSize);
    EXPECT_EQ(checkImage({}), ImageError::WrongSize);
    EXPECT_STRNE(describe(ImageError::BadChecksum), describe(ImageError::BadMagic));
}

TEST(FirmwareImage, CompatibilityWordFallsBackLikeTheClient) {
    struct Case {
        std::uint16_t at166;
        std::uint16_t at162;
        std::uint16_t expected;
    };
    // 0xFFFF at 0x166 falls back to 0x162, 0xFFFF in both gives 0, and 0 at 0x166 is taken as is
    // without falling back.
    for (const Case& c :
         {Case{5, 2, 5}, Case{0xFFFF, 3, 3}, Case{0xFFFF, 0xFFFF, 0}, Case{0, 7, 0}}) {
        std::vector<std::uint8_t> image(0x200, 0);
        storeLe16(image, 0x166, c.at166);
        storeLe16(image, 0x162, c.at162);
        EXPECT_EQ(compatibilityWord(image), c.expected) << c.at166 << "/" << c.at162;
    }
    // A 0x100-byte buffer holds neither word and yields 0.
    EXPECT_EQ(compatibilityWord(std::vector<std::uint8_t>(0x100, 0)), 0);

    ImageSpec legacy;
    legacy.legacyCompatibility = true;
    legacy.compatibility = 3;
    // The legacy layout marks 0x166 with 0xFF and puts the value at 0x162. The checks look at the
    // low byte of each word.
    const auto image = *buildImage(legacy);
    EXPECT_EQ(image[0x166], 0xFF);
    EXPECT_EQ(image[0x162], 3);
    EXPECT_EQ(compatibilityWord(image), 3);
}

TEST(FirmwareImage, BuildRefusesWhatDoesNotFit) {
    ImageSpec spec;
    // A nine-character version and a 32-character description are both refused.
    spec.version = "123456789";
    EXPECT_FALSE(buildImage(spec));
    spec = ImageSpec{};
    spec.description = std::string(32, 'd');
    EXPECT_FALSE(buildImage(spec));
    spec = ImageSpec{};
    // The payload may fill the image after its first 0x200 bytes. One byte more is refused, and
    // exactly that many reaches the image's last byte.
    spec.payload.assign(131072 - 0x200 + 1, 0);
    EXPECT_FALSE(buildImage(spec));
    spec.payload.assign(131072 - 0x200, 0xAB);
    const auto image = buildImage(spec);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->back(), 0xAB);
}

}  // namespace
}  // namespace corvex::fw
