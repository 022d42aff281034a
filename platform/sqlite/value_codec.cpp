/*
 * Validates registry values and converts them to and from the Windows byte layouts the header
 * lists. checkValue runs checkShape, which matches the type against the data alternative and
 * refuses zeros inside texts. It then measures the value with encodedSize against kMaxValueBytes,
 * before any bytes are built. encodeValue picks its layout from the data alternative alone, so it
 * depends on checkValue having matched that alternative to the type. decodeValue works from the
 * type and accepts texts and lists that lack their terminators.
 */
#include "platform/sqlite/value_codec.h"

#include <algorithm>
#include <string>

#include "platform/sqlite/reg_names.h"

namespace corvex::reg {

namespace {

bool hasZero(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

// Every text is written with its own terminating zero: REG_SZ, REG_EXPAND_SZ and each REG_MULTI_SZ
// item.
void appendText(std::vector<std::uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

RegStatus mismatch(RegType type) {
    return {RegError::InvalidArgument,
            std::string("The value data does not suit its type ") + typeName(type)};
}

// The bytes encodeValue() will make, without making them.
std::size_t encodedSize(const RegValue& value) {
    if (const std::string* text = value.text()) {
        return text->size() + 1;
    }
    if (const auto* bytes = value.bytes()) {
        return bytes->size();
    }
    if (const auto* texts = value.texts()) {
        // Starts at 1 for the list's closing zero, and each text adds its length plus its own
        // zero, so {"a","bc"} gives 1 + 2 + 3 = 6.
        std::size_t total = 1;
        for (const std::string& t : *texts) {
            total += t.size() + 1;
        }
        return total;
    }
    // Any value that is not text, bytes or a text list is counted as a DWORD of four bytes.
    return sizeof(std::uint32_t);
}

RegStatus checkShape(const RegValue& value) {
    switch (value.type) {
        case RegType::Sz:
        case RegType::ExpandSz:
            if (!value.text()) {
                return mismatch(value.type);
            }
            if (hasZero(*value.text())) {
                return {RegError::InvalidArgument, "A text value cannot hold a zero character"};
            }
            return RegStatus::success();
        case RegType::Dword:
            return value.number() ? RegStatus::success() : mismatch(value.type);
        case RegType::Binary:
        case RegType::None:
            return value.bytes() ? RegStatus::success() : mismatch(value.type);
        case RegType::MultiSz:
            if (!value.texts()) {
                return mismatch(value.type);
            }
            if (std::any_of(value.texts()->begin(), value.texts()->end(), hasZero)) {
                return {RegError::InvalidArgument,
                        "A REG_MULTI_SZ text cannot hold a zero character"};
            }
            return RegStatus::success();
    }
    // Reached only for a type value outside the switch's cases, such as one cast from 5.
    return {RegError::InvalidArgument,
            "Unknown value type " + std::to_string(static_cast<std::uint32_t>(value.type))};
}

}  // namespace

RegStatus checkValue(const RegValue& value) {
    // Shape is checked first, so the size is measured only for data that suits its type.
    if (RegStatus s = checkShape(value); !s) {
        return s;
    }
    // The limit applies to the encoded size with its zeros, so a REG_SZ of exactly kMaxValueBytes
    // characters is one byte too many.
    if (const std::size_t size = encodedSize(value); size > kMaxValueBytes) {
        return {RegError::InvalidArgument,
                "The value is " + std::to_string(size) + " bytes; the registry holds values of " +
                    "at most " + std::to_string(kMaxValueBytes) + " bytes (1 MB)"};
    }
    return RegStatus::success();
}

std::vector<std::uint8_t> encodeValue(const RegValue& value) {
    std::vector<std::uint8_t> out;
    if (const std::string* s = value.text()) {
        appendText(out, *s);
    } else if (const std::uint32_t* n = value.number()) {
        // Least significant byte first: 0x12345678 gives 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<std::uint8_t>(*n >> shift));
        }
    } else if (const auto* b = value.bytes()) {
        out = *b;
    } else if (const auto* list = value.texts()) {
        for (const std::string& s : *list) {
            appendText(out, s);
        }
        // The list's own closing zero, so an empty list encodes as one zero byte and {""} as two.
        out.push_back(0);
    }
    return out;
}

std::optional<RegValue> decodeValue(RegType type, std::span<const std::uint8_t> bytes) {
    switch (type) {
        case RegType::Sz:
        case RegType::ExpandSz: {
            // Text stops at the first zero or at the end, so a value stored without its terminator
            // still decodes whole, and anything after the first zero is dropped.
            auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
            return RegValue{type, std::string(bytes.begin(), end)};
        }
        case RegType::Dword: {
            if (bytes.size() != 4) {
                return std::nullopt;
            }
            std::uint32_t n = 0;
            // Builds the number from the last byte down, undoing the little-endian order: 78 56 34
            // 12 gives 0x12345678.
            for (int i = 3; i >= 0; --i) {
                n = (n << 8) | bytes[static_cast<std::size_t>(i)];
            }
            return RegValue::dword(n);
        }
        case RegType::Binary:
        case RegType::None:
            return RegValue{type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        case RegType::MultiSz: {
            // Each text ends with a zero and the list with one more. Drop the
            // list's own zero; a last text missing its zero still counts.
            std::span<const std::uint8_t> rest = bytes;
            // For "a\0\0b\0\0", dropping the list's zero leaves "a\0\0b\0", which splits into a,
            // an empty text and b.
            if (!rest.empty() && rest.back() == 0) {
                rest = rest.first(rest.size() - 1);
            }
            std::vector<std::string> list;
            while (!rest.empty()) {
                auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
                list.emplace_back(rest.begin(), end);
                std::size_t used = static_cast<std::size_t>(end - rest.begin());
                // min keeps the step inside the span when the last text has no zero. For "a\0b",
                // the second find returns the end, used is 1, and rest becomes empty.
                rest = rest.subspan(std::min(used + 1, rest.size()));
            }
            return RegValue::multiSz(std::move(list));
        }
    }
    return std::nullopt;
}

}  // namespace corvex::reg
