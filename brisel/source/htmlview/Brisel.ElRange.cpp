/*
 * Keeps a slider's number and paints it. The attributes seed the value, keys and mouse change it,
 * and each change ends in ClampValue, so the painter can turn the value into a thumb position
 * without looking at the step grid. Pointer code and painter share one geometry: the thumb is a
 * circle as high as the box, so its centre travels from half a height inside the left edge to half
 * a height inside the right edge.
 */
#include "brisel/source/htmlview/Brisel.ElRange.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElInput.h"
#include "brisel/source/htmlview/Brisel.ElProgress.h"
#include "brisel/source/htmlview/Brisel.RenderInput.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

constexpr TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B) { return TBriselWebColor::Create(R, G, B, 255); }

constexpr uint16_t KeyPageUp = 33, KeyPageDown = 34, KeyEnd = 35, KeyHome = 36;
constexpr uint16_t KeyLeft = 37, KeyUp = 38, KeyRight = 39, KeyDown = 40;

}  // namespace

// The order matters: the maximum is checked against the minimum, the default value needs both, and
// ClampValue needs all of them and the step.
void TBriselElRange::TakeAttributes() {
  if (HasAttr("disabled")) SetPseudoClass(bsid_disabled, true);
  FMin = BriselGaugeAttrFloat(*this, "min", 0);
  // A maximum below the minimum is raised to it: min 50 with max 20 leaves the range 50 to 50.
  // ClampValue relies on this, since std::clamp requires its low bound not to exceed the high one.
  FMax = std::max(BriselGaugeAttrFloat(*this, "max", 100), FMin);
  FStepAny = BriselStrEqualNoCase(BriselTrim(GetAttr("step", ""), " \n\r\t\f"), "any");
  FStep = BriselGaugeAttrFloat(*this, "step", 1);
  // ClampValue divides by the step, so it must stay above 0.
  if (FStep <= 0) FStep = 1;
  FValue = BriselGaugeAttrFloat(*this, "value", FMin + (FMax - FMin) / 2);
  ClampValue();
}

void TBriselElRange::ClampValue() {
  FValue = std::clamp(FValue, FMin, FMax);
  if (!FStepAny) {
    // Steps count from the minimum, not from 0: with min 3 and step 5 the grid is 3, 8, 13, and 14
    // gives 2.2 steps, so 13. With min 0, max 11 and step 4, the value 11 gives 2.75 steps, rounds
    // to 12, is past the maximum and falls back to 8.
    const double Steps = (static_cast<double>(FValue) - FMin) / FStep;
    // Far beyond the grid's resolution rounding means nothing; the value stays as it is.
    if (std::fabs(Steps) < 1e9) {
      // Rounds to the nearest step, halves to even (the default rounding mode).
      FValue = static_cast<float>(FMin + std::nearbyint(Steps) * FStep);
      // Past the maximum: the last step that fits.
      if (FValue > FMax)
        FValue = static_cast<float>(FMin + std::trunc((static_cast<double>(FMax) - FMin) / FStep) * FStep);
    }
  }
  FValue = std::clamp(FValue, FMin, FMax);
}

float TBriselElRange::ArrowStep() const {
  if (!FStepAny) return FStep;
  const float Step = (FMax - FMin) / 100;
  return Step > 0 ? Step : 1;
}

// Moves may overshoot either end or leave the grid, as ClampValue repairs both: from 49 in 0 to
// 100 with step 7, Page Up gives 59, which snaps to 56. A handled key returns true even when the
// value stays the same.
bool TBriselElRange::OnKeyDown(uint16_t Key, TShiftState) {
  if (IsEffectivelyDisabled()) return false;
  switch (Key) {
    case KeyPageUp: FValue += (FMax - FMin) / 10; break;
    case KeyPageDown: FValue -= (FMax - FMin) / 10; break;
    case KeyEnd: FValue = FMax; break;
    case KeyHome: FValue = FMin; break;
    case KeyLeft: case KeyDown: FValue -= ArrowStep(); break;
    case KeyUp: case KeyRight: FValue += ArrowStep(); break;
    default: return false;
  }
  ClampValue();
  return true;
}

float TBriselElRange::LocalMouseX(float DocX) const {
  const TBriselRenderItem* Item = GetRenderItem();
  if (!Item) return DocX;
  float X = 0, Y = 0;
  Item->DocumentOrigin(X, Y);
  return DocX - X;
}

// The inverse of the thumb placement in Draw. In a 160 × 16 box the radius is 8 and the span 144,
// so x 80 gives the middle of the range, and x 8 or less gives the minimum.
void TBriselElRange::SetValueFromLocalX(float LocalX) {
  const TBriselRenderItem* Item = GetRenderItem();
  if (!Item) return;
  const float R = Item->Pos.Height / 2;
  const float Span = Item->Pos.Width - 2 * R;
  // A box no wider than it is high leaves the thumb no room to travel; the value stays and the
  // division below is avoided.
  if (!(Span > 0)) return;
  const float F = std::clamp((LocalX - R) / Span, 0.0f, 1.0f);
  FValue = FMin + (FMax - FMin) * F;
  ClampValue();
}

bool TBriselElRange::OnLButtonDown() {
  if (IsEffectivelyDisabled() || !FDocument) return false;
  FDocument->SetFocus(this);
  SetValueFromLocalX(LocalMouseX(FDocument->FMouseDownX));
  return true;
}

bool TBriselElRange::OnMouseDrag(float X, float) {
  if (IsEffectivelyDisabled()) return false;
  SetValueFromLocalX(LocalMouseX(X));
  return true;
}

void TBriselElRange::GetContentSize(TBriselSize& Size, float) { Size = TBriselSize::Create(160, 16); }

void TBriselElRange::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  TBriselCanvas* Canvas = BriselFormControlCanvas(*this);
  if (!Canvas || !Item) return;
  TBriselPosition Box = Item->Pos;
  Box.X += X;
  Box.Y += Y;
  if (Clip && !Box.DoesIntersect(*Clip)) return;
  if (Box.Width <= 0 || Box.Height <= 0) return;
  const bool Disabled = IsEffectivelyDisabled();
  const TBriselWebColor Track = Disabled ? Rgb(220, 220, 220) : Rgb(200, 200, 200);
  const TBriselWebColor Fill = Disabled ? Rgb(190, 190, 190) : Rgb(0, 112, 201);
  const TBriselWebColor Face = Disabled ? Rgb(235, 235, 235) : Rgb(255, 255, 255);
  const TBriselWebColor Ring = Disabled ? Rgb(190, 190, 190) : Rgb(150, 150, 150);
  const float R = Box.Height / 2;
  const float Cy = Box.Y + Box.Height / 2;
  const float T = std::max(2.0f, Box.Height / 4);
  const float TrackTop = Cy - T / 2;
  const float Span = std::max(0.0f, Box.Width - 2 * R);
  // An empty range would divide 0 by 0, so its thumb rests at the left end.
  const float F = FMin < FMax ? std::clamp((FValue - FMin) / (FMax - FMin), 0.0f, 1.0f) : 0;
  const float Tx = Box.X + R + Span * F;
  Canvas->FillRoundedRect(Box.X, TrackTop, Box.Width, T, T / 2, Track);
  // The filled part ends at the thumb's centre; the thumb is painted afterwards and covers that
  // end.
  if (Tx > Box.X) Canvas->FillRoundedRect(Box.X, TrackTop, Tx - Box.X, T, T / 2, Fill);
  Canvas->FillEllipse(Tx - R, Cy - R, 2 * R, 2 * R, Ring);
  // The face is 1 px smaller on every side, which leaves the ring visible. At a radius of 1 or
  // less nothing would remain of it.
  if (R > 1) Canvas->FillEllipse(Tx - R + 1, Cy - R + 1, 2 * R - 2, 2 * R - 2, Face);
}

std::unique_ptr<TBriselRenderItem> TBriselElRange::CreateRenderItem(TBriselRenderItem* ParentItem) {
  return TBriselRenderInput::Create(this, ParentItem);
}
