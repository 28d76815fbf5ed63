// The codec setting table: the tuning values the video codec reads from the current user's
// registry (and two of this program's own), each with its explanations, its choices and the value
// each choice stores; and the registry helpers that read, write and delete those values.
#pragma once

#include <cstdint>

#include "platform/win32/registry.h"

// Ends a row's list of choices; also the "nothing stored" preset of the readers.
constexpr int32_t SETTING_END = 500;
// In values[0]: the row is edited as a number, values[1] being the number shown by default.
constexpr int32_t SETTING_NUMBER = 501;

constexpr int MAX_SETTING_CHOICES = 40;
constexpr int CODEC_SETTING_COUNT = 22;

// The key, under HKEY_CURRENT_USER, that holds every setting as a REG_DWORD named by its row.
constexpr const char* CODEC_SETTINGS_KEY = "Software\\Microsoft\\Vodaror\\WMVideo";

struct CodecSettingDef {
  const char* name;                               // the registry value name and the label's text
  const char* description;                        // the label's tooltip
  const char* valuesHelp;                         // the value control's tooltip
  const char* choiceLabels[MAX_SETTING_CHOICES];  // label k belongs to values[k]
  int32_t values[MAX_SETTING_CHOICES];
};

// In on-screen order; a row's index ties the options dialog's controls to it.
extern const CodecSettingDef g_CodecSettings[CODEC_SETTING_COUNT];

// The row whose name equals `name` ignoring letter case, or -1.
int FindSettingRow(const char* name);

// Creates or opens the key and stores `value` as a REG_DWORD. Returns a Win32 error code: that of
// creating the key, else that of storing the value, else that of closing the key.
DWORD WriteRegDword(HKEY root, const char* subKey, const char* valueName, DWORD value);

// Deletes the value from the existing key; a value that is not there is no error. Returns the
// error of opening the key, of a failed deletion, or of closing the key.
DWORD DeleteRegValue(HKEY root, const char* subKey, const char* valueName);

// True when the value is stored in at most four bytes, which then land in *value (a shorter value
// zero-extended). Otherwise false, *value keeping what the caller preset: its default.
bool ReadRegDword(HKEY root, const char* subKey, const char* valueName, DWORD* value);
