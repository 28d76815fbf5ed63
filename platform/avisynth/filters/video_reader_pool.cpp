/*
 * Serves decoded frames to concurrent callers by lending each request a reader of its own while it
 * decodes. A request takes an idle reader, opens another while the limit allows, or waits for a
 * release. The mutex guards only the bookkeeping; decoding and opening run outside it.
 */
#include "platform/avisynth/filters/video_reader_pool.h"

#include <algorithm>
#include <new>

#include "platform/avisynth/usable_cores.h"

namespace avs {

VideoReaderPool::VideoReaderPool(const std::string& path, StreamChoice choice, uint32_t fourcc)
    : path_(path), choice_(choice), fourcc_(fourcc) {
  auto entry = std::make_unique<Entry>();
  entry->reader = std::make_unique<VideoReader>(path, choice, fourcc);
  first_ = entry->reader.get();
  // Without intra-only frames a second reader would decode the same reference frames again, so one
  // serves all requests in turn.
  max_readers_ = first_->intra_only() ? std::clamp(UsableCores(), 1, kMaxReaders) : 1;
  entries_.push_back(std::move(entry));
}

FramePtr VideoReaderPool::Frame(int n) {
  Entry& entry = Acquire(n);
  FramePtr picture;
  try {
    // Must happen before Release: the reader's own frame is valid only until its next call.
    picture.reset(av_frame_clone(&entry.reader->Frame(n)));  // a reference, not a copy
  } catch (...) {
    Release(entry, -1);
    throw;
  }
  Release(entry, n);
  if (!picture)
    throw std::bad_alloc();
  return picture;
}

VideoReaderPool::Entry& VideoReaderPool::Acquire(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Entry* idle = nullptr;
    for (const auto& e : entries_) {
      if (e->busy)
        continue;
      // For frame 7, a reader that last gave 6 or 7 replaces the first idle one found.
      if (!idle || e->last == n - 1 || e->last == n)
        idle = e.get();
    }
    if (idle) {
      idle->busy = true;
      return *idle;
    }
    if (!opening_ && static_cast<int>(entries_.size()) < max_readers_) {
      opening_ = true;
      lock.unlock();
      std::unique_ptr<VideoReader> reader = OpenAnother();
      lock.lock();
      opening_ = false;
      if (reader) {
        auto entry = std::make_unique<Entry>();
        entry->reader = std::move(reader);
        entry->busy = true;
        // Growing the vector moves the pointers, not the entries, so references held by other
        // threads stay valid.
        entries_.push_back(std::move(entry));
        return *entries_.back();
      }
      // The file cannot be opened once more (no memory, no file handle): the readers there serve
      // every request.
      max_readers_ = static_cast<int>(entries_.size());
    }
    released_.wait(lock);
  }
}

void VideoReaderPool::Release(Entry& entry, int last) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry.busy = false;
    entry.last = last;
  }
  released_.notify_one();
}

std::unique_ptr<VideoReader> VideoReaderPool::OpenAnother() const {
  try {
    return std::make_unique<VideoReader>(path_, choice_, fourcc_);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace avs
