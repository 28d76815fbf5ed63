#include "codecs/vc1/encoder.h"

#include <algorithm>

#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/b_decision.h"
#include "codecs/vc1/b_field_coder.h"
#include "codecs/vc1/b_picture_coder.h"
#include "codecs/vc1/coded_area.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/field_coder.h"
#include "codecs/vc1/frame_reorder.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/interlaced_p_picture.h"
#include "codecs/vc1/lookahead.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/prefilter.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/range_reduction.h"
#include "codecs/vc1/rate_control.h"
#include "codecs/vc1/sequence_header.h"

namespace vantrel::vc1 {

namespace {

constexpr int kMaxDimension = 4096;

bool Validate(const Settings& s, std::string* error) {
  auto fail = [error](const char* message) {
    // The caller may pass a null error; the first check that fails decides the message.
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
  if (s.dmvCoding < 0 || s.dmvCoding > 3)
    return fail("MV differential coding out of range (0 to 3)");
  if (s.interlaced && s.profile != Profile::kAdvanced)
    return fail("interlaced coding needs the Advanced profile");
  if (s.interlaced && s.height % 16 != 0)
    return fail("interlaced coding needs a height that is a multiple of 16");
  if (s.fieldCoding != FieldCoding::kNever && !s.interlaced)
    return fail("field pictures need interlaced coding");
  if (s.threads < 1 || s.threads > kMaxThreads)
    return fail("threads out of range (1 to 16)");
  if (s.complexity < 0 || s.complexity > kMaxComplexity)
    return fail("complexity out of range");
  if (s.bFrames < 0 || s.bFrames > kMaxBFrames)
    return fail("B frames out of range (0 to 7)");
  if (s.bDeltaQp < 0 || s.bDeltaQp > 31)
    return fail("B frame quantizer delta out of range (0 to 31)");
  if (s.lookahead < 0 || s.lookahead > kMaxLookahead)
    return fail("lookahead out of range (0 to 16)");
  return true;
}

}  // namespace

std::unique_ptr<Encoder> Encoder::Create(const Settings& settings, std::string* error) {
  if (!Validate(settings, error))
    return nullptr;
  // The constructor is private, which std::make_unique could not reach, so the object is created
  // here directly.
  std::unique_ptr<Encoder> encoder(new Encoder(settings));
  if (!encoder->rate_->Start(error))
    return nullptr;
  return encoder;
}

// Picture sizes round up to whole macroblocks: a height of 1080 gives (1080 + 15) / 16 = 68 rows,
// 1088 lines.
Encoder::Encoder(const Settings& s)
    : ctx_(std::make_unique<Context>(s, (s.width + 15) / 16, (s.height + 15) / 16)),
      rate_(std::make_unique<RateControl>(s)),
      cropsReference_(s.profile == Profile::kAdvanced &&
                      (CodedWidth(s) % 16 != 0 || CodedHeight(s) % 16 != 0)),
      prefilter_(std::make_unique<Prefilter>(s)) {
  // Lookahead without B frames also needs frames held back, so either setting creates the reorder
  // state. Whether it exists is what SendFrame, ReceivePacket and Reconstruction test to choose
  // their path.
  if (s.bFrames > 0 || s.lookahead > 0) {
    reorder_ = std::make_unique<FrameReorder>();
    reorder_->past = Picture(ctx_->mbWidth, ctx_->mbHeight);
  }
  if (s.fieldCoding != FieldCoding::kNever)
    fields_ = std::make_unique<FieldCoder>(s, ctx_->mbWidth, ctx_->mbHeight);
  if (fields_ && s.bFrames > 0)
    bFields_ = std::make_unique<BFieldCoder>(s, ctx_->mbWidth, ctx_->mbHeight);
}

// Defined here because the header only declares Context, RateControl and the other owned types,
// and unique_ptr needs the complete type to delete them.
Encoder::~Encoder() = default;

std::array<uint8_t, 4> Encoder::SequenceHeader() const {
  return vc1::SequenceHeader(ctx_->settings);
}

std::vector<uint8_t> Encoder::CodecPrivateData() const {
  if (ctx_->settings.profile == Profile::kAdvanced)
    return AdvancedCodecPrivateData(ctx_->settings);
  const std::array<uint8_t, 4> header = SequenceHeader();
  return {header.begin(), header.end()};
}

namespace {

// Takes the codes and the quantiser plan as arguments because a field pair keeps its own, apart
// from those in the context.
PictureStats CountKinds(const std::vector<MbCode>& codes, const DquantPlan& dquant) {
  PictureStats stats;
  if (dquant.active) {
    stats.dquantProfile = static_cast<int>(dquant.profile);
    stats.dquantBilevel = dquant.bilevel;
  }
  for (const MbCode& code : codes) {
    stats.intraMbs += code.kind == MbKind::kIntra;
    stats.interMbs += code.kind == MbKind::kInter;
    stats.skippedMbs += code.kind == MbKind::kSkipped;
    stats.fourMvMbs += code.fourMv;
    // A negative value stands for no field choice and must not be used as an index.
    if (code.fieldReference >= 0)
      ++stats.fieldReferenceMbs[code.fieldReference];
    stats.requantizedMbs += CarriesQuantizer(code) && code.mquant != dquant.pq;
    // The transform count covers inter macroblocks only; the counters above have already taken in
    // the other kinds.
    if (code.kind != MbKind::kInter)
      continue;
    for (const BlockCode& block : code.blocks)
      stats.smallTransforms += block.coded && block.transform != TransformType::k8x8;
  }
  return stats;
}

PictureStats CountKinds(const Context& ctx) {
  return CountKinds(ctx.codes, ctx.dquant);
}

// The luma error of ctx.recon and `bytes` bits, weighed as the macroblock decisions weigh them.
int64_t RdCost(const Context& ctx, const Quantizer& q, size_t bytes) {
  // Only the visible width and height are compared, so the padding up to whole macroblocks has no
  // say in the choice.
  const Plane& source = ctx.source.planes[0];
  const Plane& recon = ctx.recon.planes[0];
  int64_t sse = 0;
  for (int y = 0; y < ctx.settings.height; ++y) {
    const uint8_t* a = source.Row(y);
    const uint8_t* b = recon.Row(y);
    for (int x = 0; x < ctx.settings.width; ++x)
      sse += (a[x] - b[x]) * (a[x] - b[x]);
  }
  // The error is in squared sample units per bit. At PQUANT 10 lambda is 10 * 10 * 85 / 100 = 85,
  // so 1000 bytes weigh 85 * 8000 = 680000. At PQUANT 1 the integer division gives 0, which would
  // make bits free, hence the floor of 1.
  const int64_t lambda = std::max(1, q.pq() * q.pq() * 85 / 100);
  return sse + lambda * static_cast<int64_t>(bytes) * 8;
}

// Decoders put each picture out one packet late: with B pictures, and always in the Advanced
// profile.
bool DelaysOutput(const Settings& s) {
  return s.bFrames > 0 || s.profile == Profile::kAdvanced;
}

// How far a B picture's lambda may be raised when even the coarsest quantiser leaves it too big.
constexpr int kMostBLambdaBoost = 64;

// A P picture that costs about what an I picture did starts a new scene.
bool LooksLikeSceneChange(double interCost, double intraCost) {
  return intraCost > 0 && interCost > intraCost * 0.8;
}

}  // namespace

// Makes one complete attempt at ctx_->source and may be called again for the same frame with
// another quantiser or type. The rounding control goes back to rndBefore_ and the lambda boost is
// read afresh, so a repeat starts from the same state and sees what the rate control has changed
// since. The caller must have set rndBefore_. Leaves the reconstruction in ctx_->recon and the
// form chosen in fieldPair_ and ctx_->interlacedFrame.
std::vector<uint8_t> Encoder::Code(bool intra, const Quantizer& q) {
  Context& ctx = *ctx_;
  ctx.rnd = rndBefore_;
  ctx.lambdaBoost = rate_->LambdaBoost();
  const Settings& s = ctx.settings;
  ctx.interlacedFrame = s.interlaced && (intra || !s.frameTypePerPicture ||
                                         LooksInterlaced(ctx.source, ctx.mbWidth, ctx.mbHeight));
  // With kAlways each frame becomes a field pair; otherwise only frames taken as interlaced are
  // tried as one.
  fieldPair_ = fields_ && (s.fieldCoding == FieldCoding::kAlways || ctx.interlacedFrame);
  if (!fieldPair_)
    return CodeFrame(intra, q);
  std::vector<uint8_t> fields = CodeFields(intra, q);
  if (s.fieldCoding == FieldCoding::kAlways) {
    // A field pair is not an interlaced frame picture, and CodeAnchor reads this flag for the
    // statistics and the reference.
    ctx.interlacedFrame = false;
    return fields;
  }
  // The choice per frame: two fields or an interlaced frame, whichever costs less.
  const int64_t fieldCost = RdCost(ctx, q, fields.size());
  // CodeFrame is about to overwrite ctx.recon, and the fields may still win.
  Picture fieldRecon = ctx.recon;
  // The frame has to start from the same rounding control as the fields did, or the two costs
  // would not be for the same picture.
  ctx.rnd = rndBefore_;
  std::vector<uint8_t> frame = CodeFrame(intra, q);
  // A tie goes to the frame, whose reconstruction is already in place.
  if (RdCost(ctx, q, frame.size()) <= fieldCost) {
    fieldPair_ = false;
    return frame;
  }
  // The reconstruction must match the data returned, as the next pictures predict from it.
  ctx.recon = std::move(fieldRecon);
  ctx.interlacedFrame = false;
  return fields;
}

std::vector<uint8_t> Encoder::CodeFrame(bool intra, const Quantizer& q) {
  Context& ctx = *ctx_;
  if (intra)
    return CodeIntraPicture(ctx, q);
  return ctx.interlacedFrame ? CodeInterlacedPPicture(ctx, q) : CodeInterPicture(ctx, q);
}

// The P fields are told how the reference was coded, through referenceInterlaced_, which
// CodeAnchor set for the picture before.
std::vector<uint8_t> Encoder::CodeFields(bool intra, const Quantizer& q) {
  Context& ctx = *ctx_;
  const FieldPair pair = intra ? fields_->CodeIntraFrame(ctx, q)
                               : fields_->CodeInterFrame(ctx, q, referenceInterlaced_);
  return FieldUnits(pair.first, pair.second);
}

Status Encoder::SendFrame(const FrameView* frame, int64_t pts) {
  if (ended_)
    return Status::kEnd;
  // The null frame goes to Hold as well, which marks the end; frames still held are then planned
  // without waiting for more.
  if (reorder_) {
    Hold(frame, pts);
    return Status::kOk;
  }
  if (!frame) {
    ended_ = true;
    return Status::kOk;
  }
  Context& ctx = *ctx_;
  const Settings& s = ctx.settings;
  LoadFrame(prefilter_->Active() ? prefilter_->Apply(*frame) : *frame, s.width, s.height,
            &ctx.source);
  const bool intra = ctx.framesSinceKey == 0 || ctx.framesSinceKey >= s.keyFrameInterval;
  queue_.push_back(CodeAnchor(intra, pts));
  // Decoders of the Advanced profile put each picture out one packet late, as they would after
  // a B picture: decode times one frame behind, as with B pictures.
  queue_.back().dts = DelaysOutput(s) && previousPts_ ? *previousPts_ : pts;
  // The first frame finds no previous time and is decoded at its own. Times 0, 40, 80 so get
  // decode times 0, 0, 40 where output is delayed.
  previousPts_ = pts;
  return Status::kOk;
}

// Codes ctx_->source, makes it fit, wraps it for the profile, reports its size to the rate control
// and installs the new reference. On return ctx_->recon holds the reference from before, which
// RunJob takes as the past picture of the B pictures.
Packet Encoder::CodeAnchor(bool intra, int64_t pts) {
  Context& ctx = *ctx_;
  const Settings& s = ctx.settings;
  rate_->SetTime(pts);
  Quantizer q = rate_->Choose(intra);
  // Saved before the first attempt, since coding a P picture changes it and each later attempt
  // must start from the same value.
  rndBefore_ = ctx.rnd;
  std::vector<uint8_t> data = Code(intra, q);
  const double cost = static_cast<double>(data.size()) * q.acStep();
  if (!intra && s.sceneChangeKeys && rate_->MayCutScene() &&
      LooksLikeSceneChange(cost, intraCost_)) {
    intra = true;
    q = rate_->Choose(intra);
    data = Code(intra, q);
  }
  const bool allowHalf = s.halfStepQuantizer && !s.nonUniformQuantizer;
  // The quantiser is tried first: Stronger() is called only once Coarser() has no step left. The
  // loop ends when the picture fits or both refuse.
  while (rate_->Overflows(static_cast<int64_t>(data.size()) * 8) &&
         (RateControl::Coarser(&q, allowHalf) || rate_->Stronger())) {
    data = Code(intra, q);
  }
  // Still too big at the coarsest quantiser and lambda: a P picture of skipped macroblocks
  // instead, or an I picture at half range where the sequence allows it.
  bool reduced = false;
  bool allSkipped = false;
  if (rate_->Overflows(static_cast<int64_t>(data.size()) * 8)) {
    if (!intra) {
      // CodeInterPicture is called directly here, so the resets that Code would do have to be done
      // by hand. Clearing fieldPair_ makes the packet and its statistics those of a single frame
      // picture.
      ctx.rnd = rndBefore_;
      ctx.interlacedFrame = false;
      data = CodeInterPicture(ctx, q, true);
      fieldPair_ = false;
      allSkipped = true;
    } else if (RangeReductionAllowed(s)) {
      data = CodeIntraPicture(ctx, q, true);
      reduced = true;
    }
  }
  // A field pair already consists of units and needs the packet form for them. Main profile data
  // goes out as it is.
  if (fieldPair_)
    data = AdvancedPacketOfUnits(s, intra, data);
  else if (s.profile == Profile::kAdvanced)
    data = AdvancedPacket(s, intra, data);
  Packet packet;
  packet.pts = pts;
  packet.key = intra;
  packet.type = intra ? PictureType::kIntra : PictureType::kInter;
  packet.quantizer = q.pq();
  packet.stats = fieldPair_ ? CountKinds(fields_->Codes(), fields_->Dquant()) : CountKinds(ctx);
  packet.stats.fieldPair = fieldPair_;
  packet.stats.rangeReduced = reduced;
  packet.stats.interlacedFrame = ctx.interlacedFrame;
  packet.stats.fieldMbs = ctx.interlacedFrame ? ctx.fieldMbs : 0;
  packet.stats.fieldMvMbs = ctx.interlacedFrame && !intra ? ctx.fieldMvMbs : 0;
  if (ctx.interlacedFrame && !intra)
    packet.stats.fourMvMbs = ctx.fourMvMbs;
  packet.data = std::move(data);
  // Runs after the wrapping, so the bits reported include the headers of the Advanced profile.
  rate_->Update(intra, q, static_cast<int64_t>(packet.data.size()) * 8, !allSkipped);
  if (intra)
    intraCost_ = static_cast<double>(packet.data.size()) * q.acStep();
  // RunJob replaces this count for P anchors, as B pictures shown before them count too.
  ctx.framesSinceKey = intra ? 1 : ctx.framesSinceKey + 1;
  // Swapping avoids a copy and keeps the old reference alive in ctx.recon.
  std::swap(ctx.reference, ctx.recon);
  // Pictures predict from an interlaced frame or field pair field by field, also past its
  // edges.
  const bool fields = ctx.interlacedFrame || fieldPair_;
  repeatsReference_ = cropsReference_ || fields;
  referenceInterlaced_ = fields;
  if (repeatsReference_) {
    // The copy must come before the repetition, which changes samples that Reconstruction() has to
    // return as decoded.
    decoded_ = ctx.reference;
    RepeatBeyondCodedArea(ctx.reference, CodedWidth(s), CodedHeight(s), fields);
  }
  return packet;
}

// Loads the frame into a picture of its own, after the prefilter, which so sees frames in the
// order they arrive. The time is also kept in `arrivals`, because decode times are handed out in
// that order long after the frame has left `pending`.
void Encoder::Hold(const FrameView* frame, int64_t pts) {
  FrameReorder& r = *reorder_;
  if (!frame) {
    ended_ = true;
    return;
  }
  HeldFrame held;
  held.picture = Picture(ctx_->mbWidth, ctx_->mbHeight);
  LoadFrame(prefilter_->Active() ? prefilter_->Apply(*frame) : *frame, ctx_->settings.width,
            ctx_->settings.height, &held.picture);
  held.pts = pts;
  r.pending.push_back(std::move(held));
  r.arrivals.push_back(pts);
}

// The next anchor and the B pictures before it, once the frames they need are in (or the
// stream has ended): the anchor first, then the B pictures in presentation order.
void Encoder::PlanNextGroup() {
  FrameReorder& r = *reorder_;
  const Settings& s = ctx_->settings;
  if (r.pending.empty())
    return;
  const bool first = r.packets == 0;
  // With 2 B frames and a lookahead of 3 this is 2 + 1 + 3 = 6 frames. After the end of the stream
  // a group is made from what is left.
  const size_t needed = static_cast<size_t>(s.bFrames + 1 + s.lookahead);
  if (!first && !ended_ && r.pending.size() < needed)
    return;
  GroupPlan plan;
  if (!first)
    plan = PlanGroup(r.pending, &ctx_->reference, s.bFrames, s.lookahead);
  if (!first && s.adaptiveBFrames && plan.bFrames > 0) {
    const int paying = PayingBFrames(r.pending, r.anchorSource, plan.bFrames);
    // A cut beyond the shorter group is planned again as the next group's anchor.
    plan.cut = plan.cut && paying == plan.bFrames;
    plan.bFrames = paying;
  }
  const int n = plan.bFrames;
  // A group that ends at a cut, the first group, and groups without lookahead are not weighted.
  // The weight covers the n B frames and their anchor.
  if (!first && s.lookahead > 0 && !plan.cut)
    rate_->SetWeight(GroupWeight(r.pending, ctx_->reference, n + 1));
  else
    rate_->SetWeight(1);
  std::vector<int64_t> bTimes;
  for (int i = 0; i < n; ++i)
    bTimes.push_back(r.pending[static_cast<size_t>(i)].pts);
  // The rate control hears of the B pictures before the anchor is coded, since the anchor is coded
  // first.
  rate_->SetGroup(bTimes, s.bDeltaQp);
  CodingJob anchor;
  // Copied before the next statement moves the picture away; the next group is measured against
  // it.
  if (s.adaptiveBFrames)
    r.anchorSource = r.pending[static_cast<size_t>(n)].picture;
  anchor.frame = std::move(r.pending[static_cast<size_t>(n)]);
  // The key-frame spacing counts up to where the anchor falls.
  anchor.intra =
      first || ctx_->framesSinceKey + n >= s.keyFrameInterval || (plan.cut && s.sceneChangeKeys);
  r.jobs.push_back(std::move(anchor));
  for (int i = 0; i < n; ++i) {
    CodingJob b;
    b.frame = std::move(r.pending[static_cast<size_t>(i)]);
    b.anchor = false;
    // The position between the anchors as a fraction: two B pictures lie at 1/3 and 2/3.
    b.num = i + 1;
    b.den = n + 1;
    r.jobs.push_back(std::move(b));
  }
  r.pending.erase(r.pending.begin(), r.pending.begin() + n + 1);
}

// Codes the job at the front of the queue, which must not be empty. An anchor leaves behind what
// the B jobs after it need: the past picture, its motion vectors, quantiser and lambda boost.
void Encoder::RunJob() {
  FrameReorder& r = *reorder_;
  Context& ctx = *ctx_;
  CodingJob job = std::move(r.jobs.front());
  r.jobs.pop_front();
  // The coders read ctx.source, so the frame is swapped in without copying its samples.
  std::swap(ctx.source, job.frame.picture);
  Packet packet;
  if (job.anchor) {
    // Both values are read before CodeAnchor overwrites them with those of the new anchor.
    const int before = ctx.framesSinceKey;
    pastInterlaced_ = referenceInterlaced_;
    packet = CodeAnchor(job.intra, job.frame.pts);
    anchorFieldPair_ = fieldPair_;
    // The B pictures coded next lie between the anchor before (now `past`) and this one.
    std::swap(r.past, ctx.recon);
    // Taken now, because the B pictures are coded in the same context and overwrite the macroblock
    // codes.
    r.anchorMvs = AnchorMvs(ctx, packet.key);
    r.anchorQuantizer = Quantizer{};
    r.anchorQuantizer.index = packet.quantizer;
    r.anchorQuantizer.uniform = !ctx.settings.nonUniformQuantizer;
    r.anchorLambdaBoost = ctx.lambdaBoost;
    r.lastWasB = false;
    // The jobs still queued are the B pictures of this group. With a count of 1 before and two of
    // them, the count after a P anchor is 1 + 1 + 2 = 4. After a key it stays 1, as they are shown
    // before it.
    const int held = static_cast<int>(r.jobs.size());
    if (!packet.key)
      ctx.framesSinceKey = before + 1 + held;
  } else {
    Quantizer q = r.anchorQuantizer;
    // Coarser than the anchor by the delta, but no further than the largest index.
    q.index = std::min(31, q.index + ctx.settings.bDeltaQp);
    const BReferences refs{r.past, ctx.reference, r.anchorMvs, job.num, job.den};
    int modes[4] = {};
    // No picture predicts from a B picture: its bits buy less than an anchor's, so they are
    // weighed at three times the anchor's lambda.
    ctx.lambdaBoost = r.anchorLambdaBoost * 3;
    rate_->SetTime(job.frame.pts);
    q = rate_->ChooseBidirectional(q);
    // Direct MVs come from the anchor after: fields from a field pair.
    const bool fields = bFields_ && anchorFieldPair_;
    const BFieldReferences fieldRefs{r.past,        pastInterlaced_,
                                     ctx.reference, fields ? fields_->AnchorMvs() : nullptr,
                                     job.num,       job.den};
    // Each attempt counts the modes from zero; otherwise the counts of rejected attempts would add
    // up.
    auto code = [&] {
      std::fill(modes, modes + 4, 0);
      return fields ? bFields_->CodeFrame(ctx, fieldRefs, q, modes)
                    : CodeBPicture(ctx, refs, q, modes);
    };
    packet.data = code();
    const bool allowHalf = ctx.settings.halfStepQuantizer && !ctx.settings.nonUniformQuantizer;
    while (rate_->Overflows(static_cast<int64_t>(packet.data.size()) * 8) &&
           RateControl::Coarser(&q, allowHalf)) {
      packet.data = code();
    }
    // Still too big at the coarsest quantiser: decisions weighed ever more towards fewer bits
    // (more direct and skipped macroblocks), as for the anchors.
    for (int boost = 2; boost <= kMostBLambdaBoost &&
                        rate_->Overflows(static_cast<int64_t>(packet.data.size()) * 8);
         boost *= 2) {
      // Computed from the anchor's boost each time, not from the last attempt: the factors are 2,
      // 4, 8 and so on up to 64, at most six more attempts.
      ctx.lambdaBoost = r.anchorLambdaBoost * 3 * boost;
      packet.data = code();
    }
    if (fields)
      packet.data = AdvancedPacketOfUnits(ctx.settings, false, packet.data);
    else if (ctx.settings.profile == Profile::kAdvanced)
      packet.data = AdvancedPacket(ctx.settings, false, packet.data);
    packet.pts = job.frame.pts;
    packet.type = PictureType::kBidirectional;
    packet.quantizer = q.pq();
    packet.stats = fields ? CountKinds(bFields_->Codes(), bFields_->Dquant()) : CountKinds(ctx);
    packet.stats.fieldPair = fields;
    packet.stats.intraSecondField = fields && bFields_->IntraSecondField();
    std::copy(modes, modes + 4, packet.stats.bModes);
    rate_->UpdateBidirectional(q, static_cast<int64_t>(packet.data.size()) * 8);
    r.lastWasB = true;
  }
  // With B pictures decode times run one frame behind the presentation times, so that a B
  // picture, shown before the anchor decoded ahead of it, is never decoded after it is shown.
  packet.dts = DelaysOutput(ctx.settings) ? r.arrivals.front() : packet.pts;
  // The first packet leaves its time in place, so the second gets it too and the rest run one
  // frame behind. Frames at 0, 40, 80, 120 with two B pictures are decoded as 0, 120, 40, 80 with
  // decode times 0, 0, 40, 80.
  if (r.packets > 0)
    r.arrivals.pop_front();
  ++r.packets;
  queue_.push_back(std::move(packet));
}

// Codes at most one picture per call, and only when the queue is empty, so that Reconstruction()
// still belongs to the packet just handed out when frames are reordered.
Status Encoder::ReceivePacket(Packet* packet) {
  if (reorder_ && queue_.empty()) {
    if (reorder_->jobs.empty())
      PlanNextGroup();
    if (!reorder_->jobs.empty())
      RunJob();
  }
  // Getting here with an empty queue means no job was left either. Frames still pending after the
  // end would have been planned above, so kEnd also requires that none are.
  if (queue_.empty())
    return ended_ && (!reorder_ || reorder_->pending.empty()) ? Status::kEnd : Status::kAgain;
  *packet = std::move(queue_.front());
  queue_.pop_front();
  return Status::kOk;
}

// A B picture does not become a reference and stays in ctx_->recon. For an anchor the reference
// itself is returned, unless its padding was rewritten.
const Picture& Encoder::Reconstruction() const {
  if (reorder_ && reorder_->lastWasB)
    return ctx_->recon;
  return repeatsReference_ ? decoded_ : ctx_->reference;
}

std::string Encoder::FirstPassStats() const {
  return rate_->Stats();
}

}  // namespace vantrel::vc1
