// MPEG2Source: the video of a DVD project (.d2v). The project's header lists the VOB or MPEG files
// of the title in order; they are read as one stream, joined byte for byte as the disc holds them,
// so that pictures that straddle two files decode whole.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/media_source.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/paths/windows_path.h"

namespace avs {

namespace {

// Project files beyond these are refused rather than read.
constexpr int kMaxFiles = 1000;
constexpr size_t kMaxLine = 4096;

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/') + 1);
}

// The files the project lists, found the way script paths are (relative to the project's folder).
std::vector<std::string> ProjectFiles(const std::string& project, const std::string& written,
                                      const Environment& env) {
  std::ifstream in(project, std::ios::binary);
  auto fail = [&](const std::string& why) {
    return Error("\"" + written + "\" (" + project + "): " + why, ErrorKind::kSource);
  };
  std::string line;
  if (!in || !std::getline(in, line) || line.rfind("DGIndexProjectFile", 0) != 0)
    throw fail("not a DGIndex project file");
  if (!std::getline(in, line))
    throw fail("the list of files is missing");
  char* end = nullptr;
  const long count = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || count < 1 || count > kMaxFiles)
    throw fail("the number of files is missing or absurd: \"" + line + "\"");
  std::vector<std::string> files;
  for (long i = 0; i < count; ++i) {
    if (!std::getline(in, line) || line.size() > kMaxLine)
      throw fail("the list of files ends early");
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    PathLookup lookup;
    if (!FindScriptPath(line, FolderOf(project), env.MainScriptDir(), DriveMapFromEnvironment(),
                        &lookup)) {
      std::string where;
      for (const std::string& t : lookup.tried)
        where += (where.empty() ? "" : ", ") + t;
      throw fail("lists \"" + line + "\", which cannot be found (looked for " + where + ")");
    }
    if (lookup.found.find('|') != std::string::npos)
      throw fail("lists \"" + line + "\", whose name holds a '|', which cannot be joined");
    files.push_back(lookup.found);
  }
  return files;
}

Value MakeMpeg2Source(const Arguments& a, Environment& env) {
  const std::string& written = a[0].AsString();
  std::string project;
  try {
    project = env.ResolveInputPath(written);
  } catch (const Error& e) {
    throw Error(std::string("MPEG2Source: ") + e.what(), e.Kind());
  }
  try {
    std::vector<std::string> files = ProjectFiles(project, written, env);
    for (const std::string& file : files)
      env.NoteInputFile(file);
    MediaSourceOptions options;
    options.path = files[0];
    if (files.size() > 1) {
      options.path = "concat:";
      for (size_t i = 0; i < files.size(); ++i)
        options.path += (i ? "|" : "") + files[i];
    }
    options.video = StreamChoice{StreamChoice::Rule::kFirst, 0};
    options.pixel_type = PixelType::kYV12;
    PClip clip = std::make_shared<MediaSource>(options);
    if (a[8].BoolOr(false))  // upConv: 4:2:2 output
      return env.Invoke("ConvertToYUY2", {Value(clip)});
    return clip;
  } catch (const Error& e) {
    throw Error(std::string("MPEG2Source: ") + e.what(), e.Kind());
  }
}

}  // namespace

void RegisterDvd(FunctionTable& table) {
  table.Add("MPEG2Source",
            "[d2v]s[cpu]i[idct]i[iPP]b[moderate_h]i[moderate_v]i[showQ]b[fastMC]b[upConv]b"
            "[cpu2]s[i420]b[iCC]b[info]i",
            MakeMpeg2Source);
}

}  // namespace avs
