#include "dsp/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace tarvex {

std::string FormatGeneral(double value, int precision, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";
  precision = std::max(1, std::min(precision, 17));
  // The digits and the decimal exponent after rounding to precision significant digits.
  // to_chars ignores the C locale (which a GUI application sets from the environment).
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, precision - 1);
  *r.ptr = '\0';
  const char* e = std::strchr(buf, 'e');
  const int exponent = std::atoi(e + 1);
  std::string mantissa;
  for (const char* p = buf; p != e; ++p)
    if (*p != '.') mantissa += *p;
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  std::string out = value < 0 ? "-" : "";
  if (exponent < precision && std::fabs(value) >= 0.00001) {
    if (exponent >= 0) {
      std::string intPart = mantissa.substr(0, std::min<std::size_t>(mantissa.size(), exponent + 1));
      intPart.append(exponent + 1 - intPart.size(), '0');
      out += intPart;
      if (mantissa.size() > static_cast<std::size_t>(exponent + 1)) {
        out += '.';
        out.append(mantissa, static_cast<std::size_t>(exponent + 1), std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += mantissa;
    }
    return out;
  }
  out += mantissa[0];
  if (mantissa.size() > 1) {
    out += '.';
    out.append(mantissa, 1, std::string::npos);
  }
  std::string exp = std::to_string(std::abs(exponent));
  if (static_cast<int>(exp.size()) < digits) exp.insert(0, digits - exp.size(), '0');
  out += "E";
  if (exponent < 0) out += "-";
  return out + exp;
}

std::string ShortestText(float value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace tarvex
