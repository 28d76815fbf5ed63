/*
 * Turns uncompressed video samples into compressed packets. PlanVideo checks a stream's settings
 * and reduces them to a plan; Open then builds the codec context, the scaler and the packet from
 * it. After that a sample passes through Prepare, which finds its slot at the output frame rate
 * and makes a 4:2:0 frame, and EncodeFrame, which gives the frame to the codec and the packets to
 * the sink. Flush drains what the codec still holds. Statistics collected in a first pass go back
 * into Open as a string for the second, and a second pass that outruns them is reopened as a
 * single pass.
 */
#include "platform/wmf/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/wmf/log.h"
#include "platform/wmf/status.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace wmf {
namespace {

constexpr int kMaxWidth = 8192;
constexpr int kMaxHeight = 4320;
// The encoders cut longer GOPs to this.
constexpr int kMaxGop = 600;
// FFmpeg's default quantiser range and its lambda scale.
constexpr int kQMax = 31;
// With libavutil's factor of 118 this is 31 * 118 = 3658.
constexpr int kLambdaMax = kQMax * FF_QP2LAMBDA;

// 30000/1001 rather than 2997/100 for the usual NTSC rates.
AVRational FrameRateOf(REFERENCE_TIME avgTimePerFrame) {
  // A duration of 333667 gives fps 29.97 and ntsc 29.99997, hence 30000/1001. PlanVideo has
  // bounded the duration beforehand, so the division never meets zero.
  double fps = 1e7 / static_cast<double>(avgTimePerFrame);
  double ntsc = fps * 1001.0 / 1000.0;
  // The test on fps keeps slow whole rates out: at exactly 1 frame a second ntsc is 1.001, which
  // also lies within the tolerance.
  if (std::fabs(ntsc - std::round(ntsc)) < 0.002 && std::fabs(fps - std::round(fps)) > 0.002)
    return {static_cast<int>(std::lround(ntsc)) * 1000, 1001};
  // Durations are whole 100 ns units, so 30 frames a second arrives as 333333, or 30.00003; the
  // tolerance brings it back to 30/1.
  if (std::fabs(fps - std::round(fps)) < 0.002)
    return {static_cast<int>(std::lround(fps)), 1};
  // Other rates become a fraction with bounded terms: 800000 is 12.5 frames a second, 25/2.
  return av_d2q(fps, 100000);
}

std::optional<DWORD> Number(const StreamSettings& s, const char16_t* name) {
  return s.properties.Number(name);
}

}  // namespace

// The checks run in order, and later ones rely on earlier ones: the frame rate is sound before the
// key frame spacing is computed from it.
HRESULT PlanVideo(const StreamSettings& stream, const VideoCodec& codec, VideoPlan* plan) {
  const WMVIDEOINFOHEADER* info = stream.mediaType.FormatAs<WMVIDEOINFOHEADER>();
  if (info == nullptr)
    return NS_E_INVALID_OUTPUT_FORMAT;
  // Filled locally and copied out at the end, so a refusal leaves the caller's plan as it was.
  VideoPlan p;
  // A pointer, not a copy: the codec entry has to outlive the plan and the encoder built from it.
  p.codec = &codec;
  p.width = info->bmiHeader.biWidth;
  // A negative height marks top-down rows. INT32_MIN has no positive counterpart, so it becomes 0
  // and fails the range check below.
  p.height = info->bmiHeader.biHeight == INT32_MIN ? 0 : std::abs(info->bmiHeader.biHeight);
  if (p.width < 1 || p.width > kMaxWidth || p.height < 1 || p.height > kMaxHeight) {
    Note("a %dx%d frame is beyond what the encoders take", p.width, p.height);
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  if (codec.evenWidth && (p.width % 2 != 0 || p.height < 2)) {
    // Width is rounded down and a height of 1 is raised: 641x480 becomes 640x480, 1x1 becomes 2x2.
    // Other odd heights stay.
    int width = p.width < 2 ? 2 : p.width - p.width % 2;
    int height = std::max(p.height, 2);
    Note("%s takes even widths only: %dx%d encoded as %dx%d", codec.encoder, p.width, p.height,
         width, height);
    p.width = width;
    p.height = height;
  }
  // One frame a millisecond at most: the file's times have that resolution.
  if (info->AvgTimePerFrame < 10000 || info->AvgTimePerFrame > 100000000) {
    Note("a frame duration of %lld x 100 ns is beyond what the writer takes",
         static_cast<long long>(info->AvgTimePerFrame));
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  p.frameRate = FrameRateOf(info->AvgTimePerFrame);
  // The stream's own rate wins; the rate in the format block is the fallback.
  p.bitrate = stream.bitrate != 0 ? stream.bitrate : info->dwBitRate;
  if (p.bitrate <= 0) {
    Note("a video stream without a bit rate");
    return NS_E_INVALID_OUTPUT_FORMAT;
  }
  p.bufferWindowMs = stream.bufferWindow;
  p.vbr = Number(stream, g_wszVBREnabled).value_or(0) != 0;
  if (p.vbr) {
    // Left optional because 0 is a valid quality and differs from no value, which selects a bit
    // rate mode instead.
    p.vbrQuality = Number(stream, g_wszVBRQuality);
    p.peakBitrate = Number(stream, g_wszVBRBitrateMax).value_or(0);
    p.peakBufferMs = Number(stream, g_wszVBRBufferWindowMax).value_or(0);
  }
  // From 100 ns units to frames: 80000000 (8 s) at 30000/1001 is 239.76, rounded to 240. A spacing
  // of 0 stays 0 and leaves the encoder's default.
  const double frames =
      static_cast<double>(stream.maxKeyFrameSpacing) * p.frameRate.num / (p.frameRate.den * 1e7);
  // Capped at one above the limit before narrowing: a huge spacing cannot overflow int, yet still
  // triggers the note below.
  p.keyFrameSpacing = static_cast<int>(std::min(std::lround(frames), long{kMaxGop + 1}));
  if (p.keyFrameSpacing > kMaxGop) {
    Note("key frames at most every %d frames: the encoder goes no further", kMaxGop);
    p.keyFrameSpacing = kMaxGop;
  }
  p.quality = stream.quality;
  p.complexity = Number(stream, g_wszComplexity);
  *plan = p;
  return S_OK;
}

namespace {

// The own VC-1 encoder's statistics are one line a frame.
long FirstPassFrames(const std::string& stats, bool ownVc1) {
  if (ownVc1)
    return static_cast<long>(std::count(stats.begin(), stats.end(), '\n'));
  long frames = 0;
  for (size_t pos = stats.find("in:"); pos != std::string::npos; pos = stats.find("in:", pos + 3))
    ++frames;
  return frames;
}

}  // namespace

// Estimates each frame's size at the coarsest quantiser. Texture bits shrink in proportion as
// lambda grows; motion and miscellaneous bits stay. With q 1829, 9999 texture bits and 500 others,
// a frame of lambda limit 3658 needs 1829 * 10000 / 3658 + 500 = 5500 bits, or 137500 b/s at 25
// frames a second.
double MinimumSecondPassBitrate(const std::string& stats, AVRational frameRate) {
  // The encoder's own floor: every frame at the largest quantiser.
  const int iFrameLambdaMax = static_cast<int>(kLambdaMax * 0.8 + 0.5);
  double bits = 0;
  long frames = 0;
  size_t pos = 0;
  while ((pos = stats.find("in:", pos)) != std::string::npos) {
    int in, out, type, q, itex, ptex, mv, misc;
    // One malformed record voids the whole estimate; Open takes the 0 as unusable statistics and
    // falls back to one pass.
    if (std::sscanf(stats.c_str() + pos, "in:%d out:%d type:%d q:%d itex:%d ptex:%d mv:%d misc:%d",
                    &in, &out, &type, &q, &itex, &ptex, &mv, &misc) != 8)
      return 0;
    // Type 1 is an intra frame, whose limit is lower: 3658 * 0.8 + 0.5, cut to 2926.
    const int lambdaMax = type == 1 ? iFrameLambdaMax : kLambdaMax;
    bits += static_cast<double>(q) * (itex + ptex + 1) / lambdaMax + mv + misc;
    ++frames;
    pos += 3;
  }
  if (frames == 0)
    return 0;
  // Average bits per frame times frames per second.
  return bits * frameRate.num / frameRate.den / static_cast<double>(frames);
}

VideoEncoder::VideoEncoder(const VideoPlan& plan, const VideoInput& input, TuningLookup tuning)
    : plan_(plan), input_(input), tuning_(std::move(tuning)) {}

// Builds and opens a codec context from the plan, replacing the former one. It can run several
// times on one object: for the first attempt, for a retry without tuning, and when
// ContinueInOnePass switches modes.
HRESULT VideoEncoder::Configure(EncodePass pass, const std::string& firstPassStats, bool tuned) {
  if (IsOwnVc1(*plan_.codec)) {
    own_ = std::make_unique<Vc1Codec>();
    // A lookup that finds no value under any name. The plan's complexity still applies on this
    // path, whereas the FFmpeg path below drops it too when untuned.
    const TuningLookup untuned = [](const char*, int32_t*) { return false; };
    return own_->Open(plan_, pass, firstPassStats, tuned ? tuning_ : untuned, &context_);
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(plan_.codec->encoder);
  if (codec == nullptr)
    return NS_E_VIDEO_CODEC_NOT_INSTALLED;
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_)
    return E_OUTOFMEMORY;
  AVCodecContext* c = context_.get();
  c->width = plan_.width;
  c->height = plan_.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // Rate control plans per frame from the time base: one tick is one output frame.
  c->time_base = av_inv_q(plan_.frameRate);
  c->framerate = plan_.frameRate;
  // Without B frames, decode order equals presentation order, so packets leave in the order of
  // their times.
  c->max_b_frames = 0;
  if (plan_.keyFrameSpacing > 0)
    c->gop_size = plan_.keyFrameSpacing;
  // Sharper frames (quality towards 100) keep the quantiser steadier between frames.
  c->qcompress = static_cast<float>(0.3 + 0.4 * plan_.quality / 100.0);
  c->bit_rate = plan_.bitrate;
  // Average bits per frame, 40000 for 1 Mb/s at 25 frames a second. It sets the floor of the
  // decoder buffers below: a 10 ms window would hold 10000 bits and is widened to 80001.
  const int64_t oneFrame = av_rescale(plan_.bitrate, plan_.frameRate.den, plan_.frameRate.num);
  if (plan_.vbr && plan_.vbrQuality) {
    // Constant quality: 100 is quantiser 2, 0 is 31; every frame carries the lambda.
    const int q = kQMax - static_cast<int>(std::min<DWORD>(*plan_.vbrQuality, 100) * 29 / 100);
    // Quality 50 gives 50 * 29 / 100 = 14, so quantiser 17. The flag also tells EncodeFrame to
    // copy global_quality into the frames.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = q * FF_QP2LAMBDA;
  } else if (plan_.vbr && plan_.peakBitrate > 0) {
    // Peak-constrained: the decoder buffer holds the peak rate over the peak window.
    const DWORD window = plan_.peakBufferMs != 0 ? plan_.peakBufferMs : plan_.bufferWindowMs;
    // A peak below the average would contradict bit_rate, so it is lifted to the average.
    c->rc_max_rate = std::max<int64_t>(plan_.peakBitrate, plan_.bitrate);
    c->rc_buffer_size = static_cast<int>(
        std::clamp<int64_t>(c->rc_max_rate * window / 1000, 2 * oneFrame + 1, INT32_MAX));
  } else if (!plan_.vbr) {
    // CBR as near as these encoders come: a tight tolerance and the buffer window as the
    // decoder buffer.
    c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(plan_.bitrate / 5, INT32_MAX));
    // Without a window there is no cap on the rate, just the tolerance of a fifth.
    if (plan_.bufferWindowMs > 0) {
      c->rc_max_rate = plan_.bitrate;
      c->rc_buffer_size = static_cast<int>(std::clamp<int64_t>(
          plan_.bitrate * plan_.bufferWindowMs / 1000, 2 * oneFrame + 1, INT32_MAX));
    }
  }
  if (pass == EncodePass::kFirst)
    c->flags |= AV_CODEC_FLAG_PASS1;
  if (pass == EncodePass::kSecond) {
    const double floor = MinimumSecondPassBitrate(firstPassStats, plan_.frameRate);
    // Keeps a margin over the estimate: with a floor of 100000, a rate under 100500 is raised to
    // 101000.
    if (floor > 0 && static_cast<double>(c->bit_rate) < floor * 1.005) {
      const auto raised = static_cast<int64_t>(std::ceil(floor * 1.01));
      Note("%lld b/s is below what %s can reach on this video (%.0f b/s): encoding at %lld b/s",
           static_cast<long long>(c->bit_rate), plan_.codec->encoder, floor,
           static_cast<long long>(raised));
      c->bit_rate = raised;
      // The cap has to follow the raised rate, or it would end up below the average.
      if (c->rc_max_rate > 0 && c->rc_max_rate < raised)
        c->rc_max_rate = raised;
    }
    c->flags |= AV_CODEC_FLAG_PASS2;
    // The context keeps a raw, writable pointer to this text, so it needs a copy owned by this
    // object that stays unchanged while the context is open.
    statsIn_ = firstPassStats;
    c->stats_in = statsIn_.data();
  }
  if (tuned) {
    // Complexity goes first, so a stored tuning value that touches the same field wins.
    if (plan_.complexity)
      ApplyComplexity(c, std::min<DWORD>(*plan_.complexity, kMaxComplexity));
    ApplyCodecTuning(c, *plan_.codec, tuning_);
  }
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    char text[128];
    Note("%s refused its settings: %s", plan_.codec->encoder, AvErrorText(err, text));
    // No half-configured context remains: EncodeFrame then refuses frames. The status returned
    // here is the one that makes callers retry untuned.
    context_.reset();
    return NS_E_VIDEO_CODEC_ERROR;
  }
  return S_OK;
}

// Starts a pass afresh and may be called again for the next one. The two kinds of encoder write
// different statistics, hence the two tests for an empty first pass.
HRESULT VideoEncoder::Open(EncodePass pass, const std::string& firstPassStats) {
  const bool ownVc1 = IsOwnVc1(*plan_.codec);
  if (pass == EncodePass::kSecond &&
      (ownVc1 ? FirstPassFrames(firstPassStats, true) == 0
              : MinimumSecondPassBitrate(firstPassStats, plan_.frameRate) <= 0)) {
    Note("the preprocessing pass saw no frames: encoding in one pass");
    pass = EncodePass::kSingle;
  }
  pass_ = pass;
  stats_.clear();
  // Below every valid index, so a sample at time 0 can take slot 0.
  lastIndex_ = -1;
  framesSent_ = 0;
  // The number of frames the second pass has statistics for; EncodeFrame compares framesSent_
  // against it.
  firstPassFrames_ = pass == EncodePass::kSecond ? FirstPassFrames(firstPassStats, ownVc1) : 0;
  HRESULT hr = Configure(pass, firstPassStats, true);
  // Other failures, such as lack of memory, are returned directly, since dropping the tuning would
  // not cure them.
  if (hr == NS_E_VIDEO_CODEC_ERROR) {
    Note("retrying %s without the tuning values", plan_.codec->encoder);
    hr = Configure(pass, firstPassStats, false);
  }
  if (FAILED(hr))
    return hr;
  scaler_.reset(sws_getContext(input_.width, input_.height, input_.pixelFormat, plan_.width,
                               plan_.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                               nullptr));
  packet_.reset(av_packet_alloc());
  if (!scaler_ || !packet_)
    return E_OUTOFMEMORY;
  return S_OK;
}

// Widens packed pixels to one byte each and writes rows top-down whatever the source order, so
// Convert needs no negative stride afterwards.
void VideoEncoder::ExpandToBytes(const BYTE* data) {
  const int w = input_.width;
  const int h = input_.height;
  const int bits = input_.bitCount;
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  expanded_.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int sourceRow = input_.bottomUp ? h - 1 - y : y;
    const BYTE* row = data + static_cast<size_t>(sourceRow) * input_.stride;
    BYTE* out = expanded_.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel sits in the high bits: at 4 bits, byte 0x3A yields 3 (shift 4), then 10
      // (shift 0).
      const int shift = 8 - bits * (x % perByte + 1);
      out[x] = static_cast<BYTE>((row[x / perByte] >> shift) & mask);
    }
  }
}

// Describes the sample as plane pointers and strides for libswscale, which converts and scales it
// into the frame. The caller must have checked the size, as the plane offsets are trusted to lie
// inside the sample.
void VideoEncoder::Convert(const BYTE* data, AVFrame* frame) {
  const uint8_t* planes[4] = {};
  int strides[4] = {};
  const size_t w = static_cast<size_t>(input_.width);
  const size_t h = static_cast<size_t>(input_.height);
  switch (input_.layout) {
    case FrameLayout::kPacked:
    case FrameLayout::kPalette:
      if (input_.layout == FrameLayout::kPalette && input_.bitCount < 8) {
        ExpandToBytes(data);
        planes[0] = expanded_.data();
        strides[0] = input_.width;
      } else if (input_.bottomUp) {
        // Bottom-up rows: start at the last stored row and walk back.
        planes[0] = data + (h - 1) * static_cast<size_t>(input_.stride);
        strides[0] = -input_.stride;
      } else {
        planes[0] = data;
        strides[0] = input_.stride;
      }
      // For palettised formats libswscale expects the colour table in the second plane.
      if (input_.layout == FrameLayout::kPalette)
        planes[1] = reinterpret_cast<const uint8_t*>(input_.palette.data());
      break;
    case FrameLayout::kYuv420:
    case FrameLayout::kYvu420:
    case FrameLayout::kYvu410: {
      const size_t div = input_.layout == FrameLayout::kYvu410 ? 4 : 2;
      // Rounded up, so an odd edge keeps its chroma: a width of 5 halved gives 3.
      const size_t cw = (w + div - 1) / div;
      const size_t ch = (h + div - 1) / div;
      const uint8_t* first = data + w * h;
      const uint8_t* second = first + cw * ch;
      // Where V is stored first the pointers are swapped, because libswscale wants U in plane 1
      // and V in plane 2.
      const bool vFirst = input_.layout != FrameLayout::kYuv420;
      planes[0] = data;
      planes[1] = vFirst ? second : first;
      planes[2] = vFirst ? first : second;
      strides[0] = input_.width;
      strides[1] = strides[2] = static_cast<int>(cw);
      break;
    }
    case FrameLayout::kYvu: {
      // The same rounding up with shifts: width 7 and shift 2 give (7 + 3) >> 2 = 2.
      const size_t cw = (w + (size_t{1} << input_.chromaShiftX) - 1) >> input_.chromaShiftX;
      const size_t ch = (h + (size_t{1} << input_.chromaShiftY) - 1) >> input_.chromaShiftY;
      planes[0] = data;
      planes[2] = data + w * h;
      planes[1] = planes[2] + cw * ch;
      strides[0] = input_.width;
      strides[1] = strides[2] = static_cast<int>(cw);
      break;
    }
  }
  sws_scale(scaler_.get(), planes, strides, 0, input_.height, frame->data, frame->linesize);
}

// Shared by frames and flushing: a null frame drains the encoder.
HRESULT VideoEncoder::Send(AVFrame* frame, const PacketSink& sink) {
  if (own_) {
    const HRESULT hr = own_->Send(frame, sink);
    // Read after the final drain, so on this path the statistics are complete only once Flush has
    // run.
    if (frame == nullptr && pass_ == EncodePass::kFirst)
      stats_ = own_->FirstPassStats();
    return hr;
  }
  return SendFrame(context_.get(), frame, packet_.get(), plan_.codec->encoder,
                   NS_E_VIDEO_CODEC_ERROR, [&](AVPacket* packet) {
                     // The statistics line of the frame just coded; the encoder overwrites it on
                     // the next call.
                     if (pass_ == EncodePass::kFirst && context_->stats_out != nullptr)
                       stats_ += context_->stats_out;
                     // One tick of the time base, which is one output frame.
                     packet->duration = 1;
                     return sink(packet);
                   });
}

// Even dimensions are required because WrapSample halves them for the chroma planes, while Convert
// rounds up; at odd sizes the two layouts would differ.
bool VideoEncoder::TakesAsItIs() const {
  return (input_.layout == FrameLayout::kYuv420 || input_.layout == FrameLayout::kYvu420) &&
         input_.width == plan_.width && input_.height == plan_.height && plan_.width % 2 == 0 &&
         plan_.height % 2 == 0;
}

HRESULT VideoEncoder::WrapSample(const BYTE* data, DWORD size, INSSBuffer* sample,
                                 AVFrame* frame) const {
  // This reference belongs to the frame's buffer and is given back by the callback when the last
  // user of that buffer lets go, possibly long after this call.
  sample->AddRef();
  AVBufferRef* ref = av_buffer_create(
      const_cast<uint8_t*>(data), size,
      [](void* opaque, uint8_t*) { static_cast<INSSBuffer*>(opaque)->Release(); }, sample,
      AV_BUFFER_FLAG_READONLY);
  if (ref == nullptr) {
    // No buffer was made, so the callback will not run and the reference has to be returned here.
    sample->Release();
    return E_OUTOFMEMORY;
  }
  frame->buf[0] = ref;
  const int w = plan_.width;
  const int h = plan_.height;
  // For 176x144 the first chroma plane starts at 25344 and the second at 25344 + 88 * 72 = 31680.
  uint8_t* first = ref->data + size_t{static_cast<size_t>(w)} * h;
  uint8_t* second = first + size_t{static_cast<size_t>(w / 2)} * (h / 2);
  const bool vFirst = input_.layout == FrameLayout::kYvu420;
  frame->data[0] = ref->data;
  frame->data[1] = vFirst ? second : first;
  frame->data[2] = vFirst ? first : second;
  frame->linesize[0] = w;
  frame->linesize[1] = frame->linesize[2] = w / 2;
  return S_OK;
}

HRESULT VideoEncoder::Prepare(QWORD time, const BYTE* data, DWORD size, FramePtr* out,
                              INSSBuffer* sample) {
  // Cleared first, since success with a null frame is how a dropped sample is reported.
  out->reset();
  if (!scaler_)
    return NS_E_INVALID_REQUEST;
  if (size < input_.frameSize) {
    Note("a video sample of %u bytes is shorter than a %dx%d frame (%zu bytes)", size, input_.width,
         input_.height, input_.frameSize);
    return E_INVALIDARG;
  }
  // The output frame this sample falls into; a frame whose slot is taken is dropped.
  const auto clamped = static_cast<int64_t>(std::min<QWORD>(time, INT64_MAX / 2));
  // At 25 frames a second, times 0, 400000 and 500000 give slots 0, 1 and 1 (from 1.25), so the
  // third sample is dropped. Gaps are not filled: the next frame just carries a higher pts.
  const int64_t index = av_rescale_rnd(clamped, plan_.frameRate.num,
                                       plan_.frameRate.den * int64_t{10000000}, AV_ROUND_NEAR_INF);
  if (index <= lastIndex_)
    return S_OK;
  FramePtr frame(av_frame_alloc());
  if (!frame)
    return E_OUTOFMEMORY;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = plan_.width;
  frame->height = plan_.height;
  if (sample != nullptr && TakesAsItIs()) {
    const HRESULT hr = WrapSample(data, size, sample, frame.get());
    if (FAILED(hr))
      return hr;
  } else {
    if (av_frame_get_buffer(frame.get(), 0) < 0)
      return E_OUTOFMEMORY;
    Convert(data, frame.get());
  }
  // Advanced only once the frame is ready, so a failed sample does not use up its slot.
  lastIndex_ = index;
  frame->pts = index;
  *out = std::move(frame);
  return S_OK;
}

HRESULT VideoEncoder::EncodeFrame(AVFrame* frame, const PacketSink& sink) {
  if (!context_)
    return NS_E_INVALID_REQUEST;
  // With statistics for 100 frames, the 101st triggers the switch. It happens once, as pass_ is
  // then kSingle.
  if (pass_ == EncodePass::kSecond && framesSent_ >= firstPassFrames_) {
    HRESULT hr = ContinueInOnePass(sink);
    if (FAILED(hr))
      return hr;
  }
  ++framesSent_;
  // Leaves the choice of picture type to the encoder.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  if (context_->flags & AV_CODEC_FLAG_QSCALE)
    frame->quality = context_->global_quality;
  return Send(frame, sink);
}

// Passes no sample buffer to Prepare, so the pixels are always converted into a fresh frame and
// data need only last for this call.
HRESULT VideoEncoder::Encode(QWORD time, const BYTE* data, DWORD size, const PacketSink& sink) {
  FramePtr frame;
  HRESULT hr = Prepare(time, data, size, &frame);
  if (FAILED(hr) || !frame)
    return hr;
  return EncodeFrame(frame.get(), sink);
}

HRESULT VideoEncoder::ContinueInOnePass(const PacketSink& sink) {
  // Drained before Configure replaces the context, otherwise packets still held would be lost.
  // lastIndex_ is kept, so pts values run on; a pointer obtained earlier from Context() does not
  // survive the change.
  HRESULT hr = Send(nullptr, sink);
  if (FAILED(hr))
    return hr;
  Note("more frames than the preprocessing pass saw: the rest is encoded in one pass");
  pass_ = EncodePass::kSingle;
  hr = Configure(EncodePass::kSingle, {}, true);
  if (hr == NS_E_VIDEO_CODEC_ERROR)
    hr = Configure(EncodePass::kSingle, {}, false);
  return hr;
}

HRESULT VideoEncoder::Flush(const PacketSink& sink) {
  // With no open encoder there is nothing to drain, which counts as success.
  if (!context_)
    return S_OK;
  return Send(nullptr, sink);
}

}  // namespace wmf
