// The buffer access paths: the data windows' seek to a buffer and offset, and
// the word blocks moved through them.
#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

// Data window blocks: the buffer holds words as little-endian byte pairs.
void loadWords(const std::uint8_t* bytes, std::uint16_t* words, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words, bytes, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = loadLe16(bytes + 2 * i);
        }
    }
}

void storeWords(const std::uint16_t* words, std::uint8_t* bytes, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, words, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            storeLe16(bytes + 2 * i, words[i]);
        }
    }
}

// How many of `count` words from byte `offset` on lie wholly inside the
// buffer (none without one).
std::size_t wordsInside(const std::vector<std::uint8_t>* buffer, std::size_t offset,
                        std::size_t count) {
    if (buffer == nullptr || offset >= buffer->size()) {
        return 0;
    }
    return std::min(count, (buffer->size() - offset) / 2);
}

// The offset after `count` words: it moves by 2 per word and stops once it
// reaches 0xFFFE, where one more word would wrap it.
std::uint16_t advancedOffset(std::uint16_t offset, std::size_t count) {
    const std::size_t room = offset >= 0xFFFE ? 0 : (0xFFFEu - offset + 1) / 2;
    return static_cast<std::uint16_t>(offset + 2 * std::min(count, room));
}

}  // namespace

void Adapter::Impl::readString(std::uint32_t offset, std::uint16_t* words, std::size_t count) {
    if (!decodes()) {
        std::fill_n(words, count, std::uint16_t{0xFFFF});
        return;
    }
    if (offset != reg::kData0 && offset != reg::kData1) {
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = read16(offset);
        }
        return;
    }
    // A block through a data window moves as one copy: the words that lie
    // wholly inside the buffer come from it, any beyond its end read all
    // ones, and the offset advances as it would word by word.
    Bap& b = s.bap[(offset - reg::kData0) / 2];
    std::vector<std::uint8_t>* target = b.positioned ? bapTarget(b.select) : nullptr;
    const std::size_t inside = wordsInside(target, b.offset, count);
    if (inside != 0) {
        loadWords(target->data() + b.offset, words, inside);
    }
    std::fill(words + inside, words + count, std::uint16_t{0xFFFF});
    b.offset = advancedOffset(b.offset, count);
}

void Adapter::Impl::writeString(std::uint32_t offset, const std::uint16_t* words,
                                std::size_t count) {
    if (!decodes()) {
        return;
    }
    if (offset != reg::kData0 && offset != reg::kData1) {
        for (std::size_t i = 0; i < count; ++i) {
            write16(offset, words[i]);
        }
        return;
    }
    Bap& b = s.bap[(offset - reg::kData0) / 2];
    std::vector<std::uint8_t>* target = b.positioned ? bapTarget(b.select) : nullptr;
    const std::size_t inside = wordsInside(target, b.offset, count);
    if (inside != 0) {
        storeWords(words, target->data() + b.offset, inside);
    }
    const std::uint16_t select = b.select;
    b.offset = advancedOffset(b.offset, count);
    if (const std::size_t dropped = count - inside; dropped != 0) {
        log(fmt::format("{} words written through BAP {} beyond its buffer 0x{:04X} dropped",
                        dropped, (offset - reg::kData0) / 2, select));
    }
}

std::vector<std::uint8_t>* Adapter::Impl::bapTarget(std::uint16_t id) {
    if (s.mode != Mode::Firmware) {
        return nullptr;
    }
    if (auto it = s.tx.find(id); it != s.tx.end()) {
        return &it->second.bytes;
    }
    if (id >= kFirstRxFid && (id - kFirstRxFid) % kFidStride == 0) {
        const std::size_t index = (id - kFirstRxFid) / kFidStride;
        if (index < kReceiveBuffers && s.rxBusy[index]) {
            return &s.rx[index];
        }
    }
    if (auto it = s.rid.find(id); it != s.rid.end()) {
        return &it->second;
    }
    return nullptr;
}

void Adapter::Impl::startSeek(std::size_t path) {
    Bap& b = s.bap[path];
    b.positioned = false;
    b.status = reg::kBapBusy;
    if (b.seek != Clock::kNoTimer) {
        timers.cancel(b.seek);
    }
    b.seek = timers.after(kBapSeekUs, [this, path] {
        Bap& p = s.bap[path];
        p.seek = Clock::kNoTimer;
        const auto* target = bapTarget(p.select);
        p.positioned = target != nullptr && (p.offset & ~reg::kBapOffsetMask) == 0 &&
                       p.offset < target->size();
        p.status = p.positioned ? reg::kBapDone : reg::kBapError;
        if (fault(Fault::BapStuckBusy, path)) {
            p.status = reg::kBapBusy;
        } else if (fault(Fault::BapError, path)) {
            p.status = reg::kBapError;
        } else if (fault(Fault::BapNeverDone, path)) {
            p.status = 0;
        }
    });
}

std::uint16_t Adapter::Impl::bapRead(std::size_t path) {
    std::uint16_t word = 0;
    readString(path == 0 ? reg::kData0 : reg::kData1, &word, 1);
    return word;
}

void Adapter::Impl::bapWrite(std::size_t path, std::uint16_t value) {
    writeString(path == 0 ? reg::kData0 : reg::kData1, &value, 1);
}

}  // namespace corvex::sim
