/*
 * Lays out, paints and hit-tests one pill. MeasureTagPill does all the horizontal arithmetic and
 * returns positions relative to the pill's corner; DrawTagPill adds X and Y to those positions,
 * and HitTestTagPill compares a point with the same rectangles, so picture and mouse zones agree.
 * Nothing is kept between calls: the caller holds the metrics and measures again when a text, the
 * font, the height, the shape or the options change.
 */
#include "brisel/source/tagbar/Brisel.TagBar.Render.h"

#include <algorithm>

#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/tagbar/Brisel.TagBar.Colors.h"

using enum TBriselTagPillOption;
using enum TBriselTagPillState;

namespace {

// Per-corner radii in the order top-left, top-right, bottom-right, bottom-left; each corner
// round (horizontal = vertical).
TBriselBorderRadiuses Radii(float TL, float TR, float BR, float BL) {
  TBriselBorderRadiuses R;
  R.TopLeftX = R.TopLeftY = TL;
  R.TopRightX = R.TopRightY = TR;
  R.BottomRightX = R.BottomRightY = BR;
  R.BottomLeftX = R.BottomLeftY = BL;
  return R;
}

// A height of 30 gives 0, 6 or 15. The pill case leaves the switch, so a value outside the
// enumeration also gets round ends.
float CornerRadius(TBriselTagShape Shape, float Height) {
  switch (Shape) {
    case TBriselTagShape::tsRect: return 0;
    case TBriselTagShape::tsRoundedRect: return 0.2f * Height;
    case TBriselTagShape::tsPill: break;
  }
  return 0.5f * Height;
}

bool IsChecked(TBriselTagPillState S) { return S == tpsChecked || S == tpsCheckedHover || S == tpsCheckedPressed; }

// An open editor shares the rest fill. The three checked fills ignore Dark, and tpsDisabled leaves
// the switch for the inactive fill.
TBriselWebColor FillFor(TBriselTagPillState State, TBriselWebColor C, bool Dark) {
  switch (State) {
    case tpsRest:
    case tpsEditing: return BriselTagRestFill(C, Dark);
    case tpsHover: return BriselTagHoverFill(C, Dark);
    case tpsPressed: return BriselTagPressFill(C, Dark);
    case tpsChecked: return BriselTagCheckedFill(C);
    case tpsCheckedHover: return BriselTagBlend(C, TBriselWebColor::White(), 0.15f);
    case tpsCheckedPressed: return BriselTagBlend(C, TBriselWebColor::Black(), 0.15f);
    case tpsDisabled: break;
  }
  return BriselTagInactiveFill(C, Dark);
}

}  // namespace

std::string BriselTagTrim(std::string_view S) {
  // B and E bound the half-open range that is kept. The casts matter where char is signed: a UTF-8
  // byte above 127 would be negative there and be cut as if it were a blank. In an all-blank text
  // B reaches E, and the result is empty.
  size_t B = 0, E = S.size();
  while (B < E && static_cast<uint8_t>(S[B]) <= 32) ++B;
  while (E > B && static_cast<uint8_t>(S[E - 1]) <= 32) --E;
  return std::string(S.substr(B, E - B));
}

// Both outputs are cleared first, so they are empty whenever the result is false. For the same
// reason Text must not be a view into Key or Value.
bool BriselTagSplitLabel(std::string_view Text, std::string& Key, std::string& Value) {
  Key.clear();
  Value.clear();
  const size_t P = Text.find(':');
  if (P == std::string_view::npos || P == 0) return false;
  // Only the first colon separates: "env: prod:eu" gives "env" and "prod:eu". With " : x" the key
  // trims to nothing, so the label stays whole.
  std::string K = BriselTagTrim(Text.substr(0, P)), V = BriselTagTrim(Text.substr(P + 1));
  if (K.empty() || V.empty()) return false;
  Key = std::move(K);
  Value = std::move(V);
  return true;
}

// X is a pen that moves right over each zone in turn; the order of the blocks below is the order
// on screen.
TBriselTagPillMetrics MeasureTagPill(TBriselCanvas& Canvas, uint64_t Font, std::string_view Text,
                                     std::string_view LeadIcon, std::string_view TrailIcon, float Height,
                                     TBriselTagPillOptions Options, TBriselTagShape Shape) {
  const float H = Height;
  TBriselTagPillMetrics M;
  M.Height = H;
  // The early return leaves the lead, trail and cross rectangles empty, whatever icons or other
  // options were passed. With H = 24 and a text 10 wide, tsPill gives a 24-wide pill with TextX 7;
  // the other shapes give width 22 and TextX 6.
  if (Options.Contains(tpoGlyph)) {
    const float TW = Canvas.MeasureText(Text, Font);
    if (Shape == TBriselTagShape::tsPill) {
      M.Width = H;
      M.TextX = (H - TW) / 2;  // centred; may overflow a square that is too small
    } else {
      const float P = 0.25f * H;
      M.Width = TW + 2 * P;
      M.TextX = P;
    }
    M.TextWidth = TW;
    M.Bounds = TBriselPosition::Create(0, 0, M.Width, H);
    return M;
  }
  // With H = 20 these are 7, 11 and 4. A plain label 50 wide with a cross then runs from 7 to 57,
  // the cross from 61 to 72, and the width is 79.
  const float Pad = 0.35f * H, Cross = 0.55f * H, Gap = 0.2f * H;
  std::string Key, Value;
  // Editor text stays in one piece and untrimmed, so typing a colon does not rearrange the pill.
  const bool Split = !Options.Contains(tpoEditing) && BriselTagSplitLabel(Text, Key, Value);
  float X = Pad;
  if (!LeadIcon.empty()) {
    const float W = Canvas.MeasureText(LeadIcon, Font);
    // Zones span the full height, so a point above or below the visible icon still hits them.
    M.LeadRect = TBriselPosition::Create(X, 0, W, H);
    X += W + Gap;
  } else if (Options.Contains(tpoSwatch)) {
    M.LeadRect = TBriselPosition::Create(X, 0, 0.5f * H, H);
    X += 0.5f * H + Gap;
  }
  if (Split) {
    const float KW = Canvas.MeasureText(Key, Font), VW = Canvas.MeasureText(Value, Font);
    // The divider has Sep on both sides. With H = 20, no lead zone and a key 30 wide, Sep is 4.9,
    // DividerX 41.9 and ValueX 46.8.
    const float Sep = 0.7f * Pad;
    M.TextX = X;
    M.TextWidth = KW;
    X += KW + Sep;
    M.DividerX = X;
    X += Sep;
    M.ValueX = X;
    M.ValueWidth = VW;
    // The trimmed parts travel with the metrics, so drawing uses exactly the strings measured
    // here.
    M.KeyText = std::move(Key);
    M.ValueText = std::move(Value);
    X += VW;
  } else {
    const float TW = Canvas.MeasureText(Text, Font);
    M.TextX = X;
    M.TextWidth = TW;
    X += TW;
  }
  if (!TrailIcon.empty()) {
    X += Gap;
    const float W = Canvas.MeasureText(TrailIcon, Font);
    M.TrailRect = TBriselPosition::Create(X, 0, W, H);
    X += W;
  }
  if (Options.Contains(tpoDismiss)) {
    // The gap is added before the trail icon and the cross, not after them, so the last zone is
    // followed by Pad alone.
    X += Gap;
    M.DismissRect = TBriselPosition::Create(X, 0, Cross, H);
    X += Cross;
  }
  M.Width = X + Pad;
  M.Bounds = TBriselPosition::Create(0, 0, M.Width, H);
  return M;
}

// Paints back to front: outline, bodies, then lead zone, texts and cross. Each layer covers part
// of the one before, so the order must stay.
void DrawTagPill(TBriselCanvas& Canvas, uint64_t Font, const TBriselFontMetrics& FontMetrics,
                 std::string_view Text, std::string_view LeadIcon, std::string_view TrailIcon, float X, float Y,
                 float Height, TBriselWebColor TagColor, TBriselWebColor Background, TBriselTagPillState State,
                 TBriselTagShape Shape, TBriselTagPillOptions Options, const TBriselTagPillMetrics& Metrics) {
  const bool Checked = IsChecked(State);
  // Relies on the order of the enumeration. Disabled and editing pills are neither checked nor
  // unchecked: they take the border colour and the 1-pixel band, with the text colour of an
  // unchecked tag.
  const bool Unchecked = State < tpsChecked;
  // The padding before the key makes DividerX positive for any split pill of positive height, so
  // it serves as the flag.
  const bool Split = Metrics.DividerX > 0;
  const bool Dark = BriselTagIsDark(Background);
  const float W = Metrics.Width;

  // A plain label at rest shows only its outline on the background.
  const TBriselWebColor Fill = State == tpsRest && !Split ? Background : FillFor(State, TagColor, Dark);
  const TBriselWebColor Text1 = BriselTagTextColor(TagColor, Checked, Dark);
  const TBriselWebColor Stroke = Unchecked ? BriselTagOutlineColor(TagColor) : BriselTagBorderColor(TagColor);
  const float SW = Unchecked ? 1.5f : 1.0f;
  const float R = CornerRadius(Shape, Height);
  // Reducing the radius by the band width keeps both curves concentric: 12 with a 1.5 band gives
  // 10.5. The clamp matters for tsRect, where the difference is negative.
  const float IR = std::max(0.0f, R - SW);

  // The outline is the outer fill; the bodies below leave a band SW wide.
  Canvas.FillRoundedRect(X, Y, W, Height, Radii(R, R, R, R), Stroke);
  // The value part stands on Background even when the tag is checked, so it takes the unchecked
  // text colour.
  const TBriselWebColor ValueText = BriselTagTextColor(TagColor, false, Dark);
  if (!Split) {
    Canvas.FillRoundedRect(X + SW, Y + SW, W - 2 * SW, Height - 2 * SW, Radii(IR, IR, IR, IR), Fill);
  } else {
    const float DX = Metrics.DividerX;
    // The key body ends where the value body starts, and the corners there are square, so the two
    // meet flush. With W = 100, DX = 40 and SW = 1 they cover 1 to 40 and 40 to 99.
    Canvas.FillRoundedRect(X + SW, Y + SW, DX - SW, Height - 2 * SW, Radii(IR, 0, 0, IR), Fill);
    if (Checked) {
      // The value of a checked tag sits in a frame of the fill colour.
      Canvas.FillRoundedRect(X + DX, Y + SW, W - DX - SW, Height - 2 * SW, Radii(0, IR, IR, 0), Fill);
      // The inset of 3 × SW leaves a frame 2 × SW thick at the top, right and bottom; at the
      // divider the key body closes it.
      const float IR2 = std::max(0.0f, IR - 2 * SW);
      Canvas.FillRoundedRect(X + DX, Y + 3 * SW, W - DX - 3 * SW, Height - 6 * SW, Radii(0, IR2, IR2, 0),
                             Background);
    } else {
      Canvas.FillRoundedRect(X + DX, Y + SW, W - DX - SW, Height - 2 * SW, Radii(0, IR, IR, 0), Background);
    }
  }

  const float TY = Y + (Height - FontMetrics.Height) / 2;
  if (!Metrics.LeadRect.IsEmpty()) {
    // A lead icon takes precedence over the swatch, as it does in measuring.
    if (LeadIcon.empty() && Options.Contains(tpoSwatch)) {
      // The swatch is a square as wide as its zone, centred vertically. The darker square shows as
      // a 1-pixel edge around the inner one.
      const float S = Metrics.LeadRect.Width;
      const float Left = X + Metrics.LeadRect.X, Top = Y + (Height - S) / 2, RR = 0.2f * S;
      Canvas.FillRoundedRect(Left, Top, S, S, RR, BriselTagBlend(TagColor, TBriselWebColor::Black(), 0.15f));
      Canvas.FillRoundedRect(Left + 1, Top + 1, S - 2, S - 2, std::max(0.0f, RR - 1), TagColor);
    } else if (!LeadIcon.empty()) {
      Canvas.DrawText(LeadIcon, Font, Text1, X + Metrics.LeadRect.X, TY, Metrics.LeadRect.Width, FontMetrics.Height);
    }
  }
  if (Split) {
    Canvas.DrawText(Metrics.KeyText, Font, Text1, X + Metrics.TextX, TY, Metrics.TextWidth, FontMetrics.Height);
    Canvas.DrawText(Metrics.ValueText, Font, ValueText, X + Metrics.ValueX, TY, Metrics.ValueWidth,
                    FontMetrics.Height);
  } else {
    Canvas.DrawText(Text, Font, Text1, X + Metrics.TextX, TY, Metrics.TextWidth, FontMetrics.Height);
  }
  // In a split pill the trail icon and the cross lie on the value part, so they share its colour.
  const TBriselWebColor Trail = Split ? ValueText : Text1;
  if (!Metrics.TrailRect.IsEmpty())
    Canvas.DrawText(TrailIcon, Font, Trail, X + Metrics.TrailRect.X, TY, Metrics.TrailRect.Width, FontMetrics.Height);
  if (Options.Contains(tpoDismiss)) {
    const float CX = X + Metrics.DismissRect.X + Metrics.DismissRect.Width / 2, CY = Y + Height / 2;
    // D is half the extent of the cross. At height 20 the zone is 11 wide and D is 1.98, so the
    // clickable zone is much larger than the mark.
    const float D = 0.18f * std::min(Metrics.DismissRect.Width, Height);
    Canvas.DrawLine(CX - D, CY - D, CX + D, CY + D, Trail, 1.5f, TBriselBorderStyle::bsNone);
    Canvas.DrawLine(CX + D, CY - D, CX - D, CY + D, Trail, 1.5f, TBriselBorderStyle::bsNone);
  }
}

// The trail icon has no zone of its own and counts as body, as do the gaps and padding.
TBriselTagHitZone HitTestTagPill(float X, float Y, const TBriselTagPillMetrics& Metrics) {
  if (!Metrics.Bounds.IsPointInside(X, Y)) return TBriselTagHitZone::thzNone;
  if (!Metrics.DismissRect.IsEmpty() && Metrics.DismissRect.IsPointInside(X, Y)) return TBriselTagHitZone::thzDismiss;
  if (!Metrics.LeadRect.IsEmpty() && Metrics.LeadRect.IsPointInside(X, Y)) return TBriselTagHitZone::thzLead;
  return TBriselTagHitZone::thzBody;
}
