/*
 * Runs the converter over small AVI fixtures with a fake writer in place of the real one, then
 * checks the writer's call log, the sample times and the text printed. A test opens its streams
 * first, which also hands over the writer, and then converts with stdout captured. Writer and
 * converter are shared through the fixture, so a test can set failures or a stop before the run or
 * from a hook during it. Sample times are in units of 100 ns: 10,000,000 is one second.
 */
#include <algorithm>
#include <cstring>

#include "engine_test_support.h"
#include "fake_writer.h"

using namespace avi_fixture;
using Call = FakeWriter::Call;

namespace {

// 16-bit stereo 44,100 Hz audio: a read of half a second holds 22,050 sample frames.
Stream Audio44k(DWORD samples) {
  return Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 44100, 2, 16, samples, 4410);
}

class ConvertTest : public EngineTest {
 protected:
  // Opens the fixture and gives the converter the fake writer, inputs numbered in list order.
  void Open(const std::vector<Stream>& streams, bool multiPass = false) {
    const std::string path = WriteFixture("in.avi", streams);
    ASSERT_EQ(converter_.OpenSource(path.c_str()), S_OK);
    DWORD input = 0;
    for (SourceStream* s = converter_.sources.First(); s; s = converter_.sources.Next(s)) {
      // The log identifies streams by this number, so with audio listed before video, audio is
      // input 0 and video input 1.
      s->inputNumber = input++;
    }
    converter_.writer = writer_;
    // Each converter field that points at the writer gets a reference of its own. The one from new
    // stays with the fixture, so the log can still be read after the conversion.
    writer_->AddRef();
    if (multiPass) {
      converter_.multiPass = TRUE;
      // One object plays both roles, so the calls of preprocessing and of the main pass land in a
      // single log in the order they came.
      converter_.writerPreprocess = writer_;
      writer_->AddRef();
    }
  }

  // Returns the status and hands the printed text back through `output`, so that failing runs can
  // have their lines checked too.
  HRESULT Convert(std::string* output) {
    ::testing::internal::CaptureStdout();
    const HRESULT hr = converter_.Convert();
    *output = ::testing::internal::GetCapturedStdout();
    return hr;
  }

  // Gives back only the fixture's own reference. This body runs before converter_ is destroyed.
  ~ConvertTest() override { writer_->Release(); }

  FakeWriter* writer_ = new FakeWriter;
  CConverter converter_;
};

// The twelve leading spaces are as wide as the labels "convert:    " and "preprocess: ", so the
// marks line up with the scale. The labels stand ten columns apart for every 20 percent, one
// column for two percent: 40% starts at column 20, and the 51st mark falls under the 1 of 100%.
constexpr char kRuler[] = "            0%--------20%-------40%-------60%-------80%-------100%\n";

}  // namespace

TEST_F(ConvertTest, SamplesGoInTimeOrderAudioFirstOnTies) {
  Stream video = RgbVideo(16, 8, 24, 30);  // 1.2 s at 25 fps
  Open({Audio44k(44100), video});          // 1 s of audio
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);

  // Built by a merge of the two streams. Audio 0 and video 0 tie and audio goes first; frames 1 to
  // 12 follow, up to 4,800,000; the second audio read at 5,000,000 then comes before frame 13 at
  // 5,200,000. That makes 32 writes in all.
  std::vector<std::pair<DWORD, QWORD>> expected;  // (input, time)
  // Audio at 0, 0.5 s; video every 40 ms; on equal times audio goes first.
  QWORD audioTime = 0;
  QWORD nextVideo = 0;
  int frame = 0;
  while (audioTime < 10000000 || frame < 30) {
    if (audioTime < 10000000 && (frame >= 30 || audioTime <= nextVideo)) {
      expected.push_back({0, audioTime});
      audioTime += 5000000;
    } else {
      expected.push_back({1, nextVideo});
      // Computed from the frame number, not from the previous time.
      nextVideo = static_cast<QWORD>(++frame) * 400000;
    }
  }
  const auto writes = writer_->Writes();
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].input, expected[i].first) << i;
    EXPECT_EQ(writes[i].time, expected[i].second) << i;
  }
  EXPECT_EQ(writes[0].bytes.size(), 88200u);  // 22,050 frames × 4 bytes
  const Bytes audioBytes = Payload(Audio44k(44100));
  EXPECT_EQ(writes[0].bytes, Bytes(audioBytes.begin(), audioBytes.begin() + 88200));
  EXPECT_EQ(writer_->calls.front().call, Call::kBegin);
  EXPECT_EQ(writer_->calls.back().call, Call::kEnd);
  // The array's size counts the terminating zero, hence the - 1 here and below.
  EXPECT_EQ(output.substr(0, sizeof kRuler - 1), kRuler);
  EXPECT_EQ(output.substr(sizeof kRuler - 1, 12), "convert:    ");
  // One mark per two percent, 0 to 100, then the end of the line.
  EXPECT_EQ(output.substr(sizeof kRuler - 1 + 12), std::string(51, '*') + "\n");
}

// A progress bar that keeps every position it is sent.
class RecordingProgressBar : public WindowProcedure {
 public:
  LRESULT HandleMessage(UINT message, WPARAM position, LPARAM) override {
    if (message == PBM_SETPOS)
      positions.push_back(static_cast<int>(position));
    return 0;
  }
  std::vector<int> positions;
};

TEST_F(ConvertTest, ProgressIsTheShareOfSamplesWrittenTruncated) {
  Open({RgbVideo(8, 8, 24, 100)});
  RecordingProgressBar bar;
  // The converter reports progress by messages to this window, which passes them on to the local
  // `bar`. It is destroyed below while `bar` still exists.
  converter_.progressWindow = CreateWindowHandle(&bar, std::make_shared<MessageQueue>());
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  DestroyWindowHandle(converter_.progressWindow);
  ASSERT_EQ(bar.positions.size(), 100u);
  // With 100 frames, each one written adds exactly one percent: a position after every frame, from
  // 1 to 100.
  for (int frame = 1; frame <= 100; ++frame)
    EXPECT_EQ(bar.positions[frame - 1], frame);
}

TEST_F(ConvertTest, DroppedFramesTakeTheirTimeAndWriteNothing) {
  Stream video = RgbVideo(8, 8, 24, 4);
  // An empty chunk is how an AVI file marks a dropped frame.
  video.chunks[1].clear();
  Open({video});
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  const auto writes = writer_->Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].time, 0u);
  // Frame 1 would have been at 400,000. Frames 2 and 3 keep their own times instead of moving up,
  // so sound and picture stay together.
  EXPECT_EQ(writes[1].time, 800000u);
  EXPECT_EQ(writes[2].time, 1200000u);
  EXPECT_EQ(writes[2].bytes, video.chunks[3]);
}

TEST_F(ConvertTest, NoSourcesStillWritesTheRulerAndEndsWriting) {
  Open({});
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  // With no samples there are no marks, but the label and the line end are still printed.
  EXPECT_EQ(output, std::string(kRuler) + "convert:    \n");
  EXPECT_EQ(writer_->Count(Call::kEnd), 1);
}

TEST_F(ConvertTest, StopEndsTheMainPassAfterTheCurrentSample) {
  Open({RgbVideo(8, 8, 24, 20)});
  // The hook sets the flag during the third write's turn, so the converter must look at it before
  // it takes a fourth sample.
  writer_->afterSample = [this] {
    if (writer_->Count(Call::kWrite) == 3)
      converter_.stopRequested = true;
  };
  std::string output;
  // A stop is a normal end, not an error: writing is still ended and the progress line closed.
  ASSERT_EQ(Convert(&output), S_OK);
  EXPECT_EQ(writer_->Count(Call::kWrite), 3);
  EXPECT_EQ(writer_->calls.back().call, Call::kEnd);
  EXPECT_EQ(output.back(), '\n');
}

TEST_F(ConvertTest, PreprocessingRunsEveryPassFromTheStartAndKeepsThePositions) {
  writer_->maxPasses = 2;
  // 66,150 sample frames make three reads of 22,050, at 0, 0.5 and 1 second. With the five video
  // frames that gives the eight writes counted below.
  Open({Audio44k(22050 * 3), RgbVideo(8, 8, 24, 5)}, true);
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  // Per stream, in list order: two passes of all its samples, each from time 0.
  std::vector<std::pair<Call, QWORD>> preprocess;
  for (const auto& r : writer_->calls) {
    if (r.call == Call::kBeginPass || r.call == Call::kPreprocess) {
      preprocess.push_back({r.call, r.time});
    }
  }
  std::vector<std::pair<Call, QWORD>> expected;
  for (int pass = 0; pass < 2; ++pass) {
    expected.push_back({Call::kBeginPass, 0});
    for (QWORD t : {0ull, 5000000ull, 10000000ull})
      expected.push_back({Call::kPreprocess, t});
  }
  for (int pass = 0; pass < 2; ++pass) {
    expected.push_back({Call::kBeginPass, 0});
    for (QWORD f = 0; f < 5; ++f)
      expected.push_back({Call::kPreprocess, f * 400000});
  }
  EXPECT_EQ(preprocess, expected);
  // The main pass then writes every sample once, from the start.
  EXPECT_EQ(writer_->Count(Call::kWrite), 8);
  EXPECT_EQ(writer_->Writes().front().time, 0u);
  const std::string preprocessLine = std::string(kRuler) + "preprocess: ";
  EXPECT_EQ(output.find(preprocessLine), 0u);
  // The search from offset 1 skips the ruler at the very start, so a second one has to follow it.
  EXPECT_NE(output.find(preprocessLine, 1), std::string::npos);
}

TEST_F(ConvertTest, AStreamThatStartsLateIsTimedFromItsStartInBothPasses) {
  writer_->maxPasses = 1;
  Stream video = RgbVideo(8, 8, 24, 5);
  // Three frames are 1,200,000 in writer time, yet the first sample must come out at 0. Progress
  // has to leave out the start as well, or the marks would not end at 51.
  video.start = 3;
  Open({video}, true);
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  std::vector<QWORD> preprocessed;
  for (const auto& r : writer_->calls) {
    if (r.call == Call::kPreprocess)
      preprocessed.push_back(r.time);
  }
  const std::vector<QWORD> times = {0, 400000, 800000, 1200000, 1600000};
  EXPECT_EQ(preprocessed, times);
  std::vector<QWORD> written;
  for (const auto& w : writer_->Writes())
    written.push_back(w.time);
  EXPECT_EQ(written, times);
  // Both rulers reach their end: 51 marks each (0 % to 100 % in steps of two).
  const size_t convert = output.find("convert:    ");
  ASSERT_NE(convert, std::string::npos);
  // Neither the rulers nor the labels contain an asterisk, so all those between two offsets are
  // progress marks.
  const auto marks = [&](size_t from, size_t to) {
    return std::count(output.begin() + static_cast<long>(from),
                      output.begin() + static_cast<long>(to), '*');
  };
  EXPECT_EQ(marks(0, convert), 51);
  EXPECT_EQ(marks(convert, output.size()), 51);
}

TEST_F(ConvertTest, FrameTimesOfHugeRatesAndScalesDoNotOverflow) {
  // About 25 fps written as 2147483647 / 85899345: frame × scale × 10^7 passes 2^64 at frame
  // 21,475.
  Stream video = RgbVideo(2, 2, 24, 25000);
  video.rate = 2147483647;
  video.scale = 85899345;
  Open({video});
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  const auto writes = writer_->Writes();
  ASSERT_EQ(writes.size(), 25000u);
  // A product that wrapped at 64 bits would make the time fall back at frame 21,475, which breaks
  // the strict rise.
  for (size_t i = 1; i < writes.size(); ++i)
    ASSERT_LT(writes[i - 1].time, writes[i].time) << i;
  // The product for the last frame is about 2.147 × 10^19, past 2^64 (about 1.845 × 10^19), so it
  // is formed in 128 bits before the division. The rate is a hair above 25 fps, which puts the
  // result at 9,999,599,897 rather than 9,999,600,000.
  const auto expected =
      static_cast<QWORD>(static_cast<unsigned __int128>(24999) * 85899345 * 10000000 / 2147483647);
  EXPECT_EQ(writes.back().time, expected);
}

TEST_F(ConvertTest, StopDuringPreprocessingEndsEachPassAfterOneRead) {
  writer_->maxPasses = 2;
  Open({RgbVideo(8, 8, 24, 10)}, true);
  // Set before the run starts. The flag is looked at after a sample, not before, so both passes
  // and the main pass still handle one each, and it must stay set from one to the next.
  converter_.stopRequested = true;
  std::string output;
  ASSERT_EQ(Convert(&output), S_OK);
  EXPECT_EQ(writer_->Count(Call::kBeginPass), 2);
  EXPECT_EQ(writer_->Count(Call::kPreprocess), 2);
  EXPECT_EQ(writer_->Count(Call::kEndPass), 2);
  EXPECT_EQ(writer_->Count(Call::kWrite), 1);
  EXPECT_EQ(writer_->calls.back().call, Call::kEnd);
}

TEST_F(ConvertTest, BeginWritingFailuresAreNamed) {
  // The texts are compared whole, including the space before some line ends and the second line of
  // the first case. No ruler is expected, as the failure comes before any progress is printed.
  const struct {
    HRESULT status;
    const char* lines;
  } cases[] = {
      {NS_E_VIDEO_CODEC_NOT_INSTALLED,
       "BeginWriting failed: Video Codec not installed\n"
       "BeginWriting failed: Error (hr=0xc00d0bc4)\n"},
      {NS_E_AUDIO_CODEC_NOT_INSTALLED, "BeginWriting failed: Audio Codec not installed\n"},
      {NS_E_INVALID_OUTPUT_FORMAT, "BeginWriting failed: Invalid Output Format \n"},
      {NS_E_VIDEO_CODEC_ERROR,
       "BeginWriting failed: An unexpected error occurred with the video codec \n"},
      {NS_E_AUDIO_CODEC_ERROR,
       "BeginWriting failed: An unexpected error occurred with the audio codec \n"},
      {E_ACCESSDENIED, "BeginWriting failed: Error (hr=0x80070005)\n"},
  };
  Open({RgbVideo(8, 8, 24, 2)});
  for (const auto& c : cases) {
    writer_->beginStatus = c.status;
    // The cases share one converter and one log, so the log is emptied to make the count of kEnd
    // speak for this case alone.
    writer_->calls.clear();
    std::string output;
    EXPECT_EQ(Convert(&output), c.status);
    EXPECT_EQ(output, c.lines);
    EXPECT_EQ(writer_->Count(Call::kEnd), 0);  // nothing was begun
  }
}

TEST_F(ConvertTest, FailedWritesAndPassesEndWritingWithTheirLines) {
  Open({RgbVideo(8, 8, 24, 5)});
  // The second write fails. The log counts the attempt too, so two writes are expected and no
  // third.
  writer_->failingWrite = 2;
  // The same status gives opposite advice by phase: here, in the main pass, "Use -m option";
  // during preprocessing, "Don't use -m option".
  writer_->writeFailure = NS_E_INVALID_NUM_PASSES;
  std::string output;
  EXPECT_EQ(Convert(&output), NS_E_INVALID_NUM_PASSES);
  EXPECT_NE(output.find("WriteSample failed: Invalid preprocessing passes. Use -m option\n"),
            std::string::npos);
  EXPECT_EQ(writer_->calls.back().call, Call::kEnd);
  EXPECT_EQ(writer_->Count(Call::kWrite), 2);
}

TEST_F(ConvertTest, PreprocessingFailuresEndWritingWithTheirLines) {
  const struct {
    HRESULT status;
    const char* line;
  } cases[] = {
      {NS_E_INVALID_NUM_PASSES,
       "Preprocessing failed: Invalid preprocessing passes. Don't use -m option\n"},
      {E_OUTOFMEMORY, "Preprocessing failed: Error (hr=0x8007000e)\n"},
  };
  writer_->maxPasses = 1;
  Open({RgbVideo(8, 8, 24, 3)}, true);
  for (const auto& c : cases) {
    writer_->passesFailure = c.status;
    writer_->calls.clear();
    std::string output;
    EXPECT_EQ(Convert(&output), c.status);
    EXPECT_EQ(output, c.line);
    EXPECT_EQ(writer_->Count(Call::kWrite), 0);
    // Unlike a failed begin, a failure here comes after writing was begun, so it has to be ended
    // although no sample was written.
    EXPECT_EQ(writer_->calls.back().call, Call::kEnd);
  }
}

TEST(CConverterObject, AnsiToWideAndTeardown) {
  CConverter converter;
  WCHAR* wide = nullptr;
  EXPECT_EQ(CConverter::AnsiToWide(nullptr, &wide), E_INVALIDARG);
  EXPECT_EQ(CConverter::AnsiToWide("x", nullptr), E_INVALIDARG);
  ASSERT_EQ(CConverter::AnsiToWide("", &wide), S_OK);
  EXPECT_EQ(wide[0], u'\0');
  // On success the caller owns the array and must free it with delete[].
  delete[] wide;
  // The input is read as UTF-8: the two bytes C3 A9 become the single character U+00E9.
  ASSERT_EQ(CConverter::AnsiToWide("vid\xC3\xA9o.wmv", &wide), S_OK);
  EXPECT_EQ(std::u16string(wide), u"vid\u00e9o.wmv");
  delete[] wide;
  // C3 opens a two-byte sequence that the string's end cuts off. 1113 is the Windows error for
  // text with no Unicode translation.
  EXPECT_EQ(CConverter::AnsiToWide("bad\xC3", &wide), HRESULT_FROM_WIN32(1113));
  // The pointer still held the array freed above, so a failure has to reset it to null, or a
  // caller could free it twice.
  EXPECT_EQ(wide, nullptr);
  // This converter was given neither a source nor a writer, so each call must return an error
  // instead of following a null pointer.
  EXPECT_EQ(converter.Convert(), E_INVALIDARG);
  EXPECT_EQ(converter.Preprocess(), E_FAIL);
  EXPECT_EQ(converter.WriteNextSample(nullptr), E_INVALIDARG);
}
