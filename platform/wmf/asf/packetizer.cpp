/*
 * Gathers payloads in a buffer and turns them into a packet once no further payload fits. Add cuts
 * an object to the room left and calls Flush when the packet is full; Flush puts the header in
 * front, since padding, send times and payload count are known only then. A packet filled to its
 * last byte stays in progress until the next payload or an outside Flush.
 */
#include "platform/wmf/asf/packetizer.h"

#include <algorithm>

namespace wmf::asf {
namespace {

// Error correction: two bytes of data, both zero.
constexpr uint8_t kErrorCorrectionFlags = 0x82;
// Multiple payloads; padding length a WORD; no packet length (the file's packet size) or sequence.
constexpr uint8_t kLengthTypeFlags = 0x01 | 0x10;
// Replicated data length a BYTE, offset into the object a DWORD, object number a BYTE, stream
// number a BYTE.
constexpr uint8_t kPropertyFlags = 0x01 | 0x0C | 0x10 | 0x40;
// Payload lengths are WORDs.
constexpr uint8_t kPayloadLengthWord = 0x80;
// The count has the low six bits of the byte it shares with the payload length type: 63 is 0x3F.
constexpr int kMaxPayloads = 63;
// Two DWORDs: the object's size and its presentation time.
constexpr uint8_t kReplicatedDataSize = 8;
constexpr uint8_t kKeyFrameBit = 0x80;

}  // namespace

Packetizer::Packetizer(uint32_t packetSize) : packetSize_(packetSize) {}

void Packetizer::Start(uint32_t sendMs) {
  firstSendMs_ = sendMs;
  lastSendMs_ = sendMs;
}

uint64_t Packetizer::Add(const MediaObject& object, std::vector<uint8_t>* out) {
  const uint32_t room = packetSize_ - kPacketHeaderSize;
  uint64_t firstPacket = packets_;
  uint32_t offset = 0;
  do {
    const uint32_t used = static_cast<uint32_t>(payloads_.Size());
    // At least one data byte must fit behind the payload header. With 3200-byte packets room is
    // 3186: an object of 5000 bytes puts 3169 into an empty packet and the other 1831 into the
    // next.
    if (payloadCount_ == kMaxPayloads || used + kPayloadHeaderSize >= room) {
      Flush(out);
      continue;
    }
    if (payloadCount_ == 0)
      Start(object.sendMs);
    // Taken after a possible Flush, which moves the object's start to the next packet.
    if (offset == 0)
      firstPacket = packets_;
    const uint32_t length = std::min(object.size - offset, room - used - kPayloadHeaderSize);
    payloads_.U8(static_cast<uint8_t>(object.stream | (object.keyFrame ? kKeyFrameBit : 0)));
    payloads_.U8(object.number);
    payloads_.U32(offset);
    payloads_.U8(kReplicatedDataSize);
    payloads_.U32(object.size);
    payloads_.U32(object.presentationMs);
    payloads_.U16(static_cast<uint16_t>(length));
    payloads_.Bytes(object.data + offset, length);
    ++payloadCount_;
    lastSendMs_ = std::max(lastSendMs_, object.sendMs);
    offset += length;
  } while (offset < object.size);
  return firstPacket;
}

void Packetizer::Flush(std::vector<uint8_t>* out) {
  if (payloadCount_ == 0)
    return;
  const uint32_t padding =
      packetSize_ - kPacketHeaderSize - static_cast<uint32_t>(payloads_.Size());
  ByteWriter header;
  header.U8(kErrorCorrectionFlags);
  header.U16(0);
  header.U8(kLengthTypeFlags);
  header.U8(kPropertyFlags);
  header.U16(static_cast<uint16_t>(padding));
  header.U32(firstSendMs_);
  header.U16(static_cast<uint16_t>(std::min<uint32_t>(lastSendMs_ - firstSendMs_, 0xFFFF)));
  header.U8(static_cast<uint8_t>(kPayloadLengthWord | payloadCount_));
  out->insert(out->end(), header.Data().begin(), header.Data().end());
  out->insert(out->end(), payloads_.Data().begin(), payloads_.Data().end());
  out->insert(out->end(), padding, 0);
  payloads_ = ByteWriter();
  payloadCount_ = 0;
  ++packets_;
}

}  // namespace wmf::asf
