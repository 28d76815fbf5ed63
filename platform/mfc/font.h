// CFont: a font object. A control given a font keeps its own copy, so the object may be deleted
// before the controls that use it.
#pragma once

#include <memory>

#include "platform/mfc/user_types.h"

class CDC;

class CFont {
 public:
  CFont();
  ~CFont();
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // `pointSize` in tenths of a point. The face is matched to an installed font of the same
  // widths when it is not installed itself. FALSE when the object already holds a font.
  BOOL CreatePointFont(int pointSize, LPCTSTR faceName, CDC* dc = nullptr);
  BOOL DeleteObject();
  HFONT GetSafeHandle() const;
  operator HFONT() const { return GetSafeHandle(); }  // NOLINT

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
