// The encoding passes: the optional preprocessing pass, then every sample of every source stream
// to the writer in presentation-time order.
#include <cstdio>

#include "engine/Converter.h"
#include "engine/ProgressRuler.h"

namespace {

constexpr QWORD kUnitsPerSecond = 10000000;

// Audio is read in half-second blocks, video a frame at a time.
LONG SamplesPerRead(const SourceStream& stream) {
  if (stream.majorType == WMMEDIATYPE_Audio) {
    const WAVEFORMATEX& wave = *stream.waveFormat;
    return static_cast<LONG>(wave.nAvgBytesPerSec * 4 /
                             (static_cast<DWORD>(wave.wBitsPerSample) * wave.nChannels));
  }
  if (stream.majorType == WMMEDIATYPE_Video)
    return AVISTREAMREAD_CONVENIENT;
  return 0;
}

// What one read delivered: b bytes (0 without data) and n samples; the filled sample, if any.
struct ReadResult {
  LONG bytes = 0;
  LONG samples = 0;
  ComPtr<INSSBuffer> sample;
};

// A size query, then, when there is data, a read into a sample allocated from the writer.
HRESULT ReadSample(IWMWriter* writer, const SourceStream& stream, DWORD position,
                   ReadResult* result) {
  HRESULT hr = AVIStreamRead(stream.aviStream, static_cast<LONG>(position), SamplesPerRead(stream),
                             nullptr, 0, &result->bytes, &result->samples);
  if (FAILED(hr) || result->bytes <= 0)
    return hr;
  hr = writer->AllocateSample(static_cast<DWORD>(result->bytes),
                              result->sample.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;
  BYTE* data = nullptr;
  DWORD length = 0;
  hr = result->sample->GetBufferAndLength(&data, &length);
  if (FAILED(hr))
    return hr;
  LONG bytesRead = 0;
  hr = AVIStreamRead(stream.aviStream, static_cast<LONG>(position), result->samples, data,
                     result->bytes, &bytesRead, &result->samples);
  if (FAILED(hr))
    return hr;
  return result->sample->SetLength(static_cast<DWORD>(bytesRead));
}

// Moves a position and its time past a read of `samples` samples and `bytes` bytes. Video times
// count from the stream's first sample, and the product is formed in 128 bits: a rate and scale
// near 2^31 would overflow 64 bits within a few thousand frames.
void Advance(const SourceStream& stream, LONG samples, LONG bytes, DWORD* position, QWORD* time) {
  *position += static_cast<DWORD>(samples);
  if (stream.majorType == WMMEDIATYPE_Audio) {
    *time += static_cast<QWORD>(bytes) * kUnitsPerSecond / stream.waveFormat->nAvgBytesPerSec;
  } else {
    const unsigned __int128 units = static_cast<unsigned __int128>(*position - stream.startSample) *
                                    stream.streamInfo.dwScale * kUnitsPerSecond;
    *time = static_cast<QWORD>(units / stream.streamInfo.dwRate);
  }
}

// The samples a stream holds, from its first to its end.
QWORD StreamLength(const SourceStream& stream) {
  return stream.endSample - stream.startSample;
}

// The bar's position: done × 100 ÷ total, in floating point, truncated toward zero.
void SetProgress(HWND window, QWORD done, QWORD total) {
  const double position = static_cast<double>(done) * 100 / static_cast<double>(total);
  SendMessage(window, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(position)), 0);
}

// One pass's progress wherever it shows: the bar, the console, and the status window (each
// thousandth, so that the window's title follows without a message per sample).
class PassProgress {
 public:
  PassProgress(const CConverter& converter, const char* label, DWORD pass)
      : converter_(converter), ruler_(label), pass_(pass) {}

  void Advance(QWORD done, QWORD total, QWORD frames) {
    SetProgress(converter_.progressWindow, done, total);
    ruler_.Advance(done, total, frames);
    const QWORD step = total == 0 ? 0 : done * 1000 / total;
    if (converter_.statusWindow != nullptr && step != lastStep_) {
      lastStep_ = step;
      const EncodeProgress progress{pass_, converter_.multiPass ? 2u : 1u, done, total};
      SendMessage(converter_.statusWindow, WM_ENCODE_PROGRESS, 0,
                  reinterpret_cast<LPARAM>(&progress));
    }
  }
  void Finish() { ruler_.Finish(); }

 private:
  const CConverter& converter_;
  ProgressRuler ruler_;
  DWORD pass_;
  QWORD lastStep_ = ~QWORD{0};
};

void PrintBeginWritingFailure(HRESULT hr) {
  switch (hr) {
    case NS_E_VIDEO_CODEC_NOT_INSTALLED:
      std::printf("BeginWriting failed: Video Codec not installed\n");
      std::printf("BeginWriting failed: Error (hr=0x%08x)\n", hr);
      break;
    case NS_E_AUDIO_CODEC_NOT_INSTALLED:
      std::printf("BeginWriting failed: Audio Codec not installed\n");
      break;
    case NS_E_INVALID_OUTPUT_FORMAT:
      std::printf("BeginWriting failed: Invalid Output Format \n");
      break;
    case NS_E_VIDEO_CODEC_ERROR:
      std::printf("BeginWriting failed: An unexpected error occurred with the video codec \n");
      break;
    case NS_E_AUDIO_CODEC_ERROR:
      std::printf("BeginWriting failed: An unexpected error occurred with the audio codec \n");
      break;
    default:
      std::printf("BeginWriting failed: Error (hr=0x%08x)\n", hr);
  }
}

}  // namespace

HRESULT CConverter::WriteNextSample(SourceStream* stream) {
  if (stream == nullptr)
    return E_INVALIDARG;
  ReadResult read;
  HRESULT hr = ReadSample(writer, *stream, stream->nextSample, &read);
  if (FAILED(hr))
    return hr;
  if (read.sample) {
    hr = writer->WriteSample(stream->inputNumber, stream->sampleTime, 0, read.sample.Get());
    if (FAILED(hr))
      return hr;
  } else if (stream->majorType == WMMEDIATYPE_Video) {
    read.samples = 1;  // a dropped frame: nothing to write, but it takes its time
  } else {
    // Audio that yields no data has nothing more to give: the stream ends here.
    stream->nextSample = stream->endSample;
    return hr;
  }
  Advance(*stream, read.samples, read.bytes, &stream->nextSample, &stream->sampleTime);
  return hr;
}

HRESULT CConverter::Preprocess() {
  if (!multiPass)
    return E_FAIL;
  if (writer == nullptr || writerPreprocess == nullptr)
    return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (SourceStream* stream = sources.First(); stream != nullptr && SUCCEEDED(hr);
       stream = sources.Next(stream)) {
    if (stream->majorType != WMMEDIATYPE_Audio && stream->majorType != WMMEDIATYPE_Video)
      continue;
    DWORD passes = 0;
    hr = writerPreprocess->GetMaxPreprocessingPasses(stream->inputNumber, 0, &passes);
    if (FAILED(hr))
      return hr;
    if (passes == 0)
      continue;
    hr = writerPreprocess->SetNumPreprocessingPasses(stream->inputNumber, 0, passes);
    if (FAILED(hr))
      return hr;
    PassProgress progress(*this, "preprocess: ", 1);
    for (DWORD pass = 0; pass < passes; ++pass) {
      hr = writerPreprocess->BeginPreprocessingPass(stream->inputNumber, 0);
      if (FAILED(hr))
        return hr;
      DWORD position = stream->startSample;
      QWORD time = 0;
      while (position < stream->endSample) {
        ReadResult read;
        hr = ReadSample(writer, *stream, position, &read);
        if (FAILED(hr))
          return hr;
        if (read.sample) {
          hr = writerPreprocess->PreprocessSample(stream->inputNumber, time, 0, read.sample.Get());
          if (FAILED(hr))
            return hr;
        } else {
          read.samples = 1;
          read.bytes = 0;
        }
        Advance(*stream, read.samples, read.bytes, &position, &time);
        if (stopRequested)
          break;
        const QWORD done = position - stream->startSample;
        progress.Advance(done, StreamLength(*stream),
                         stream->majorType == WMMEDIATYPE_Video ? done : 0);
      }
      hr = writerPreprocess->EndPreprocessingPass(stream->inputNumber, 0);
      if (FAILED(hr))
        return hr;
    }
    progress.Finish();
  }
  return hr;
}

HRESULT CConverter::Convert() {
  if (writer == nullptr)
    return E_INVALIDARG;
  HRESULT hr = writer->BeginWriting();
  if (FAILED(hr)) {
    PrintBeginWritingFailure(hr);
    return EndOutput(hr);
  }
  if (multiPass) {
    hr = Preprocess();
    if (FAILED(hr)) {
      if (hr == NS_E_INVALID_NUM_PASSES) {
        std::printf("Preprocessing failed: Invalid preprocessing passes. Don't use -m option\n");
      } else {
        std::printf("Preprocessing failed: Error (hr=0x%08x)\n", hr);
      }
      writer->EndWriting();
      return EndOutput(hr);
    }
  }

  QWORD total = 0;
  for (SourceStream* s = sources.First(); s != nullptr; s = sources.Next(s))
    total += StreamLength(*s);
  DWORD written = 0;
  QWORD frames = 0;
  PassProgress progress(*this, "convert:    ", multiPass ? 2 : 1);
  while (!sources.Empty()) {
    SourceStream* earliest = sources.First();
    for (SourceStream* s = sources.Next(earliest); s != nullptr; s = sources.Next(s)) {
      if (s->sampleTime < earliest->sampleTime)
        earliest = s;
    }
    if (earliest->nextSample >= earliest->endSample) {
      sources.Remove(earliest);
      continue;
    }
    const DWORD before = earliest->nextSample;
    hr = WriteNextSample(earliest);
    if (FAILED(hr)) {
      if (hr == NS_E_INVALID_NUM_PASSES) {
        std::printf("WriteSample failed: Invalid preprocessing passes. Use -m option\n");
      } else {
        std::printf("WriteSample failed: Error (hr=0x%08x)\n", hr);
      }
      writer->EndWriting();
      return EndOutput(hr);
    }
    written += earliest->nextSample - before;
    if (earliest->majorType == WMMEDIATYPE_Video)
      frames += earliest->nextSample - before;
    if (stopRequested)
      break;
    progress.Advance(written, total, frames);
  }
  progress.Finish();
  hr = writer->EndWriting();
  if (FAILED(hr))
    std::printf("EndWriting failed: Error (hr=0x%08x)\n", hr);
  return EndOutput(hr);
}
