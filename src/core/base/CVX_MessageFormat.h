// SPDX-License-Identifier: GPL-3.0-or-later
// Substitution of arguments into message texts.  A catalogue text is data, never a format
// string handed to printf: "%s" and "%d" take the next argument's text, "%%" gives "%", and
// everything else, including a directive for which no argument is left, stays as it is.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cvx {

// One argument, kept as the text it will be shown as.
class TFormatArg {
 public:
  TFormatArg(std::string_view text) : m_text(text) {}
  TFormatArg(const char* text) : m_text(text ? text : "") {}
  TFormatArg(const std::string& text) : m_text(text) {}
  template <std::integral T>
  TFormatArg(T value) : m_text(std::to_string(value)) {}

  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

// `text` with its "%s" and "%d" directives replaced, in order, by `args`.  Surplus arguments
// are ignored; surplus directives are left unchanged.  Reads nothing beyond `args`.
std::string FormatText(std::string_view text, std::initializer_list<TFormatArg> args);
std::string FormatText(std::string_view text, const std::vector<TFormatArg>& args);

// The "%s" and "%d" directives of `text` in order ("%%" is not a directive), e.g. {"%s", "%d"}.
// Translations must keep the directives of their English text.
std::vector<std::string> FormatDirectives(std::string_view text);

}  // namespace cvx
