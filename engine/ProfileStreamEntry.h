// The streams of a profile as the profile update collects them.
#pragma once

#include <list>
#include <memory>

#include "platform/wmf/wmsdk.h"

struct ProfileStreamEntry {
  GUID streamType{};
  WORD streamNumber = 0;
  std::unique_ptr<BYTE[]> mediaType;  // a WM_MEDIA_TYPE followed by its format
  std::unique_ptr<WCHAR[]> connectionName;

  const WM_MEDIA_TYPE* MediaType() const {
    return reinterpret_cast<const WM_MEDIA_TYPE*>(mediaType.get());
  }
};

using ProfileStreamList = std::list<ProfileStreamEntry>;

// Appends the profile's streams in profile order, the first of each connection name only.
HRESULT CollectProfileStreams(IWMProfile* profile, ProfileStreamList* list);
