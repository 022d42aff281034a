/*
 * Keeps a fixed table of caller byte ranges lent under 32-bit addresses. LendCallerMemory claims a
 * free slot, CallerMemoryAt returns a pointer into a loan that contains the whole range, and
 * WithdrawCallerMemory frees the slot again. A slot whose bytes pointer is null is free.
 */
#include "driver/ndis/request_area.h"

#include <cstdint>

namespace corvex::driver {

namespace {

struct Loan {
    ULONG address;
    ULONG length;
    UCHAR* bytes;
};

Loan gLoans[kCallerLoans];

std::uint64_t End(ULONG address, ULONG length) {
    return static_cast<std::uint64_t>(address) + length;
}

}  // namespace

bool LendCallerMemory(ULONG address, UCHAR* bytes, ULONG length) {
    // End is 64-bit, so address 0xFFFFFFF0 with length 0x20 gives 0x100000010 and is refused,
    // while a range ending exactly at 4 GB passes.
    if (bytes == nullptr || End(address, length) > 0x100000000ULL) {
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
        if (address < End(loan.address, loan.length) && loan.address < End(address, length)) {
            return false;
        }
        // A zero-length loan overlaps nothing, so this check keeps each address unique for
        // WithdrawCallerMemory.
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

void WithdrawCallerMemory(ULONG address) {
    for (Loan& loan : gLoans) {
        if (loan.bytes != nullptr && loan.address == address) {
            loan = Loan{0, 0, nullptr};
        }
    }
}

UCHAR* CallerMemoryAt(ULONG address, ULONG length) {
    for (const Loan& loan : gLoans) {
        if (loan.bytes == nullptr) {
            continue;
        }
        if (address >= loan.address && End(address, length) <= End(loan.address, loan.length)) {
            return loan.bytes + (address - loan.address);
        }
    }
    return nullptr;
}

}  // namespace corvex::driver
