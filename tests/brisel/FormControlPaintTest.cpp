// Form controls painted on an off-screen native container: pixel probes at the geometry of
// check boxes, radio buttons, buttons, progress bars, meters and range sliders in each state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::TRgba;

// Paints one form control per page on a small off-screen surface and compares single pixels with
// the expected colours. RunCases builds a fresh page for each case, asks it for the control's
// corner and reads the probes relative to that corner, so no state carries over between cases. A
// page parses, lays out, applies a pseudo-class if one is given and then draws; the layout has to
// precede the corner lookup, and the pseudo-class has to be set before drawing. The caption test
// uses the page directly and searches a rectangle for dark pixels instead.
struct TProbe {
  int X, Y;  // from the control's border box corner
  TRgba Want;
  // Allowed difference from the wanted colour; probes on an antialiased edge need a larger value
  // than this default.
  int Tolerance = 3;
};

constexpr TRgba Grey(int V) { return TRgba{V, V, V, 255}; }
constexpr TRgba White = Grey(255);
constexpr TRgba Accent{0, 112, 201, 255};

// One page with the control of id "c" on white, drawn once.
class TPaintedPage {
 public:
  // If parsing fails the constructor stops early and Control stays null, which callers notice
  // through Origin returning false. The 4 px body padding keeps the control away from the surface
  // edge, so probes just outside its shape still hit white page.
  explicit TPaintedPage(const std::string& Body, const char* PseudoClass = nullptr)
      : C(TBriselNativeContainer::CreateOffscreen(200, 80, TBriselWebColor::White())) {
    Doc = TBriselDocument::CreateFromString(
        "<!DOCTYPE html><html><body style='margin:0;padding:4px'>" + Body + "</body></html>", C.get(), "", "");
    if (!Doc) return;
    Doc->Render(200);
    Control = Doc->GetElementById("c");
    // The comparison builds a std::string so that contents are compared and not pointers. A
    // non-null name other than "hover" selects the active state.
    if (auto* Tag = dynamic_cast<TBriselHtmlTag*>(Control); Tag && PseudoClass)
      Tag->SetPseudoClass(PseudoClass == std::string("hover") ? bsid_hover : bsid_active, true);
    Doc->Draw(0, 0, 0, nullptr);
  }
  // The control's border box corner on the surface.
  bool Origin(int& X, int& Y) const {
    const TBriselRenderItem* Item = Control ? Control->GetRenderItem() : nullptr;
    if (!Item) return false;
    TBriselPosition P = Item->AbsolutePos();
    // AddMargins grows the rectangle outwards, so adding the padding and then the borders moves X
    // and Y from the content corner to the border box corner.
    P.AddMargins(Item->Padding);
    P.AddMargins(Item->Borders);
    X = static_cast<int>(P.X);
    Y = static_cast<int>(P.Y);
    return true;
  }
  TRgba At(int X, int Y) const {
    uint8_t* Pixels = nullptr;
    int32_t W = 0, H = 0, Stride = 0;
    // A failed lock yields -1 in each channel, which matches no probe since the wanted alpha is
    // 255. X and Y must lie on the 200 × 80 surface.
    if (!C->Canvas->LockOffscreenPixels(Pixels, W, H, Stride)) return TRgba{-1, -1, -1, -1};
    // The pixel is copied out before unlocking, as the pointer is meant for use only while the
    // lock is held.
    const TRgba P = HwTestSupport::PixelAt(Pixels, Stride, X, Y);
    C->Canvas->UnlockOffscreenPixels(Pixels);
    return P;
  }
  // Whether a pixel darker than 100 in every channel lies in the rectangle (text was drawn).
  bool HasDarkPixel(int X, int Y, int W, int H) const {
    for (int J = Y; J < Y + H; ++J)
      for (int I = X; I < X + W; ++I)
        if (const TRgba P = At(I, J); P.R < 100 && P.G < 100 && P.B < 100) return true;
    return false;
  }

  // Members are destroyed in reverse order, so the document goes before the container it was
  // created with. Control points into the document and must not outlive it.
  std::unique_ptr<TBriselNativeContainer> C;
  std::unique_ptr<TBriselDocument> Doc;
  TBriselElement* Control = nullptr;
};

struct TCase {
  std::string Markup;
  std::vector<TProbe> Probes;
  const char* Why;
  // Null leaves the control in its normal state.
  const char* PseudoClass = nullptr;
};

void RunCases(const std::vector<TCase>& Cases) {
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TPaintedPage Page(Case.Markup, Case.PseudoClass);
    int X0 = 0, Y0 = 0;
    // A failed ASSERT leaves RunCases, so the remaining cases of that call do not run; a failed
    // probe below is reported and the loop goes on.
    ASSERT_TRUE(Page.Origin(X0, Y0));
    for (const TProbe& P : Case.Probes)
      EXPECT_TRUE(HwTestSupport::PixelNear(Page.At(X0 + P.X, Y0 + P.Y), P.Want, P.Tolerance))
          << " at +(" << P.X << ", " << P.Y << ")";
  }
}

// A 48 px box: the grid unit is 2 px, the ring spans 5 .. 43 and the fill 7 .. 41; the tick runs
// through (14, 24), (20, 30), (34, 16), 4 px wide.
TEST(FormControlPaintTest, CheckBoxesAndRadioButtonsByState) {
  const std::string Box = "style='display:block;width:48px;height:48px'";
  // Probe (17, 27) is the middle of the tick's short arm and (27, 23) of its long arm, so they are
  // white when checked, while an unchecked box shows its grey fill at (17, 27). (30, 30) lies in
  // the fill clear of the tick. For the radio button, centred at 24, the ring's left edge is at 24
  // - 19 = 5 and the fill's at 24 - 17 = 7, so x 6 hits the ring and x 12 the fill.
  RunCases({
      {"<input id=c type=checkbox " + Box + ">",
       {{2, 24, White}, {5, 24, Grey(160)}, {6, 24, Grey(160)}, {30, 30, Grey(192)}, {17, 27, Grey(192)}},
       "unchecked"},
      {"<input id=c type=checkbox checked " + Box + ">",
       {{2, 24, White}, {5, 24, TRgba{0, 97, 169, 255}}, {30, 30, Accent}, {17, 27, White}, {27, 23, White},
        {44, 24, White}},
       "checked"},
      {"<input id=c type=checkbox checked disabled " + Box + ">",
       {{5, 24, Grey(120)}, {30, 30, Grey(140)}, {17, 27, White}},
       "checked and disabled"},
      {"<input id=c type=checkbox disabled " + Box + ">", {{5, 24, Grey(140)}, {30, 30, Grey(160)}},
       "unchecked and disabled"},
      {"<input id=c type=radio " + Box + ">",
       {{4, 24, White}, {6, 24, Grey(160)}, {12, 24, Grey(192)}, {24, 24, Grey(192)}},
       "radio unchecked: ring radius 19, fill 17"},
      {"<input id=c type=radio checked " + Box + ">",
       {{6, 24, TRgba{0, 97, 169, 255}}, {12, 24, Accent}, {24, 24, White}, {21, 21, White}},
       "radio checked: a white dot of radius 8"},
      {"<fieldset disabled style='margin:0;padding:0;border:0'><input id=c type=radio checked " + Box +
           "></fieldset>",
       {{6, 24, Grey(120)}, {12, 24, Grey(140)}, {24, 24, White}},
       "radio checked in a disabled fieldset"},
  });
}

TEST(FormControlPaintTest, ButtonFaces) {
  const std::string Size = "display:block;width:100px;height:30px";
  // The default border is 1 px wide, so x 0 reads the border and x 5 the face. With the author's 3
  // px border, x 1 is inside that border and x 5 shows the white page because no face is painted.
  RunCases({
      {"<button id=c style='" + Size + "'>ok</button>", {{0, 15, Grey(185)}, {5, 15, Grey(239)}, {95, 3, Grey(239)}},
       "plain"},
      {"<button id=c style='" + Size + "'>ok</button>", {{0, 15, Grey(170)}, {5, 15, Grey(228)}}, "hovered",
       "hover"},
      {"<button id=c style='" + Size + "'>ok</button>", {{0, 15, Grey(150)}, {5, 15, Grey(200)}}, "pressed",
       "active"},
      {"<button id=c disabled style='" + Size + "'>ok</button>", {{0, 15, Grey(206)}, {5, 15, Grey(239)}},
       "disabled"},
      {"<button id=c style='" + Size + ";background-color:rgb(255,0,0)'>ok</button>",
       {{0, 15, TRgba{255, 0, 0, 255}}, {5, 15, TRgba{255, 0, 0, 255}}},
       "author-styled: the CSS background shows"},
      {"<button id=c disabled style='" + Size + ";background-color:rgb(255,0,0)'>ok</button>",
       {{0, 15, Grey(206)}, {5, 15, TRgba{255, 0, 0, 255}}},
       "disabled and styled: the face in the CSS colour, the default border"},
      {"<button id=c style='" + Size + ";border:3px solid rgb(0,0,255)'>ok</button>",
       {{1, 15, TRgba{0, 0, 255, 255}}, {5, 15, White}},
       "a custom border: no face"},
  });
}

TEST(FormControlPaintTest, ButtonCaptionShowsUnlessStyledAndEmpty) {
  struct TRow {
    std::string Markup;
    bool Text;
  };
  // An input button without a value normally shows a default caption. Giving it a background
  // removes that caption, while a value of its own is still drawn.
  const TRow Rows[] = {
      {"<input id=c type=button style='display:block;width:100px;height:30px'>", true},
      {"<input id=c type=button style='display:block;width:100px;height:30px;background:rgb(0,255,0)'>", false},
      {"<input id=c type=button value=Go style='display:block;width:100px;height:30px;background:rgb(0,255,0)'>",
       true},
      {"<input id=c type=submit style='display:block;width:100px;height:30px'>", true},
  };
  for (const TRow& Row : Rows) {
    TPaintedPage Page(Row.Markup);
    int X0 = 0, Y0 = 0;
    ASSERT_TRUE(Page.Origin(X0, Y0));
    // The search area is inset 14 px at the sides and 4 px at top and bottom. Neither the green
    // background nor the grey border can pass as text, since a dark pixel needs all three channels
    // below 100.
    EXPECT_EQ(Page.HasDarkPixel(X0 + 14, Y0 + 4, 72, 22), Row.Text) << Row.Markup;
  }
  // The caption is centred in the padding box.
  TPaintedPage Page("<button id=c style='display:block;width:180px;height:30px'>MMMM</button>");
  int X0 = 0, Y0 = 0;
  ASSERT_TRUE(Page.Origin(X0, Y0));
  EXPECT_FALSE(Page.HasDarkPixel(X0 + 14, Y0 + 4, 40, 22)) << "no text at the left edge";
  // The 180 px button has its middle at 90, and the searched columns 70 to 109 surround it.
  EXPECT_TRUE(Page.HasDarkPixel(X0 + 70, Y0 + 4, 40, 22)) << "text in the middle";
}

// A 160 × 16 gauge: track and bar are pills of radius 8.
TEST(FormControlPaintTest, ProgressAndMeterBars) {
  const TRgba Track = Grey(230);
  const std::string Size = " style='display:block;width:160px;height:16px'";
  // The bar's length is the filled fraction of 160 px, so 0.5 ends at 80, between the probes at 78
  // and 82. A value of 0.01 would give 1.6 px but is widened to the height, 16 px, hence accent at
  // 14 and track at 20. In the meters the optimum 0.8 lies above high, so values over 0.7 are
  // good, those between the limits average and those under 0.3 bad. Stripe probes 35 and 54, like
  // 45 and 64, are about one 19.2 px period apart.
  RunCases({
      {"<progress id=c value=0.5" + Size + "></progress>",
       {{40, 8, Accent}, {78, 8, Accent}, {82, 8, Track}, {150, 8, Track}, {0, 0, White}},
       "half"},
      {"<progress id=c value=0.01" + Size + "></progress>", {{8, 8, Accent}, {14, 8, Accent}, {20, 8, Track}},
       "a tiny value is a full circle end wide"},
      {"<progress id=c value=0" + Size + "></progress>", {{8, 8, Track}}, "zero: only the track"},
      {"<progress id=c value=5 max=2" + Size + "></progress>", {{150, 8, Accent}}, "above max: full"},
      {"<progress id=c value=0.5 max=0" + Size + "></progress>", {{40, 8, Accent}, {120, 8, Track}},
       "max 0 counts as 1"},
      {"<progress id=c value=-5 max=2" + Size + "></progress>",
       {{35, 8, Accent}, {45, 8, Track}}, "an unreadable value is indeterminate"},
      {"<progress id=c" + Size + "></progress>",
       {{35, 8, Accent}, {45, 8, Track}, {54, 8, Accent}, {64, 8, Track}, {0, 0, White}, {159, 0, White}},
       "indeterminate: stripes 9.6 px wide every 19.2 px, clipped to the pill"},
      {"<meter id=c low=0.3 high=0.7 optimum=0.8 value=0.5" + Size + "></meter>",
       {{20, 8, TRgba{250, 196, 55, 255}}, {100, 8, Track}}, "meter average"},
      {"<meter id=c low=0.3 high=0.7 optimum=0.8 value=0.2" + Size + "></meter>",
       {{10, 8, TRgba{217, 83, 79, 255}}}, "meter bad"},
      {"<meter id=c low=0.3 high=0.7 optimum=0.8 value=0.9" + Size + "></meter>",
       {{130, 8, TRgba{84, 179, 40, 255}}}, "meter good"},
      {"<meter id=c min=5 max=2 value=4" + Size + "></meter>", {{8, 8, Track}, {100, 8, Track}},
       "max below min: an empty bar"},
  });
}

// A 160 × 16 slider: thumb radius 8, track 4 px high from y 6, thumb centre at 8 + 144 f.
TEST(FormControlPaintTest, RangeSlider) {
  const std::string Size = " style='display:block;width:160px;height:16px'";
  // Without a value the slider stands in the middle, with the thumb at 8 + 144 × 0.5 = 80; the
  // ends put it at 8 and 152. Probe (40, 2) is above the track and stays white. Probe (72, 7) sits
  // on the thumb's left edge, 80 - 8, where antialiasing blends the grey outline, so it gets a
  // tolerance of 30.
  RunCases({
      {"<input id=c type=range" + Size + ">",
       {{40, 8, Accent}, {40, 2, White}, {120, 8, Grey(200)}, {80, 8, White}, {72, 7, Grey(150), 30}},
       "the middle"},
      {"<input id=c type=range value=0" + Size + ">", {{8, 8, White}, {40, 8, Grey(200)}}, "at the minimum"},
      {"<input id=c type=range value=100" + Size + ">", {{40, 8, Accent}, {152, 8, White}}, "at the maximum"},
      {"<input id=c type=range disabled" + Size + ">",
       {{40, 8, Grey(190)}, {120, 8, Grey(220)}, {80, 8, Grey(235)}}, "disabled"},
  });
}

}  // namespace
