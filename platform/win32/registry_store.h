// The per-user registry file: where it lives, reading it, and changing it as one read-modify-write
// under a file lock that replaces the file atomically (a temporary file, fsynced, renamed into
// place), so that programs changing values at once lose no change and a crash never leaves half a
// file. A file that cannot be parsed is renamed aside with a message on standard error and the
// registry starts empty; it is never overwritten. A symbolic link is followed, and stays a link.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/registry_file.h"

// $VANTREL_REGISTRY when set, else $XDG_CONFIG_HOME/vantrel/registry.reg, else
// ~/.config/vantrel/registry.reg.
std::string RegistryFilePath();

// The contents now; a missing file is an empty tree. Returns a Win32 error code: ERROR_BADDB for
// a broken file that could not be moved aside, else the failure to read it.
DWORD ReadRegistryFile(RegistryTree* tree);

// Applies `change` to the current contents under the lock; when it sets *changed, the result
// replaces the file. Returns the change's status or the failure to read or replace the file.
using RegistryChange = std::function<DWORD(RegistryTree& tree, bool* changed)>;
DWORD UpdateRegistryFile(const RegistryChange& change);
