/*
 * A fixed table of caller buffers lent under 32-bit addresses: lendCallerMemory fills a free slot,
 * withdrawCallerMemory empties it, and NdisMapCallerMemory returns a pointer only while one loan
 * covers the whole range asked for. A slot is free when its bytes pointer is null.
 */
#include "platform/ndishost/caller_memory.h"

#include "platform/ndis.h"

namespace corvex::ndishost {

namespace {

struct Loan {
    std::uint32_t address;
    std::uint32_t length;
    std::uint8_t* bytes;
};

Loan gLoans[kCallerLoans];

// Widened to 64 bits so that address 0xFFFFFFF0 with length 0x10 gives 0x100000000 instead of
// wrapping to 0.
std::uint64_t end(std::uint32_t address, std::uint32_t length) {
    return static_cast<std::uint64_t>(address) + length;
}

}  // namespace

bool lendCallerMemory(std::uint32_t address, std::uint8_t* bytes, std::uint32_t length) {
    if (bytes == nullptr || end(address, length) > 0x100000000ULL) {
        return false;
    }
    Loan* free = nullptr;
    for (Loan& loan : gLoans) {
        if (loan.bytes == nullptr) {
            if (free == nullptr) {
                free = &loan;
            }
            continue;
        }
        // Half-open ranges overlap when each starts before the other ends; zero-length loans never
        // match here, so the next check rejects a second loan at the same address.
        if (address < end(loan.address, loan.length) && loan.address < end(address, length)) {
            return false;
        }
        if (loan.address == address) {
            return false;
        }
    }
    if (free == nullptr) {
        return false;
    }
    *free = Loan{address, length, bytes};
    return true;
}

void withdrawCallerMemory(std::uint32_t address) {
    for (Loan& loan : gLoans) {
        if (loan.bytes != nullptr && loan.address == address) {
            loan = Loan{0, 0, nullptr};
        }
    }
}

}  // namespace corvex::ndishost

namespace corvex::ndis {

PUCHAR NdisMapCallerMemory(ULONG Address, ULONG Length) {
    for (const auto& loan : ndishost::gLoans) {
        if (loan.bytes == nullptr) {
            continue;
        }
        if (Address >= loan.address &&
            ndishost::end(Address, Length) <= ndishost::end(loan.address, loan.length)) {
            // For example, a loan at 0x1000 of 0x100 bytes maps 0x1080 with length 0x80 to bytes +
            // 0x80.
            return loan.bytes + (Address - loan.address);
        }
    }
    return nullptr;
}

}  // namespace corvex::ndis
