#include "platform/host/terminal/terminfo_parameters.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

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

}  // namespace

std::string FormatParameters(std::string_view s, std::initializer_list<int> parameters) {
  int p[9] = {};
  int given = 0;
  for (int value : parameters) {
    if (given < 9) p[given++] = value;
  }
  int dynamicVariables[26] = {};
  int staticVariables[26] = {};
  Machine m;
  // A string that names no parameter (written for termcap) takes them from the stack, the
  // first on top.
  if (s.find("%p") == std::string_view::npos) {
    for (int n = 8; n >= 0; --n) m.Push(p[n]);
  }
  std::string out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < kMostOutput) {
    if (s[i] != '%') {
      out += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char code = s[i + 1];
    i += 2;
    const char next = i < s.size() ? s[i] : '\0';
    switch (code) {
      case '%':
        out += '%';
        break;
      case 'c': {
        // A NUL would end the string where the terminal library keeps it: 0 is sent as 0200.
        const int value = m.Pop();
        out += static_cast<char>(value == 0 ? 0200 : value);
        break;
      }
      case 'p':
        if (next >= '1' && next <= '9') {
          m.Push(p[next - '1']);
          ++i;
        }
        break;
      case 'P':
      case 'g':
        if (next >= 'a' && next <= 'z') {
          int& variable = dynamicVariables[next - 'a'];
          code == 'P' ? void(variable = m.Pop()) : m.Push(variable);
          ++i;
        } else if (next >= 'A' && next <= 'Z') {
          int& variable = staticVariables[next - 'A'];
          code == 'P' ? void(variable = m.Pop()) : m.Push(variable);
          ++i;
        }
        break;
      case '\'':
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          m.Push(static_cast<unsigned char>(next));
          i += 2;
        }
        break;
      case '{': {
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
        break;
      }
      case 'l':
        m.Pop();
        m.Push(0);  // the parameters are numbers, not strings
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O': {
        const int64_t b = m.Pop();
        const int64_t a = m.Pop();
        int64_t r = 0;
        switch (code) {
          case '+':
            r = a + b;
            break;
          case '-':
            r = a - b;
            break;
          case '*':
            r = a * b;
            break;
          case '/':
            r = b == 0 ? 0 : a / b;
            break;
          case 'm':
            r = b == 0 ? 0 : a % b;
            break;
          case '&':
            r = a & b;
            break;
          case '|':
            r = a | b;
            break;
          case '^':
            r = a ^ b;
            break;
          case '=':
            r = a == b;
            break;
          case '>':
            r = a > b;
            break;
          case '<':
            r = a < b;
            break;
          case 'A':
            r = a && b;
            break;
          default:
            r = a || b;
            break;
        }
        m.Push(Wrapped(r));
        break;
      }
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
      case 'd': {
        // The usual field, without the printf machinery.
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, m.Pop()).ptr;
        out.append(digits, end);
        break;
      }
      default: {
        // A printf-style field, else a code that means nothing here and is passed over.
        std::string spec;
        const std::size_t after = ReadField(s, i - 1, spec);
        if (after != i - 1) {
          PrintField(spec, m.Pop(), out);
          i = after;
        }
        break;
      }
    }
  }
  if (out.size() > kMostOutput) out.resize(kMostOutput);
  return out;
}

}  // namespace host
