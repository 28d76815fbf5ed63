/*
 * Packs a media type and its format bytes into one byte vector, and repoints pbFormat whenever
 * those bytes are copied to a new address.
 */
#include "platform/wmf/media_type_block.h"

#include <cstring>

namespace wmf {

MediaTypeBlock::MediaTypeBlock(const WM_MEDIA_TYPE& type) {
  // A null pbFormat counts as no format, whatever cbFormat says, so the stored size never promises
  // bytes that were not copied.
  DWORD formatSize = type.pbFormat != nullptr ? type.cbFormat : 0;
  bytes_.resize(sizeof(WM_MEDIA_TYPE) + formatSize);
  WM_MEDIA_TYPE record = type;
  record.cbFormat = formatSize;
  // The block takes no reference on pUnk, so it does not keep the pointer either.
  record.pUnk = nullptr;
  std::memcpy(bytes_.data(), &record, sizeof record);
  if (formatSize > 0)
    std::memcpy(MutableFormat(), type.pbFormat, formatSize);
  FixFormatPointer();
}

const WM_MEDIA_TYPE& MediaTypeBlock::Type() const {
  return *reinterpret_cast<const WM_MEDIA_TYPE*>(bytes_.data());
}

void MediaTypeBlock::FixFormatPointer() {
  if (bytes_.empty())
    return;
  auto* record = reinterpret_cast<WM_MEDIA_TYPE*>(bytes_.data());
  record->pbFormat = record->cbFormat > 0 ? MutableFormat() : nullptr;
}

void MediaTypeBlock::CopyTo(WM_MEDIA_TYPE* out) const {
  std::memcpy(static_cast<void*>(out), bytes_.data(), bytes_.size());
  out->pbFormat = out->cbFormat > 0 ? reinterpret_cast<BYTE*>(out + 1) : nullptr;
}

}  // namespace wmf
