#include "platform/host/terminal/terminfo_parameters.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace host {

namespace {

constexpr int kStackDepth = 20;
constexpr std::size_t kMostOutput = 8192;
constexpr int kMostWidth = 64;  // of a printf-style field, and of its precision

int Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

class Machine {
 public:
  void Push(int value) {
    if (depth_ < kStackDepth) stack_[depth_++] = value;
  }
  int Pop() { return depth_ > 0 ? stack_[--depth_] : 0; }

 private:
  int stack_[kStackDepth] = {};
  int depth_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// From just after a %t whose test failed (or a %e reached by running the then-part), the place
// after the matching %e (`stopAtElse`) or %; of the same level.
std::size_t SkipPart(std::string_view s, std::size_t i, bool stopAtElse) {
  int level = 0;
  while (i + 1 < s.size()) {
    if (s[i] != '%') {
      ++i;
      continue;
    }
    const char code = s[i + 1];
    i += 2;
    if (code == '?') {
      ++level;
    } else if (code == ';') {
      if (level == 0) return i;
      --level;
    } else if (code == 'e' && level == 0 && stopAtElse) {
      return i;
    }
  }
  return s.size();
}

// A printf-style field at s[i]: [:][flags][width[.precision]] then d, o, x, X or s (taken as
// d). Its printf form goes to `spec`; gives the place after it, or i when there is none.
std::size_t ReadField(std::string_view s, std::size_t i, std::string& spec) {
  std::size_t j = i;
  spec = "%";
  if (j < s.size() && s[j] == ':') ++j;
  while (j < s.size() && (s[j] == '-' || s[j] == '+' || s[j] == '#' || s[j] == ' ')) {
    if (j == i && (s[j] == '-' || s[j] == '+')) return i;  // the operators, without a ':'
    spec += s[j++];
  }
  auto number = [&](std::string& into) {
    int n = 0;
    while (j < s.size() && IsDigit(s[j])) {
      if (s[j] == '0' && n == 0 && into.empty()) into += '0';  // the zero flag
      n = n * 10 + (s[j++] - '0');
      if (n > kMostWidth) n = kMostWidth;
    }
    return n;
  };
  std::string zero;
  const int width = number(zero);
  spec += zero;
  if (width > 0) spec += std::to_string(width);
  if (j < s.size() && s[j] == '.') {
    ++j;
    std::string unused;
    spec += '.';
    spec += std::to_string(number(unused));
  }
  if (j >= s.size()) return i;
  const char conversion = s[j];
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
      conversion != 's') {
    return i;
  }
  spec += conversion == 's' ? 'd' : conversion;
  return j + 1;
}

void PrintField(const std::string& spec, int value, std::string& out) {
  char field[2 * kMostWidth + 32];
  const int length = std::snprintf(field, sizeof field, spec.c_str(), value);
  if (length > 0) out.append(field, std::min(static_cast<std::size_t>(length), sizeof field - 1));
}

// The operators of two operands, the second on top: arithmetic (a division by 0 gives 0),
// bits, comparisons and logic.
bool IsBinary(char code) {
  constexpr std::string_view kBinary = "+-*/m&|^=><AO";
  return kBinary.find(code) != std::string_view::npos;
}

int64_t Binary(char code, int64_t a, int64_t b) {
  switch (code) {
    case '+':
      return a + b;
    case '-':
      return a - b;
    case '*':
      return a * b;
    case '/':
      return b == 0 ? 0 : a / b;
    case 'm':
      return b == 0 ? 0 : a % b;
    case '&':
      return a & b;
    case '|':
      return a | b;
    case '^':
      return a ^ b;
    case '=':
      return a == b;
    case '>':
      return a > b;
    case '<':
      return a < b;
    case 'A':
      return a && b;
    default:
      return a || b;
  }
}

// One run of a template: its parameters, variables, stack and output.
struct Run {
  std::string_view s;
  std::size_t i = 0;  // the next byte of the template
  int p[9] = {};
  int dynamicVariables[26] = {};
  int staticVariables[26] = {};
  Machine m;
  std::string out;

  char Next() const { return i < s.size() ? s[i] : '\0'; }

  // %P and %g with the variable's letter that follows: a to z, or A to Z.
  void Variable(char code) {
    const char name = Next();
    int* variable = nullptr;
    if (name >= 'a' && name <= 'z') variable = &dynamicVariables[name - 'a'];
    if (name >= 'A' && name <= 'Z') variable = &staticVariables[name - 'A'];
    if (variable == nullptr) return;
    code == 'P' ? void(*variable = m.Pop()) : m.Push(*variable);
    ++i;
  }

  // %'c': the character's code.
  void Character() {
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      m.Push(static_cast<unsigned char>(Next()));
      i += 2;
    }
  }

  // %{nn}: the number, at most INT32_MAX.
  void Number() {
    int64_t value = 0;
    std::size_t j = i;
    while (j < s.size() && IsDigit(s[j])) {
      value = value * 10 + (s[j++] - '0');
      if (value > INT32_MAX) value = INT32_MAX;
    }
    if (j < s.size() && s[j] == '}') {
      m.Push(static_cast<int>(value));
      i = j + 1;
    }
  }

  // %c: the character of the value; a NUL would end the string where the terminal library
  // keeps it, so 0 is sent as 0200.
  void PutCharacter() {
    const int value = m.Pop();
    out += static_cast<char>(value == 0 ? 0200 : value);
  }

  // %d, the usual field, without the printf machinery; another printf-style field; else a code
  // that means nothing here, passed over.
  void PutField(char code) {
    if (code == 'd') {
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, m.Pop()).ptr;
      out.append(digits, end);
      return;
    }
    std::string spec;
    const std::size_t after = ReadField(s, i - 1, spec);
    if (after == i - 1) return;
    PrintField(spec, m.Pop(), out);
    i = after;
  }

  // The code after a %, at s[i - 1].
  void Code(char code) {
    if (IsBinary(code)) {
      const int64_t b = m.Pop();
      const int64_t a = m.Pop();
      m.Push(Wrapped(Binary(code, a, b)));
      return;
    }
    switch (code) {
      case '%':
        out += '%';
        break;
      case 'c':
        PutCharacter();
        break;
      case 'p':
        if (Next() >= '1' && Next() <= '9') m.Push(p[s[i++] - '1']);
        break;
      case 'P':
      case 'g':
        Variable(code);
        break;
      case '\'':
        Character();
        break;
      case '{':
        Number();
        break;
      case 'l':
        m.Pop();
        m.Push(0);  // the parameters are numbers, not strings
        break;
      case '!':
        m.Push(!m.Pop());
        break;
      case '~':
        m.Push(~m.Pop());
        break;
      case 'i':
        p[0] = Wrapped(int64_t{p[0]} + 1);
        p[1] = Wrapped(int64_t{p[1]} + 1);
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (m.Pop() == 0) i = SkipPart(s, i, true);
        break;
      case 'e':
        i = SkipPart(s, i, false);
        break;
      default:
        PutField(code);
        break;
    }
  }
};

}  // namespace

std::string FormatParameters(std::string_view s, std::initializer_list<int> parameters) {
  Run run;
  run.s = s;
  int given = 0;
  for (int value : parameters) {
    if (given < 9) run.p[given++] = value;
  }
  // A string that names no parameter (written for termcap) takes them from the stack, the
  // first on top.
  if (s.find("%p") == std::string_view::npos) {
    for (int n = 8; n >= 0; --n) run.m.Push(run.p[n]);
  }
  while (run.i < s.size() && run.out.size() < kMostOutput) {
    if (s[run.i] != '%') {
      run.out += s[run.i++];
      continue;
    }
    if (run.i + 1 >= s.size()) break;
    const char code = s[run.i + 1];
    run.i += 2;
    run.Code(code);
  }
  if (run.out.size() > kMostOutput) run.out.resize(kMostOutput);
  return std::move(run.out);
}

}  // namespace host
