// The parsed form of a script: statements, expressions and function definitions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/value.h"

namespace avs {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Argument {
  std::string name;  // "" for a positional argument
  ExprPtr value;
};

struct Expr {
  enum class Kind {
    kLiteral,  // literal
    kName,     // name: a variable, or a call without parentheses
    kCall,     // name(args); with `oop`, args[0] is the value before the dot
    kUnary,    // op operands[0]
    kBinary,   // operands[0] op operands[1], op in * / %
    kSum,      // operands[0] ops[0] (operands[1] ops[1] (...)), ops in + ++
    kCompare,  // operands[0] ops[0] operands[1] ops[1] operands[2] ...
    kAnd,      // operands[0] && operands[1]
    kOr,       // operands[0] || operands[1]
    kTernary,  // operands[0] ? operands[1] : operands[2]
  };

  Kind kind = Kind::kLiteral;
  Value literal;
  std::string name;
  std::string op;
  std::vector<std::string> ops;
  std::vector<ExprPtr> operands;
  std::vector<Argument> args;
  bool oop = false;
  int height = 1;  // levels of the tree below and including this node
};

struct Statement {
  enum class Kind {
    kExpression,
    kAssign,
    kGlobalAssign,
    kReturn,
    kIf,     // if (expr) { body } else { other }; "else if" is an if inside other
    kWhile,  // while (expr) { body }
    kFor,    // for (name = expr, bounds[0] [, bounds[1]]) { body }
    kTry,    // try { body } catch (name) { other }
  };
  Kind kind = Kind::kExpression;
  std::string name;  // the variable assigned, counted or given the caught message
  ExprPtr expr;
  std::vector<ExprPtr> bounds;  // for: the last value and the step
  std::vector<Statement> body;
  std::vector<Statement> other;
  int line = 0;  // the statement's last physical line
};

struct FunctionParameter {
  std::string name;
  char type;  // 'c', 'i', 'f', 's', 'b' or '.' (val)
  bool optional;
};

struct FunctionDefinition {
  std::string name;
  std::vector<FunctionParameter> parameters;
  std::vector<Statement> body;
  std::string file;  // where it was defined, for error lines
  std::string dir;   // that file's folder, against which its relative paths resolve
};

struct Program {
  std::string file;
  std::vector<Statement> statements;
  // Every definition of the file, in order; registered before the file runs.
  std::vector<std::shared_ptr<const FunctionDefinition>> functions;
};

}  // namespace avs
