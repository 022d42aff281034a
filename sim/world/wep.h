// Wired Equivalent Privacy as 802.11 defines it: RC4 keyed with a 24-bit IV
// followed by the 40- or 104-bit secret, and a CRC-32 integrity check value
// appended to the plaintext before encryption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/radio.h"

namespace corvex::sim::wep {

inline constexpr std::size_t kIvBytes = 4;  // 3 IV bytes and the key-id byte
inline constexpr std::size_t kIcvBytes = 4;
inline constexpr std::size_t kOverheadBytes = kIvBytes + kIcvBytes;

// RC4 over `data` in place.
void rc4(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

bool keyUsable(const WepKey& key);

// Encrypts a frame body: returns IV (3 bytes) + key id byte + RC4(body + ICV).
std::vector<std::uint8_t> encrypt(const WepKey& key, std::uint8_t keyIndex,
                                  std::array<std::uint8_t, 3> iv,
                                  std::span<const std::uint8_t> plaintext);

// Decrypts a protected body with the key the key-id byte names; no value when
// the body is too short, the key is not set, or the ICV does not match.
std::optional<std::vector<std::uint8_t>> decrypt(const std::array<WepKey, 4>& keys,
                                                 std::span<const std::uint8_t> body);

// The key index carried in a protected body's key-id byte (0..3).
std::uint8_t keyIndexOf(std::span<const std::uint8_t> body);

// Parses a key written as hexadecimal digits (separators ':' '-' ' ' allowed):
// 10 digits for 40 bits, 26 for 104 bits.
std::optional<WepKey> parseKey(const std::string& text);
std::string formatKey(const WepKey& key);

}  // namespace corvex::sim::wep
