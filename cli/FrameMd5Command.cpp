// --framemd5: the MD5 of every sample AVIFile returns, in FFmpeg's framemd5 layout. Video is read
// a frame at a time, audio a convenient block at a time; samples are listed in time order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/AviStreams.h"
#include "cli/Commands.h"
#include "cli/Md5.h"
#include "platform/win32/media_formats.h"

namespace {

// A stream's place in the listing: next is the sample to read and end is one past the last, so the
// stream is finished when the two meet.
struct Cursor {
  OpenedStream* s;
  int64_t next;
  int64_t end;
  DWORD timeBaseNum;  // a sample lasts timeBaseNum / timeBaseDen seconds
  DWORD timeBaseDen;
};

Cursor MakeCursor(OpenedStream* s) {
  Cursor c{s, std::max<LONG>(0, AVIStreamStart(s->stream)), 0, s->info.dwScale, s->info.dwRate};
  c.end = c.next + std::max<LONG>(0, AVIStreamLength(s->stream));
  // The rate lies within the first 16 bytes of a wave format, so a shorter one keeps the stream's
  // own scale and rate. At 44100 samples per second the time base becomes 1/44100.
  if (s->info.fccType == streamtypeAUDIO && s->format.size() >= 16) {
    WAVEFORMATEX wave{};
    std::memcpy(&wave, s->format.data(), std::min(s->format.size(), sizeof wave));
    c.timeBaseNum = 1;
    c.timeBaseDen = wave.nSamplesPerSec;
  }
  // A zero here would wipe out a side of the products in Earlier and spoil the order, so such a
  // stream counts in whole seconds.
  if (c.timeBaseNum == 0 || c.timeBaseDen == 0)
    c.timeBaseNum = c.timeBaseDen = 1;
  return c;
}

// Which cursor's next sample comes first in time.
bool Earlier(const Cursor& a, const Cursor& b) {
  // Compares times by cross-multiplying, which avoids rounding. Frame 10 at 1/25 against sample
  // 17000 at 1/44100 gives 441000 against 425000, so the audio comes first. A 63-bit position
  // times two 32-bit factors needs up to 127 bits, hence the wide type.
  return static_cast<unsigned __int128>(a.next) * a.timeBaseNum * b.timeBaseDen <
         static_cast<unsigned __int128>(b.next) * b.timeBaseNum * a.timeBaseDen;
}

void PrintHeader(const std::vector<Cursor>& cursors) {
  std::printf("#format: frame checksums\n#version: 2\n#hash: MD5\n");
  for (size_t i = 0; i < cursors.size(); ++i) {
    const OpenedStream& s = *cursors[i].s;
    std::printf("#tb %zu: %u/%u\n", i, cursors[i].timeBaseNum, cursors[i].timeBaseDen);
    const bool video = s.info.fccType == streamtypeVIDEO;
    std::printf("#media_type %zu: %s\n", i, video ? "video" : "audio");
    if (video && s.format.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER bih;
      std::memcpy(&bih, s.format.data(), sizeof bih);
      // A top-down bitmap has a negative height; it is widened before llabs so that even the
      // lowest 32-bit value has a positive counterpart.
      std::printf("#dimensions %zu: %dx%lld\n", i, bih.biWidth,
                  static_cast<long long>(std::llabs(static_cast<long long>(bih.biHeight))));
    }
  }
  std::printf("#stream#, dts,        pts, duration,     size, hash\n");
}

// Reads the cursor's next block and prints its line; false on a read failure.
bool PrintNext(size_t index, Cursor* c) {
  LONG bytes = 0, samples = 0;
  const LONG position = static_cast<LONG>(c->next);
  // With no buffer, this call just reports how many bytes and samples a convenient block holds;
  // the second call reads that many.
  HRESULT hr =
      AVIStreamRead(c->s->stream, position, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples);
  std::vector<BYTE> data(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  if (SUCCEEDED(hr) && bytes > 0) {
    hr = AVIStreamRead(c->s->stream, position, samples, data.data(), bytes, &bytes, &samples);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "vantrel-encode: read of stream %zu at %d failed (hr=0x%08x)\n", index,
                 position, static_cast<unsigned>(hr));
    return false;
  }
  // The cursor must move on even when a read reports no samples, or the loop in RunFrameMd5 would
  // never end.
  if (samples <= 0)
    samples = 1;
  Md5 md5;
  md5.Update(data.data(), data.size());
  std::printf("%zu, %10d, %10d, %8d, %8d, %s\n", index, position, position, samples, bytes,
              md5.HexDigest().c_str());
  c->next += samples;
  return true;
}

}  // namespace

int RunFrameMd5(const char* path) {
  AviStreams streams;
  if (!streams.Open(path))
    return 1;
  std::vector<Cursor> cursors;
  // The cursors point into the vector inside streams, which therefore must not grow from here on.
  for (auto& s : streams.Streams())
    cursors.push_back(MakeCursor(&s));
  PrintHeader(cursors);
  while (true) {
    Cursor* next = nullptr;
    size_t index = 0;
    for (size_t i = 0; i < cursors.size(); ++i) {
      if (cursors[i].next >= cursors[i].end)
        continue;
      // The comparison is strict, so on equal times the lower index wins; as Open lists video
      // first, a frame precedes audio that starts with it.
      if (next == nullptr || Earlier(cursors[i], *next)) {
        next = &cursors[i];
        index = i;
      }
    }
    // No cursor has samples left, so the listing is complete.
    if (next == nullptr)
      return 0;
    if (!PrintNext(index, next))
      return 1;
  }
}
