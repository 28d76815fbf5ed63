#include "platform/wmf/vc1_codec.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/wmf/log.h"
#include "platform/wmf/status.h"
#include "platform/wmf/video_encoder.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace wmf {

namespace {

namespace vc1 = vantrel::vc1;

// A first pass codes at a middle quantiser: its sizes only rank the frames.
constexpr int kFirstPassQuantizer = 6;
constexpr DWORD kDefaultBufferMs = 3000;
constexpr int kDefaultComplexity = 2;

int FramesPerSecond(const VideoPlan& plan) {
  return std::max(1, plan.frameRate.num / std::max(1, plan.frameRate.den));
}

void SetRateMode(const VideoPlan& plan, EncodePass pass, vc1::Settings& s) {
  const DWORD buffer = plan.bufferWindowMs != 0 ? plan.bufferWindowMs : kDefaultBufferMs;
  s.bitRate = plan.bitrate;
  s.bufferMs = static_cast<int>(std::min<DWORD>(buffer, 60000));
  if (plan.vbr && plan.vbrQuality) {
    s.rateMode = vc1::RateMode::kQuality;
    s.quality = static_cast<int>(std::min<DWORD>(*plan.vbrQuality, 100));
    return;
  }
  if (pass == EncodePass::kFirst) {
    s.rateMode = vc1::RateMode::kFirstPass;
    s.quantizer = kFirstPassQuantizer;
    return;
  }
  if (pass == EncodePass::kSecond) {
    s.rateMode = vc1::RateMode::kSecondPass;
    if (!plan.vbr) {
      // CBR in two passes: the second pass held to the rate over the buffer window.
      s.peakBitRate = plan.bitrate;
      s.peakBufferMs = s.bufferMs;
    } else if (plan.peakBitrate > 0) {
      s.peakBitRate = std::max<int64_t>(plan.peakBitrate, plan.bitrate);
      s.peakBufferMs = static_cast<int>(plan.peakBufferMs != 0 ? plan.peakBufferMs : buffer);
      s.peakInEveryWindow = true;
    }
    return;
  }
  s.rateMode = vc1::RateMode::kCbr;
}

}  // namespace

vc1::Settings Vc1SettingsFor(const VideoPlan& plan, EncodePass pass,
                             const std::string& firstPassStats, const TuningLookup& tuning) {
  vc1::Settings s;
  s.width = plan.width;
  s.height = plan.height;
  s.frameRateNum = plan.frameRate.num;
  s.frameRateDen = plan.frameRate.den;
  SetRateMode(plan, pass, s);
  s.firstPassStats = firstPassStats;
  s.keyFrameInterval = plan.keyFrameSpacing > 0 ? plan.keyFrameSpacing : 10 * FramesPerSecond(plan);
  s.complexity =
      plan.complexity ? static_cast<int>(std::min<DWORD>(*plan.complexity, 5)) : kDefaultComplexity;
  // The tools that paid for themselves on the benchmark's sources; no registry row names the
  // variable-size transform.
  s.loopFilter = true;
  s.variableTransform = true;
  // "Auto" dquant strength: the conservative form, which gains the most PSNR of them.
  s.dquantStrength = vc1::DquantStrength::kConservative;
  s.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  if (plan.codec->fourcc == MakeFourCC('W', 'V', 'C', '1'))
    s.profile = vc1::Profile::kAdvanced;
  ApplyVc1Tuning(&s, tuning);
  return s;
}

HRESULT Vc1Codec::Open(const VideoPlan& plan, EncodePass pass, const std::string& firstPassStats,
                       const TuningLookup& tuning, CodecContextPtr* description) {
  const vc1::Settings settings = Vc1SettingsFor(plan, pass, firstPassStats, tuning);
  std::string error;
  encoder_ = vc1::Encoder::Create(settings, &error);
  if (!encoder_) {
    Note("the VC-1 encoder refused its settings: %s", error.c_str());
    return NS_E_VIDEO_CODEC_ERROR;
  }
  packet_.reset(av_packet_alloc());
  CodecContextPtr c(avcodec_alloc_context3(nullptr));
  if (!c || !packet_)
    return E_OUTOFMEMORY;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->codec_id = settings.profile == vc1::Profile::kAdvanced ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3;
  c->codec_tag = plan.codec->fourcc;
  c->width = plan.width;
  c->height = plan.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = av_inv_q(plan.frameRate);
  c->framerate = plan.frameRate;
  c->bit_rate = plan.bitrate;
  const std::vector<uint8_t> header = encoder_->CodecPrivateData();
  c->extradata = static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (c->extradata == nullptr)
    return E_OUTOFMEMORY;
  std::memcpy(c->extradata, header.data(), header.size());
  c->extradata_size = static_cast<int>(header.size());
  *description = std::move(c);
  return S_OK;
}

HRESULT Vc1Codec::Send(const AVFrame* frame, const PacketSink& sink) {
  if (!encoder_)
    return NS_E_INVALID_REQUEST;
  vc1::FrameView view;
  if (frame != nullptr) {
    for (int i = 0; i < 3; ++i) {
      view.data[i] = frame->data[i];
      view.stride[i] = frame->linesize[i];
    }
  }
  encoder_->SendFrame(frame != nullptr ? &view : nullptr, frame != nullptr ? frame->pts : 0);
  vc1::Packet out;
  while (encoder_->ReceivePacket(&out) == vc1::Status::kOk) {
    av_packet_unref(packet_.get());
    if (av_new_packet(packet_.get(), static_cast<int>(out.data.size())) < 0)
      return E_OUTOFMEMORY;
    std::memcpy(packet_->data, out.data.data(), out.data.size());
    // Packets come in decode order. Readers of ASF take a payload's time as its decode time
    // and give each picture the time of the packet that puts it out, one packet later with B
    // pictures: decode times one frame behind the presentation times, written as the payload
    // times, make that each frame's own presentation time.
    packet_->pts = out.dts;
    packet_->dts = out.dts;
    packet_->duration = 1;
    if (out.key)
      packet_->flags |= AV_PKT_FLAG_KEY;
    HRESULT hr = sink(packet_.get());
    av_packet_unref(packet_.get());
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

std::string Vc1Codec::FirstPassStats() const {
  return encoder_ ? encoder_->FirstPassStats() : std::string();
}

}  // namespace wmf
