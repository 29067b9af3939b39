#pragma once
// The registry, kept in INI files: one file per key under "Brontive" in the
// XDG configuration folders. The machine scope ($XDG_CONFIG_DIRS) is only
// read; the user scope ($XDG_CONFIG_HOME) is read and written.
//
// A key path such as "software\Brontive\Quorella" becomes the file
// "Brontive/Quorella.ini"; deeper keys become sub-folders. Values keep their
// registry type: strings as text, DWORDs as "dword:0000002a", binary values
// as "hex:01,02,...".
#include <cstdint>
#include <string>
#include <vector>

enum class RegScope { LocalMachine, CurrentUser };

enum class RegType { None, String, Dword, Binary };

struct RegValue {
    RegType type = RegType::None;
    std::string text;
    std::uint32_t dword = 0;
    std::vector<std::uint8_t> bytes;
};

class RegistryStore {
  public:
    // True when the key has a file in that scope.
    static bool KeyExists(RegScope scope, const std::string& keyPath);
    // False when the key or value is absent or the key path is not one we keep.
    static bool Read(RegScope scope, const std::string& keyPath, const std::string& name, RegValue& out);
    static bool ReadString(RegScope scope, const std::string& keyPath, const std::string& name,
                           std::string& out);
    static bool ReadDword(RegScope scope, const std::string& keyPath, const std::string& name,
                          std::uint32_t& out);
    static bool ReadBinary(RegScope scope, const std::string& keyPath, const std::string& name,
                           std::vector<std::uint8_t>& out);

    // One value each, through a key opened for it (RegistryKey keeps a key
    // open for many). Writes go to the user scope only. True when nothing is
    // lost: the value is in the file, or kept for the next save of it while
    // another copy holds the file (RegistryKey::Saved::Kept); false when it
    // cannot be written, the file keeping its old value.
    static bool WriteString(const std::string& keyPath, const std::string& name, const std::string& value);
    static bool WriteDword(const std::string& keyPath, const std::string& name, std::uint32_t value);
    static bool WriteBinary(const std::string& keyPath, const std::string& name,
                            const std::vector<std::uint8_t>& value);

    // The INI file that holds a key in a scope; empty for a path we refuse
    // (empty components, "." or "..").
    static std::string KeyFile(RegScope scope, const std::string& keyPath);

    // The text a value is kept as in its key's file, and back; false for a
    // text that is no valid value.
    static std::string EncodeValue(const RegValue& value);
    static bool DecodeValue(const std::string& text, RegValue& out);

  private:
    static bool Write(const std::string& keyPath, const std::string& name, const RegValue& value);
};
