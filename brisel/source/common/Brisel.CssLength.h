// TBriselCssLength: a CSS length with its unit, including calc() sums and min()/max()/clamp()
// reduced to pixel-plus-percentage operands; the style engine creates them, the layout engine
// resolves them against containing-block sizes.
#pragma once

#include <cstdint>
#include <span>

enum class TBriselCssUnits : uint8_t {
  cssUnitsNone, cssUnitsPercentage, cssUnitsIn, cssUnitsCm, cssUnitsMm, cssUnitsEm, cssUnitsEx,
  cssUnitsPt, cssUnitsPc, cssUnitsPx, cssUnitsVw, cssUnitsVh, cssUnitsVmin, cssUnitsVmax,
  cssUnitsRem, cssUnitsCh, cssUnitsFr, cssUnitsCqw, cssUnitsCqh, cssUnitsCqi, cssUnitsCqb,
  cssUnitsCqmin, cssUnitsCqmax, cssUnitsCalc
};

enum class TBriselMathKind : uint8_t { mkNone, mkMin, mkMax, mkClamp };

struct TBriselCssLength {
  float Value = 0;
  float PercentCoeff = 0;
  int32_t FPredef = 0;
  TBriselCssUnits FUnits = TBriselCssUnits::cssUnitsNone;
  bool FIsPredefined = false;
  TBriselMathKind MathKind = TBriselMathKind::mkNone;
  int32_t MathCount = 0;
  float MathValues[2] = {0, 0};
  float MathPercents[2] = {0, 0};

  static TBriselCssLength Create(float Value, TBriselCssUnits Units);
  // calc(Px + Percent%), normalised to a plain px or % length where one part is 0.
  static TBriselCssLength CreateCalc(float Px, float Percent);
  // At most three operands are kept; the creator passes no more.
  static TBriselCssLength CreateMath(TBriselMathKind Kind, std::span<const float> Values,
                                     std::span<const float> Percents);
  static TBriselCssLength PredefValue(int32_t Index);

  void SetValue(float AValue, TBriselCssUnits Units);
  void SetPredef(int32_t Index);

  bool IsPredefined() const { return FIsPredefined; }
  int32_t Predef() const { return FIsPredefined ? FPredef : 0; }
  float Val() const { return FIsPredefined ? 0 : Value; }
  TBriselCssUnits Units() const { return FUnits; }
  float CalcPercentCoeff() const { return PercentCoeff; }
  bool IsCalc() const {
    return FUnits == TBriselCssUnits::cssUnitsCalc && MathKind == TBriselMathKind::mkNone;
  }
  bool IsMath() const { return MathKind != TBriselMathKind::mkNone; }
  bool PercentRelative() const;
  // Resolves against a base size in pixels; the result is always sanitised.
  float CalcPercent(float Base) const;
};

struct TBriselCssSize {
  TBriselCssLength Width;
  TBriselCssLength Height;
  static TBriselCssSize Create(const TBriselCssLength& Width, const TBriselCssLength& Height) {
    return TBriselCssSize{Width, Height};
  }
};

// The percentages of the background position keywords left, right, top, bottom, center.
inline constexpr float BackgroundPositionPercentages[5] = {0, 100, 0, 100, 50};
// The widths in px of the border width keywords thin, medium, thick.
inline constexpr float BorderWidthValues[3] = {1, 3, 5};
// The width of a medium border: the initial border and outline width.
inline constexpr float BorderWidthMediumValue = 3.0f;

// Every field equal, floats bit for bit (so -0 and 0 differ, and a NaN equals the same NaN):
// equal lengths compute and lay out alike.
bool BriselSameLength(const TBriselCssLength& A, const TBriselCssLength& B);
// NaN becomes 0; values are clamped to ±10,000,000 (infinities included).
float SanitizePixels(float V);
// in, cm, mm, pt and pc to pixels at 96 per inch; every other unit gives false and Px = 0.
bool AbsoluteUnitsToPixels(float Value, TBriselCssUnits Units, float& Px);
