// Reading back what the builders put into stream configurations.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/strings.h"
#include "platform/wmf/wmsdk.h"

// A DWORD-sized (or WORD) property of the configuration's vault, if it is set.
inline std::optional<DWORD> Property(IWMStreamConfig* config, const WCHAR* name) {
  // The temporary ComPtr holds a reference of its own, so the caller's pointer stays valid after
  // the query.
  ComPtr<IWMPropertyVault> vault;
  if (FAILED(ComPtr<IWMStreamConfig>(config).As(&vault)))
    return std::nullopt;
  WMT_ATTR_DATATYPE type;
  // Starts at zero because a WORD property fills only the low two bytes.
  DWORD value = 0;
  DWORD size = sizeof value;
  // Failures of any kind read as "not set".
  if (FAILED(vault->GetPropertyByName(name, &type, reinterpret_cast<BYTE*>(&value), &size))) {
    return std::nullopt;
  }
  return value;
}

// The media type block of a configuration, freed with the returned string.
inline std::string MediaTypeBlock(IWMStreamConfig* config) {
  ComPtr<IWMMediaProps> props;
  EXPECT_EQ(ComPtr<IWMStreamConfig>(config).As(&props), S_OK);
  DWORD size = 0;
  // The first call only asks for the size, the second fills the block.
  EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
  std::string block(size, '\0');
  EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block.data()), &size), S_OK);
  return block;
}

// The result points into the string's buffer, so the string must outlive it and stay unchanged.
inline const WMVIDEOINFOHEADER* VideoInfoOf(const std::string& block) {
  return reinterpret_cast<const WMVIDEOINFOHEADER*>(
      reinterpret_cast<const WM_MEDIA_TYPE*>(block.data())->pbFormat);
}

inline std::u16string Name(IWMStreamConfig* config, bool connection) {
  WORD length = 0;
  if (connection) {
    config->GetConnectionName(nullptr, &length);
  } else {
    config->GetStreamName(nullptr, &length);
  }
  std::u16string name(length, u'\0');
  if (connection) {
    config->GetConnectionName(name.data(), &length);
  } else {
    config->GetStreamName(name.data(), &length);
  }
  // The reported length includes the terminator; this cuts it off.
  name.resize(WideLength(name.c_str()));
  return name;
}

// Derived fixtures call this SetUp first and this TearDown last, after releasing their interfaces.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};
