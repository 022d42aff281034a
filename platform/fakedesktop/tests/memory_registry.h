// A registry in memory for tests of code that keeps settings: keys and value
// names compare case-insensitively, as in the suite's registry.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "platform/registry.h"

namespace corvex::testing {

// Keeps each key as a map of folded value names to values, under the pair of hive and folded path.
// Keys stand alone: creating a path makes no parent key, and deleting one leaves any longer paths
// beneath it in place.
class MemoryRegistry final : public Registry {
  public:
    bool keyExists(Hive hive, std::string_view path) override {
        return keys_.count({hive, fold(path)}) != 0;
    }
    // Indexing inserts an empty value map only when the key is absent, so creating an existing key
    // keeps its values and still succeeds.
    RegStatus createKey(Hive hive, std::string_view path) override {
        keys_[{hive, fold(path)}];
        return {};
    }
    // On either NotFound result `out` is left as the caller passed it.
    RegStatus queryValue(Hive hive, std::string_view path, std::string_view name,
                         RegValue& out) override {
        const auto key = keys_.find({hive, fold(path)});
        if (key == keys_.end()) {
            return {RegError::NotFound, "no key"};
        }
        const auto value = key->second.find(fold(name));
        if (value == key->second.end()) {
            return {RegError::NotFound, "no value"};
        }
        out = value->second;
        return {};
    }
    // The key must already exist, through createKey, before a value can be set. A value whose
    // folded name matches is replaced, so "Speed" and "SPEED" name one value.
    RegStatus setValue(Hive hive, std::string_view path, std::string_view name,
                       const RegValue& value) override {
        const auto key = keys_.find({hive, fold(path)});
        if (key == keys_.end()) {
            return {RegError::NotFound, "no key"};
        }
        key->second[fold(name)] = value;
        return {};
    }
    // Reports NotFound for every index, so a caller that enumerates sees no subkeys and no values.
    RegStatus enumSubkey(Hive, std::string_view, std::uint32_t, std::string&) override {
        return {RegError::NotFound, "not kept"};
    }
    RegStatus enumValue(Hive, std::string_view, std::uint32_t, std::string&, RegValue&) override {
        return {RegError::NotFound, "not kept"};
    }
    // A missing key and a missing value give the same status.
    RegStatus deleteValue(Hive hive, std::string_view path, std::string_view name) override {
        const auto key = keys_.find({hive, fold(path)});
        if (key == keys_.end() || key->second.erase(fold(name)) == 0) {
            return {RegError::NotFound, "no value"};
        }
        return {};
    }
    RegStatus deleteKey(Hive hive, std::string_view path) override {
        return keys_.erase({hive, fold(path)}) != 0 ? RegStatus{}
                                                    : RegStatus{RegError::NotFound, "no key"};
    }

  private:
    // Lowercases each byte through unsigned char, so bytes above 127 reach tolower as non-negative
    // values. For example, "Software\Foo" and "SOFTWARE\foo" fold alike.
    static std::string fold(std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    }

    std::map<std::pair<Hive, std::string>, std::map<std::string, RegValue>> keys_;
};

}  // namespace corvex::testing
