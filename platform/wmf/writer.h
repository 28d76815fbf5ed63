// The writer: encodes the samples of its inputs (one per profile stream) and writes them into one
// ASF file; and its preprocessing interface (a first pass for two-pass encoding).
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/buffer.h"
#include "platform/wmf/media_props.h"
#include "platform/wmf/profile.h"

// The object also answers QueryInterface for IWMWriterPreprocess.
struct IWMWriter : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("A4246414-BA60-408D-9400-D04AA2E19204");

  // Creates one input per profile stream, named by the stream's connection name, in profile order.
  virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
  // Refuses an empty path, and a path whose folder does not exist.
  virtual HRESULT SetOutputFilename(const WCHAR* pwszFilename) = 0;
  virtual HRESULT GetInputCount(DWORD* pcInputs) = 0;
  // A copy of the input's properties, to be handed back with SetInputProps.
  virtual HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) = 0;
  // Accepts the uncompressed types: PCM (8/16/24/32-bit, float), RGB 32/24/555/8/4/1, I420, IYUV,
  // YV12, YUY2, UYVY, YVYU, YVU9; anything else is NS_E_INVALID_INPUT_FORMAT.
  virtual HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) = 0;
  // Creates the file and opens the encoders (after the preprocessing passes, when there are any).
  virtual HRESULT BeginWriting() = 0;
  // Flushes every encoder and completes the file; also after a stop at any point.
  virtual HRESULT EndWriting() = 0;
  virtual HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) = 0;
  // cnsSampleTime in 100-nanosecond units. Returns once the sample is queued for its input; a
  // failure of an input's encoding is returned by the next call and by EndWriting.
  virtual HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                              INSSBuffer* pSample) = 0;

 protected:
  ~IWMWriter() = default;
};
constexpr IID IID_IWMWriter = IWMWriter::iid;

struct IWMWriterPreprocess : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("FC07B4AF-A178-4703-9DCF-7334C6DD417B");

  // 1 for a stream that can or must be encoded in two passes, 0 for the others.
  virtual HRESULT GetMaxPreprocessingPasses(DWORD dwInputNum, DWORD dwFlags,
                                            DWORD* pdwMaxNumPasses) = 0;
  // Above the maximum: NS_E_INVALID_NUM_PASSES.
  virtual HRESULT SetNumPreprocessingPasses(DWORD dwInputNum, DWORD dwFlags, DWORD dwNumPasses) = 0;
  virtual HRESULT BeginPreprocessingPass(DWORD dwInputNum, DWORD dwFlags) = 0;
  virtual HRESULT PreprocessSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                                   INSSBuffer* pSample) = 0;
  virtual HRESULT EndPreprocessingPass(DWORD dwInputNum, DWORD dwFlags) = 0;

 protected:
  ~IWMWriterPreprocess() = default;
};
constexpr IID IID_IWMWriterPreprocess = IWMWriterPreprocess::iid;

// A new writer holding one reference for the caller; pUnkCert must be null.
HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter);
