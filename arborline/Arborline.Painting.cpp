#include "arborline/Arborline.Painting.h"

#include <cmath>
#include <cstdlib>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Header.h"
#include "base/Base.Ascii.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Utils.h"

TAlignment ChangeBiDiModeAlignment(TAlignment Alignment) {
  switch (Alignment) {
    case taLeftJustify: return taRightJustify;
    case taRightJustify: return taLeftJustify;
    default: return Alignment;
  }
}

const std::array<TColor, TVTColors::ColorCount> TVTColors::Defaults = {
    clGrayText,  clHighlight, clHighlight,   clHighlight, clGrayText, clGrayText, clBtnFace,
    clBtnFace,   clWindowText, clHighlight,  clBtnFace,   clHighlight, clHighlight, clHighlight,
    clGrayText,  clHighlightText, clBtnFace, clNone,      clNone};

TVTColors::TVTColors(TBaseVirtualTree* Owner) : FOwner(Owner), FColors(Defaults) {}

void TVTColors::SetColor(TIndex Index, TColor Value) {
  if (FColors[Index] == Value) return;
  FColors[Index] = Value;
  if (FOwner == nullptr || FOwner->ComponentState().Contains(TComponentStateEnum::csLoading) ||
      !FOwner->HandleAllocated())
    return;
  // The frame is drawn by the window system, not by the tree's paint.
  if (Index == BorderColorIndex) FOwner->RedrawFrame();
  else FOwner->Invalidate();
}

void TVTColors::Assign(const TVTColors& Source) {
  FColors = Source.FColors;
  if (FOwner != nullptr && FOwner->UpdateCount() == 0) FOwner->Invalidate();
}

TColor TVTColors::BackgroundColor() const {
  if (FOwner == nullptr) return clWindow;
  const TColor C = FOwner->Color();
  return C == clDefault || C == clNone ? clWindow : C;
}

// A font without a colour of its own takes the theme's text colour, so text stays readable on a
// dark theme's background.
TColor TVTColors::NodeFontColor() const {
  const TColor C = FOwner != nullptr ? FOwner->Font().Color : clDefault;
  return C == clDefault || C == clNone ? clWindowText : C;
}

TColor TVTColors::HeaderFontColor() const {
  const TColor C = FOwner != nullptr ? FOwner->Header().Font().Color : clDefault;
  return C == clDefault || C == clNone ? clBtnText : C;
}

void TreeClip(TBriselDrawingCanvas& Canvas, const TRect& R) {
  Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
}

TBriselWebColor TreeColor(TColor Color, uint8_t Alpha) {
  TColor C = ColorToRGB(Color);
  if (C == clDefault || C == clNone) C = clBlack;
  return TBriselWebColor::Create(Red(C), Green(C), Blue(C), Alpha);
}

namespace {

constexpr int32_t DesktopFontPoints = 10;

}  // namespace

void TreeFont(TBriselDrawingCanvas& Canvas, const TFont& Font, int32_t PixelsPerInch) {
  std::string Name = Font.Name;
  // The widget layer resolves "default" to the desktop's interface font, which the text layer
  // knows as system-ui.
  if (Name.empty() || AsciiSameText(Name, "default") || AsciiSameText(Name, "default GUI font")) Name = "system-ui";
  const int32_t Points = Font.Size != 0 ? std::abs(Font.Size) : DesktopFontPoints;
  const float Size = static_cast<float>(Points) * static_cast<float>(PixelsPerInch > 0 ? PixelsPerInch : 96) / 72.0f;
  const TColor Color = Font.Color == clDefault ? clWindowText : Font.Color;
  Canvas.SetFont(Name, Size, TreeColor(Color, 255), false);
  for (int I = 0; I < 4; ++I)
    if (Font.Style.Contains(static_cast<TFontStyleEnum>(I))) Canvas.Font.Style.Include(static_cast<TBriselFontStyle>(I));
}

void TreeNativeFont(TFont& Font, const TBriselDrawingCanvas& Canvas) {
  Font.Name = Canvas.Font.Name;
  Font.Size = -static_cast<int32_t>(std::nearbyint(Canvas.Font.Size));
  Font.Style = TFontStyles{};
  for (int I = 0; I < 4; ++I)
    if (Canvas.Font.Style.Contains(static_cast<TBriselFontStyle>(I))) Font.Style.Include(static_cast<TFontStyleEnum>(I));
  Font.Color = RGBToColor(Canvas.Font.Color.R, Canvas.Font.Color.G, Canvas.Font.Color.B);
}

void TreeFill(TBriselDrawingCanvas& Canvas, const TRect& R) {
  if (Canvas.Canvas() == nullptr) return;
  Canvas.Canvas()->FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                            static_cast<float>(R.Height()), Canvas.Brush.Color);
}

void TreeFrame(TBriselDrawingCanvas& Canvas, const TRect& R, const TBriselWebColor& Color, bool Dotted) {
  const TBriselPen SavedPen = Canvas.Pen;
  const TBriselBrushStyle SavedBrush = Canvas.Brush.Style;
  struct TRestore {
    TBriselDrawingCanvas& C;
    const TBriselPen& P;
    TBriselBrushStyle B;
    ~TRestore() {
      C.Pen = P;
      C.Brush.Style = B;
    }
  } Restore{Canvas, SavedPen, SavedBrush};
  Canvas.SetStroke(Color, 1, Dotted ? TBriselPenStyle::bpsDot : TBriselPenStyle::bpsSolid);
  Canvas.Rectangle(static_cast<float>(R.Left) + 0.5f, static_cast<float>(R.Top) + 0.5f,
                   static_cast<float>(std::max(0, R.Width() - 1)), static_cast<float>(std::max(0, R.Height() - 1)));
}

TBriselTextLayoutOptions TreeTextOptions(TAlignment Alignment, TBiDiMode BiDiMode, bool WordWrap) {
  TBriselTextLayoutOptions O;
  O.Init();
  O.WordWrap = WordWrap;
  O.Ellipsis = true;
  O.VertAlign = 5;
  O.HorzAlign = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
  O.RightToLeft = BiDiMode != bdLeftToRight ? 1 : 0;
  return O;
}
