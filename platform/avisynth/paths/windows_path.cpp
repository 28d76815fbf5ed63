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
// Case folding of UTF-8 text: ASCII, and the Latin-1 letters (U+00C0..U+00DE but the times sign)
// that Windows-1252 names hold most.
std::string Fold(const std::string& s) {
  std::string out = Lower(s);
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    const auto lead = static_cast<unsigned char>(out[i]),
               next = static_cast<unsigned char>(out[i + 1]);
    if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97)
      out[i + 1] = static_cast<char>(next + 0x20);
  }
  return out;
}

// The entry of `dir` that `name` means, by exact name or without regard to case; "" when none.
std::string MatchName(const std::string& dir, const std::vector<std::string>& entries,
                      const std::string& name, bool more_follow, PathLookup* lookup) {
  if (Exists(dir + name))
    return name;
  std::vector<std::string> candidates;
  const std::string folded = Fold(name);
  for (const std::string& e : entries) {
    if (Fold(e) == folded)
      candidates.push_back(e);
  }
  if (candidates.size() <= 1)
    return candidates.empty() ? "" : candidates[0];
  // Several names that differ only in case: a Windows script cannot mean one in particular.
  auto rank = [&](const std::string& c) {
    bool is_dir = false;
    Exists(dir + c, &is_dir);
    return std::make_pair(is_dir == more_follow, CaseMatches(c, name));
  };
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

// An 8.3 short name PREFIX~N[.EXT]: the N-th entry, in byte order, whose name without spaces
// starts with PREFIX and whose extension starts with EXT, both without regard to case.
std::string MatchShortName(const std::vector<std::string>& entries, const std::string& name) {
  const size_t tilde = name.find('~');
  if (tilde == std::string::npos || tilde == 0)
    return "";
  const size_t dot = name.find('.', tilde);
  const std::string digits =
      name.substr(tilde + 1, dot == std::string::npos ? dot : dot - tilde - 1);
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return "";
  const std::string prefix = Lower(name.substr(0, tilde));
  const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
  int wanted = std::atoi(digits.c_str());
  for (const std::string& e : entries) {
    std::string bare;
    for (char c : e)
      if (c != ' ')
        bare += c;
    const size_t e_dot = bare.find_last_of('.');
    const std::string e_stem = Lower(bare.substr(0, e_dot));
    const std::string e_ext = e_dot == std::string::npos ? "" : Lower(bare.substr(e_dot + 1));
    if (e_stem.rfind(prefix, 0) == 0 && e_ext.rfind(ext, 0) == 0 && --wanted == 0)
      return e;
  }
  return "";
}

// Bytes 0x80..0x9F of Windows-1252 (0 where the code page has no character).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A script's ANSI name in UTF-8, as the file system stores names.
std::string FromCp1252(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    unsigned code = c < 0x80 ? c : c < 0xA0 ? kCp1252High[c - 0x80] : c;
    if (code == 0)
      code = c;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The entry of `dir` that `name` means: the name as ANSI text converted to UTF-8, then the raw
// bytes, each exactly or without regard to case, then as an 8.3 short name.
std::string MatchEntry(const std::string& dir, const std::string& name, bool more_follow,
                       PathLookup* lookup) {
  const bool high = std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; });
  if (!high && Exists(dir + name))
    return name;
  std::vector<std::string> entries;
  if (std::unique_ptr<DIR, DirCloser> d{opendir(dir.c_str())}) {
    while (dirent* e = readdir(d.get()))
      entries.push_back(e->d_name);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& form :
       high ? std::vector<std::string>{FromCp1252(name), name} : std::vector<std::string>{name}) {
    std::string found = MatchName(dir, entries, form, more_follow, lookup);
    if (!found.empty())
      return found;
  }
  return MatchShortName(entries, name);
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
