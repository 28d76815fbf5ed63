#include "platform/wmf/language_code.h"

namespace wmf {

std::string AsfLanguageCode(const std::u16string& tag) {
  std::string code;
  for (char16_t c : tag) {
    if (c == u'-' || c == u'_')
      break;
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
    if (c < u'a' || c > u'z')
      return {};
    code.push_back(static_cast<char>(c));
  }
  return code.size() == 2 || code.size() == 3 ? code : std::string();
}

}  // namespace wmf
