#include "codecs/vc1/encoder.h"

#include "codecs/vc1/context.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/prefilter.h"
#include "codecs/vc1/quantizer.h"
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
  if (s.mvRange < 0 || s.mvRange > 3)
    return fail("MV range out of range (0 to 3)");
  if (s.threads < 1 || s.threads > kMaxThreads)
    return fail("threads out of range (1 to 16)");
  if (s.complexity < 0 || s.complexity > kMaxComplexity)
    return fail("complexity out of range");
  return true;
}

}  // namespace

std::unique_ptr<Encoder> Encoder::Create(const Settings& settings, std::string* error) {
  if (!Validate(settings, error))
    return nullptr;
  std::unique_ptr<Encoder> encoder(new Encoder(settings));
  if (!encoder->rate_->Start(error))
    return nullptr;
  return encoder;
}

Encoder::Encoder(const Settings& s)
    : ctx_(std::make_unique<Context>(s, (s.width + 15) / 16, (s.height + 15) / 16)),
      rate_(std::make_unique<RateControl>(s)),
      prefilter_(std::make_unique<Prefilter>(s)) {}

Encoder::~Encoder() = default;

std::array<uint8_t, 4> Encoder::SequenceHeader() const {
  return vc1::SequenceHeader(ctx_->settings);
}

namespace {

PictureStats CountKinds(const Context& ctx) {
  PictureStats stats;
  for (const MbCode& code : ctx.codes) {
    stats.intraMbs += code.kind == MbKind::kIntra;
    stats.interMbs += code.kind == MbKind::kInter;
    stats.skippedMbs += code.kind == MbKind::kSkipped;
    stats.fourMvMbs += code.fourMv;
    if (code.kind != MbKind::kInter)
      continue;
    for (const BlockCode& block : code.blocks)
      stats.smallTransforms += block.coded && block.transform != TransformType::k8x8;
  }
  return stats;
}

// A P picture that costs about what an I picture did starts a new scene.
bool LooksLikeSceneChange(double interCost, double intraCost) {
  return intraCost > 0 && interCost > intraCost * 0.8;
}

}  // namespace

std::vector<uint8_t> Encoder::Code(bool intra, const Quantizer& q) {
  Context& ctx = *ctx_;
  ctx.rnd = rndBefore_;
  ctx.lambdaBoost = rate_->LambdaBoost();
  return intra ? CodeIntraPicture(ctx, q) : CodeInterPicture(ctx, q);
}

Status Encoder::SendFrame(const FrameView* frame, int64_t pts) {
  if (ended_)
    return Status::kEnd;
  if (!frame) {
    ended_ = true;
    return Status::kOk;
  }
  Context& ctx = *ctx_;
  const Settings& s = ctx.settings;
  LoadFrame(prefilter_->Active() ? prefilter_->Apply(*frame) : *frame, s.width, s.height,
            &ctx.source);
  bool intra = ctx.framesSinceKey == 0 || ctx.framesSinceKey >= s.keyFrameInterval;
  Quantizer q = rate_->Choose(intra);
  rndBefore_ = ctx.rnd;
  std::vector<uint8_t> data = Code(intra, q);
  const double cost = static_cast<double>(data.size()) * q.acStep();
  if (!intra && s.sceneChangeKeys && LooksLikeSceneChange(cost, intraCost_)) {
    intra = true;
    q = rate_->Choose(intra);
    data = Code(intra, q);
  }
  const bool allowHalf = s.halfStepQuantizer && !s.nonUniformQuantizer;
  while (rate_->Overflows(static_cast<int64_t>(data.size()) * 8) &&
         (RateControl::Coarser(&q, allowHalf) || rate_->Stronger())) {
    data = Code(intra, q);
  }
  // Still too big at the coarsest quantiser and lambda: a P picture of skipped macroblocks.
  bool allSkipped = false;
  if (!intra && rate_->Overflows(static_cast<int64_t>(data.size()) * 8)) {
    ctx.rnd = rndBefore_;
    data = CodeInterPicture(ctx, q, true);
    allSkipped = true;
  }
  Packet packet;
  packet.pts = pts;
  packet.key = intra;
  packet.type = intra ? PictureType::kIntra : PictureType::kInter;
  packet.quantizer = q.pq();
  packet.stats = CountKinds(ctx);
  packet.data = std::move(data);
  rate_->Update(intra, q, static_cast<int64_t>(packet.data.size()) * 8, !allSkipped);
  if (intra)
    intraCost_ = static_cast<double>(packet.data.size()) * q.acStep();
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
