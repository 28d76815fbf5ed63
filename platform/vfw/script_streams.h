// The streams of a script: its video, one frame a read, and its audio, described as AviSynth's
// AVIFile interface describes them.
#pragma once

#include <memory>

#include "platform/vfw/frame_server_script.h"
#include "platform/vfw/stream_source.h"

namespace vfw {

class ScriptVideoStream : public StreamSource {
 public:
  ScriptVideoStream(std::shared_ptr<FrameServerScript> script, const vfs_video_info& video);
  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }
  // Every read is one frame.
  HRESULT Read(const ReadRequest& request, ReadResult* result) override;

 private:
  std::shared_ptr<FrameServerScript> script_;
  DWORD frameSize_;
  AVISTREAMINFOA info_;
  std::vector<BYTE> format_;
};

class ScriptAudioStream : public StreamSource {
 public:
  // A convenient read gives `convenientSamples` sample frames.
  ScriptAudioStream(std::shared_ptr<FrameServerScript> script, const vfs_audio_info& audio,
                    DWORD convenientSamples);
  const AVISTREAMINFOA& Info() const override { return info_; }
  const std::vector<BYTE>& Format() const override { return format_; }
  HRESULT Read(const ReadRequest& request, ReadResult* result) override;

 private:
  std::shared_ptr<FrameServerScript> script_;
  DWORD blockAlign_;
  DWORD convenientSamples_;
  AVISTREAMINFOA info_;
  std::vector<BYTE> format_;
};

}  // namespace vfw
