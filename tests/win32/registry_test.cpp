/*
 * Tests the registry kept in a text file, from the parser and formatter up to the Reg* calls. The
 * text tests turn a RegistryTree into export text and back, and pin down which input is refused
 * and at which line. The API tests run on a ScopedRegistry, whose file they write or read directly
 * to compare with what the calls report. They also cover changes made from outside: other
 * processes, a held lock, links, damaged files and leftovers of killed writers. Handles come from
 * Create or RegOpenKeyExA, and values are read back through Query or QueryDword.
 */
#include "platform/win32/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/registry_file.h"
#include "platform/win32/registry_store.h"
#include "tests/support/scoped_registry.h"

namespace {

constexpr const char* kKey = "Software\\Microsoft\\Vodaror\\WMVideo";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n";

// Takes a view so that callers can pass an explicit length and keep NULs; a bare literal stops at
// its first NUL and so gives data without a terminator.
std::vector<BYTE> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}
// Lowest byte first, as REG_DWORD data is stored: 3000 is 0xBB8 and becomes B8 0B 00 00.
std::vector<BYTE> Dword(DWORD v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
          static_cast<BYTE>(v >> 24)};
}

// For text that must parse. A refusal is recorded as a test failure with the parser's message, and
// the test goes on with whatever the tree holds.
RegistryTree Parse(const std::string& text) {
  RegistryTree tree;
  std::string error;
  EXPECT_TRUE(ParseRegistryText(text, &tree, &error)) << error;
  return tree;
}

// Opens the key or creates it, under HKEY_CURRENT_USER. The caller closes the handle; after a
// failure the result is null unless the call set it.
HKEY Create(const char* subKey, REGSAM access = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

LSTATUS SetDword(HKEY key, const char* name, DWORD v) {
  // Passes the number as it lies in memory, which matches the byte order of Dword on a
  // little-endian host.
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// The value as the API returns it, or the failure.
LSTATUS Query(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
  // A null buffer asks for the size alone; the second call then fills a buffer of exactly that
  // size. Another program may change the value between the two calls, so the second result is
  // returned as well.
  DWORD size = 0;
  if (LSTATUS error = RegQueryValueExA(key, name, nullptr, type, nullptr, &size))
    return error;
  data->assign(size, 0);
  return RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
}

}  // namespace

TEST(RegistryText, WritesTheEditorsExportFormat) {
  RegistryTree tree;
  RegistryKey& key = tree.AddKey("HKEY_CURRENT_USER\\Software\\Microsoft\\Vodaror\\WMVideo");
  key.SetValue("Motion Match Method", REG_DWORD, Dword(0xFFFFFFFF));
  key.SetValue("Buffer Window Size", REG_DWORD, Dword(3000));
  // Eleven characters and the terminator make 12 bytes. The terminator is data in the tree but is
  // not written in the quoted form, while quotes and backslashes gain a backslash.
  key.SetValue("Path", REG_SZ, Bytes(std::string_view("C:\\say \"hi\"\0", 12)));
  key.SetValue("Blob", REG_BINARY, {0x01, 0xab});
  // The empty name stands for the key's default value, written as @. The type picks the hex(b)
  // form even though the data has four bytes instead of eight, so the data is written as it is and
  // not padded.
  key.SetValue("", REG_QWORD, Dword(1));
  EXPECT_EQ(FormatRegistryText(tree),
            std::string(kHeader) +
                "\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Vodaror\\WMVideo]\n"
                "\"Motion Match Method\"=dword:ffffffff\n"
                "\"Buffer Window Size\"=dword:00000bb8\n"
                "\"Path\"=\"C:\\\\say \\\"hi\\\"\"\n"
                "\"Blob\"=hex:01,ab\n"
                "@=hex(b):01,00,00,00\n");
}

TEST(RegistryText, RoundTripsEveryValueByteForByte) {
  RegistryTree tree;
  // Brackets and quotes inside a key name must not end the section line early, so the parser
  // cannot stop at the first closing bracket.
  RegistryKey& a = tree.AddKey("HKEY_CURRENT_USER\\Software\\A \"quoted\" ]key[");
  a.SetValue("plain", REG_SZ, Bytes(std::string_view("vid\xC3\xA9o\0", 7)));
  // The next three differ only in their terminator: one NUL byte, no bytes at all, and text
  // without a NUL. A quoted string alone could not tell them apart, yet each must come back
  // exactly.
  a.SetValue("empty text", REG_SZ, {0});
  a.SetValue("no data", REG_SZ, {});
  a.SetValue("no terminator", REG_SZ, Bytes("abc"));
  // A line break, a NUL in the middle and bytes that are not UTF-8 do not fit a quoted string on
  // one line, but the data must still survive unchanged.
  a.SetValue("two lines", REG_SZ, Bytes(std::string_view("a\nb\0", 4)));
  a.SetValue("inner NUL", REG_SZ, Bytes(std::string_view("a\0b\0", 4)));
  a.SetValue("not UTF-8", REG_SZ, Bytes(std::string_view("\xFF\xFE\0", 3)));
  // Two bytes cannot be written as a dword of eight digits without inventing data, so the round
  // trip must keep both type and length.
  a.SetValue("short dword", REG_DWORD, {7, 0});
  a.SetValue("expand", REG_EXPAND_SZ, Bytes(std::string_view("%HOME%\0", 7)));
  a.SetValue("no bytes", REG_BINARY, {});
  a.SetValue("name with \\ and \"", REG_DWORD, Dword(0x80000000));
  a.SetValue("", REG_SZ, Bytes(std::string_view("default\0", 8)));
  tree.AddKey("HKEY_CURRENT_USER\\Empty");
  // A type number without a name of its own must survive too, here with a single byte of data.
  tree.AddKey("HKEY_CURRENT_USER\\Software\\A \"quoted\" ]key[\\Child")
      .SetValue("huge type", 0x12345678, {1});

  const std::string text = FormatRegistryText(tree);
  // Comparing trees shows that no data is lost; formatting the parsed tree again shows that the
  // text is stable, so rewriting an unchanged registry does not alter it.
  EXPECT_EQ(Parse(text), tree) << text;
  EXPECT_EQ(FormatRegistryText(Parse(text)), text);
}

TEST(RegistryText, ReadsWhatAPersonMayWrite) {
  // Mixes what hand editing brings: a byte order mark, the older REGEDIT4 header, CRLF, comments,
  // spaces around the equals sign, short numbers, continued hex lines, deletions, and a section
  // opened twice in different case.
  const std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "; my settings\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\X]\r\n"
      "\"Short\" = dword:A\r\n"
      "\"Long\"=hex:01,02,\\\r\n"
      "  FF,0a\r\n"
      "\"Gone\"=dword:1\r\n"
      "\"GONE\"=-\r\n"
      "\"Twice\"=dword:1\r\n"
      "[HKEY_CURRENT_USER\\Software\\Old]\r\n"
      "\"v\"=dword:1\r\n"
      "[HKEY_CURRENT_USER\\Software\\Old\\Deeper]\r\n"
      "[-HKEY_CURRENT_USER\\Software\\OLD]\r\n"
      "[hkey_current_user\\software\\x]\r\n"
      "\"twice\"=dword:2\r\n";
  RegistryTree tree = Parse(text);
  // One key is left: the deletion of OLD ignores case and takes Deeper with it, and the last
  // section reopens X instead of adding a second key.
  ASSERT_EQ(tree.Keys().size(), 1u);
  const RegistryKey& x = tree.Keys()[0];
  EXPECT_EQ(x.path, "HKEY_CURRENT_USER\\Software\\X");
  // dword:A is hexadecimal and gives 10. Gone is removed by its upper-case spelling, and the later
  // "twice" replaces the value but leaves the name and place of "Twice".
  std::vector<RegistryValue> expected = {{"Short", REG_DWORD, Dword(10)},
                                         {"Long", REG_BINARY, {1, 2, 0xff, 0x0a}},
                                         {"Twice", REG_DWORD, Dword(2)}};
  EXPECT_EQ(x.values, expected);
  // A parent exists through its child although it is not listed in Keys(). Matching goes by whole
  // path parts, so "Soft" is not found through "Software".
  EXPECT_TRUE(tree.KeyExists("HKEY_CURRENT_USER\\SOFTWARE"));
  EXPECT_FALSE(tree.KeyExists("HKEY_CURRENT_USER\\Software\\Old"));
  EXPECT_FALSE(tree.KeyExists("HKEY_CURRENT_USER\\Soft"));

  // The registry editor's own UTF-16 export.
  const std::u16string wide =
      u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\W]\r\n\"x\"=\"\u00e9\"\r\n";
  // Little-endian byte order mark, then the low byte of each unit before the high one. The parser
  // must turn the text into UTF-8: U+00E9 comes back as C3 A9, followed by the terminator.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : wide) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  RegistryTree exported = Parse(utf16);
  ASSERT_EQ(exported.Keys().size(), 1u);
  EXPECT_EQ(exported.Keys()[0].values[0].data, Bytes(std::string_view("\xC3\xA9\0", 3)));

  EXPECT_EQ(Parse("").Keys().size(), 0u);
  EXPECT_EQ(Parse("\n  \n").Keys().size(), 0u);
}

TEST(RegistryText, RefusesTextThatIsNotAnExportNamingTheLine) {
  const std::string k = std::string(kHeader) + "[HKEY_CURRENT_USER\\K]\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"hello\n", 1},
      {"[HKEY_CURRENT_USER\\K]\n", 1},
      {std::string(kHeader) + "\"x\"=dword:1\n", 2},
      {std::string(kHeader) + "[HKEY_CURRENT_USER\\K\n", 2},
      {std::string(kHeader) + "[]\n", 2},
      {std::string(kHeader) + "[HKEY_CURRENT_USER\\\\K]\n", 2},
      {std::string(kHeader) + "[HKEY_CURRENT_USER\\K\\]\n", 2},
      {k + "\"x\"=dword:123456789\n", 3},
      {k + "\"x\"=dword:\n", 3},
      {k + "\"x\"=dword:zz\n", 3},
      {k + "\"x\"=hex:01,2g\n", 3},
      {k + "\"x\"=hex:01,,02\n", 3},
      {k + "\"x\"=hex:001\n", 3},
      {k + "\"x\"=hex(zz):00\n", 3},
      {k + "\"x\"=hex(1:00\n", 3},
      {k + "\"ok\"=dword:1\n\"x\"=hex:01,\\\n", 5},
      {k + "\"x\"=\"abc\n", 3},
      {k + "\"x\"=\"a\\nb\"\n", 3},
      {k + "\"x\"=\"a\" junk\n", 3},
      {k + "\"x\"=foo\n", 3},
      {k + "\"x\"=\n", 3},
      {k + "\"x\" dword:1\n", 3},
      {k + "\"x\n", 3},
      {k + "stray words\n", 3},
      {k + "\"x\"=dword:1\n\"y\"=\"a" + std::string(1, '\0') + "b\"\n", 4},
      {std::string(4, '\0'), 1},
  };
  for (const auto& c : cases) {
    RegistryTree tree;
    std::string error;
    EXPECT_FALSE(ParseRegistryText(c.text, &tree, &error)) << c.text;
    // rfind with position 0 matches at the start alone, so the message has to begin with the line
    // number.
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
        << error << " for " << c.text;
  }
}

TEST(RegistryFilePath, FollowsTheOverrideThenTheBaseDirectoryRules) {
  // An override that is set and not empty wins. Next comes XDG_CONFIG_HOME if it is an absolute
  // path, and otherwise .config under HOME; empty and relative values count as unset.
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/tmp/t.reg", "/x", "/h", "/tmp/t.reg"},
      {nullptr, "/x", "/h", "/x/vantrel/registry.reg"},
      {"", "/x", "/h", "/x/vantrel/registry.reg"},
      {nullptr, nullptr, "/h", "/h/.config/vantrel/registry.reg"},
      {nullptr, "", "/h", "/h/.config/vantrel/registry.reg"},
      {nullptr, "relative", "/h", "/h/.config/vantrel/registry.reg"},
  };
  ScopedRegistry restore;  // puts VANTREL_REGISTRY back afterwards
  // Copied into strings because the pointers from getenv may become invalid once setenv changes
  // the variable.
  const std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  auto set = [](const char* name, const char* value) {
    // setenv needs a real string, so null means removing the variable; this keeps the unset and
    // the empty case apart.
    value ? setenv(name, value, 1) : unsetenv(name);
  };
  for (const auto& c : cases) {
    set("VANTREL_REGISTRY", c.registry);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(RegistryFilePath(), c.expected);
  }
  set("XDG_CONFIG_HOME", xdg.empty() ? nullptr : xdg.c_str());
  set("HOME", home.empty() ? nullptr : home.c_str());
}

class RegistryApi : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the values of another.
  ScopedRegistry registry_;
};

TEST_F(RegistryApi, KeepsValuesInTheFileWithNamesIgnoringCase) {
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(SetDword(key, "NumBFrames", 3), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, "NUMBFRAMES", 7), ERROR_SUCCESS);  // the same value
  // The length 3 includes the terminator, which is why the file can show the plain quoted form.
  EXPECT_EQ(RegSetValueExA(key, "Title", 0, REG_SZ, reinterpret_cast<const BYTE*>("hi"), 3),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Read straight from the file, so the writes must have reached it by now. The first spelling
  // "NumBFrames" stays while the value is the later 7.
  EXPECT_EQ(registry_.Read(), std::string(kHeader) +
                                  "\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Vodaror\\WMVideo]\n"
                                  "\"NumBFrames\"=dword:00000007\n"
                                  "\"Title\"=\"hi\"\n");

  // Different case and a trailing backslash still name the same key, so it is opened and not
  // created again.
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "software\\MICROSOFT\\vodaror\\wmvideo\\", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Intermediate keys exist, and a handle opens keys below itself.
  HKEY software = nullptr;
  // "Software" was never created by name; it exists as the parent of kKey.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(software, "Microsoft\\Vodaror\\WMVIDEO", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Query(key, "numbframes", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data, Dword(7));
  ASSERT_EQ(Query(key, "title", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, Bytes(std::string_view("hi\0", 3)));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
}

TEST_F(RegistryApi, QueriesSizeFirstAndNeverOverrunsTheBuffer) {
  HKEY key = Create(kKey);
  const BYTE text[] = "ninebytes";
  // Nine letters and the terminator make the 10 bytes expected below.
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, text, 10), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_SZ);
  // With no outputs at all, the call just tells whether the value exists.
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

  BYTE small[4] = {1, 2, 3, 4};
  size = sizeof small;
  // A buffer that is too small is left untouched, as the 1 and 4 still in it show, and size
  // changes from 4 to the 10 bytes needed so that the caller can try again.
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(small[3], 4);

  BYTE big[16] = {};
  size = sizeof big;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, big, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(reinterpret_cast<char*>(big), "ninebytes");

  // A buffer without a size gives no limit to write within, so the call is refused.
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, big, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Text", &reserved, nullptr, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, big, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryApi, AnswersBadCallsWithTheirWin32Errors) {
  HKEY writer = Create(kKey, KEY_WRITE);
  // Closed at once but kept, to stand for a stale handle in the loop below.
  HKEY closed = Create(kKey);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &reader), ERROR_SUCCESS);
  // Starts non-null so that the checks below prove a failed open sets it to null.
  HKEY out = reinterpret_cast<HKEY>(1);
  DWORD size = 4;
  BYTE buffer[4];

  // A null handle, one already closed and a made-up number must all be recognised without being
  // followed as pointers.
  for (HKEY bad : {static_cast<HKEY>(nullptr), closed, reinterpret_cast<HKEY>(0x1234567)}) {
    EXPECT_EQ(RegOpenKeyExA(bad, "", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegCreateKeyExA(bad, "A", 0, nullptr, 0, KEY_WRITE, nullptr, &out, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(bad, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, buffer, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueA(bad, "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }

  // The rights asked for at opening limit the handle: reading does not allow a change, and
  // KEY_WRITE alone does not allow a query.
  EXPECT_EQ(SetDword(reader, "x", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(writer, "x", nullptr, nullptr, buffer, &size), ERROR_ACCESS_DENIED);
  // The name is looked up after the access check, so a writer learns that the value is missing.
  EXPECT_EQ(RegDeleteValueA(writer, "never set"), ERROR_FILE_NOT_FOUND);
  // Four bytes are promised but no data is given.
  EXPECT_EQ(RegSetValueExA(writer, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDword(writer, "two\nlines", 1), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &out),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 1, KEY_READ, &out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // One character more than the 255 that Win32 allows in a key name.
  const std::string tooLong(256, 'k');
  struct {
    const char* subKey;
    DWORD options;
    LSTATUS expected;
  } creates[] = {
      {"\\Software", 0, ERROR_BAD_PATHNAME},
      {"Software\\\\X", 0, ERROR_BAD_PATHNAME},
      {tooLong.c_str(), 0, ERROR_INVALID_PARAMETER},
      {"Software\\Line\nBreak", 0, ERROR_INVALID_PARAMETER},
      {"Software\\Volatile", 1, ERROR_INVALID_PARAMETER},
      {nullptr, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.subKey, 0, nullptr, c.options, KEY_WRITE,
                              nullptr, &out, nullptr),
              c.expected)
        << (c.subKey ? c.subKey : "(null)");
  }
  // The predefined root is not an opened handle; closing it succeeds and leaves it usable.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(writer), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, SeesWhatOtherProgramsChangedSinceOpening) {
  HKEY key = Create(kKey);
  // Replaces the whole file behind the open handle. The next query must show the new contents,
  // where 2a is hexadecimal for 42.
  registry_.Write(std::string(kHeader) + "[HKEY_CURRENT_USER\\" + kKey + "]\n\"New\"=dword:2a\n");
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Query(key, "New", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Dword(42));

  registry_.Write(std::string(kHeader) + "[HKEY_CURRENT_USER\\Other]\n");
  // The handle is still open but its key is gone from the file. Writing must report that and not
  // bring the key back.
  EXPECT_EQ(SetDword(key, "x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(Query(key, "New", &type, &data), ERROR_KEY_DELETED);
  // The formatter puts a blank line before a section and this text has none, so equality also
  // shows that the file was not rewritten.
  EXPECT_EQ(registry_.Read(), std::string(kHeader) + "[HKEY_CURRENT_USER\\Other]\n");
  RegCloseKey(key);
}

TEST_F(RegistryApi, ChangesTheFileALinkNamesAndKeepsTheLink) {
  ScopedRegistry elsewhere;  // the real file lives in another folder
  ASSERT_EQ(symlink(elsewhere.File().c_str(), registry_.File().c_str()), 0);
  elsewhere.Write(std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:1\n");
  // Names the link, not its target, as the registry file.
  setenv("VANTREL_REGISTRY", registry_.File().c_str(), 1);

  HKEY key = Create("X");
  EXPECT_EQ(SetDword(key, "b", 2), ERROR_SUCCESS);
  RegCloseKey(key);
  struct stat st;
  // lstat looks at the link itself where stat would follow it. Renaming a new file over this path
  // would replace the link, so the target has to be resolved before writing.
  ASSERT_EQ(lstat(registry_.File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(elsewhere.Read(), std::string(kHeader) +
                                  "\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:00000001\n"
                                  "\"b\"=dword:00000002\n");
}

TEST_F(RegistryApi, ReportsAnUnwritablePlaceAndChangesNothing) {
  // A folder that is a regular file cannot hold the registry, even for root.
  const std::string blocker = registry_.Folder() + "/file";
  { std::ofstream(blocker) << "x"; }
  setenv("VANTREL_REGISTRY", (blocker + "/registry.reg").c_str(), 1);
  // A non-null start value, so that the null check shows the failed call cleared it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY root = HKEY_CURRENT_USER;
  EXPECT_EQ(SetDword(root, "x", 1), ERROR_PATH_NOT_FOUND);
  // Neither a lock nor a temporary file may be left by the failed calls.
  EXPECT_EQ(registry_.FolderEntries(), std::vector<std::string>{"file"});
}

TEST_F(RegistryApi, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kValuesEach = 40;
  int start[2];
  // The pipe is the starting gate: nothing is written to it, and its closing lets both children
  // go.
  ASSERT_EQ(pipe(start), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      char go;
      // A child must close its copy of the write end, or its own read would never see the end of
      // the pipe.
      close(start[1]);
      // Blocks until the write ends are closed and then returns 0. Any other result means the gate
      // failed, reported as exit code 3.
      if (read(start[0], &go, 1) != 0)
        _exit(3);
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        HKEY key = nullptr;
        const std::string name = "P" + std::to_string(child) + "-" + std::to_string(i);
        // Each comparison adds 1 on failure, so a child counts its errors without using
        // GoogleTest, whose results would stay in the child process.
        failures += RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &key, nullptr) != ERROR_SUCCESS;
        failures += SetDword(key, name.c_str(), static_cast<DWORD>(1000 * child + i)) != 0;
        failures += SetDword(key, "Shared", static_cast<DWORD>(child)) != 0;
        failures += RegCloseKey(key) != 0;
      }
      // _exit ends the child here without exit handlers or destructors, so it neither goes on with
      // the test run nor cleans up what belongs to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  close(start[0]);
  close(start[1]);  // both children start writing now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  RegistryTree tree = Parse(registry_.Read());
  RegistryKey* key = tree.FindKey(std::string("HKEY_CURRENT_USER\\") + kKey);
  ASSERT_NE(key, nullptr);
  // 40 names from each child and the one "Shared" that both overwrite make 81. A change based on
  // stale contents would drop a value of the other process and lower the count.
  EXPECT_EQ(key->values.size(), 2u * kValuesEach + 1);
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kValuesEach; ++i) {
      const RegistryValue* v =
          key->FindValue("P" + std::to_string(child) + "-" + std::to_string(i));
      ASSERT_NE(v, nullptr) << child << " " << i;
      // The number names its writer: child 1 stores 1039 under "P1-39".
      EXPECT_EQ(v->data, Dword(static_cast<DWORD>(1000 * child + i)));
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ(registry_.FolderEntries(),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryApi, KeepsABrokenFileAsideAndStartsAnew) {
  // A section cut short, a good start followed by NUL bytes, and binary data: each must be refused
  // as a whole.
  const std::string broken[] = {
      std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Microsoft\\Vodar",
      std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:1\n" + std::string(64, '\0'),
      "\x89PNG\r\n\x1a\n binary bytes \xff\xfe",
  };
  for (const std::string& text : broken) {
    ScopedRegistry registry;
    registry.Write(text);
    HKEY key = reinterpret_cast<HKEY>(1);
    ::testing::internal::CaptureStderr();
    // The second text does contain X, yet the key is not found, because nothing is taken from a
    // file that fails to parse.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
    EXPECT_NE(message.find(registry.File()), std::string::npos) << message;

    const std::vector<std::string> entries = registry.FolderEntries();
    ASSERT_EQ(entries.size(), 2u);
    // "corrupt-" sorts before "lock", so the kept file is the first entry. registry.reg itself is
    // gone, since the damaged file was moved aside.
    EXPECT_EQ(entries[0].rfind("registry.reg.corrupt-", 0), 0u);
    EXPECT_EQ(entries[1], "registry.reg.lock");
    std::ifstream aside(registry.Folder() + "/" + entries[0], std::ios::binary);
    // The kept file must hold the original bytes, so that the settings can still be rescued by
    // hand.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);

    // The next change starts a fresh file and leaves the kept one alone.
    key = Create("X");
    EXPECT_EQ(SetDword(key, "a", 2), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(registry.Read(),
              std::string(kHeader) + "\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:00000002\n");
    // The kept file, the new registry and the lock.
    EXPECT_EQ(registry.FolderEntries().size(), 3u);
  }
}

// Tens of thousands of keys, and of values in one key, read back whole (a parse that searched the
// keys read so far for each line would take minutes here).
TEST(RegistryText, ReadsLargeFilesWhole) {
  constexpr int kCount = 40000;
  std::string text = kHeader;
  for (int i = 0; i < kCount; ++i)
    text += "[HKEY_CURRENT_USER\\K" + std::to_string(i) + "]\n\"v\"=dword:1\n";
  text += "[HKEY_CURRENT_USER\\Many]\n";
  for (int i = 0; i < kCount; ++i)
    text += "\"V" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
  // After the bulk comes a change to a value and to a key read long before, both in other case: v7
  // goes from 7 to 42, and k5 gains a second value.
  text += "\"v7\"=dword:2a\n[HKEY_CURRENT_USER\\k5]\n\"W\"=dword:3\n";
  RegistryTree tree = Parse(text);
  // The 40000 numbered keys and "Many"; reopening k5 adds none.
  ASSERT_EQ(tree.Keys().size(), static_cast<size_t>(kCount) + 1);
  RegistryKey* many = tree.FindKey("hkey_current_user\\MANY");
  ASSERT_NE(many, nullptr);
  ASSERT_EQ(many->values.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(many->FindValue("V7")->data, Dword(42));
  // The values repeat the last digit of their index, so 39999 gives 9.
  EXPECT_EQ(many->FindValue("V39999")->data, Dword(9));
  RegistryKey* k5 = tree.FindKey("HKEY_CURRENT_USER\\K5");
  ASSERT_NE(k5, nullptr);
  ASSERT_EQ(k5->values.size(), 2u);
  EXPECT_EQ(k5->values[1].data, Dword(3));
}

// Opens the key afresh on each call, so that every query passes through the check for a changed
// file. A missing key, a failed query or data of the wrong size gives 0xFFFFFFFF, which the tests
// do not use as a value.
DWORD QueryDword(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0xFFFFFFFFu;
  DWORD type = 0;
  std::vector<BYTE> data;
  const LSTATUS status = Query(key, name, &type, &data);
  RegCloseKey(key);
  DWORD value = 0;
  if (status != ERROR_SUCCESS || data.size() != 4)
    return 0xFFFFFFFFu;
  std::memcpy(&value, data.data(), 4);
  return value;
}

// Overwrites the file in place with text of the same size and gives it back its times, so that
// only its contents tell the change.
void OverwriteKeepingStamp(const std::string& path, const std::string& text) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The size is part of what marks a change, so texts of different lengths would defeat the
  // purpose.
  ASSERT_EQ(static_cast<size_t>(before.st_size), text.size());
  { std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text; }
  // Puts back the access and modification times. The change time still moves and cannot be set
  // this way, so the test that uses this also requires that the change time is not consulted.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file is parsed again only when its size, time or identity changed.
TEST_F(RegistryApi, ReadsTheFileAgainOnlyWhenItChanged) {
  const std::string one = std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:1\n";
  const std::string two = std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:2\n";
  registry_.Write(one);
  EXPECT_EQ(QueryDword("a"), 1u);
  OverwriteKeepingStamp(registry_.File(), two);
  EXPECT_EQ(QueryDword("a"), 1u);  // as read before: the file looks unchanged
  // The added line break makes the file one byte longer, which is enough to have it parsed again.
  registry_.Write(two + "\n");
  EXPECT_EQ(QueryDword("a"), 2u);
}

// Another program holding the lock delays reads at most a couple of seconds in all; meanwhile
// the settings read last are used, with a warning.
TEST_F(RegistryApi, ALockHeldElsewhereFallsBackToWhatWasReadLast) {
  registry_.Write(std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:1\n");
  // This query fills the remembered contents and also makes the lock file, which the open below
  // expects to exist.
  EXPECT_EQ(QueryDword("a"), 1u);
  const int holder = open((registry_.File() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, so this separate open conflicts with the
  // registry's own lock even within one process, and stands in for another program.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  registry_.Write(std::string(kHeader) + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:16\n");
  ::testing::internal::CaptureStderr();
  // Repeated because the waiting is bounded in total, not per read; a full wait for each of the 20
  // queries would add up.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(QueryDword("a"), 1u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the settings read last"), std::string::npos) << log;
  // Closing the last descriptor releases the lock, and the next query may read the file again.
  close(holder);
  // The digits after dword: are hexadecimal, so 16 reads as 22.
  EXPECT_EQ(QueryDword("a"), 22u);
}

// A pipe or a device named as the registry file is refused, not waited on or read for ever, and
// nothing is made beside it.
TEST_F(RegistryApi, APipeOrADeviceAsTheFileIsRefused) {
  const std::string fifo = registry_.Folder() + "/pipe.reg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO would block an ordinary open for reading until a writer came, and /dev/zero has no end,
  // so the kind of file must be checked before its contents are read.
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    setenv("VANTREL_REGISTRY", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "X", 0, KEY_READ, &key), ERROR_CANTOPEN);
    HKEY root = HKEY_CURRENT_USER;
    // Writing must refuse as well, because renaming a new file into place would replace the pipe
    // or device.
    EXPECT_EQ(SetDword(root, "x", 1), ERROR_CANTOPEN);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is not a regular file"), std::string::npos) << log;
    EXPECT_NE(access((path + ".lock").c_str(), F_OK), 0);
  }
  EXPECT_EQ(registry_.FolderEntries(), std::vector<std::string>{"pipe.reg"});
}

// Temporary files of a writer killed before its rename are removed by the next change; the lock
// file and files kept aside stay.
TEST_F(RegistryApi, AChangeRemovesTemporaryFilesLeftByAKilledWriter) {
  // The first two have the form of a temporary name: the registry's file name, a dot and six
  // characters. The others fail it by a longer ending, a missing dot or another file's name, and
  // must stay.
  for (const char* name : {"registry.reg.Ab12Cd", "registry.reg.zzzzzz", "registry.reg.corrupt-1",
                           "registry.regXabcdef", "other.reg.Ab12Cd"})
    std::ofstream(registry_.Folder() + "/" + name) << "x";
  HKEY root = HKEY_CURRENT_USER;
  // Any change will do as the trigger; this one also creates registry.reg and its lock, which
  // appear in the list below.
  EXPECT_EQ(SetDword(root, "x", 1), ERROR_SUCCESS);
  EXPECT_EQ(registry_.FolderEntries(),
            (std::vector<std::string>{"other.reg.Ab12Cd", "registry.reg", "registry.reg.corrupt-1",
                                      "registry.reg.lock", "registry.regXabcdef"}));
}
