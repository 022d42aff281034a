// The image file checks FlashImage makes before it talks to the driver.
#include <gtest/gtest.h>

#include <fstream>

#include "contract/firmware_image.h"
#include "platform/posix/testing/temp_dir.h"
#include "radiocard/image_file.h"
#include "radiocard/results.h"

namespace corvex::radiocard {
namespace {

using corvex::testing::TempDir;

// Writes in binary mode so that no newline translation changes the image's size. An existing file
// of that name is truncated.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> image(fw::ImageSpec spec = {}) {
    return fw::buildImage(spec).value();
}

TEST(ImageFile, FilesAreCheckedAgainstTheImageFormat) {
    TempDir dir{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    const auto good = image();
    auto damaged = good;
    // Flips one bit deep inside the image. The size stays exact, so only a check of the content
    // can turn this into kFlashBadImage.
    damaged[70000] ^= 0x01;
    auto foreign = good;
    // A changed first byte is what makes this image count as another family's.
    foreign[0] = 'X';
    auto longer = good;
    // One extra zero byte must fail, so the size check demands the exact length, not a minimum.
    longer.push_back(0);

    struct Case {
        const char* name;
        // Each case builds its file only when the loop reaches it. "missing.img" is never written,
        // which gives kFlashCannotOpen.
        std::function<std::filesystem::path()> make;
        int result;
    };
    const std::vector<Case> cases{
        {"a good image",
         [&] {
             writeFile(dir / "good.img", good);
             return dir / "good.img";
         },
         0},
        {"no such file", [&] { return dir / "missing.img"; }, kFlashCannotOpen},
        {"a directory",
         [&] {
             // A directory is expected to get past the open step and fail at reading, which keeps
             // kFlashReadFailed apart from kFlashCannotOpen.
             std::filesystem::create_directory(dir / "folder.img");
             return dir / "folder.img";
         },
         kFlashReadFailed},
        {"a short file",
         [&] {
             writeFile(dir / "short.img",
                       std::vector<std::uint8_t>(good.begin(), good.begin() + 1000));
             return dir / "short.img";
         },
         kFlashBadImage},
        {"a byte too long",
         [&] {
             writeFile(dir / "long.img", longer);
             return dir / "long.img";
         },
         kFlashBadImage},
        {"damaged",
         [&] {
             writeFile(dir / "bad.img", damaged);
             return dir / "bad.img";
         },
         kFlashBadImage},
        {"another family's image",
         [&] {
             writeFile(dir / "foreign.img", foreign);
             return dir / "foreign.img";
         },
         kFlashBadImage},
    };
    for (const Case& c : cases) {
        const ImageFile file = readImageFile(c.make());
        EXPECT_EQ(file.result, c.result) << c.name;
        // A failing read must hand back no bytes at all, and a good one exactly the whole image. A
        // caller therefore never gets a partly read file.
        EXPECT_EQ(file.bytes.size(), c.result == 0 ? good.size() : 0u) << c.name;
    }
}

TEST(ImageFile, TheImageMustSuitTheHardwareLevel) {
    auto spec = [](std::uint16_t required, std::uint16_t compatibility, bool legacy) {
        fw::ImageSpec s;
        s.requiredLevel = required;
        s.compatibility = compatibility;
        s.legacyCompatibility = legacy;
        return s;
    };
    struct Case {
        const char* name;
        fw::ImageSpec spec;
        std::optional<std::uint16_t> level;
        int result;
    };
    // With required 1 and compatibility 4, adapter levels 2 and 4 both suit. With compatibility 3,
    // level 4 fails whichever word holds it, and required 5 fails at level 4. A missing level is
    // accepted even with compatibility 3.
    const Case cases[] = {
        {"suits", spec(1, 4, false), 4, 0},
        {"older adapter within range", spec(1, 4, false), 2, 0},
        {"compatibility word below the level", spec(1, 3, false), 4, kFlashIncompatible},
        {"older word at 0x162 below the level", spec(1, 3, true), 4, kFlashIncompatible},
        {"needs a newer adapter", spec(5, 6, false), 4, kFlashIncompatible},
        {"the adapter does not tell its level", spec(1, 3, false), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkCompatibility(image(c.spec), c.level), c.result) << c.name;
    }
}

}  // namespace
}  // namespace corvex::radiocard
