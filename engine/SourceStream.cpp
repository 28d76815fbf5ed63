/*
 * Manages the ownership of opened streams: a record holds its handle, name and format block, and
 * moving it hands them over and leaves the other record without them. The list stores records in a
 * std::list, so the pointers from First and Next stay valid while other records are added or
 * removed.
 */
#include "engine/SourceStream.h"

#include <new>
#include <utility>

// The member defaults are set before the body runs, so the Release inside the assignment finds
// nulls.
SourceStream::SourceStream(SourceStream&& other) noexcept {
  *this = std::move(other);
}

SourceStream& SourceStream::operator=(SourceStream&& other) noexcept {
  if (this == &other)
    return *this;
  Release();
  sampleTime = other.sampleTime;
  majorType = other.majorType;
  aviStream = std::exchange(other.aviStream, nullptr);
  inputNumber = other.inputNumber;
  streamInfo = other.streamInfo;
  // The block changes hands without being copied, so waveFormat, which points into it, remains
  // correct after the move.
  mediaType = std::exchange(other.mediaType, WM_MEDIA_TYPE{});
  waveFormat = std::exchange(other.waveFormat, nullptr);
  endSample = other.endSample;
  nextSample = other.nextSample;
  connectionName = std::move(other.connectionName);
  startSample = other.startSample;
  return *this;
}

void SourceStream::Release() {
  if (aviStream)
    AVIStreamRelease(std::exchange(aviStream, nullptr));
  connectionName.reset();
  FreeFormatBlock(std::exchange(mediaType.pbFormat, nullptr));
  waveFormat = nullptr;
}

BYTE* AllocFormatBlock(size_t size) {
  // Zeroed memory matters to OpenAudioSource, where a 16-byte format leaves cbSize unwritten.
  return new (std::nothrow) BYTE[size]();
}

void FreeFormatBlock(BYTE* block) {
  delete[] block;
}

void SourceStreamList::Append(SourceStream&& record) {
  try {
    records_.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    // Nothing is appended; the record keeps what it holds and its owner releases it.
  }
}

bool SourceStreamList::Remove(SourceStream* record) {
  if (record == nullptr)
    return false;
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (&*it == record) {
      records_.erase(it);
      return true;
    }
  }
  return false;
}

SourceStream* SourceStreamList::First() {
  return records_.empty() ? nullptr : &records_.front();
}

SourceStream* SourceStreamList::Next(SourceStream* record) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (&*it == record) {
      ++it;
      return it == records_.end() ? nullptr : &*it;
    }
  }
  return nullptr;
}

void SourceStreamList::Clear() {
  while (!records_.empty())
    records_.pop_front();
}
