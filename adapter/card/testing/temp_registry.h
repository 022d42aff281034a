// A registry of a test's own: both hives in a fresh temporary directory
// (below $CORVEX_ROOT when the test script set it), removed at the end.
// The test's user owns the directory, so it may write the machine hive too.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::testing {

class TempRegistry {
  public:
    TempRegistry()
        : files_{dir_ / "machine" / "registry.db", dir_ / "user" / "registry.db"},
          registry_(openRegistry(files_, {&clock_, 200})) {}
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    Registry& operator*() { return *registry_; }
    Registry* operator->() { return registry_.get(); }
    const std::filesystem::path& dir() const { return dir_.path(); }
    const HiveFiles& files() const { return files_; }

    // Creates `path` in `hive` and sets one value.
    void set(Hive hive, const std::string& path, const std::string& name, const RegValue& value) {
        registry_->createKey(hive, path);
        registry_->setValue(hive, path, name, value);
    }

  private:
    TempDir dir_{"kestra-reg-", TempDir::Place::TestRoot};
    HiveFiles files_;
    VirtualClock clock_;
    std::unique_ptr<Registry> registry_;
};

}  // namespace corvex::testing
