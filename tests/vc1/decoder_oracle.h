// Decodes the encoder's packets with libavcodec's WMV3 or VC-1 decoder and compares every
// picture with the encoder's reconstruction, byte for byte over the macroblock-aligned area.
// Any decoder message at info level or above and any decode error flag count as failures: the
// decoder conceals damaged macroblocks without failing the call. The VC-1 decoder of Advanced
// streams may hold a picture back until the next packet or the end.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vc1test {

enum class OracleCodec { kWmv3, kVc1 };

class DecoderOracle {
 public:
  DecoderOracle(const std::array<uint8_t, 4>& sequenceHeader, int width, int height, bool bitexact);
  DecoderOracle(const std::vector<uint8_t>& codecPrivateData, OracleCodec codec, int width,
                int height, bool bitexact);
  ~DecoderOracle();

  // Empty when the decoded picture equals `recon`; otherwise what differs first. With the
  // VC-1 decoder, which holds one picture back, as CheckReordered, no more than one held.
  std::string Check(const vantrel::vc1::Packet& packet, const vantrel::vc1::Picture& recon);
  // Drains the decoder and compares the pictures still held back.
  std::string Finish();
  const std::string& InitError() const { return initError_; }

  // Streams with B pictures: packets in decode order, pictures out in presentation order.
  // Each packet's reconstruction is held under its pts until the decoder puts that picture
  // out; every picture put out is compared with the held one of the earliest pts, and must
  // carry that pts.
  std::string CheckReordered(const vantrel::vc1::Packet& packet,
                             const vantrel::vc1::Picture& recon);
  // The end of the stream: the pictures the decoder still holds.
  std::string Flush();
  int PicturesOut() const { return picturesOut_; }

 private:
  std::string Send(const vantrel::vc1::Packet& packet);
  std::string Decode(const vantrel::vc1::Packet& packet);
  std::string Compare(const vantrel::vc1::Picture& recon) const;
  std::string ReceiveReordered();
  std::string WithDecoderMessages(std::string error);

  OracleCodec codec_ = OracleCodec::kWmv3;

  int width_;
  int height_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::string initError_;
  int frameNumber_ = 0;
  int picturesOut_ = 0;
  std::map<int64_t, vantrel::vc1::Picture> held_;
};

}  // namespace vc1test
