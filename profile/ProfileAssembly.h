// Profile assembly: the user's choices become a Windows Media profile with at most one audio
// stream (number 1) and one video stream (number 2). The main window and the command line both
// build their profiles here, from the same record of choices.
#pragma once

#include <string>

#include "platform/wmf/wmsdk.h"

// The choices as the main window's controls hold them.
struct EncodeChoices {
  BOOL useAudio = TRUE;
  DWORD audioCodec = 0;   // codec index
  DWORD audioFormat = 0;  // packed item data: format index + passes × VBR_OFFSET
  std::string inputPath;
  std::string outputPath;
  BOOL useVideo = TRUE;
  BOOL useInputSize = TRUE;
  DWORD width = 320;
  DWORD height = 240;
  BOOL useVBR = FALSE;
  DWORD vbrModeIndex = 0;  // 0 quality, 1 constrained, 2 unconstrained
  DWORD vbrQuality = 0;
  DWORD maxBitrate = 0;
  DWORD bitrate = 0;
  double frameRate = 0;
  DWORD secondsPerKeyFrame = 0;
  DWORD quality = 0;
  DWORD videoCodec = 0;
};

// Audio format item data when no format is selected.
constexpr DWORD kNoAudioFormat = 0xFFFFFFFF;

// Paths longer than this do not fit the job record.
constexpr size_t kMaxJobPath = 259;

// Where the assembly's messages go: the window shows message boxes, the command line writes
// to standard error.
class ProfileMessages {
 public:
  // A "FAILED(hr=0x...) in ..." text.
  virtual void ReportError(const char* text) = 0;
  // A plain message about the input ("Could not open input file!").
  virtual void ShowMessage(const char* text) = 0;

 protected:
  ~ProfileMessages() = default;
};

// Builds the profile; on success *profile holds one reference for the caller. A failure that
// leaves no usable profile (no profile manager or profile, a stream that cannot be created, an
// input that cannot be probed) has been reported and returns its status with *profile null.
HRESULT BuildProfile(const EncodeChoices& choices, IWMCodecInfo3* codecInfo,
                     ProfileMessages* messages, IWMProfile** profile);
