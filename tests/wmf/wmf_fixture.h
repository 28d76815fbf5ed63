// Profiles built by hand through the runtime's interfaces, generated uncompressed input, and a
// writer driven the way the engine drives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "platform/wmf/wmsdk.h"

namespace wmf_test {

struct Rgb {
  BYTE r, g, b;
};
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 30, 220};

struct VideoSpec {
  DWORD codecIndex = 0;
  int width = 176;
  int height = 144;
  double fps = 25;
  DWORD bitrate = 250000;
  DWORD bufferWindow = 3000;
  DWORD quality = 50;
  DWORD keyFrameSeconds = 2;
  bool vbr = false;
  std::optional<DWORD> vbrQuality;
  std::optional<DWORD> peakBitrate;
  std::optional<DWORD> peakBuffer;
  std::optional<WORD> complexity;
  std::u16string language;
};

struct AudioSpec {
  DWORD codecIndex = 0;
  DWORD formatIndex = 0;
  bool vbr = false;
  DWORD passes = 0;
  std::u16string language;
};

ComPtr<IWMCodecInfo3> CodecInfo();
ComPtr<IWMProfile> EmptyProfile();
// Stream 2, "Video", "VideoConnect", from the codec's template, as the stream builders make it.
HRESULT AddVideoStream(IWMProfile* profile, const VideoSpec& spec);
// Stream 1, "Audio", "AudioConnect".
HRESULT AddAudioStream(IWMProfile* profile, const AudioSpec& spec);
// The index of a format of an audio codec under the given enumeration; -1 when none matches.
int FindAudioFormat(DWORD codecIndex, bool vbr, DWORD passes, DWORD rate, WORD channels,
                    DWORD bitrate);

// A media type block (record then format) for an uncompressed input.
std::vector<BYTE> VideoInputType(const GUID& subtype, int bitCount, int width, int height);
std::vector<BYTE> AudioInputType(WORD tag, int bits, int rate, int channels);
// One frame: top half `top`, bottom half `bottom`, with a moving bar and fine noise that make
// the encoder work; frame decides the bar's place and the noise.
std::vector<BYTE> VideoFrame(const GUID& subtype, int bitCount, int width, int height, int frame,
                             Rgb top = kRed, Rgb bottom = kBlue);
// A 440 Hz tone, `count` sample frames starting at sample `first`.
std::vector<BYTE> AudioSamples(WORD tag, int bits, int rate, int channels, int first, int count);

// A writer with a profile, its inputs' types and a file name, as the engine sets it up.
class WriterSession {
 public:
  HRESULT Setup(IWMProfile* profile, const std::vector<std::vector<BYTE>>& inputTypes,
                const std::string& path);
  IWMWriter* writer() const { return writer_.Get(); }
  IWMWriterPreprocess* preprocess() const;
  HRESULT Write(DWORD input, QWORD time, const std::vector<BYTE>& bytes);
  HRESULT Preprocess(DWORD input, QWORD time, const std::vector<BYTE>& bytes);

 private:
  ComPtr<IWMWriter> writer_;
  ComPtr<IWMWriterPreprocess> preprocess_;
};

// A sample buffer of the writer holding bytes.
ComPtr<INSSBuffer> Sample(IWMWriter* writer, const std::vector<BYTE>& bytes);

// A fresh path under the test's temporary folder.
std::string TempPath(const std::string& name);

// What a shell command prints on standard output, without the last line end; its exit status
// in *status when that is not null.
std::string CommandOutput(const std::string& command, int* status = nullptr);

}  // namespace wmf_test
