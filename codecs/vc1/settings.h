// What the caller asks of the encoder. Every field has a usable default.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::vc1 {

// Luma interpolation and MV precision of P pictures.
enum class MotionPrecision {
  kHalfPelBilinear,
  kHalfPelBicubic,
  kQuarterPelBicubic,
};

enum class RateMode {
  kConstantQuantizer,  // `quantizer` for every picture
  kCbr,                // bitRate held within a leaky bucket of bufferMs
  kQuality,            // quality 0-100 to a quantiser
  kFirstPass,          // constant quantiser, statistics collected for a second pass
  kSecondPass,         // bitRate over the clip from first-pass statistics
};

enum class MatchMethod { kSad, kHadamard, kAdaptive };

// How far the quantisers by macroblock move from the picture's: conservative only makes flat
// areas finer, by a small step (and, chosen for P pictures, their new content coarser: no later
// picture reuses it); the others also make busy areas coarser.
enum class DquantStrength { kConservative, kWeak, kMedium, kStrong };
// Picture types for the quantisers by macroblock.
constexpr int kDquantIntra = 1;
constexpr int kDquantInter = 2;
constexpr int kDquantBidirectional = 4;
// Main: WMV3, a four-byte sequence header beside the stream. Advanced: WVC1, headers and
// pictures framed by start codes in the stream itself.
enum class Profile { kMain, kAdvanced };
enum class ModeCost { kDistortion, kRateDistortion };
// Interlaced sequences: which frames are coded as two field pictures (top field first) rather
// than as one interlaced frame. kPerFrame: each frame coded both ways, the cheaper in bits and
// error kept.
enum class FieldCoding { kNever, kAlways, kPerFrame };

struct Settings {
  int width = 0;
  int height = 0;
  int frameRateNum = 25;
  int frameRateDen = 1;

  RateMode rateMode = RateMode::kConstantQuantizer;
  int quantizer = 8;          // PQUANT 1-31 for the constant-quantiser and first-pass modes
  int64_t bitRate = 1000000;  // bits per second
  int bufferMs = 3000;        // CBR buffer window
  int quality = 75;           // 0-100
  int64_t peakBitRate = 0;    // second pass: 0 = unconstrained
  int peakBufferMs = 0;
  std::string firstPassStats;  // input of the second pass

  int keyFrameInterval = 250;  // frames between key frames at most
  bool sceneChangeKeys = true;

  bool nonUniformQuantizer = false;
  bool halfStepQuantizer = true;  // HALFQP where the quantiser allows it
  MotionPrecision precision = MotionPrecision::kQuarterPelBicubic;
  bool fourMv = true;
  bool loopFilter = false;
  bool overlap = false;
  bool variableTransform = false;
  bool fastChromaMc = false;  // chroma MVs rounded to half-pel

  int searchRangePixels = 32;  // motion search radius, clipped to the MV range
  // MV range: 0 = +-64 x +-32 pixels; 1, 2, 3 (the extended range) = +-128 x 64, +-512 x 128,
  // +-1024 x 256.
  int mvRange = 0;
  int complexity = 2;  // 0 (fastest) to kMaxComplexity
  MatchMethod matchMethod = MatchMethod::kSad;
  bool chromaSearch = false;  // fractional positions of 16x16 blocks matched on chroma too
  ModeCost modeCost = ModeCost::kRateDistortion;
  int threads = 1;  // analysis threads; the stream is the same for any number

  // Quantisers by macroblock from the activity of the picture: finer in flat areas, coarser in
  // busy ones, in the picture types of dquantPictures (kDquant* bits). Main-profile I pictures
  // have no syntax for them.
  int dquantPictures = 0;
  DquantStrength dquantStrength = DquantStrength::kMedium;
  // The conservative form in the other P and B pictures.
  bool perceptual = false;
  // Video scaling at low bit rates: 0 none, 1 conservative, 2 aggressive. Of its tools only
  // range reduction of I pictures decodes right in FFmpeg, and only without the loop filter and
  // overlap smoothing; both levels use it for the I pictures the coarsest quantiser cannot fit.
  int videoScaling = 0;
  // B pictures between anchors at most, 0-7; their quantiser is the anchor's plus bDeltaQp.
  int bFrames = 0;
  int bDeltaQp = 0;
  // Frames examined ahead of each decision (scene cuts, B pictures, rate), 0-16; packets
  // come out at most lookahead + bFrames frames late.
  int lookahead = 0;
  Profile profile = Profile::kMain;
  // Advanced profile: I and P pictures coded as interlaced frames (B pictures progressive).
  bool interlaced = false;
  // Filters of each frame before it is coded.
  bool denoise = false;           // motion-adaptive temporal and spatial noise filter
  bool medianFilter = false;      // median of each sample and its four neighbours
  bool noisyEdgeRemoval = false;  // up to three garbage lines at each side replaced
  // The search radius chosen per macroblock around searchRangePixels, up to the MV range.
  bool adaptiveSearchRange = false;
  // Interlaced sequences: each P picture an interlaced or a progressive frame by how combed it
  // is (otherwise every one an interlaced frame).
  bool frameTypePerPicture = false;
  // MV differentials of interlaced P pictures: 0 the standard classes; 1, 2, 3 the extended
  // ones for horizontal, vertical or both components (EXTENDED_DMV, DMVRANGE).
  int dmvCoding = 0;
  // Interlaced sequences only. B frames whose anchor after is a field pair are coded as B
  // fields too.
  FieldCoding fieldCoding = FieldCoding::kNever;
  // Groups hold only as many of the bFrames B pictures as a trial of them finds paying.
  bool adaptiveBFrames = true;
  // Second pass with a peak: no run of pictures as long as peakBufferMs carries more than the
  // peak allows (constrained VBR); otherwise the peak is only a leaky bucket of that size (the
  // buffer of CBR in two passes).
  bool peakInEveryWindow = false;
  // P field pictures of inter frames refer to the two latest fields, each macroblock choosing
  // its own (NUMREF 1); otherwise each field to the one of its parity a frame back.
  bool fieldTwoReferences = false;
};

constexpr int kMaxComplexity = 5;
constexpr int kMaxThreads = 16;
constexpr int kMaxBFrames = 7;
constexpr int kMaxLookahead = 16;

}  // namespace vantrel::vc1
