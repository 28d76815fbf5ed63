/*
 * Translates between locale names and Windows locale identifiers in both directions through one
 * constant table. A POSIX name is split into lowercase parts and matched against the table's tags
 * to give an identifier; an identifier is looked up by number to give a tag. The default-locale
 * identifiers take both paths in turn: the environment gives a name, the name an identifier, the
 * identifier a tag. Searches by language fall back to the first row that fits, so the order of the
 * rows is part of the behaviour. The environment is read anew each time, with nothing cached.
 */
#include "platform/mlang/locale.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The low ten bits of an id name the language, the upper six its territory or script variant.
struct Locale {
  LANGID id;
  // Must be lowercase: the parts of a POSIX name are lowered first and then compared exactly.
  const char* tag;
};

// Per language its main locale first: that is the one a language without territory maps to.
constexpr Locale kLocales[] = {
    {0x0409, "en-us"},      {0x0809, "en-gb"},      {0x0C09, "en-au"},      {0x1009, "en-ca"},
    {0x1409, "en-nz"},      {0x1809, "en-ie"},      {0x1C09, "en-za"},      {0x2009, "en-jm"},
    {0x2809, "en-bz"},      {0x2C09, "en-tt"},      {0x3009, "en-zw"},      {0x3409, "en-ph"},
    {0x4009, "en-in"},      {0x4409, "en-my"},      {0x4809, "en-sg"},      {0x0407, "de-de"},
    {0x0807, "de-ch"},      {0x0C07, "de-at"},      {0x1007, "de-lu"},      {0x1407, "de-li"},
    {0x040C, "fr-fr"},      {0x080C, "fr-be"},      {0x0C0C, "fr-ca"},      {0x100C, "fr-ch"},
    {0x140C, "fr-lu"},      {0x180C, "fr-mc"},      {0x0C0A, "es-es"},      {0x040A, "es-es"},
    {0x080A, "es-mx"},      {0x100A, "es-gt"},      {0x140A, "es-cr"},      {0x180A, "es-pa"},
    {0x1C0A, "es-do"},      {0x200A, "es-ve"},      {0x240A, "es-co"},      {0x280A, "es-pe"},
    {0x2C0A, "es-ar"},      {0x300A, "es-ec"},      {0x340A, "es-cl"},      {0x380A, "es-uy"},
    {0x3C0A, "es-py"},      {0x400A, "es-bo"},      {0x440A, "es-sv"},      {0x480A, "es-hn"},
    {0x4C0A, "es-ni"},      {0x500A, "es-pr"},      {0x540A, "es-us"},      {0x0410, "it-it"},
    {0x0810, "it-ch"},      {0x0411, "ja-jp"},      {0x0804, "zh-cn"},      {0x0404, "zh-tw"},
    {0x0C04, "zh-hk"},      {0x1004, "zh-sg"},      {0x1404, "zh-mo"},      {0x0412, "ko-kr"},
    {0x0416, "pt-br"},      {0x0816, "pt-pt"},      {0x0419, "ru-ru"},      {0x0413, "nl-nl"},
    {0x0813, "nl-be"},      {0x041D, "sv-se"},      {0x081D, "sv-fi"},      {0x0406, "da-dk"},
    {0x0414, "nb-no"},      {0x0814, "nn-no"},      {0x040B, "fi-fi"},      {0x0415, "pl-pl"},
    {0x0405, "cs-cz"},      {0x040E, "hu-hu"},      {0x041F, "tr-tr"},      {0x0408, "el-gr"},
    {0x040D, "he-il"},      {0x0401, "ar-sa"},      {0x0801, "ar-iq"},      {0x0C01, "ar-eg"},
    {0x1001, "ar-ly"},      {0x1401, "ar-dz"},      {0x1801, "ar-ma"},      {0x1C01, "ar-tn"},
    {0x2001, "ar-om"},      {0x2401, "ar-ye"},      {0x2801, "ar-sy"},      {0x2C01, "ar-jo"},
    {0x3001, "ar-lb"},      {0x3401, "ar-kw"},      {0x3801, "ar-ae"},      {0x3C01, "ar-bh"},
    {0x4001, "ar-qa"},      {0x041E, "th-th"},      {0x0402, "bg-bg"},      {0x0403, "ca-es"},
    {0x041A, "hr-hr"},      {0x101A, "hr-ba"},      {0x281A, "sr-cyrl-rs"}, {0x241A, "sr-latn-rs"},
    {0x0C1A, "sr-cyrl-cs"}, {0x081A, "sr-latn-cs"}, {0x141A, "bs-latn-ba"}, {0x201A, "bs-cyrl-ba"},
    {0x041B, "sk-sk"},      {0x041C, "sq-al"},      {0x0418, "ro-ro"},      {0x0417, "rm-ch"},
    {0x0420, "ur-pk"},      {0x0421, "id-id"},      {0x0422, "uk-ua"},      {0x0423, "be-by"},
    {0x0424, "sl-si"},      {0x0425, "et-ee"},      {0x0426, "lv-lv"},      {0x0427, "lt-lt"},
    {0x0429, "fa-ir"},      {0x042A, "vi-vn"},      {0x042B, "hy-am"},      {0x042C, "az-latn-az"},
    {0x082C, "az-cyrl-az"}, {0x042D, "eu-es"},      {0x042F, "mk-mk"},      {0x0436, "af-za"},
    {0x0437, "ka-ge"},      {0x0438, "fo-fo"},      {0x0439, "hi-in"},      {0x043A, "mt-mt"},
    {0x043E, "ms-my"},      {0x083E, "ms-bn"},      {0x043F, "kk-kz"},      {0x0440, "ky-kg"},
    {0x0441, "sw-ke"},      {0x0443, "uz-latn-uz"}, {0x0843, "uz-cyrl-uz"}, {0x0444, "tt-ru"},
    {0x0445, "bn-in"},      {0x0845, "bn-bd"},      {0x0446, "pa-in"},      {0x0447, "gu-in"},
    {0x0448, "or-in"},      {0x0449, "ta-in"},      {0x044A, "te-in"},      {0x044B, "kn-in"},
    {0x044C, "ml-in"},      {0x044D, "as-in"},      {0x044E, "mr-in"},      {0x044F, "sa-in"},
    {0x0450, "mn-mn"},      {0x0452, "cy-gb"},      {0x0453, "km-kh"},      {0x0454, "lo-la"},
    {0x0456, "gl-es"},      {0x0457, "kok-in"},     {0x045A, "syr-sy"},     {0x045B, "si-lk"},
    {0x0461, "ne-np"},      {0x0462, "fy-nl"},      {0x0463, "ps-af"},      {0x0464, "fil-ph"},
    {0x0465, "dv-mv"},      {0x0468, "ha-latn-ng"}, {0x046A, "yo-ng"},      {0x046E, "lb-lu"},
    {0x0434, "xh-za"},      {0x0435, "zu-za"},      {0x0432, "tn-za"},      {0x045E, "am-et"},
    {0x0481, "mi-nz"},      {0x083C, "ga-ie"},      {0x0491, "gd-gb"},      {0x047E, "br-fr"},
    {0x0482, "oc-fr"},      {0x0483, "co-fr"},      {0x042E, "hsb-de"},     {0x082E, "dsb-de"},
    {0x043B, "se-no"},      {0x0428, "tg-cyrl-tj"}, {0x0442, "tk-tm"},      {0x0480, "ug-cn"},
    {0x0451, "bo-cn"},      {0x0487, "rw-rw"},      {0x0488, "wo-sn"},      {0x040F, "is-is"},
};

// Older POSIX language codes that name a language of the table by another code.
constexpr std::pair<std::string_view, std::string_view> kLanguageAliases[] = {
    {"no", "nb"}, {"iw", "he"}, {"in", "id"}};

// Clears the upper six bits, so 0x0407 and 0x0C07 both give 0x0007.
constexpr LANGID PrimaryLanguage(LANGID id) {
  return id & 0x03FF;
}

// Like the two functions below, this returns a view into the tag it is given, so that tag must
// outlive the result. Without a hyphen, find gives npos and the whole tag is kept.
std::string_view LanguageOf(std::string_view tag) {
  return tag.substr(0, tag.find('-'));
}
// Cuts at the last hyphen so that a script in the middle is passed over: "sr-latn-rs" gives "rs".
std::string_view RegionOf(std::string_view tag) {
  return tag.substr(tag.rfind('-') + 1);
}
// The script subtag of a three-part tag ("latn" of "sr-latn-rs"), else empty.
std::string_view ScriptOf(std::string_view tag) {
  const size_t first = tag.find('-');
  // In "sr-latn-rs" the hyphens are at 2 and 7, so 7 - 2 - 1 = 4 characters are taken from
  // position 3. In a two-part tag both searches find the same hyphen.
  const size_t last = tag.rfind('-');
  return first == last ? std::string_view() : tag.substr(first + 1, last - first - 1);
}

// Changes A to Z alone, so unlike tolower the result does not depend on the C locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An empty variable counts as unset, which lets the caller go on to the next one. The pointer
// leads into the environment and should be used before that is changed.
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The parts of "language_TERRITORY.codeset@modifier", lowercase.
struct PosixName {
  std::string language;
  std::string territory;
  std::string script;  // "latn" or "cyrl" from the @latin or @cyrillic modifier
};

// "sr_RS.UTF-8@latin" becomes language "sr", territory "rs" and script "latn"; the codeset is
// dropped. Parts the name does not have stay empty.
PosixName SplitPosixName(std::string_view name) {
  PosixName parts;
  const size_t at = name.find('@');
  // The npos test has to come first: npos + 1 wraps to 0, which would make the whole name the
  // modifier.
  const std::string modifier = at == std::string_view::npos ? "" : Lower(name.substr(at + 1));
  // npos is the largest size_t, so the minimum is whichever separator comes first, or the whole
  // name when there is neither.
  name = name.substr(0, std::min(name.find('.'), at));
  const size_t underscore = name.find('_');
  parts.language = Lower(name.substr(0, underscore));
  if (underscore != std::string_view::npos)
    parts.territory = Lower(name.substr(underscore + 1));
  // Runs after lowering and before any lookup, so "no_NO" is searched as "nb" and gives 0x0414.
  for (const auto& [from, to] : kLanguageAliases) {
    if (parts.language == from)
      parts.language = to;
  }
  // Other modifiers, such as "euro", leave the script empty and so do not affect the match.
  if (modifier == "latin")
    parts.script = "latn";
  else if (modifier == "cyrillic")
    parts.script = "cyrl";
  return parts;
}

}  // namespace

// Ranks the rows of the language in one pass: territory and script both equal wins at once, then
// the first row of the territory, then the first row of the language.
LCID LcidFromPosixLocale(const char* name) {
  if (name == nullptr)
    return LOCALE_EN_US;
  const PosixName parts = SplitPosixName(name);
  const Locale* main = nullptr;
  const Locale* inTerritory = nullptr;
  for (const Locale& locale : kLocales) {
    if (LanguageOf(locale.tag) != parts.language)
      continue;
    // Recorded before the territory is compared, so "de" or "de_XX" still ends at 0x0407.
    if (main == nullptr)
      main = &locale;
    if (RegionOf(locale.tag) != parts.territory)
      continue;
    // Two empty scripts are equal too, so "de_CH" returns 0x0807 here. "sr_RS@latin" passes over
    // the Cyrillic row and returns 0x241A.
    if (ScriptOf(locale.tag) == parts.script)
      return locale.id;
    // Reached when the territory fits but the script does not: "sr_CS" names no script and keeps
    // 0x0C1A, the first of its two rows.
    if (inTerritory == nullptr)
      inTerritory = &locale;
  }
  // Has to be tried before the main locale, or "sr_CS" would give 0x281A, which belongs to another
  // territory.
  if (inTerritory != nullptr)
    return inTerritory->id;
  return main != nullptr ? main->id : LOCALE_EN_US;
}

LCID GetSystemDefaultLCID() {
  // The first variable with a value decides alone, even when its name is unknown: LC_ALL=C gives
  // LOCALE_EN_US although LANG may be "de_DE".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = NonEmptyEnv(variable))
      return LcidFromPosixLocale(value);
  }
  return LOCALE_EN_US;
}

std::string LocaleTag(LCID locale) {
  // None of these three values is in the table, so they are replaced before the search.
  if (locale == LOCALE_NEUTRAL || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
    locale = GetSystemDefaultLCID();
  // Bits 16 to 19 hold the sort order; the bits above are reserved.
  if ((locale >> 20) != 0)
    return {};
  // Drops the sort order: 0x00010407 is looked up as 0x0407.
  const auto id = static_cast<LANGID>(locale & 0xFFFF);
  for (const Locale& l : kLocales) {
    if (l.id == id)
      return l.tag;
  }
  // A language without a territory: the language part of its main locale's tag.
  if (id == PrimaryLanguage(id)) {
    // The first row wins here as well: 0x001A is shared by the "hr", "sr" and "bs" rows and gives
    // "hr".
    for (const Locale& l : kLocales) {
      if (PrimaryLanguage(l.id) == id)
        return std::string(LanguageOf(l.tag));
    }
  }
  return {};
}
