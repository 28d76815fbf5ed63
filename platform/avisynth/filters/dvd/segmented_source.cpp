// SegmentedAVISource and SegmentedDirectShowSource: a capture cut into numbered pieces,
// "cap.avi" standing for cap.00.avi ... cap.99.avi, joined with UnalignedSplice. Numbers that have
// no file are skipped.
#include <cstdio>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// The existing pieces of `base`, in order.
std::vector<std::string> Pieces(const std::string& base, const Environment& env) {
  // A dot counts as the start of an extension when it comes after the last slash of either kind.
  // "my.dir/cap" has no extension, so its pieces are sought as "my.dir/cap.00" and so on.
  const size_t dot = base.find_last_of('.');
  const size_t slash = base.find_last_of("/\\");
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? base.substr(0, dot) : base;
  const std::string ext = has_ext ? base.substr(dot) : "";
  std::vector<std::string> found;
  for (int i = 0; i < 100; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, ".%02d", i);
    // The number goes between stem and extension, so "cap.avi" with i = 7 becomes "cap.07.avi". An
    // empty result marks a number without a file, and the search goes on past the gap.
    std::string path = env.FindPath(stem + number + ext);
    if (!path.empty())
      found.push_back(path);
  }
  return found;
}

void AddSegmented(FunctionTable& table, const std::string& name, const std::string& source,
                  const std::string& options, const std::vector<std::string>& option_names) {
  // The function outlives this call, so [=] copies the names and the option list into it. "s+"
  // gathers the base names in a[0], which puts the options at a[1] onward.
  table.Add(name, "s+" + options, [=](const Arguments& a, Environment& env) {
    Value result;
    for (const Value& base : a[0].AsArray()) {
      std::vector<std::string> pieces = Pieces(base.AsString(), env);
      if (pieces.empty())
        throw Error(
            name + ": no piece of \"" + base.AsString() + "\" (numbered .00 to .99) was found",
            ErrorKind::kSource);
      for (const std::string& piece : pieces) {
        std::vector<std::pair<std::string, Value>> named;
        // option_names must follow the order of the options string, as a[1 + i] is matched by
        // position. Options left unset are not passed on, so the source filter applies its own
        // defaults.
        for (size_t i = 0; i < option_names.size(); ++i) {
          if (a[1 + i].Defined())
            named.emplace_back(option_names[i], a[1 + i]);
        }
        Value clip = env.Invoke(source, {Value(piece)}, named);
        // A void result marks the first piece, which has nothing to be joined to yet.
        result = result.IsVoid() ? clip : env.Invoke("UnalignedSplice", {result, clip});
      }
    }
    return result;
  });
}

}  // namespace

void RegisterSegmented(FunctionTable& table) {
  AddSegmented(table, "SegmentedAVISource", "AVISource", "[audio]b[pixel_type]s[vtrack]i[atrack]i",
               {"audio", "pixel_type", "vtrack", "atrack"});
  AddSegmented(
      table, "SegmentedDirectShowSource", "DirectShowSource",
      "[fps]f[seek]b[audio]b[video]b[convertfps]b[seekzero]b[timeout]i[pixel_type]s",
      {"fps", "seek", "audio", "video", "convertfps", "seekzero", "timeout", "pixel_type"});
}

}  // namespace avs
