// The segmented switch: bands, selection by click, by key and by code, disabled state, painting
// with and without the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Graphics.StateSwitch.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// The switch sits at (10, 10) on a white form run by the headless backend, so no display is
// needed. Painting lays out the bands that clicks are matched against, which is why tests call
// Paint before Click. Clicks counts OnClick calls and separates user input from selection by code.
class StateSwitchTest : public ::testing::Test {
 protected:
  // The application and its backend come first, since the form is created through the application
  // and the switch through the form.
  void SetUp() override {
    App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<THeadlessBackend>());
    Form = App->CreateForm<TForm>();
    Form->SetBounds(0, 0, 300, 100);
    Form->SetColor(clWhite);
    Switch = new TStateSwitch(Form);
    Switch->SetParent(Form);
    Switch->SetBounds(10, 10, 200, 30);
    Switch->SetBorderWidth(1);
    Switch->OnClick = [this](TComponent*) { ++Clicks; };
  }
  // Ends the application explicitly; Form and Switch are plain pointers that must not be used
  // afterwards.
  void TearDown() override { App.reset(); }
  std::unique_ptr<TGraphicsBitmap> Paint() { return Form->PaintToBitmap(1); }
  // Coordinates are the switch's own, without its offset of 10 on the form. Press and release fall
  // on the same point.
  void Click(int X, int Y, TMouseButton B = TMouseButton::mbLeft) {
    Switch->DispatchMouseDown(B, {}, X, Y);
    Switch->DispatchMouseUp(B, {}, X, Y);
  }
  // True when the switch used the key.
  bool Press(uint16_t Key, TShiftState Shift = {}) { return Switch->DispatchKeyDown(Key, Shift); }
  // System colours such as clHighlight are resolved to real RGB values before being split into
  // channels.
  static TRgba Rgb(TColor C) {
    const TColor V = ColorToRGB(C);
    return TRgba{Red(V), Green(V), Blue(V), 255};
  }

  std::unique_ptr<TApplication> App;
  TForm* Form = nullptr;
  TStateSwitch* Switch = nullptr;
  int Clicks = 0;
};

TEST_F(StateSwitchTest, FiveItemsShareTheWidthAndTheLastTakesTheRemainder) {
  for (const char* S : {"5m", "1h", "6h", "24h", "7d"}) Switch->Items().Add(S);
  Paint();
  ASSERT_EQ(Switch->BandRects().size(), 5u);
  // Inside the frame: (1, 1) moved in by the border width 1 → 2 .. 199 across 198 pixels.
  EXPECT_EQ(Switch->BandRects()[0], (TRect{2, 2, 41, 29}));
  // Bands are 39 pixels wide, so the fourth starts at 2 + 3 * 39 = 119.
  EXPECT_EQ(Switch->BandRects()[3], (TRect{119, 2, 158, 29}));
  // Starts at 2 + 4 * 39 = 158 and runs to the right edge at 199, taking the 2 pixels the division
  // leaves over.
  EXPECT_EQ(Switch->BandRects()[4], (TRect{158, 2, 199, 29})) << "41 pixels";
}

// The fitting width gives every item, the widest included, its whole text and some room on
// both sides; BandRect answers the segments a paint would draw.
TEST_F(StateSwitchTest, TheFittingWidthGivesEveryItemItsText) {
  // Short, long and non-ASCII captions, in rows of two to five items, because the fitting width
  // has to follow both the widest text and the item count.
  const std::vector<std::vector<std::string>> Rows = {
      {"5m", "30m", "1h", "24h", "7d"},
      {"5 Min.", "30 Min.", "1 Std.", "24 Std.", "7 T."},
      {"Ajouter des \u00e9tiquettes", "Retirer des \u00e9tiquettes"},
      {"\u039c\u03b9\u03ba\u03c1\u03cc", "\u039c\u03b5\u03c3\u03b1\u03af\u03bf", "\u039c\u03b5\u03b3\u03ac\u03bb\u03bf"},
  };
  for (const auto& Items : Rows) {
    SCOPED_TRACE(Items[0]);
    Switch->Items().Clear();
    for (const std::string& I : Items) Switch->Items().Add(I);
    Switch->SetWidth(Switch->FittingWidth());
    int32_t Widest = 0;
    for (int32_t I = 0; I < Switch->Items().Count(); ++I) {
      EXPECT_GT(Switch->ItemTextWidth(I), 0);
      // At least 6 pixels on each side: a text 40 pixels wide needs a band of 52 or more.
      EXPECT_GE(Switch->BandRect(I).Width(), Switch->ItemTextWidth(I) + 2 * 6) << Items[static_cast<size_t>(I)];
      Widest = std::max(Widest, Switch->ItemTextWidth(I));
    }
    // Takes 13 pixels per item, one more than the 12 of side room asked for above; five items lose
    // 65 pixels in all.
    Switch->SetWidth(Switch->FittingWidth() - static_cast<int32_t>(Items.size()) * 13);
    bool Cut = false;
    for (int32_t I = 0; I < Switch->Items().Count(); ++I) Cut = Cut || Switch->ItemTextWidth(I) > Switch->BandRect(I).Width();
    EXPECT_TRUE(Cut) << "narrower, the widest item no longer fits";
    Paint();
    ASSERT_EQ(Switch->BandRects().size(), Items.size());
    // BandRect was used above without a paint at this width; here it must agree with the bands the
    // paint stored.
    for (int32_t I = 0; I < Switch->Items().Count(); ++I) EXPECT_EQ(Switch->BandRects()[static_cast<size_t>(I)], Switch->BandRect(I));
  }
  // Indexes out of range are answered with an empty rectangle or zero here, whereas SetItemIndex
  // raises an error.
  EXPECT_EQ(Switch->BandRect(-1), TRect{});
  EXPECT_EQ(Switch->ItemTextWidth(99), 0);
}

TEST_F(StateSwitchTest, ClicksSelectAnotherSegmentOnly) {
  for (const char* S : {"Add", "Remove"}) Switch->Items().Add(S);
  // With two items the second band starts at 100, so x = 150 would select Remove if bands existed
  // already; they are laid out by Paint.
  Click(150, 15);
  EXPECT_EQ(Switch->ItemIndex(), 0) << "before the first paint nothing is hit";
  EXPECT_EQ(Clicks, 0);
  Paint();
  Click(30, 15);
  EXPECT_EQ(Clicks, 0) << "the selected segment";
  Click(150, 15, TMouseButton::mbRight);
  EXPECT_EQ(Switch->ItemIndex(), 0) << "right button";
  Click(150, 15);
  EXPECT_EQ(Switch->ItemIndex(), 1);
  EXPECT_EQ(Clicks, 1);
  // Remove is selected at this point, so a click at x = 30 would change the index if the disabled
  // switch still reacted.
  Switch->SetEnabled(false);
  Click(30, 15);
  EXPECT_EQ(Switch->ItemIndex(), 1) << "disabled";
  EXPECT_EQ(Clicks, 1);
}

TEST_F(StateSwitchTest, KeysSelectLikeClicks) {
  for (const char* S : {"a", "b", "c"}) Switch->Items().Add(S);
  EXPECT_TRUE(Switch->TabStop) << "the switch takes the focus with Tab";
  struct TRow {
    uint16_t Key;
    int32_t From, To;
    const char* Why;
  };
  // Arrows stop at both ends while Space wraps round from the last item to the first, so Space
  // alone can reach every item.
  const TRow Rows[] = {
      {VK_RIGHT, 0, 1, "Right: the next one"},   {VK_DOWN, 1, 2, "Down: the next one"},
      {VK_RIGHT, 2, 2, "Right stops at the end"}, {VK_LEFT, 2, 1, "Left: the one before"},
      {VK_UP, 1, 0, "Up: the one before"},        {VK_LEFT, 0, 0, "Left stops at the start"},
      {VK_END, 0, 2, "End: the last"},            {VK_HOME, 2, 0, "Home: the first"},
      {VK_SPACE, 1, 2, "Space: the next one"},    {VK_SPACE, 2, 0, "Space from the last: the first"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    Switch->SetItemIndex(R.From);
    Clicks = 0;
    // The key counts as used even when the index cannot move, as with Right on the last item;
    // otherwise it would go on to the form.
    EXPECT_TRUE(Press(R.Key)) << "the key is the switch's";
    EXPECT_EQ(Switch->ItemIndex(), R.To);
    EXPECT_EQ(Clicks, R.From == R.To ? 0 : 1) << "OnClick only for a change";
  }
  Switch->SetItemIndex(0);
  Clicks = 0;
  EXPECT_FALSE(Press(VK_RIGHT, TShiftState{TShiftStateEnum::ssCtrl})) << "Ctrl+Right is left to the form";
  EXPECT_FALSE(Press(VK_F5)) << "other keys are left to the form";
  Switch->SetEnabled(false);
  EXPECT_FALSE(Press(VK_RIGHT)) << "disabled";
  EXPECT_EQ(Switch->ItemIndex(), 0);
  EXPECT_EQ(Clicks, 0);
}

TEST_F(StateSwitchTest, ItemIndexFromCodeAndFromAnAction) {
  for (const char* S : {"a", "b", "c"}) Switch->Items().Add(S);
  Switch->SetItemIndex(2);
  EXPECT_EQ(Switch->ItemIndex(), 2);
  for (int Bad : {-1, 3}) {
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too.
    try {
      Switch->SetItemIndex(Bad);
      ADD_FAILURE() << "nothing raised for " << Bad;
    } catch (const ERangeError& E) {
      EXPECT_STREQ(E.what(), "Invalid item index");
    }
  }
  // A refused index leaves the earlier selection in place.
  EXPECT_EQ(Switch->ItemIndex(), 2);
  // Painting first clears the invalid area, so anything found in it afterwards comes from the
  // second SetItemIndex.
  Paint();
  Switch->SetItemIndex(2);
  EXPECT_TRUE(Switch->InvalidArea().IsEmpty()) << "the current index repaints nothing";
  // A checked action selects item 1 and an unchecked one item 0, even with three items present.
  Switch->ActionCheckedChanged(true);
  EXPECT_EQ(Switch->ItemIndex(), 1);
  Switch->ActionCheckedChanged(false);
  EXPECT_EQ(Switch->ItemIndex(), 0);
  // Neither SetItemIndex nor the action calls OnClick; only user input does.
  EXPECT_EQ(Clicks, 0);
}

TEST_F(StateSwitchTest, PaintsFrameBandsAndText) {
  auto Empty = Paint();
  EXPECT_TRUE(Switch->BandRects().empty()) << "no items: only the frame";
  // Bitmap coordinates are the form's: (11, 20) is (1, 10) within the switch.
  EXPECT_TRUE(PixelNear(PixelAt(Empty->Bits(), Empty->Stride(), 11, 20), Rgb(clWindowText), 60)) << "frame";
  EXPECT_TRUE(PixelNear(PixelAt(Empty->Bits(), Empty->Stride(), 100, 20), Rgb(clWhite), 0))
      << "nothing inside the frame but the parent's colour";
  EXPECT_TRUE(PixelNear(PixelAt(Empty->Bits(), Empty->Stride(), 10, 10), Rgb(clWhite), 0))
      << "the corner the frame leaves free in the parent's colour";

  for (const char* S : {"One", "Two"}) Switch->Items().Add(S);
  Switch->SetItemIndex(1);
  auto B = Paint();
  // Takes switch coordinates and adds its offset of 10. B is captured by reference, so after each
  // new Paint this helper, and RingPixels with it, reads the latest bitmap.
  const auto At = [&](int X, int Y) { return PixelAt(B->Bits(), B->Stride(), 10 + X, 10 + Y); };
  EXPECT_TRUE(PixelNear(At(4, 4), Rgb(clWhite), 0)) << "an unselected band in the switch's colour";
  // The second band spans 100 to 199; a point near its corner avoids the caption in the middle.
  EXPECT_TRUE(PixelNear(At(196, 4), Rgb(clHighlight), 0)) << "the selected band";
  // Counts dark pixels within the first band, x from 2 to 99, where the background is white.
  int Ink = 0;
  for (int X = 2; X < 100; ++X)
    for (int Y = 2; Y < 29; ++Y) Ink += At(X, Y).R < 128;
  EXPECT_GT(Ink, 20) << "the first caption is drawn";

  // With the focus a dotted ring runs inside the selected band, 3 pixels in.
  const auto RingPixels = [&] {
    int N = 0;
    // Scans the ring's top edge: y = 2 + 3 = 5, and x from 100 + 3 up to 199 - 3. That is 93
    // pixels, so a solid line would exceed the limit of 80 below.
    for (int X = 103; X < 196; ++X) N += PixelNear(At(X, 5), Rgb(clHighlightText), 40);
    return N;
  };
  EXPECT_EQ(RingPixels(), 0) << "no ring without the focus";
  // The form is shown before SetFocus, and the ASSERT stops the test if the focus did not arrive,
  // since the ring counts would then mean nothing.
  Form->ShowForm();
  Switch->SetFocus();
  ASSERT_TRUE(Switch->Focused());
  B = Paint();
  EXPECT_GT(RingPixels(), 15) << "the focus ring";
  EXPECT_LT(RingPixels(), 80) << "dotted, not solid";

  // Disabling changes both band colours but keeps the selection visible: the second band is still
  // the darker, shadow-coloured one.
  Switch->SetEnabled(false);
  B = Paint();
  EXPECT_TRUE(PixelNear(At(4, 4), Rgb(clBtnFace), 0));
  EXPECT_TRUE(PixelNear(At(196, 4), Rgb(clBtnShadow), 0));
}

}  // namespace
