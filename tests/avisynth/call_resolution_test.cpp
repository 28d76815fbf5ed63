// Call resolution: implicit last, int to float, named arguments, overload order, user
// functions and their scopes, Import, Default and Defined.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/avisynth/error.h"
#include "platform/avisynth/function_table.h"
#include "platform/avisynth/interpreter.h"
#include "tests/avisynth/script_runner.h"

namespace {

using avs::Value;
using avs_test::FirstLine;
using avs_test::RunScript;
using avs_test::ScriptError;

// A table of probe functions that report which overload ran and what they received.
std::shared_ptr<avs::FunctionTable> ProbeTable() {
  // A new table is built for each call, so a test that runs its own interpreter shares no
  // functions or state with another.
  auto t = std::make_shared<avs::FunctionTable>();
  // Returns a callable that owns a copy of the tag, since it is stored in the table and runs long
  // after this lambda has returned. The probe answers with the tag and one word per parameter
  // slot, so a row can check both the choice of overload and the arguments it got.
  auto report = [](std::string tag) {
    return [tag](const avs::Arguments& a, avs::Environment&) {
      std::string out = tag;
      for (size_t i = 0; i < a.size(); ++i) {
        out += " ";
        // An optional parameter that was not given arrives void and prints as "-". The type is
        // read after conversion, so an int passed to a float parameter prints as "float".
        out += a[i].IsVoid() ? "-" : a[i].TypeName();
        if (a[i].IsArray()) {
          // Arrays also show their length: Many("a", "b", "c") gives "array3" because the three
          // strings are gathered into one argument.
          out += std::to_string(a[i].AsArray().size());
        }
      }
      return Value(out);
    };
  };
  // The smallest clip that satisfies the interface. The probes look at an argument's type and
  // never ask for a frame, so Frame may return null.
  struct Dummy : avs::Clip {
    const avs::VideoInfo& GetVideoInfo() const override { return vi; }
    avs::PVideoFrame Frame(int) override { return nullptr; }
    avs::VideoInfo vi;
  };
  t->Add("Clip", "",
         [](const avs::Arguments&, avs::Environment&) { return Value(std::make_shared<Dummy>()); });
  // AssumeFPS's overload order.
  t->Add("Fps", "ci[]i[sync_audio]b", report("int"));
  // An int also converts to float, so Fps(25) with a clip fits this overload as well as the one
  // above. The expected "int" result depends on the int overload being added first. Fps(25, true)
  // ends up here because a bool cannot fill the unnamed int slot.
  t->Add("Fps", "cf[sync_audio]b", report("float"));
  t->Add("Fps", "cs[sync_audio]b", report("preset"));
  t->Add("Fps", "cc[sync_audio]b", report("clip"));
  // Trim's overloads.
  t->Add("Cut", "cii[pad]b", report("range"));
  // A third positional int would fit all three Cut overloads, and the expected winner is "range",
  // the first added. A script reaches this one and the next by naming length or end, a name the
  // range overload does not have.
  t->Add("Cut", "ci[length]i[pad]b", report("length"));
  t->Add("Cut", "ci[end]i[pad]b", report("end"));
  // One or more strings go into a single array, and the first value that is not a string moves on
  // to flag: Many("a", true) gives "array1 bool".
  t->Add("Many", "s+[flag]b", report("many"));
  // Zero or more clips, so an empty array is a valid match and Gen() succeeds without any clip.
  t->Add("Gen", "c*[length]i", report("gen"));
  // Has no clip parameter, which leaves int to float conversion as the one thing its row tests.
  t->Add("Scale", "f", report("scale"));
  return t;
}

struct CallCase {
  const char* script;
  const char* result;
};

class CallResolution : public testing::TestWithParam<CallCase> {};

// Runs the script on the probe table instead of the built-in functions, with a fresh interpreter
// per row so that no variable or last carries over.
TEST_P(CallResolution, PicksTheOverload) {
  avs::Interpreter interpreter(ProbeTable());
  Value v = interpreter.Run(GetParam().script, "t.avs", "/");
  // Must stop the test here, because AsString below is meant for a string value.
  ASSERT_TRUE(v.IsString()) << GetParam().script;
  EXPECT_EQ(v.AsString(), GetParam().result) << GetParam().script;
}

// In most rows the first line's Clip() becomes last and then fills a leading clip parameter that
// was not given. A clip array is different: Gen(100) after Clip() still reports array0, so last is
// not put into it, while x.Gen passes x and reports array1. END=9 shows that argument names ignore
// case.
const CallCase kCalls[] = {
    {"Clip()\nFps(25)", "int clip int - -"},
    {"Clip()\nFps(30000, 1001)", "int clip int int -"},
    {"Clip()\nFps(25, true)", "float clip float bool"},
    {"Clip()\nFps(29.97)", "float clip float -"},
    {"Clip()\nFps(\"ntsc_film\")", "preset clip string -"},
    {"Clip()\nFps(Clip())", "clip clip clip -"},
    {"Clip().Fps(25, sync_audio=true)", "int clip int - bool"},
    {"Clip()\nCut(0, 9)", "range clip int int -"},
    {"Clip()\nCut(0, length=9)", "length clip int int -"},
    {"Clip()\nCut(0, END=9)", "end clip int int -"},
    {"Many(\"a\", \"b\", \"c\")", "many array3 -"},
    {"Many(\"a\", true)", "many array1 bool"},
    {"Gen()", "gen array0 -"},
    {"Clip()\nGen(100)", "gen array0 int"},
    {"Gen(Clip(), 100)", "gen array1 int"},
    {"Scale(2)", "scale float"},
    {"x = Clip()\nx.Gen", "gen array1 -"},
};

INSTANTIATE_TEST_SUITE_P(Calls, CallResolution, testing::ValuesIn(kCalls));

struct CallErrorCase {
  const char* script;
  const char* message;
};

class CallErrors : public testing::TestWithParam<CallErrorCase> {};

// Compares the first line alone, because the lines after it give the position in the script. An
// exception of another type is not caught here and fails the test.
TEST_P(CallErrors, Raise) {
  avs::Interpreter interpreter(ProbeTable());
  try {
    interpreter.Run(GetParam().script, "t.avs", "/");
    FAIL() << GetParam().script;
  } catch (const avs::Error& e) {
    EXPECT_EQ(FirstLine(e.what()), GetParam().message);
  }
}

// Fps(25) fails because there is no last to supply the clip. In Cut(0, 9, length=3) the range and
// end overloads have no length, and in the length overload 9 has already filled that slot. A
// function that exists but does not match and a name that is unknown give different messages.
const CallErrorCase kCallErrors[] = {
    {"Fps(25)", "Script error: Invalid arguments to function 'Fps'."},
    {"Clip()\nCut(0, 9, length=3)", "Script error: Invalid arguments to function 'Cut'."},
    {"Clip()\nCut(0, 9, nosuch=3)", "Script error: Invalid arguments to function 'Cut'."},
    {"FooBar(3)", "Script error: There is no function named 'FooBar'."},
    {"x = nothing", "I don't know what 'nothing' means."},
    // An OOP call never gets last.
    {"Clip()\n25.Fps", "Script error: Invalid arguments to function 'Fps'."},
};

INSTANTIATE_TEST_SUITE_P(Calls, CallErrors, testing::ValuesIn(kCallErrors));

struct ScriptCase {
  const char* script;
  const char* result;  // String() of the result
};

class UserFunctions : public testing::TestWithParam<ScriptCase> {};

// The script has to convert its own result to a string. The type name in the failure text shows
// what it returned instead.
TEST_P(UserFunctions, Evaluate) {
  Value v = RunScript(GetParam().script).result;
  ASSERT_TRUE(v.IsString()) << GetParam().script << " gave " << v.TypeName();
  EXPECT_EQ(v.AsString(), GetParam().result) << GetParam().script;
}

// Some expected strings are several results run together. "3-22-1" is 3, -2, 2 and -1: Round goes
// up from 2.5, Floor goes down, Ceil goes up and Int cuts toward zero. Min of ints stays an int,
// so "1" is followed by 2.500000, 4.000000 and 1024.000000. In "HELLOworldWor1170" the length is
// 11, World is found at position 7 counted from 1, a missing string gives 0, and MidStr past the
// end adds nothing.
const ScriptCase kUserFunctions[] = {
    // Defined below its first use; int converted for a float parameter.
    {"String(Half(3))\nfunction Half(float x) { return x / 2 }", "1.500000"},
    {"function f(int a, int \"b\") { return Defined(b) ? \"yes\" : \"no\" }\nf(1) + f(1, 2)",
     "noyes"},
    {"function f(int \"b\") { Default(b, 7) }\nString(f()) + String(f(b=2))", "72"},
    // The body sees globals but not the caller's locals.
    {"global g = \"G\"\nfunction f() { return g }\nEval(\"f()\")", "G"},
    {"function f() { global g = \"set\" }\nf()\ng", "set"},
    // Recursion.
    {"function fact(int n) { return n <= 1 ? 1 : n * fact(n - 1) }\nString(fact(10))", "3628800"},
    // The newest definition wins, and a user function overrides a built-in.
    {"function f() { \"old\" }\nfunction f() { \"new\" }\nf()", "new"},
    {"function String(val v) { \"mine\" }\nString(1)", "mine"},
    // A return ends the script; the later lines are parsed but not run.
    {"return \"early\"\nx = 1 / 0", "early"},
    // The body of a function may open on the next line.
    {"function f()\n\n{\n \"ok\"\n}\nf", "ok"},
    {"x = \"a\"\nx = x + \"b\"\nx", "ab"},
    {"Select(1, \"a\", \"b\", \"c\")", "b"},
    {"Apply(\"String\", 2.5, \"%.1f\")", "2.5"},
    {"String(Round(2.5)) + String(Floor(-1.5)) + String(Ceil(1.2)) + String(Int(-1.7))", "3-22-1"},
    {"String(1.5, \"%.2f\")", "1.50"},
    {"String(Min(3, 1, 2)) + String(Max(2, 2.5)) + String(Sqrt(16)) + String(Pow(2, 10))",
     "12.5000004.0000001024.000000"},
    {"s = \"Hello World\"\nUCase(LeftStr(s, 5)) + LCase(RightStr(s, 5)) + MidStr(s, 7, 3) + "
     "String(StrLen(s)) + String(FindStr(s, \"World\")) + String(FindStr(s, \"x\")) + "
     "MidStr(s, 99)",
     "HELLOworldWor1170"},
    {"SetMemoryMax(512)\nLoadPlugin(\"x.dll\")\nSetMTMode(2)\nString(Value(\"2.5\"))", "2.500000"},
};

INSTANTIATE_TEST_SUITE_P(Functions, UserFunctions, testing::ValuesIn(kUserFunctions));

TEST(UserFunctionScopes, OwnLastStartsVoidAndCallerLastFillsAClipParameter) {
  // f(clip c) called as f() takes the caller's last; inside, last starts undefined.
  Value v = RunScript(
                "function f(clip c) { return Defined(last) ? \"inner\" : String(c.Width) }\n"
                "BlankClip(width=320)\n"
                "f()")
                .result;
  ASSERT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), "320");
}

// The counterpart of the global g row above: a plain assignment at script level stays out of reach
// inside a function.
TEST(UserFunctionScopes, CallersLocalsAreNotVisible) {
  EXPECT_EQ(FirstLine(ScriptError("l = 1\nfunction f() { return l }\nf()")),
            "I don't know what 'l' means.");
}

TEST(UserFunctionScopes, ErrorsListEveryEnclosingStatement) {
  std::string m = ScriptError("function f() {\n  x = 1\n  FooBar(3)\n}\nBlankClip()\nf()");
  EXPECT_EQ(m,
            "Script error: There is no function named 'FooBar'.\n"
            "(/scripts/test.avs, line 3)\n"
            "(/scripts/test.avs, line 6)");
}

// Each level adds 1, so the result equals the depth reached. The depth of 4000 has to stay below
// the limit that the next test runs into.
TEST(UserFunctionScopes, DeepRecursionWorks) {
  EXPECT_EQ(RunScript("function f(int n) { n == 0 ? 0 : 1 + f(n - 1) }\nf(4000)").result.AsInt(),
            4000);
}

// The trace keeps the innermost lines and counts the rest, rather than a line per level.
TEST(UserFunctionScopes, RunawayRecursionIsAnErrorWithAShortTrace) {
  std::string inner;
  for (int i = 0; i < 8; ++i) {
    inner += "\n(/scripts/test.avs, line 2)";
  }
  EXPECT_EQ(ScriptError("function f(int n) {\n  f(n + 1)\n}\nf(0)"),
            "Script error: too many nested calls (recursion too deep?)" + inner +
                "\n(4993 more left out)");
}

// Gives each test a folder of its own. The process id and the test name in its path keep parallel
// runs apart.
class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vantrel-import-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "lib");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode keeps the bytes as given, which the encoding test needs. The temporary stream
  // closes at the end of the statement, so the text is on disk before a script imports it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // The trailing slash lets callers append a file name directly, and error messages are compared
  // with paths built this way.
  std::string Dir() const { return dir_.string() + "/"; }
  std::filesystem::path dir_;
};

// The expected string is 352 from the imported variable, 1024 from the imported function, 352 from
// the last that the import set, "more" from the nested import, and "!" because ScriptDir() inside
// lib differs from the caller's.
TEST_F(ImportTest, RunsInTheCallersScopeRelativeToItsOwnFolder) {
  Write("lib/helpers.avsi",
        "width = 352\nfunction Wide() { return 1024 }\nBlankClip(width=width)\n"
        "here = ScriptDir()\nImport(\"more.avsi\")");
  // Exists in lib alone, so the nested import works only if it is resolved against the importing
  // file's folder.
  Write("lib/more.avsi", "more = \"more\"");
  auto run = RunScript(
      "Import(\"lib/helpers.avsi\")\nString(width) + String(Wide()) + "
      "String(last.Width) + more + (here == ScriptDir() ? \"\" : \"!\")",
      Dir());
  ASSERT_TRUE(run.result.IsString());
  EXPECT_EQ(run.result.AsString(), "3521024352more!");
}

TEST_F(ImportTest, MissingFileAndErrorsInsideNameTheirFiles) {
  std::string missing = FirstLine(ScriptError("Import(\"/nonexistent/x.avsi\")"));
  EXPECT_EQ(missing, "Import: couldn't open \"/nonexistent/x.avsi\"");

  Write("bad.avsi", "x = 1\ny = (2");
  try {
    RunScript("\nImport(\"bad.avsi\")", Dir());
    FAIL();
  } catch (const avs::Error& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("Script error: expected `)'\n(" + Dir() + "bad.avsi, line 2, column"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("(" + Dir() + "test.avs, line 2)"), std::string::npos) << m;
  }
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so an import
// that simply opened and read its file would hang here instead of failing.
TEST_F(ImportTest, RefusesWhatIsNotARegularFileOrIsTooLarge) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.avsi").c_str(), 0600), 0);
  {
    std::ofstream big(dir_ / "big.avsi", std::ios::binary);
    // Seeking first and writing one byte gives a file of 16777218 bytes, just over 16 MiB, without
    // writing its contents. The enclosing block closes the stream so that the size is final before
    // the import.
    big.seekp((16 << 20) + 1);
    big.put('x');
  }
  // A device without end, a pipe nobody writes to, a folder, a file over 16 MiB.
  for (const std::string& path :
       {std::string("/dev/zero"), Dir() + "fifo.avsi", Dir() + "lib", Dir() + "big.avsi"}) {
    EXPECT_EQ(FirstLine(ScriptError("Import(\"" + path + "\")")),
              "Import: couldn't read \"" + path + "\"");
  }
}

TEST_F(ImportTest, RefusesUtf16AndBom) {
  Write("bom.avsi", "\xEF\xBB\xBFx = 1");
  // The length is passed explicitly because the text contains a zero byte, at which a plain C
  // string would end.
  Write("utf16.avsi", std::string("\xFF\xFEx\0", 4));
  for (const char* name : {"bom.avsi", "utf16.avsi"}) {
    try {
      RunScript(std::string("Import(\"") + name + "\")", Dir());
      FAIL() << name;
    } catch (const avs::Error& e) {
      // A search limited to position 0 tests for a prefix, so the wording after "Import: " may
      // change freely.
      EXPECT_EQ(std::string(e.what()).rfind("Import: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
