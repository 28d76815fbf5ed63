// The language code the ASF muxer stores for an RFC 1766 tag.
#pragma once

#include <string>

namespace wmf {

// "en-us" -> "en", "FR" -> "fr", "deu" -> "deu"; empty for a tag without a 2- or 3-letter
// primary part. The muxer takes nothing else, and gives a stream with a code it does not know
// another stream's language.
std::string AsfLanguageCode(const std::u16string& tag);

}  // namespace wmf
