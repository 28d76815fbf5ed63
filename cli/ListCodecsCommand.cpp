// --list-codecs: every codec and format of the codec information, with the item data that
// --audio-format takes.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/win32/strings.h"
#include "profile/CodecCatalogue.h"

namespace {

using NameQuery = std::function<HRESULT(WCHAR*, DWORD*)>;

// A text of the codec information: a length query, then the text.
std::string ReadText(const NameQuery& query) {
  // The first query passes no buffer and only fetches the length. A failed query and an empty text
  // both give an empty string, so a nameless entry is still listed by its number.
  DWORD length = 0;
  if (FAILED(query(nullptr, &length)) || length == 0)
    return "";
  std::u16string text(length, u'\0');
  if (FAILED(query(text.data(), &length)))
    return "";
  // The length may count the terminator, so the text is cut at its first zero before the
  // conversion.
  text.resize(WideLength(text.c_str()));
  std::string narrow;
  WideToUtf8(text, &narrow);
  return narrow;
}

// The enumeration settings go in first, because the count and the descriptions are then asked for
// under them. A mode that cannot be set is left out without a message.
void ListFormats(IWMCodecInfo3* info, REFGUID type, DWORD codec, BOOL vbr, DWORD passes) {
  if (FAILED(ApplyVbrEnumeration(info, type, codec, vbr, passes)))
    return;
  DWORD count = 0;
  if (FAILED(info->GetCodecFormatCount(type, codec, &count)))
    return;
  // The passes are folded into the printed number: format 3 prints as 3 without VBR, as VBR_OFFSET
  // + 3 for one pass and as 2 * VBR_OFFSET + 3 for two.
  const DWORD base = vbr ? passes * VBR_OFFSET : 0;
  for (DWORD i = 0; i < count; ++i) {
    const std::string desc = ReadText([&](WCHAR* text, DWORD* length) {
      return info->GetCodecFormatDesc(type, codec, i, nullptr, text, length);
    });
    std::printf("    %6u  %s\n", base + i, desc.c_str());
  }
}

void ListCodecs(IWMCodecInfo3* info, REFGUID type, const char* heading) {
  DWORD count = 0;
  if (FAILED(info->GetCodecInfoCount(type, &count)))
    return;
  std::printf("%s codecs:\n", heading);
  for (DWORD codec = 0; codec < count; ++codec) {
    const std::string name = ReadText(
        [&](WCHAR* text, DWORD* length) { return info->GetCodecName(type, codec, text, length); });
    std::printf("  %u  %s\n", codec, name.c_str());
    // Audio formats are listed three times, without VBR, then with one and with two passes; video
    // formats only without VBR.
    if (type == WMMEDIATYPE_Audio) {
      ListFormats(info, type, codec, FALSE, 0);
      ListFormats(info, type, codec, TRUE, 1);
      ListFormats(info, type, codec, TRUE, 2);
    } else {
      ListFormats(info, type, codec, FALSE, 0);
    }
  }
}

}  // namespace

int RunListCodecs() {
  CoInitialize(nullptr);
  IWMCodecInfo3* info = nullptr;
  const HRESULT hr = EnsureIWMCodecInfo3(&info);
  if (FAILED(hr)) {
    std::fprintf(stderr, "FAILED(hr=0x%x) in EnsureIWMCodecInfo3( &m_pCodecInfo )\n",
                 static_cast<unsigned>(hr));
    CoUninitialize();
    return 1;
  }
  ListCodecs(info, WMMEDIATYPE_Audio, "Audio");
  ListCodecs(info, WMMEDIATYPE_Video, "Video");
  // The interface has to be released while COM is still initialised.
  info->Release();
  CoUninitialize();
  return 0;
}
