#include "platform/wmf/codec_tuning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "codecs/vc1/range_reduction.h"
#include "platform/win32/registry.h"
#include "platform/wmf/log.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace wmf {
namespace {

constexpr char kTuningKey[] = "Software\\Microsoft\\Vodaror\\WMVideo";

void SetOption(AVCodecContext* context, const char* name, const char* value) {
  if (av_opt_set(context, name, value, AV_OPT_SEARCH_CHILDREN) < 0)
    Note("the encoder has no option %s=%s; ignored", name, value);
}

void SetNumber(AVCodecContext* context, const char* name, int64_t value) {
  SetOption(context, name, std::to_string(value).c_str());
}

// Each ignored value is told once per process, not at every opening of an encoder.
template <class... Args>
void NoteOnce(const char* format, Args... args) {
  static std::mutex mutex;
  static std::set<std::string> told;
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  std::lock_guard lock(mutex);
  if (told.insert(text).second)
    Note("%s", text);
}

struct TuningRow {
  const char* name;
  // Applies a stored value; false when the value has no meaning for this encoder.
  bool (*apply)(AVCodecContext* context, const VideoCodec& codec, int32_t value);
};

const TuningRow kTuningRows[] = {
    // The preset stands for the best-quality searches; rows below override it.
    {"Compression Optimization Type",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       if (v == 1)
         ApplyComplexity(c, 4);
       return v == 0 || v == 1;
     }},
    // FFmpeg's noise reduction is the encoder's own denoising of the DCT coefficients.
    {"DenoiseOption",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       SetNumber(c, "noise_reduction", v == 1 ? 500 : 0);
       return v == 0 || v == 1;
     }},
    // Only wmv2 signals the loop filter; elsewhere the decoder would drift from the encoder.
    {"Force LoopFilter",
     [](AVCodecContext* c, const VideoCodec& codec, int32_t v) {
       if (!codec.loopFilter || (v != 0 && v != 1))
         return false;
       if (v == 1)
         c->flags |= AV_CODEC_FLAG_LOOP_FILTER;
       else
         c->flags &= ~AV_CODEC_FLAG_LOOP_FILTER;
       return true;
     }},
    // Distortion only is mbd "simple"; rate and distortion is mbd "rd".
    {"Macroblock Mode Cost Method",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       if (v != 0 && v != 1)
         return false;
       SetNumber(c, "mbd", v == 1 ? 2 : 0);
       return true;
     }},
    // SAD and Hadamard (satd) are FFmpeg's comparison functions 0 and 2; per macroblock means
    // SAD for the full-pixel search and Hadamard only to refine it.
    {"Motion Match Method",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       if (v == 0 || v == 1) {
         SetNumber(c, "cmp", v == 1 ? 2 : 0);
         SetNumber(c, "subcmp", v == 1 ? 2 : 0);
         SetNumber(c, "mbcmp", v == 1 ? 2 : 0);
         return true;
       }
       if (v == -1) {
         SetNumber(c, "cmp", 0);
         SetNumber(c, "subcmp", 2);
         return true;
       }
       return false;
     }},
    // Any level with chroma compares chroma too (FFmpeg's "chroma" comparison flag).
    {"Motion Search Level",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       if (v < -2 || v > 2)
         return false;
       if (v != 0) {
         c->me_cmp |= FF_CMP_CHROMA;
         c->me_sub_cmp |= FF_CMP_CHROMA;
       }
       return true;
     }},
    // The horizontal range of each choice; the encoder searches a square.
    {"Motion Search Range",
     [](AVCodecContext* c, const VideoCodec&, int32_t v) {
       static const int kRanges[] = {64, 128, 512, 1024};
       if (v == -1)
         return true;
       if (v < 0 || v > 3)
         return false;
       c->me_range = kRanges[v];
       return true;
     }},
};

// Rows of the codec's own settings that these encoders cannot honour: no threads, no B frames,
// no interlaced coding, no lookahead, no overlap smoothing or scaling.
const char* const kUnsupportedRows[] = {
    "Dquant Option",
    "Dquant Strength",
    "Force B Frame Delta QP",
    "Force Median",
    "Force NoiseEdgeRemoval",
    "Force NumThreads",
    "Force Overlap",
    "Force Video Scaling",
    "Lookahead",
    "Motion Vector Coding Method",
    "NumBFrames",
    "Perceptual Option",
    "Video Type",
};

using Vc1Settings = vantrel::vc1::Settings;

struct Vc1Row {
  const char* name;
  // Applies a stored value; false when the value is outside the row's choices.
  bool (*apply)(Vc1Settings& s, int32_t value);
};

const Vc1Row kVc1Rows[] = {
    {"Compression Optimization Type",
     [](Vc1Settings& s, int32_t v) {
       if (v == 1)
         s.complexity = std::max(s.complexity, 4);
       return v == 0 || v == 1;
     }},
    {"Force LoopFilter",
     [](Vc1Settings& s, int32_t v) {
       s.loopFilter = v == 1;
       return v == 0 || v == 1;
     }},
    // Every level with chroma matches chroma at the fractional positions of the search.
    {"Motion Search Level",
     [](Vc1Settings& s, int32_t v) {
       s.chromaSearch = v != 0;
       return v >= -2 && v <= 2;
     }},
    // The MV range; the search radius grows with it. -1: the largest range, with each
    // macroblock's radius chosen from the motion around it.
    {"Motion Search Range",
     [](Vc1Settings& s, int32_t v) {
       static const int kRadius[4] = {32, 64, 256, 512};
       if (v >= 0 && v <= 3) {
         s.mvRange = v;
         s.searchRangePixels = kRadius[v];
       }
       if (v == -1) {
         s.mvRange = 3;
         s.adaptiveSearchRange = true;
       }
       return v >= -1 && v <= 3;
     }},
    // 3 counts as 2 and anything above 4 as 4, as the options window says.
    {"Force NumThreads",
     [](Vc1Settings& s, int32_t v) {
       if (v >= 1)
         s.threads = v >= 4 ? 4 : v >= 2 ? 2 : 1;
       return v >= 1;
     }},
    {"Force Overlap",
     [](Vc1Settings& s, int32_t v) {
       s.overlap = v == 1;
       return v == 0 || v == 1;
     }},
    {"Macroblock Mode Cost Method",
     [](Vc1Settings& s, int32_t v) {
       s.modeCost =
           v == 1 ? vantrel::vc1::ModeCost::kRateDistortion : vantrel::vc1::ModeCost::kDistortion;
       return v == 0 || v == 1;
     }},
    {"Motion Match Method",
     [](Vc1Settings& s, int32_t v) {
       using vantrel::vc1::MatchMethod;
       s.matchMethod = v == 1    ? MatchMethod::kHadamard
                       : v == -1 ? MatchMethod::kAdaptive
                                 : MatchMethod::kSad;
       return v == 0 || v == 1 || v == -1;
     }},
    {"Minimum/Maximum Complexity",
     [](Vc1Settings& s, int32_t v) {
       s.complexity = std::clamp(v, 0, vantrel::vc1::kMaxComplexity);
       return v >= 0 && v <= vantrel::vc1::kMaxComplexity;
     }},
    // 1 I, 2 I and P, 3 I, P and B pictures. Main-profile I pictures have no syntax for
    // quantisers by macroblock, so 1 changes nothing there; Advanced-profile ones have.
    {"Dquant Option",
     [](Vc1Settings& s, int32_t v) {
       using namespace vantrel::vc1;
       static const int kPictures[4] = {0, kDquantIntra, kDquantIntra | kDquantInter,
                                        kDquantIntra | kDquantInter | kDquantBidirectional};
       if (v < 0 || v > 3)
         return false;
       s.dquantPictures = kPictures[v];
       if (v == 1 && s.profile != vantrel::vc1::Profile::kAdvanced)
         NoteOnce("%s",
                  "tuning value \"Dquant Option\"=1: I pictures of the Main profile keep "
                  "one quantiser; no effect");
       return true;
     }},
    // 0 (Auto) is the encoder's own choice, the conservative form (finer flat areas, and in P
    // pictures coarser content that is new in the frame): the stronger ones cost more PSNR than
    // they buy on the quality benchmark's sources.
    {"Dquant Strength",
     [](Vc1Settings& s, int32_t v) {
       using vantrel::vc1::DquantStrength;
       static const DquantStrength kStrengths[4] = {DquantStrength::kConservative,
                                                    DquantStrength::kWeak, DquantStrength::kMedium,
                                                    DquantStrength::kStrong};
       if (v < 0 || v > 3)
         return false;
       s.dquantStrength = kStrengths[v];
       return true;
     }},
    {"Perceptual Option",
     [](Vc1Settings& s, int32_t v) {
       s.perceptual = v == 1;
       return v == 0 || v == 1;
     }},
    // After the loop-filter and overlap rows, which decide whether scaling can be used.
    {"Force Video Scaling",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > 2)
         return false;
       s.videoScaling = v;
       if (v == 0)
         return true;
       NoteOnce("%s",
                "tuning value \"Force Video Scaling\": FFmpeg's WMV3 decoder ignores the "
                "multiresolution picture sizes, so only I pictures that the coarsest quantiser "
                "cannot fit are range-reduced");
       if (!vantrel::vc1::RangeReductionAllowed(s))
         NoteOnce("%s",
                  "tuning value \"Force Video Scaling\" has no effect with the loop filter or "
                  "overlap smoothing on: FFmpeg expands range-reduced pictures before filtering "
                  "them");
       return true;
     }},
    {"NumBFrames",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > vantrel::vc1::kMaxBFrames)
         return false;
       s.bFrames = v;
       return true;
     }},
    {"Force B Frame Delta QP",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > 31)
         return false;
       s.bDeltaQp = v;
       return true;
     }},
    {"Lookahead",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > vantrel::vc1::kMaxLookahead)
         return false;
       s.lookahead = v;
       return true;
     }},
    {"DenoiseOption",
     [](Vc1Settings& s, int32_t v) {
       s.denoise = v == 1;
       return v == 0 || v == 1;
     }},
    {"Force Median",
     [](Vc1Settings& s, int32_t v) {
       s.medianFilter = v == 1;
       return v == 0 || v == 1;
     }},
    {"Force NoiseEdgeRemoval",
     [](Vc1Settings& s, int32_t v) {
       s.noisyEdgeRemoval = v == 1;
       return v == 0 || v == 1;
     }},
    // 1 every frame an interlaced frame, 2 every frame as two fields, 3 per frame fields where
    // the frame is combed and an interlaced frame elsewhere, 4 the same with progressive frames
    // where it is not combed at all.
    {"Video Type",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > 4)
         return false;
       s.interlaced = v >= 1;
       s.fieldCoding = v == 2   ? vantrel::vc1::FieldCoding::kAlways
                       : v >= 3 ? vantrel::vc1::FieldCoding::kPerFrame
                                : vantrel::vc1::FieldCoding::kNever;
       s.frameTypePerPicture = v == 4;
       // P fields choose per macroblock between the two latest fields: on interlaced test
       // material that gained half a dB to a dB at the same rate over one reference field.
       s.fieldTwoReferences = v >= 2;
       return true;
     }},
    // The extended differential classes of interlaced P pictures for widely spread horizontal
    // (1), vertical (2) or both (3) MV differences; 0 leaves them off.
    {"Motion Vector Coding Method",
     [](Vc1Settings& s, int32_t v) {
       if (v < 0 || v > 3)
         return false;
       s.dmvCoding = v;
       return true;
     }},
};

struct PresetValue {
  const char* name;
  int32_t value;
};

// What "Compression Optimization Type" = 1 ("Best visual setting") stands for.
const PresetValue kBestVisualPreset[] = {
    {"Motion Search Level", 1},  {"Motion Match Method", -1}, {"Dquant Option", 2},
    {"Motion Search Range", -1}, {"NumBFrames", 1},           {"Motion Vector Coding Method", 1},
    {"Force LoopFilter", 1},
};

// The stored values, and for a row of the preset that has none, the preset's value when
// "Best visual setting" is stored.
TuningLookup WithOptimizationPreset(const TuningLookup& lookup) {
  int32_t type = 0;
  if (!lookup("Compression Optimization Type", &type) || type != 1)
    return lookup;
  return [lookup](const char* name, int32_t* value) {
    if (lookup(name, value))
      return true;
    for (const PresetValue& preset : kBestVisualPreset) {
      if (std::strcmp(preset.name, name) == 0) {
        *value = preset.value;
        return true;
      }
    }
    return false;
  };
}

}  // namespace

void ApplyVc1Tuning(vantrel::vc1::Settings* settings, const TuningLookup& stored) {
  const TuningLookup lookup = WithOptimizationPreset(stored);
  for (const Vc1Row& row : kVc1Rows) {
    int32_t value = 0;
    if (lookup(row.name, &value) && !row.apply(*settings, value))
      NoteOnce("tuning value \"%s\"=%d is outside its choices; the encoder's own is used", row.name,
               value);
  }
  if (settings->interlaced &&
      (settings->profile != vantrel::vc1::Profile::kAdvanced || settings->height % 16 != 0)) {
    NoteOnce("%s",
             "tuning value \"Video Type\": interlaced coding needs the Advanced profile and a "
             "frame height that is a multiple of 16; frames are coded progressive");
    settings->interlaced = false;
  }
  if (!settings->interlaced)
    settings->fieldCoding = vantrel::vc1::FieldCoding::kNever;
  if (settings->dmvCoding > 0 && !settings->interlaced) {
    NoteOnce("%s",
             "tuning value \"Motion Vector Coding Method\": only interlaced pictures have the "
             "extended MV differentials; not used");
    settings->dmvCoding = 0;
  }
}

bool ReadUserTuningValue(const char* name, int32_t* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTuningKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = REG_NONE;
  DWORD stored = 0;
  DWORD size = sizeof stored;
  const LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof stored)
    return false;
  *value = static_cast<int32_t>(stored);
  return true;
}

void ApplyCodecTuning(AVCodecContext* context, const VideoCodec& codec,
                      const TuningLookup& lookup) {
  for (const TuningRow& row : kTuningRows) {
    int32_t value = 0;
    if (lookup(row.name, &value) && !row.apply(context, codec, value))
      NoteOnce("tuning value \"%s\"=%d does not apply to %s; ignored", row.name, value,
               codec.encoder);
  }
  for (const char* name : kUnsupportedRows) {
    int32_t value = 0;
    if (lookup(name, &value))
      NoteOnce("tuning value \"%s\" has no counterpart in %s; ignored", name, codec.encoder);
  }
}

void ApplyComplexity(AVCodecContext* context, DWORD level) {
  if (level >= 1) {
    SetNumber(context, "subcmp", 2);
    SetNumber(context, "mbcmp", 2);
  }
  if (level >= 2) {
    SetNumber(context, "last_pred", 2);
    SetNumber(context, "mepre", 2);
  }
  if (level >= 3)
    SetNumber(context, "trellis", 1);
  if (level >= 4)
    SetNumber(context, "mbd", 2);
  if (level >= 5) {
    // Full-pixel satd search loses on some content at lower levels; it pays only here.
    SetNumber(context, "cmp", 2);
    SetNumber(context, "dia_size", 2);
    SetOption(context, "mpv_flags", "+mv0+cbp_rd");
  }
}

}  // namespace wmf
