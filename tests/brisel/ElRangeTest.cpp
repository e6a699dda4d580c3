// Range sliders, progress bars and meters: attribute reading, the value on the step grid,
// keys, press and drag through the document's dispatch, and the meter's colour choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.ElProgress.h"
#include "brisel/source/htmlview/Brisel.ElRange.h"
#include "tests/brisel/InputFixtures.h"

namespace {

// Follows a number from attribute text to a slider's value, then moves that value with keys and
// the pointer. Attributes are parsed first, then limited to the range and snapped to a grid that
// starts at the minimum; key and pointer changes end on the same grid. Keys go to the focused
// element, so a slider needs the focus before they are dispatched. The meter's colour choice is
// checked by calling its function directly, with no page loaded.
constexpr uint16_t PgUp = 33, PgDn = 34, End = 35, Home = 36, Left = 37, KeyUp = 38, Right = 39, KeyDown = 40;

class TElRangeTest : public TDocumentInputTest {
 protected:
  // The fixed width of 160px is what the pointer test's arithmetic rests on. A control of another
  // class gives a failure and null, and each call loads a new page, so use the latest pointer.
  TBriselElRange* LoadRange(const std::string& Attributes) {
    Load("<input id=r type=range style='display:block;width:160px;height:16px' " + Attributes + ">");
    auto* R = dynamic_cast<TBriselElRange*>(ById("r"));
    EXPECT_TRUE(R);
    return R;
  }
};

TEST_F(TElRangeTest, AttributeNumbersReadOnlyDigitsAndFullStops) {
  struct TRow {
    const char* Value;  // nullptr: no attribute
    float Want;
    bool Found;
  };
  // Reading skips leading white space and stops at the first character that is neither digit nor
  // full stop: "2e3" gives 2. A sign in front or a second full stop means no number, and the
  // default of 7 comes back.
  const TRow Rows[] = {
      {nullptr, 7, false}, {"", 7, false},     {"  2.5\t", 2.5f, true}, {"-5", 7, false}, {"2e3", 2, true},
      {"1.2.3", 7, false}, {"12px", 12, true}, {".5", 0.5f, true},     {"abc", 7, false}, {"+1", 7, false},
  };
  for (const TRow& Row : Rows) {
    Load(Row.Value ? "<meter id=m value='" + std::string(Row.Value) + "'></meter>" : "<meter id=m></meter>");
    // Starting from the opposite of the expected result proves that the function sets Found in
    // both cases.
    bool Found = !Row.Found;
    EXPECT_FLOAT_EQ(BriselGaugeAttrFloat(*ById("m"), "value", 7, Found), Row.Want) << (Row.Value ? Row.Value : "none");
    EXPECT_EQ(Found, Row.Found) << (Row.Value ? Row.Value : "none");
  }
}

TEST_F(TElRangeTest, AttributesAreClampedOntoTheStepGrid) {
  struct TRow {
    std::string Attributes;
    float Min, Max, Step, Value;
  };
  // Without a value the slider takes the middle of its range. A value of 4.4 with step 3 is 1.47
  // steps, rounded to 1, so 3. A maximum below the minimum is raised to it, and a step of 0
  // becomes 1. With "any", Step still reports 1 but the value is not snapped.
  const TRow Rows[] = {
      {"", 0, 100, 1, 50},
      {"min=0 max=10 step=3 value=10", 0, 10, 3, 9},
      {"min=0 max=10 step=3 value=4.4", 0, 10, 3, 3},
      {"min=0 max=10 step=4 value=6", 0, 10, 4, 8},  // 1.5 steps: halves go to the even step
      {"min=0 max=10 step=4 value=2", 0, 10, 4, 0},  // 0.5 steps: to 0
      {"min=5 max=2", 5, 5, 1, 5},
      {"min=-5 max=-1 value=-3", 0, 100, 1, 50},  // signs are not read
      {"step=0 value=7.6", 0, 100, 1, 8},
      {"step=any value=7.6", 0, 100, 1, 7.6f},
      {"step=' ANY ' value=7.6", 0, 100, 1, 7.6f},
      {"value=500", 0, 100, 1, 100},
      {"min=1 max=6 step=2", 1, 6, 2, 3},  // the middle, 3.5, is 1.25 steps up: 1 + 2
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Attributes);
    TBriselElRange* R = LoadRange(Row.Attributes);
    ASSERT_TRUE(R);
    EXPECT_FLOAT_EQ(R->Min(), Row.Min);
    EXPECT_FLOAT_EQ(R->Max(), Row.Max);
    EXPECT_FLOAT_EQ(R->Step(), Row.Step);
    EXPECT_FLOAT_EQ(R->Value(), Row.Value);
  }
}

TEST_F(TElRangeTest, KeysMoveTheValue) {
  struct TRow {
    std::string Attributes;
    std::vector<uint16_t> Keys;
    float Want;
  };
  // An arrow key moves one step, a page key a tenth of the range: 50 becomes 60. With step=any an
  // arrow moves a hundredth, 0.5 for a range of 50. KeyUp and KeyDown are arrow keys, not events.
  const TRow Rows[] = {
      {"", {Right}, 51},
      {"", {KeyUp, KeyUp}, 52},
      {"", {Left}, 49},
      {"", {KeyDown, KeyDown, KeyDown}, 47},
      {"", {PgUp}, 60},
      {"", {PgDn, PgDn}, 30},
      {"", {End}, 100},
      {"", {Home}, 0},
      {"", {Home, Left}, 0},
      {"", {End, PgUp}, 100},
      {"min=0 max=10 step=3 value=10", {End}, 9},
      {"min=0 max=10 step=3", {Home, PgUp}, 0},  // one tenth of the range snaps back to 0
      {"min=0 max=10 step=3", {Home, Right, Right}, 6},
      {"min=0 max=50 step=any value=10", {Right}, 10.5f},
      {"min=0 max=50 step=any value=10", {Left, Left}, 9},
      {"min=0 max=50 step=any value=10", {PgUp}, 15},
  };
  for (const TRow& Row : Rows) {
    TBriselElRange* R = LoadRange(Row.Attributes);
    ASSERT_TRUE(R);
    Doc->SetFocus(R);
    ASSERT_EQ(Doc->FocusedElement(), R);
    // A key counts as handled even when the value is already at its limit, as with Left after
    // Home.
    for (uint16_t Key : Row.Keys) EXPECT_TRUE(Doc->DispatchKeyDown(Key, {}));
    EXPECT_FLOAT_EQ(R->Value(), Row.Want) << Row.Attributes << " after " << Row.Keys.size() << " keys";
  }
  TBriselElRange* R = LoadRange("");
  Doc->SetFocus(R);
  EXPECT_FALSE(Doc->DispatchKeyDown(32, {})) << "other keys are not handled";
  EXPECT_FALSE(Doc->DispatchKeyDown(13, {}));
  EXPECT_FLOAT_EQ(R->Value(), 50);
}

TEST_F(TElRangeTest, PressJumpsAndDragFollowsThePointer) {
  TBriselElRange* R = LoadRange("");
  ASSERT_TRUE(R);
  const TBriselPosition Box = R->GetRenderItem()->AbsolutePos();
  // The thumb's centre follows the pointer: 8 px (the thumb's radius) from either end is the end.
  struct TRow {
    // Measured from the slider's left edge; it may be negative or beyond the width.
    float LocalX;
    float Want;
  };
  // The thumb's centre travels 160 - 16 = 144 px. A press at 8 + 36 is a quarter of the way, so
  // the value is 25.
  EXPECT_TRUE(Down(TBriselPointF::Create(Box.X + 8 + 144 * 0.25f, Box.Y + 8)));
  EXPECT_EQ(Doc->FocusedElement(), R) << "a press focuses the slider";
  EXPECT_FALSE(Has(R, bsid_active)) << "the slider handles the press itself";
  EXPECT_FLOAT_EQ(R->Value(), 25);
  // At 0.756 of the way the value would be 75.6, which snaps to 76. An offset of 3 lies before the
  // thumb's first position and is held at 0.
  const TRow Drags[] = {{8 + 144 * 0.5f, 50}, {-300, 0}, {3, 0}, {8 + 144 * 0.756f, 76}, {152, 100}, {900, 100}};
  for (const TRow& Drag : Drags) {
    // The pointer is 100 px below the top of a 16 px slider: a drag goes on outside the box, and
    // only X decides the value.
    EXPECT_TRUE(Doc->DispatchMouseDrag(Box.X + Drag.LocalX, Box.Y + 100));
    EXPECT_FLOAT_EQ(R->Value(), Drag.Want) << "drag to " << Drag.LocalX;
  }
  Up(TBriselPointF::Create(Box.X + 152, Box.Y + 8));
  EXPECT_FLOAT_EQ(R->Value(), 100);
}

TEST_F(TElRangeTest, DisabledSliderIgnoresInput) {
  Load("<input id=r type=range disabled style='display:block;width:160px'><fieldset disabled>"
       "<input id=f type=range></fieldset>");
  for (const char* Id : {"r", "f"}) {
    auto* R = static_cast<TBriselElRange*>(ById(Id));
    EXPECT_FALSE(R->IsFocusable());
    // The handlers are called directly because a disabled slider cannot take the focus, so a
    // dispatched key would not get to it. Had Right been accepted, the value would be 51.
    EXPECT_FALSE(R->OnKeyDown(Right, {}));
    EXPECT_FALSE(R->OnMouseDrag(0, 0));
    Down(BoxPoint(R, 1));
    EXPECT_NE(Doc->FocusedElement(), R);
    EXPECT_FLOAT_EQ(R->Value(), 50) << Id;
  }
  EXPECT_TRUE(Has(ById("r"), bsid_disabled));
}

TEST(ElGaugeTest, MeterColourByRegion) {
  const TBriselWebColor Good = TBriselWebColor::Create(84, 179, 40, 255);
  const TBriselWebColor Average = TBriselWebColor::Create(250, 196, 55, 255);
  const TBriselWebColor Bad = TBriselWebColor::Create(217, 83, 79, 255);
  struct TRow {
    float Value, Low, High, Optimum;
    TBriselWebColor Want;
  };
  // The region holding the optimum is good, the one next to it average, and the one beyond that
  // bad. With the optimum in the middle, both sides are average and bad cannot occur. Bounds
  // belong to the better side here: for optimum 0.8, a value of 0.7 is good and 0.3 is average.
  const TRow Rows[] = {
      {0.5f, 0.3f, 0.7f, 0.8f, Average}, {0.2f, 0.3f, 0.7f, 0.8f, Bad},  {0.9f, 0.3f, 0.7f, 0.8f, Good},
      {0.7f, 0.3f, 0.7f, 0.8f, Good},    {0.3f, 0.3f, 0.7f, 0.8f, Average},
      {0.2f, 0.3f, 0.7f, 0.1f, Good},    {0.5f, 0.3f, 0.7f, 0.1f, Average}, {0.8f, 0.3f, 0.7f, 0.1f, Bad},
      {0.5f, 0.3f, 0.7f, 0.5f, Good},    {0.1f, 0.3f, 0.7f, 0.5f, Average}, {0.9f, 0.3f, 0.7f, 0.5f, Average},
  };
  for (const TRow& Row : Rows) {
    const TBriselWebColor C = BriselMeterColor(Row.Value, Row.Low, Row.High, Row.Optimum);
    // Only the three colour channels are compared, not alpha.
    EXPECT_TRUE(C.R == Row.Want.R && C.G == Row.Want.G && C.B == Row.Want.B)
        << Row.Value << " in " << Row.Low << ".." << Row.High << " optimum " << Row.Optimum;
  }
}

}  // namespace
