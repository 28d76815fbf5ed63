#include "platform/avisynth/paths/windows_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace avs {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool Exists(const std::string& path, bool* is_dir = nullptr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return false;
  if (is_dir)
    *is_dir = S_ISDIR(st.st_mode);
  return true;
}

// Trailing dots and spaces mean nothing to Windows ("a.avi." is a.avi).
std::string Normalise(std::string name) {
  if (name == "." || name == "..")
    return name;
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.pop_back();
  return name;
}

bool IsDevice(const std::string& name) {
  std::string stem = Lower(name.substr(0, name.find('.')));
  for (const char* d : {"con", "prn", "aux", "nul"}) {
    if (stem == d)
      return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Splits on both separators; "." goes, ".." takes off the component before it.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::string part;
  auto flush = [&] {
    std::string n = Normalise(part);
    part.clear();
    if (n.empty() || n == ".")
      return;
    if (n == "..") {
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else
        out.push_back(n);
      return;
    }
    out.push_back(n);
  };
  for (char c : path) {
    if (IsSeparator(c))
      flush();
    else
      part += c;
  }
  flush();
  return out;
}

// How many characters of `candidate` have the letter case of `wanted`.
int CaseMatches(const std::string& candidate, const std::string& wanted) {
  int n = 0;
  for (size_t i = 0; i < candidate.size() && i < wanted.size(); ++i)
    n += candidate[i] == wanted[i];
  return n;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The entry of `dir` that `name` means, "" when none.
std::string MatchEntry(const std::string& dir, const std::string& name, bool more_follow,
                       PathLookup* lookup) {
  if (Exists(dir + name))
    return name;
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d)
    return "";
  std::vector<std::string> candidates;
  while (dirent* e = readdir(d.get())) {
    if (strcasecmp(e->d_name, name.c_str()) == 0)
      candidates.push_back(e->d_name);
  }
  if (candidates.size() <= 1)
    return candidates.empty() ? "" : candidates[0];
  // Several names that differ only in case: a Windows script cannot mean one in particular.
  auto rank = [&](const std::string& c) {
    bool is_dir = false;
    Exists(dir + c, &is_dir);
    return std::make_pair(is_dir == more_follow, CaseMatches(c, name));
  };
  std::sort(candidates.begin(), candidates.end());
  std::string best = candidates[0];
  for (const std::string& c : candidates) {
    if (rank(c) > rank(best))
      best = c;
  }
  std::string list;
  for (const std::string& c : candidates)
    list += (list.empty() ? "" : ", ") + dir + c;
  lookup->warnings.push_back("\"" + name + "\" matches several names that differ only in case (" +
                             list + "); using " + dir + best);
  return best;
}

// Walks the components down from `base` (ending in '/'); the path found, or "".
std::string Walk(const std::string& base, const std::vector<std::string>& parts, size_t first,
                 PathLookup* lookup) {
  std::string at = base;
  for (size_t i = first; i < parts.size(); ++i) {
    std::string entry = MatchEntry(at, parts[i], i + 1 < parts.size(), lookup);
    if (entry.empty())
      return "";
    at += entry;
    if (i + 1 < parts.size())
      at += '/';
  }
  return Exists(at) ? at : "";
}

std::string Join(const std::string& base, const std::vector<std::string>& parts, size_t first) {
  std::string out = base;
  for (size_t i = first; i < parts.size(); ++i)
    out += parts[i] + (i + 1 < parts.size() ? "/" : "");
  return out;
}

bool TryAt(const std::string& base, const std::vector<std::string>& parts, size_t first,
           PathLookup* lookup) {
  lookup->tried.push_back(Join(base, parts, first));
  lookup->found = Walk(base, parts, first, lookup);
  return !lookup->found.empty();
}

// A path of a drive or share that the map does not name: ever shorter tails under main_dir.
bool TryTails(const std::string& main_dir, const std::vector<std::string>& parts,
              PathLookup* lookup) {
  for (size_t first = 0; first < parts.size(); ++first) {
    if (TryAt(main_dir, parts, first, lookup))
      return true;
  }
  return false;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  return dir;
}

}  // namespace

DriveMap DriveMapFromEnvironment() {
  DriveMap map;
  const char* text = std::getenv("VANTREL_AVS_DRIVES");
  if (text == nullptr)
    return map;
  std::string all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    std::string entry =
        all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = entry.find('=');
    if (eq != std::string::npos && eq > 0 && eq + 1 < entry.size()) {
      std::string key = Lower(entry.substr(0, eq));
      std::replace(key.begin(), key.end(), '/', '\\');
      while (key.size() > 2 && key.back() == '\\')
        key.pop_back();
      map[key] = WithSlash(entry.substr(eq + 1));
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return map;
}

bool FindScriptPath(const std::string& written, const std::string& script_dir,
                    const std::string& main_dir, const DriveMap& drives, PathLookup* lookup) {
  // Without a script, relative names are taken from the process's own folder.
  std::string current_dir = script_dir;
  if (current_dir.empty()) {
    char here[4096];
    current_dir = WithSlash(::getcwd(here, sizeof here) ? here : "/");
  }
  std::string path = written;
  if (path.rfind("\\\\?\\", 0) == 0)
    path = path.substr(4);
  for (const std::string& part : Components(path)) {
    if (IsDevice(part)) {
      lookup->problem = "\"" + written + "\" names the Windows device " + part;
      return false;
    }
  }
  // A native Linux path that exists as written needs no further thought.
  if (!path.empty() && path[0] == '/' && path.find('\\') == std::string::npos && Exists(path)) {
    lookup->found = path;
    return true;
  }
  const bool unc = path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool drive =
      path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (unc) {
    std::vector<std::string> parts = Components(path);
    if (parts.size() >= 2) {
      auto mapped = drives.find(Lower("\\\\" + parts[0] + "\\" + parts[1]));
      if (mapped != drives.end())
        return TryAt(mapped->second, parts, 2, lookup);
      parts.erase(parts.begin(), parts.begin() + 2);
    }
    return TryTails(main_dir, parts, lookup);
  }
  if (drive) {
    std::vector<std::string> parts = Components(path.substr(2));
    if (path.size() == 2 || !IsSeparator(path[2]))  // "X:rest" is relative
      return TryAt("/", Components(current_dir + path.substr(2)), 0, lookup);
    auto mapped = drives.find(Lower(path.substr(0, 2)));
    if (mapped != drives.end())
      return TryAt(mapped->second, parts, 0, lookup);
    return TryTails(main_dir, parts, lookup);
  }
  std::vector<std::string> parts = Components(path);
  if (!path.empty() && path[0] == '/')
    return TryAt("/", parts, 0, lookup);
  if (!path.empty() && path[0] == '\\') {  // the root of the current drive
    auto mapped = drives.find("c:");
    if (mapped != drives.end() && TryAt(mapped->second, parts, 0, lookup))
      return true;
    return TryAt("/", parts, 0, lookup) || TryTails(main_dir, parts, lookup);
  }
  // Relative: "." and ".." apply to the current folder's own components.
  return TryAt("/", Components(current_dir + path), 0, lookup);
}

}  // namespace avs
