/*
 * Implements WEP protection for the simulated radio. Each frame is RC4-encrypted with a key made
 * of a three-byte IV followed by the key bytes, and a little-endian CRC-32 of the plaintext is
 * appended and encrypted with it. encrypt emits a four-byte header (the IV, plus the key index in
 * the top two bits of the fourth byte) and then the ciphertext. decrypt reads that index to choose
 * one of four keys and returns nullopt for short bodies, unusable keys or a checksum mismatch.
 * parseKey and formatKey convert keys to and from hex text.
 */
#include "sim/world/wep.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "contract/byte_order.h"
#include "contract/crc32.h"

namespace corvex::sim::wep {

namespace {

// A 5-byte key gives an 8-byte RC4 key: 3 IV bytes, then the 5 key bytes.
std::vector<std::uint8_t> seedFor(const WepKey& key, const std::uint8_t* iv) {
    std::vector<std::uint8_t> seed(3 + std::size_t{key.length});
    std::copy_n(iv, 3, seed.begin());
    std::copy_n(key.bytes.begin(), key.length, seed.begin() + 3);
    return seed;
}

}  // namespace

// RC4 in place: key scheduling, then keystream XOR, so the same call encrypts and decrypts.
// uint8_t arithmetic gives the mod-256 wrap, and an empty key leaves the data unchanged.
void rc4(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    if (key.empty())
        return;
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t i = 0;
    j = 0;
    for (auto& b : data) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        b ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
}

// Only 5- and 13-byte keys, the 40- and 104-bit WEP sizes, are accepted.
bool keyUsable(const WepKey& key) {
    return key.length == 5 || key.length == 13;
}

std::vector<std::uint8_t> encrypt(const WepKey& key, std::uint8_t keyIndex,
                                  std::array<std::uint8_t, 3> iv,
                                  std::span<const std::uint8_t> plaintext) {
    // The index is masked to two bits and shifted up; key index 2 gives a fourth byte of 0x80.
    std::vector<std::uint8_t> out{iv[0], iv[1], iv[2],
                                  static_cast<std::uint8_t>((keyIndex & 3) << 6)};
    std::vector<std::uint8_t> data(plaintext.begin(), plaintext.end());
    // The ICV is taken over the plaintext before RC4 runs, so it is encrypted along with the data.
    appendLe32(data, crc32(plaintext));
    rc4(seedFor(key, iv.data()), data);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::uint8_t keyIndexOf(std::span<const std::uint8_t> body) {
    // A body too short for the header reports key index 0.
    return body.size() < kIvBytes ? 0 : static_cast<std::uint8_t>(body[3] >> 6);
}

std::optional<std::vector<std::uint8_t>> decrypt(const std::array<WepKey, 4>& keys,
                                                 std::span<const std::uint8_t> body) {
    if (body.size() < kOverheadBytes)
        return std::nullopt;
    // The index is two bits wide, so it always falls within the four-key table.
    const WepKey& key = keys[keyIndexOf(body)];
    if (!keyUsable(key))
        return std::nullopt;
    std::vector<std::uint8_t> data(body.begin() + kIvBytes, body.end());
    rc4(seedFor(key, body.data()), data);
    // The checksum sits in the last ICV bytes of the decrypted data and is cut off before the
    // comparison.
    std::size_t n = data.size() - kIcvBytes;
    const std::uint32_t icv = loadLe32(data, n);
    data.resize(n);
    if (crc32(data) != icv)
        return std::nullopt;
    return data;
}

// Colons, hyphens and spaces are skipped, and any other non-hex character rejects the text.
// "01:23:45:67:89" yields 10 digits, a 5-byte key.
std::optional<WepKey> parseKey(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ':' && c != '-' && c != ' ') {
            return std::nullopt;
        }
    }
    if (digits.size() != 10 && digits.size() != 26)
        return std::nullopt;
    WepKey key;
    key.length = static_cast<std::uint8_t>(digits.size() / 2);
    for (std::size_t i = 0; i < key.length; ++i)
        key.bytes[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return key;
}

// Writes lowercase hex bytes joined by colons, the form parseKey reads back.
std::string formatKey(const WepKey& key) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < key.length; ++i) {
        if (i)
            s += ':';
        s += hex[key.bytes[i] >> 4];
        s += hex[key.bytes[i] & 15];
    }
    return s;
}

}  // namespace corvex::sim::wep
