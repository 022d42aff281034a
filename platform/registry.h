// The suite's registry: two hives of keys and typed values, shaped like the
// Windows registry so that the setup library, the driver and the programs
// share one layout.
//
// Key paths use backslashes ("SYSTEM\CurrentControlSet\Services"). Key and
// value names compare case-insensitively and keep the case they were created
// with. The empty value name is the key's unnamed default value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvex {

enum class Hive { LocalMachine, CurrentUser };

// Value types, numbered as Windows numbers them (REGEDIT4 files carry them).
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
};

struct RegValue {
    RegType type = RegType::None;
    // Sz and ExpandSz: text (UTF-8); Dword: number; Binary and None: bytes;
    // MultiSz: list of texts.
    std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>, std::vector<std::string>>
        data;

    static RegValue sz(std::string s) { return {RegType::Sz, std::move(s)}; }
    static RegValue dword(std::uint32_t v) { return {RegType::Dword, v}; }
    static RegValue binary(std::vector<std::uint8_t> b) { return {RegType::Binary, std::move(b)}; }
    static RegValue multiSz(std::vector<std::string> v) { return {RegType::MultiSz, std::move(v)}; }

    const std::string* text() const { return std::get_if<std::string>(&data); }
    const std::uint32_t* number() const { return std::get_if<std::uint32_t>(&data); }
    const std::vector<std::uint8_t>* bytes() const {
        return std::get_if<std::vector<std::uint8_t>>(&data);
    }
    const std::vector<std::string>* texts() const {
        return std::get_if<std::vector<std::string>>(&data);
    }
    bool operator==(const RegValue&) const = default;
};

enum class RegError {
    Ok = 0,
    NotFound,         // key or value does not exist; enumeration past the end
    AccessDenied,     // the caller may not write this hive
    InvalidArgument,  // bad path, name or value
    Corrupt,          // the hive's database is damaged
    Io,               // the hive's file or directory cannot be used
    Busy,             // another process held the hive too long
};

struct RegStatus {
    RegError code = RegError::Ok;
    std::string message;  // for a person: what failed, on which file or key

    bool ok() const { return code == RegError::Ok; }
    explicit operator bool() const { return ok(); }
    static RegStatus success() { return {}; }
};

class Registry {
  public:
    virtual ~Registry() = default;

    // True when the key exists. Never creates it.
    virtual bool keyExists(Hive hive, std::string_view path) = 0;
    // Opens an existing key, never creating it: success when it exists,
    // NotFound when it does not, otherwise why the hive cannot be read
    // (Corrupt, Io, Busy...), which keyExists() cannot tell.
    virtual RegStatus openKey(Hive hive, std::string_view path) {
        if (keyExists(hive, path)) {
            return RegStatus::success();
        }
        return {RegError::NotFound, "The registry key " + std::string(path) + " does not exist"};
    }
    // Creates the key and every missing parent; success if it already exists.
    virtual RegStatus createKey(Hive hive, std::string_view path) = 0;
    // Reads one value with its type. NotFound when the key or value is missing.
    virtual RegStatus queryValue(Hive hive, std::string_view path, std::string_view name,
                                 RegValue& out) = 0;
    // Writes one value into an existing key (NotFound if the key is missing).
    virtual RegStatus setValue(Hive hive, std::string_view path, std::string_view name,
                               const RegValue& value) = 0;
    // Name of the index-th subkey, in creation order; NotFound past the end.
    virtual RegStatus enumSubkey(Hive hive, std::string_view path, std::uint32_t index,
                                 std::string& name) = 0;
    // Name and value of the index-th value, in creation order; NotFound past the end.
    virtual RegStatus enumValue(Hive hive, std::string_view path, std::uint32_t index,
                                std::string& name, RegValue& value) = 0;
    virtual RegStatus deleteValue(Hive hive, std::string_view path, std::string_view name) = 0;
    // Deletes the key with all its subkeys and values.
    virtual RegStatus deleteKey(Hive hive, std::string_view path) = 0;
    // Runs `body`, whose calls change `hive`, as one change: all of it is kept
    // when it succeeds, none of it when it fails. A registry without
    // transactions runs it as it is.
    virtual RegStatus transaction(Hive /*hive*/, const std::function<RegStatus()>& body) {
        return body();
    }
};

}  // namespace corvex
