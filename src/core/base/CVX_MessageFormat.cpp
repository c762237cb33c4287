// SPDX-License-Identifier: GPL-3.0-or-later
// Argument substitution for message texts.
#include "base/CVX_MessageFormat.h"

namespace cvx {

namespace {

// Shared by both FormatText overloads; TArgs only needs begin(), end() and elements with Text().
// One pass over `text`, with `next` advancing only when an argument is actually used.
template <typename TArgs>
std::string Substitute(std::string_view text, const TArgs& args) {
  std::string out;
  out.reserve(text.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '%' as the last character has no directive letter after it, so it is copied as is.
    if (c != '%' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char d = text[i + 1];
    if (d == '%') {
      out.push_back('%');
      ++i;
    } else if ((d == 's' || d == 'd') && next != args.end()) {
      out += next->Text();
      ++next;
      ++i;
    } else {
      // Only the '%' is copied; the next character goes out on the following iteration, so "%x"
      // and a surplus "%s" stay unchanged, e.g. "%s and %s" with the single argument "a" gives "a
      // and %s".
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string FormatText(std::string_view text, std::initializer_list<TFormatArg> args) {
  return Substitute(text, args);
}

std::string FormatText(std::string_view text, const std::vector<TFormatArg>& args) {
  return Substitute(text, args);
}

std::vector<std::string> FormatDirectives(std::string_view text) {
  std::vector<std::string> directives;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char d = text[i + 1];
    if (d == 's' || d == 'd') directives.push_back(std::string{'%', d});
    // Skipping the second character keeps an escaped "%%s" from counting, e.g. "%%s %d" gives
    // {"%d"}.
    ++i;  // "%%" and "%x" are consumed as a pair
  }
  return directives;
}

}  // namespace cvx
