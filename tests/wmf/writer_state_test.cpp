// The writer's refusals: misuse of its states, bad inputs, bad paths, settings no encoder takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

// Rgb24Frame uses the same format, depth and size. The tests rely on that match, so change the two
// together.
std::vector<BYTE> Rgb24Type() {
  return VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 176, 144);
}

// i picks the picture. The loops pass the frame's index here and write it at i * 400000, so
// content and time advance together.
std::vector<BYTE> Rgb24Frame(int i = 0) {
  return VideoFrame(WMMEDIASUBTYPE_RGB24, 24, 176, 144, i);
}

// EXPECT_EQ is used because the ASSERT macros return without a value and do not compile in a
// function that returns one. If adding the stream fails, the failure is recorded and the profile
// still goes back to the caller.
ComPtr<IWMProfile> VideoProfile(const VideoSpec& spec = {}) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  EXPECT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
  return profile;
}

// Each char becomes one UTF-16 unit with no decoding, so this is right for ASCII paths only.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Takes one writer through its whole life: set up, writing, failed, ended. The order of the calls
// matters, since the same call gets a different status in each state.
TEST(WriterState, MisuseGetsAStatus) {
  WriterSession session;
  ComPtr<IWMProfile> profile = VideoProfile();
  ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, TempPath("misuse.wmv")), S_OK);
  IWMWriter* w = session.writer();
  // Set up but not begun: samples and EndWriting are both refused, and the refusals must not stop
  // the BeginWriting that follows.
  EXPECT_EQ(session.Write(0, 0, Rgb24Frame()), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->EndWriting(), NS_E_INVALID_REQUEST);
  ASSERT_EQ(w->BeginWriting(), S_OK);
  EXPECT_EQ(w->BeginWriting(), NS_E_INVALID_REQUEST);
  // The profile has a single stream, so input 7 does not exist. While writing, a bad argument gets
  // its own status rather than the one for a wrong state.
  EXPECT_EQ(session.Write(7, 0, Rgb24Frame()), E_INVALIDARG);
  EXPECT_EQ(w->WriteSample(0, 0, 0, nullptr), E_POINTER);
  // Profile and file name are fixed from BeginWriting on.
  EXPECT_EQ(w->SetProfile(profile.Get()), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->SetOutputFilename(u"/tmp/x.wmv"), NS_E_INVALID_REQUEST);
  // A good frame still gets through, so none of the refusals above has put the writer into a
  // failed state.
  EXPECT_EQ(session.Write(0, 0, Rgb24Frame()), S_OK);
  // A frame shorter than the input type says: refused by the input's thread, reported next.
  EXPECT_EQ(session.Write(0, 400000, std::vector<BYTE>(100)), S_OK);
  // The short frame has 100 bytes where 176 x 144 x 3 = 76032 are due, yet its own Write returned
  // S_OK because the check runs on another thread. Up to eight more writes, i = 2 to 9, give the
  // error time to come back; the loop stops at the first one that reports it.
  HRESULT later = S_OK;
  for (int i = 2; i < 10 && SUCCEEDED(later); ++i)
    later = session.Write(0, i * 400000ull, Rgb24Frame(i));
  EXPECT_EQ(later, E_INVALIDARG);
  // EndWriting repeats the stored error but ends the session all the same, so the next Write and a
  // second EndWriting are refused as out of state.
  EXPECT_EQ(w->EndWriting(), E_INVALIDARG);
  EXPECT_EQ(session.Write(0, 0, Rgb24Frame()), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->EndWriting(), NS_E_INVALID_REQUEST);
}

TEST(WriterState, InputsFollowTheProfile) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  DWORD count = 0;
  // Inputs come from the profile, so before SetProfile even their count is an error rather than
  // zero.
  EXPECT_EQ(writer->GetInputCount(&count), NS_E_INVALID_REQUEST);
  ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
  ASSERT_EQ(writer->GetInputCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  // Same order as the streams were added: audio is input 0, video is input 1.
  const char16_t* names[] = {u"AudioConnect", u"VideoConnect"};
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMInputMediaProps> props;
    ASSERT_EQ(writer->GetInputProps(i, props.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMStreamConfig> config;
    // The input's properties object also answers for IWMStreamConfig, which is where the
    // connection name is read.
    ASSERT_EQ(props.As(&config), S_OK);
    WORD length = 0;
    // The first call, with no buffer, only asks for the length; the second fills a string of that
    // size.
    ASSERT_EQ(config->GetConnectionName(nullptr, &length), S_OK);
    std::u16string name(length, u'\0');
    ASSERT_EQ(config->GetConnectionName(name.data(), &length), S_OK);
    // The length counts the terminating null. Left in, "AudioConnect" would have 13 characters and
    // never equal the 12-character literal.
    name.resize(length - 1);
    EXPECT_EQ(name, names[i]);
  }
  ComPtr<IWMInputMediaProps> none;
  // With two inputs the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(writer->GetInputProps(2, none.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

// Until told otherwise an input takes 16-bit PCM at the stream's rate, or RGB24 at its size.
TEST(WriterState, InputsStartWithATypeOfTheirOwn) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  // The rate and channel count asked for here, 22050 Hz and mono, are what the audio input's own
  // type has to show below.
  audio.formatIndex = FindAudioFormat(0, false, 0, 22050, 1, 32000);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
  const GUID subtypes[] = {WMMEDIASUBTYPE_PCM, WMMEDIASUBTYPE_RGB24};
  for (DWORD i = 0; i < 2; ++i) {
    ComPtr<IWMInputMediaProps> props;
    ASSERT_EQ(writer->GetInputProps(i, props.ReleaseAndGetAddressOf()), S_OK);
    DWORD size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    // One block holds the WM_MEDIA_TYPE and the format bytes that pbFormat points to, so it has to
    // outlive every use of type.
    std::vector<BYTE> block(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_TRUE(type->subtype == subtypes[i]);
    if (i == 0) {
      EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec, 22050u);
      EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(type->pbFormat)->nChannels, 1);
    } else {
      EXPECT_EQ(reinterpret_cast<WMVIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth, 176);
    }
  }
  // No input type has been set on this writer, so the frame below is accepted only if the default
  // really is RGB24 at 176 x 144.
  ASSERT_EQ(writer->SetOutputFilename(Wide(TempPath("defaults.wmv")).c_str()), S_OK);
  ASSERT_EQ(writer->BeginWriting(), S_OK);
  ComPtr<INSSBuffer> frame = Sample(writer.Get(), Rgb24Frame());
  // Video is input 1. The audio input never gets a sample, and EndWriting must succeed even so.
  EXPECT_EQ(writer->WriteSample(1, 0, 0, frame.Get()), S_OK);
  EXPECT_EQ(writer->EndWriting(), S_OK);
}

TEST(WriterState, OutputPathsAreChecked) {
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(writer->SetOutputFilename(u""), E_INVALIDARG);
  EXPECT_EQ(writer->SetOutputFilename(nullptr), E_INVALIDARG);
  // A missing folder is reported as soon as the path is set, with its own status, and not left for
  // BeginWriting to find.
  EXPECT_EQ(writer->SetOutputFilename(u"/no/such/folder/out.wmv"),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(writer->SetOutputFilename(Wide(TempPath("fine.wmv")).c_str()), S_OK);

  // A path that cannot be created: BeginWriting fails, never reports success.
  const std::string folder = TempPath("readonly");
  std::filesystem::create_directories(folder);
  // Read and search permission without write: the folder exists, so the path itself is accepted,
  // but no file can be created in it.
  chmod(folder.c_str(), 0500);
  const bool canWriteAnyway = access(folder.c_str(), W_OK) == 0;  // running as root
  WriterSession session;
  ComPtr<IWMProfile> profile = VideoProfile();
  // Permission bits do not stop root, so in that case the folder itself is named as the output: a
  // directory cannot be opened for writing by any user.
  const std::string blocked = canWriteAnyway ? folder : folder + "/out.wmv";
  ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, blocked), S_OK);
  EXPECT_TRUE(FAILED(session.writer()->BeginWriting()));
  // Gives write permission back, so that the folder does not stay locked for whatever uses or
  // removes it next.
  chmod(folder.c_str(), 0700);
}

// video selects the kind of stream in the profile, not the kind of type offered. The two differ on
// purpose in "audio type on video".
struct BadInputCase {
  const char* name;
  std::vector<BYTE> type;
  bool video;
};

TEST(WriterState, InputTypesItCannotReadAreRefused) {
  // Takes the block by value, so each case alters a copy of its own. change gets the header and
  // the format bytes, which are expected to follow straight after it.
  auto patched = [](std::vector<BYTE> block, auto change) {
    auto* t = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    change(t, block.data() + sizeof(WM_MEDIA_TYPE));
    return block;
  };
  // Each case breaks one thing in an otherwise usable type. For example, 16-bit stereo has a block
  // align of 2 x 2 = 4, so 3 contradicts the other fields, and a cbFormat of 20 is less than a
  // WMVIDEOINFOHEADER needs, although the bytes are still there.
  const BadInputCase cases[] = {
      {"MJPG",
       patched(Rgb24Type(),
               [](WM_MEDIA_TYPE* t, BYTE*) { t->subtype.Data1 = MakeFourCC('M', 'J', 'P', 'G'); }),
       true},
      {"RGB24 said to be 32-bit",
       patched(Rgb24Type(),
               [](WM_MEDIA_TYPE*, BYTE* f) {
                 // The subtype still says RGB24, so the two statements of the depth disagree.
                 reinterpret_cast<WMVIDEOINFOHEADER*>(f)->bmiHeader.biBitCount = 32;
               }),
       true},
      {"bitfields",
       patched(Rgb24Type(),
               [](WM_MEDIA_TYPE*, BYTE* f) {
                 reinterpret_cast<WMVIDEOINFOHEADER*>(f)->bmiHeader.biCompression = BI_BITFIELDS;
               }),
       true},
      {"zero width",
       patched(Rgb24Type(),
               [](WM_MEDIA_TYPE*, BYTE* f) {
                 reinterpret_cast<WMVIDEOINFOHEADER*>(f)->bmiHeader.biWidth = 0;
               }),
       true},
      {"short format", patched(Rgb24Type(), [](WM_MEDIA_TYPE* t, BYTE*) { t->cbFormat = 20; }),
       true},
      {"audio type on video", AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2), true},
      {"12-bit PCM", AudioInputType(WAVE_FORMAT_PCM, 12, 44100, 2), false},
      {"ADPCM", AudioInputType(2, 16, 44100, 2), false},
      {"16-bit float", AudioInputType(WAVE_FORMAT_IEEE_FLOAT, 16, 44100, 2), false},
      {"no channels", AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 0), false},
      {"wrong block align",
       patched(
           AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2),
           [](WM_MEDIA_TYPE*, BYTE* f) { reinterpret_cast<WAVEFORMATEX*>(f)->nBlockAlign = 3; }),
       false},
  };
  for (const BadInputCase& c : cases) {
    ComPtr<IWMProfile> profile = EmptyProfile();
    if (c.video)
      ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
    else
      ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
    WriterSession session;
    // The refusal has to come out of Setup, before any BeginWriting. EXPECT lets the remaining
    // cases run after a failure, and c.name tells which one it was.
    EXPECT_EQ(session.Setup(profile.Get(), {c.type}, TempPath("bad.wmv")),
              NS_E_INVALID_INPUT_FORMAT)
        << c.name;
  }
}

// In each block Setup succeeds and BeginWriting fails: output settings are judged only when
// writing starts.
TEST(WriterState, SettingsNoEncoderTakesFailBeginWriting) {
  {
    VideoSpec spec;
    // Only the stream is 20000 wide; the input type stays at 176 x 144 and is valid by itself.
    spec.width = 20000;
    WriterSession session;
    ComPtr<IWMProfile> profile = VideoProfile(spec);
    ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, TempPath("huge.wmv")), S_OK);
    EXPECT_EQ(session.writer()->BeginWriting(), NS_E_INVALID_OUTPUT_FORMAT);
  }
  {
    // WMA takes nothing below 24 kb/s.
    ComPtr<IWMProfile> profile = EmptyProfile();
    ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(profile->GetStream(0, config.ReleaseAndGetAddressOf()), S_OK);
    // This changes the stream object only; ReconfigStream has to hand it back to the profile
    // before a writer can see the new rate.
    config->SetBitrate(8000);
    ASSERT_EQ(profile->ReconfigStream(config.Get()), S_OK);
    WriterSession session;
    ASSERT_EQ(session.Setup(profile.Get(), {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2)},
                            TempPath("low.wma")),
              S_OK);
    EXPECT_EQ(session.writer()->BeginWriting(), NS_E_AUDIO_CODEC_ERROR);
  }
  {
    WriterSession session;
    ComPtr<IWMProfile> profile = EmptyProfile();
    // No streams means no inputs, hence the empty list of types. Such a profile is accepted until
    // BeginWriting.
    ASSERT_EQ(session.Setup(profile.Get(), {}, TempPath("empty.wmv")), S_OK);
    EXPECT_EQ(session.writer()->BeginWriting(), NS_E_INVALID_OUTPUT_FORMAT);
  }
}

// A stream of a later codec generation than this runtime writes.
TEST(WriterState, CodecsWithoutAnEncoderAreNotInstalled) {
  struct Case {
    bool video;
    DWORD code;
    HRESULT expected;
  };
  // Two different answers are told apart: some codes are recognised but have no encoder here,
  // while 'XYZ1' and plain PCM (0x0001) are not valid output formats at all.
  const Case cases[] = {{true, MakeFourCC('W', 'V', 'P', '2'), NS_E_VIDEO_CODEC_NOT_INSTALLED},
                        {true, MakeFourCC('W', 'M', 'V', 'A'), NS_E_VIDEO_CODEC_NOT_INSTALLED},
                        {true, MakeFourCC('X', 'Y', 'Z', '1'), NS_E_INVALID_OUTPUT_FORMAT},
                        {false, 0x0162, NS_E_AUDIO_CODEC_NOT_INSTALLED},
                        {false, 0x0001, NS_E_INVALID_OUTPUT_FORMAT}};
  for (const Case& c : cases) {
    ComPtr<IWMProfile> profile = EmptyProfile();
    if (c.video)
      ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
    else
      ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(profile->GetStream(0, config.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(config.As(&props), S_OK);
    DWORD size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<BYTE> block(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    // The FourCC or wave format tag sits in the first field of the subtype GUID. Nothing else in
    // the block is changed, so the expected status has to follow from the subtype.
    type->subtype.Data1 = c.code;
    ASSERT_EQ(props->SetMediaType(type), S_OK);
    ASSERT_EQ(profile->ReconfigStream(config.Get()), S_OK);
    WriterSession session;
    // An input type that is valid for the stream's kind, so Setup passes and only the output codec
    // is left to fail.
    const std::vector<BYTE> input =
        c.video ? Rgb24Type() : AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2);
    ASSERT_EQ(session.Setup(profile.Get(), {input}, TempPath("missing.wmv")), S_OK);
    EXPECT_EQ(session.writer()->BeginWriting(), c.expected) << std::hex << c.code;
  }
}

// /dev/full opens like a normal file but fails every write for lack of space, so BeginWriting can
// succeed and the error comes later.
TEST(WriterState, AWriteThatFailsIsNeverSuccess) {
  WriterSession session;
  ComPtr<IWMProfile> profile = VideoProfile();
  ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, "/dev/full"), S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  HRESULT hr = S_OK;
  // Which call meets the error first depends on buffering, so the loop stops at the first failure
  // and the check below also accepts one that shows up only in EndWriting.
  for (int i = 0; i < 100 && SUCCEEDED(hr); ++i)
    hr = session.Write(0, i * 400000ull, Rgb24Frame(i));
  const HRESULT end = session.writer()->EndWriting();
  EXPECT_EQ(FAILED(hr) ? hr : end, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
  // EndWriting has to fail even if a Write has already reported the error; a caller who looks only
  // at the last status must still learn of it.
  EXPECT_TRUE(FAILED(end));
}

TEST(WriterState, PreprocessingPassesByStreamKind) {
  struct Case {
    const char* name;
    bool vbr;
    // With vbr set, an empty value means two-pass VBR and a number means quality VBR in one pass.
    std::optional<DWORD> vbrQuality;
    DWORD maxPasses;
  };
  // CBR may use one pass but does not need it, two-pass VBR cannot do without it, and quality VBR
  // allows none.
  const Case cases[] = {
      {"CBR", false, {}, 1}, {"two-pass VBR", true, {}, 1}, {"quality VBR", true, 80, 0}};
  for (const Case& c : cases) {
    VideoSpec spec;
    spec.vbr = c.vbr;
    spec.vbrQuality = c.vbrQuality;
    ComPtr<IWMProfile> profile = EmptyProfile();
    ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
    ASSERT_EQ(AddVideoStream(profile.Get(), spec), S_OK);
    WriterSession session;
    ASSERT_EQ(
        session.Setup(profile.Get(), {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2), Rgb24Type()},
                      TempPath("passes.wmv")),
        S_OK);
    IWMWriterPreprocess* pre = session.preprocess();
    ASSERT_NE(pre, nullptr);
    // No case expects 9, so a call that returns S_OK without filling in the count is noticed.
    DWORD passes = 9;
    ASSERT_EQ(pre->GetMaxPreprocessingPasses(0, 0, &passes), S_OK);
    EXPECT_EQ(passes, 0u) << "audio, " << c.name;
    ASSERT_EQ(pre->GetMaxPreprocessingPasses(1, 0, &passes), S_OK);
    EXPECT_EQ(passes, c.maxPasses) << c.name;
    // One more than the maximum: 2 passes for CBR and two-pass VBR, 1 for quality VBR. Audio, on
    // input 0, already refuses 1.
    EXPECT_EQ(pre->SetNumPreprocessingPasses(1, 0, c.maxPasses + 1), NS_E_INVALID_NUM_PASSES);
    EXPECT_EQ(pre->SetNumPreprocessingPasses(0, 0, 1), NS_E_INVALID_NUM_PASSES);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    // A two-pass stream written without its pass.
    const HRESULT expected = c.vbr && !c.vbrQuality ? NS_E_INVALID_NUM_PASSES : S_OK;
    // The missing pass is reported by the first Write, not by BeginWriting. Unlike the short frame
    // in MisuseGetsAStatus it leaves no stored error, so EndWriting returns S_OK.
    EXPECT_EQ(session.Write(1, 0, Rgb24Frame()), expected) << c.name;
    EXPECT_EQ(session.writer()->EndWriting(), S_OK);
  }
}

// The order that works is BeginWriting, set the number of passes, begin the pass, preprocess, end
// the pass, write. The refused calls in between must not disturb it.
TEST(WriterState, PreprocessingCallsOutOfOrderGetAStatus) {
  VideoSpec spec;
  spec.vbr = true;
  WriterSession session;
  ComPtr<IWMProfile> profile = VideoProfile(spec);
  ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, TempPath("order.wmv")), S_OK);
  IWMWriterPreprocess* pre = session.preprocess();
  EXPECT_EQ(pre->BeginPreprocessingPass(0, 0), NS_E_INVALID_REQUEST);  // before BeginWriting
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  EXPECT_EQ(pre->BeginPreprocessingPass(0, 0), NS_E_INVALID_REQUEST);  // no passes set
  EXPECT_EQ(session.Preprocess(0, 0, Rgb24Frame()), NS_E_INVALID_REQUEST);
  EXPECT_EQ(pre->EndPreprocessingPass(0, 0), NS_E_INVALID_REQUEST);
  // The number of passes may still be set after BeginWriting, as long as no sample has been
  // written.
  ASSERT_EQ(pre->SetNumPreprocessingPasses(0, 0, 1), S_OK);
  ASSERT_EQ(pre->BeginPreprocessingPass(0, 0), S_OK);
  EXPECT_EQ(pre->BeginPreprocessingPass(0, 0), NS_E_INVALID_REQUEST);
  EXPECT_EQ(session.Write(0, 0, Rgb24Frame()), NS_E_INVALID_REQUEST);  // inside a pass
  // The missing input is reported as a bad argument even while a pass is open on input 0.
  EXPECT_EQ(pre->BeginPreprocessingPass(3, 0), E_INVALIDARG);
  ASSERT_EQ(session.Preprocess(0, 0, Rgb24Frame()), S_OK);
  ASSERT_EQ(pre->EndPreprocessingPass(0, 0), S_OK);
  // The same call was refused inside the pass; now that the pass has ended it goes through.
  ASSERT_EQ(session.Write(0, 0, Rgb24Frame()), S_OK);
  // The pass has run and a sample is written, so the number of passes can no longer change.
  EXPECT_EQ(pre->SetNumPreprocessingPasses(0, 0, 1), NS_E_INVALID_REQUEST);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
}

TEST(WriterState, AStreamFarBehindTheOthersIsEndedNotLost) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ASSERT_EQ(AddAudioStream(profile.Get(), AudioSpec{}), S_OK);
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  WriterSession session;
  ASSERT_EQ(
      session.Setup(profile.Get(), {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2), Rgb24Type()},
                    TempPath("late.wmv")),
      S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  // All the video first: once it is seconds ahead, the audio input has ended, and audio for
  // the start of the file is refused rather than dropped unseen.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(session.Write(1, i * 400000ull, Rgb24Frame(i)), S_OK);
  // Times are in units of 100 ns, so 400000 is 40 ms and the last of the 100 frames starts at 3.96
  // s. Audio for time 0 is now far too late.
  EXPECT_EQ(session.Write(0, 0, AudioSamples(WAVE_FORMAT_PCM, 16, 44100, 2, 0, 22050)),
            NS_E_INVALID_REQUEST);
  // The refusal concerns the audio input alone; the file can still be finished normally.
  EXPECT_EQ(session.writer()->EndWriting(), S_OK);
}

// The inner scope ends without EndWriting, so letting go of the session has to finish the file,
// and to do so before the scope is left, because the file is read straight afterwards.
TEST(WriterState, AWriterReleasedWhileWritingStillCompletesItsFile) {
  const std::string path = TempPath("released.wmv");
  {
    WriterSession session;
    ComPtr<IWMProfile> profile = VideoProfile();
    ASSERT_EQ(session.Setup(profile.Get(), {Rgb24Type()}, path), S_OK);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(session.Write(0, i * 400000ull, Rgb24Frame(i)), S_OK);
  }
  test_support::InspectedFile file = test_support::InspectAsf(path);
  ASSERT_NE(file.Video(), nullptr);
  // Ten frames in and ten decoded: none that was still queued at the release is lost.
  EXPECT_EQ(file.Video()->decodedFrames, 10);
}

TEST(WriterState, SampleBuffersKeepTheirLength) {
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<INSSBuffer> sample;
  ASSERT_EQ(writer->AllocateSample(1000, sample.ReleaseAndGetAddressOf()), S_OK);
  DWORD length = 0;
  ASSERT_EQ(sample->GetMaxLength(&length), S_OK);
  EXPECT_EQ(length, 1000u);
  // The size given to AllocateSample is a hard limit: one byte more is refused, and the buffer
  // does not grow.
  EXPECT_EQ(sample->SetLength(1001), E_INVALIDARG);
  EXPECT_EQ(sample->SetLength(10), S_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
  EXPECT_NE(data, nullptr);
  // GetBufferAndLength reports the length in use, 10, and not the capacity of 1000.
  EXPECT_EQ(length, 10u);
  IWMWriter* second = nullptr;
  // The first argument must be null; any object there is refused, and the output pointer has to be
  // null afterwards.
  EXPECT_EQ(WMCreateWriter(writer.Get(), &second), E_INVALIDARG);
  EXPECT_EQ(second, nullptr);
}

}  // namespace
}  // namespace wmf_test
