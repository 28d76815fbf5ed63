#include "codecs/vc1/encoder.h"

#include "codecs/vc1/context.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/rate_control.h"
#include "codecs/vc1/sequence_header.h"

namespace vantrel::vc1 {

namespace {

constexpr int kMaxDimension = 4096;

bool Validate(const Settings& s, std::string* error) {
  auto fail = [error](const char* message) {
    if (error)
      *error = message;
    return false;
  };
  if (s.width < 1 || s.height < 1 || s.width > kMaxDimension || s.height > kMaxDimension) {
    return fail("frame size out of range (1 to 4096)");
  }
  if (s.frameRateNum <= 0 || s.frameRateDen <= 0)
    return fail("frame rate must be positive");
  if (s.quantizer < 1 || s.quantizer > 31)
    return fail("quantizer out of range (1 to 31)");
  if (s.quality < 0 || s.quality > 100)
    return fail("quality out of range (0 to 100)");
  if (s.rateMode == RateMode::kCbr && s.bitRate <= 0)
    return fail("CBR needs a bit rate");
  if (s.complexity < 0 || s.complexity > kMaxComplexity)
    return fail("complexity out of range");
  return true;
}

}  // namespace

std::unique_ptr<Encoder> Encoder::Create(const Settings& settings, std::string* error) {
  if (!Validate(settings, error))
    return nullptr;
  return std::unique_ptr<Encoder>(new Encoder(settings));
}

Encoder::Encoder(const Settings& s)
    : ctx_(std::make_unique<Context>(s, (s.width + 15) / 16, (s.height + 15) / 16)),
      rate_(std::make_unique<RateControl>(s)) {}

Encoder::~Encoder() = default;

std::array<uint8_t, 4> Encoder::SequenceHeader() const {
  return vc1::SequenceHeader(ctx_->settings);
}

Status Encoder::SendFrame(const FrameView* frame, int64_t pts) {
  if (ended_)
    return Status::kEnd;
  if (!frame) {
    ended_ = true;
    return Status::kOk;
  }
  Context& ctx = *ctx_;
  LoadFrame(*frame, ctx.settings.width, ctx.settings.height, &ctx.source);
  const bool intra = ctx.framesSinceKey == 0 || ctx.framesSinceKey >= ctx.settings.keyFrameInterval;
  const Quantizer q = rate_->Choose(intra, 0);
  Packet packet;
  packet.pts = pts;
  packet.key = intra;
  packet.type = intra ? PictureType::kIntra : PictureType::kInter;
  packet.quantizer = q.pq();
  packet.data = intra ? CodeIntraPicture(ctx, q) : CodeInterPicture(ctx, q);
  for (const MbCode& code : ctx.codes) {
    packet.stats.intraMbs += code.kind == MbKind::kIntra;
    packet.stats.interMbs += code.kind == MbKind::kInter;
    packet.stats.skippedMbs += code.kind == MbKind::kSkipped;
  }
  rate_->Update(intra, 0, q, static_cast<int64_t>(packet.data.size()) * 8);
  ctx.framesSinceKey = intra ? 1 : ctx.framesSinceKey + 1;
  std::swap(ctx.reference, ctx.recon);
  queue_.push_back(std::move(packet));
  return Status::kOk;
}

Status Encoder::ReceivePacket(Packet* packet) {
  if (queue_.empty())
    return ended_ ? Status::kEnd : Status::kAgain;
  *packet = std::move(queue_.front());
  queue_.pop_front();
  return Status::kOk;
}

const Picture& Encoder::Reconstruction() const {
  return ctx_->reference;
}

std::string Encoder::FirstPassStats() const {
  return rate_->Stats();
}

}  // namespace vantrel::vc1
