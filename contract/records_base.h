// Byte-level building blocks of the adapter records.
//
// Every record the adapter keeps is a little-endian byte image that begins with
// its own length in bytes. A record type here is a thin view over a fixed byte
// array: its fields are described once by constexpr descriptors (offset and
// width) and read and written through explicit little-endian loads and stores,
// so the layout is the same on any host and nothing is ever reinterpreted in
// place. The raw image is always available through data()/size()/bytes() for
// the code that moves records to and from the adapter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "contract/byte_order.h"

namespace corvex {

// A fixed-width byte field copied out of its record.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> toArray(std::span<const std::uint8_t, N> s) noexcept {
    std::array<std::uint8_t, N> a{};
    std::copy(s.begin(), s.end(), a.begin());
    return a;
}

// ---- Field descriptors -----------------------------------------------------

enum class FieldKind { kU8, kU16, kU32, kBytes };

// One field of a record of RecordSize bytes: where it starts and how wide it
// is. The constructor runs at compile time only and refuses a field that does
// not lie wholly inside its record, so every descriptor table is checked where
// it is written.
template <FieldKind Kind, std::size_t Width, std::size_t RecordSize>
struct Field {
    static constexpr std::size_t kWidth = Width;
    static constexpr std::size_t kRecordSize = RecordSize;

    consteval explicit Field(std::size_t at) : offset(at) {
        if (Width == 0 || at + Width > RecordSize) {
            throw "record field lies outside its record";
        }
    }

    std::size_t offset;
};

template <std::size_t RecordSize>
using U8Field = Field<FieldKind::kU8, 1, RecordSize>;
template <std::size_t RecordSize>
using U16Field = Field<FieldKind::kU16, 2, RecordSize>;
template <std::size_t RecordSize>
using U32Field = Field<FieldKind::kU32, 4, RecordSize>;
template <std::size_t Width, std::size_t RecordSize>
using BytesField = Field<FieldKind::kBytes, Width, RecordSize>;

// ---- Record image ------------------------------------------------------------

// A record of Size bytes held in Storage bytes (Storage > Size only where a
// reader may take more than the record's documented size, as the link meter
// does with the status record). Fields are checked against Size.
template <std::size_t Size, std::size_t Storage = Size>
class RecordImage {
    static_assert(Size >= 2 && Storage >= Size, "a record holds at least its length word");

  public:
    // Size of the record as laid out; Storage is what the buffer can take.
    static constexpr std::size_t kSize = Size;
    static constexpr std::size_t kStorage = Storage;

    using U8 = U8Field<Size>;
    using U16 = U16Field<Size>;
    using U32 = U32Field<Size>;
    template <std::size_t Width>
    using Bytes = BytesField<Width, Size>;

    static constexpr U16 kLength{0x00};

    // The raw image, for the code that copies records to and from the adapter.
    std::uint8_t* data() noexcept { return image_.data(); }
    const std::uint8_t* data() const noexcept { return image_.data(); }
    static constexpr std::size_t size() noexcept { return Storage; }
    std::span<std::uint8_t, Storage> bytes() noexcept { return image_; }
    std::span<const std::uint8_t, Storage> bytes() const noexcept { return image_; }

    // Length word at offset 0: the record's length in bytes, itself included.
    std::uint16_t length() const noexcept { return get(kLength); }
    void setLength(std::uint16_t v) noexcept { set(kLength, v); }

    // Zero-fills the whole image (length word included).
    void clear() noexcept { image_.fill(0); }

    bool operator==(const RecordImage&) const = default;

  protected:
    std::uint8_t get(U8 f) const noexcept { return image_[f.offset]; }
    std::uint16_t get(U16 f) const noexcept { return loadLe16(image_.data() + f.offset); }
    std::uint32_t get(U32 f) const noexcept { return loadLe32(image_.data() + f.offset); }
    template <std::size_t Width>
    std::span<const std::uint8_t, Width> get(Bytes<Width> f) const noexcept {
        return std::span<const std::uint8_t, Storage>(image_)
            .subspan(f.offset)
            .template first<Width>();
    }

    void set(U8 f, std::uint8_t v) noexcept { image_[f.offset] = v; }
    void set(U16 f, std::uint16_t v) noexcept { storeLe16(image_.data() + f.offset, v); }
    void set(U32 f, std::uint32_t v) noexcept { storeLe32(image_.data() + f.offset, v); }
    template <std::size_t Width>
    void set(Bytes<Width> f,
             std::type_identity_t<std::span<const std::uint8_t, Width>> v) noexcept {
        std::copy(v.begin(), v.end(), image_.begin() + static_cast<std::ptrdiff_t>(f.offset));
    }
    template <std::size_t Width>
    std::span<std::uint8_t, Width> span(Bytes<Width> f) noexcept {
        return std::span<std::uint8_t, Storage>(image_).subspan(f.offset).template first<Width>();
    }

  private:
    std::array<std::uint8_t, Storage> image_{};
};

// ---- Records held as byte vectors -----------------------------------------

// A record read from the bytes that carry it: as many as it holds, the rest
// as the record type starts out (zero, or its preset length word).
template <typename Record>
Record recordFrom(std::span<const std::uint8_t> bytes) {
    Record r;
    std::copy_n(bytes.begin(), std::min(bytes.size(), Record::size()), r.data());
    return r;
}

// The first `count` bytes of a record's image (its laid-out size by default).
template <typename Record>
std::vector<std::uint8_t> bytesOf(const Record& r, std::size_t count = Record::kSize) {
    return std::vector<std::uint8_t>(r.data(), r.data() + std::min(count, Record::size()));
}

}  // namespace corvex
