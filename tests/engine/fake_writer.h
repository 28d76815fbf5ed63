// A writer that encodes nothing: it records what the engine hands it, in order, and fails on
// request, so that the passes' sample order, times and failure lines can be checked exactly.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "platform/wmf/wmsdk.h"

// length_ is the part in use and data_ the capacity. SetLength refuses more than data_.size(), so
// length_ never passes the end and Bytes can copy that many bytes without a check of its own.
class FakeBuffer final : public ComObject<INSSBuffer> {
 public:
  // A new buffer counts as full and holds zeros, so a sample whose length is never set is recorded
  // with all its bytes.
  explicit FakeBuffer(DWORD size) : data_(size), length_(size) {}
  HRESULT GetLength(DWORD* length) override {
    *length = length_;
    return S_OK;
  }
  HRESULT SetLength(DWORD length) override {
    // A refused length leaves the old one standing. A buffer of 100 bytes takes 40 and later 100
    // again, since data_ is not resized, but answers E_INVALIDARG to 101.
    if (length > data_.size())
      return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override {
    *length = static_cast<DWORD>(data_.size());
    return S_OK;
  }
  HRESULT GetBuffer(BYTE** buffer) override {
    *buffer = data_.data();
    return S_OK;
  }
  HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
    *buffer = data_.data();
    *length = length_;
    return S_OK;
  }
  // A copy, so that a record keeps its bytes when the engine refills or releases the buffer after
  // the call.
  std::vector<BYTE> Bytes() const { return {data_.begin(), data_.begin() + length_}; }

 private:
  std::vector<BYTE> data_;
  DWORD length_;
};

class FakeWriter final : public ComObject<IWMWriter, IWMWriterPreprocess> {
 public:
  enum class Call { kBegin, kEnd, kWrite, kBeginPass, kPreprocess, kEndPass };
  // Fields that a call has no value for keep their defaults: kBegin and kEnd carry none, the two
  // pass calls only the input.
  struct Record {
    Call call;
    DWORD input = 0;
    QWORD time = 0;
    std::vector<BYTE> bytes;
  };

  std::vector<Record> calls;
  HRESULT beginStatus = S_OK;
  HRESULT endStatus = S_OK;
  // With the default of 0, SetNumPreprocessingPasses refuses a request for even one pass.
  DWORD maxPasses = 0;
  HRESULT passesFailure = S_OK;  // what SetNumPreprocessingPasses answers, when a failure
  // The write (counting from 0) that fails, with the status it fails with.
  int failingWrite = -1;
  HRESULT writeFailure = E_FAIL;
  // Runs after every write or preprocessed sample (a test can request a stop there).
  std::function<void()> afterSample;

  int Count(Call call) const {
    int n = 0;
    for (const auto& r : calls)
      n += r.call == call;
    return n;
  }
  std::vector<Record> Writes() const {
    std::vector<Record> out;
    for (const auto& r : calls) {
      if (r.call == Call::kWrite)
        out.push_back(r);
    }
    return out;
  }

  HRESULT SetProfile(IWMProfile*) override { return S_OK; }
  HRESULT SetOutputFilename(const WCHAR*) override { return S_OK; }
  HRESULT GetInputCount(DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetInputProps(DWORD, IWMInputMediaProps**) override { return E_NOTIMPL; }
  HRESULT SetInputProps(DWORD, IWMInputMediaProps*) override { return E_NOTIMPL; }
  HRESULT BeginWriting() override {
    // Logged before the status is returned, so a refused begin still shows in calls; EndWriting
    // does the same.
    Log(Call::kBegin);
    return beginStatus;
  }
  HRESULT EndWriting() override {
    Log(Call::kEnd);
    return endStatus;
  }
  HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override {
    *sample = new FakeBuffer(size);
    return S_OK;
  }
  HRESULT WriteSample(DWORD input, QWORD time, DWORD, INSSBuffer* sample) override {
    // The count goes up on the failing write too, so failingWrite = 2 fails the third write alone.
    // That write is not logged and does not run afterSample; -1 matches no write.
    if (writes_++ == failingWrite)
      return writeFailure;
    // The cast is unchecked: samples must come from this class's AllocateSample.
    Log(Call::kWrite, input, time, static_cast<FakeBuffer*>(sample)->Bytes());
    if (afterSample)
      afterSample();
    return S_OK;
  }
  HRESULT GetMaxPreprocessingPasses(DWORD, DWORD, DWORD* passes) override {
    *passes = maxPasses;
    return S_OK;
  }
  HRESULT SetNumPreprocessingPasses(DWORD, DWORD, DWORD passes) override {
    // A set passesFailure wins over the comparison with maxPasses.
    if (FAILED(passesFailure))
      return passesFailure;
    return passes > maxPasses ? NS_E_INVALID_NUM_PASSES : S_OK;
  }
  HRESULT BeginPreprocessingPass(DWORD input, DWORD) override {
    Log(Call::kBeginPass, input);
    return S_OK;
  }
  HRESULT PreprocessSample(DWORD input, QWORD time, DWORD, INSSBuffer* sample) override {
    Log(Call::kPreprocess, input, time, static_cast<FakeBuffer*>(sample)->Bytes());
    if (afterSample)
      afterSample();
    return S_OK;
  }
  HRESULT EndPreprocessingPass(DWORD input, DWORD) override {
    Log(Call::kEndPass, input);
    return S_OK;
  }

 private:
  void Log(Call call, DWORD input = 0, QWORD time = 0, std::vector<BYTE> bytes = {}) {
    calls.push_back(Record{call, input, time, std::move(bytes)});
  }

  int writes_ = 0;
};
