/*
 * Remembers one folder per dialog name as a string value in the user's registry. KeepRecentFolder
 * reduces a chosen path to its folder and writes it; RecentFolder reads it back. The folder must
 * exist on disk at both ends, so a path without one leaves the stored value as it was, and a
 * folder deleted since reads as "".
 */
#include "app/RecentFolders.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/win32/registry.h"

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return "";
  // For "/clip.avs" the slash is at 0 and cutting there would leave nothing, so the root is named
  // outright.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : "";
}

std::string RecentFolder(const char* dialog) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecentFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "";
  DWORD type = 0;
  DWORD size = 0;
  std::string folder;
  // The first query fetches just type and size, to fit the buffer and to pass over values that are
  // not strings.
  if (RegQueryValueExA(key, dialog, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0) {
    std::vector<BYTE> data(size);
    // A registry string may be stored without its terminator, so strnlen stops at the stored size.
    if (RegQueryValueExA(key, dialog, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
      folder.assign(reinterpret_cast<const char*>(data.data()),
                    strnlen(reinterpret_cast<const char*>(data.data()), size));
  }
  RegCloseKey(key);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : "";
}

void KeepRecentFolder(const char* dialog, const std::string& chosenPath) {
  const std::string folder = FolderOfPath(chosenPath);
  if (folder.empty())
    return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRecentFoldersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, dialog, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(key);
}
