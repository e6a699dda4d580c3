/*
 * Paints the progress and meter gauges. Draw lets the base class paint the element, then
 * PrepareGauge finds the canvas and content box and tests the clip, and DrawGauge puts a bar or
 * stripes over a rounded track. The attributes are parsed again at each paint, so the gauges hold
 * no numbers of their own that could go stale. Bar, stripe and meter colour helpers work on plain
 * values and know nothing of elements.
 */
#include "brisel/source/htmlview/Brisel.ElProgress.h"

#include <algorithm>
#include <charconv>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.ElInput.h"
#include "brisel/source/htmlview/Brisel.RenderInput.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

constexpr TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B) { return TBriselWebColor::Create(R, G, B, 255); }

constexpr TBriselWebColor TrackColor = Rgb(230, 230, 230);
constexpr TBriselWebColor AccentColor = Rgb(0, 112, 201);

// The content box of Item moved by (X, Y); false when it is empty.
bool GaugeRect(TBriselRenderItem* Item, float X, float Y, TBriselPosition& Rect) {
  if (!Item) return false;
  Rect = Item->Pos;
  Rect.X += X;
  Rect.Y += Y;
  // Callers rely on both sides being positive, since the corner radius and the stripe width are
  // derived from the height.
  return Rect.Width > 0 && Rect.Height > 0;
}

void DrawTrack(TBriselCanvas& Canvas, const TBriselPosition& Rect, float Radius) {
  Canvas.FillRoundedRect(Rect.X, Rect.Y, Rect.Width, Rect.Height, Radius, TrackColor);
}

// Everything a gauge needs before it paints; false when it paints nothing.
bool PrepareGauge(TBriselHtmlTag& Element, TBriselRenderItem* Item, float X, float Y, const TBriselPosition* Clip,
                  TBriselCanvas*& Canvas, TBriselPosition& Rect) {
  // Canvas and Rect may be used only after a true result; on false the canvas can be null and the
  // box empty or unset. A null Clip means that nothing is culled.
  Canvas = BriselFormControlCanvas(Element);
  if (!Canvas || !GaugeRect(Item, X, Y, Rect)) return false;
  return !Clip || Rect.DoesIntersect(*Clip);
}

}  // namespace

float BriselGaugeAttrFloat(const TBriselElement& Element, std::string_view Name, float Default, bool& Found) {
  Found = false;
  constexpr std::string_view Missing = "\x01";
  const std::string Raw = Element.GetAttr(Name, Missing);
  // The marker separates an absent attribute from a present one before any parsing; both an absent
  // and an empty attribute end in Default with Found false.
  if (Raw == Missing) return Default;
  const std::string Run = BriselExtractFloat(BriselTrim(Raw, " \n\r\t\f"));
  if (Run.empty()) return Default;
  double Value = 0;
  const auto [End, Error] = std::from_chars(Run.data(), Run.data() + Run.size(), Value, std::chars_format::fixed);
  // The whole run must be consumed and be in range for double; a partly read number counts as not
  // given.
  if (Error != std::errc() || End != Run.data() + Run.size()) return Default;
  Found = true;
  return static_cast<float>(Value);
}

float BriselGaugeAttrFloat(const TBriselElement& Element, std::string_view Name, float Default) {
  // Needs no initial value, because the overload sets it before anything else.
  bool Found;
  return BriselGaugeAttrFloat(Element, Name, Default, Found);
}

void BriselClipToPill(TBriselCanvas& Canvas, float X, float Y, float W, float H) {
  // Half the shorter side, so the arcs meet without overlapping: a 160 × 16 box gets a radius of
  // 8.
  const float R = std::min(H / 2, W / 2);
  // Control distance of the cubic Bézier that approximates a quarter circle.
  const float K = R * 0.5522847498f;
  Canvas.BeginPath();
  Canvas.MoveTo(X + R, Y);
  Canvas.LineTo(X + W - R, Y);
  Canvas.CurveTo(X + W - R + K, Y, X + W, Y + R - K, X + W, Y + R);
  Canvas.CurveTo(X + W, Y + R + K, X + W - R + K, Y + H, X + W - R, Y + H);
  Canvas.LineTo(X + R, Y + H);
  Canvas.CurveTo(X + R - K, Y + H, X, Y + R + K, X, Y + R);
  Canvas.CurveTo(X, Y + R - K, X + R - K, Y, X + R, Y);
  Canvas.ClosePath();
  // The clip remains in the canvas state after the return, so the caller must save the state
  // before and restore it afterwards.
  Canvas.ClipPath(TBriselFillRule::frNonZero);
}

void BriselDrawValueBar(TBriselCanvas& Canvas, const TBriselPosition& Rect, float Fraction, float Radius,
                        const TBriselWebColor& Color) {
  // Written as a negation so that NaN is turned away along with zero and negative fractions.
  if (!(Fraction > 0)) return;
  Fraction = std::min(Fraction, 1.0f);
  // A bar narrower than two radii could not hold its round ends. On a 160 px track with radius 8,
  // a fraction of 0.05 gives 8 px and is raised to 16, while 0.5 gives 80. The outer limit keeps
  // the bar inside the track.
  const float Width = std::min(std::max(Fraction * Rect.Width, 2 * Radius), Rect.Width);
  Canvas.FillRoundedRect(Rect.X, Rect.Y, Width, Rect.Height, Radius, Color);
}

void BriselDrawIndeterminateStripes(TBriselCanvas& Canvas, const TBriselPosition& Rect, const TBriselWebColor& Color) {
  // Restores the canvas on every way out, including the early return below; otherwise the pill
  // clip would cut off whatever is painted next.
  struct TStateGuard {
    TBriselCanvas& Canvas;
    explicit TStateGuard(TBriselCanvas& C) : Canvas(C) { Canvas.SaveState(); }
    ~TStateGuard() { Canvas.RestoreState(); }
  } Guard(Canvas);
  const float X = Rect.X, Y = Rect.Y, W = Rect.Width, H = Rect.Height;
  BriselClipToPill(Canvas, X, Y, W, H);
  const float S = 0.6f * H;
  // A step that is not positive would keep the loop below from ever reaching its end.
  if (!(S > 0)) return;
  // Each stripe leans right by the full height, so the first starts one height left of the box to
  // cover its left edge. With a height of 16 a stripe is 9.6 px wide and repeats every 19.2 px.
  for (float Sx = X - H; Sx < X + W + H; Sx += 2 * S) {
    Canvas.BeginPath();
    Canvas.MoveTo(Sx, Y + H);
    Canvas.LineTo(Sx + H, Y);
    Canvas.LineTo(Sx + H + S, Y);
    Canvas.LineTo(Sx + S, Y + H);
    Canvas.ClosePath();
    Canvas.FillPath(Color, TBriselFillRule::frNonZero);
  }
}

TBriselWebColor BriselMeterColor(float Value, float Low, float High, float Optimum) {
  constexpr TBriselWebColor Good = Rgb(84, 179, 40);
  constexpr TBriselWebColor Average = Rgb(250, 196, 55);
  constexpr TBriselWebColor Bad = Rgb(217, 83, 79);
  // The region holding the optimum is good, the next one average and the far one bad. With low 30,
  // high 70 and optimum 90, a value of 80 is good, 50 average and 20 bad. An optimum equal to a
  // limit counts as the middle region, where both sides are average and none is bad.
  if (Optimum < Low) return Value <= Low ? Good : Value <= High ? Average : Bad;
  if (Optimum > High) return Value >= High ? Good : Value >= Low ? Average : Bad;
  return Low <= Value && Value <= High ? Good : Average;
}

// --- both ---

void TBriselElGauge::GetContentSize(TBriselSize& Size, float) { Size = TBriselSize::Create(160, 16); }

void TBriselElGauge::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  TBriselCanvas* Canvas;
  TBriselPosition Rect;
  // The two locals are filled by the test itself, so drawing depends on its success.
  if (PrepareGauge(*this, Item, X, Y, Clip, Canvas, Rect)) DrawGauge(*Canvas, Rect);
}

std::unique_ptr<TBriselRenderItem> TBriselElGauge::CreateRenderItem(TBriselRenderItem* ParentItem) {
  return TBriselRenderInput::Create(this, ParentItem);
}

// --- progress ---

void TBriselElProgress::DrawGauge(TBriselCanvas& Canvas, const TBriselPosition& Rect) const {
  const float R = Rect.Height / 2;
  DrawTrack(Canvas, Rect, R);
  float Max = BriselGaugeAttrFloat(*this, "max", 1);
  // Keeps the division below defined and its sign that of the value.
  if (Max <= 0) Max = 1;
  bool HasValue;
  const float Value = BriselGaugeAttrFloat(*this, "value", 0, HasValue);
  // Presence decides, not size: value 0 shows an empty track, a missing or unreadable value shows
  // stripes. Value 30 of 40 fills 0.75 of the track; values above the maximum are cut to a full
  // bar by the callee.
  if (HasValue)
    BriselDrawValueBar(Canvas, Rect, Value / Max, R, AccentColor);
  else
    BriselDrawIndeterminateStripes(Canvas, Rect, AccentColor);
}

// --- meter ---

void TBriselElMeter::DrawGauge(TBriselCanvas& Canvas, const TBriselPosition& Rect) const {
  const float Min = BriselGaugeAttrFloat(*this, "min", 0);
  // The order of these lines matters, as std::clamp requires its lower bound not to exceed its
  // upper one. Raising Max to Min first, then fixing Low before it bounds High, ensures that for
  // every call here.
  const float Max = std::max(BriselGaugeAttrFloat(*this, "max", 1), Min);
  const float Value = std::clamp(BriselGaugeAttrFloat(*this, "value", 0), Min, Max);
  const float Low = std::clamp(BriselGaugeAttrFloat(*this, "low", Min), Min, Max);
  const float High = std::clamp(BriselGaugeAttrFloat(*this, "high", Max), Low, Max);
  const float Optimum = std::clamp(BriselGaugeAttrFloat(*this, "optimum", (Min + Max) / 2), Min, Max);
  const float R = Rect.Height / 2;
  DrawTrack(Canvas, Rect, R);
  // An empty range would divide by zero, so it shows just the track. With min 10, max 50 and value
  // 30 the fraction is 20 / 40, or 0.5.
  const float Fraction = Min < Max ? (Value - Min) / (Max - Min) : 0;
  BriselDrawValueBar(Canvas, Rect, Fraction, R, BriselMeterColor(Value, Low, High, Optimum));
}
