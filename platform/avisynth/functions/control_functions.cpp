// Control and housekeeping functions: Assert, Undefined, ScriptFile, the aliases and pass-through
// filters (Blackness, Echo, Preroll, ...), the audio length helpers, and the file-writing filters,
// which are defined so that scripts parse but refuse to be built.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/functions/functions.h"
#include "platform/avisynth/interpreter.h"

namespace avs {

namespace {

// Each entry is a real function in the table, so a script that mentions one in a branch it never
// runs still works; the error comes only when the call is made.
void RegisterRefusals(FunctionTable& t) {
  const struct {
    const char* name;
    const char* signature;
  } kWriters[] = {
      {"ImageWriter", "c[file]s[start]i[end]i[type]s[info]b"},
      {"WriteFile", "cs[]s*[append]b[flush]b"},
      {"WriteFileIf", "cs[]s*[append]b[flush]b"},
      {"WriteFileStart", "cs[]s*[append]b"},
      {"WriteFileEnd", "cs[]s*[append]b"},
      {"SoundOut", "c.*"},
  };
  for (const auto& w : kWriters) {
    const std::string name = w.name;
    // The name is captured by value because the local string is gone by the time a script makes
    // the call. The return type is spelled out since a body that only throws would otherwise give
    // void.
    t.Add(name, w.signature, [name](const Arguments&, Environment&) -> Value {
      throw Error(name + ": this frame server does not write files");
    });
  }
}

// Adds every overload of `from` again under the name `to`.
void AddAlias(FunctionTable& t, const char* to, const char* from) {
  // An unknown source name is passed over silently, so the source must already be in the table:
  // BlankClip has to be registered before RegisterControlFunctions runs, or Blackness will not
  // exist.
  const std::vector<BuiltinEntry>* entries = t.Find(from);
  if (entries == nullptr)
    return;
  // Add changes the table while the loop runs, so the loop walks its own copy instead of the
  // table's vector.
  const std::vector<BuiltinEntry> copy = *entries;
  for (const BuiltinEntry& e : copy)
    t.Add(to, e.signature, e.function);
}

}  // namespace

void RegisterControlFunctions(FunctionTable& t) {
  t.Add("Assert", "b[]s", [](const Arguments& a, Environment&) {
    if (!a[0].AsBool())
      throw Error(a[1].StringOr("Assert: assertion failed"));
    return Value();
  });
  t.Add("Undefined", "", [](const Arguments&, Environment&) { return Value(); });
  t.Add("ScriptFile", "", [](const Arguments&, Environment& env) {
    // The cast to a reference throws std::bad_cast if the environment is not an Interpreter.
    const std::string& path = dynamic_cast<Interpreter&>(env).ScriptName();
    // "/a/b.avs" gives "b.avs". Without a slash find_last_of returns npos, and npos + 1 wraps to
    // 0, so the whole name is kept.
    return Value(path.substr(path.find_last_of('/') + 1));
  });
  t.Add("SetWorkingDir", "s", [](const Arguments& a, Environment& env) {
    const std::string dir = env.FindPath(a[0].AsString());
    struct stat st;
    // A folder that can't be used is reported to the script as -1 rather than raised as an error,
    // and the working folder stays as it was.
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Value(-1);
    // The stored folder ends in a slash, the same form FolderOf gives script folders.
    dynamic_cast<Interpreter&>(env).SetWorkingDir(dir.back() == '/' ? dir : dir + "/");
    return Value(0);
  });
  t.Add("SetPlanarLegacyAlignment", "cb", [](const Arguments& a, Environment&) { return a[0]; });
  t.Add("EnsureVBRMP3Sync", "c", [](const Arguments& a, Environment&) { return a[0]; });
  t.Add("Preroll", "c[video]i[audio]f", [](const Arguments& a, Environment&) { return a[0]; });
  t.Add("Echo", "cc+", [](const Arguments& a, Environment&) { return a[0]; });
  t.Add("AudioLengthS", "c", [](const Arguments& a, Environment&) {
    // Given as a string because the 64-bit sample count may not fit a script's int.
    return Value(std::to_string(a[0].AsClip()->GetVideoInfo().num_audio_samples));
  });
  t.Add("AudioLengthLo", "c[]i", [](const Arguments& a, Environment&) {
    // Lo and Hi split the count by the same default, so that Hi * 1000000000 + Lo restores it:
    // 2500000000 samples give Hi 2 and Lo 500000000.
    const int64_t m = a[1].IntOr(1000000000);
    if (m <= 0)
      throw Error("AudioLengthLo: the modulus must be positive");
    return Value(static_cast<int>(a[0].AsClip()->GetVideoInfo().num_audio_samples % m));
  });
  t.Add("AudioLengthHi", "c[]i", [](const Arguments& a, Environment&) {
    const int64_t d = a[1].IntOr(1000000000);
    if (d <= 0)
      throw Error("AudioLengthHi: the divisor must be positive");
    return Value(static_cast<int>(a[0].AsClip()->GetVideoInfo().num_audio_samples / d));
  });
  t.Add("AudioDubEx", "cc", [](const Arguments& a, Environment& env) -> Value {
    // Picture from the first clip, sound from the second; audio in the first clip is never used.
    const PClip &v = a[0].AsClip(), &s = a[1].AsClip();
    const bool video = v->GetVideoInfo().HasVideo(), audio = s->GetVideoInfo().HasAudio();
    if (video && audio)
      return env.Invoke("AudioDub", {a[0], a[1]});
    if (video)
      return env.Invoke("KillAudio", {a[0]});
    // With no picture in the first clip, the result is the second clip's sound alone, or the first
    // clip unchanged if there is no sound either.
    return audio ? env.Invoke("KillVideo", {a[1]}) : a[0];
  });
  RegisterRefusals(t);
  // Needs BlankClip in the table by now, see AddAlias.
  AddAlias(t, "Blackness", "BlankClip");
}

void RegisterAllFunctions(FunctionTable& t) {
  RegisterMathFunctions(t);
  RegisterStringFunctions(t);
  RegisterControlFunctions(t);
}

}  // namespace avs
