// The readers of one video stream that a source decodes with. A stream whose frames depend on
// each other has one reader, used by one thread at a time. An intra-only stream (raw frames,
// MJPEG...) gets a reader per thread asking at once, up to a bound, each on a file handle of its
// own: its frames are read and decoded side by side, none waiting for the others' reads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avisynth/filters/video_reader.h"

namespace avs {

class VideoReaderPool {
 public:
  // Opens the first reader; throws what VideoReader throws.
  VideoReaderPool(const std::string& path, StreamChoice choice, uint32_t fourcc);

  // The first reader, for the stream's properties.
  const VideoReader& first() const { return *first_; }

  // Frame n of the stream (as VideoReader::Frame), a reference of its own. Throws a source Error
  // when decoding fails for good, std::bad_alloc when memory runs out.
  FramePtr Frame(int n);

  // The readers intra-only streams may have at most.
  static constexpr int kMaxReaders = 4;

 private:
  struct Entry {
    std::unique_ptr<VideoReader> reader;
    bool busy = false;
    int last = -1;  // the frame it decoded last
  };

  // An idle reader for frame n, marked busy: the one that reads on to n if there is one.
  Entry& Acquire(int n);
  void Release(Entry& entry, int last);
  // A reader opened beside the others, or null when none can be opened.
  std::unique_ptr<VideoReader> OpenAnother() const;

  std::string path_;
  StreamChoice choice_;
  uint32_t fourcc_;
  int max_readers_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Entry>> entries_;  // under mutex_
  const VideoReader* first_ = nullptr;           // entries_'s first, opened with the pool
  bool opening_ = false;                         // a reader is being opened
};

}  // namespace avs
