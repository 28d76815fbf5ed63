/*
 * Carries out registry calls on a tree stored in a file. An open handle stands for a path and the
 * access rights asked for, kept in a table under a mutex; it holds no key data. A call typically
 * resolves the handle and checks its rights, validates the names, then reads the file into a fresh
 * tree or changes it in a callback given to UpdateRegistryFile. As a key can vanish while its
 * handle is open, the calls look for it in the tree again and report ERROR_KEY_DELETED.
 */
#include "platform/win32/registry.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/win32/registry_store.h"

namespace {

constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct OpenKey {
  std::string path;
  REGSAM access = 0;
};

// Open keys by handle value. Values are never reused, so a stale handle stays invalid.
class HandleTable {
 public:
  HKEY Add(OpenKey key) {
    std::lock_guard lock(mutex_);
    // Advancing before use makes the first handle 0x1004.
    next_ += 4;
    keys_.emplace(next_, std::move(key));
    return reinterpret_cast<HKEY>(next_);
  }
  // Copies the entry out, so the caller keeps a usable path and rights even if another thread
  // closes the handle meanwhile.
  bool Find(HKEY handle, OpenKey* key) {
    if (handle == HKEY_CURRENT_USER) {
      *key = {std::string(kCurrentUser), KEY_ALL_ACCESS};
      return true;
    }
    std::lock_guard lock(mutex_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end())
      return false;
    *key = it->second;
    return true;
  }
  bool Remove(HKEY handle) {
    std::lock_guard lock(mutex_);
    return keys_.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
  }

 private:
  std::mutex mutex_;
  uintptr_t next_ = 0x1000;
  std::unordered_map<uintptr_t, OpenKey> keys_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Bytes the file format cannot hold in a name.
bool HasControlCharacter(std::string_view name) {
  for (char c : name) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and be taken for
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20)
      return true;
  }
  return false;
}

// The full path of `subKey` below `base`; a null or empty sub-key is `base` itself, one trailing
// backslash is allowed.
LSTATUS JoinPath(const std::string& base, LPCSTR subKey, std::string* path) {
  *path = base;
  std::string_view rest = subKey != nullptr ? subKey : "";
  // Just one backslash is dropped: "A\" names A, while "A\\" still ends in an empty part and gives
  // ERROR_BAD_PATHNAME.
  if (!rest.empty() && rest.back() == '\\')
    rest.remove_suffix(1);
  if (rest.empty())
    return ERROR_SUCCESS;
  if (rest.front() == '\\')
    return ERROR_BAD_PATHNAME;
  while (true) {
    const size_t slash = rest.find('\\');
    // When no backslash is left, find returns npos and substr takes the whole remainder as the
    // last part.
    const std::string_view part = rest.substr(0, slash);
    if (part.empty())
      return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength || HasControlCharacter(part))
      return ERROR_INVALID_PARAMETER;
    // Below the root, "Software\App" grows to "HKEY_CURRENT_USER\Software\App" in two rounds. A
    // later bad part leaves the path half built, so callers drop it on error.
    path->append("\\").append(part);
    if (slash == std::string_view::npos)
      return ERROR_SUCCESS;
    rest.remove_prefix(slash + 1);
  }
}

// The view points into the caller's string, which has to outlive its use. Null becomes the empty
// name, that of the default value.
LSTATUS ValueName(LPCSTR valueName, std::string_view* name) {
  *name = valueName != nullptr ? valueName : "";
  if (name->size() > kMaxValueNameLength || HasControlCharacter(*name))
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

bool IsRoot(const std::string& path) {
  return RegistryNamesEqual(path, kCurrentUser);
}

// The root counts as existing even when the tree has no entry for it, as with an empty tree.
bool Exists(const RegistryTree& tree, const std::string& path) {
  return IsRoot(path) || tree.KeyExists(path);
}

// The open key behind a handle that carries `needed`.
LSTATUS Resolve(HKEY handle, REGSAM needed, OpenKey* key) {
  if (!Handles().Find(handle, key))
    return ERROR_INVALID_HANDLE;
  // All the needed bits must be present. A need of 0 accepts any open handle, which is how the
  // create and open calls treat their base key.
  return (key->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// No exception leaves the API; the file layer only throws for memory.
template <class F>
LSTATUS Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return Guarded([&]() -> LSTATUS {
    if (result == nullptr)
      return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (subKey == nullptr || reserved != 0 || options != REG_OPTION_NON_VOLATILE)
      return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (LSTATUS error = Resolve(key, 0, &base))
      return error;
    OpenKey opened{{}, access};
    if (LSTATUS error = JoinPath(base.path, subKey, &opened.path))
      return error;
    bool created = false;
    // Opening the root through an empty sub-key needs no file access, as it always exists.
    if (!IsRoot(opened.path)) {
      LSTATUS error = UpdateRegistryFile([&](RegistryTree& tree, bool* changed) -> DWORD {
        // Checked in the same update that adds the key, so nothing is created below a base key
        // that has been deleted.
        if (!Exists(tree, base.path))
          return ERROR_KEY_DELETED;
        // An existing key leaves both flags false: the store is told that nothing changed, and the
        // caller gets REG_OPENED_EXISTING_KEY.
        created = !tree.KeyExists(opened.path);
        if (created)
          tree.AddKey(opened.path);
        *changed = created;
        return ERROR_SUCCESS;
      });
      if (error)
        return error;
    }
    if (disposition != nullptr)
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = Handles().Add(std::move(opened));
    return ERROR_SUCCESS;
  });
}

// Unlike creation, a null sub-key is accepted here and opens the base key again, under a new
// handle with its own rights.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return Guarded([&]() -> LSTATUS {
    if (result == nullptr)
      return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != 0)
      return ERROR_INVALID_PARAMETER;
    OpenKey base;
    if (LSTATUS error = Resolve(key, 0, &base))
      return error;
    OpenKey opened{{}, access};
    if (LSTATUS error = JoinPath(base.path, subKey, &opened.path))
      return error;
    if (!IsRoot(opened.path)) {
      RegistryTree tree;
      if (LSTATUS error = ReadRegistryFile(&tree))
        return error;
      // A missing sub-key is ERROR_FILE_NOT_FOUND while the base is still there; if the base is
      // gone too, the handle itself is stale.
      if (!tree.KeyExists(opened.path))
        return Exists(tree, base.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    *result = Handles().Add(std::move(opened));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
  return Guarded([&]() -> LSTATUS {
    OpenKey open;
    if (LSTATUS error = Resolve(key, KEY_SET_VALUE, &open))
      return error;
    std::string_view name;
    if (LSTATUS error = ValueName(valueName, &name))
      return error;
    // Null data is allowed with size 0, which stores an empty value.
    if (data == nullptr && size != 0)
      return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + size);
    return UpdateRegistryFile([&](RegistryTree& tree, bool* changed) -> DWORD {
      if (!Exists(tree, open.path))
        return ERROR_KEY_DELETED;
      // The root passes the check above even without an entry in the tree, so AddKey is used to
      // get a key to write to, where FindKey could give null.
      tree.AddKey(open.path).SetValue(name, type, std::move(bytes));
      *changed = true;
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  return Guarded([&]() -> LSTATUS {
    OpenKey open;
    if (LSTATUS error = Resolve(key, KEY_QUERY_VALUE, &open))
      return error;
    std::string_view name;
    if (LSTATUS error = ValueName(valueName, &name))
      return error;
    if (reserved != nullptr || (data != nullptr && size == nullptr))
      return ERROR_INVALID_PARAMETER;
    RegistryTree tree;
    if (LSTATUS error = ReadRegistryFile(&tree))
      return error;
    if (!Exists(tree, open.path))
      return ERROR_KEY_DELETED;
    // May be null for the root, which exists without an entry; that is treated as a missing value.
    RegistryKey* section = tree.FindKey(open.path);
    const RegistryValue* value = section != nullptr ? section->FindValue(name) : nullptr;
    if (value == nullptr)
      return ERROR_FILE_NOT_FOUND;
    if (type != nullptr)
      *type = value->type;
    // With neither buffer nor size, the call just tells whether the value exists and, if asked,
    // its type.
    if (size == nullptr)
      return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(value->data.size());
    // *size carries the buffer's capacity in and the value's size out, so the comparison must come
    // before it is overwritten. For a 12-byte value and a capacity of 8, *size becomes 12 and the
    // call returns ERROR_MORE_DATA.
    const bool fits = *size >= needed;
    *size = needed;
    if (data == nullptr)
      return ERROR_SUCCESS;
    if (!fits)
      return ERROR_MORE_DATA;
    // An empty vector may give a null pointer, which memcpy must not receive even for 0 bytes.
    if (needed != 0)
      std::memcpy(data, value->data.data(), needed);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return Guarded([&]() -> LSTATUS {
    OpenKey open;
    if (LSTATUS error = Resolve(key, KEY_SET_VALUE, &open))
      return error;
    std::string_view name;
    if (LSTATUS error = ValueName(valueName, &name))
      return error;
    return UpdateRegistryFile([&](RegistryTree& tree, bool* changed) -> DWORD {
      if (!Exists(tree, open.path))
        return ERROR_KEY_DELETED;
      RegistryKey* section = tree.FindKey(open.path);
      *changed = section != nullptr && section->DeleteValue(name);
      // A value that is not there leaves the changed flag false and is reported as an error, so
      // deleting the same value twice fails the second time.
      return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LSTATUS RegCloseKey(HKEY key) {
  // The predefined key is not in the table, so Remove would report it as invalid.
  if (key == HKEY_CURRENT_USER)
    return ERROR_SUCCESS;
  // Closing a handle twice gives ERROR_INVALID_HANDLE, since the first call erased its entry.
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
