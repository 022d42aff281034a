// The registry kept in SQLite: one database file per hive.
//
// Several processes may use the same hives at once (the driver host, the
// programs, the setup tool). Every change is one transaction: it happens
// whole or not at all; Registry::transaction() makes many changes one. A hive held by another
// process is waited for up to the busy time-out, then the operation fails with RegError::Busy.
//
// Who may write: the per-user hive belongs to its user (file 0600, directory
// 0700). The machine hive may be changed by root, by members of the
// administrators' group (see platform/posix/users.h) and by the owner of the
// hive's directory; everyone may read it. Anyone else's write fails with
// RegError::AccessDenied before anything is touched.
//
// A registry object serializes its own callers; it must not be used across
// fork(): open a new one in the child.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/registry.h"

namespace corvex {

struct HiveFiles {
    std::filesystem::path machine;  // HKEY_LOCAL_MACHINE
    std::filesystem::path user;     // HKEY_CURRENT_USER
};

struct RegistryOptions {
    // Waits on a busy hive go through this clock; the registry's own real
    // clock when null. Must outlive the registry.
    Clock* clock = nullptr;
    std::uint32_t busyTimeoutMs = 5000;
};

// The hives at their usual places, or below CORVEX_ROOT (platform/posix/paths.h).
std::unique_ptr<Registry> openSystemRegistry();

// The hives at the given files. Nothing is opened or created until used.
std::unique_ptr<Registry> openRegistry(const HiveFiles& files, const RegistryOptions& options = {});

}  // namespace corvex
