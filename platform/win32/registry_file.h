// The registry's contents in memory and as text in the registry editor's export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Example]
//   "Count"=dword:0000000a
//   "Title"="say \"hi\" in C:\\"
//   "Blob"=hex:01,02,ff
//   @=hex(b):01,00,00,00,00,00,00,00
//
// The text is UTF-8 and string data is kept as the bytes the ANSI functions store, so a value that
// is not plain text (no terminator, a control character, invalid UTF-8) is written in hex(1) form
// and reads back byte for byte. Reading also takes what a person may write by hand: ';' comments,
// "REGEDIT4", a UTF-16 export as the registry editor saves it, a byte order mark, CRLF line ends,
// hex lists continued over lines with '\', deleted values ("Name"=-) and deleted keys
// ([-HKEY_...]).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/types.h"

// ASCII letter case is ignored, as the registry compares key and value names.
bool RegistryNamesEqual(std::string_view a, std::string_view b);

struct RegistryValue {
  std::string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

struct RegistryKey {
  std::string path;  // from the root: "HKEY_CURRENT_USER\Software\Example"
  std::vector<RegistryValue> values;

  RegistryValue* FindValue(std::string_view name);
  // Replaces a value of that name or appends a new one.
  void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  // False when there was no such value.
  bool DeleteValue(std::string_view name);

  friend bool operator==(const RegistryKey&, const RegistryKey&) = default;
};

// The keys in file order. A key exists when it has a section of its own or a descendant has one,
// so a file naming only a deep key still opens each of its ancestors.
class RegistryTree {
 public:
  RegistryKey* FindKey(std::string_view path);
  bool KeyExists(std::string_view path) const;
  // The key's section, added at the end when it has none.
  RegistryKey& AddKey(std::string_view path);
  // Removes the key and every key below it.
  void DeleteKey(std::string_view path);

  const std::vector<RegistryKey>& Keys() const { return keys_; }

  friend bool operator==(const RegistryTree&, const RegistryTree&) = default;

 private:
  void Reindex();

  std::vector<RegistryKey> keys_;
  // Lower-case path -> position in keys_, so that files of many keys read in linear time.
  std::unordered_map<std::string, size_t> positions_;
};

// False, with "line N: reason" in *error, for text that is not a registry export; *tree is then
// unspecified.
bool ParseRegistryText(std::string_view text, RegistryTree* tree, std::string* error);
std::string FormatRegistryText(const RegistryTree& tree);
