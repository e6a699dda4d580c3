/*
 * Composes an HTML legend from the status icons and three latency limits and shows it in a form
 * sized to its content. The constructor reads the limits, LegendBody puts symbol and text rows
 * under group titles, and the icons travel inside the markup as PNG data. The limits are read
 * once, so a later change of the settings shows only in a newly created window.
 */
#include "app/GUI.Legend.h"

#include "app/GUI.DialogKit.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.HtmlText.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Common.Types.h"
#include "core/Core.Settings.h"
#include "platform/images/Images.Still.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

namespace {

constexpr int32_t SPACING = 18;
constexpr int32_t VIEW_WIDTH = 440;

std::string Group(const char* Title) { return "<div class=\"group\">" + HtmlText(T(Title)) + "</div>"; }

// Symbol enters as markup and must be built and escaped by the caller; only Text is escaped here.
std::string Entry(const std::string& Symbol, const std::string& Text) {
  return "<div class=\"entry\">" + Symbol + "<div>" + HtmlText(Text) + "</div></div>";
}

// Five segments are drawn at any level, those above Level faded: Bars(2) keeps 1 and 2 full and
// dims 3 to 5.
std::string Bars(int Level) {
  std::string S = "<span class=\"bar\">";
  for (int K = 1; K <= 5; ++K) {
    S += "<i style=\"background:" + ColorToHtml(QualityBarColors[static_cast<size_t>(K - 1)]);
    if (K > Level) S += ";opacity:.2";
    S += "\"></i>";
  }
  return S + "</span>";
}

std::string Swatch(TColor Color) { return "<span class=\"swatch\" style=\"background:" + ColorToHtml(Color) + "\"></span>"; }

// %g drops trailing zeros: 0.5 gives "0.5%", 2 gives "2%".
std::string Percent(double P) { return Format("%g%%", {P}); }

}  // namespace

std::string ImageDataUri(TImageList& List, int32_t Index, int32_t Size) {
  if (Index < 0 || Index >= List.Count()) return {};
  const TBitmap* Image = List.Resolution(Index, Size);
  if (Image == nullptr || Image->Empty()) return {};
  // The list keeps blue, green, red, alpha; PNG wants red first.
  std::vector<uint8_t> Rgba = Image->Pixels();
  for (size_t I = 0; I + 3 < Rgba.size(); I += 4) std::swap(Rgba[I], Rgba[I + 2]);
  std::vector<uint8_t> Png;
  std::string Error;
  // The row stride of Width * 4 relies on pixel rows stored without padding.
  if (!EncodePngRGBA(Rgba.data(), Image->Width(), Image->Height(), Image->Width() * 4, Png, Error)) return {};
  return "data:image/png;base64," +
         VarrowBase64Encode(std::string_view(reinterpret_cast<const char*>(Png.data()), Png.size()));
}

std::string LegendBody(TImageList* StatusImages, int32_t Good, int32_t Degraded, int32_t Critical) {
  // The indexes follow the order of STATUS_ICONS in GUI.Main.cpp, where 4 is unused, hence the
  // step from 3 to 5. Images are asked for at 32 pixels although the style sheet shows them at 16,
  // which leaves detail for doubled screens. Without a list or image the source is empty and the
  // row keeps its text.
  const auto Icon = [StatusImages](int32_t Index) {
    const std::string Uri = StatusImages != nullptr ? ImageDataUri(*StatusImages, Index, 32) : std::string();
    return "<img src=\"" + HtmlText(Uri) + "\" alt=\"\">";
  };
  std::string B = Group("Host status");
  B += Entry(Icon(0), Format(T("Online: up to %d ms, under %s loss"), {Good, Percent(2)}));
  B += Entry(Icon(1), Format(T("Degraded: over %d ms, %s loss or more, or a probe failing"), {Good, Percent(2)}));
  B += Entry(Icon(2), Format(T("Offline: %s loss or more"), {Percent(10)}));
  B += Entry(Icon(3), T("Waiting for the first reply"));
  B += Entry(Icon(5), T("Paused"));
  B += Group("Quality");
  // Half the good limit in whole milliseconds: 50 gives 25, 75 gives 37.
  B += Entry(Bars(5), Format(T("Excellent: up to %d ms, no loss"), {Good / 2}));
  B += Entry(Bars(4), Format(T("Good: up to %d ms, under %s loss"), {Good, Percent(0.5)}));
  B += Entry(Bars(3), Format(T("Fair: up to %d ms, under %s loss"), {Degraded, Percent(2)}));
  B += Entry(Bars(2), Format(T("Poor: up to %d ms, under %s loss"), {Critical, Percent(5)}));
  B += Entry(Bars(1), Format(T("Bad: over %d ms, %s loss or more, or no reply"), {Critical, Percent(5)}));
  B += Group("24-hour bar");
  // These are TColor values with blue in the high byte: 0x2953E7 is red E7, green 53, blue 29.
  B += Entry(Swatch(0x1EBE63), T("Excellent or good hour"));
  B += Entry(Swatch(0x1AC6FF), T("Fair hour"));
  B += Entry(Swatch(0x2953E7), T("Poor or bad hour"));
  B += Entry(Swatch(0x8C8C8C), T("No data"));
  return B;
}

const std::string& LegendCss() {
  static const std::string Css =
      ".group{margin-top:14px;font-weight:bold}.group:first-child{margin-top:0}"
      ".entry{display:flex;align-items:center;gap:10px;margin-top:7px}"
      ".entry img{width:16px;height:16px;flex:none}"
      ".bar{display:flex;gap:2px;flex:none;width:34px}.bar i{width:6px;height:8px;border-radius:2px}"
      ".swatch{width:16px;height:8px;border-radius:2px;flex:none}";
  return Css;
}

TfmLegend::TfmLegend(TComponent* AOwner, TImageList* StatusImages) : TForm(AOwner) {
  SetName("fmLegend");
  SetCaption(T("Legend"));
  // Lets the form see Escape before the focused control does.
  KeyPreview = true;
  hvLegend = new FormHtmlView::TBriselHtmlView(this);
  hvLegend->SetName("hvLegend");
  hvLegend->SetParent(this);
  hvLegend->SetBounds(Scale96ToForm(SPACING), Scale96ToForm(SPACING), Scale96ToForm(VIEW_WIDTH), Scale96ToForm(204));
  TSettingsManager& S = Settings();
  hvLegend->ShowBody(LegendBody(StatusImages, S.GetInteger("THRESHOLD_GOOD", 50), S.GetInteger("THRESHOLD_DEGRADED", 200),
                                S.GetInteger("THRESHOLD_CRITICAL", 500)),
                     LegendCss());
  // The window fits around the view, whose height is the content's.
  const int32_t W = VIEW_WIDTH + 2 * SPACING;
  // Converts the view's device pixels back to 96 dots per inch, rounded to nearest, so it must
  // follow ShowBody. At 144 dots per inch a view 600 pixels high gives 400, plus two margins of
  // 18: 436.
  const int32_t H = (hvLegend->Height() * 96 + PixelsPerInch() / 2) / PixelsPerInch() + 2 * SPACING;
  DialogKit::PlaceDialog(*this, AOwner, W, H, false);
  OnKeyDown = [this](TComponent*, uint16_t& Key, TShiftState) {
    if (Key != VK_ESCAPE) return;
    Key = 0;
    Close();
  };
  // Without this a closed legend would stay allocated until its owner is destroyed.
  OnClose = [](TComponent*, TCloseAction& Action) { Action = TCloseAction::caFree; };
}
