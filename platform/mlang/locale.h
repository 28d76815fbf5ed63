// Windows locale identifiers: the common locales with their RFC 1766 tags, and the process's
// default locale derived from its POSIX locale settings.
#pragma once

#include <string>

#include "platform/win32/types.h"

using LCID = DWORD;
using LANGID = WORD;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_EN_US = 0x0409;

// From LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty): "de_DE.UTF-8"
// gives 0x0407. "C", "POSIX", nothing set and names of no known language give 0x0409.
LCID GetSystemDefaultLCID();

// The LCID of a POSIX locale name; a known language in an unknown territory gives its main locale.
LCID LcidFromPosixLocale(const char* name);

// The lowercase tag ("de-de"; "de" for the neutral 0x0007) of a locale, or "" for a locale this
// table does not know. The default-locale LCIDs stand for GetSystemDefaultLCID(); a sort order in
// the high bits is ignored.
std::string LocaleTag(LCID locale);
