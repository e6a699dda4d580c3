// The exact drawing calls of form controls on a recording canvas behind a native container:
// the check mark's grid, the radio circles, the button face and caption placement, the gauge
// bars and the slider's track and thumb.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/RecordingCanvas.h"

namespace {

// One shape call: kind, numbers, colour.
struct TShape {
  std::string Kind;
  std::vector<float> N;
  TBriselWebColor Color;
  std::string Text;
};

class TShapeCanvas : public TRecordingCanvas {
 public:
  std::vector<TShape> Shapes;
  using TRecordingCanvas::FillRoundedRect;
  void FillRoundedRect(float X, float Y, float W, float H, const TBriselBorderRadiuses& R,
                       const TBriselWebColor& C) override {
    Shapes.push_back({"RoundRect", {X, Y, W, H, R.TopLeftX, R.BottomRightY}, C, ""});
  }
  void FillEllipse(float X, float Y, float W, float H, const TBriselWebColor& C) override {
    Shapes.push_back({"Ellipse", {X, Y, W, H}, C, ""});
  }
  void StrokePolyline(std::span<const float> Points, const TBriselWebColor& C, float LineWidth) override {
    std::vector<float> N(Points.begin(), Points.end());
    N.push_back(LineWidth);
    Shapes.push_back({"Polyline", N, C, ""});
  }
  void DrawText(std::string_view Text, uint64_t, const TBriselWebColor& C, float X, float Y, float W,
                float H) override {
    Shapes.push_back({"Text", {X, Y, W, H}, C, std::string(Text)});
  }
};

TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B) { return TBriselWebColor::Create(R, G, B, 255); }

// The shapes a page with one control at (0, 0) draws; FontHeight gets the font height of the
// element whose id is "c".
std::vector<TShape> Draw(const std::string& Body, float* FontHeight = nullptr) {
  TShapeCanvas Canvas;
  TBriselNativeContainer Container(&Canvas);
  auto Doc = TBriselDocument::CreateFromString(
      "<!DOCTYPE html><html><body style='margin:0'>" + Body + "</body></html>", &Container, "", "");
  if (!Doc) return {};
  Doc->Render(400);
  Doc->Draw(0, 0, 0, nullptr);
  if (const TBriselElement* C = Doc->GetElementById("c"); C && FontHeight) *FontHeight = C->Css().FontMetrics.Height;
  return Canvas.Shapes;
}

void ExpectShapes(const std::vector<TShape>& Got, const std::vector<TShape>& Want) {
  ASSERT_EQ(Got.size(), Want.size());
  for (size_t I = 0; I < Want.size(); ++I) {
    SCOPED_TRACE("shape " + std::to_string(I) + " " + Want[I].Kind);
    EXPECT_EQ(Got[I].Kind, Want[I].Kind);
    EXPECT_EQ(Got[I].Text, Want[I].Text);
    ASSERT_EQ(Got[I].N.size(), Want[I].N.size());
    for (size_t J = 0; J < Want[I].N.size(); ++J) EXPECT_NEAR(Got[I].N[J], Want[I].N[J], 0.01) << "number " << J;
    EXPECT_TRUE(Got[I].Color.R == Want[I].Color.R && Got[I].Color.G == Want[I].Color.G &&
                Got[I].Color.B == Want[I].Color.B && Got[I].Color.A == Want[I].Color.A);
  }
}

const TBriselWebColor White = Rgb(255, 255, 255);
const TBriselWebColor Accent = Rgb(0, 112, 201);

TEST(FormControlGeometryTest, CheckBoxOnItsGrid) {
  // At 24 px a unit is 1 px: the ring from 2.5 to 21.5, the fill 1 px inside, the tick through
  // (7, 12), (10, 15), (17, 8).
  ExpectShapes(Draw("<input type=checkbox checked style='display:block;width:24px;height:24px'>"),
               {{"RoundRect", {2.5f, 2.5f, 19, 19, 4, 4}, Rgb(0, 97, 169), ""},
                {"RoundRect", {3.5f, 3.5f, 17, 17, 4, 4}, Accent, ""},
                {"Polyline", {7, 12, 10, 15, 17, 8, 2}, White, ""}});
  // At the natural 16 px everything scales by 2/3.
  const float U = 16.0f / 24;
  ExpectShapes(Draw("<input type=checkbox style='display:block'>"),
               {{"RoundRect", {2.5f * U, 2.5f * U, 19 * U, 19 * U, 4 * U, 4 * U}, Rgb(160, 160, 160), ""},
                {"RoundRect", {3.5f * U, 3.5f * U, 17 * U, 17 * U, 4 * U, 4 * U}, Rgb(192, 192, 192), ""}});
}

TEST(FormControlGeometryTest, RadioButtonCircles) {
  ExpectShapes(Draw("<input type=radio checked style='display:block;width:24px;height:24px'>"),
               {{"Ellipse", {2.5f, 2.5f, 19, 19}, Rgb(0, 97, 169), ""},
                {"Ellipse", {3.5f, 3.5f, 17, 17}, Accent, ""},
                {"Ellipse", {8, 8, 8, 8}, White, ""}});
  ExpectShapes(Draw("<input type=radio disabled style='display:block;width:24px;height:24px'>"),
               {{"Ellipse", {2.5f, 2.5f, 19, 19}, Rgb(140, 140, 140), ""},
                {"Ellipse", {3.5f, 3.5f, 17, 17}, Rgb(160, 160, 160), ""}});
}

// The recording canvas measures 7 px per byte.
TEST(FormControlGeometryTest, ButtonFaceAndCaption) {
  const std::string Box = "display:block;width:100px;height:30px";
  struct TRow {
    std::string Markup;
    float TextX;
    const char* Text;
  };
  const TRow Rows[] = {
      {"<button id=c style='" + Box + "'> ok </button>", (100 - 14) / 2.0f, "ok"},
      {"<button id=c style='" + Box + ";text-align:left'>ok</button>", 14, "ok"},
      {"<button id=c style='" + Box + ";text-align:justify'>ok</button>", 14, "ok"},
      {"<button id=c style='" + Box + ";text-align:right'>ok</button>", 86 - 14, "ok"},
      {"<button id=c style='" + Box + ";text-align:center;text-indent:5px'>ok</button>", 43 + 5, "ok"},
      {"<div style='text-align:left'><button id=c style='" + Box + "'>ok</button></div>", 43, "ok"},
      {"<input id=c type=reset style='" + Box + ";text-transform:uppercase'>", (100 - 35) / 2.0f, "RESET"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Markup);
    float FontHeight = 0;
    const auto Shapes = Draw(Row.Markup, &FontHeight);
    ASSERT_GT(FontHeight, 10);
    const float TextY = (30 - FontHeight) / 2;
    ExpectShapes(Shapes, {{"RoundRect", {0, 0, 100, 30, 2, 2}, Rgb(185, 185, 185), ""},
                                    {"RoundRect", {1, 1, 98, 28, 2, 2}, Rgb(239, 239, 239), ""},
                                    {"Text", {Row.TextX, TextY, 100, 30}, Rgb(0, 0, 0), Row.Text}});
  }
  // A radius declared as 0 is kept; without any, the corners are 2 px.
  float FontHeight = 0;
  auto Shapes = Draw("<button id=c style='" + Box + ";border-radius:0'>ok</button>", &FontHeight);
  ExpectShapes(Shapes,
               {{"RoundRect", {0, 0, 100, 30, 0, 0}, Rgb(185, 185, 185), ""},
                {"RoundRect", {1, 1, 98, 28, 0, 0}, Rgb(239, 239, 239), ""},
                {"Text", {43, (30 - FontHeight) / 2, 100, 30}, Rgb(0, 0, 0), "ok"}});
  // Own radii resolved against the padding box; a custom border's width insets the face.
  Shapes = Draw("<button id=c disabled style='" + Box +
                           ";border-radius:10%;border:4px solid rgb(1,2,3)'>ok</button>", &FontHeight);
  ExpectShapes(Shapes, {{"RoundRect", {4, 4, 92, 22, 9.2f, 2.2f}, Rgb(1, 2, 3), ""},
                        {"RoundRect", {8, 8, 84, 14, 9.2f, 2.2f}, Rgb(239, 239, 239), ""},
                        {"Text", {4 + (92 - 14) / 2.0f, 4 + (22 - FontHeight) / 2, 92, 22},
                         Rgb(169, 169, 169), "ok"}});
}

// Without a font the caption measures 0 wide (an empty content box paints nothing) and is not
// drawn; a button given a width still paints its face.
TEST(FormControlGeometryTest, ButtonWithoutAFontDrawsNoCaption) {
  TShapeCanvas Canvas;
  Canvas.FontsFail = true;
  TBriselNativeContainer Container(&Canvas);
  auto Doc = TBriselDocument::CreateFromString(
      "<!DOCTYPE html><html><body style='margin:0'><button id=c style='display:block;height:30px'>ok</button>"
      "<button id=d style='display:block;width:100px;height:30px'>ok</button></body></html>",
      &Container, "", "");
  ASSERT_TRUE(Doc);
  Doc->Render(400);
  Doc->Draw(0, 0, 0, nullptr);
  ASSERT_EQ(Doc->GetElementById("c")->Css().Font, 0u);
  EXPECT_EQ(Doc->GetElementById("c")->GetRenderItem()->Pos.Width, 0);
  ExpectShapes(Canvas.Shapes, {{"RoundRect", {0, 30, 100, 30, 2, 2}, Rgb(185, 185, 185), ""},
                               {"RoundRect", {1, 31, 98, 28, 2, 2}, Rgb(239, 239, 239), ""}});
}

TEST(FormControlGeometryTest, GaugeBars) {
  const TBriselWebColor Track = Rgb(230, 230, 230);
  const std::string Size = " style='display:block;width:160px;height:16px'";
  ExpectShapes(Draw("<progress value=30 max=120" + Size + "></progress>"),
               {{"RoundRect", {0, 0, 160, 16, 8, 8}, Track, ""}, {"RoundRect", {0, 0, 40, 16, 8, 8}, Accent, ""}});
  ExpectShapes(Draw("<progress value=0.01" + Size + "></progress>"),
               {{"RoundRect", {0, 0, 160, 16, 8, 8}, Track, ""}, {"RoundRect", {0, 0, 16, 16, 8, 8}, Accent, ""}});
  ExpectShapes(Draw("<meter min=10 max=20 low=13 value=12.5" + Size + "></meter>"),
               {{"RoundRect", {0, 0, 160, 16, 8, 8}, Track, ""},
                {"RoundRect", {0, 0, 40, 16, 8, 8}, Rgb(250, 196, 55), ""}});
  ExpectShapes(Draw("<meter min=10 max=20 value=30 low=25" + Size + "></meter>"),
               {{"RoundRect", {0, 0, 160, 16, 8, 8}, Track, ""},
                {"RoundRect", {0, 0, 160, 16, 8, 8}, Rgb(84, 179, 40), ""}});
}

// The stripes of an indeterminate progress are filled inside a saved state clipped to the pill.
TEST(FormControlGeometryTest, IndeterminateStripesAreClippedInsideASavedState) {
  TShapeCanvas Canvas;
  TBriselNativeContainer Container(&Canvas);
  auto Doc = TBriselDocument::CreateFromString(
      "<!DOCTYPE html><html><body style='margin:0'><progress style='display:block;width:160px;height:16px'>"
      "</progress></body></html>",
      &Container, "", "");
  ASSERT_TRUE(Doc);
  Doc->Render(400);
  Canvas.Calls.clear();
  Doc->Draw(0, 0, 0, nullptr);
  std::vector<std::string> Calls;
  for (const std::string& C : Canvas.Calls)
    if (C.starts_with("SaveState") || C.starts_with("RestoreState") || C.starts_with("ClipPath") ||
        C.starts_with("FillPath"))
      Calls.push_back(C);
  // Stripes start one height left of the box and step by 1.2 heights up to one height past it.
  ASSERT_GE(Calls.size(), 13u);
  EXPECT_EQ(Calls.front(), "SaveState()");
  EXPECT_EQ(Calls[1], "ClipPath(0)");
  EXPECT_EQ(Calls.back(), "RestoreState()");
  EXPECT_EQ(Canvas.Count("FillPath(#0070C9FF,0)"), static_cast<int>(Calls.size()) - 3);
  EXPECT_GE(Canvas.Count("FillPath("), 10);
}

TEST(FormControlGeometryTest, SliderTrackAndThumb) {
  // 200 × 20: thumb radius 10, track 5 px high around y 10, thumb centre at 10 + 180 × 0.3.
  ExpectShapes(Draw("<input type=range value=30 style='display:block;width:200px;height:20px'>"),
               {{"RoundRect", {0, 7.5f, 200, 5, 2.5f, 2.5f}, Rgb(200, 200, 200), ""},
                {"RoundRect", {0, 7.5f, 64, 5, 2.5f, 2.5f}, Accent, ""},
                {"Ellipse", {54, 0, 20, 20}, Rgb(150, 150, 150), ""},
                {"Ellipse", {55, 1, 18, 18}, White, ""}});
  // A flat slider keeps a 2 px track; a thumb of radius 1 or less has no face.
  ExpectShapes(Draw("<input type=range value=0 style='display:block;width:100px;height:2px'>"),
               {{"RoundRect", {0, 0, 100, 2, 1, 1}, Rgb(200, 200, 200), ""},
                {"RoundRect", {0, 0, 1, 2, 1, 1}, Accent, ""},
                {"Ellipse", {0, 0, 2, 2}, Rgb(150, 150, 150), ""}});
}

}  // namespace
