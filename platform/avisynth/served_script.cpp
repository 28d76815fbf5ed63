/*
 * Opens a script, keeps the clip it returns and hands out its frames and audio as plain bytes,
 * with statuses and messages in place of exceptions. Open and OpenText both go through Evaluate,
 * which runs the script on the object's own thread, and then Finish, which checks the result and
 * reads the options. After that GetVideoInfo and GetAudioInfo describe the served format, and
 * ReadFrame and ReadAudio deliver data in it. Evaluating, rendering and freeing go through
 * `thread_`, because deep filter graphs need its large stack.
 */
#include "platform/avisynth/served_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/frame_buffer.h"
#include "platform/avisynth/served_layout.h"

namespace avs {

namespace {

constexpr int64_t kConvertChunk = 4096;  // sample frames converted at a time

std::string Describe(const Value& v) {
  char buffer[64];
  switch (v.GetType()) {
    case Value::Type::kBool:
      return std::string("(Is a bool, ") + (v.AsBool() ? "True" : "False") + ").";
    case Value::Type::kInt:
      return "(Is an int, " + std::to_string(v.AsInt()) + ").";
    case Value::Type::kFloat:
      std::snprintf(buffer, sizeof buffer, "%f", v.AsFloat());
      return std::string("(Is a float, ") + buffer + ").";
    case Value::Type::kString:
      return "(Is a string, " + v.AsString() + ").";
    default:
      return "(Is the undefined value).";
  }
}

// A value of another type counts as false, so setting an option to the int 1 does not switch it
// on.
bool Flag(const Interpreter& interpreter, const char* name) {
  Value v = interpreter.GetVar(name);
  return v.IsBool() && v.AsBool();
}

// 1.0 scales to 32768 and is clamped to 32767, while -1.0 gives exactly -32768. The clamp must
// come before the cast, since converting a double outside the range of the integer type is
// undefined.
int16_t FloatTo16(float f) {
  double scaled = std::trunc(static_cast<double>(f) * 32768.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Every kind of Error other than kSource is reported as a script error.
int StatusOf(const Error& e) {
  return e.Kind() == ErrorKind::kSource ? VFS_E_SOURCE : VFS_E_SCRIPT;
}

// Runs `body`, turning every failure into a status and a message.
template <class Body>
int Guarded(Body body, std::string* error) {
  // The first handler that matches wins, so the general std::exception has to come last. On
  // success `error` is left as it was.
  try {
    return body();
  } catch (const Error& e) {
    *error = e.what();
    return StatusOf(e);
  } catch (const std::bad_alloc&) {
    *error = "Out of memory while evaluating the script";
    return VFS_E_MEMORY;
  } catch (const std::exception& e) {
    *error = std::string("Script error: ") + e.what();
    return VFS_E_SCRIPT;
  }
}

// Why `full` cannot be read as a script, "" when it can. Looked at, not opened: opening a pipe
// would wait for a writer.
std::string WhyNotAScript(const std::string& full) {
  // stat follows symbolic links, so a link to a regular file passes.
  struct stat info {};
  if (::stat(full.c_str(), &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "it is a folder";
  if (!S_ISREG(info.st_mode))
    return "it is not a regular file";
  if (::access(full.c_str(), R_OK) != 0)
    return std::strerror(errno);
  return "";
}

}  // namespace

std::string NotAClipMessage(const Value& result) {
  return "The script's return value was not a video clip, " + Describe(result);
}

int ServedScript::Open(const std::string& path, std::unique_ptr<ServedScript>* script,
                       std::string* error) {
  std::error_code ec;
  // With `ec` a failure here becomes part of the message below instead of an exception.
  // Normalising works on the text alone: /a/b/../c.avs becomes /a/c.avs.
  std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  const std::string why = ec ? ec.message() : WhyNotAScript(full);
  if (!why.empty()) {
    *error = "Cannot open the script \"" + path + "\": " + why;
    return VFS_E_OPEN;
  }
  return Evaluate([&](Interpreter& interpreter) { return interpreter.Import(full); }, script,
                  error);
}

int ServedScript::OpenText(const std::string& text, const std::string& file_name,
                           const std::string& dir, std::unique_ptr<ServedScript>* script,
                           std::string* error, int64_t step_budget) {
  return Evaluate(
      [&](Interpreter& interpreter) {
        // Set before the text runs, so that it holds for the whole run; Open sets no budget.
        interpreter.SetStepBudget(step_budget);
        return interpreter.Run(text, file_name, dir);
      },
      script, error);
}

int ServedScript::Evaluate(const std::function<Value(Interpreter&)>& evaluate,
                           std::unique_ptr<ServedScript>* script, std::string* error) {
  // Held in a local until everything has worked, so the caller's pointer is untouched on failure.
  // A script that failed halfway is then freed by the destructor, on its own thread.
  std::unique_ptr<ServedScript> s;
  // Two guards are needed: this one covers making the object, whose thread may fail to start, and
  // the inner one catches what the script throws while still on the script thread.
  int status = Guarded(
      [&] {
        s.reset(new ServedScript);
        int result = VFS_OK;
        s->thread_.Run([&] {
          result = Guarded(
              [&] {
                s->interpreter_ = std::make_unique<Interpreter>(DefaultFunctionTable());
                return s->Finish(evaluate(*s->interpreter_), error);
              },
              error);
        });
        return result;
      },
      error);
  if (status == VFS_OK) {
    *script = std::move(s);
  }
  return status;
}

ServedScript::~ServedScript() {
  // The order matters. `ahead_` goes first, as its destructor waits for workers that are rendering
  // from the clip, and the clip goes before the interpreter that built it. All of it happens on
  // the script thread, since freeing a deeply nested graph recurses as deep as the graph.
  thread_.Run([this] {
    ahead_.reset();
    clip_.reset();
    interpreter_.reset();
  });
  // The buffers of this script's frames are not kept for the next one: an idle program keeps
  // no frames.
  FrameBuffer::ReleaseKept();
}

int ServedScript::Finish(Value result, std::string* error) {
  if (!result.IsClip()) {
    *error = NotAClipMessage(result);
    return VFS_E_NOT_A_CLIP;
  }
  clip_ = result.AsClip();
  const VideoInfo& vi = clip_->GetVideoInfo();
  if (!vi.HasVideo() && !vi.HasAudio()) {
    *error = "The script's clip has neither video nor audio.";
    return VFS_E_NOT_A_CLIP;
  }
  // The options are read once, after the script has run, so it may set them anywhere in its text.
  // They must be known before the thread count below, which depends on the served frame size.
  float_to_16_bit_ = !Flag(*interpreter_, "OPT_AllowFloatAudio");
  options_.pad_planar_rows = Flag(*interpreter_, "OPT_AVIPadScanlines");
  options_.vdub_planar_hack = Flag(*interpreter_, "OPT_VDubPlanarHack");
  // A script that needs ordered serving gets one thread, so no frame is rendered before the reader
  // asks for it.
  const int threads = interpreter_->OrderedServing()
                          ? 1
                          : ReadAhead::DefaultThreads(ServedFormatOf(vi, options_).frame_size);
  // `ahead_` stays null unless the clip has video, several threads are allowed and the clip
  // reports a gain. ReadFrame takes null to mean that it renders from the clip directly.
  if (vi.HasVideo() && threads > 1 && clip_->WorthRenderingAhead())
    ahead_ = std::make_unique<ReadAhead>(clip_, threads);
  return VFS_OK;
}

bool ServedScript::GetVideoInfo(vfs_video_info* info) const {
  const VideoInfo& vi = clip_->GetVideoInfo();
  if (!vi.HasVideo()) {
    return false;
  }
  ServedVideoFormat f = ServedFormatOf(vi, options_);
  *info = vfs_video_info{};
  info->width = static_cast<uint32_t>(vi.width);
  info->height = static_cast<uint32_t>(vi.height);
  info->fourcc = f.fourcc;
  info->bit_count = f.bit_count;
  info->fps_numerator = vi.fps_numerator;
  info->fps_denominator = vi.fps_denominator;
  info->frame_count = static_cast<uint32_t>(vi.num_frames);
  info->frame_size = static_cast<uint32_t>(f.frame_size);
  return true;
}

bool ServedScript::GetAudioInfo(vfs_audio_info* info) const {
  const VideoInfo& vi = clip_->GetVideoInfo();
  if (!vi.HasAudio()) {
    return false;
  }
  bool is_float = vi.sample_type == SampleType::kFloat && !float_to_16_bit_;
  // Float audio converted to 16 bits is announced as 2-byte integer samples, so stereo has a
  // block_align of 4 instead of the 8 it has as float.
  int bytes =
      vi.sample_type == SampleType::kFloat && float_to_16_bit_ ? 2 : vi.BytesPerChannelSample();
  *info = vfs_audio_info{};
  info->sample_rate = static_cast<uint32_t>(vi.audio_rate);
  info->channels = static_cast<uint16_t>(vi.channels);
  info->bits_per_sample = static_cast<uint16_t>(bytes * 8);
  info->format_tag = is_float ? 3 : 1;
  info->block_align = static_cast<uint16_t>(bytes * vi.channels);
  info->sample_count = static_cast<uint64_t>(vi.num_audio_samples);
  return true;
}

int64_t ServedScript::ReadFrame(uint32_t n, void* buffer, uint64_t buffer_size,
                                std::string* error) {
  const VideoInfo& vi = clip_->GetVideoInfo();
  if (!vi.HasVideo()) {
    *error = "The script's clip has no video";
    return -1;
  }
  // Reading past the end is no failure: it returns 0 and sets no message, while failures return
  // -1.
  if (n >= static_cast<uint32_t>(vi.num_frames)) {
    return 0;
  }
  ServedVideoFormat f = ServedFormatOf(vi, options_);
  // Checked before any rendering, because the functions that fill the buffer are not told its
  // size.
  if (buffer == nullptr || buffer_size < f.frame_size) {
    *error = "The buffer is too small for a frame of " + std::to_string(f.frame_size) + " bytes";
    return -1;
  }
  // Stays -1 when something below throws. The status from Guarded is dropped, as the caller learns
  // of a failure from the -1 and the message.
  int64_t written = -1;
  thread_.Run([&] {
    Guarded(
        [&] {
          // On one thread the served clip may write the frame where it is served.
          if (!ahead_ &&
              RenderServedFrame(*clip_, static_cast<int>(n), static_cast<uint8_t*>(buffer))) {
            written = static_cast<int64_t>(f.frame_size);
            return VFS_OK;
          }
          PVideoFrame frame =
              ahead_ ? ahead_->GetFrame(static_cast<int>(n)) : clip_->GetFrame(static_cast<int>(n));
          // The buffer was measured against the clip's stated format, but WriteServedFrame goes by
          // the frame's own size, so a larger frame would be written past the end of the buffer.
          if (!frame || frame->Width() != vi.width || frame->Height() != vi.height ||
              frame->Type() != vi.pixel_type) {
            throw Error("A filter returned a frame of the wrong size or format");
          }
          WriteServedFrame(*frame, options_, static_cast<uint8_t*>(buffer));
          written = static_cast<int64_t>(f.frame_size);
          return VFS_OK;
        },
        error);
  });
  return written;
}

int64_t ServedScript::ReadAudio(uint64_t start, uint64_t count, void* buffer, uint64_t buffer_size,
                                std::string* error) {
  vfs_audio_info info;
  if (!GetAudioInfo(&info)) {
    *error = "The script's clip has no audio";
    return -1;
  }
  // Has to come before the division by block_align below.
  if (info.block_align == 0) {
    *error = "The script's audio has no channels";
    return -1;
  }
  if (start >= info.sample_count || count == 0) {
    return 0;
  }
  // Cuts the request to what the clip has left and what the buffer holds. With a block_align of 4,
  // a request for 500 with 300 left and a 1000-byte buffer gives 250.
  count = std::min({count, info.sample_count - start, buffer_size / info.block_align});
  // A request at the end of the clip has already returned, so a count of 0 here means that the
  // buffer cannot hold one sample of every channel.
  if (buffer == nullptr || count == 0) {
    *error = "The buffer is too small for one audio sample";
    return -1;
  }
  const VideoInfo& vi = clip_->GetVideoInfo();
  int64_t written = -1;
  thread_.Run([&] {
    Guarded(
        [&] {
          // The clip's samples are already in the announced format, so it can write them straight
          // into the caller's buffer.
          if (vi.sample_type != SampleType::kFloat || !float_to_16_bit_) {
            clip_->GetAudio(buffer, static_cast<int64_t>(start), static_cast<int64_t>(count));
          } else {
            // Floats take twice the room of the served samples, so they pass through a chunk of
            // fixed size, however long the request: 10000 sample frames are read as 4096, 4096 and
            // 1808.
            std::vector<float> chunk(static_cast<size_t>(kConvertChunk) * vi.channels);
            auto* out = static_cast<int16_t*>(buffer);
            for (uint64_t done = 0; done < count;) {
              int64_t n = static_cast<int64_t>(std::min<uint64_t>(kConvertChunk, count - done));
              clip_->GetAudio(chunk.data(), static_cast<int64_t>(start + done), n);
              // `n` counts sample frames, and the channels are interleaved, so each chunk holds n
              // * channels values.
              for (int64_t i = 0; i < n * vi.channels; ++i) {
                *out++ = FloatTo16(chunk[i]);
              }
              done += n;
            }
          }
          // The result counts sample frames, not bytes as in ReadFrame, and is set only once the
          // whole request has been filled.
          written = static_cast<int64_t>(count);
          return VFS_OK;
        },
        error);
  });
  return written;
}

}  // namespace avs
