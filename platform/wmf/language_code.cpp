/*
 * Normalises a language tag, or answers with an empty string when it cannot be used. The tag is
 * split into lower-case subtags, the first is looked up in a sorted table of two-letter codes, and
 * the parts are joined again with hyphens, so "EN_us" becomes "en-US".
 */
#include "platform/wmf/language_code.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace wmf {
namespace {

// ISO 639-1, sorted.
constexpr std::string_view kIso639_1[] = {
    "aa", "ab", "ae", "af", "ak", "am", "an", "ar", "as", "av", "ay", "az", "ba", "be", "bg", "bh",
    "bi", "bm", "bn", "bo", "br", "bs", "ca", "ce", "ch", "co", "cr", "cs", "cu", "cv", "cy", "da",
    "de", "dv", "dz", "ee", "el", "en", "eo", "es", "et", "eu", "fa", "ff", "fi", "fj", "fo", "fr",
    "fy", "ga", "gd", "gl", "gn", "gu", "gv", "ha", "he", "hi", "ho", "hr", "ht", "hu", "hy", "hz",
    "ia", "id", "ie", "ig", "ii", "ik", "io", "is", "it", "iu", "ja", "jv", "ka", "kg", "ki", "kj",
    "kk", "kl", "km", "kn", "ko", "kr", "ks", "ku", "kv", "kw", "ky", "la", "lb", "lg", "li", "ln",
    "lo", "lt", "lu", "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "na", "nb",
    "nd", "ne", "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc", "oj", "om", "or", "os", "pa", "pi",
    "pl", "ps", "pt", "qu", "rm", "rn", "ro", "ru", "rw", "sa", "sc", "sd", "se", "sg", "si", "sk",
    "sl", "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sv", "sw", "ta", "te", "tg", "th", "ti",
    "tk", "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty", "ug", "uk", "ur", "uz", "ve", "vi", "vo",
    "wa", "wo", "xh", "yi", "yo", "za", "zh", "zu",
};

// Handles ASCII letters alone and does not depend on the locale.
char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool IsAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Splits at '-' or '_'; false when a subtag is empty, too long or holds another character.
bool Subtags(const std::u16string& tag, std::vector<std::u16string>* parts) {
  // Starts with one empty part, so a tag without separators gives one subtag. A leading, trailing
  // or doubled separator leaves an empty part, which the check after the loop refuses.
  parts->emplace_back();
  for (char16_t c : tag) {
    if (c == u'-' || c == u'_') {
      parts->emplace_back();
      continue;
    }
    if (!IsAlnum(c))
      return false;
    parts->back().push_back(Lower(c));
  }
  for (const std::u16string& part : *parts) {
    if (part.empty() || part.size() > 8)
      return false;
  }
  return true;
}

}  // namespace

std::u16string AsfLanguageTag(const std::u16string& tag) {
  std::vector<std::u16string> parts;
  // Subtags must succeed before parts[0] is looked at. Three-letter primary codes such as "deu"
  // are turned down here.
  if (tag.empty() || !Subtags(tag, &parts) || parts[0].size() != 2)
    return {};
  // Narrowing to char loses nothing, because Subtags lets through ASCII letters and digits only.
  const std::string primary{static_cast<char>(parts[0][0]), static_cast<char>(parts[0][1])};
  // The binary search relies on the table's order; a code inserted out of place could be missed.
  if (!std::binary_search(std::begin(kIso639_1), std::end(kIso639_1), std::string_view(primary)))
    return {};
  std::u16string whole = parts[0];
  // Subtags of other lengths stay in lower case: "zh-Hant-tw" becomes "zh-hant-TW".
  for (size_t i = 1; i < parts.size(); ++i) {
    std::u16string part = parts[i];
    // A two-letter subtag is a country code, written in capitals.
    if (part.size() == 2)
      std::transform(part.begin(), part.end(), part.begin(), Upper);
    whole += u'-' + part;
  }
  return whole;
}

}  // namespace wmf
