// Start-code framing of Advanced-profile data units: 00 00 01, a one-byte type, then the
// unit's bytes with emulation prevention, so that no start code can appear inside a unit.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::vc1 {

enum class StartCode : uint8_t {
  kField = 0x0C,
  kFrame = 0x0D,
  kEntryPoint = 0x0E,
  kSequenceHeader = 0x0F,
};

// Appends the start code, then `payload` with a 0x03 byte inserted wherever two zero bytes
// would be followed by a byte of 0 to 3, and after a last zero byte.
void AppendUnit(std::vector<uint8_t>& out, StartCode code, const std::vector<uint8_t>& payload);

}  // namespace vantrel::vc1
