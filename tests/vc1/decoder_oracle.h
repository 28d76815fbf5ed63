// Decodes the encoder's packets with libavcodec's WMV3 decoder and compares every picture with
// the encoder's reconstruction, byte for byte over the macroblock-aligned area. Any decoder
// message at info level or above and any decode error flag count as failures: the decoder
// conceals damaged macroblocks without failing the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vc1test {

class DecoderOracle {
 public:
  DecoderOracle(const std::array<uint8_t, 4>& sequenceHeader, int width, int height, bool bitexact);
  ~DecoderOracle();

  // Empty when the decoded picture equals `recon`; otherwise what differs first.
  std::string Check(const vantrel::vc1::Packet& packet, const vantrel::vc1::Picture& recon);
  const std::string& InitError() const { return initError_; }

 private:
  std::string Decode(const vantrel::vc1::Packet& packet);
  std::string Compare(const vantrel::vc1::Picture& recon) const;

  int width_;
  int height_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::string initError_;
  int frameNumber_ = 0;
};

}  // namespace vc1test
