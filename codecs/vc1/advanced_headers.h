// The Advanced-profile (WVC1) headers: sequence header and entry point, the codec private data
// that carries them, the start of each picture header, and the framing of a picture's packet.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// The coded size: the frame size rounded up to even, as the headers carry it in units of 2.
int CodedWidth(const Settings& settings);
int CodedHeight(const Settings& settings);

// Interlaced sequences whose MVDATA may take the extended differential classes (DMVRANGE).
bool SequenceHasExtendedDmv(const Settings& settings);
// The sequence signals EXTENDED_MV: for a wider MV range, or because EXTENDED_DMV needs it.
bool SequenceHasExtendedMv(const Settings& settings);

// LEVEL 0-4: the lowest whose macroblock rate, frame size and bit rate the stream keeps to.
int AdvancedLevel(const Settings& settings);

// The sequence header and entry point, each after its start code, behind one leading byte
// that decoders skip (the length of what follows).
std::vector<uint8_t> AdvancedCodecPrivateData(const Settings& settings);

// The fields before PQINDEX in a sequence without pull-down, frame counters or frame
// interpolation: FCM in interlaced sequences (I pictures interlaced frames, P pictures
// progressive: interlaced P pictures write their own), PTYPE, RNDCTRL, and UVSAMP in
// interlaced sequences.
void WriteAdvancedPictureStart(BitWriter& out, const Settings& settings, bool intra, bool rnd);

// The same fields of a field picture: FCM, FPTYPE (`pairType`, the types of both fields),
// RNDCTRL and UVSAMP before the first field of a frame; the second field has none.
void WriteFieldPictureStart(BitWriter& out, int pairType, bool secondField, bool rnd);

// The same fields of a progressive B picture, up to BFRACTION.
void WriteAdvancedBPictureStart(BitWriter& out, const Settings& settings, bool rnd);

// A data unit's last bits: a one, then zeros up to the byte boundary.
void EndUnit(BitWriter& out);

// The packet of one coded picture: an entry point first on key frames, so that each can be
// decoded on its own, then the picture as a frame unit.
std::vector<uint8_t> AdvancedPacket(const Settings& settings, bool key,
                                    const std::vector<uint8_t>& picture);
// A frame coded as two fields: the first field as a frame unit, the second as a field unit.
std::vector<uint8_t> FieldUnits(const std::vector<uint8_t>& first,
                                const std::vector<uint8_t>& second);
// The packet of a picture already framed in units: an entry point first on key frames.
std::vector<uint8_t> AdvancedPacketOfUnits(const Settings& settings, bool key,
                                           const std::vector<uint8_t>& units);

}  // namespace vantrel::vc1
