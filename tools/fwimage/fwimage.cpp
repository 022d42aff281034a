/*
 * Builds and checks firmware image files. build reads an optional payload through readFile, checks
 * the lengths of the text fields, lets fw::buildImage form the image, optionally flips one byte,
 * and writes through a temporary file that is renamed into place. check reads a file through the
 * same reader and prints the header fields only when fw::checkImage finds no problem. Both
 * functions report failures through the error string and return false.
 */
#include "tools/fwimage/fwimage.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace corvex::tools::fwimage {

namespace {

// Reads at most limit + 1 bytes, one at a time, so an oversized file is caught without loading all
// of it. With limit 131072, a file of 131072 bytes passes, and one of 131073 stops at the extra
// byte and fails. An empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t limit, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open {}", path.string());
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    char c = 0;
    while (bytes.size() <= limit && in.get(c)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    if (bytes.size() > limit) {
        error = fmt::format("{} is larger than {} bytes", path.string(), limit);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

bool build(const BuildRequest& request, std::string& error) {
    fw::ImageSpec spec = request.spec;
    if (request.payloadFile) {
        // The payload may fill only the part of the image that follows its header.
        auto payload = readFile(*request.payloadFile, fw::kImageBytes - fw::kPayloadOffset, error);
        if (!payload) {
            return false;
        }
        spec.payload = std::move(*payload);
    }
    if (spec.version.size() > fw::kVersionBytes) {
        error = fmt::format("version text '{}' is longer than {} characters", spec.version,
                            fw::kVersionBytes);
        return false;
    }
    // The description may use at most kDescriptionBytes - 1 characters, one fewer than its field,
    // whereas the version may fill its whole field.
    if (spec.description.size() >= fw::kDescriptionBytes) {
        error = fmt::format("description is longer than {} characters", fw::kDescriptionBytes - 1);
        return false;
    }
    auto image = fw::buildImage(spec);
    if (!image) {
        error = "the image could not be built from these values";
        return false;
    }
    // The flip comes after buildImage has set the checksum, so the written image fails check.
    if (request.corrupt) {
        (*image)[kCorruptOffset] ^= 0xFF;
    }
    // Writing to output + ".new" and then renaming leaves the output either as the old file or as
    // the complete new image; a failed write removes the temporary.
    const std::filesystem::path temporary = request.output.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image->data()),
                  static_cast<std::streamsize>(image->size()));
        if (!out) {
            error = fmt::format("cannot write {}", temporary.string());
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, request.output, ec);
    if (ec) {
        error = fmt::format("cannot write {}: {}", request.output.string(), ec.message());
        // Uses the error_code overload so that a failing removal cannot replace the rename error
        // already reported.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

bool check(const std::filesystem::path& path, std::ostream& out, std::string& error) {
    // Reading up to the full image size lets checkImage judge both short and exact files; a longer
    // file fails in readFile.
    auto bytes = readFile(path, fw::kImageBytes, error);
    if (!bytes) {
        return false;
    }
    const fw::ImageError problem = fw::checkImage(*bytes);
    if (problem != fw::ImageError::None) {
        error = fmt::format("{}: {}", path.string(), fw::describe(problem));
        return false;
    }
    // Dereferenced only after checkImage has found no problem.
    const auto info = *fw::readImage(*bytes);
    out << fmt::format(
        "{}: version {}, needs hardware level {}, compatibility word {}, checksum 0x{:08X}\n",
        path.string(), info.version, info.requiredLevel, info.compatibility, info.checksum);
    return true;
}

}  // namespace corvex::tools::fwimage
