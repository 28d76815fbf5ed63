#include "platform/vfw/decoded_video_stream.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/win32/media_formats.h"

namespace vfw {
namespace {

// Decoding forward through this many frames is cheaper than a seek and a key frame.
constexpr LONG kForwardLimit = 32;

struct Layout {
  AVPixelFormat pixelFormat;
  DWORD compression;
  WORD bitCount;
};

constexpr Layout kYv12{AV_PIX_FMT_YUV420P, MakeFourCC('Y', 'V', '1', '2'), 12};
constexpr Layout kYuy2{AV_PIX_FMT_YUYV422, MakeFourCC('Y', 'U', 'Y', '2'), 16};
constexpr Layout kRgb24{AV_PIX_FMT_BGR24, BI_RGB, 24};

Layout LayoutFor(AVPixelFormat decoded) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded);
  if (d == nullptr)
    return kYv12;
  if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0)
    return kRgb24;
  if (d->nb_components >= 3 && d->log2_chroma_w == 1 && d->log2_chroma_h == 0)
    return kYuy2;
  return kYv12;
}

uint64_t FrameBytes(const Layout& layout, int width, int height) {
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  switch (layout.pixelFormat) {
    case AV_PIX_FMT_YUV420P:
      return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case AV_PIX_FMT_YUYV422:
      return (w + 1) / 2 * 4 * h;
    default:
      return (w * 3 + 3) / 4 * 4 * h;
  }
}

}  // namespace

std::shared_ptr<StreamSource> DecodedVideoStream::Create(const std::string& path, int index,
                                                         StreamSource& stored) {
  std::shared_ptr<DecodedVideoStream> stream(new DecodedVideoStream);
  stream->path_ = path;
  stream->index_ = index;
  stream->decoder_ = StreamDecoder::Open(path, index, AVMEDIA_TYPE_VIDEO);
  stream->frame_.reset(av_frame_alloc());
  stream->scratch_.reset(av_frame_alloc());
  if (stream->decoder_ == nullptr || stream->frame_ == nullptr || stream->scratch_ == nullptr ||
      !stream->Index(stored))
    return nullptr;
  if (!stream->DecodeForward(0) || !stream->ChooseLayout()) {
    std::fprintf(stderr, "vantrel: stream %d of %s cannot be decoded: no frame decodes\n", index,
                 path.c_str());
    return nullptr;
  }
  stream->info_ = stored.Info();
  stream->info_.dwSampleSize = 0;
  stream->info_.dwSuggestedBufferSize = stream->frameBytes_;
  stream->info_.rcFrame = {0, 0, stream->width_, stream->height_};
  return stream;
}

// The sizes of the stored chunks tell the dropped frames.
bool DecodedVideoStream::Index(StreamSource& stored) {
  const AVISTREAMINFOA& info = stored.Info();
  shown_.reserve(info.dwLength);
  for (DWORD i = 0; i < info.dwLength; ++i) {
    ReadResult chunk;
    const LONG sample = static_cast<LONG>(info.dwStart + i);
    if (FAILED(stored.Read({sample, 1, nullptr, 0}, &chunk)))
      return false;
    if (chunk.bytes > 0)
      codedChunk_.push_back(static_cast<LONG>(i));
    shown_.push_back(std::max<LONG>(static_cast<LONG>(codedChunk_.size()) - 1, 0));
  }
  if (codedChunk_.empty())
    return false;
  return true;
}

// Learnt at the first seek: a file without an index is read through for them.
const std::vector<LONG>& DecodedVideoStream::Keys() {
  if (!keys_.empty())
    return keys_;
  keys_.push_back(0);
  for (const int64_t time : KeyFrameTimes()) {
    const LONG coded = CodedOfTimestamp(time);
    if (coded >= 0 && codedChunk_[static_cast<size_t>(coded)] == time)
      keys_.push_back(coded);
  }
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  return keys_;
}

// An index read from the file lists every frame with its key flag. Without one the demuxer lists
// the frames it has read so far, every one a key frame; then the packets tell.
std::vector<int64_t> DecodedVideoStream::KeyFrameTimes() const {
  std::vector<int64_t> times;
  AVStream* st = decoder_->stream();
  const int entries = avformat_index_get_entries_count(st);
  const AVCodecDescriptor* codec = avcodec_descriptor_get(st->codecpar->codec_id);
  const bool intraOnly = codec != nullptr && (codec->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
  if (entries == static_cast<int>(codedChunk_.size())) {
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(st, i);
      if ((entry->flags & AVINDEX_KEYFRAME) != 0)
        times.push_back(entry->timestamp);
    }
    if (intraOnly || times.size() < static_cast<size_t>(entries))
      return times;
    times.clear();
  }
  if (!StreamDecoder::ReadKeyFrames(path_, index_, &times))
    times.clear();
  return times;
}

// The demuxer counts chunk times from the stream's first chunk, empty ones included.
LONG DecodedVideoStream::CodedOfTimestamp(int64_t timestamp) const {
  if (timestamp < 0 || timestamp >= static_cast<int64_t>(shown_.size()))
    return -1;
  return shown_[static_cast<size_t>(timestamp)];
}

bool DecodedVideoStream::ChooseLayout() {
  width_ = frame_->width;
  height_ = frame_->height;
  const Layout layout = LayoutFor(static_cast<AVPixelFormat>(frame_->format));
  const uint64_t bytes = FrameBytes(layout, width_, height_);
  if (width_ <= 0 || height_ <= 0 || bytes > 0x7FFFFFFF)
    return false;
  layout_ = layout.pixelFormat;
  frameBytes_ = static_cast<DWORD>(bytes);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width_;
  header.biHeight = height_;
  header.biPlanes = 1;
  header.biBitCount = layout.bitCount;
  header.biCompression = layout.compression;
  header.biSizeImage = frameBytes_;
  const BYTE* bytesOf = reinterpret_cast<const BYTE*>(&header);
  format_.assign(bytesOf, bytesOf + sizeof header);
  return true;
}

HRESULT DecodedVideoStream::Read(const ReadRequest& request, ReadResult* result) {
  result->bytes = static_cast<LONG>(frameBytes_);
  if (request.buffer == nullptr) {
    result->samples = 1;
    return S_OK;
  }
  if (frameBytes_ > static_cast<DWORD>(request.bufferSize))
    return AVIERR_BUFFERTOOSMALL;
  std::lock_guard lock(mutex_);
  const LONG coded = shown_[static_cast<size_t>(request.start) - info_.dwStart];
  if (!DecodeTo(coded))
    return AVIERR_FILEREAD;
  WriteFrame(static_cast<BYTE*>(request.buffer));
  result->samples = 1;
  return S_OK;
}

bool DecodedVideoStream::DecodeTo(LONG coded) {
  if (coded == frameIndex_)
    return true;
  if (decoder_ == nullptr)
    return false;
  const bool ahead = nextIndex_ >= 0 && coded >= nextIndex_;
  if (ahead && coded - nextIndex_ < kForwardLimit)
    return DecodeForward(coded);
  const std::vector<LONG>& keys = Keys();
  const LONG key = *(std::upper_bound(keys.begin(), keys.end(), coded) - 1);
  if (ahead && key < nextIndex_)
    return DecodeForward(coded);
  // From the key frame before it; from the start with a fresh decoder when that is the first
  // frame or the demuxer lands elsewhere (a file without an index cannot seek).
  if (key > 0 && decoder_->Seek(codedChunk_[static_cast<size_t>(key)])) {
    nextIndex_ = -1;
    landing_ = key;
    if (DecodeForward(coded))
      return true;
  }
  decoder_ = StreamDecoder::Open(path_, index_, AVMEDIA_TYPE_VIDEO);
  if (decoder_ == nullptr)
    return false;
  nextIndex_ = -1;
  landing_ = 0;
  return DecodeForward(coded);
}

// Frames come out in display order: after a seek to a key frame, the n-th frame out is the n-th
// frame from the key frame on. `coded` is never before the frame decoding goes on from.
bool DecodedVideoStream::DecodeForward(LONG coded) {
  while (frameIndex_ != coded || nextIndex_ < 0) {
    // A failed receive leaves its frame empty: frame_ keeps the last good one.
    if (!decoder_->NextFrame(scratch_.get()))
      return frameIndex_ >= 0 && nextIndex_ >= 0;
    if (nextIndex_ < 0) {
      if (CodedOfTimestamp(decoder_->FirstDts()) != landing_)
        return false;
      nextIndex_ = landing_;
    }
    av_frame_unref(frame_.get());
    av_frame_move_ref(frame_.get(), scratch_.get());
    frameIndex_ = nextIndex_++;
  }
  return true;
}

// FFmpeg's JPEG formats are given to the scaler as they are: it converts their full range as
// FFmpeg's own conversions do.
bool DecodedVideoStream::PrepareScaler() {
  if (av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format)) == nullptr ||
      frame_->width <= 0 || frame_->height <= 0)
    return false;
  const ScalerInput input{frame_->width, frame_->height,
                          static_cast<AVPixelFormat>(frame_->format)};
  if (sws_ != nullptr && input == scalerInput_)
    return true;
  sws_.reset(sws_getContext(input.width, input.height, input.format, width_, height_, layout_,
                            SWS_BICUBIC, nullptr, nullptr, nullptr));
  scalerInput_ = input;
  return sws_ != nullptr;
}

void DecodedVideoStream::WriteFrame(BYTE* out) {
  uint8_t* planes[4] = {};
  int strides[4] = {};
  if (layout_ == AV_PIX_FMT_YUV420P) {
    const int chromaWidth = (width_ + 1) / 2;
    const size_t luma = static_cast<size_t>(width_) * height_;
    const size_t chroma = static_cast<size_t>(chromaWidth) * ((height_ + 1) / 2);
    // YV12 holds V before U.
    planes[0] = out;
    planes[2] = out + luma;
    planes[1] = out + luma + chroma;
    strides[0] = width_;
    strides[1] = strides[2] = chromaWidth;
  } else {
    const int stride = static_cast<int>(frameBytes_ / static_cast<DWORD>(height_));
    // RGB rows go bottom-up; YUY2 rows top-down.
    const bool bottomUp = layout_ == AV_PIX_FMT_BGR24;
    planes[0] = bottomUp ? out + static_cast<size_t>(stride) * (height_ - 1) : out;
    strides[0] = bottomUp ? -stride : stride;
  }
  if (!PrepareScaler() || sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, frame_->height,
                                    planes, strides) <= 0)
    std::fill(out, out + frameBytes_, BYTE{0});
}

}  // namespace vfw
