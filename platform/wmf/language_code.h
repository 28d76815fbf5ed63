// The language code the ASF muxer stores for an RFC 1766 tag.
#pragma once

#include <string>

namespace wmf {

// "en-us" -> "en", "FR" -> "fr": the primary tag when it is an ISO 639-1 code, else empty.
// RFC 1766 primary tags have two letters; the muxer gives a stream with a code it does not know
// another stream's language, so anything else is left out.
std::string AsfLanguageCode(const std::u16string& tag);

}  // namespace wmf
