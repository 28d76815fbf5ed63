// A media type held as one block: the WM_MEDIA_TYPE record followed by its format, the shape in
// which the runtime hands media types out.
#pragma once

#include <vector>

#include "platform/wmf/media_types.h"

namespace wmf {

class MediaTypeBlock {
 public:
  MediaTypeBlock() = default;
  // Copies the record and its cbFormat bytes at pbFormat.
  explicit MediaTypeBlock(const WM_MEDIA_TYPE& type);
  // The record points into its own block, so a copy repoints it.
  MediaTypeBlock(const MediaTypeBlock& other) : bytes_(other.bytes_) { FixFormatPointer(); }
  MediaTypeBlock& operator=(const MediaTypeBlock& other) {
    bytes_ = other.bytes_;
    FixFormatPointer();
    return *this;
  }
  MediaTypeBlock(MediaTypeBlock&&) = default;
  MediaTypeBlock& operator=(MediaTypeBlock&&) = default;

  bool Empty() const { return bytes_.empty(); }
  DWORD Size() const { return static_cast<DWORD>(bytes_.size()); }
  // The record; its pbFormat points into this block.
  const WM_MEDIA_TYPE& Type() const;
  const BYTE* Format() const { return bytes_.data() + sizeof(WM_MEDIA_TYPE); }
  BYTE* MutableFormat() { return bytes_.data() + sizeof(WM_MEDIA_TYPE); }
  DWORD FormatSize() const { return Type().cbFormat; }
  // The format block as a record of type T, or null when it is shorter than T.
  template <class T>
  const T* FormatAs() const {
    return FormatSize() >= sizeof(T) ? reinterpret_cast<const T*>(Format()) : nullptr;
  }
  // Writes the block to out (Size() bytes), with pbFormat pointing into out.
  void CopyTo(WM_MEDIA_TYPE* out) const;

 private:
  void FixFormatPointer();

  std::vector<BYTE> bytes_;
};

}  // namespace wmf
