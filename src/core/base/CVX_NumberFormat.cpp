// SPDX-License-Identifier: GPL-3.0-or-later
// The general number format.
#include "base/CVX_NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cvx {

// Rounds once through printf's %Le to `digits` significant digits, takes the digits and decimal
// exponent back from that text, then lays them out in fixed or exponent form.
std::string FormatGeneral(Extended value, int digits, bool decimalComma) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  digits = std::clamp(digits, 1, 18);
  char buffer[64];
  // E.g. 123.456 with 4 digits prints "1.235e+02": mantissa "1235", exponent 2, giving "123.5".
  std::snprintf(buffer, sizeof buffer, "%.*Le", digits - 1, value);
  const std::string text(buffer);
  const bool negative = text[0] == '-';
  const std::size_t e = text.find('e');
  std::string mantissa;
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') mantissa.push_back(text[i]);
  }
  const int exponent = std::atoi(text.c_str() + e + 1);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  const char separator = decimalComma ? ',' : '.';
  std::string out = negative ? "-" : "";
  // E.g. 1.5e-7 gives "1.5E-7"; 12346 with 4 digits has exponent 4, so it becomes "1.235E4".
  if (exponent < -5 || exponent >= digits) {
    out += mantissa[0];
    if (mantissa.size() > 1) {
      out += separator;
      out.append(mantissa, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    // Digits before the separator; 1200 with 6 digits has mantissa "12" and exponent 3, padded to
    // "1200".
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    std::string integer = mantissa.substr(0, std::min(whole, mantissa.size()));
    integer.resize(whole, '0');
    out += integer;
    if (mantissa.size() > whole) {
      out += separator;
      out.append(mantissa, whole, std::string::npos);
    }
  } else {
    // Exponents -1 to -5: 0.00012 has exponent -4, so three zeros follow "0." and then "12".
    out += '0';
    out += separator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += mantissa;
  }
  return out;
}

}  // namespace cvx
