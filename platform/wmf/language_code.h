// The language tag the ASF language list stores for an RFC 1766 tag.
#pragma once

#include <string>

namespace wmf {

// The whole tag in its usual case: "en-us" -> "en-US", "zh_tw" -> "zh-TW", "FR" -> "fr". Empty when
// the primary tag is not an ISO 639-1 code or a subtag is not 1 to 8 letters or digits: readers
// know languages by those codes, and a tag they cannot read is better left out.
std::u16string AsfLanguageTag(const std::u16string& tag);

}  // namespace wmf
