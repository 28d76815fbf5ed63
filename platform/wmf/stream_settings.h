// Everything a stream configuration holds, as a value: profiles keep copies of it.
#pragma once

#include <string>

#include "platform/wmf/media_type_block.h"
#include "platform/wmf/property_store.h"

namespace wmf {

struct StreamSettings {
  GUID type = GUID_NULL;  // WMMEDIATYPE_Audio or WMMEDIATYPE_Video
  WORD number = 0;
  std::u16string name;
  std::u16string connectionName;
  std::u16string language;  // RFC 1766, as given
  DWORD bitrate = 0;
  DWORD bufferWindow = 0;  // milliseconds
  MediaTypeBlock mediaType;
  LONGLONG maxKeyFrameSpacing = 0;  // 100 ns
  DWORD quality = 0;
  PropertyStore properties;
};

}  // namespace wmf
