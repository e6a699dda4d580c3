/*
 * Turns text into HTML in three layers, each built on the one before: characters become entities,
 * then white space becomes markup, then a format string has its literal parts and its arguments
 * put through the second layer separately. The order matters: markup is added only after escaping,
 * because text escaped twice would show its entities as words. No state is kept between calls.
 */
#include "app/GUI.HtmlText.h"

#include <algorithm>
#include <cstring>

std::string HtmlText(std::string_view Text) {
  std::string S;
  S.reserve(Text.size() + Text.size() / 8);
  for (char C : Text) {
    switch (C) {
      case '&': S += "&amp;"; break;
      case '<': S += "&lt;"; break;
      case '>': S += "&gt;"; break;
      case '"': S += "&quot;"; break;
      default: S += C;
    }
  }
  return S;
}

std::string PlainHtml(std::string_view Text) {
  const std::string Escaped = HtmlText(Text);
  // Line breaks of any style become LF, tabs four blanks.
  std::string Lines;
  Lines.reserve(Escaped.size());
  for (size_t I = 0; I < Escaped.size(); ++I) {
    const char C = Escaped[I];
    if (C == '\r') {
      Lines += '\n';
      if (I + 1 < Escaped.size() && Escaped[I + 1] == '\n') ++I;
    } else if (C == '\t') {
      Lines += "    ";
    } else {
      Lines += C;
    }
  }
  std::string S;
  S.reserve(Lines.size() + Lines.size() / 4);
  for (size_t I = 0; I < Lines.size(); ++I) {
    // Tabs are blanks by now, so one tab gives two pairs; three blanks give one pair and a plain
    // blank.
    if (Lines[I] == ' ' && I + 1 < Lines.size() && Lines[I + 1] == ' ') {
      S += " &nbsp;";
      ++I;
    } else if (Lines[I] == '\n') {
      S += "<br>";
    } else {
      S += Lines[I];
    }
  }
  return S;
}

std::string FormatHtml(std::string_view Fmt, std::span<const TFormatArg> Args) {
  static constexpr char CONVERSIONS[] = "DEFGMNPSUXdefgmnpsux";
  std::string Out, Literal;
  size_t Arg = 0;
  size_t I = 0;
  while (I < Fmt.size()) {
    if (Fmt[I] != '%') {
      Literal += Fmt[I++];
      continue;
    }
    if (I + 1 < Fmt.size() && Fmt[I + 1] == '%') {
      Literal += '%';
      I += 2;
      continue;
    }
    size_t J = I + 1;
    // An explicit index: digits and a colon.
    size_t D = J;
    while (D < Fmt.size() && Fmt[D] >= '0' && Fmt[D] <= '9') ++D;
    // The cap keeps a long run of digits a huge index instead of letting it wrap round to a small
    // one.
    if (D > J && D < Fmt.size() && Fmt[D] == ':') {
      Arg = 0;
      for (size_t K = J; K < D; ++K) Arg = std::min<size_t>(Arg * 10 + static_cast<size_t>(Fmt[K] - '0'), 1u << 30);
      J = D + 1;
    }
    size_t End = J;
    while (End < Fmt.size() && std::strchr(CONVERSIONS, Fmt[End]) == nullptr) ++End;
    const std::string_view Rest = Fmt.substr(J, End < Fmt.size() ? End + 1 - J : End - J);
    // Format sees one specifier at a time, so the running index is written into it: in "%s: %d"
    // the second becomes "%1:d".
    const std::string Spec = "%" + std::to_string(Arg) + ":" + std::string(Rest);
    Out += PlainHtml(Literal);
    Literal.clear();
    Out += "<b>" + PlainHtml(Format(Spec, Args)) + "</b>";
    // A '*' takes an argument of its own: after "%*d" at index 0 the next specifier starts at 2.
    size_t Stars = 0;
    for (char C : Rest) Stars += C == '*';
    Arg += 1 + Stars;
    I = End < Fmt.size() ? End + 1 : End;
  }
  return Out + PlainHtml(Literal);
}

std::string FormatHtml(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  return FormatHtml(Fmt, std::span<const TFormatArg>(Args.begin(), Args.size()));
}
