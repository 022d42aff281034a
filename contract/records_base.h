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

namespace corvex {

// ---- Little-endian loads and stores ---------------------------------------

constexpr std::uint16_t loadLe16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t loadLe32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr void storeLe16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void storeLe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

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

}  // namespace corvex
