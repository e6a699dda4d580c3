/*
 * Draws a framed row of equal bands and turns clicks and keys into a choice of one. PaintBands
 * records the rectangles it draws in FBandRects, and both the focus ring and mouse hit testing
 * read them, so they follow what was last painted, not the current items. FItemIndex is the one
 * selection state: SetItemIndex changes it from code and raises on a bad index, while SelectByUser
 * serves mouse and keyboard, ignores a bad index and fires OnClick. Shapes go through the widget
 * canvas, captions through the shared Brisel canvas.
 */
#include "app/Graphics.StateSwitch.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

// The desktop's interface font size when the control names none, in pixels.
constexpr float DEFAULT_FONT_PX = 13;
// Room on each side of an item's text in its band (96-dpi pixels).
constexpr int32_t ITEM_PADDING = 6;

// clDefault and clNone stand for "no colour set", which makes callers fall back to another one.
bool HasOwnColor(TColor C) { return C != clDefault && C != clNone; }

// Ends a paint of the shared canvas and puts its scale back, also when drawing raises.
class [[nodiscard]] TTextPaintScope {
 public:
  // The scale is saved in the initializer list, before the body sets it to 1.
  TTextPaintScope(TBriselCanvas& Canvas, uint64_t DC) : FCanvas(Canvas), FSavedScale(Canvas.Scale()) {
    // The widget canvas is in control pixels already.
    FCanvas.SetScale(1);
    FCanvas.BeginPaint(DC);
  }
  ~TTextPaintScope() {
    // Undone in reverse order: the paint ends while scale 1 still holds, then the old scale
    // returns.
    FCanvas.EndPaint();
    FCanvas.SetScale(FSavedScale);
  }
  TTextPaintScope(const TTextPaintScope&) = delete;
  TTextPaintScope& operator=(const TTextPaintScope&) = delete;

 private:
  TBriselCanvas& FCanvas;
  float FSavedScale;
};

}  // namespace

TStateSwitch::TStateSwitch(TComponent* AOwner) : TCustomControl(AOwner) {
  // OnClick means "another segment was chosen": the plain release click of the base stays off.
  ControlStyle.Exclude(TControlStyleEnum::csClickEvents);
  // PaintFrame fills the entire client area, so nothing beneath needs drawing first.
  ControlStyle.Include(TControlStyleEnum::csOpaque);
  TabStop = true;
  FItems.OnChange = [this](TStringList&) { StringListChange(); };
}

TStateSwitch::~TStateSwitch() {
  // The handler captures this, so it is detached before the members are destroyed.
  FItems.OnChange = nullptr;
  OnItemsChange = nullptr;
}

void TStateSwitch::SetItemIndex(int32_t Index) {
  if (Index == FItemIndex) return;
  // The current index has already returned above, so it never raises, even with an empty list.
  if (Index < 0 || Index > FItems.Count() - 1) throw ERangeError("Invalid item index");
  FItemIndex = Index;
  Invalidate();
}

void TStateSwitch::SetBorderColor(TColor Value) {
  if (Value == FBorderColor) return;
  FBorderColor = Value;
  Invalidate();
}

void TStateSwitch::SetBorderWidth(int32_t Value) {
  if (Value == FBorderWidth) return;
  FBorderWidth = Value;
  Invalidate();
}

void TStateSwitch::ActionCheckedChanged(bool Checked) {
  const int32_t Index = Checked ? 1 : 0;
  // With fewer than two items a checked state is ignored instead of raising ERangeError.
  if (Index < FItems.Count()) SetItemIndex(Index);
}

void TStateSwitch::StringListChange() {
  // FItemIndex stays as it is. When it lies past the last item, no band is highlighted and no ring
  // is drawn.
  Invalidate();
  if (OnItemsChange) OnItemsChange(this);
}

void TStateSwitch::EnabledChanged() {
  TCustomControl::EnabledChanged();
  Invalidate();
}

void TStateSwitch::DoEnter() {
  TCustomControl::DoEnter();
  Invalidate();  // the focus ring
}

void TStateSwitch::DoExit() {
  TCustomControl::DoExit();
  Invalidate();
}

void TStateSwitch::Paint() {
  // The order matters: the frame fills the whole client area, the bands go on top, and the ring
  // needs the rectangles PaintBands has just stored.
  PaintFrame();
  PaintBands();
  if (Focused()) PaintFocusRing();
  TCustomControl::Paint();
}

TColor TStateSwitch::BackColor() const {
  TColor Back = Color();
  for (const TControl* P = Parent(); !HasOwnColor(Back) && P != nullptr; P = P->Parent()) Back = P->Color();
  return HasOwnColor(Back) ? Back : clForm;
}

void TStateSwitch::PaintFrame() {
  TCanvas& C = Canvas();
  const TRect R = ClientRect();
  // The frame leaves the top row and left column free: the parent's colour shows there.
  C.Brush.Color = BackColor();
  C.Brush.Style = TBrushStyle::bsSolid;
  C.FillRect(R);
  // A clear brush keeps Rectangle from filling over the background; the solid style is put back
  // afterwards.
  C.Brush.Style = TBrushStyle::bsClear;
  C.Pen.Color = IsEnabled() ? FBorderColor : clGrayText;
  C.Pen.Width = FBorderWidth;
  C.Pen.Style = TPenStyle::psSolid;
  C.Rectangle(TRect{R.Left + 1, R.Top + 1, R.Right, R.Bottom});
  C.Brush.Style = TBrushStyle::bsSolid;
}

TRect TStateSwitch::BandRect(int32_t Index) const {
  const int32_t Count = FItems.Count();
  if (Index < 0 || Index >= Count) return TRect{};
  TRect R = ClientRect();
  R = TRect{R.Left + 1 + FBorderWidth, R.Top + 1 + FBorderWidth, R.Right - FBorderWidth, R.Bottom - FBorderWidth};
  // The last band takes the rest of the division. A client width of 104 with border 2 leaves 3 to
  // 102, so two items get W = 49: bands 3 to 52 and 52 to 102.
  const int32_t W = (R.Right - R.Left) / Count;
  if (W <= 0) return TRect{};
  return TRect{R.Left + Index * W, R.Top, Index == Count - 1 ? R.Right : R.Left + (Index + 1) * W, R.Bottom};
}

void TStateSwitch::SetTextFont(TBriselDrawingCanvas& Text, TColor Color) const {
  // Points become pixels at 96 dpi: size 10 gives 13.33. A size of zero or below takes the
  // default.
  const float FontPx = Font().Size > 0 ? static_cast<float>(Font().Size) * 96.0f / 72.0f : DEFAULT_FONT_PX;
  const std::string Family = Font().Name == "default" ? std::string() : Font().Name;
  Text.SetFont(Family, FontPx, BriselColor(Color, 255), Font().Style.Contains(TFontStyleEnum::fsBold));
}

int32_t TStateSwitch::ItemTextWidth(int32_t Index) const {
  if (Index < 0 || Index >= FItems.Count()) return 0;
  TBriselCanvas* Shared = BriselSharedCanvas();
  // Without a shared canvas the width counts as 0, and FittingWidth then covers only padding and
  // frame.
  if (Shared == nullptr) return 0;
  TBriselDrawingCanvas Text;
  // Measuring needs no paint: the shared canvas makes and measures fonts at any time.
  Text.Bind(Shared, static_cast<float>(Width()), static_cast<float>(Height()), 1);
  SetTextFont(Text, clWindowText);
  const float W = Text.TextWidth(FItems[Index]);
  Text.Unbind();
  return static_cast<int32_t>(std::ceil(W));
}

int32_t TStateSwitch::FittingWidth() const {
  // Mirrors BandRect, so the two must change together. Two items, widest text 41, padding 6 at 96
  // dpi and border 2 give 2 * 53 + 4 + 1 = 111; at that width BandRect yields bands of 53. The
  // final 1 is the column left free beside the frame.
  const int32_t Count = FItems.Count();
  int32_t Widest = 0;
  for (int32_t I = 0; I < Count; ++I) Widest = std::max(Widest, ItemTextWidth(I));
  // Equal bands, each with the widest text and some room on both sides, inside the frame.
  return Count * (Widest + 2 * Scale96ToForm(ITEM_PADDING)) + 2 * FBorderWidth + 1;
}

void TStateSwitch::PaintBands() {
  // Cleared before the early return, so that with no items or no room neither a click nor the ring
  // finds an old band.
  FBandRects.clear();
  const int32_t Count = FItems.Count();
  if (Count == 0 || BandRect(0).IsEmpty()) return;

  const bool Enabled = IsEnabled();
  const TColor Back = BackColor();
  const TColor Ink = HasOwnColor(Font().Color) ? Font().Color : clWindowText;

  TCanvas& C = Canvas();
  // Without a shared canvas the bands are still filled and recorded, only the captions are left
  // out.
  TBriselCanvas* Shared = C.Painting() ? BriselSharedCanvas() : nullptr;
  std::unique_ptr<TTextPaintScope> TextScope;
  TBriselDrawingCanvas Text;
  if (Shared != nullptr) {
    TextScope = std::make_unique<TTextPaintScope>(*Shared, C.Handle());
    Text.Bind(Shared, static_cast<float>(Width()), static_cast<float>(Height()), 1);
  }

  for (int32_t I = 0; I < Count; ++I) {
    const TRect Band = BandRect(I);
    const bool Selected = I == FItemIndex;
    TColor Fill, TextColor;
    // The selected band stays distinguishable while disabled, in button shades instead of the
    // highlight.
    if (Enabled) {
      Fill = Selected ? clHighlight : Back;
      TextColor = Selected ? clHighlightText : Ink;
    } else {
      Fill = Selected ? clBtnShadow : clBtnFace;
      TextColor = Selected ? clBtnHighlight : clGrayText;
    }
    C.Brush.Color = Fill;
    C.Brush.Style = TBrushStyle::bsSolid;
    C.FillRect(Band);
    // One entry per item in item order, so a position in FBandRects is also an item index.
    FBandRects.push_back(Band);
    if (Shared == nullptr) continue;
    SetTextFont(Text, TextColor);
    const auto BW = static_cast<float>(Band.Width());
    const std::string Caption = Text.FitText(FItems[I], BW);
    Text.TextRect(Caption, 2, 5, static_cast<float>(Band.Left), static_cast<float>(Band.Top), BW,
                  static_cast<float>(Band.Height()));
  }
  // Unbound while the shared canvas is still in its paint; TextScope ends that on return.
  Text.Unbind();
}

void TStateSwitch::PaintFocusRing() {
  if (FItemIndex < 0 || FItemIndex >= static_cast<int32_t>(FBandRects.size())) return;
  const TRect& B = FBandRects[static_cast<size_t>(FItemIndex)];
  const TRect Ring{B.Left + 3, B.Top + 3, B.Right - 3, B.Bottom - 3};
  // The ring sits 3 pixels inside, so a band needs at least 10 pixels each way: 9 would leave 3
  // and draw none.
  if (Ring.Width() < 4 || Ring.Height() < 4) return;
  TCanvas& C = Canvas();
  C.Brush.Style = TBrushStyle::bsClear;
  C.Pen.Color = IsEnabled() ? clHighlightText : clBtnHighlight;
  C.Pen.Width = 1;
  C.Pen.Style = TPenStyle::psDot;
  C.Rectangle(Ring);
  C.Pen.Style = TPenStyle::psSolid;
  C.Brush.Style = TBrushStyle::bsSolid;
}

void TStateSwitch::SelectByUser(int32_t Index) {
  if (Index == FItemIndex || Index < 0 || Index >= FItems.Count()) return;
  // Set before OnClick, so the handler reads the new ItemIndex.
  FItemIndex = Index;
  if (OnClick) OnClick(this);
  Invalidate();
}

void TStateSwitch::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Tested before the base call, so a disabled switch does not pass the press on either.
  if (!IsEnabled()) return;
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  for (size_t I = 0; I < FBandRects.size(); ++I) {
    // A band of the last paint may belong to an item removed since: SelectByUser ignores it.
    if (FBandRects[I].Contains(TPoint{X, Y})) return SelectByUser(static_cast<int32_t>(I));
  }
}

void TStateSwitch::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int32_t Count = FItems.Count();
  // The base runs first and may use up the key by setting it to 0. Keys with a modifier are left
  // alone.
  if (Key == 0 || !IsEnabled() || Count == 0 || !Shift.Empty()) return;
  int32_t Index = -1;
  switch (Key) {
    case VK_LEFT:
    // Clamped at the ends: Left on item 0 gives 0 again, which SelectByUser ignores without firing
    // OnClick.
    case VK_UP: Index = std::max(FItemIndex - 1, 0); break;
    case VK_RIGHT:
    case VK_DOWN: Index = std::min(FItemIndex + 1, Count - 1); break;
    case VK_HOME: Index = 0; break;
    case VK_END: Index = Count - 1; break;
    // Wraps round: with three items, index 2 gives 3 % 3 = 0.
    case VK_SPACE: Index = (FItemIndex + 1) % Count; break;
    default: return;
  }
  SelectByUser(Index);
  // Marks the key as used, even when the selection was already at the end and did not move.
  Key = 0;
}
