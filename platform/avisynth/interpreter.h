// Evaluates scripts: scopes and variables, implicit `last`, calls of user functions and
// built-ins, Import and Eval. The interpreter must outlive every clip it made, since filters may
// keep its Environment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/argument_matcher.h"
#include "platform/avisynth/ast.h"
#include "platform/avisynth/function_table.h"

namespace avs {

class Interpreter : public Environment {
 public:
  explicit Interpreter(std::shared_ptr<const FunctionTable> builtins);

  // Reads and evaluates a script file in the current scope, as Import does, and gives its value.
  Value Import(const std::string& path);
  // Evaluates script text as if it were a file named `file_name` in folder `dir`.
  Value Run(const std::string& text, const std::string& file_name, const std::string& dir);
  // Evaluates text in the current scope, as Eval does.
  Value Eval(const std::string& text);

  // The file being evaluated ("" when none).
  const std::string& ScriptName() const;

  // Evaluation steps (expressions and loop iterations, over all loops and calls) one script
  // may take before it stops with an error; counted afresh for each script run from outside.
  static constexpr int64_t kDefaultStepBudget = 10000000;
  void SetStepBudget(int64_t steps) { step_budget_ = steps; }

  const std::string& ScriptDir() const override;
  const std::string& MainScriptDir() const override;
  const std::string& CurrentDir() const override;
  // Makes `dir` (ending in '/') the base of relative names for the rest of the script.
  void SetWorkingDir(const std::string& dir) { working_dir_ = dir; }
  Value GetVar(const std::string& name) const override;
  void SetVar(const std::string& name, const Value& value, bool global) override;
  Value Invoke(const std::string& name, const ValueArray& args,
               const NamedArguments& named = {}) override;

 private:
  struct UserFunction {
    std::shared_ptr<const FunctionDefinition> definition;
    std::vector<Parameter> parameters;
  };
  using Scope = std::map<std::string, Value>;  // keyed by lower-case name

  // What a block ended with: the result, and whether a return statement gave it.
  struct Outcome {
    Value value;
    bool returned = false;
  };

  Value RunProgram(const Program& program, const std::string& dir);
  Outcome ExecuteBlock(const std::vector<Statement>& statements, const std::string& file);
  Outcome Execute(const Statement& statement);
  Outcome ExecuteWhile(const Statement& statement);
  Outcome ExecuteFor(const Statement& statement);
  Outcome ExecuteTry(const Statement& statement);
  Value Evaluate(const Expr& e);
  Value EvaluateName(const Expr& e);
  Value EvaluateCall(const Expr& e);
  Value EvaluateUnary(const Expr& e);
  Value EvaluateBinary(const Expr& e);
  Value EvaluateSum(const Expr& e);
  Value Add(const Value& a, const Value& b, const std::string& op);
  Value EvaluateCompare(const Expr& e);
  bool EvaluateBool(const Expr& e, const char* message);

  // Resolves and calls `name`; with `allow_last`, retries with `last` prepended. Sets *found to
  // whether any function of that name exists. Returns false when no signature matched.
  bool TryCall(const std::string& name, const ValueArray& positional, const NamedArguments& named,
               bool allow_last, bool* found, Value* result);
  bool TryCallOnce(const std::string& name, const ValueArray& positional,
                   const NamedArguments& named, bool* found, Value* result);
  Value CallUser(const UserFunction& f, const ValueArray& bound);
  Value Call(const std::string& name, const ValueArray& positional, const NamedArguments& named,
             bool allow_last);

  bool LookupVar(const std::string& name, Value* value) const;
  void CountStep();
  void RegisterFunctions(const Program& program);

  std::shared_ptr<const FunctionTable> builtins_;
  std::map<std::string, std::vector<UserFunction>> user_functions_;  // newest last
  Scope globals_;
  std::vector<Scope> scopes_;
  std::vector<std::string> dirs_;
  std::vector<std::string> files_;
  int depth_ = 0;
  int64_t step_budget_ = kDefaultStepBudget;
  int64_t steps_ = 0;
  std::string working_dir_;
};

// The full function table: the language's own functions, generators, clip properties, filters.
std::shared_ptr<const FunctionTable> DefaultFunctionTable();

}  // namespace avs
