// Short texts for declared values, so that test tables can state expectations as one string:
// "10px", "50%", "7" (no unit), "kw3" (predefined keyword 3), "10px+5%" (calc), "min(10px|30%)",
// "rgba(255,0,0,128)", "currentcolor", "inherit", "int:3", "float:0.5", "str:...", "tokens:...".
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.Style.h"

// Turns parsed style values into short, stable texts for test tables. ValueText picks the form by
// the value's kind and leaves lengths to LengthText and colours to ColorText, with the numbers in
// lengths and floats written by NumberText. ValueTokens goes the other way and gives the component
// tokens of a value text.
inline std::string NumberText(float V) {
  char Buf[32];
  // Without a precision to_chars writes the shortest text that reads back as the same float, so
  // 0.1f gives "0.1". It adds no terminating zero, hence the length from R.ptr.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

// A zero part is left out: (0, 30) gives "30%", (10, 5) gives "10px+5%" and (0, 0) gives "0px".
inline std::string TermText(float Px, float Percent) {
  if (Percent == 0) return NumberText(Px) + "px";
  if (Px == 0) return NumberText(Percent) + "%";
  return NumberText(Px) + "px+" + NumberText(Percent) + "%";
}

inline std::string LengthText(const TBriselCssLength& L) {
  // Indexed by the numeric value of TBriselCssUnits, so the order must follow that enum.
  static constexpr std::string_view Units[] = {"",   "%",  "in",  "cm",  "mm",  "em",    "ex",    "pt",
                                               "pc", "px", "vw",  "vh",  "vmin", "vmax", "rem",  "ch",
                                               "fr", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax", "calc"};
  if (L.IsPredefined()) return "kw" + std::to_string(L.Predef());
  if (L.IsMath()) {
    std::string S = L.MathKind == TBriselMathKind::mkMin ? "min(" : L.MathKind == TBriselMathKind::mkMax ? "max(" : "clamp(";
    for (int32_t I = 0; I < L.MathCount; ++I) {
      if (I > 0) S += '|';
      S += I == 0 ? TermText(L.Value, L.PercentCoeff) : TermText(L.MathValues[I - 1], L.MathPercents[I - 1]);
    }
    return S + ")";
  }
  // Calc shows both parts even when one is 0, so it can't be mistaken for a plain length.
  if (L.Units() == TBriselCssUnits::cssUnitsCalc) return NumberText(L.Val()) + "px+" + NumberText(L.CalcPercentCoeff()) + "%";
  return NumberText(L.Val()) + std::string(Units[static_cast<size_t>(L.Units())]);
}

inline std::string ColorText(const TBriselWebColor& C) {
  if (C.IsCurrentColor) return "currentcolor";
  return "rgba(" + std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," +
         std::to_string(C.A) + ")";
}

inline std::string ValueText(const TBriselPropertyValue& V) {
  using K = TBriselPropertyValueKind;
  std::string S;
  switch (V.Kind) {
    // Returns at once, so an invalid value never gets the " !" mark.
    case K::pvkInvalid: return "none";
    case K::pvkInherit: S = "inherit"; break;
    case K::pvkInt: S = "int:" + std::to_string(V.IntValue); break;
    case K::pvkLength: S = LengthText(V.LengthValue); break;
    case K::pvkFloat: S = "float:" + NumberText(V.FloatValue); break;
    case K::pvkColor: S = ColorText(V.ColorValue); break;
    case K::pvkString: S = "str:" + V.StrValue; break;
    case K::pvkStringVec:
      S = "strs:";
      for (size_t I = 0; I < V.StringVec.size(); ++I) S += (I ? "|" : "") + V.StringVec[I];
      break;
    case K::pvkTokenVec:
      // HasVar is tested first, so a value with both flags reads "var:".
      S = std::string(V.HasVar ? "var:" : V.DeferredCalc ? "calc:" : "tokens:") +
          BriselCssGetRepr(V.TokenVec, 0, -1, true);
      break;
    default: S = "kind" + std::to_string(static_cast<int>(V.Kind)); break;
  }
  return V.Important ? S + " !" : S;
}

// Component values of a value text with all whitespace removed, as the style store reads them.
inline TBriselCssTokenList ValueTokens(std::string_view Text) {
  return BriselCssNormalizeStr(Text, cssNormComponentize | cssNormRemoveWhitespace);
}
