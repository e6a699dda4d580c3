/*
 * Builds CSS lengths, resolves them to pixels and compares them. A length is in one of four forms:
 * predefined keyword, math function, calc sum, or plain number with a unit. The form is told by
 * FIsPredefined first, then MathKind, then FUnits, and PercentRelative and CalcPercent both test
 * in that order. Font-relative and viewport units are not converted here.
 */
#include "brisel/source/common/Brisel.CssLength.h"

#include <algorithm>
#include <bit>
#include <cmath>

TBriselCssLength TBriselCssLength::Create(float Value, TBriselCssUnits Units) {
  TBriselCssLength L;
  L.Value = Value;
  L.FUnits = Units;
  return L;
}

// With both parts 0 the first test wins and the result is 0px, which is not percent-relative.
TBriselCssLength TBriselCssLength::CreateCalc(float Px, float Percent) {
  if (Percent == 0) return Create(Px, TBriselCssUnits::cssUnitsPx);
  if (Px == 0) return Create(Percent, TBriselCssUnits::cssUnitsPercentage);
  TBriselCssLength L = Create(Px, TBriselCssUnits::cssUnitsCalc);
  L.PercentCoeff = Percent;
  return L;
}

// The first operand goes into Value and PercentCoeff, the second and third into MathValues and
// MathPercents at index 0 and 1. The shorter span is padded with zeros: min(50%, 300px) can be
// passed as Values {0, 300} and Percents {50}.
TBriselCssLength TBriselCssLength::CreateMath(TBriselMathKind Kind, std::span<const float> Values,
                                              std::span<const float> Percents) {
  TBriselCssLength L;
  L.FUnits = TBriselCssUnits::cssUnitsCalc;
  L.MathKind = Kind;
  const size_t Count = std::min<size_t>(3, std::max(Values.size(), Percents.size()));
  L.MathCount = static_cast<int32_t>(Count);
  auto ValueAt = [&](size_t I) { return I < Values.size() ? Values[I] : 0.0f; };
  auto PercentAt = [&](size_t I) { return I < Percents.size() ? Percents[I] : 0.0f; };
  if (Count >= 1) {
    L.Value = ValueAt(0);
    L.PercentCoeff = PercentAt(0);
  }
  for (size_t I = 1; I < Count; ++I) {
    L.MathValues[I - 1] = ValueAt(I);
    L.MathPercents[I - 1] = PercentAt(I);
  }
  return L;
}

TBriselCssLength TBriselCssLength::PredefValue(int32_t Index) {
  TBriselCssLength L;
  L.FIsPredefined = true;
  L.FPredef = Index;
  return L;
}

void TBriselCssLength::SetValue(float AValue, TBriselCssUnits Units) {
  Value = AValue;
  FUnits = Units;
  PercentCoeff = 0;
  FIsPredefined = false;
  MathKind = TBriselMathKind::mkNone;
  MathCount = 0;
  MathValues[0] = MathValues[1] = 0;
  MathPercents[0] = MathPercents[1] = 0;
}

// Value and FUnits keep their old contents; Val() and CalcPercent hide the old number by giving 0
// while FIsPredefined is set.
void TBriselCssLength::SetPredef(int32_t Index) {
  FIsPredefined = true;
  FPredef = Index;
  PercentCoeff = 0;
  MathKind = TBriselMathKind::mkNone;
  MathCount = 0;
  MathValues[0] = MathValues[1] = 0;
  MathPercents[0] = MathPercents[1] = 0;
}

bool TBriselCssLength::PercentRelative() const {
  if (FIsPredefined) return false;
  // Looks at the coefficients of all three operands; unused ones are 0 when the length comes from
  // CreateMath.
  if (IsMath()) return PercentCoeff != 0 || MathPercents[0] != 0 || MathPercents[1] != 0;
  if (FUnits == TBriselCssUnits::cssUnitsPercentage) return true;
  if (FUnits == TBriselCssUnits::cssUnitsCalc) return PercentCoeff != 0;
  return false;
}

float TBriselCssLength::CalcPercent(float Base) const {
  float R;
  if (FIsPredefined) {
    R = 0;
  } else if (IsMath()) {
    const float Ops[3] = {Value + Base * PercentCoeff / 100,
                          MathValues[0] + Base * MathPercents[0] / 100,
                          MathValues[1] + Base * MathPercents[1] / 100};
    // At least one operand is used, so a math length created from empty spans resolves to 0.
    const int32_t Count = std::clamp<int32_t>(MathCount, 1, 3);
    switch (MathKind) {
      case TBriselMathKind::mkMin:
        R = Ops[0];
        for (int32_t I = 1; I < Count; ++I) R = std::min(R, Ops[I]);
        break;
      case TBriselMathKind::mkMax:
        R = Ops[0];
        for (int32_t I = 1; I < Count; ++I) R = std::max(R, Ops[I]);
        break;
      default:  // clamp(min, preferred, max)
        // The minimum wins over the maximum when they conflict: operands 300, 200, 100 give
        // max(300, min(200, 100)) = 300. MathCount is not consulted, so an operand left out counts
        // as 0.
        R = std::max(Ops[0], std::min(Ops[1], Ops[2]));
        break;
    }
  } else if (FUnits == TBriselCssUnits::cssUnitsCalc) {
    R = Value + Base * PercentCoeff / 100;
  } else if (FUnits == TBriselCssUnits::cssUnitsPercentage) {
    R = Base * Value / 100;
  } else {
    // The number is returned as it stands, whatever the unit, so 2in gives 2 here; callers convert
    // to pixels first, for example with AbsoluteUnitsToPixels.
    R = Value;
  }
  return SanitizePixels(R);
}

float SanitizePixels(float V) {
  // NaN is tested first because it fails both comparisons below and would be returned unchanged.
  if (std::isnan(V)) return 0;
  if (V > 10000000.0f) return 10000000.0f;
  if (V < -10000000.0f) return -10000000.0f;
  return V;
}

// For example, 12pt gives 12 * 96 / 72 = 16 pixels.
bool AbsoluteUnitsToPixels(float Value, TBriselCssUnits Units, float& Px) {
  switch (Units) {
    case TBriselCssUnits::cssUnitsIn: Px = Value * 96; return true;
    case TBriselCssUnits::cssUnitsCm: Px = Value * 96 / 2.54f; return true;
    case TBriselCssUnits::cssUnitsMm: Px = Value * 96 / 25.4f; return true;
    case TBriselCssUnits::cssUnitsPt: Px = Value * 96 / 72; return true;
    case TBriselCssUnits::cssUnitsPc: Px = Value * 96 / 6; return true;
    default: Px = 0; return false;
  }
}

// Compares field by field rather than as raw memory, because the three one-byte fields are
// followed by a padding byte whose content is unspecified.
bool BriselSameLength(const TBriselCssLength& A, const TBriselCssLength& B) {
  const auto Bits = [](float V) { return std::bit_cast<uint32_t>(V); };
  return Bits(A.Value) == Bits(B.Value) && Bits(A.PercentCoeff) == Bits(B.PercentCoeff) && A.FPredef == B.FPredef &&
         A.FUnits == B.FUnits && A.FIsPredefined == B.FIsPredefined && A.MathKind == B.MathKind &&
         A.MathCount == B.MathCount && Bits(A.MathValues[0]) == Bits(B.MathValues[0]) &&
         Bits(A.MathValues[1]) == Bits(B.MathValues[1]) && Bits(A.MathPercents[0]) == Bits(B.MathPercents[0]) &&
         Bits(A.MathPercents[1]) == Bits(B.MathPercents[1]);
}
static_assert(sizeof(TBriselCssLength) == 36, "a field added to TBriselCssLength needs its place in BriselSameLength");
