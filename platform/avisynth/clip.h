// The clip interface every source, generator and filter implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/avisynth/video_frame.h"
#include "platform/avisynth/video_info.h"

namespace avs {

// Callers may ask for any frame or any audio range: GetFrame clamps n to [0, num_frames-1], and
// GetAudio fills what lies outside [0, num_audio_samples) with zero bytes (8-bit audio too), so an
// implementation only ever sees valid requests. Failures (a source that cannot decode) throw
// avs::Error (see error.h).
//
// The frame server renders frames ahead of its reader on several threads, so GetFrame may run on
// several threads at once, and beside GetAudio. A clip either changes no state of its own while
// serving, or guards what it changes (a source's decoders). A clip whose frames depend on the
// order they are asked for says so to its Environment (RequireOrderedServing), and its script is
// then served on one thread.
class Clip {
 public:
  virtual ~Clip() = default;

  virtual const VideoInfo& GetVideoInfo() const = 0;
  // True for a top field, or a frame whose top field comes first. The default follows the
  // clip's flags; a clip whose order changes from frame to frame overrides it.
  virtual bool GetParity(int n) const { return GetVideoInfo().Parity(n); }
  // False for a clip that gains nothing from frames rendered ahead on other threads when it is
  // the clip served: each frame would only be handed from one thread to the next.
  virtual bool WorthRenderingAhead() const { return true; }

  // Only for clips with video.
  PVideoFrame GetFrame(int n);
  // Frame n written straight into rows the caller holds, for a clip of one plane (RGB, YUY2):
  // row y at top + y * pitch (negative for rows bottom-up), each of the clip's row bytes. False,
  // having written nothing, when the clip has no such path; the caller then copies GetFrame's.
  bool GetFrameInto(int n, uint8_t* top, ptrdiff_t pitch);
  // Writes count samples (count * BytesPerAudioSample bytes, interleaved) starting at sample start.
  void GetAudio(void* buffer, int64_t start, int64_t count);

 protected:
  // 0 <= n < num_frames.
  virtual PVideoFrame Frame(int n) = 0;
  // 0 <= n < num_frames. The default has no such path.
  virtual bool FrameInto(int /*n*/, uint8_t* /*top*/, ptrdiff_t /*pitch*/) { return false; }
  // 0 <= start, count > 0, start + count <= num_audio_samples. The default writes silence.
  virtual void Audio(void* buffer, int64_t start, int64_t count);
};

using PClip = std::shared_ptr<Clip>;

// Drops a clip's reference to one of its inputs. Freeing a chain of clips from its head would
// free each input inside its parent's destructor, one stack frame per clip; releases nested in
// a release are queued instead and done in a loop by the outermost one.
void ReleaseInput(PClip& input) noexcept;

}  // namespace avs
