// What the tests' stand-in frame server module serves, so that tests can check every byte.
//
// A script for it is a text file of lines:
//   video <width> <height> <fourcc or 0> <bit_count> <fps_num> <fps_den> <frames> <frame_size>
//   audio <rate> <channels> <bits> <format_tag> <samples>
//   fail <vfs_open result>
//   fail_reads                   (every frame and audio read fails)
#pragma once

#include <cstdint>

namespace fake_frame_server {

inline uint8_t FrameByte(uint32_t frame, uint64_t i) {
  return static_cast<uint8_t>(frame * 31u + i * 7u + 1u);
}

inline uint8_t AudioByte(uint64_t byteOfStream) {
  return static_cast<uint8_t>(byteOfStream * 13u + byteOfStream / 251u);
}

}  // namespace fake_frame_server
