/*
 * Runs scripts by walking their parsed statements and expressions directly. Import and Eval go
 * through Run, which parses the text and hands it to RunProgram to define its functions and
 * execute its statements; calls go through TryCall, which matches arguments against user functions
 * and the builtin table. scopes_ holds the variables, dirs_ and files_ tell where the running code
 * comes from, and depth_ counts nested calls; destructors restore them, so errors unwind them too.
 * An empty files_ marks an outermost entry, where the step count restarts. An Error gains a trace
 * line in each ExecuteBlock it passes.
 */
#include "platform/avisynth/interpreter.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/avisynth/error.h"
#include "platform/avisynth/functions/functions.h"
#include "platform/avisynth/parser.h"
#include "platform/avisynth/script_thread.h"

namespace avs {

namespace {

// Deep enough for recursive scripts, shallow enough for the stack of the script thread.
constexpr int kMaxDepth = 5000;
// Lines of the trace kept in an error, innermost first; the rest are counted.
constexpr int kTraceLines = 8;
// Tested against the file's size before the buffer is allocated.
constexpr size_t kMaxScriptBytes = 16 << 20;
// Loops stop with an error rather than hang.
constexpr int64_t kMaxIterations = 1000000;
// A string doubled in a loop would otherwise take all memory in a few dozen steps.
constexpr size_t kMaxStringBytes = size_t{16} << 20;

// Variable and user function names are stored in this form, so every lookup must use it too. The
// cast matters because tolower is undefined for negative char values.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Keeps the slash, so a file name can be appended directly: "/a/b.avs" gives "/a/". A bare name
// gives an empty folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Script integers wrap at 32 bits: 2147483647 + 1 becomes -2147483648. Callers compute in 64 bits
// first, where the sum or product of two ints can't overflow.
int WrapInt(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

[[noreturn]] void Fail(const std::string& message) {
  throw Error(message);
}

// Only regular files are read, and never more than the limit: a device or a pipe could feed
// without end or block forever. Opened without blocking, so that a pipe put in the file's place
// is refused too.
std::string ReadScriptFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail("Import: couldn't open \"" + path + "\"");
  }
  // Closes the descriptor on every way out, including the errors thrown below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // The open descriptor is examined rather than the path, so the checks apply to the very file
  // that is read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<uint64_t>(info.st_size) > kMaxScriptBytes) {
    Fail("Import: couldn't read \"" + path + "\"");
  }
  // One byte more than its size shows a file that grew since the size was taken.
  std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      Fail("Import: couldn't read \"" + path + "\"");
    }
    // End of file. A file that shrank since the size was taken ends early and is cut to what was
    // read.
    if (got == 0) {
      break;
    }
    filled += static_cast<size_t>(got);
  }
  if (filled > static_cast<size_t>(info.st_size)) {
    Fail("Import: couldn't read \"" + path + "\"");
  }
  text.resize(filled);
  // The byte order marks are refused here, with advice on how to save the file, since the parser
  // would otherwise meet them as stray characters.
  if (text.size() >= 2 &&
      ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    Fail("Import: Unicode (UTF-16) source files are not supported, save \"" + path +
         "\" as ANSI or UTF-8 without BOM");
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    Fail("Import: UTF-8 source files with BOM are not supported, save \"" + path +
         "\" as ANSI or UTF-8 without BOM");
  }
  return text;
}

// Adds the line of an enclosing statement to an error's trace, or counts it once the trace
// holds kTraceLines lines, so that deep recursion does not give a line per level.
std::string WithTraceLine(const std::string& message, const std::string& file, int line) {
  const std::string kLeftOut = " more left out)";
  // The last trace line shows whether counting has begun. After eight real lines the ninth becomes
  // "(1 more left out)", and from then on only that number is replaced, so the message stops
  // growing.
  size_t last = message.rfind("\n(");
  if (last != std::string::npos && message.size() > kLeftOut.size() &&
      message.compare(message.size() - kLeftOut.size(), kLeftOut.size(), kLeftOut) == 0) {
    // Skips the line break and the bracket to read the count.
    long count = std::strtol(message.c_str() + last + 2, nullptr, 10);
    return message.substr(0, last) + "\n(" + std::to_string(count + 1) + kLeftOut;
  }
  int lines = 0;
  for (size_t at = message.find("\n("); at != std::string::npos; at = message.find("\n(", at + 1)) {
    ++lines;
  }
  if (lines >= kTraceLines) {
    return message + "\n(1" + kLeftOut;
  }
  return message + "\n(" + file + ", line " + std::to_string(line) + ")";
}

// An int and a float compare as floats, strings without regard to case, and clips by identity.
// Values of different types are an error rather than unequal, and so are two undefined values,
// which end in the default case.
bool Equal(const Value& a, const Value& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (a.IsInt() && b.IsInt()) {
      return a.AsInt() == b.AsInt();
    }
    return a.AsFloat() == b.AsFloat();
  }
  if (a.GetType() != b.GetType()) {
    Fail("Evaluate: operands of `==' and `!=' must be comparable");
  }
  switch (a.GetType()) {
    case Value::Type::kBool:
      return a.AsBool() == b.AsBool();
    case Value::Type::kString:
      return strcasecmp(a.AsString().c_str(), b.AsString().c_str()) == 0;
    case Value::Type::kClip:
      return a.AsClip() == b.AsClip();
    default:
      Fail("Evaluate: operands of `==' and `!=' must be comparable");
  }
}

// <0, 0, >0 for the ordering operators.
int Order(const Value& a, const Value& b, const std::string& op) {
  if (a.IsNumber() && b.IsNumber()) {
    if (a.IsInt() && b.IsInt()) {
      // Two comparisons rather than a subtraction, which could overflow for ints far apart.
      return (a.AsInt() > b.AsInt()) - (a.AsInt() < b.AsInt());
    }
    return (a.AsFloat() > b.AsFloat()) - (a.AsFloat() < b.AsFloat());
  }
  if (a.IsString() && b.IsString()) {
    return strcasecmp(a.AsString().c_str(), b.AsString().c_str());
  }
  Fail("Evaluate: operands of `" + op + "' must be numbers or strings");
}

bool Compare(const Value& a, const Value& b, const std::string& op) {
  if (op == "==") {
    return Equal(a, b);
  }
  if (op == "!=" || op == "<>") {
    return !Equal(a, b);
  }
  int order = Order(a, b, op);
  if (op == "<") {
    return order < 0;
  }
  if (op == ">") {
    return order > 0;
  }
  if (op == "<=") {
    return order <= 0;
  }
  // What remains is ">=".
  return order >= 0;
}

// Handles "*", "/" and "%". Two ints stay an int and divide towards zero, so 7 / 2 is 3; with a
// float on either side the result is a float, and dividing by zero is then no error.
Value Multiply(const Value& a, const Value& b, const std::string& op) {
  if (op == "%") {
    if (!a.IsInt() || !b.IsInt()) {
      Fail("Evaluate: operands of `%' must be integers");
    }
    if (b.AsInt() == 0) {
      Fail("Evaluate: division by zero");
    }
    // The 64-bit form also covers -2147483648 with -1, which overflows in 32 bits.
    return Value(WrapInt(static_cast<int64_t>(a.AsInt()) % b.AsInt()));
  }
  if (!a.IsNumber() || !b.IsNumber()) {
    Fail("Evaluate: operands of `" + op + "' must be numeric");
  }
  if (a.IsInt() && b.IsInt()) {
    int64_t x = a.AsInt();
    int64_t y = b.AsInt();
    if (op == "*") {
      return Value(WrapInt(x * y));
    }
    if (y == 0) {
      Fail("Evaluate: division by zero");
    }
    return Value(WrapInt(x / y));
  }
  return Value(op == "*" ? a.AsFloat() * b.AsFloat() : a.AsFloat() / b.AsFloat());
}

// Names are lowered because CallUser uses them as variable keys, which LookupVar searches in lower
// case.
std::vector<Parameter> UserParameters(const FunctionDefinition& def) {
  std::vector<Parameter> params;
  for (const auto& p : def.parameters) {
    params.push_back(Parameter{Lower(p.name), p.type, p.optional, 0});
  }
  return params;
}

}  // namespace

Interpreter::Interpreter(std::shared_ptr<const FunctionTable> builtins)
    : builtins_(std::move(builtins)) {
  globals_["true"] = Value(true);
  globals_["false"] = Value(false);
  globals_["yes"] = Value(true);
  globals_["no"] = Value(false);
  for (const NamedColor& c : ColorConstants())
    globals_[c.name] = Value(c.rgb);
  // The scope at the bottom belongs to the script itself. Every scope starts with a "last" entry,
  // so a lookup of last never falls through to the globals.
  scopes_.push_back(Scope{{"last", Value()}});
}

const std::string& Interpreter::ScriptDir() const {
  // A static empty string, because a reference is returned and must outlive the call.
  static const std::string kNone;
  return dirs_.empty() ? kNone : dirs_.back();
}

const std::string& Interpreter::MainScriptDir() const {
  return dirs_.empty() ? ScriptDir() : dirs_.front();
}

// A folder set by SetWorkingDir takes precedence over the running script's own.
const std::string& Interpreter::CurrentDir() const {
  return working_dir_.empty() ? ScriptDir() : working_dir_;
}

// Inside a user function this is the file that defined it, since CallUser pushes that name.
const std::string& Interpreter::ScriptName() const {
  static const std::string kNone;
  return files_.empty() ? kNone : files_.back();
}

// Searches the innermost scope and then the globals, never the scopes between, so a function can't
// see its caller's variables. When nothing is found, the value is left untouched.
bool Interpreter::LookupVar(const std::string& name, Value* value) const {
  std::string key = Lower(name);
  auto local = scopes_.back().find(key);
  if (local != scopes_.back().end()) {
    *value = local->second;
    return true;
  }
  auto global = globals_.find(key);
  if (global != globals_.end()) {
    *value = global->second;
    return true;
  }
  return false;
}

// An unknown name gives an undefined value; use LookupVar to tell it from a variable that is
// undefined.
Value Interpreter::GetVar(const std::string& name) const {
  Value v;
  LookupVar(name, &v);
  return v;
}

// A non-global variable goes to the script's own scope at the bottom, even while a user function
// is running.
void Interpreter::SetVar(const std::string& name, const Value& value, bool global) {
  (global ? globals_ : scopes_.front())[Lower(name)] = value;
}

Value Interpreter::Import(const std::string& path) {
  std::vector<std::string> tried;
  std::string full = FindPath(path, &tried);
  if (full.empty())
    Fail("Import: couldn't open \"" + path + "\"" + LookedFor(path, tried));
  // Noted before reading, so a file that then fails to load is recorded as well.
  NoteInputFile(full);
  std::string text = ReadScriptFile(full);
  return Run(text, full, FolderOf(full));
}

Value Interpreter::Run(const std::string& text, const std::string& file_name,
                       const std::string& dir) {
  Value result;
  // Only an outermost run starts a fresh count; a nested Eval or Import draws on the budget of the
  // script that called it.
  if (files_.empty()) {
    steps_ = 0;
  }
  // Parsing happens inside as well, so that deeply nested source also gets that thread's stack.
  RunOnScriptThread([&] {
    Program program = Parse(text, file_name, dir);
    result = RunProgram(program, dir);
  });
  return result;
}

Value Interpreter::Eval(const std::string& text) {
  // Keeps the caller's file name and folder, so trace lines and relative paths inside the text
  // refer to the calling script.
  return Run(text, ScriptName().empty() ? "Eval" : ScriptName(), ScriptDir());
}

Value Interpreter::RunProgram(const Program& program, const std::string& dir) {
  // Done before any statement runs, so a script can call functions defined further down. No scope
  // is pushed: imported or evaluated text reads and writes its caller's variables.
  RegisterFunctions(program);
  dirs_.push_back(dir);
  files_.push_back(program.file);
  struct Pop {
    Interpreter* self;
    ~Pop() {
      self->dirs_.pop_back();
      self->files_.pop_back();
    }
  } pop{this};
  return ExecuteBlock(program.statements, program.file).value;
}

void Interpreter::RegisterFunctions(const Program& program) {
  for (const auto& def : program.functions) {
    // Definitions of the same name pile up, and TryCallOnce searches from the newest, so a later
    // one wins where both fit.
    user_functions_[Lower(def->name)].push_back(UserFunction{def, UserParameters(*def)});
  }
}

Interpreter::Outcome Interpreter::ExecuteBlock(const std::vector<Statement>& statements,
                                               const std::string& file) {
  Outcome outcome;
  for (const Statement& st : statements) {
    try {
      // Each statement replaces the outcome, so a block without a return yields its last
      // statement's value; an assignment at the end yields an undefined one.
      outcome = Execute(st);
    } catch (const Error& e) {
      // Nested blocks each add their line on the way out, which puts the innermost first. The
      // error keeps its kind.
      throw Error(WithTraceLine(e.what(), file, st.line), e.Kind());
    }
    if (outcome.returned) {
      break;
    }
  }
  return outcome;
}

Interpreter::Outcome Interpreter::Execute(const Statement& st) {
  // Control statements are dispatched before the common evaluation below, which would run a
  // condition or loop bound an extra time.
  switch (st.kind) {
    case Statement::Kind::kIf:
      return ExecuteBlock(
          EvaluateBool(*st.expr, "Script error: the condition of if must be boolean (true/false)")
              ? st.body
              : st.other,
          ScriptName());
    case Statement::Kind::kWhile:
      return ExecuteWhile(st);
    case Statement::Kind::kFor:
      return ExecuteFor(st);
    case Statement::Kind::kTry:
      return ExecuteTry(st);
    default:
      break;
  }
  Outcome outcome;
  Value v = Evaluate(*st.expr);
  switch (st.kind) {
    case Statement::Kind::kExpression:
      // Only clips update last; a bare number or string leaves it alone.
      if (v.IsClip()) {
        scopes_.back()["last"] = v;
      }
      outcome.value = std::move(v);
      break;
    case Statement::Kind::kAssign:
      scopes_.back()[Lower(st.name)] = std::move(v);
      break;
    case Statement::Kind::kGlobalAssign:
      globals_[Lower(st.name)] = std::move(v);
      break;
    case Statement::Kind::kReturn:
      outcome.value = std::move(v);
      outcome.returned = true;
      break;
    default:
      break;
  }
  return outcome;
}

Interpreter::Outcome Interpreter::ExecuteWhile(const Statement& st) {
  Outcome outcome;
  for (int64_t i = 0;; ++i) {
    if (!EvaluateBool(*st.expr,
                      "Script error: the condition of while must be boolean (true/false)")) {
      break;
    }
    // Tested after the condition, so a loop that ends after exactly 1000000 rounds is accepted.
    if (i == kMaxIterations) {
      Fail("Script error: while: more than 1000000 iterations");
    }
    CountStep();
    outcome = ExecuteBlock(st.body, ScriptName());
    if (outcome.returned) {
      break;
    }
  }
  return outcome;
}

// for (i = first, last, step): i runs from first while it has not passed last; the bounds are
// evaluated once.
Interpreter::Outcome Interpreter::ExecuteFor(const Statement& st) {
  Value first = Evaluate(*st.expr);
  Value last = Evaluate(*st.bounds[0]);
  Value step = st.bounds.size() > 1 ? Evaluate(*st.bounds[1]) : Value(1);
  if (!first.IsNumber() || !last.IsNumber() || !step.IsNumber()) {
    Fail("Script error: for: the bounds and the step must be numbers");
  }
  if (step.AsFloat() == 0) {
    Fail("Script error: for: the step must not be 0");
  }
  // One float among the three makes the loop variable a float in every round.
  bool ints = first.IsInt() && last.IsInt() && step.IsInt();
  std::string key = Lower(st.name);
  Outcome outcome;
  // The count is kept apart from the script's variable, so assigning to it in the body does not
  // change the number of rounds. A double holds every 32-bit int exactly.
  double value = first.AsFloat();
  for (int64_t i = 0;; ++i) {
    // A loop up to 2147483647 steps to a value no int can hold, so it ends here before the cast
    // below.
    if (ints && (value > INT32_MAX || value < INT32_MIN)) {
      break;
    }
    // Set before the test, so that afterwards the variable holds the value that ended the loop.
    scopes_.back()[key] = ints ? Value(static_cast<int>(value)) : Value(value);
    // The direction of the test follows the sign of the step. For 1 to 3 the body runs with 1, 2
    // and 3, and the variable ends at 4.
    if (step.AsFloat() > 0 ? value > last.AsFloat() : value < last.AsFloat()) {
      break;
    }
    if (i == kMaxIterations) {
      Fail("Script error: for: more than 1000000 iterations");
    }
    // Counted here because an empty body evaluates nothing and would otherwise be free.
    CountStep();
    outcome = ExecuteBlock(st.body, ScriptName());
    if (outcome.returned) {
      break;
    }
    value += step.AsFloat();
  }
  return outcome;
}

Interpreter::Outcome Interpreter::ExecuteTry(const Statement& st) {
  std::string message;
  try {
    return ExecuteBlock(st.body, ScriptName());
  } catch (const Error& e) {
    message = e.what();
  }
  // Set and handled outside the catch, so an error in the handler goes on to the enclosing code.
  // The message includes the trace lines gathered so far.
  scopes_.back()[Lower(st.name)] = Value(message);
  return ExecuteBlock(st.other, ScriptName());
}

void Interpreter::CountStep() {
  // The count is not lowered when this error is caught, so a script that catches it fails again at
  // its next expression.
  if (++steps_ > step_budget_) {
    Fail("Script error: the script took more than " + std::to_string(step_budget_) +
         " evaluation steps (an endless loop or recursion?)");
  }
}

Value Interpreter::Evaluate(const Expr& e) {
  CountStep();
  switch (e.kind) {
    case Expr::Kind::kLiteral:
      return e.literal;
    case Expr::Kind::kName:
      return EvaluateName(e);
    case Expr::Kind::kCall:
      return EvaluateCall(e);
    case Expr::Kind::kUnary:
      return EvaluateUnary(e);
    case Expr::Kind::kBinary:
      return EvaluateBinary(e);
    case Expr::Kind::kSum:
      return EvaluateSum(e);
    case Expr::Kind::kCompare:
      return EvaluateCompare(e);
    case Expr::Kind::kAnd:
      // The right operand is evaluated, and its type checked, only if the left one does not settle
      // the result; the same holds for || below.
      return Value(EvaluateBool(*e.operands[0],
                                "Evaluate: left operand of && must be boolean (true/false)") &&
                   EvaluateBool(*e.operands[1],
                                "Evaluate: right operand of && must be boolean (true/false)"));
    case Expr::Kind::kOr:
      return Value(EvaluateBool(*e.operands[0],
                                "Evaluate: left operand of || must be boolean (true/false)") ||
                   EvaluateBool(*e.operands[1],
                                "Evaluate: right operand of || must be boolean (true/false)"));
    case Expr::Kind::kTernary:
      return EvaluateBool(*e.operands[0], "Evaluate: left of `?' must be boolean (true/false)")
                 ? Evaluate(*e.operands[1])
                 : Evaluate(*e.operands[2]);
  }
  Fail("Script error: syntax error");
}

// There is no conversion from numbers: a condition of 1 is an error, not true.
bool Interpreter::EvaluateBool(const Expr& e, const char* message) {
  Value v = Evaluate(e);
  if (!v.IsBool()) {
    Fail(message);
  }
  return v.AsBool();
}

Value Interpreter::EvaluateName(const Expr& e) {
  Value v;
  // A variable hides a function of the same name when written without brackets; otherwise the name
  // is called without arguments, and last may be supplied.
  if (LookupVar(e.name, &v)) {
    return v;
  }
  bool found = false;
  if (TryCall(e.name, {}, {}, true, &found, &v)) {
    return v;
  }
  if (!found) {
    Fail("I don't know what '" + e.name + "' means.");
  }
  Fail("Script error: Invalid arguments to function '" + e.name + "'.");
}

Value Interpreter::EvaluateCall(const Expr& e) {
  ValueArray positional;
  NamedArguments named;
  for (const Argument& a : e.args) {
    // Arguments are evaluated in written order, named and positional alike, before the function is
    // looked up.
    Value v = Evaluate(*a.value);
    if (a.name.empty()) {
      positional.push_back(std::move(v));
    } else {
      named.emplace_back(a.name, std::move(v));
    }
  }
  return Call(e.name, positional, named, !e.oop);
}

Value Interpreter::EvaluateUnary(const Expr& e) {
  Value v = Evaluate(*e.operands[0]);
  if (e.op == "!") {
    if (!v.IsBool()) {
      Fail("Evaluate: operand of `!' must be boolean (true/false)");
    }
    return Value(!v.AsBool());
  }
  if (v.IsInt()) {
    // Negated in 64 bits, since -2147483648 has no positive 32-bit counterpart; it wraps back to
    // itself.
    return Value(WrapInt(-static_cast<int64_t>(v.AsInt())));
  }
  if (v.IsFloat()) {
    return Value(-v.AsFloat());
  }
  Fail("Evaluate: unary minus can only be used with numbers");
}

Value Interpreter::EvaluateBinary(const Expr& e) {
  Value a = Evaluate(*e.operands[0]);
  Value b = Evaluate(*e.operands[1]);
  return Multiply(a, b, e.op);
}

// Every operand first, left to right, then combined from the right.
Value Interpreter::EvaluateSum(const Expr& e) {
  std::vector<Value> terms;
  terms.reserve(e.operands.size());
  for (const ExprPtr& operand : e.operands) {
    terms.push_back(Evaluate(*operand));
  }
  Value result = std::move(terms.back());
  // There is one operator fewer than terms, and ops[i] stands between terms i and i + 1. For a + b
  // ++ c, b ++ c is joined first and a + is applied to that.
  for (size_t i = e.ops.size(); i-- > 0;) {
    result = Add(terms[i], result, e.ops[i]);
  }
  return result;
}

Value Interpreter::Add(const Value& a, const Value& b, const std::string& op) {
  if (a.IsClip() && b.IsClip()) {
    // Splices go through the ordinary call path, so a user function of that name that fits is used
    // first.
    return Call(op == "+" ? "UnalignedSplice" : "AlignedSplice", {a, b}, {}, false);
  }
  if (op == "++") {
    Fail("Evaluate: operands of `++' must be clips");
  }
  if (a.IsInt() && b.IsInt()) {
    return Value(WrapInt(static_cast<int64_t>(a.AsInt()) + b.AsInt()));
  }
  if (a.IsNumber() && b.IsNumber()) {
    return Value(a.AsFloat() + b.AsFloat());
  }
  if (a.IsString() && b.IsString()) {
    const size_t length = a.AsString().size() + b.AsString().size();
    // Tested before the strings are joined, so the oversized one is never allocated.
    if (length > kMaxStringBytes) {
      Fail("Evaluate: the joined string would be " + std::to_string(length) +
           " bytes long, more than the " + std::to_string(kMaxStringBytes) + " a string may hold");
    }
    return Value(a.AsString() + b.AsString());
  }
  Fail("Evaluate: operands of `+' must both be numbers, strings, or clips");
}

Value Interpreter::EvaluateCompare(const Expr& e) {
  Value left = Evaluate(*e.operands[0]);
  // Comparisons chain: 1 < x < 10 tests 1 < x and then x < 10, evaluating x once. The first false
  // one ends the chain and leaves later operands unevaluated.
  for (size_t i = 0; i < e.ops.size(); ++i) {
    Value right = Evaluate(*e.operands[i + 1]);
    if (!Compare(left, right, e.ops[i])) {
      return Value(false);
    }
    left = std::move(right);
  }
  return Value(true);
}

Value Interpreter::Invoke(const std::string& name, const ValueArray& args,
                          const NamedArguments& named) {
  Value result;
  // A call from inside a running script keeps that script's count; only one from outside starts
  // anew.
  if (files_.empty()) {
    steps_ = 0;
  }
  // last is never supplied here, so callers must pass every clip themselves.
  RunOnScriptThread([&] { result = Call(name, args, named, false); });
  return result;
}

Value Interpreter::Call(const std::string& name, const ValueArray& positional,
                        const NamedArguments& named, bool allow_last) {
  bool found = false;
  Value result;
  if (TryCall(name, positional, named, allow_last, &found, &result)) {
    return result;
  }
  if (!found) {
    Fail(UnknownFunctionMessage(name));
  }
  Fail("Script error: Invalid arguments to function '" + name + "'.");
}

bool Interpreter::TryCall(const std::string& name, const ValueArray& positional,
                          const NamedArguments& named, bool allow_last, bool* found,
                          Value* result) {
  if (TryCallOnce(name, positional, named, found, result)) {
    return true;
  }
  Value last;
  // The second attempt needs a function of that name and a defined last. AudioLengthLo(1000) fails
  // first because 1000 is no clip, then matches as AudioLengthLo(last, 1000).
  if (!allow_last || !*found || !LookupVar("last", &last) || last.IsVoid()) {
    return false;
  }
  ValueArray with_last;
  with_last.reserve(positional.size() + 1);
  with_last.push_back(last);
  with_last.insert(with_last.end(), positional.begin(), positional.end());
  return TryCallOnce(name, with_last, named, found, result);
}

bool Interpreter::TryCallOnce(const std::string& name, const ValueArray& positional,
                              const NamedArguments& named, bool* found, Value* result) {
  auto user = user_functions_.find(Lower(name));
  const std::vector<BuiltinEntry>* builtins = builtins_->Find(name);
  *found = *found || user != user_functions_.end() || builtins != nullptr;
  ValueArray bound;
  // Everything is tried without conversion before ints may pass as floats, so a builtin that fits
  // exactly is chosen over a user function that needs the conversion.
  for (bool int_to_float : {false, true}) {
    if (user != user_functions_.end()) {
      // Copied, since the call may define further functions of the same name.
      for (size_t i = user->second.size(); i-- > 0;) {
        UserFunction f = user->second[i];
        if (MatchArguments(f.parameters, positional, named, int_to_float, &bound)) {
          *result = CallUser(f, bound);
          return true;
        }
      }
    }
    if (builtins != nullptr) {
      for (const BuiltinEntry& entry : *builtins) {
        if (MatchArguments(entry.parameters, positional, named, int_to_float, &bound)) {
          if (++depth_ > kMaxDepth) {
            // Undone by hand, as the object that lowers the count does not exist yet.
            --depth_;
            Fail("Script error: too many nested calls (recursion too deep?)");
          }
          struct Leave {
            int* depth;
            ~Leave() { --*depth; }
          } leave{&depth_};
          *result = entry.function(Arguments(std::move(bound)), *this);
          return true;
        }
      }
    }
  }
  return false;
}

Value Interpreter::CallUser(const UserFunction& f, const ValueArray& bound) {
  // Checked before anything is pushed, so the error leaves nothing to undo.
  if (depth_ + 1 > kMaxDepth) {
    Fail("Script error: too many nested calls (recursion too deep?)");
  }
  // A function has its own last, undefined at first.
  Scope scope{{"last", Value()}};
  // bound must hold a value for every parameter, in the order declared. A parameter named last
  // replaces the undefined one.
  for (size_t i = 0; i < f.parameters.size(); ++i) {
    scope[f.parameters[i].name] = bound[i];
  }
  ++depth_;
  scopes_.push_back(std::move(scope));
  // From here ScriptDir and ScriptName report where the function was defined, not where it was
  // called.
  dirs_.push_back(f.definition->dir);
  files_.push_back(f.definition->file);
  struct Leave {
    Interpreter* self;
    ~Leave() {
      self->scopes_.pop_back();
      self->dirs_.pop_back();
      self->files_.pop_back();
      --self->depth_;
    }
  } leave{this};
  // A return inside the body ends here: only the value is passed on, so the caller's own block
  // continues.
  return ExecuteBlock(f.definition->body, f.definition->file).value;
}

}  // namespace avs
