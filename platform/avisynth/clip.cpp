/*
 * Puts a request into range before it reaches a clip's own Frame, FrameInto or Audio, which
 * therefore need no bounds checks. Each of these entry points also calls CheckStackHeadroom first,
 * since filters call their inputs recursively. ReleaseInput takes the same care when a chain is
 * freed, with a queue per thread in place of nested destructors.
 */
#include "platform/avisynth/clip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/avisynth/script_thread.h"

namespace avs {

PVideoFrame Clip::GetFrame(int n) {
  CheckStackHeadroom();
  const VideoInfo& vi = GetVideoInfo();
  // The inner max keeps the upper bound at 0 for a clip of no frames; std::clamp needs low <=
  // high.
  return Frame(std::clamp(n, 0, std::max(vi.num_frames - 1, 0)));
}

bool Clip::GetFrameInto(int n, uint8_t* top, ptrdiff_t pitch) {
  CheckStackHeadroom();
  const VideoInfo& vi = GetVideoInfo();
  return FrameInto(std::clamp(n, 0, std::max(vi.num_frames - 1, 0)), top, pitch);
}

void Clip::GetAudio(void* buffer, int64_t start, int64_t count) {
  if (count <= 0) {
    return;
  }
  CheckStackHeadroom();
  const VideoInfo& vi = GetVideoInfo();
  const int64_t bytes_per_sample = vi.BytesPerAudioSample();
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t end = start + count;
  const int64_t valid_start = std::clamp<int64_t>(start, 0, vi.num_audio_samples);
  const int64_t valid_end = std::clamp<int64_t>(end, 0, vi.num_audio_samples);
  if (valid_end <= valid_start) {
    std::memset(out, 0, count * bytes_per_sample);
    return;
  }
  // Zeros, real samples, zeros: start -10 and count 30 on a 15-sample clip give 10, 15 and 5.
  std::memset(out, 0, (valid_start - start) * bytes_per_sample);
  Audio(out + (valid_start - start) * bytes_per_sample, valid_start, valid_end - valid_start);
  std::memset(out + (valid_end - start) * bytes_per_sample, 0,
              (end - valid_end) * bytes_per_sample);
}

void Clip::Audio(void* buffer, int64_t, int64_t count) {
  std::memset(buffer, 0, count * GetVideoInfo().BytesPerAudioSample());
}

void ReleaseInput(PClip& input) noexcept {
  thread_local std::vector<PClip>* pending = nullptr;
  if (pending != nullptr) {
    try {
      pending->push_back(std::move(input));
      return;
    } catch (...) {
      input.reset();  // out of memory: released right here, as without the queue
      return;
    }
  }
  std::vector<PClip> queue;
  pending = &queue;
  input.reset();
  while (!queue.empty()) {
    // Taken off the queue before it is released, because its destructor may push more clips onto
    // the queue.
    PClip next = std::move(queue.back());
    queue.pop_back();
    next.reset();
  }
  pending = nullptr;
}

}  // namespace avs
