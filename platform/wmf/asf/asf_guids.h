// The object and type identifiers of the ASF format that this writer uses.
#pragma once

#include "platform/win32/guid.h"

namespace wmf::asf {

// Top-level objects.
inline constexpr GUID kHeaderObject = MakeGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
// The data object's size is computed from the packet count, not patched by an ObjectScope, since
// the packets are not in the same buffer.
inline constexpr GUID kDataObject = MakeGuid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr GUID kSimpleIndexObject = MakeGuid("33000890-E5B1-11CF-89F4-00A0C90349CB");

// Header objects.
inline constexpr GUID kFilePropertiesObject = MakeGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline constexpr GUID kStreamPropertiesObject = MakeGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
inline constexpr GUID kHeaderExtensionObject = MakeGuid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
// Not an object of its own: a fixed field written right after the extension object's size.
inline constexpr GUID kHeaderExtensionReserved = MakeGuid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
inline constexpr GUID kCodecListObject = MakeGuid("86D15240-311D-11D0-A3A4-00A0C90348F6");
// Also a field inside its object. It differs from kCodecListObject in a single digit (86D15241
// against 86D15240), so the two are easy to swap.
inline constexpr GUID kCodecListReserved = MakeGuid("86D15241-311D-11D0-A3A4-00A0C90348F6");
inline constexpr GUID kStreamBitratePropertiesObject =
    MakeGuid("7BF875CE-468D-11D1-8D82-006097C9A2B2");

// Header extension objects.
inline constexpr GUID kExtendedStreamPropertiesObject =
    MakeGuid("14E6A5CB-C672-4332-8399-A96952065B5A");
// Nested in the header extension, so it does not add to the header's object count; written only
// when some stream has a language.
inline constexpr GUID kLanguageListObject = MakeGuid("7C4346A9-EFE0-4BFC-B229-393EDE415C85");

// Stream types and error correction types.
inline constexpr GUID kAudioMedia = MakeGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
inline constexpr GUID kVideoMedia = MakeGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
// Goes with video streams, which carry no correction data; audio streams use kAudioSpread and a
// short block of it.
inline constexpr GUID kNoErrorCorrection = MakeGuid("20FB5700-5B55-11CF-A8FD-00805F5C442B");
inline constexpr GUID kAudioSpread = MakeGuid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220");

}  // namespace wmf::asf
