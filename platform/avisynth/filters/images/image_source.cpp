// ImageSource / ImageReader: numbered pictures (a printf template) or one still, decoded by
// FFmpeg. The first picture gives the size; a later missing one is a black frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/av_handles.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/paths/windows_path.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

// The one printf conversion of a file name template, checked so that snprintf can be given it.
struct FileTemplate {
  std::string text;
  bool has_number = false;
  bool is_unsigned = false;

  std::string Name(int number) const {
    if (!has_number)
      return text;
    char buffer[4096];
    int n = is_unsigned ? std::snprintf(buffer, sizeof buffer, text.c_str(), unsigned(number))
                        : std::snprintf(buffer, sizeof buffer, text.c_str(), number);
    return n < 0 ? text : std::string(buffer, std::min<size_t>(n, sizeof buffer - 1));
  }
};

FileTemplate ParseTemplate(const std::string& text) {
  FileTemplate t{text};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      i = j;
      continue;
    }
    while (j < text.size() && std::strchr("0-+ #", text[j]))
      ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
      ++j;
    if (j >= text.size() || !std::strchr("diuxXo", text[j]) || t.has_number || j - i > 12)
      throw Error(
          "ImageReader: the file name may hold one %d, %i, %u, %x, %X or %o "
          "conversion (with flags and a width) and %%: \"" +
          text + "\"");
    t.has_number = true;
    t.is_unsigned = text[j] != 'd' && text[j] != 'i';
    i = j;
  }
  return t;
}

// One picture converted to `type` (RGB24, RGB32 or Y8), rows top first.
std::shared_ptr<VideoFrame> DecodePicture(const std::string& path, PixelType type,
                                          const std::string& written) {
  auto fail = [&](const std::string& why) {
    return Error("ImageReader: \"" + written + "\" (" + path + "): " + why, ErrorKind::kSource);
  };
  AVFormatContext* raw = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int status = avformat_open_input(&raw, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (status < 0)
    throw fail("cannot be read as a picture");
  FormatContextPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0)
    throw fail("cannot be read as a picture");
  int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0)
    throw fail("holds no picture");
  const AVCodecParameters* par = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr)
    throw fail("has a picture format that cannot be decoded");
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    throw fail("has a picture format that cannot be decoded");
  PacketPtr packet = MakePacket();
  FramePtr frame = MakeFrame();
  bool got = false;
  while (!got && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
      got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    av_packet_unref(packet.get());
  }
  if (!got && avcodec_send_packet(decoder.get(), nullptr) >= 0)
    got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
  if (!got || frame->width <= 0 || frame->height <= 0 || frame->width > 16384 ||
      frame->height > 16384)
    throw fail("could not be decoded");
  const AVPixelFormat to = type == PixelType::kRGB24   ? AV_PIX_FMT_BGR24
                           : type == PixelType::kRGB32 ? AV_PIX_FMT_BGRA
                                                       : AV_PIX_FMT_GRAY8;
  SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                            frame->height, to, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws)
    throw fail("has a pixel format that cannot be converted");
  auto out = std::make_shared<VideoFrame>(frame->width, frame->height, type);
  uint8_t* planes[4] = {out->Data(0), nullptr, nullptr, nullptr};
  int pitches[4] = {out->Pitch(0), 0, 0, 0};
  sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, pitches);
  return out;
}

class ImageSource : public Clip {
 public:
  ImageSource(FileTemplate file, int start, int frames, PixelType type, Environment& env)
      : file_(std::move(file)),
        start_(start),
        type_(type),
        script_dir_(env.CurrentDir()),
        main_dir_(env.MainScriptDir()) {
    const std::string first = file_.Name(start);
    std::string path;
    try {
      path = env.ResolvePath(first);
    } catch (const Error& e) {
      throw Error(std::string("ImageReader: ") + e.what(), e.Kind());
    }
    still_ = DecodePicture(path, type, first);
    vi_.width = still_->Width();
    vi_.height = still_->Height();
    vi_.pixel_type = type;
    vi_.num_frames = frames;
    vi_.SetFps(24, 1);
  }
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int n) override {
    if (!file_.has_number || n == 0)
      return still_;
    const std::string name = file_.Name(start_ + n);
    // Frames are read after the script has run: names resolve against the script's folders.
    PathLookup lookup;
    if (!FindScriptPath(name, script_dir_, main_dir_, DriveMapFromEnvironment(), &lookup))
      return VideoFrame::Create(vi_);
    const std::string& path = lookup.found;
    std::shared_ptr<VideoFrame> f = DecodePicture(path, type_, name);
    if (f->Width() != vi_.width || f->Height() != vi_.height)
      throw Error("ImageReader: \"" + name + "\" is " + std::to_string(f->Width()) + "x" +
                      std::to_string(f->Height()) + ", not " + std::to_string(vi_.width) + "x" +
                      std::to_string(vi_.height) + " as the first picture",
                  ErrorKind::kSource);
    return f;
  }

 private:
  FileTemplate file_;
  int start_;
  PixelType type_;
  std::string script_dir_;
  std::string main_dir_;
  VideoInfo vi_;
  std::shared_ptr<VideoFrame> still_;
};

Value MakeImageSource(const Arguments& a, Environment& env) {
  FileTemplate file = ParseTemplate(a[0].StringOr("c:\\%06d.ebmp"));
  const int start = a[1].IntOr(0), end = a[2].IntOr(1000);
  if (end < start)
    throw Error("ImageReader: end must be >= start");
  if (int64_t{end} - start + 1 > (1 << 24))
    throw Error("ImageReader: too many frames");
  PixelType type = PixelType::kRGB24;
  const std::string pixel_type = a[6].StringOr("RGB24");
  if (!ParsePixelType(pixel_type, &type) ||
      (type != PixelType::kRGB24 && type != PixelType::kRGB32 && type != PixelType::kY8))
    throw Error("ImageReader: pixel_type must be \"RGB24\", \"RGB32\" or \"Y8\"");
  PClip clip = std::make_shared<ImageSource>(file, start, end - start + 1, type, env);
  return env.Invoke("AssumeFPS", {Value(clip), Value(a[3].FloatOr(24.0))});
}

}  // namespace

void RegisterImages(FunctionTable& table) {
  for (const char* name : {"ImageSource", "ImageReader"}) {
    table.Add(name, "[file]s[start]i[end]i[fps]f[use_DevIL]b[info]b[pixel_type]s", MakeImageSource);
  }
}

}  // namespace avs
