// The firmware image file as FlashImage takes it: read whole, checked against
// the adapter family's image format (contract/firmware_image.h), and
// compared with the adapter's hardware level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::radiocard {

struct ImageFile {
    int result = 0;  // 0, or kFlashCannotOpen .. kFlashReadShort
    std::vector<std::uint8_t> bytes;
};

// Reads `path` and checks size, magic and checksum.
ImageFile readImageFile(const std::filesystem::path& path);

// kFlashIncompatible when the image needs a higher hardware level than the
// adapter's, or its compatibility word is below that level; 0 when it suits
// the adapter or the adapter does not tell its level.
int checkCompatibility(const std::vector<std::uint8_t>& image,
                       std::optional<std::uint16_t> hardwareLevel);

// What a FlashImage result says, its file named by `fileName`: "Firmware
// Upgrade Complete!", "Unable to Open %s" and the others; nothing for a
// result that is not one of the load's own.
std::optional<std::string> flashResultText(int result, std::string_view fileName);

// What a progress event of the load at `stage` says: "Erasing Flash..." and
// the others; "Firmware Upgrade Failed!" for a stage that reports a failure.
std::string_view flashStageText(std::uint32_t stage);

}  // namespace corvex::radiocard
