/*
 * Walks the timeline in steps of the interval with a cursor into the key frames that only moves
 * forward, which is why they must be in presentation order. The table is built first because the
 * largest packet count stands ahead of it.
 */
#include "platform/wmf/asf/simple_index.h"

#include <algorithm>

#include "platform/wmf/asf/asf_guids.h"
#include "platform/wmf/asf/byte_writer.h"

namespace wmf::asf {

std::vector<uint8_t> BuildSimpleIndex(const GUID& fileId, const std::vector<KeyFrameSpan>& keys,
                                      uint64_t playDurationMs, uint32_t intervalMs) {
  // A 10500 ms timeline with a 1000 ms interval has 11 entries, for 0 to 10000 ms.
  const uint64_t entries = keys.empty() ? 0 : playDurationMs / intervalMs + 1;
  ByteWriter table;
  uint32_t maxCount = 0;
  size_t key = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t time = i * intervalMs;
    // Times before the first key frame get that first one; of several at the same time the last
    // wins.
    while (key + 1 < keys.size() && keys[key + 1].presentationMs <= time)
      ++key;
    const KeyFrameSpan& k = keys[key];
    const uint32_t count = static_cast<uint32_t>(k.lastPacket - k.firstPacket + 1);
    maxCount = std::max(maxCount, count);
    table.U32(static_cast<uint32_t>(k.firstPacket));
    table.U16(static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));
  }
  ByteWriter out;
  {
    ObjectScope object(out, kSimpleIndexObject);
    out.Guid(fileId);
    out.U64(static_cast<uint64_t>(intervalMs) * 10000);
    out.U32(maxCount);
    out.U32(static_cast<uint32_t>(entries));
    out.Bytes(table.Data());
  }
  return out.Take();
}

}  // namespace wmf::asf
