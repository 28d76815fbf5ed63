#include "platform/vfw/media_file_source.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/vfw/script_source.h"
#include "platform/vfw/seekable_file.h"

namespace vfw {
namespace {

constexpr char kTripleQuote[] = "\"\"\"";

// DirectShowSource takes the video when there is video and the audio when there is audio, so
// audio-only and video-only files open too. Triple quotes hold any path but one containing them.
bool ScriptNaming(const std::string& path, std::string* text) {
  if (path.find(kTripleQuote) != std::string::npos)
    return false;
  *text = std::string("DirectShowSource(") + kTripleQuote + path + kTripleQuote + ")\n";
  return true;
}

}  // namespace

HRESULT OpenMediaFile(const char* path, std::shared_ptr<FileSource>* file) {
  if (SeekableFile::Open(path) == nullptr)
    return AVIERR_FILEOPEN;
  std::error_code error;
  const std::string full = std::filesystem::absolute(path, error).lexically_normal().string();
  std::string text;
  if (error || !ScriptNaming(full, &text)) {
    std::fprintf(stderr, "vantrel: cannot open %s: its name cannot be given to the frame server\n",
                 path);
    return AVIERR_FILEOPEN;
  }
  std::shared_ptr<FrameServerScript> script;
  HRESULT hr = OpenFrameServerText(text.c_str(), full.c_str(), &script);
  if (FAILED(hr))
    return hr;
  std::shared_ptr<FileSource> served;
  hr = ServeScript(std::move(script), path, &served);
  if (FAILED(hr))
    return hr;
  // The script has no file of its own: the media file is what was opened.
  std::vector<std::string> inputs{path};
  for (std::string& input : served->inputFiles) {
    if (input != full && input != path)
      inputs.push_back(std::move(input));
  }
  served->inputFiles = std::move(inputs);
  *file = std::move(served);
  return S_OK;
}

}  // namespace vfw
