/*
 * Implements the writer that turns samples into one ASF file, plus its optional first pass for
 * two-pass VBR streams. SetProfile creates one input per stream, SetInputProps may change an
 * input's type, and BeginWriting tries every encoder and creates the file. Preprocessing passes
 * fit between BeginWriting and the first WriteSample, which opens the main encoders, writes the
 * header and gives each input a pipeline feeding the shared muxer. EndWriting finishes the
 * pipelines before it closes the muxer. Each public method checks state_ or its arguments first,
 * and most do their work inside Guarded.
 */
#include "platform/wmf/writer_object.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/win32/strings.h"
#include "platform/wmf/input_format.h"
#include "platform/wmf/input_props.h"
#include "platform/wmf/language_code.h"
#include "platform/wmf/log.h"
#include "platform/wmf/profile_object.h"
#include "platform/wmf/sample_buffer.h"
#include "platform/wmf/status.h"

namespace wmf {
namespace {

// Room for a few frames or two half-second audio blocks: enough for the threads to overlap.
constexpr size_t kVideoQueue = 4;
constexpr size_t kAudioQueue = 2;

size_t QueueCapacity(const StreamSettings& stream) {
  return stream.type == WMMEDIATYPE_Video ? kVideoQueue : kAudioQueue;
}
// A stream whose samples end this far (100 ns) behind another's has ended: it is drained, so that
// its last packets reach the file in time order and the others no longer wait for it. Slow video
// (a frame every few seconds) is given this many of its frame durations instead, when longer.
constexpr QWORD kSilence = 30000000;
constexpr QWORD kSilentFrames = 3;

// No exception leaves an API function.
template <class F>
HRESULT Guarded(F&& f) {
  // A lambda's own HRESULT passes through unchanged; only exceptions are translated. Members
  // changed before a throw stay changed, which is why SetProfile and DoBeginWriting build their
  // results in locals and assign members last.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Checks the folder alone; whether the file itself can be created shows in BeginWriting. A bare
// "a.wmv" lies in the current directory and passes without a check, "/a.wmv" is checked against
// "/", and "out/a.wmv" against "out".
bool FolderExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return true;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What an input takes until it is told otherwise: 16-bit PCM at the stream's rate and channels,
// or bottom-up RGB24 at the stream's frame size.
MediaTypeBlock DefaultInputType(const StreamSettings& stream) {
  WM_MEDIA_TYPE type{};
  type.majortype = stream.type;
  type.bFixedSizeSamples = TRUE;
  if (stream.type == WMMEDIATYPE_Audio) {
    const WAVEFORMATEX* out = stream.mediaType.FormatAs<WAVEFORMATEX>();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    // A missing format or a zero field falls back to stereo at 44100 Hz. That gives a block of 2 *
    // 2 = 4 bytes and 44100 * 4 = 176400 bytes per second.
    wave.nChannels = out != nullptr && out->nChannels > 0 ? out->nChannels : 2;
    wave.nSamplesPerSec = out != nullptr && out->nSamplesPerSec > 0 ? out->nSamplesPerSec : 44100;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<WORD>(wave.nChannels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    type.subtype = WMMEDIASUBTYPE_PCM;
    type.lSampleSize = wave.nBlockAlign;
    type.formattype = WMFORMAT_WaveFormatEx;
    type.cbFormat = sizeof wave;
    type.pbFormat = reinterpret_cast<BYTE*>(&wave);
    return MediaTypeBlock(type);
  }
  const WMVIDEOINFOHEADER* out = stream.mediaType.FormatAs<WMVIDEOINFOHEADER>();
  if (out == nullptr)
    return {};
  // Works on a copy, so the stream's own header keeps its values while the copy is turned into
  // RGB24. Fields not set below, such as AvgTimePerFrame, carry over from the profile.
  WMVIDEOINFOHEADER info = *out;
  // The profile's numbers come from the user: sizes are worked out in 64 bits, and a size that
  // no frame can have is left for BeginWriting to refuse.
  const int64_t height = std::min<int64_t>(std::abs(int64_t{info.bmiHeader.biHeight}), INT32_MAX);
  // A positive height marks a bottom-up image. The magnitude of INT32_MIN is 2147483648, one more
  // than a LONG can hold, hence the clamp to INT32_MAX.
  info.bmiHeader.biHeight = static_cast<LONG>(height);
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to whole 32-bit words: a width of 321 needs 963 bytes, and (7704 + 31) / 32 =
  // 241 words make 964.
  const int64_t stride = ((int64_t{info.bmiHeader.biWidth} * 24 + 31) / 32) * 4;
  const int64_t imageSize = stride * height;
  // Zero stands for a size that is negative, empty or too large for a DWORD.
  info.bmiHeader.biSizeImage =
      imageSize > 0 && imageSize <= int64_t{UINT32_MAX} ? static_cast<DWORD>(imageSize) : 0;
  info.bmiHeader.biClrUsed = 0;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  type.subtype = WMMEDIASUBTYPE_RGB24;
  type.lSampleSize = info.bmiHeader.biSizeImage;
  type.formattype = WMFORMAT_VideoInfo;
  type.cbFormat = sizeof info;
  type.pbFormat = reinterpret_cast<BYTE*>(&info);
  return MediaTypeBlock(type);
}

// What the file's header states about a stream before its real rates are measured.
AsfStreamTargets AsfTargetsOf(const StreamSettings& stream) {
  // An absent property reads as 0, so a stream counts as VBR only when the property is there and
  // not zero. The peak window is set for VBR streams alone.
  AsfStreamTargets t;
  t.language = AsfLanguageTag(stream.language);
  t.bitrate = stream.bitrate;
  t.bufferWindowMs = stream.bufferWindow;
  t.vbr = stream.properties.Number(g_wszVBREnabled).value_or(0) != 0;
  if (t.vbr)
    t.peakBufferWindowMs = stream.properties.Number(g_wszVBRBufferWindowMax).value_or(0);
  return t;
}

}  // namespace

// Replaces all inputs, so types set with SetInputProps and pass counts chosen for an earlier
// profile are gone and must be set again.
HRESULT WriterObject::SetProfile(IWMProfile* pProfile) {
  if (pProfile == nullptr)
    return E_POINTER;
  if (state_ != State::kConfiguring)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] {
    IProfileStreams* source = nullptr;
    // The streams are read through IProfileStreams, not through IWMProfile itself; a profile
    // object that doesn't offer that interface is refused.
    if (FAILED(pProfile->QueryInterface(IProfileStreams::iid, reinterpret_cast<void**>(&source))))
      return E_INVALIDARG;
    ComPtr<IProfileStreams> streams = ComPtr<IProfileStreams>::Attach(source);
    std::vector<Input> inputs(streams->Streams().size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      inputs[i].stream = streams->Streams()[i];
      inputs[i].inputType = DefaultInputType(inputs[i].stream);
    }
    // Swapped in only when every input is complete, so a failure on the way leaves the previous
    // profile's inputs in place.
    inputs_ = std::move(inputs);
    profileSet_ = true;
    return S_OK;
  });
}

HRESULT WriterObject::SetOutputFilename(const WCHAR* pwszFilename) {
  if (pwszFilename == nullptr || pwszFilename[0] == 0)
    return E_INVALIDARG;
  if (state_ != State::kConfiguring)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] {
    std::string path;
    if (!WideToUtf8(pwszFilename, &path))
      return E_INVALIDARG;
    if (!FolderExists(path)) {
      Note("the folder of %s does not exist", path.c_str());
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    path_ = std::move(path);
    return S_OK;
  });
}

HRESULT WriterObject::GetInputCount(DWORD* pcInputs) {
  if (pcInputs == nullptr)
    return E_POINTER;
  // A writer without a profile gives an error rather than a count of 0, which is what a profile
  // without streams reports.
  if (!profileSet_)
    return NS_E_INVALID_REQUEST;
  *pcInputs = static_cast<DWORD>(inputs_.size());
  return S_OK;
}

HRESULT WriterObject::GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) {
  if (ppInput == nullptr)
    return E_POINTER;
  *ppInput = nullptr;
  // Before SetProfile the list is empty, so this check also refuses every index then.
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  return Guarded([&] {
    const Input& input = inputs_[dwInputNum];
    *ppInput = new InputProps(input.stream, input.inputType);
    return S_OK;
  });
}

HRESULT WriterObject::SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) {
  if (pInput == nullptr)
    return E_POINTER;
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  if (state_ != State::kConfiguring)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] { return DoSetInputProps(dwInputNum, pInput); });
}

// Fetches the type in two calls, the first with a null pointer to learn the size. The input takes
// the new type only after all checks have passed; a refused one leaves the earlier type in force.
HRESULT WriterObject::DoSetInputProps(DWORD number, IWMInputMediaProps* props) {
  DWORD size = 0;
  HRESULT hr = props->GetMediaType(nullptr, &size);
  if (FAILED(hr))
    return hr;
  // Anything smaller could not be read as the structure, and the subtraction from size further
  // down would wrap around.
  if (size < sizeof(WM_MEDIA_TYPE))
    return NS_E_INVALID_INPUT_FORMAT;
  std::vector<BYTE> bytes(size);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
  hr = props->GetMediaType(type, &size);
  if (FAILED(hr))
    return hr;
  // A format said to run past the block that holds it would be read beyond its end.
  if (type->cbFormat > size - sizeof(WM_MEDIA_TYPE) &&
      type->pbFormat == reinterpret_cast<BYTE*>(type + 1))
    return NS_E_INVALID_INPUT_FORMAT;
  Input& input = inputs_[number];
  MediaTypeBlock block(*type);
  // The profile fixes whether an input is audio or video; only the format within that kind can
  // change.
  if (!(block.Type().majortype == input.stream.type))
    return NS_E_INVALID_INPUT_FORMAT;
  // The parsed values are dropped. Only the result counts here: it tells whether this type can be
  // read as an input.
  if (input.stream.type == WMMEDIATYPE_Audio) {
    AudioInput audio;
    hr = ReadAudioInput(block, &audio);
  } else {
    VideoInput video;
    hr = ReadVideoInput(block, &video);
  }
  if (FAILED(hr))
    return hr;
  input.inputType = std::move(block);
  return S_OK;
}

HRESULT WriterObject::BeginWriting() {
  if (state_ != State::kConfiguring)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] { return DoBeginWriting(); });
}

// Changes no member until every check has passed and the file is created, so after a failure the
// writer is still configuring and the caller can correct its settings and call again.
HRESULT WriterObject::DoBeginWriting() {
  if (!profileSet_ || path_.empty())
    return NS_E_INVALID_REQUEST;
  if (inputs_.empty()) {
    Note("a profile without streams gives no file");
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  // Every encoder is tried with its settings now, so that a refusal is BeginWriting's.
  for (Input& input : inputs_) {
    if (input.inputType.Empty())
      return NS_E_INVALID_INPUT_FORMAT;
    // Destroyed at the end of each round, so one trial encoder at a time is open; the main
    // encoders are created anew in StartEncoding.
    std::unique_ptr<StreamEncoder> trial;
    HRESULT hr = CreateStreamEncoder(input.stream, input.inputType, &trial);
    // A two-pass stream has no statistics yet, so it is tried as a first pass, which needs none.
    if (SUCCEEDED(hr))
      hr = trial->Open(NeedsPreprocessing(input.stream) ? EncodePass::kFirst : EncodePass::kSingle,
                       {});
    if (FAILED(hr))
      return hr;
  }
  auto muxer = std::make_unique<AsfMuxer>();
  HRESULT hr = muxer->Create(path_);
  if (FAILED(hr))
    return hr;
  muxer_ = std::move(muxer);
  state_ = State::kWriting;
  return S_OK;
}

HRESULT WriterObject::OpenMainEncoder(Input& input, bool fallback,
                                      std::unique_ptr<StreamEncoder>* encoder) {
  // passDone is set only by a pass that finished without error. Without it the main pass is
  // refused, unless EndWriting asks for the fallback.
  if (NeedsPreprocessing(input.stream) && !input.passDone && !fallback) {
    Note("stream %u is two-pass VBR and had no preprocessing pass", input.stream.number);
    return NS_E_INVALID_NUM_PASSES;
  }
  HRESULT hr = CreateStreamEncoder(input.stream, input.inputType, encoder);
  if (FAILED(hr))
    return hr;
  // Both are needed: a caller may finish a pass and then set the number of passes back to 0, and
  // the stream is then encoded in a single pass.
  const bool second = input.passDone && input.passes > 0;
  return (*encoder)->Open(second ? EncodePass::kSecond : EncodePass::kSingle, input.stats);
}

// Works in three rounds over the inputs, because the header needs the format of every stream and a
// format is known only from an open encoder. Pipelines come last, so no packet can reach the muxer
// before the header.
HRESULT WriterObject::StartEncoding(bool fallback) {
  std::vector<std::unique_ptr<StreamEncoder>> encoders(inputs_.size());
  std::vector<int> indexes(inputs_.size());
  for (size_t i = 0; i < inputs_.size(); ++i) {
    HRESULT hr = OpenMainEncoder(inputs_[i], fallback, &encoders[i]);
    if (FAILED(hr))
      return hr;
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const StreamSettings& stream = inputs_[i].stream;
    AsfStreamTargets targets = AsfTargetsOf(stream);
    if (targets.language.empty() && !stream.language.empty()) {
      std::string text;
      WideToUtf8(stream.language, &text);
      Note("the language \"%s\" has no code the file can hold; stream %u gets none", text.c_str(),
           stream.number);
    }
    HRESULT hr = muxer_->AddStream(encoders[i]->Format(), targets, &indexes[i]);
    if (FAILED(hr))
      return hr;
  }
  HRESULT hr = muxer_->WriteHeader();
  if (FAILED(hr))
    return hr;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const size_t capacity = QueueCapacity(inputs_[i].stream);
    // The pipeline takes over the encoder but only borrows the muxer, which must stay alive until
    // the pipelines are reset in DoEndWriting. The index is the one AddStream gave for this
    // stream.
    inputs_[i].pipeline =
        std::make_unique<InputPipeline>(std::move(encoders[i]), muxer_.get(), indexes[i], capacity);
  }
  state_ = State::kEncoding;
  return S_OK;
}

// Encoding runs on other threads, so an error there surfaces at the next WriteSample, whichever
// input that call is for. With several failures, the lowest input number wins.
HRESULT WriterObject::PipelineFailure() const {
  for (const Input& input : inputs_) {
    if (input.pipeline && FAILED(input.pipeline->Status()))
      return input.pipeline->Status();
  }
  return S_OK;
}

// In 100 ns units, and 0 when the format doesn't tell. Video ignores length and uses the profile's
// frame time. For 16-bit stereo at 44100 Hz, 44100 bytes are 11025 blocks, and 11025 * 10000000 /
// 44100 = 2500000, a quarter of a second.
QWORD WriterObject::SampleDuration(const Input& input, DWORD length) const {
  if (!(input.stream.type == WMMEDIATYPE_Audio)) {
    const WMVIDEOINFOHEADER* video = input.stream.mediaType.FormatAs<WMVIDEOINFOHEADER>();
    return video != nullptr && video->AvgTimePerFrame > 0
               ? static_cast<QWORD>(video->AvgTimePerFrame)
               : 0;
  }
  AudioInput audio;
  if (FAILED(ReadAudioInput(input.inputType, &audio)))
    return 0;
  return static_cast<QWORD>(length / audio.blockAlign) * 10000000 /
         static_cast<QWORD>(audio.sampleRate);
}

// One limit serves all streams. At 25 frames a second three frames last 1200000, so the 30000000
// (3 s) stands; with a frame every 5 s the limit becomes 150000000 (15 s).
QWORD WriterObject::SilenceLimit() const {
  QWORD silence = kSilence;
  for (const Input& input : inputs_) {
    if (!(input.stream.type == WMMEDIATYPE_Audio))
      silence = std::max(silence, kSilentFrames * SampleDuration(input, 0));
  }
  return silence;
}

// With a limit of 30000000, a stream that ended at 65000000 is closed once another brings a sample
// at 100000000, while one that ended at 70000000 stays open. A stream that never got a sample has
// endTime 0 and is closed by the same rule. Closing is final: WriteSample refuses later samples
// for it. Needs the pipelines StartEncoding creates.
void WriterObject::CloseSilentStreams(DWORD moving, QWORD time) {
  const QWORD silence = SilenceLimit();
  for (DWORD i = 0; i < inputs_.size(); ++i) {
    Input& other = inputs_[i];
    if (i != moving && other.endTime + silence < time && !other.pipeline->Closed())
      other.pipeline->Close();
  }
}

bool WriterObject::InPass() const {
  for (const Input& input : inputs_) {
    if (input.firstPass)
      return true;
  }
  return false;
}

HRESULT WriterObject::EndWriting() {
  if (state_ != State::kWriting && state_ != State::kEncoding)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] { return DoEndWriting(); });
}

// Keeps the first error but goes on through all steps, so every pipeline is finished and the file
// closed even when one stream failed. No method leads back from kEnded, so one object writes one
// file.
HRESULT WriterObject::DoEndWriting() {
  HRESULT result = S_OK;
  for (Input& input : inputs_)
    input.firstPass.reset();
  // Ended before any sample: the encoders still open so that the file has its streams.
  if (state_ == State::kWriting && !muxer_->HeaderWritten())
    result = StartEncoding(true);
  // Must come before the muxer is closed, since finishing a pipeline can still bring packets.
  // Inputs have no pipeline when StartEncoding failed early.
  for (Input& input : inputs_) {
    if (input.pipeline) {
      HRESULT hr = input.pipeline->Finish();
      if (SUCCEEDED(result))
        result = hr;
    }
  }
  HRESULT hr = muxer_->Close();
  if (SUCCEEDED(result))
    result = hr;
  for (Input& input : inputs_)
    input.pipeline.reset();
  state_ = State::kEnded;
  return result;
}

HRESULT WriterObject::AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) {
  if (ppSample == nullptr)
    return E_POINTER;
  *ppSample = SampleBuffer::Create(dwSampleSize, samplePool_);
  return *ppSample != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WriterObject::WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD,
                                  INSSBuffer* pSample) {
  if (pSample == nullptr)
    return E_POINTER;
  if (state_ != State::kWriting && state_ != State::kEncoding)
    return NS_E_INVALID_REQUEST;
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  // One open pass on any input blocks the main pass for all of them, because the first sample here
  // opens every encoder at once.
  if (InPass())
    return NS_E_INVALID_REQUEST;
  return Guarded([&] {
    // Encoding starts with the first sample rather than in BeginWriting, which leaves room for the
    // preprocessing passes in between.
    if (state_ == State::kWriting) {
      HRESULT hr = StartEncoding(false);
      if (FAILED(hr))
        return hr;
    }
    HRESULT hr = PipelineFailure();
    if (FAILED(hr))
      return hr;
    Input& input = inputs_[dwInputNum];
    if (input.pipeline->Closed()) {
      Note("stream %u fell more than %.1f s behind the others and was ended", input.stream.number,
           static_cast<double>(SilenceLimit()) / 10000000);
      return NS_E_INVALID_REQUEST;
    }
    DWORD length = 0;
    BYTE* data = nullptr;
    hr = pSample->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
      return hr;
    // The maximum keeps a sample that arrives with an earlier time from moving the stream's end
    // backwards.
    input.endTime = std::max(input.endTime, cnsSampleTime + SampleDuration(input, length));
    CloseSilentStreams(dwInputNum, cnsSampleTime);
    return input.pipeline->Push(cnsSampleTime, pSample);
  });
}

HRESULT WriterObject::GetMaxPreprocessingPasses(DWORD dwInputNum, DWORD, DWORD* pdwMaxNumPasses) {
  if (pdwMaxNumPasses == nullptr)
    return E_POINTER;
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  *pdwMaxNumPasses = MaxPreprocessingPasses(inputs_[dwInputNum].stream);
  return S_OK;
}

// May be called until the main pass starts. The count must be set before BeginPreprocessingPass,
// which refuses an input with 0 passes.
HRESULT WriterObject::SetNumPreprocessingPasses(DWORD dwInputNum, DWORD, DWORD dwNumPasses) {
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  if (state_ != State::kConfiguring && state_ != State::kWriting)
    return NS_E_INVALID_REQUEST;
  Input& input = inputs_[dwInputNum];
  if (dwNumPasses > MaxPreprocessingPasses(input.stream))
    return NS_E_INVALID_NUM_PASSES;
  input.passes = dwNumPasses;
  return S_OK;
}

// Opens a pipeline without a muxer and with index -1, as the pass yields statistics and nothing
// for the file. After a finished pass another may be run; its statistics replace the earlier ones.
HRESULT WriterObject::BeginPreprocessingPass(DWORD dwInputNum, DWORD) {
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  Input& input = inputs_[dwInputNum];
  if (state_ != State::kWriting || input.passes == 0 || input.firstPass)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] {
    std::unique_ptr<StreamEncoder> encoder;
    HRESULT hr = CreateStreamEncoder(input.stream, input.inputType, &encoder);
    if (SUCCEEDED(hr))
      hr = encoder->Open(EncodePass::kFirst, {});
    if (FAILED(hr))
      return hr;
    // The pass runs on the same threads as the main pass: reads, conversion and encoding overlap.
    input.firstPass = std::make_unique<InputPipeline>(std::move(encoder), nullptr, -1,
                                                      QueueCapacity(input.stream));
    return S_OK;
  });
}

HRESULT WriterObject::PreprocessSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD,
                                       INSSBuffer* pSample) {
  if (pSample == nullptr)
    return E_POINTER;
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  Input& input = inputs_[dwInputNum];
  // No state check is needed: a pass opens only in kWriting, WriteSample can't start the main pass
  // while it is open, and EndWriting drops it.
  if (!input.firstPass)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] { return input.firstPass->Push(cnsSampleTime, pSample); });
}

HRESULT WriterObject::EndPreprocessingPass(DWORD dwInputNum, DWORD) {
  if (dwInputNum >= inputs_.size())
    return E_INVALIDARG;
  Input& input = inputs_[dwInputNum];
  if (!input.firstPass)
    return NS_E_INVALID_REQUEST;
  return Guarded([&] {
    // Finish comes before the statistics are read, and they are copied out before the reset
    // destroys the pipeline holding the encoder. After a failed pass passDone keeps its earlier
    // value.
    HRESULT hr = input.firstPass->Finish();
    if (SUCCEEDED(hr)) {
      input.stats = input.firstPass->Encoder().FirstPassStats();
      input.passDone = true;
    }
    input.firstPass.reset();
    return hr;
  });
}

}  // namespace wmf

HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter) {
  if (ppWriter == nullptr)
    return E_POINTER;
  *ppWriter = nullptr;
  // Certificates are not supported, so the argument has to be null.
  if (pUnkCert != nullptr)
    return E_INVALIDARG;
  wmf::InstallFfmpegLog();
  *ppWriter = new (std::nothrow) wmf::WriterObject();
  return *ppWriter != nullptr ? S_OK : E_OUTOFMEMORY;
}
