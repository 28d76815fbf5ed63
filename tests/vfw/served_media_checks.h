// Served streams compared with FFmpeg's own decode of the same file: every frame by its MD5 (read
// in order, then out of order), and the audio sample for sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/ffmpeg_cli.h"
#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {

inline BITMAPINFOHEADER BitmapOf(PAVISTREAM video) {
  BITMAPINFOHEADER header{};
  const Bytes format = FormatOf(video);
  if (format.size() >= sizeof header)
    std::memcpy(&header, format.data(), sizeof header);
  return header;
}

inline std::string ServedMd5(PAVISTREAM video, const BITMAPINFOHEADER& header, LONG n) {
  return ffmpeg_cli::ServedFrameMd5(header, ReadSamples(video, AVIStreamStart(video) + n, 1));
}

// Every frame in order, then jumps back and forth across key frames. FFmpeg converts to the
// served layout's pixel format unless `comparedAs` names another one of the same layout.
inline void ExpectFramesAsFfmpegDecodes(PAVISTREAM video, const std::string& path,
                                        const std::string& comparedAs = "") {
  const BITMAPINFOHEADER header = BitmapOf(video);
  const std::string pixelFormat =
      comparedAs.empty() ? ffmpeg_cli::PixelFormatOf(header) : comparedAs;
  ASSERT_FALSE(pixelFormat.empty()) << "served compression " << std::hex << header.biCompression;
  const std::vector<ffmpeg_cli::FrameHash> hashes = ffmpeg_cli::FrameMd5(path, pixelFormat);
  ASSERT_FALSE(hashes.empty()) << "FFmpeg cannot decode " << path;
  const LONG length = AVIStreamLength(video);
  EXPECT_EQ(length, hashes.back().pts - hashes.front().pts + 1);
  for (LONG n = 0; n < length; ++n)
    EXPECT_EQ(ServedMd5(video, header, n), ffmpeg_cli::HashShownAt(hashes, n)) << "frame " << n;
  const LONG middle = length / 2;
  for (LONG n : {length - 1, LONG{0}, middle, middle - 1, LONG{1}, middle + 7, length - 2}) {
    n = std::clamp<LONG>(n, 0, length - 1);
    EXPECT_EQ(ServedMd5(video, header, n), ffmpeg_cli::HashShownAt(hashes, n))
        << "frame " << n << " out of order";
  }
}

// All of the audio in reads of a convenient size, then a read that goes back.
inline void ExpectAudioAsFfmpegDecodes(PAVISTREAM audio, const std::string& path) {
  const Bytes format = FormatOf(audio);
  ASSERT_GE(format.size(), sizeof(WAVEFORMATEX));
  WAVEFORMATEX wave;
  std::memcpy(&wave, format.data(), sizeof wave);
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  ASSERT_EQ(wave.wBitsPerSample, 16);
  const std::vector<uint8_t> expected = ffmpeg_cli::DecodedPcm(path);
  ASSERT_FALSE(expected.empty()) << "FFmpeg cannot decode " << path;
  const LONG start = AVIStreamStart(audio);
  const LONG length = AVIStreamLength(audio);
  EXPECT_EQ(static_cast<size_t>(length) * wave.nBlockAlign, expected.size());
  Bytes served;
  for (LONG at = start; at < start + length;) {
    LONG samples = 0;
    const Bytes block = ReadSamples(audio, at, AVISTREAMREAD_CONVENIENT, &samples);
    ASSERT_GT(samples, 0);
    served.insert(served.end(), block.begin(), block.end());
    at += samples;
  }
  const auto differ = std::mismatch(served.begin(), served.end(), expected.begin(), expected.end());
  EXPECT_TRUE(differ.first == served.end() && differ.second == expected.end())
      << served.size() << " bytes served, " << expected.size() << " decoded by FFmpeg, first "
      << "difference at byte " << (differ.first - served.begin());
  const LONG back = length / 3;
  const Bytes again = ReadSamples(audio, start + back, 100);
  ASSERT_LE(static_cast<size_t>(back + 100) * wave.nBlockAlign, expected.size());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin() + back * wave.nBlockAlign));
}

}  // namespace vfw_test
