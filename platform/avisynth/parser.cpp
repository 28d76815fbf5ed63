/*
 * Turns script text into a Program by recursive descent over the token list from Tokenize. The
 * statement methods look a few tokens ahead to pick a form, and the expression methods call down
 * from the loosest binding operators to the tightest, each building nodes from what the next level
 * returns. They share one cursor, pos_, and one depth counter, nesting_, while function
 * definitions collect in functions_, apart from the statement lists. A syntax error throws from
 * Fail, which ends the parse without recovery.
 */
#include "platform/avisynth/parser.h"

#include <strings.h>

#include <algorithm>

#include "platform/avisynth/error.h"
#include "platform/avisynth/lexer.h"

namespace avs {

namespace {

// Limits that keep parsing and evaluation within a modest stack, far above what scripts need.
constexpr int kMaxNesting = 100;
// Needed besides kMaxNesting because operator and method chains are built in loops that leave
// nesting_ alone: `a*b*c*d` stays at one nesting level but gains a tree level for each `*`.
constexpr int kMaxHeight = 400;

// The type test keeps a quoted "if" from passing as the word; letter case does not matter.
bool NameIs(const Token& t, const char* word) {
  return t.type == TokenType::kName && strcasecmp(t.text.c_str(), word) == 0;
}

// On false *letter is left untouched. The '.' for val is also what ParseParameters gives a
// parameter without a type.
bool TypeLetter(const std::string& word, char* letter) {
  static const struct {
    const char* word;
    char letter;
  } kTypes[] = {{"clip", 'c'},   {"int", 'i'},  {"float", 'f'},
                {"string", 's'}, {"bool", 'b'}, {"val", '.'}};
  for (const auto& t : kTypes) {
    if (strcasecmp(word.c_str(), t.word) == 0) {
      *letter = t.letter;
      return true;
    }
  }
  return false;
}

class Parser {
 public:
  // file and dir are kept as references, so both strings must outlive the parser.
  Parser(std::vector<Token> tokens, const std::string& file, const std::string& dir)
      : tokens_(std::move(tokens)), file_(file), dir_(dir) {}

  Program Run() {
    Program program;
    program.file = file_;
    while (true) {
      SkipNewlines();
      if (Peek().type == TokenType::kEnd) {
        break;
      }
      if (Peek().Is("}")) {
        Fail("Script error: found } without a matching {");
      }
      ParseStatementInto(&program.statements);
    }
    // The list is moved out, so a Parser is good for one Run.
    program.functions = std::move(functions_);
    return program;
  }

 private:
  // Looking past the end gives the last token again. This needs a non-empty list, and the loops
  // that stop at kEnd need that token to come last.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  // The cursor stays on the last token once it gets there. The returned reference survives later
  // calls, because tokens_ does not change after construction.
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) {
      ++pos_;
    }
    return t;
  }
  const Token& Previous() const { return tokens_[pos_ == 0 ? 0 : pos_ - 1]; }

  // The position is that of the token under the cursor, so a check has to run before the offending
  // token is consumed.
  [[noreturn]] void Fail(const std::string& message) const {
    const Token& t = Peek();
    throw Error(WithPosition(message, file_, t.line, t.column));
  }

  void Expect(const char* op, const std::string& message) {
    if (!Peek().Is(op)) {
      Fail(message);
    }
    Next();
  }

  void SkipNewlines() {
    while (Peek().type == TokenType::kNewline) {
      Next();
    }
  }

  // The order of the tests matters: assignment is tried before `return`, so `return = 5` assigns
  // to a variable of that name. No newline is demanded afterwards; a statement ends at the first
  // token its expression cannot use, which lets `}` close a block on the same line.
  void ParseStatementInto(std::vector<Statement>* statements) {
    // A definition adds nothing to `statements`, even when it stands inside a block or another
    // function's body.
    if (NameIs(Peek(), "function") && Peek(1).type == TokenType::kName) {
      ParseFunction();
      return;
    }
    Statement st;
    if (ParseControl(&st)) {
      statements->push_back(std::move(st));
      return;
    }
    if (NameIs(Peek(), "global") && Peek(1).type == TokenType::kName && Peek(2).Is("=")) {
      Next();
      st.kind = Statement::Kind::kGlobalAssign;
      st.name = Next().text;
      Next();
      st.expr = ParseExpression();
    } else if (Peek().type == TokenType::kName && Peek(1).Is("=")) {
      st.kind = Statement::Kind::kAssign;
      st.name = Next().text;
      Next();
      st.expr = ParseExpression();
    } else if (NameIs(Peek(), "return")) {
      Next();
      st.kind = Statement::Kind::kReturn;
      st.expr = ParseExpression();
    } else {
      st.expr = ParseExpression();
      // Assignments to a plain name were taken above, so an `=` here follows something else, as in
      // `a.b = 1`.
      if (Peek().Is("=")) {
        Fail("Script error: left operand of `=' must be a variable name");
      }
    }
    // This is the line of the last token consumed, not of the first.
    st.line = Previous().line;
    statements->push_back(std::move(st));
  }

  // The control statements: `if`, `while` and `for` followed by '(', `try` followed by '{'. Other
  // uses of these words stay ordinary names.
  bool ParseControl(Statement* st) {
    const Token& t = Peek();
    bool paren = Peek(1).Is("(");
    if (NameIs(t, "if") && paren) {
      ParseIf(st);
    } else if (NameIs(t, "while") && paren) {
      Next();
      st->kind = Statement::Kind::kWhile;
      st->expr = ParseCondition();
      ParseBlock(&st->body);
    } else if (NameIs(t, "for") && paren) {
      ParseFor(st);
    } else if (NameIs(t, "try") && Peek(1).Is("{")) {
      Next();
      st->kind = Statement::Kind::kTry;
      ParseBlock(&st->body);
      SkipNewlines();
      if (!NameIs(Peek(), "catch")) {
        Fail("Script error: expected catch after the try block");
      }
      Next();
      Expect("(", "Script error: expected `('");
      if (Peek().type != TokenType::kName) {
        Fail("Script error: expected a variable name");
      }
      st->name = Next().text;
      Expect(")", "Script error: expected `)'");
      ParseBlock(&st->other);
    } else {
      // Nothing has been consumed at this point, so the caller can try the other statement forms
      // from the same token.
      return false;
    }
    st->line = Previous().line;
    return true;
  }

  ExprPtr ParseCondition() {
    Expect("(", "Script error: expected `('");
    ExprPtr e = ParseExpression();
    Expect(")", "Script error: expected `)'");
    return e;
  }

  void ParseIf(Statement* st) {
    Next();
    st->kind = Statement::Kind::kIf;
    st->expr = ParseCondition();
    ParseBlock(&st->body);
    // `else` may follow on a later line.
    size_t save = pos_;
    SkipNewlines();
    if (!NameIs(Peek(), "else")) {
      // Stepping back over the newlines makes the closing } the previous token again, and the
      // statement's line is read from that token.
      pos_ = save;
      return;
    }
    Next();
    SkipNewlines();
    if (NameIs(Peek(), "if") && Peek(1).Is("(")) {
      // `else if` becomes a single If statement inside `other`. Each link recurses, so it counts
      // as a nesting level: in a top-level chain the 100th `else if` reaches depth 100, and its
      // condition then fails at 101.
      Enter();
      Statement inner;
      ParseIf(&inner);
      inner.line = Previous().line;
      st->other.push_back(std::move(inner));
      --nesting_;
    } else {
      ParseBlock(&st->other);
    }
  }

  void ParseFor(Statement* st) {
    Next();
    st->kind = Statement::Kind::kFor;
    Expect("(", "Script error: expected `('");
    if (Peek().type != TokenType::kName || !Peek(1).Is("=")) {
      Fail("Script error: expected a variable assignment in for");
    }
    st->name = Next().text;
    Next();
    st->expr = ParseExpression();
    // Takes one or two bounds: `for (i = 0, 9, 3)` gives expr 0 and bounds {9, 3}. A third comma
    // is left for the `)` check below to reject.
    for (int i = 0; i < 2 && Peek().Is(","); ++i) {
      Next();
      st->bounds.push_back(ParseExpression());
    }
    if (st->bounds.empty()) {
      Fail("Script error: expected , and the last value in for");
    }
    Expect(")", "Script error: expected `)'");
    ParseBlock(&st->body);
  }

  // { statements }, the brace possibly on a later line.
  void ParseBlock(std::vector<Statement>* body) {
    Enter();
    SkipNewlines();
    Expect("{", "Script error: expected {");
    while (true) {
      SkipNewlines();
      if (Peek().type == TokenType::kEnd) {
        Fail("Script error: end of file reached without matching }");
      }
      if (Peek().Is("}")) {
        Next();
        break;
      }
      ParseStatementInto(body);
    }
    --nesting_;
  }

  // The caller has already checked that a name follows the word `function`. The parameter list may
  // be left out altogether, as in `function f { ... }`.
  void ParseFunction() {
    Enter();
    Next();
    auto def = std::make_shared<FunctionDefinition>();
    def->name = Next().text;
    def->file = file_;
    def->dir = dir_;
    if (Peek().Is("(")) {
      Next();
      ParseParameters(def.get());
    }
    SkipNewlines();
    if (!Peek().Is("{")) {
      Fail("Script error: expected ( or { after function name");
    }
    Next();
    while (true) {
      SkipNewlines();
      if (Peek().type == TokenType::kEnd) {
        Fail("Script error: end of file reached without matching }");
      }
      if (Peek().Is("}")) {
        Next();
        break;
      }
      ParseStatementInto(&def->body);
    }
    // Added once the body is complete, so a function defined inside this one comes earlier in the
    // list.
    functions_.push_back(std::move(def));
    --nesting_;
  }

  // Starts just after the `(` and consumes the matching `)`.
  void ParseParameters(FunctionDefinition* def) {
    bool seen_optional = false;
    if (Peek().Is(")")) {
      Next();
      return;
    }
    while (true) {
      FunctionParameter p{"", '.', false};
      // A word is a type only if a name or string follows it. In `(clip)` the word is therefore
      // the parameter's own name, and its type stays '.'.
      if (Peek().type == TokenType::kName &&
          (Peek(1).type == TokenType::kName || Peek(1).type == TokenType::kString)) {
        if (!TypeLetter(Peek().text, &p.type)) {
          Fail("Script error: unknown parameter type '" + Peek().text + "'");
        }
        Next();
      }
      if (Peek().type == TokenType::kString) {
        p.optional = true;
      } else if (Peek().type != TokenType::kName) {
        Fail("Script error: expected a parameter name");
      } else if (seen_optional) {
        Fail(
            "Script error: can't have a named (quoted) parameter followed by an ordinary "
            "parameter");
      }
      // Once a quoted parameter is seen, later ones must be quoted too: `(clip c, int "n")`
      // passes, `(int "n", clip c)` fails at `c`.
      seen_optional = seen_optional || p.optional;
      p.name = Next().text;
      def->parameters.push_back(p);
      if (def->parameters.size() > 60) {
        Fail("Script error: too many parameters (at most 60)");
      }
      if (Peek().Is(")")) {
        Next();
        return;
      }
      Expect(",", "Script error: expected a , or )");
    }
  }

  // Each caller pairs this with --nesting_ on its normal way out. A throw skips the decrement,
  // which does not matter because the parse is over.
  void Enter() {
    if (++nesting_ > kMaxNesting) {
      Fail("Script error: nested too deeply");
    }
  }

  // Parentheses, conditions and call arguments come back through here, so `((x))` uses three
  // nesting levels, one for the whole and one for each pair.
  ExprPtr ParseExpression() {
    Enter();
    ExprPtr e = ParseTernary();
    --nesting_;
    return e;
  }

  // Records the height of a finished node and refuses trees too deep to evaluate safely.
  ExprPtr Finish(ExprPtr e) {
    // Children must be finished first, since their stored heights are read, not recomputed. Name
    // and literal nodes do not pass through here and keep the height Expr starts with.
    int below = 0;
    for (const ExprPtr& op : e->operands) {
      below = std::max(below, op->height);
    }
    for (const Argument& a : e->args) {
      below = std::max(below, a.value->height);
    }
    e->height = below + 1;
    if (e->height > kMaxHeight) {
      Fail("Script error: expression too long or nested too deeply");
    }
    return e;
  }

  static ExprPtr Make(Expr::Kind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
  }

  // Operands are stored as condition, then-value, else-value. The recursion groups to the right:
  // `a ? b : c ? d : e` is `a ? b : (c ? d : e)`.
  ExprPtr ParseTernary() {
    ExprPtr cond = ParseOr();
    if (!Peek().Is("?")) {
      return cond;
    }
    Next();
    auto e = Make(Expr::Kind::kTernary);
    e->operands.push_back(std::move(cond));
    e->operands.push_back(ParseTernary());
    Expect(":", "Script error: expected `:'");
    e->operands.push_back(ParseTernary());
    return Finish(std::move(e));
  }

  // The loop groups to the left, `(a || b) || c`. Taking operands from ParseAnd is what makes &&
  // bind tighter.
  ExprPtr ParseOr() {
    ExprPtr left = ParseAnd();
    while (Peek().Is("||")) {
      Next();
      auto e = Make(Expr::Kind::kOr);
      e->operands.push_back(std::move(left));
      e->operands.push_back(ParseAnd());
      left = Finish(std::move(e));
    }
    return left;
  }

  ExprPtr ParseAnd() {
    ExprPtr left = ParseCompare();
    while (Peek().Is("&&")) {
      Next();
      auto e = Make(Expr::Kind::kAnd);
      e->operands.push_back(std::move(left));
      e->operands.push_back(ParseCompare());
      left = Finish(std::move(e));
    }
    return left;
  }

  static bool IsCompareOp(const Token& t) {
    return t.Is("==") || t.Is("!=") || t.Is("<>") || t.Is("<") || t.Is(">") || t.Is("<=") ||
           t.Is(">=");
  }

  // A chain stays in one node: `a < b < c` has three operands and two ops, with ops[i] standing
  // between operands[i] and operands[i+1].
  ExprPtr ParseCompare() {
    ExprPtr first = ParseAdditive();
    if (!IsCompareOp(Peek())) {
      return first;
    }
    auto e = Make(Expr::Kind::kCompare);
    e->operands.push_back(std::move(first));
    while (IsCompareOp(Peek())) {
      e->ops.push_back(Next().text);
      e->operands.push_back(ParseAdditive());
    }
    return Finish(std::move(e));
  }

  // One node holds the whole chain, so that long splice lists stay shallow; it groups to the
  // right. `x - y` is kept as `x + (-y)` so that numbers still come out as a left-to-right
  // evaluation gives them.
  ExprPtr ParseAdditive() {
    ExprPtr first = ParseMultiplicative();
    if (!Peek().Is("+") && !Peek().Is("-") && !Peek().Is("++")) {
      return first;
    }
    auto e = Make(Expr::Kind::kSum);
    e->operands.push_back(std::move(first));
    while (Peek().Is("+") || Peek().Is("-") || Peek().Is("++")) {
      bool minus = Peek().Is("-");
      e->ops.push_back(Next().Is("++") ? "++" : "+");
      ExprPtr term = ParseMultiplicative();
      // With right grouping, a stored minus would turn `10 - 3 - 2` into 10 - (3 - 2) = 9; negated
      // terms give 10 + (-3 + -2) = 5. The minus covers one multiplicative term, so `a - b*c`
      // negates the product.
      if (minus) {
        auto neg = Make(Expr::Kind::kUnary);
        // Built rather than assigned from a literal, which GCC 12 falsely flags (-Wrestrict).
        neg->op = std::string(1, '-');
        neg->operands.push_back(std::move(term));
        term = Finish(std::move(neg));
      }
      e->operands.push_back(std::move(term));
    }
    return Finish(std::move(e));
  }

  // Groups to the left, which matters for division: `12 / 3 * 2` is (12 / 3) * 2.
  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    while (Peek().Is("*") || Peek().Is("/") || Peek().Is("%")) {
      auto e = Make(Expr::Kind::kBinary);
      e->op = Next().text;
      e->operands.push_back(std::move(left));
      e->operands.push_back(ParseUnary());
      left = Finish(std::move(e));
    }
    return left;
  }

  // Leading plus signs are dropped without a node. The operand ends up in ParsePostfix, so
  // `-x.f()` negates the result of the call.
  ExprPtr ParseUnary() {
    while (Peek().Is("+")) {
      Next();
    }
    if (Peek().Is("-") || Peek().Is("!")) {
      // A run such as `- - -x` recurses once per sign without passing through ParseExpression, so
      // the depth is counted here.
      Enter();
      auto e = Make(Expr::Kind::kUnary);
      e->op = Next().text;
      e->operands.push_back(ParseUnary());
      --nesting_;
      return Finish(std::move(e));
    }
    return ParsePostfix();
  }

  ExprPtr ParsePostfix() {
    ExprPtr e = ParsePrimary();
    while (Peek().Is(".")) {
      Next();
      if (Peek().type != TokenType::kName) {
        Fail("Script error: expected a function name after `.'");
      }
      auto call = Make(Expr::Kind::kCall);
      call->name = Next().text;
      call->oop = true;
      // The object becomes the first, unnamed argument: `c.Trim(0, 9)` has the arguments c, 0, 9.
      // Without parentheses, `c.Width` is still a call, with c alone. In a chain, each call wraps
      // the one before it.
      call->args.push_back(Argument{"", std::move(e)});
      if (Peek().Is("(")) {
        ParseArguments(&call->args);
      }
      e = Finish(std::move(call));
    }
    return e;
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.type) {
      case TokenType::kInt:
        return Literal(Value(Next().int_value));
      case TokenType::kFloat:
        return Literal(Value(Next().float_value));
      case TokenType::kString:
        return Literal(Value(Next().text));
      case TokenType::kName: {
        std::string name = Next().text;
        if (Peek().Is("(")) {
          auto call = Make(Expr::Kind::kCall);
          call->name = std::move(name);
          ParseArguments(&call->args);
          return Finish(std::move(call));
        }
        auto e = Make(Expr::Kind::kName);
        e->name = std::move(name);
        return e;
      }
      default:
        break;
    }
    if (t.Is("(")) {
      Next();
      ExprPtr inner = ParseExpression();
      Expect(")", "Script error: expected `)'");
      // Parentheses leave no node of their own; the shape of the tree carries the grouping.
      return inner;
    }
    Fail("Script error: syntax error");
  }

  ExprPtr Literal(Value v) {
    auto e = Make(Expr::Kind::kLiteral);
    e->literal = std::move(v);
    return e;
  }

  // Expects the cursor on `(` and appends to args, so an object put there by ParsePostfix stays
  // first. After a comma another expression is required, so `f(a,)` is a syntax error.
  void ParseArguments(std::vector<Argument>* args) {
    Next();
    if (Peek().Is(")")) {
      Next();
      return;
    }
    while (true) {
      Argument a;
      // A name directly before `=` labels the argument. `f(a == 1)` is not caught by this, as `==`
      // is a token of its own.
      if (Peek().type == TokenType::kName && Peek(1).Is("=")) {
        a.name = Next().text;
        Next();
      }
      a.value = ParseExpression();
      args->push_back(std::move(a));
      if (Peek().Is(")")) {
        Next();
        return;
      }
      Expect(",", "Script error: expected a , or )");
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int nesting_ = 0;
  const std::string& file_;
  const std::string& dir_;
  std::vector<std::shared_ptr<const FunctionDefinition>> functions_;
};

}  // namespace

// Lexical errors surface before any parsing starts, since the whole text is tokenized first. The
// temporary Parser lasts until Run returns, within the lifetime of the strings it refers to.
Program Parse(const std::string& text, const std::string& file, const std::string& dir) {
  return Parser(Tokenize(text, file), file, dir).Run();
}

}  // namespace avs
