/*
 * Turns registry export text into a RegistryTree and a tree back into text. ParseRegistryText
 * first brings the input to UTF-8 without a byte order mark or NUL bytes, then hands it to a
 * Parser, which walks the lines once and fills the tree section by section. The Parser's current
 * line and current key carry the state between lines, so the order of sections and deletions in
 * the text matters. FormatRegistryText goes the other way and picks for each value a notation that
 * the parser accepts. The tree keeps its keys in a vector for order and a lower-case path index
 * for lookup; both must change together.
 */
#include "platform/win32/registry_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/win32/registry.h"
#include "platform/win32/strings.h"

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How the registry editor itself saves an export.
constexpr std::string_view kUtf16ByteOrderMark = "\xFF\xFE";

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched. Lower and RegistryNamesEqual both rest on this, which keeps index lookups and
// direct comparisons in agreement.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

std::optional<unsigned> HexValue(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// 1 to maxDigits hexadecimal digits and nothing else.
std::optional<DWORD> ParseHexNumber(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits)
    return std::nullopt;
  DWORD v = 0;
  for (char c : s) {
    auto digit = HexValue(c);
    if (!digit)
      return std::nullopt;
    // Each digit shifts the earlier ones up four bits: "1f" gives 1, then 0x1f, or 31. Callers
    // allow at most 8 digits, which just fill a DWORD, so no bits are lost.
    v = (v << 4) | *digit;
  }
  return v;
}

// The lines of the text, with their CR removed; numbered from 1 by position + 1.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // When no newline is left, end is npos and substr takes the whole rest. Text that ends in a
    // newline gives no extra empty line: "a\n" is one line.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool Utf16LeToUtf8(std::string_view bytes, std::string* out) {
  if (bytes.size() % 2 != 0)
    return false;
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    // The low byte comes first: 41 00 becomes 0x0041. Without the casts to unsigned char, a byte
    // from 0x80 up could be sign-extended and spoil the other half.
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return WideToUtf8(wide, out);
}

// Reads the text in one pass. The lines are views, so the text passed in must outlive the parser.
// The tree is changed as lines are read, so after a failure it holds whatever came before the bad
// line.
class Parser {
 public:
  Parser(std::string_view text, RegistryTree* tree) : lines_(SplitLines(text)), tree_(tree) {}

  bool Run(std::string* error) {
    // line_ still stands where parsing stopped, and it counts from 0, hence the + 1. For a
    // continued hex list that is the last line taken, not the line with the value's name.
    if (!ParseAll()) {
      *error = "line " + std::to_string(line_ + 1) + ": " + reason_;
      return false;
    }
    return true;
  }

 private:
  // Returns false so that a caller can record the reason and give up in one statement.
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  bool ParseAll() {
    bool headerSeen = false;
    for (line_ = 0; line_ < lines_.size(); ++line_) {
      std::string_view line = Trim(lines_[line_]);
      if (line.empty())
        continue;
      // The first line that is not blank must be a header, so even a ';' comment is refused before
      // it. Text with no such line at all passes and leaves the tree empty.
      if (!headerSeen) {
        if (line != kHeader && line != kOldHeader)
          return Fail("not a registry file (no \"" + std::string(kHeader) + "\" line)");
        headerSeen = true;
      } else if (line.front() == ';') {
        continue;
      } else if (line.front() == '[') {
        if (!ParseSection(line))
          return false;
      } else if (line.front() == '"' || line.front() == '@') {
        if (!ParseValue(line))
          return false;
      } else {
        return Fail("unexpected text");
      }
    }
    return true;
  }

  bool ParseSection(std::string_view line) {
    // This also refuses a lone "[", whose last character is the '[' itself, so the size() - 2
    // below cannot wrap around.
    if (line.back() != ']')
      return Fail("a key line without its closing ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    const bool deletion = !path.empty() && path.front() == '-';
    if (deletion)
      path.remove_prefix(1);
    if (!ValidPath(path))
      return Fail("a malformed key name");
    if (deletion) {
      tree_->DeleteKey(path);
      // Erasing may have removed or moved the key that key_ points to. With null, a value line
      // that follows a deleted section is refused until a new section starts.
      key_ = nullptr;
    } else {
      // A repeated section continues the existing key, so its earlier values must be indexed too.
      // Adding a key may move the others in memory, which is harmless here because key_ is
      // replaced at once.
      key_ = &tree_->AddKey(path);
      IndexValues();
    }
    return true;
  }

  // The current key's values by lower-case name.
  void IndexValues() {
    names_.clear();
    for (size_t i = 0; i < key_->values.size(); ++i)
      names_[Lower(key_->values[i].name)] = i;
  }

  // Refuses an empty path and empty components, whether at the start, at the end or between two
  // backslashes. The root's name is not checked.
  static bool ValidPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\')
      return false;
    return path.find("\\\\") == std::string_view::npos;
  }

  bool ParseValue(std::string_view line) {
    if (key_ == nullptr)
      return Fail("a value outside any key");
    std::string name;
    size_t pos = 0;
    // '@' leaves the name empty, and so does a name written as "", so both mean the default value.
    if (line.front() == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &name)) {
      return false;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=')
      return Fail("a value name without '='");
    rest = Trim(rest.substr(1));
    if (rest.empty())
      return Fail("a value without data");
    // Only a bare - deletes; a quoted "-" still has its quotes here and is read as a string.
    if (rest == "-") {
      // Erasing shifts the later values down, so their stored positions have to be rebuilt.
      if (key_->DeleteValue(name))
        IndexValues();
      return true;
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ParseData(rest, &type, &data))
      return false;
    // Looks up and reserves the name in one step; size() is the position the new value gets from
    // push_back. A repeated name replaces type and data but keeps the first spelling and place.
    // The data is parsed before this, so a bad value leaves no index entry behind.
    const auto [at, added] = names_.emplace(Lower(name), key_->values.size());
    if (added) {
      key_->values.push_back({std::move(name), type, std::move(data)});
    } else {
      key_->values[at->second].type = type;
      key_->values[at->second].data = std::move(data);
    }
    return true;
  }

  // A string in double quotes at line[*pos] with \\ and \" escapes; *pos ends after the quote.
  bool ParseQuoted(std::string_view line, size_t* pos, std::string* out) {
    size_t i = *pos + 1;
    // An escape pair is consumed as a unit, so an escaped quote does not end the string: "a\"b"
    // yields a"b. A backslash before any other character is an error rather than being kept.
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') {
        if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
          return Fail("an unknown escape in a string");
        ++i;
      }
      out->push_back(line[i]);
    }
    if (i >= line.size())
      return Fail("a string without its closing quote");
    *pos = i + 1;
    return true;
  }

  bool ParseData(std::string_view rest, DWORD* type, std::vector<BYTE>* data) {
    if (rest.front() == '"') {
      std::string text;
      size_t pos = 0;
      if (!ParseQuoted(rest, &pos, &text))
        return false;
      if (!Trim(rest.substr(pos)).empty())
        return Fail("text after a string value");
      *type = REG_SZ;
      data->assign(text.begin(), text.end());
      // The terminator is part of the stored data: "hi" becomes the bytes 68 69 00.
      data->push_back(0);
      return true;
    }
    if (rest.starts_with("dword:")) {
      // The bytes are stored low end first: dword:0000000a becomes 0a 00 00 00.
      auto v = ParseHexNumber(rest.substr(6), 8);
      if (!v)
        return Fail("a dword value that is not 1 to 8 hexadecimal digits");
      *type = REG_DWORD;
      *data = {static_cast<BYTE>(*v), static_cast<BYTE>(*v >> 8), static_cast<BYTE>(*v >> 16),
               static_cast<BYTE>(*v >> 24)};
      return true;
    }
    if (rest.starts_with("hex:")) {
      *type = REG_BINARY;
      return ParseHexList(rest.substr(4), data);
    }
    if (rest.starts_with("hex(")) {
      size_t close = rest.find("):");
      // The type is hexadecimal as well, so hex(b) gives type 11.
      auto t = close == std::string_view::npos ? std::nullopt
                                               : ParseHexNumber(rest.substr(4, close - 4), 8);
      if (!t)
        return Fail("a malformed hex(type) value");
      *type = *t;
      return ParseHexList(rest.substr(close + 2), data);
    }
    return Fail("a value that is not a string, dword or hex list");
  }

  // Comma-separated bytes; a line ending in '\' goes on in the next line.
  bool ParseHexList(std::string_view first, std::vector<BYTE>* data) {
    std::string text;
    std::string_view part = Trim(first);
    while (!part.empty() && part.back() == '\\') {
      text.append(part.substr(0, part.size() - 1));
      // Moves the parser's own line position, so ParseAll resumes after the continued lines. Those
      // lines are taken purely as list text: a ';' comment among them is an error, and a blank one
      // ends the list.
      if (++line_ >= lines_.size())
        return Fail("a hex list continued past the end of the file");
      part = Trim(lines_[line_]);
    }
    text.append(part);
    // Clears the indentation of continued lines: "01,\" followed by "  02" is joined as "01,  02"
    // and becomes "01,02".
    std::erase_if(text, IsSpace);
    // One trailing comma is tolerated. With "01,," a comma remains after this and the check in the
    // loop refuses the empty entry. An empty list is valid and gives no data.
    if (!text.empty() && text.back() == ',')
      text.pop_back();
    std::string_view list = text;
    while (!list.empty()) {
      size_t comma = list.find(',');
      auto byte = ParseHexNumber(list.substr(0, comma), 2);
      if (!byte)
        return Fail("a hex list with an entry that is not a byte");
      data->push_back(static_cast<BYTE>(*byte));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (comma != std::string_view::npos && list.empty())
        return Fail("a hex list with an empty entry");
    }
    return true;
  }

  std::vector<std::string_view> lines_;
  RegistryTree* tree_;
  size_t line_ = 0;
  RegistryKey* key_ = nullptr;  // the section being read
  // Holds positions rather than pointers, since push_back may move the values. Valid only for the
  // key in key_; it saves a scan of all values for each line read.
  std::unordered_map<std::string, size_t> names_;
  std::string reason_;
};

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"')
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// String data writable as "text": one terminator at the end, printable UTF-8 before it.
bool IsPlainString(const RegistryValue& value) {
  const auto& d = value.data;
  if (value.type != REG_SZ || d.empty() || d.back() != 0)
    return false;
  const std::string text(d.begin(), d.end() - 1);
  // A line break inside the quotes would split the value over two lines when read back, and an
  // inner NUL would be refused. The cast keeps UTF-8 bytes from 0x80 up from counting as negative
  // and so as control characters.
  const bool printable = std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t';
  });
  std::u16string wide;
  return printable && Utf8ToWide(text, &wide);
}

// A name or text in double quotes, escaped.
std::string Quoted(const std::string& text) {
  std::string out(1, '"');
  out += Escape(text);
  out += '"';
  return out;
}

std::string FormatData(const RegistryValue& value) {
  const auto& d = value.data;
  // Strings that fail this test fall through to the hex form, for instance 61 00 00, whose inner
  // NUL is not printable: it is written as hex(1):61,00,00.
  if (IsPlainString(value))
    return Quoted(std::string(d.begin(), d.end() - 1));
  char buffer[32];
  // A REG_DWORD of another length cannot be written as dword: without changing its size, so it
  // goes out as hex(4) with its exact bytes.
  if (value.type == REG_DWORD && d.size() == 4) {
    // The top byte is widened before its shift because a BYTE is promoted to int, where a value
    // from 0x80 up would reach the sign bit.
    const DWORD v = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<DWORD>(d[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", v);
    return buffer;
  }
  std::string out = "hex";
  if (value.type != REG_BINARY) {
    std::snprintf(buffer, sizeof buffer, "(%x)", value.type);
    out += buffer;
  }
  out += ':';
  for (size_t i = 0; i < d.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", d[i]);
    out += buffer;
  }
  return out;
}

}  // namespace

bool RegistryNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Scans in order. The pointer refers into values, so adding or deleting a value can invalidate it.
RegistryValue* RegistryKey::FindValue(std::string_view name) {
  for (auto& value : values) {
    if (RegistryNamesEqual(value.name, name))
      return &value;
  }
  return nullptr;
}

void RegistryKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  RegistryValue* value = FindValue(name);
  if (value == nullptr) {
    values.push_back({std::string(name), type, std::move(data)});
    return;
  }
  value->type = type;
  value->data = std::move(data);
}

bool RegistryKey::DeleteValue(std::string_view name) {
  return std::erase_if(
             values, [&](const RegistryValue& v) { return RegistryNamesEqual(v.name, name); }) > 0;
}

namespace {
// Whether `path` is `ancestor` or lies below it.
bool IsWithin(std::string_view path, std::string_view ancestor) {
  if (path.size() == ancestor.size())
    return RegistryNamesEqual(path, ancestor);
  // The backslash test keeps siblings apart: A\BC is not within A\B, as the character after the
  // prefix is C. The size is compared first so that the index stays in range.
  return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
         RegistryNamesEqual(path.substr(0, ancestor.size()), ancestor);
}
}  // namespace

// The pointer refers into keys_ and can be invalidated by the next AddKey or DeleteKey.
RegistryKey* RegistryTree::FindKey(std::string_view path) {
  const auto at = positions_.find(Lower(path));
  return at != positions_.end() ? &keys_[at->second] : nullptr;
}

bool RegistryTree::KeyExists(std::string_view path) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const RegistryKey& key) { return IsWithin(key.path, path); });
}

RegistryKey& RegistryTree::AddKey(std::string_view path) {
  if (RegistryKey* key = FindKey(path))
    return *key;
  // The position is taken before push_back, when size() is the index the new key will get. The
  // index holds the lower-case path, while the key keeps the spelling it was first added with.
  positions_.emplace(Lower(path), keys_.size());
  keys_.push_back({std::string(path), {}});
  return keys_.back();
}

void RegistryTree::DeleteKey(std::string_view path) {
  if (std::erase_if(keys_, [&](const RegistryKey& key) { return IsWithin(key.path, path); }) > 0)
    Reindex();
}

// Must run after any erase, because the keys behind the removed ones move down and FindKey would
// otherwise return the wrong key.
void RegistryTree::Reindex() {
  positions_.clear();
  for (size_t i = 0; i < keys_.size(); ++i)
    positions_.emplace(Lower(keys_[i].path), i);
}

bool ParseRegistryText(std::string_view text, RegistryTree* tree, std::string* error) {
  *tree = RegistryTree();
  // Declared out here because text, and the parser's lines after it, may view this buffer until
  // the function returns.
  std::string converted;
  if (text.starts_with(kUtf16ByteOrderMark)) {
    if (!Utf16LeToUtf8(text.substr(kUtf16ByteOrderMark.size()), &converted)) {
      *error = "line 1: text that is not UTF-16";
      return false;
    }
    text = converted;
  }
  if (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    const auto line = std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(nul), '\n');
    *error = "line " + std::to_string(line + 1) + ": a NUL byte in the text";
    return false;
  }
  return Parser(text, tree).Run(error);
}

// Writes LF line ends and no byte order mark, with a blank line before each section. Keys and
// values keep their order in the tree, so equal trees give equal text.
std::string FormatRegistryText(const RegistryTree& tree) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& key : tree.Keys()) {
    out += "\n[" + key.path + "]\n";
    for (const auto& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quoted(value.name);
      out += '=';
      out += FormatData(value);
      out += '\n';
    }
  }
  return out;
}
