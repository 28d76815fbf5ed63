// Media objects laid into data packets of one fixed size: several payloads to a packet, an object
// too large for the room left split into fragments, the rest of each packet padded.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmf/asf/byte_writer.h"

namespace wmf::asf {

struct MediaObject {
  int stream = 0;  // 1 to 127
  bool keyFrame = false;
  uint8_t number = 0;           // counts the stream's objects, modulo 256
  uint32_t presentationMs = 0;  // preroll included
  uint32_t sendMs = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

class Packetizer {
 public:
  explicit Packetizer(uint32_t packetSize);

  // Lays out the object; complete packets are appended to `out`. Returns the number of the
  // packet its first byte went into.
  uint64_t Add(const MediaObject& object, std::vector<uint8_t>* out);
  // Completes the packet in progress, if any.
  void Flush(std::vector<uint8_t>* out);
  // Packets completed so far.
  uint64_t Packets() const { return packets_; }

 private:
  void Start(uint32_t sendMs);

  uint32_t packetSize_;
  ByteWriter payloads_;
  int payloadCount_ = 0;
  uint32_t firstSendMs_ = 0;
  uint32_t lastSendMs_ = 0;
  uint64_t packets_ = 0;
};

// The fixed part of every packet, and of every payload, before the payload's data.
inline constexpr uint32_t kPacketHeaderSize = 14;
inline constexpr uint32_t kPayloadHeaderSize = 17;

}  // namespace wmf::asf
