#include "app/Graphics.StateSwitch.h"

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

// The desktop's interface font size when the control names none, in pixels.
constexpr float DEFAULT_FONT_PX = 13;

bool HasOwnColor(TColor C) { return C != clDefault && C != clNone; }

// Ends a paint of the shared canvas and puts its scale back, also when drawing raises.
class [[nodiscard]] TTextPaintScope {
 public:
  TTextPaintScope(TBriselCanvas& Canvas, uint64_t DC) : FCanvas(Canvas), FSavedScale(Canvas.Scale()) {
    // The widget canvas is in control pixels already.
    FCanvas.SetScale(1);
    FCanvas.BeginPaint(DC);
  }
  ~TTextPaintScope() {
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

TStateSwitch::TStateSwitch(TComponent* AOwner) : TGraphicControl(AOwner) {
  // OnClick means "another segment was chosen": the plain release click of the base stays off.
  ControlStyle.Exclude(TControlStyleEnum::csClickEvents);
  FItems.OnChange = [this](TStringList&) { StringListChange(); };
}

TStateSwitch::~TStateSwitch() { FItems.OnChange = nullptr; }

void TStateSwitch::SetItemIndex(int32_t Index) {
  if (Index == FItemIndex) return;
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
  if (Index < FItems.Count()) SetItemIndex(Index);
}

void TStateSwitch::StringListChange() { Invalidate(); }

void TStateSwitch::EnabledChanged() {
  TGraphicControl::EnabledChanged();
  Invalidate();
}

void TStateSwitch::Paint() {
  PaintFrame();
  PaintBands();
  TGraphicControl::Paint();
}

void TStateSwitch::PaintFrame() {
  TCanvas& C = Canvas();
  const TRect R = ClientRect();
  C.Brush.Style = TBrushStyle::bsClear;
  C.Pen.Color = IsEnabled() ? FBorderColor : clGrayText;
  C.Pen.Width = FBorderWidth;
  C.Pen.Style = TPenStyle::psSolid;
  C.Rectangle(TRect{R.Left + 1, R.Top + 1, R.Right, R.Bottom});
  C.Brush.Style = TBrushStyle::bsSolid;
}

void TStateSwitch::PaintBands() {
  FBandRects.clear();
  const int32_t Count = FItems.Count();
  if (Count == 0) return;
  TRect R = ClientRect();
  R = TRect{R.Left + 1 + FBorderWidth, R.Top + 1 + FBorderWidth, R.Right - FBorderWidth, R.Bottom - FBorderWidth};
  const int32_t W = (R.Right - R.Left) / Count;
  if (W <= 0) return;

  const bool Enabled = IsEnabled();
  TColor Back = Color();
  for (const TControl* P = Parent(); !HasOwnColor(Back) && P != nullptr; P = P->Parent()) Back = P->Color();
  if (!HasOwnColor(Back)) Back = clForm;
  const TColor Ink = HasOwnColor(Font().Color) ? Font().Color : clWindowText;

  TCanvas& C = Canvas();
  TBriselCanvas* Shared = C.Painting() ? BriselSharedCanvas() : nullptr;
  std::unique_ptr<TTextPaintScope> TextScope;
  TBriselDrawingCanvas Text;
  if (Shared != nullptr) {
    TextScope = std::make_unique<TTextPaintScope>(*Shared, C.Handle());
    Text.Bind(Shared, static_cast<float>(Width()), static_cast<float>(Height()), 1);
  }
  const float FontPx = Font().Size > 0 ? static_cast<float>(Font().Size) * 96.0f / 72.0f : DEFAULT_FONT_PX;
  const std::string Family = Font().Name == "default" ? std::string() : Font().Name;

  for (int32_t I = 0; I < Count; ++I) {
    const TRect Band{R.Left + I * W, R.Top, I == Count - 1 ? R.Right : R.Left + (I + 1) * W, R.Bottom};
    const bool Selected = I == FItemIndex;
    TColor Fill, TextColor;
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
    FBandRects.push_back(Band);
    if (Shared == nullptr) continue;
    Text.SetFont(Family, FontPx, BriselColor(TextColor, 255), Font().Style.Contains(TFontStyleEnum::fsBold));
    const auto BW = static_cast<float>(Band.Width());
    const std::string Caption = Text.FitText(FItems[I], BW);
    Text.TextRect(Caption, 2, 5, static_cast<float>(Band.Left), static_cast<float>(Band.Top), BW,
                  static_cast<float>(Band.Height()));
  }
  Text.Unbind();
}

void TStateSwitch::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!IsEnabled()) return;
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  for (size_t I = 0; I < FBandRects.size(); ++I) {
    if (static_cast<int32_t>(I) == FItemIndex || !FBandRects[I].Contains(TPoint{X, Y})) continue;
    // A band of the last paint may belong to an item removed since.
    if (static_cast<int32_t>(I) >= FItems.Count()) return;
    FItemIndex = static_cast<int32_t>(I);
    if (OnClick) OnClick(this);
    Invalidate();
    return;
  }
}
