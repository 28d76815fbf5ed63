// The folders the file dialogs start in, kept per user: the one last chosen from, for each
// dialog, under HKEY_CURRENT_USER\Software\Vantrel\Folders.
#pragma once

#include <string>

constexpr const char* kRecentFoldersKey = "Software\\Vantrel\\Folders";

// "" when none is kept or the kept one is no longer a folder.
std::string RecentFolder(const char* dialog);
// Keeps the folder of `chosenPath`.
void KeepRecentFolder(const char* dialog, const std::string& chosenPath);
// The folder of a path, "" when it names none.
std::string FolderOfPath(const std::string& path);
