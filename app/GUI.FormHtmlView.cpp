#include "app/GUI.FormHtmlView.h"

#include <algorithm>
#include <cmath>

#include "app/GUI.SharedStyle.h"
#include "base/Base.Ascii.h"
#include "base/Base.Format.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "platform/widgets/Widgets.Forms.h"

bool DarkTheme() {
  const TColor C = ColorToRGB(clBtnFace);
  return Red(C) * 299 + Green(C) * 587 + Blue(C) * 114 < 128000;
}

TBriselColorScheme ThemeScheme() { return DarkTheme() ? TBriselColorScheme::bcsDark : TBriselColorScheme::bcsLight; }

std::string BodyCSSFor(double PixelHeight, std::string_view FontName, TColor TextRgb) {
  int32_t Size = std::isfinite(PixelHeight) ? static_cast<int32_t>(std::nearbyint(std::clamp(PixelHeight, 0.0, 1000.0))) : 0;
  if (Size == 0) Size = 12;
  std::string Family = "system-ui,sans-serif";
  if (!FontName.empty() && !AsciiSameText(FontName, "default")) {
    // The name goes inside a CSS string: quotes and backslashes would end it.
    std::string Quoted;
    for (char C : FontName)
      if (C != '"' && C != '\\' && static_cast<unsigned char>(C) >= 0x20) Quoted += C;
    Family = "\"" + Quoted + "\",sans-serif";
  }
  return Format("font:%dpx %s;color:#%.2x%.2x%.2x", {Size, Family, Red(TextRgb), Green(TextRgb), Blue(TextRgb)});
}

namespace FormHtmlView {

TBriselHtmlView::TBriselHtmlView(TComponent* AOwner) : ::TBriselHtmlView(AOwner) {
  SetBorderStyle(TBriselControlBorder::cbNone);
  TabStop = false;
  SetColor(clDefault);
}

std::string TBriselHtmlView::BodyCSS() const {
  const TFont& F = Font();
  double Height = 0;
  std::string Name = F.Name;
  const float Scale = BriselControlScale(this);
  if (F.Size > 0) {
    // Points at the form's resolution, in logical pixels.
    Height = F.Size * 96.0 / 72.0;
  } else {
    std::string Family;
    double DevicePixels = 0;
    if (Application != nullptr) Application->Screen().DesktopFont(Family, DevicePixels);
    Height = DevicePixels / (Scale > 0 ? Scale : 1.0f);
  }
  return BodyCSSFor(Height, Name, ColorToRGB(clBtnText));
}

void TBriselHtmlView::ShowDocument(std::string_view Html) {
  SetColorScheme(ThemeScheme());
  LoadFromString(Html);
  Fit();
}

void TBriselHtmlView::ShowBody(std::string_view Body, std::string_view Css) {
  std::string Html = "<html><head><style>";
  Html += TokenCSS();
  Html += Css;
  Html += "body{" + BodyCSS() + "}</style></head><body>";
  Html += Body;
  Html += "</body></html>";
  ShowDocument(Html);
}

void TBriselHtmlView::Fit() {
  TBriselDocument* Doc = GetDocument();
  if (Doc == nullptr) return;
  const float Scale = BriselControlScale(this);
  Doc->Render(static_cast<float>(std::nearbyint(ClientWidth() / Scale)));
  SetHeight(static_cast<int32_t>(std::ceil(Doc->Height() * Scale)));
}

bool TBriselHtmlView::DoMouseWheel(TShiftState, int32_t, TPoint) { return true; }

}  // namespace FormHtmlView
