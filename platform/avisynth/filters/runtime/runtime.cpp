// The runtime filters, whose scripts run once per requested frame: ScriptClip, FrameEvaluate,
// ConditionalFilter, ConditionalSelect and ConditionalReader. Before a script runs, `last` and
// `current_frame` are set in the top-level scope. An error in a runtime script fails the read of
// that frame.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/pixel/text_drawing.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// Runs `script` for frame n of `clip`.
Value RunFor(Environment& env, const PClip& clip, int n, const std::string& script) {
  // Both variables are set before Eval because the script reads them, and nothing here restores
  // them afterwards. A caller that runs two scripts for one frame therefore goes through here
  // twice, so the second does not see what the first left in `last` or `current_frame`.
  env.SetVar("last", Value(clip), false);
  env.SetVar("current_frame", Value(n), false);
  return env.Invoke("Eval", {Value(script)});
}

// Guards the places where a frame of one clip stands in for a frame of another. Frame counts are
// not compared, so clips of different lengths pass.
void RequireSameVideo(const VideoInfo& a, const VideoInfo& b, const std::string& filter) {
  if (a.width != b.width || a.height != b.height || a.pixel_type != b.pixel_type)
    throw Error(filter + ": the clips must have the same size and pixel type");
}

// Runs a script for each requested frame, with the child as `last`. As ScriptClip it returns frame
// n of the clip that the script gives; as FrameEvaluate (`evaluate_only_`) it ignores the script's
// value and returns the child's own frame, so the script matters just for its side effects, such
// as variables it sets.
class ScriptClip : public FilterClip {
 public:
  ScriptClip(PClip child, std::string script, bool after_frame, bool evaluate_only,
             Environment& env)
      : FilterClip(std::move(child)),
        script_(std::move(script)),
        after_frame_(after_frame),
        evaluate_only_(evaluate_only),
        env_(env) {
    // Frame writes to variables of the shared environment, and scripts can keep values there from
    // one frame to the next, so results can depend on the order in which frames are made.
    env.RequireOrderedServing();
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame input;
    // With after_frame the child's frame is made before the script runs, so variables set while
    // making it are ready for the script. Without it the script goes first, and what it sets is in
    // place when the child's frame is read.
    if (after_frame_)
      input = child_->GetFrame(n);
    Value v = RunFor(env_, child_, n, script_);
    if (evaluate_only_)
      return input ? input : child_->GetFrame(n);
    const char* name = "ScriptClip";
    if (!v.IsClip())
      throw Error(std::string(name) + ": the script did not return a clip at frame " +
                  std::to_string(n));
    const VideoInfo& got = v.AsClip()->GetVideoInfo();
    if (!got.HasVideo())
      throw Error("ScriptClip: the script returned a clip without video");
    // Checked anew for each frame, because the script may return a different clip each time, while
    // this filter has announced one fixed format.
    RequireSameVideo(vi_, got, name);
    return v.AsClip()->GetFrame(n);
  }

 private:
  std::string script_;
  bool after_frame_;
  bool evaluate_only_;
  // A reference, not a copy: the environment must outlive the filter. The same holds for the other
  // filters here.
  Environment& env_;
};

enum class Compare { kEqual, kGreater, kLess };

// Accepts words and signs, ignoring case. It is called when the filter is created, so an unknown
// operator fails there and not at the first frame.
Compare ParseOperator(const std::string& op) {
  for (const char* s : {"equals", "=", "=="}) {
    if (strcasecmp(op.c_str(), s) == 0)
      return Compare::kEqual;
  }
  for (const char* s : {"greaterthan", ">"}) {
    if (strcasecmp(op.c_str(), s) == 0)
      return Compare::kGreater;
  }
  for (const char* s : {"lessthan", "<"}) {
    if (strcasecmp(op.c_str(), s) == 0)
      return Compare::kLess;
  }
  throw Error("ConditionalFilter: Operator is not recognized: \"" + op + "\"");
}

// Two ints are tested for equality as ints; otherwise numbers compare as floats, so 2 equals 2.0.
// Bools and strings support equality alone, and strings ignore case, so "Abc" equals "abc". Other
// pairs, such as a string and a number, or two strings with "<", end in the error.
bool Holds(const Value& a, Compare op, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) {
    const bool ints = a.IsInt() && b.IsInt();
    if (op == Compare::kEqual)
      return ints ? a.AsInt() == b.AsInt() : a.AsFloat() == b.AsFloat();
    return op == Compare::kGreater ? a.AsFloat() > b.AsFloat() : a.AsFloat() < b.AsFloat();
  }
  if (op == Compare::kEqual && a.IsBool() && b.IsBool())
    return a.AsBool() == b.AsBool();
  if (op == Compare::kEqual && a.IsString() && b.IsString())
    return strcasecmp(a.AsString().c_str(), b.AsString().c_str()) == 0;
  throw Error("ConditionalFilter: the expressions give values that cannot be compared this way");
}

// A runtime value as the show options print it.
std::string Shown(const Value& v) {
  if (v.IsBool())
    return v.AsBool() ? "True" : "False";
  if (v.IsInt())
    return std::to_string(v.AsInt());
  if (v.IsFloat()) {
    char b[64];
    // Six decimals are printed, so 0.5 shows as 0.500000. The size argument keeps a very long
    // number within the buffer by cutting it.
    std::snprintf(b, sizeof b, "%.6f", v.AsFloat());
    return b;
  }
  return v.IsString() ? "\"" + v.AsString() + "\"" : v.TypeName();
}

// A copy of the frame with the lines drawn small at the top left.
PVideoFrame Labelled(const VideoFrame& frame, const std::vector<std::string>& lines) {
  // The frame passed in is const and may be in use elsewhere, so the text is drawn on a copy.
  std::shared_ptr<VideoFrame> out = CopyFrame(frame);
  TextStyle style;
  style.scale = 1;
  DrawText(*out, lines, style);
  return out;
}

// Evaluates two expressions against the test clip for each frame, compares them and passes on
// frame n of `a_` or `b_`. The result takes its format from `a_`, which the registration has
// matched with `b_`; the test clip is free to differ, since none of its frames are returned. The
// base class gets a copy of `a` because `a_` moves from the parameter afterwards.
class ConditionalFilter : public FilterClip {
 public:
  ConditionalFilter(PClip test, PClip a, PClip b, std::string e1, Compare op, std::string e2,
                    bool show, Environment& env)
      : FilterClip(a),
        test_(std::move(test)),
        a_(std::move(a)),
        b_(std::move(b)),
        e1_(std::move(e1)),
        e2_(std::move(e2)),
        op_(op),
        show_(show),
        env_(env) {
    env.RequireOrderedServing();
  }

 protected:
  PVideoFrame Frame(int n) override {
    Value x = RunFor(env_, test_, n, e1_);
    // Both expressions are evaluated before either source is read, and then a frame is requested
    // from the chosen source alone.
    Value y = RunFor(env_, test_, n, e2_);
    const bool holds = Holds(x, op_, y);
    PVideoFrame f = (holds ? a_ : b_)->GetFrame(n);
    if (!show_)
      return f;
    return Labelled(*f, {"Left side: " + Shown(x), "Right side: " + Shown(y),
                         std::string("Evaluates to ") + (holds ? "True" : "False")});
  }

 private:
  PClip test_, a_, b_;
  std::string e1_, e2_;
  Compare op_;
  bool show_;
  Environment& env_;
};

// Uses the int value of an expression as an index into the sources. The test clip is the child: it
// is `last` for the expression, gives the output format and supplies the frame when the index fits
// no source.
class ConditionalSelect : public FilterClip {
 public:
  ConditionalSelect(PClip test, std::string expression, std::vector<PClip> sources, bool show,
                    Environment& env)
      : FilterClip(std::move(test)),
        expression_(std::move(expression)),
        sources_(std::move(sources)),
        show_(show),
        env_(env) {
    env.RequireOrderedServing();
  }

 protected:
  PVideoFrame Frame(int n) override {
    Value v = RunFor(env_, child_, n, expression_);
    // A float is refused, not rounded, even when it is a whole number such as 1.0.
    if (!v.IsInt())
      throw Error("ConditionalSelect: The expression must return an int");
    const int j = v.AsInt();
    // With three sources, 0 to 2 choose one of them, while -1 or 3 falls back to the test clip
    // without an error.
    const bool chosen = j >= 0 && j < int(sources_.size());
    PVideoFrame f = chosen ? sources_[j]->GetFrame(n) : child_->GetFrame(n);
    if (!show_)
      return f;
    return Labelled(
        *f, {"Expression: " + Shown(v), "Source: " + (chosen ? std::to_string(j) : "testclip")});
  }

 private:
  std::string expression_;
  std::vector<PClip> sources_;
  bool show_;
  Environment& env_;
};

// ---- ConditionalReader

enum class ReaderType { kInt, kFloat, kBool, kString };

// The parsed form of a reader's file: one entry per frame of the clip, indexed by frame number,
// with offsets already applied.
struct ReaderValues {
  ReaderType type = ReaderType::kInt;
  std::vector<Value> frames;  // void: no value for that frame
};

// Turns one word of the file into a value of `type`, or throws an error naming the word and its
// line. It also serves for frame numbers and offsets, read as kInt. `bad` just builds the error;
// the callers throw it.
Value ParseReaderValue(ReaderType type, const std::string& text, int line) {
  auto bad = [&] {
    return Error("ConditionalReader: could not read \"" + text + "\" on line " +
                 std::to_string(line));
  };
  switch (type) {
    case ReaderType::kBool: {
      for (const char* t : {"true", "t", "yes"})
        if (strcasecmp(text.c_str(), t) == 0)
          return Value(true);
      for (const char* f : {"false", "f", "no"})
        if (strcasecmp(text.c_str(), f) == 0)
          return Value(false);
      throw bad();
    }
    case ReaderType::kString:
      return Value(text);
    case ReaderType::kInt:
    case ReaderType::kFloat: {
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      // The whole word must be a number: strtod would otherwise accept the 12 of "12abc".
      // Infinities and NaN are refused too, as they could not be rounded to an int.
      if (end == text.c_str() || *end != 0 || !std::isfinite(d))
        throw bad();
      // Ints may be written with a fraction and are rounded, halves away from zero: 2.5 gives 3
      // and -2.5 gives -3. Clamping comes first so that the result fits an int.
      if (type == ReaderType::kInt)
        return Value(static_cast<int>(std::lround(std::clamp(d, -2147483648.0, 2147483647.0))));
      return Value(d);
    }
  }
  throw bad();
}

// Reads the file line by line into a table of `frames` entries. Lines take effect in order, so a
// later one overwrites what earlier ones set for the same frame. Blank lines and those starting
// with # are skipped, and words beyond those a line needs are ignored. `path` is what gets opened;
// `written` is the name as the script gave it, for the error text.
ReaderValues ReadConditionalFile(const std::string& path, const std::string& written, int frames) {
  std::ifstream in(path);
  if (!in)
    throw Error("ConditionalReader: could not open \"" + written + "\" (looked for " + path + ")",
                ErrorKind::kSource);
  ReaderValues r;
  r.frames.assign(frames, Value());
  bool typed = false;
  int offset = 0;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string s; words >> s;)
      w.push_back(s);
    if (w.empty() || w[0][0] == '#')
      continue;
    // Sets frames a to b, both included and shifted by the offset, cut to the clip's range.
    // value_at gets the distance from the unclipped start: with a = -5 and no offset, frame 0 gets
    // 5, so a ramp that begins before the clip keeps its slope. The 64-bit sums cannot overflow.
    auto set = [&](int64_t a, int64_t b, auto value_at) {
      for (int64_t f = std::max<int64_t>(0, a + offset);
           f <= std::min<int64_t>(b + offset, frames - 1); ++f)
        r.frames[f] = value_at(f - a - offset);
    };
    // Must come before the words of a line are indexed, since `w` holds just what was found there.
    // The count includes the keyword.
    auto need = [&](size_t n) {
      if (w.size() < n)
        throw Error("ConditionalReader: too few values on line " + std::to_string(line));
    };
    auto frame = [&](const std::string& s) {
      return ParseReaderValue(ReaderType::kInt, s, line).AsInt();
    };
    if (strcasecmp(w[0].c_str(), "type") == 0) {
      need(2);
      static const char* kTypes[] = {"int", "float", "bool", "string"};
      int t = 0;
      // The position in kTypes is cast to ReaderType below, so the two must keep the same order.
      while (t < 4 && strcasecmp(w[1].c_str(), kTypes[t]) != 0)
        ++t;
      // A second TYPE is refused because the values already stored were parsed with the first.
      if (t == 4 || typed)
        throw Error("ConditionalReader: bad TYPE on line " + std::to_string(line));
      r.type = static_cast<ReaderType>(t);
      typed = true;
      continue;
    }
    if (!typed)
      throw Error("ConditionalReader: TYPE must come first (line " + std::to_string(line) + ")");
    if (strcasecmp(w[0].c_str(), "default") == 0) {
      need(2);
      Value v = ParseReaderValue(r.type, w[1], line);
      // Fills the whole clip regardless of the offset, and so replaces values from earlier lines.
      // It has to stand before the lines that are meant to override it.
      std::fill(r.frames.begin(), r.frames.end(), v);
    } else if (strcasecmp(w[0].c_str(), "offset") == 0) {
      need(2);
      // Applies to the lines that follow. A new offset replaces the old one and is not added to
      // it.
      offset = frame(w[1]);
    } else if (strcasecmp(w[0].c_str(), "r") == 0) {
      need(4);
      Value v = ParseReaderValue(r.type, w[3], line);
      set(frame(w[1]), frame(w[2]), [&](int64_t) { return v; });
    } else if (strcasecmp(w[0].c_str(), "i") == 0) {
      need(5);
      if (r.type != ReaderType::kInt && r.type != ReaderType::kFloat)
        throw Error("ConditionalReader: I lines need an int or float TYPE (line " +
                    std::to_string(line) + ")");
      const int a = frame(w[1]), b = frame(w[2]);
      // The end values are read as floats even for an int TYPE, so that rounding happens after the
      // interpolation.
      const double v1 = ParseReaderValue(ReaderType::kFloat, w[3], line).AsFloat();
      const double v2 = ParseReaderValue(ReaderType::kFloat, w[4], line).AsFloat();
      set(a, b, [&](int64_t i) {
        // For the int line "I 0 4 0 1", frame 1 has t = 0.25 and rounds to 0, while frame 2 has t
        // = 0.5 and rounds to 1. When a equals b, t is 0 and the single frame gets v1, which
        // avoids dividing by zero; when b is below a, no frame is set.
        double t = b > a ? double(i) / (b - a) : 0;
        double v = v1 + (v2 - v1) * t;
        return r.type == ReaderType::kInt ? Value(static_cast<int>(std::lround(v))) : Value(v);
      });
    } else {
      need(2);
      Value v = ParseReaderValue(r.type, w[1], line);
      // A line without a keyword is a frame number and its value. The number is shifted by the
      // offset as well, and a frame outside the clip is ignored.
      const int f = frame(w[0]);
      set(f, f, [&](int64_t) { return v; });
    }
  }
  return r;
}

// Passes the child's frames through unchanged and sets a variable to the value its table holds for
// the requested frame.
class ConditionalReader : public FilterClip {
 public:
  ConditionalReader(PClip child, ReaderValues values, std::string variable, Environment& env)
      : FilterClip(std::move(child)),
        values_(std::move(values)),
        variable_(std::move(variable)),
        env_(env) {
    env.RequireOrderedServing();
  }

 protected:
  PVideoFrame Frame(int n) override {
    // A frame without a value leaves the variable as it was, so it keeps what an earlier request
    // or a script gave it. The variable is set before the child's frame is read, and is thus in
    // place while that frame is made.
    if (n < int(values_.frames.size()) && values_.frames[n].Defined())
      env_.SetVar(variable_, values_.frames[n], true);
    return child_->GetFrame(n);
  }

 private:
  ReaderValues values_;
  std::string variable_;
  Environment& env_;
};

}  // namespace

// Registers the runtime filters. Checks that need just the clips' properties or the arguments are
// made in these lambdas, so they fail when the filter is created, while errors in the scripts
// appear when a frame is read.
void RegisterRuntime(FunctionTable& table) {
  for (bool evaluate_only : {false, true}) {
    // Arguments arrive in the order of the signature, so a[2] is show and a[3] is after_frame, the
    // reverse of their order of use below.
    table.Add(evaluate_only ? "FrameEvaluate" : "ScriptClip", "cs[show]b[after_frame]b",
              [evaluate_only](const Arguments& a, Environment& env) {
                if (!a[0].AsClip()->GetVideoInfo().HasVideo())
                  throw Error("ScriptClip: the clip has no video");
                PClip clip = std::make_shared<ScriptClip>(a[0].AsClip(), a[1].AsString(),
                                                          a[3].BoolOr(false), evaluate_only, env);
                if (!a[2].BoolOr(false))
                  return clip;
                // The script is split into lines once and kept in the lambda, so the same text is
                // drawn on each frame.
                std::vector<std::string> text = Lines(a[1].AsString(), false);
                return WithText(clip, [text](int) { return text; });
              });
  }
  table.Add("ConditionalFilter", "cccsss[show]b", [](const Arguments& a, Environment& env) {
    const PClip &test = a[0].AsClip(), &s1 = a[1].AsClip(), &s2 = a[2].AsClip();
    RequireSameVideo(s1->GetVideoInfo(), s2->GetVideoInfo(), "ConditionalFilter");
    return PClip(std::make_shared<ConditionalFilter>(test, s1, s2, a[3].AsString(),
                                                     ParseOperator(a[4].AsString()),
                                                     a[5].AsString(), a[6].BoolOr(false), env));
  });
  table.Add("ConditionalSelect", "csc+[show]b", [](const Arguments& a, Environment& env) {
    std::vector<PClip> sources;
    // Sources are compared with the test clip, not with one another, because its frames are the
    // fallback and it sets the output format.
    for (const Value& v : a[2].AsArray()) {
      RequireSameVideo(a[0].AsClip()->GetVideoInfo(), v.AsClip()->GetVideoInfo(),
                       "ConditionalSelect");
      sources.push_back(v.AsClip());
    }
    return PClip(std::make_shared<ConditionalSelect>(a[0].AsClip(), a[1].AsString(), sources,
                                                     a[3].BoolOr(false), env));
  });
  table.Add("ConditionalReader", "css[show]b", [](const Arguments& a, Environment& env) {
    const PClip& clip = a[0].AsClip();
    const std::string& file = a[1].AsString();
    // The table takes one entry per frame, so the length is limited before ReadConditionalFile
    // allocates it.
    if (clip->GetVideoInfo().num_frames > (1 << 24))
      throw Error("ConditionalReader: the clip is too long (more than 16777216 frames)");
    ReaderValues values =
        ReadConditionalFile(env.ResolveInputPath(file), file, clip->GetVideoInfo().num_frames);
    PClip reader = std::make_shared<ConditionalReader>(clip, values, a[2].AsString(), env);
    if (!a[3].BoolOr(false))
      return reader;
    const std::string name = a[2].AsString();
    // The variable is looked up when the text is made, not at creation, so the label follows its
    // value from frame to frame. The name is copied into the lambda, but the environment is held
    // by reference.
    return WithText(reader, [name, &env](int) {
      return std::vector<std::string>{name + " = " + Shown(env.GetVar(name))};
    });
  });
}

}  // namespace avs
