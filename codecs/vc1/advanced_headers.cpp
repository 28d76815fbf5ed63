/*
 * Writes the Advanced-profile headers of VC-1 bit by bit and joins them with coded pictures into
 * packets. The sequence header and an entry point make up the codec private data; key packets
 * carry the entry point again ahead of their frame. Both places build it from the settings with
 * the same function, so the settings must not change within a stream. The fields have no markers
 * between them: their order and widths are the format, and a decoder misreads everything after a
 * wrong one.
 */
#include "codecs/vc1/advanced_headers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "codecs/vc1/activity.h"
#include "codecs/vc1/sequence_header.h"
#include "codecs/vc1/start_codes.h"

namespace vantrel::vc1 {

namespace {

struct LevelLimits {
  int64_t mbPerSecond;
  int64_t mbPerFrame;
  int64_t kbps;
};

// The index of a row is the level, and the limits rise from row to row, which lets AdvancedLevel
// stop at the first that fits.
constexpr LevelLimits kLevels[] = {
    {11880, 396, 2000},    {48600, 1620, 10000},    {110400, 3680, 20000},
    {245760, 8192, 45000}, {491520, 16384, 135000},
};

constexpr int kFrameRateNumerators[] = {24, 25, 30, 50, 60, 48, 72};
constexpr int kFrameRateDenominators[] = {1000, 1001};

constexpr uint32_t kQuantizerNonUniform = 2;
constexpr uint32_t kQuantizerUniform = 3;

// FRAMERATENR and FRAMERATEDR (1-based) when the rate is one of theirs; {0, 0} otherwise.
std::pair<int, int> FrameRateCodes(const Settings& s) {
  for (int nr = 0; nr < 7; ++nr) {
    for (int dr = 0; dr < 2; ++dr) {
      // Cross-multiplying in 64 bits compares the fractions exactly. 30000/1001 matches 30 with
      // 1001, as 30000 * 1001 equals 1001 * 30 * 1000, and gives {3, 2}.
      const int64_t lhs = static_cast<int64_t>(s.frameRateNum) * kFrameRateDenominators[dr];
      const int64_t rhs = static_cast<int64_t>(s.frameRateDen) * kFrameRateNumerators[nr] * 1000;
      if (lhs == rhs)
        return {nr + 1, dr + 1};
    }
  }
  return {0, 0};
}

void WriteDisplayExtension(BitWriter& out, const Settings& s) {
  // The display size is the true one, odd or not, while the sequence header carries the size
  // rounded up to even.
  out.Put(static_cast<uint32_t>(s.width - 1), 14);   // DISP_HORIZ_SIZE
  out.Put(static_cast<uint32_t>(s.height - 1), 14);  // DISP_VERT_SIZE
  out.PutBit(true);                                  // ASPECT_RATIO_FLAG
  out.Put(1, 4);                                     // ASPECT_RATIO: square samples
  out.PutBit(true);                                  // FRAMERATE_FLAG
  const auto [nr, dr] = FrameRateCodes(s);
  if (nr > 0) {
    out.PutBit(false);  // FRAMERATEIND: a listed rate
    out.Put(static_cast<uint32_t>(nr), 8);
    out.Put(static_cast<uint32_t>(dr), 4);
  } else {
    // FRAMERATEEXP: the rate in 1/32 frames per second, minus one.
    const double fps = static_cast<double>(s.frameRateNum) / s.frameRateDen;
    // 15 frames per second give 15 * 32 - 1 = 479. The clamp below keeps the result within the 16
    // bits of the field.
    const long exp = std::lround(fps * 32.0) - 1;
    out.PutBit(true);
    out.Put(static_cast<uint32_t>(std::clamp(exp, 0L, 65535L)), 16);
  }
  out.PutBit(false);  // COLOR_FORMAT_FLAG
}

std::vector<uint8_t> SequenceHeaderUnit(const Settings& s) {
  BitWriter out;
  out.Put(3, 2);  // PROFILE: advanced
  out.Put(static_cast<uint32_t>(AdvancedLevel(s)), 3);
  out.Put(1, 2);  // COLORDIFF_FORMAT: 4:2:0
  out.Put(FrameRateHint(s), 3);
  out.Put(BitRateHint(s), 5);
  out.PutBit(false);  // POSTPROCFLAG
  // The coded size is stored in pairs of samples, minus one: a width of 1920 is written as 959.
  // The halving loses nothing because CodedWidth and CodedHeight are even.
  out.Put(static_cast<uint32_t>(CodedWidth(s) / 2 - 1), 12);
  out.Put(static_cast<uint32_t>(CodedHeight(s) / 2 - 1), 12);
  out.PutBit(false);         // PULLDOWN
  out.PutBit(s.interlaced);  // INTERLACE
  out.PutBit(false);         // TFCNTRFLAG
  out.PutBit(false);         // FINTERPFLAG
  out.PutBit(true);          // reserved
  out.PutBit(false);         // PSF
  out.PutBit(true);          // DISPLAY_EXT
  WriteDisplayExtension(out, s);
  out.PutBit(false);  // HRD_PARAM_FLAG
  EndUnit(out);
  return out.Finish();
}

std::vector<uint8_t> EntryPointUnit(const Settings& s) {
  BitWriter out;
  out.PutBit(false);  // BROKEN_LINK
  out.PutBit(true);   // CLOSED_ENTRY: nothing refers back past the key frame
  out.PutBit(false);  // PANSCAN_FLAG
  out.PutBit(false);  // REFDIST_FLAG
  out.PutBit(s.loopFilter);
  out.PutBit(s.fastChromaMc);
  out.PutBit(SequenceHasExtendedMv(s));      // EXTENDED_MV
  out.Put(SequenceHasDquant(s) ? 1 : 0, 2);  // DQUANT: VOPDQUANT in every picture
  out.PutBit(s.variableTransform);
  out.PutBit(s.overlap);
  out.Put(s.nonUniformQuantizer ? kQuantizerNonUniform : kQuantizerUniform, 2);
  out.PutBit(false);  // CODED_SIZE_FLAG: the sequence header's size
  // EXTENDED_DMV is present only after a set EXTENDED_MV, so both places must ask the same
  // function.
  if (SequenceHasExtendedMv(s))
    out.PutBit(SequenceHasExtendedDmv(s));  // EXTENDED_DMV
  out.PutBit(false);                        // RANGE_MAPY_FLAG
  out.PutBit(false);                        // RANGE_MAPUV_FLAG
  EndUnit(out);
  return out.Finish();
}

}  // namespace

// Rounds up to even, 351 to 352, since 4:2:0 chroma has one sample for every two of luma in each
// direction.
int CodedWidth(const Settings& s) {
  return (s.width + 1) & ~1;
}

int CodedHeight(const Settings& s) {
  return (s.height + 1) & ~1;
}

bool SequenceHasExtendedDmv(const Settings& s) {
  return s.profile == Profile::kAdvanced && s.interlaced && s.dmvCoding > 0;
}

// Extended differentials force this flag on even with mvRange at 0, because the entry point has no
// room for their bit without it.
bool SequenceHasExtendedMv(const Settings& s) {
  return s.mvRange > 0 || SequenceHasExtendedDmv(s);
}

// Finds the lowest level whose three limits all hold, or 4 when none does. 1920x1080 at 30000/1001
// has 120 * 68 = 8160 macroblocks per frame and, rounded up, 244556 per second, which makes level
// 3 up to 45000 kbps.
int AdvancedLevel(const Settings& s) {
  const int64_t mbPerFrame = static_cast<int64_t>((s.width + 15) / 16) * ((s.height + 15) / 16);
  const int64_t mbPerSecond =
      (mbPerFrame * s.frameRateNum + s.frameRateDen - 1) / std::max(1, s.frameRateDen);
  const int64_t kbps = s.bitRate / 1000;
  int level = 0;
  while (level < 4 && (mbPerFrame > kLevels[level].mbPerFrame ||
                       mbPerSecond > kLevels[level].mbPerSecond || kbps > kLevels[level].kbps)) {
    ++level;
  }
  return level;
}

std::vector<uint8_t> AdvancedCodecPrivateData(const Settings& s) {
  std::vector<uint8_t> units;
  AppendUnit(units, StartCode::kSequenceHeader, SequenceHeaderUnit(s));
  AppendUnit(units, StartCode::kEntryPoint, EntryPointUnit(s));
  std::vector<uint8_t> data;
  data.reserve(units.size() + 1);
  // One byte with the size of the units, capped at 255, goes ahead of them.
  data.push_back(static_cast<uint8_t>(std::min<size_t>(units.size(), 255)));
  data.insert(data.end(), units.begin(), units.end());
  return data;
}

void WriteAdvancedPictureStart(BitWriter& out, const Settings& s, bool intra, bool rnd) {
  if (s.interlaced) {
    if (intra) {
      out.Put(2, 2);  // FCM: 10, interlaced frame
    } else {
      out.Put(0, 1);  // FCM: 0, progressive
    }
  }
  if (intra) {
    // PTYPE is a prefix code, so its length varies with the type: one bit for P, two for B, three
    // for I.
    out.Put(6, 3);  // PTYPE: 110, I
  } else {
    out.Put(0, 1);  // PTYPE: 0, P
  }
  out.PutBit(rnd);  // RNDCTRL
  if (s.interlaced)
    out.PutBit(true);  // UVSAMP: progressive chroma
}

void WriteFieldPictureStart(BitWriter& out, int pairType, bool secondField, bool rnd) {
  // Both fields share the start written with the first one, so the second adds nothing here.
  if (secondField)
    return;
  out.Put(3, 2);  // FCM: 11, field pictures
  // The pair type fills three bits and so has to lie between 0 and 7.
  out.Put(static_cast<uint32_t>(pairType), 3);
  out.PutBit(rnd);   // RNDCTRL
  out.PutBit(true);  // UVSAMP: progressive chroma
}

void WriteAdvancedBPictureStart(BitWriter& out, const Settings& s, bool rnd) {
  if (s.interlaced)
    out.Put(0, 1);  // FCM: 0, progressive
  out.Put(2, 2);    // PTYPE: 10, B
  out.PutBit(rnd);  // RNDCTRL
  if (s.interlaced)
    out.PutBit(true);  // UVSAMP: progressive chroma
}

// The closing one bit lets a reader tell the end of the payload from the zero bits that pad the
// last byte. It has to be the last bit put before Finish.
void EndUnit(BitWriter& out) {
  out.PutBit(true);
}

std::vector<uint8_t> AdvancedPacket(const Settings& s, bool key,
                                    const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> unit;
  AppendUnit(unit, StartCode::kFrame, picture);
  return AdvancedPacketOfUnits(s, key, unit);
}

// The first field goes under the frame start code and only the second under the field one, so the
// order of the arguments matters.
std::vector<uint8_t> FieldUnits(const std::vector<uint8_t>& first,
                                const std::vector<uint8_t>& second) {
  std::vector<uint8_t> units;
  AppendUnit(units, StartCode::kFrame, first);
  AppendUnit(units, StartCode::kField, second);
  return units;
}

// The units are copied as they are and must already have their start codes, as those of FieldUnits
// do.
std::vector<uint8_t> AdvancedPacketOfUnits(const Settings& s, bool key,
                                           const std::vector<uint8_t>& units) {
  std::vector<uint8_t> packet;
  if (key)
    AppendUnit(packet, StartCode::kEntryPoint, EntryPointUnit(s));
  packet.insert(packet.end(), units.begin(), units.end());
  return packet;
}

}  // namespace vantrel::vc1
