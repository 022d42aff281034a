// fwimage: builds and checks firmware image files (".img") of the adapter
// family, including deliberately damaged ones for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "contract/firmware_image.h"

namespace corvex::tools::fwimage {

struct BuildRequest {
    fw::ImageSpec spec;
    std::optional<std::filesystem::path> payloadFile;  // raw payload bytes, else generated
    bool corrupt = false;  // flip one payload byte after the checksum is set
    std::filesystem::path output;
};

// Offset of the byte --corrupt flips: inside the third segment's payload.
inline constexpr std::size_t kCorruptOffset = 0x10000;

// Builds the image and writes it. False with a message naming the file and
// the reason; nothing is written then.
bool build(const BuildRequest& request, std::string& error);

// Reads an image file and describes it on `out` ("version 5.02, needs
// hardware level 1, compatibility word 4, checksum 0x........"). False with
// the reason when the file cannot be read or is not a valid image.
bool check(const std::filesystem::path& path, std::ostream& out, std::string& error);

}  // namespace corvex::tools::fwimage
