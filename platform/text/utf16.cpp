/*
 * Converts between UTF-8 and UTF-16 one code point at a time. utf8ToUtf16 reads a lead byte to
 * learn how many continuation bytes follow and gathers them. It turns any bad sequence into U+FFFD
 * and writes a surrogate pair for anything above U+FFFF. utf16ToUtf8 joins valid surrogate pairs
 * and hands each code point to appendUtf8.
 */
#include "platform/text/utf16.h"

namespace corvex::text {

namespace {

// Picks 1 to 4 bytes by range. Its only caller passes at most U+10FFFF, whose lead byte is 0xF4.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit, since a surrogate pair needs a four-byte
    // sequence, so this reserve always suffices.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = kReplacement;
        std::size_t need = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            need = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            need = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            need = 3;
        } else {
            need = 0;
            cp = kReplacement;
        }
        ++i;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k) {
            // A cut-off sequence stops at the first byte that is not a continuation, without
            // consuming it, so that byte starts the next character: "a\xC3" gives a then U+FFFD.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
            ++i;
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by the continuation count. "\xC0\xAF" assembles 0x2F, which is below
        // 0x80, so it is overlong and replaced.
        if (!ok || cp < kMinimum[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = kReplacement;
        }
        // For U+1F4E1, subtracting 0x10000 leaves 0xF4E1, which gives the units 0xD83D and 0xDCE1.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate joins only with a low one right after it. Any other surrogate,
        // including a high one at the end, becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // 0xD83D followed by 0xDCE1 gives 0x10000 + (0x3D << 10) + 0xE1 = 0x1F4E1.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace corvex::text
