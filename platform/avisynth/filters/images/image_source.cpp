// ImageSource / ImageReader: numbered pictures (a printf template) or one still, decoded by
// FFmpeg. The first picture gives the size; a later missing one is a black frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/av_handles.h"
#include "platform/avisynth/filters/pixel/text_drawing.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/paths/windows_path.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

// The one printf conversion of a file name template, checked so that snprintf can be given it.
struct FileTemplate {
  // Goes to snprintf as the format itself, so it must have passed ParseTemplate first.
  std::string text;
  // When false, Name gives the same text for any number, and ImageSource shows its one picture on
  // every frame.
  bool has_number = false;
  // Set for u, x, X and o, which take an unsigned int, so that Name can pass an argument of the
  // type the conversion reads.
  bool is_unsigned = false;

  std::string Name(int number) const {
    if (!has_number)
      return text;
    char buffer[4096];
    // snprintf returns the length the whole name would have had, not what it wrote. The min below
    // therefore keeps a name that was cut to the buffer at 4095 characters, and a negative result,
    // a failure, falls back to the unformatted text.
    int n = is_unsigned ? std::snprintf(buffer, sizeof buffer, text.c_str(), unsigned(number))
                        : std::snprintf(buffer, sizeof buffer, text.c_str(), number);
    return n < 0 ? text : std::string(buffer, std::min<size_t>(n, sizeof buffer - 1));
  }
};

// Walks the text from one percent sign to the next, stepping over flags and width to find the
// conversion letter. In "a%06d.png" i stops at 1, j passes the digits 0 and 6 and ends on d at 4,
// so j - i is 3.
FileTemplate ParseTemplate(const std::string& text) {
  FileTemplate t{text};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      // Jumps to the second sign of the pair, so that it is not taken for the start of a
      // conversion.
      i = j;
      continue;
    }
    while (j < text.size() && std::strchr("0-+ #", text[j]))
      ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
      ++j;
    // Name passes snprintf a single integer, so a second conversion or a letter such as s would
    // read an argument that was never given. The limit of 12 leaves at most 11 characters for
    // flags and width.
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

// A decoded picture converted to `type` (RGB24, RGB32 or Y8), rows top first.
template <class Fail>
std::shared_ptr<VideoFrame> Converted(const AVFrame& frame, PixelType type, Fail fail) {
  const AVPixelFormat to = type == PixelType::kRGB24   ? AV_PIX_FMT_BGR24
                           : type == PixelType::kRGB32 ? AV_PIX_FMT_BGRA
                                                       : AV_PIX_FMT_GRAY8;
  // Source and target have the same size, so only the pixel format changes and point sampling is
  // enough.
  SwsPtr sws(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                            frame.height, to, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws)
    throw fail("has a pixel format that cannot be converted");
  auto out = std::make_shared<VideoFrame>(frame.width, frame.height, type);
  // The three types that callers let through keep all their bytes in plane 0, so the other entries
  // stay null.
  uint8_t* planes[4] = {out->Data(0), nullptr, nullptr, nullptr};
  int pitches[4] = {out->Pitch(0), 0, 0, 0};
  sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, planes, pitches);
  return out;
}

// The pictures of an image file, decoded one after the other.
class PictureReader {
 public:
  // Opens the file and its decoder but decodes nothing yet. Any step that fails throws, and what
  // was opened so far is released by the handle members. `path` is what gets opened, while
  // `written` is the name as the script gave it and serves only the messages.
  PictureReader(const std::string& path, const std::string& written, const char* filter)
      : path_(path), written_(written), filter_(filter) {
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // Limits FFmpeg to its file protocol, so a name that reads as a URL of another protocol fails
    // to open.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int status = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    // Freed before the status is looked at, because the entries FFmpeg did not use remain in the
    // dictionary on success and failure alike.
    av_dict_free(&options);
    if (status < 0)
      throw Fail("cannot be read as a picture");
    // Ownership passes only after success: a failed avformat_open_input has already freed the
    // context itself.
    format_.reset(raw);
    if (avformat_find_stream_info(format_.get(), nullptr) < 0)
      throw Fail("cannot be read as a picture");
    index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index_ < 0)
      throw Fail("holds no picture");
    const AVCodecParameters* par = format_->streams[index_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr)
      throw Fail("has a picture format that cannot be decoded");
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), par) < 0 ||
        avcodec_open2(decoder_.get(), codec, nullptr) < 0)
      throw Fail("has a picture format that cannot be decoded");
  }

  // Builds the error without throwing it, so that callers write the throw themselves and can also
  // hand this to Converted as its `fail`.
  Error Fail(const std::string& why) const {
    return Error(std::string(filter_) + ": \"" + written_ + "\" (" + path_ + "): " + why,
                 ErrorKind::kSource);
  }

  // The next picture, or false at the end of the file.
  bool Next(AVFrame* frame) {
    // Asks the decoder for a picture first and feeds it another packet only when it has none
    // ready, because one packet may give no picture or several.
    while (true) {
      if (avcodec_receive_frame(decoder_.get(), frame) >= 0) {
        // Checked before anything is allocated for the converted picture, since the size comes
        // from the file.
        if (frame->width <= 0 || frame->height <= 0 || frame->width > 16384 ||
            frame->height > 16384)
          throw Fail("has a picture of an impossible size");
        return true;
      }
      if (flushed_)
        return false;
      if (av_read_frame(format_.get(), packet_.get()) < 0) {
        // A read error is treated like the end of the file. The null packet puts the decoder into
        // draining, so pictures it still holds come out in the next rounds; `flushed_` then ends
        // the loop once it has no more.
        avcodec_send_packet(decoder_.get(), nullptr);
        flushed_ = true;
        continue;
      }
      if (packet_->stream_index == index_)
        avcodec_send_packet(decoder_.get(), packet_.get());
      // Packets of other streams are released here too, as each av_read_frame fills the same
      // packet again.
      av_packet_unref(packet_.get());
    }
  }

  // When the picture is shown, in seconds; a negative value when the file does not say.
  double Seconds(const AVFrame& frame) const {
    // The timestamp counts in units of the stream's time base: 10 with a base of 1/100 is 0.1
    // seconds.
    const int64_t t = frame.best_effort_timestamp;
    return t == AV_NOPTS_VALUE ? -1 : t * av_q2d(format_->streams[index_]->time_base);
  }

 private:
  std::string path_, written_;
  // Not copied, so the text must outlive the reader; the callers here pass string literals.
  const char* filter_;
  FormatContextPtr format_;
  CodecContextPtr decoder_;
  PacketPtr packet_ = MakePacket();
  int index_ = -1;
  bool flushed_ = false;
};

// One picture converted to `type` (RGB24, RGB32 or Y8), rows top first.
std::shared_ptr<VideoFrame> DecodePicture(const std::string& path, PixelType type,
                                          const std::string& written) {
  PictureReader reader(path, written, "ImageReader");
  FramePtr frame = MakeFrame();
  // Only the first picture is taken, even when the file holds several.
  if (!reader.Next(frame.get()))
    throw reader.Fail("could not be decoded");
  return Converted(*frame, type, [&](const std::string& why) { return reader.Fail(why); });
}

// ImageSourceAnim: every picture of an animated or multi-page file, held decoded; later pictures
// of another size are padded with black or cut to the first one's.
class AnimatedImages : public Clip {
 public:
  // Decodes the whole file up front, so Frame only has to hand out stored pictures and a bad file
  // fails when the clip is made.
  AnimatedImages(const std::string& path, const std::string& written, PixelType type)
      : path_(path) {
    PictureReader reader(path, written, "ImageSourceAnim");
    FramePtr frame = MakeFrame();
    size_t bytes = 0;
    while (reader.Next(frame.get())) {
      // Tested before the picture is added, so exactly the first two times are kept, which is what
      // FirstDelay needs.
      if (frames_.size() < 2)
        times_.push_back(reader.Seconds(*frame));
      std::shared_ptr<VideoFrame> f =
          Converted(*frame, type, [&](const std::string& why) { return reader.Fail(why); });
      if (!frames_.empty() &&
          (f->Width() != frames_[0]->Width() || f->Height() != frames_[0]->Height()))
        f = Fitted(*f, *frames_[0]);
      // Counts the pitch, not the visible row, so row padding is part of the limit, and counts
      // after fitting, so it is the size really held.
      bytes += size_t(f->Pitch(0)) * f->Height();
      if (bytes > kMaxBytes)
        throw reader.Fail("holds more pictures than fit in 1 GiB");
      frames_.push_back(f);
      av_frame_unref(frame.get());
    }
    if (frames_.empty())
      throw reader.Fail("could not be decoded");
    vi_.width = frames_[0]->Width();
    vi_.height = frames_[0]->Height();
    vi_.pixel_type = type;
    vi_.num_frames = static_cast<int>(frames_.size());
    // A provisional rate; MakeImageSourceAnim sets the final one through AssumeFPS.
    vi_.SetFps(24, 1);
  }
  const VideoInfo& GetVideoInfo() const override { return vi_; }
  // The time from the first picture to the second, 0 when the file gives none.
  double FirstDelay() const {
    // The first time must not be negative because Seconds gives -1 for an unknown one; an unknown
    // second time then fails the comparison. Times of 0 and 0.04 give 0.04.
    return times_.size() == 2 && times_[0] >= 0 && times_[1] > times_[0] ? times_[1] - times_[0]
                                                                         : 0;
  }

 protected:
  PVideoFrame Frame(int n) override { return frames_[n]; }

 private:
  static constexpr size_t kMaxBytes = size_t{1} << 30;

  // Copies the top left corner the two sizes share. Both frames have the same type, so the smaller
  // row size in bytes is whole pixels: a 100x80 RGB24 picture put into 120x60 copies 300 bytes of
  // each of 60 rows.
  static std::shared_ptr<VideoFrame> Fitted(const VideoFrame& f, const VideoFrame& like) {
    auto out = std::make_shared<VideoFrame>(like.Width(), like.Height(), like.Type());
    const int row = std::min(f.RowSize(0), out->RowSize(0));
    for (int y = 0; y < std::min(f.Height(), out->Height()); ++y)
      std::memcpy(out->Data(0) + size_t(y) * out->Pitch(0), f.Data(0) + size_t(y) * f.Pitch(0),
                  row);
    return out;
  }

  std::string path_;
  VideoInfo vi_;
  // All of the same size and type, in file order; the index is the frame number.
  std::vector<std::shared_ptr<VideoFrame>> frames_;
  std::vector<double> times_;
};

// Holds the first picture from construction on and decodes the others anew at each request, so a
// long sequence costs little memory.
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
      path = env.ResolveInputPath(first);
    } catch (const Error& e) {
      throw Error(std::string("ImageReader: ") + e.what(), e.Kind());
    }
    // Decoded at once because its size becomes the clip's; a first picture that is missing or
    // unreadable therefore throws here.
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
    // Frame n shows number start + n: with a start of 5, frame 3 reads picture 8.
    const std::string name = file_.Name(start_ + n);
    // Frames are read after the script has run: names resolve against the script's folders.
    PathLookup lookup;
    // Only a name that is not found gives the blank frame. A file that exists but cannot be
    // decoded throws from DecodePicture.
    if (!FindScriptPath(name, script_dir_, main_dir_, DriveMapFromEnvironment(), &lookup))
      return VideoFrame::Create(vi_);
    const std::string& path = lookup.found;
    std::shared_ptr<VideoFrame> f = DecodePicture(path, type_, name);
    // A differing size is an error here, unlike in AnimatedImages, which pads or cuts.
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
  // Both folders are copied at construction, since Frame has no Environment to ask.
  std::string script_dir_;
  std::string main_dir_;
  VideoInfo vi_;
  std::shared_ptr<VideoFrame> still_;
};

// The argument indexes follow the order of the parameter string in RegisterImages.
Value MakeImageSource(const Arguments& a, Environment& env) {
  FileTemplate file = ParseTemplate(a[0].StringOr("c:\\%06d.ebmp"));
  // The end is inclusive, so the defaults 0 and 1000 give 1001 frames.
  const int start = a[1].IntOr(0), end = a[2].IntOr(1000);
  if (end < start)
    throw Error("ImageReader: end must be >= start");
  // Worked out in 64 bits because a far negative start and a large end would overflow int. Past
  // this check the plain int sum below fits.
  if (int64_t{end} - start + 1 > (1 << 24))
    throw Error("ImageReader: too many frames");
  PixelType type = PixelType::kRGB24;
  const std::string pixel_type = a[6].StringOr("RGB24");
  if (!ParsePixelType(pixel_type, &type) ||
      (type != PixelType::kRGB24 && type != PixelType::kRGB32 && type != PixelType::kY8))
    throw Error("ImageReader: pixel_type must be \"RGB24\", \"RGB32\" or \"Y8\"");
  PClip clip = std::make_shared<ImageSource>(file, start, end - start + 1, type, env);
  if (a[5].BoolOr(false))  // info: the file name on each frame
    clip = WithText(
        clip, [file, start](int n) { return std::vector<std::string>{file.Name(start + n)}; });
  return env.Invoke("AssumeFPS", {Value(clip), Value(a[3].FloatOr(24.0))});
}

Value MakeImageSourceAnim(const Arguments& a, Environment& env) {
  const std::string written = a[0].AsString();
  PixelType type = PixelType::kRGB32;
  if (!ParsePixelType(a[3].StringOr("RGB32"), &type) ||
      (type != PixelType::kRGB24 && type != PixelType::kRGB32 && type != PixelType::kY8))
    throw Error("ImageSourceAnim: pixel_type must be \"RGB24\", \"RGB32\" or \"Y8\"");
  std::string path;
  try {
    path = env.ResolveInputPath(written);
  } catch (const Error& e) {
    throw Error(std::string("ImageSourceAnim: ") + e.what(), e.Kind());
  }
  auto clip = std::make_shared<AnimatedImages>(path, written, type);
  const double delay = clip->FirstDelay();
  // Timing found in the file wins over the fps argument: a delay of 0.04 seconds gives 25 frames
  // per second.
  const double fps = delay > 0 ? 1 / delay : a[1].FloatOr(24.0);
  return env.Invoke("AssumeFPS", {Value(PClip(clip)), Value(fps)});
}

}  // namespace

void RegisterImages(FunctionTable& table) {
  table.Add("ImageSourceAnim", "s[fps]f[info]b[pixel_type]s", MakeImageSourceAnim);
  for (const char* name : {"ImageSource", "ImageReader"}) {
    table.Add(name, "[file]s[start]i[end]i[fps]f[use_DevIL]b[info]b[pixel_type]s", MakeImageSource);
  }
}

}  // namespace avs
