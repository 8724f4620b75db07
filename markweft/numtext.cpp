#include "markweft/numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "markweft/ustring.h"

namespace markweft {

std::string fixedRepr(double x, int decimals) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

std::string floatRepr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in exponent form: "-1.2345e+02".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::size_t epos = sci.find('e');
  int exp = 0;
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // Exponent form outside [1e-4, 1e16): to_chars already writes it with a
  // sign and at least two exponent digits.
  if (exp < -4 || exp >= 16) return sci;

  std::string out;
  std::string_view mant(sci.data(), epos);
  if (mant.front() == '-') {
    out += '-';
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  auto intLen = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, intLen);
    out += '.';
    out.append(digits, intLen);
  }
  return out;
}

namespace {

// Whether an out-of-range decimal text (ASCII, no sign) is too large rather
// than too small: the power of ten of its first non-zero digit decides.
bool overflows(std::string_view body) {
  std::size_t e = body.find_first_of("eE");
  std::string_view mant = body.substr(0, e);
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view es = body.substr(e + 1);
    bool neg = !es.empty() && es[0] == '-';
    if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
    auto r = std::from_chars(es.data(), es.data() + es.size(), exp);
    if (r.ec == std::errc::result_out_of_range) exp = std::numeric_limits<int>::max();
    if (neg) exp = -exp;
  }
  std::size_t dot = mant.find('.');
  std::size_t intLen = dot == std::string_view::npos ? mant.size() : dot;
  long long pos = 0;  // power of ten of the first non-zero digit
  for (std::size_t i = 0; i < mant.size(); ++i) {
    if (mant[i] == '.' || mant[i] == '0') continue;
    pos = i < intLen ? static_cast<long long>(intLen - i - 1) : -static_cast<long long>(i - intLen);
    break;
  }
  return pos + exp > 0;
}

}  // namespace

std::optional<double> parseFloat(std::string_view text) {
  std::string s = strip(text);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::string rest = lowerAscii(std::string_view(s).substr(i));
  if (rest == "inf" || rest == "infinity")
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (rest == "nan") return std::numeric_limits<double>::quiet_NaN();

  // Bring the body to ASCII: digits of any script become "0".."9", a "_"
  // between two digits is dropped; anything else must be ".", "e" or a sign
  // of the exponent.
  std::string body;
  bool prevDigit = false;
  while (i < s.size()) {
    if (s[i] == '_') {
      std::size_t j = i + 1;
      bool nextDigit = j < s.size() && digitValue(nextCodePoint(s, j)) >= 0;
      if (!prevDigit || !nextDigit) return std::nullopt;
      ++i;
      prevDigit = false;
      continue;
    }
    char32_t c = nextCodePoint(s, i);
    int d = digitValue(c);
    if (d >= 0) {
      body += static_cast<char>('0' + d);
      prevDigit = true;
      continue;
    }
    if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
    body += static_cast<char>(c);
    prevDigit = false;
  }
  if (body.empty() || !(isAsciiDigit(body[0]) || body[0] == '.')) return std::nullopt;

  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range)
    v = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc())
    return std::nullopt;
  return neg ? -v : v;
}

}  // namespace markweft
