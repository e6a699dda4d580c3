// SMIL values, clocks and timing; animation sets (refusals, the sandwich, the timeline); and a
// property test on generated animations that the timeline's still-until time is exact: nothing
// changes before it, and a single animation's value changes right after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.SimpleXml.h"
#include "brisel/source/common/Brisel.SvgAnimation.h"
#include "brisel/source/common/Brisel.SvgRenderer.h"

namespace {

// The clock parser returns this for "indefinite", and StillUntil returns it when nothing will
// change again.
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(SvgClockTest, ClockValuesReadAsSeconds) {
  const struct {
    const char* Text;
    bool Ok;
    // Refused texts must still write 0 here. Accepted values are capped, so 99999999 reads as 1e7.
    // Clock fields are not limited to 59: "1:75" is 1 * 60 + 75 = 135.
    double Seconds;
  } Rows[] = {
      {"1.5s", true, 1.5},        {"1500ms", true, 1.5},     {"0:00:01.5", true, 1.5},   {"00:01.5", true, 1.5},
      {"0.025min", true, 1.5},    {"2h", true, 7200},        {"3", true, 3},             {" 4S ", true, 4},
      {"1:30", true, 90},         {"1:75", true, 135},       {"-2s", true, -2},          {"- 2s", true, -2},
      {"+1s", true, 1},           {"99999999", true, 1e7},   {"1e5", true, 1e5},         {"1:2:3:4", false, 0},
      {"1.5:30", false, 0},       {"--2s", false, 0},        {"-+2s", false, 0},         {"", false, 0},
      {"  ", false, 0},           {"s", false, 0},           {"ms", false, 0},           {"1:-2", false, 0},
      {"click", false, 0},        {"a.begin+1s", false, 0},  {"1e00005", false, 0},      {"1.5.5s", false, 0},
      {"-", false, 0},            {"1:", false, 0},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Text);
    // Starts at a value no row expects, so a refusal that left S untouched would fail the
    // comparison with 0.
    double S = -99;
    EXPECT_EQ(BriselSvgParseClock(R.Text, S), R.Ok);
    EXPECT_DOUBLE_EQ(S, R.Seconds);
  }
  double S = 0;
  EXPECT_TRUE(BriselSvgParseClock("  INDEFINITE\t", S));
  EXPECT_EQ(S, Inf);
}

TEST(SvgClockTest, NumberListsShareOneUnit) {
  // The rows keep c_str() pointers into these strings, so the strings must outlive the table. The
  // pair pins the longest number text: 64 digits are read and capped at 1e15, while 65 digits fail
  // the whole value.
  static const std::string Digits64(64, '1'), Digits65(65, '1');
  const struct {
    const char* Text;
    bool Ok;
    // A sign or a second dot starts a new number without a separator, so "10-5" gives 10 and -5,
    // and "1.5.5" gives 1.5 and 0.5. One bad item fails the entire list.
    std::vector<double> Numbers;
    const char* Unit;
  } Rows[] = {
      {"1 2, 3", true, {1, 2, 3}, ""},
      {"10Px 20px", true, {10, 20}, "px"},
      {"10px 20%", false, {}, ""},
      {"10q", false, {}, ""},
      {"10-5", true, {10, -5}, ""},
      {"1.5.5", true, {1.5, 0.5}, ""},
      {"1e5", true, {1e5}, ""},
      {"1e00005", false, {}, ""},
      {"5.e1", true, {50}, ""},
      {"-.5deg", true, {-0.5}, "deg"},
      {"1e", false, {}, ""},  // "e" is not a unit
      {"", false, {}, ""},
      {" , ", false, {}, ""},
      {"3 x", false, {}, ""},
      {"1e999", true, {0}, ""},  // sanitized
      {"2e16", true, {1e15}, ""},
      {Digits64.c_str(), true, {1e15}, ""},
      {Digits65.c_str(), false, {}, ""},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Text);
    TBriselSvgAnimValue V;
    ASSERT_EQ(BriselSvgParseNumbers(R.Text, V), R.Ok);
    // What a refused text leaves in V is not part of the contract checked here.
    if (!R.Ok) continue;
    EXPECT_EQ(V.Numbers, R.Numbers);
    EXPECT_EQ(V.Unit, R.Unit);
  }
  TBriselSvgAnimValue V;
  std::string Many;
  // The trailing space matters: it makes the "1" appended below a separate 4097th number instead
  // of turning the last one into 11.
  for (int I = 0; I < 4096; ++I) Many += "1 ";
  EXPECT_TRUE(BriselSvgParseNumbers(Many, V));
  EXPECT_FALSE(BriselSvgParseNumbers(Many + "1", V)) << "a 4097th number fails the value";
}

TEST(SvgClockTest, SplinesAndNumberTexts) {
  for (double X : {0.1, 0.3, 0.5, 0.77}) EXPECT_NEAR(BriselSvgSolveSpline({0, 0, 1, 1}, X), X, 1e-6) << "linear";
  // Input outside 0..1 is clamped to the nearer end, and NaN yields 0, so a bad progress value
  // cannot spread into results.
  EXPECT_EQ(BriselSvgSolveSpline({0.42, 0, 0.58, 1}, -1), 0);
  EXPECT_EQ(BriselSvgSolveSpline({0.42, 0, 0.58, 1}, std::nan("")), 0);
  EXPECT_EQ(BriselSvgSolveSpline({0.42, 0, 0.58, 1}, 2), 1);
  // The control points are symmetric about the centre, so the midpoint maps to itself. The curve
  // starts slowly, hence the result below 0.2 for 0.2.
  EXPECT_NEAR(BriselSvgSolveSpline({0.42, 0, 0.58, 1}, 0.5), 0.5, 1e-6);
  EXPECT_LT(BriselSvgSolveSpline({0.42, 0, 0.58, 1}, 0.2), 0.2);
  // Numbers print with nine significant digits. A tiny value such as 1e-10 becomes "0", and so
  // does infinity, which keeps words like "inf" out of attribute texts.
  for (auto [X, Text] : {std::pair{0.0, "0"}, {1e-10, "0"}, {12.5, "12.5"}, {-3.0, "-3"}, {1.0 / 3, "0.333333333"},
                         {1e15, "1e+15"}, {Inf, "0"}, {123456789.0, "123456789"}})
    EXPECT_EQ(BriselSvgFormatNumber(X), Text) << X;
}

// ---- animation sets on a small document ----

// A document whose elements carry ids; animations are added by hand with their raw texts.
class AnimSetTest : public ::testing::Test {
 protected:
  // The rect has its own width and transform but no fill, while the circle has its own fill. Later
  // tests rely on this difference when an animation starts from, or adds to, the base value.
  void SetUp() override {
    Doc = BriselParseXml(
        "<svg><g id='g' fill='red'><rect id='r' width='100' transform='translate(5 0)'/>"
        "<circle id='c' fill='green'/></g></svg>");
    ASSERT_TRUE(Doc);
  }
  // Searches the tree on each call and returns null for an unknown id.
  TDOMElement* El(std::string_view Id) {
    TDOMElement* Found = nullptr;
    Walk(Doc->DocumentElement.get(), Id, Found);
    return Found;
  }
  // Visits the parent before its children and does not stop at a hit, so with duplicate ids the
  // last one in document order would win.
  static void Walk(TDOMElement* E, std::string_view Id, TDOMElement*& Found) {
    if (E->GetAttribute("id") == Id) Found = E;
    for (TDOMNode* C = E->FirstChild; C; C = C->NextSibling)
      if (C->IsElement()) Walk(static_cast<TDOMElement*>(C), Id, Found);
  }
  TBriselSvgAnimation* Add(std::string_view Target, TBriselSvgAnimSource S) {
    return Set->Add(El(Target), "", S);
  }
  // Must run after the last Add and before anything is evaluated or Groups is read. It hands the
  // set two callbacks: one parses colours with the renderer's parser, the other reads an element's
  // base value.
  void Finish() {
    Set->Finish([](std::string_view T, TBriselWebColor& C) { return TBriselSvgRendererBase::ParseSvgColor(T, C); },
               [](TDOMElement* N, const std::string& Name) {
                 std::string V = N->GetAttribute(Name);
                 // A missing fill reads as the literal "red", matching the fill on g, without
                 // walking up the ancestors. Any other missing attribute stays empty.
                 if (V.empty() && Name == "fill" && N->ParentNode) V = "red";
                 return V;
               });
  }
  // Evaluates the whole set at T, then reads one attribute. Calls may go back in time: several
  // rows ask for 5 s before 1.5 s. "(none)" marks an attribute with no animated value at T.
  std::string At(std::string_view Target, std::string_view Name, double T) {
    Set->Evaluate(T);
    std::string S;
    return Set->TryGetString(El(Target), Name, S) ? S : "(none)";
  }

  std::unique_ptr<TXMLDocument> Doc;
  // Declared after Doc, so it is destroyed before the document whose elements it was given. Tests
  // replace it to start again with no animations and fresh limits.
  std::unique_ptr<TBriselSvgAnimationSet> Set = std::make_unique<TBriselSvgAnimationSet>();
};

// Pass an empty Values text for the to, by, from-by and set forms, then fill in the other fields
// by hand.
TBriselSvgAnimSource Anim(const char* Name, const char* Values, const char* Dur = "2s") {
  TBriselSvgAnimSource S;
  S.AttrName = Name;
  S.ValuesText = Values;
  S.DurText = Dur;
  return S;
}

TEST_F(AnimSetTest, ValuesAtTimesFollowModesKeysAndFill) {
  // Both expected texts come from the solver and the number formatter, so they match to the last
  // digit even if the solver returns slightly less or more than 0.3. They are static because the
  // rows keep pointers to their characters.
  static const std::string LinearSpline = BriselSvgFormatNumber(10 * BriselSvgSolveSpline({0, 0, 1, 1}, 0.3));
  static const std::string SteepSpline = BriselSvgFormatNumber(10 * BriselSvgSolveSpline({1, 0, 1, 1}, 0.5));
  struct TRow {
    const char* Why;
    TBriselSvgAnimSource S;
    std::vector<std::pair<double, const char*>> Expect;
  };
  // Takes the source by value, so each row edits and keeps its own copy.
  auto With = [](TBriselSvgAnimSource S, auto Fn) {
    Fn(S);
    return S;
  };
  // Linear values split the duration by segments: "0;10;20" over 2 s has two segments of 1 s, so
  // 0.5 s gives 5. Discrete values split it by values: three holds of 2/3 s, so 0.7 s already
  // gives 10 and 1.4 s gives 20. Paced key times follow distance: 10 and 30 out of 40 put the
  // middle key at 0.25, which is 1 s of 4, and 2.5 s is halfway through the rest, giving 25.
  const TRow Rows[] = {
      {"linear", Anim("x", "0;10;20"), {{0.5, "5"}, {1.5, "15"}, {2.5, "(none)"}, {-1, "(none)"}}},
      {"discrete", With(Anim("x", "0;10;20"), [](auto& S) { S.CalcModeText = "discrete"; }),
       {{0.5, "0"}, {0.7, "10"}, {1.4, "20"}}},
      {"paced key times 0, 0.25, 1", With(Anim("x", "0;10;40", "4s"), [](auto& S) { S.CalcModeText = " Paced"; }),
       {{1, "10"}, {2.5, "25"}}},
      {"linear spline", With(Anim("x", "0;10", "1s"), [](auto& S) {
         S.CalcModeText = "spline";
         S.KeySplinesText = "0 0 1 1";
       }),
       {{0.3, LinearSpline.c_str()}}},
      {"x1 above 1 counts as 1", With(Anim("x", "0;10", "1s"), [](auto& S) {
         // With x1 reduced to 1 this is the curve SteepSpline was computed from.
         S.CalcModeText = "spline";
         S.KeySplinesText = "1.5 0 1 1";
       }),
       {{0.5, SteepSpline.c_str()}}},
      {"frozen end of the last iteration", With(Anim("x", "0;10", "1s"), [](auto& S) {
         // The two iterations end at 2 s. Freezing must keep the end value 10, not wrap round to 0
         // as the start of a third iteration.
         S.FillText = "freeze";
         S.RepeatCountText = "2";
       }),
       {{5, "10"}, {1.5, "5"}}},
      {"accumulated", With(Anim("x", "0;10", "1s"), [](auto& S) {
         // Each finished iteration adds the end value 10. At 1.5 s that is 10 + 5 = 15, and the
         // frozen result is 10 + 10 = 20.
         S.FillText = " FREEZE ";
         S.RepeatCountText = "2";
         S.AccumulateText = "sum";
       }),
       {{5, "20"}, {1.5, "15"}}},
      {"an end cuts the repeats", With(Anim("x", "0;10", "1s"), [](auto& S) {
         // The end at 2.5 s falls halfway through the third iteration, so the frozen value is 5
         // rather than the end value.
         S.FillText = "freeze";
         S.RepeatCountText = "5";
         S.EndText = "2.5s";
       }),
       {{3, "5"}, {2.4, "4"}}},
      {"repeatDur", With(Anim("x", "0;10", "1s"), [](auto& S) { S.RepeatDurText = "1.5s"; }),
       {{1.25, "2.5"}, {1.6, "(none)"}}},
      {"begin list keeps clock values", With(Anim("x", "0;10", "1s"), [](auto& S) {
         // Entries that depend on events are dropped one by one, leaving begins at 1 s and 3 s.
         // Each run lasts 1 s, so there is a gap at 2.5 s.
         S.BeginText = "click; 1s; a.end+2s; 3s";
       }),
       {{0.5, "(none)"}, {1.5, "5"}, {2.5, "(none)"}, {3.5, "5"}}},
      {"units stay", Anim("width", "10px;20px"), {{1, "15px"}}},
      {"colours", Anim("fill", "#000;rgb(255,0,0)"), {{1, "rgba(128,0,0,1)"}}},
      {"strings switch at the end of the segment", Anim("visibility", "hidden;visible"),
       {{0.5, "hidden"}, {1.1, "visible"}}},
      {"key times", With(Anim("x", "0;10;20"), [](auto& S) { S.KeyTimesText = "0;0.8;1"; }), {{0.8, "5"}}},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    Set = std::make_unique<TBriselSvgAnimationSet>();
    ASSERT_NE(Add("r", R.S), nullptr);
    Finish();
    // Tells a refused animation from one that merely has no value at the asked time; both would
    // read "(none)".
    ASSERT_EQ(Set->Groups.size(), 1u) << "refused";
    for (const auto& [T, Want] : R.Expect) EXPECT_EQ(At("r", R.S.AttrName, T), Want) << "T = " << T;
  }
}

TEST_F(AnimSetTest, UnusableAnimationsAreRefused) {
  auto With = [](TBriselSvgAnimSource S, auto Fn) {
    Fn(S);
    return S;
  };
  const struct {
    const char* Why;
    TBriselSvgAnimSource S;
  } Rows[] = {
      {"ID", Anim("ID", "1;2")},
      {"Style", Anim("Style", "1;2")},
      {"onclick", Anim("onclick", "1;2")},
      {"onLoad", Anim("onLoad", "1;2")},
      {"href", Anim("href", "a;b")},
      {"empty name", Anim("  ", "1;2")},
      {"animate transform", Anim("transform", "1;2")},
      {"transform type matrix", With(Anim("transform", "1;2"), [](auto& S) {
         // The type matrix is not accepted for animateTransform, although matrices do occur in the
         // results.
         S.Kind = TBriselSvgAnimKind::akAnimateTransform;
         S.Type = "matrix";
       })},
      {"animateTransform of x", With(Anim("x", "1;2"), [](auto& S) { S.Kind = TBriselSvgAnimKind::akAnimateTransform; })},
      {"dur below a millisecond", Anim("x", "1;2", "0.5ms")},
      {"negative repeatCount", With(Anim("x", "1;2"), [](auto& S) { S.RepeatCountText = "-1"; })},
      {"zero repeatDur", With(Anim("x", "1;2"), [](auto& S) { S.RepeatDurText = "0s"; })},
      {"begin of events only", With(Anim("x", "1;2"), [](auto& S) { S.BeginText = "click"; })},
      {"from-by colours", With(Anim("fill", ""), [](auto& S) {
         S.From = "red";
         S.By = "blue";
       })},
      {"by text", With(Anim("visibility", ""), [](auto& S) { S.By = "hidden"; })},
      {"neither values, to nor by", With(Anim("x", ""), [](auto& S) { S.From = "1"; })},
      {"set without to", With(Anim("x", ""), [](auto& S) { S.Kind = TBriselSvgAnimKind::akSet; })},
      {"key times not 0 first", With(Anim("x", "0;1"), [](auto& S) { S.KeyTimesText = "0.1;1"; })},
      {"key times not 1 last", With(Anim("x", "0;1"), [](auto& S) { S.KeyTimesText = "0;0.9"; })},
      {"key times decreasing", With(Anim("x", "0;1;2"), [](auto& S) { S.KeyTimesText = "0;0.6;0.5"; })},
      {"key times count", With(Anim("x", "0;1;2"), [](auto& S) { S.KeyTimesText = "0;1"; })},
      {"splines count", With(Anim("x", "0;1;2"), [](auto& S) {
         // Three values make two segments, so one spline is one too few.
         S.CalcModeText = "spline";
         S.KeySplinesText = "0 0 1 1";
       })},
      {"spline with a unit", With(Anim("x", "0;1"), [](auto& S) {
         S.CalcModeText = "spline";
         S.KeySplinesText = "0 0 1 1px";
       })},
      {"transform value", With(Anim("transform", "1;x"), [](auto& S) {
         // A single unreadable item refuses the whole animation; the good value before it is not
         // used alone.
         S.Kind = TBriselSvgAnimKind::akAnimateTransform;
       })},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    Set = std::make_unique<TBriselSvgAnimationSet>();
    // The return value is ignored on purpose: the row passes whether the refusal comes here or in
    // Finish, as long as no group remains.
    Add("r", R.S);
    Finish();
    EXPECT_TRUE(Set->Groups.empty());
    EXPECT_FALSE(Set->Animates(El("r")));
  }
}

TEST_F(AnimSetTest, FormsOfAnimationAndTheSandwich) {
  using enum TBriselSvgAnimKind;
  // A to animation without a from starts at the element's base value, here the circle's own green,
  // rgb(0,128,0).
  TBriselSvgAnimSource To = Anim("fill", "");
  To.To = "blue";
  To.FillText = "freeze";
  Add("c", To);  // green to blue
  TBriselSvgAnimSource By = Anim("width", "");
  By.By = "10";
  By.FillText = "freeze";
  Add("r", By);  // additive from 0, on top of 100
  // Unlike the by form above, from-by replaces the base value: it runs from 10 to 15.
  TBriselSvgAnimSource FromBy = Anim("x", "");
  FromBy.From = "10";
  FromBy.By = "5";
  FromBy.FillText = "freeze";
  Add("r", FromBy);
  // Both fills hold constant colours, so only the adding is tested. The base red 255 plus 200 plus
  // 100 is capped at 255, and green becomes 0 + 10.
  TBriselSvgAnimSource Fill1 = Anim("fill", "rgb(200,0,0);rgb(200,0,0)");
  Fill1.AdditiveText = "sum";
  TBriselSvgAnimSource Fill2 = Fill1;
  Fill2.ValuesText = "rgb(100,10,0);rgb(100,10,0)";
  Add("r", Fill1);
  Add("r", Fill2);
  // This one is not additive, so it replaces what lies below it. The additive Shift is then
  // multiplied on the right: the scale by 2 doubles the shift of 3 and 4 to 6 and 8.
  TBriselSvgAnimSource Scale = Anim("transform", "2;3");
  Scale.Kind = akAnimateTransform;
  Scale.Type = "scale";
  Add("g", Scale);
  TBriselSvgAnimSource Shift = Anim("transform", "3 4;3 4");
  Shift.Kind = akAnimateTransform;
  Shift.AdditiveText = "sum";
  Add("g", Shift);
  // The base transform stays as text in front, and the animated part is appended as a matrix.
  TBriselSvgAnimSource Move = Anim("transform", "3 4;3 4");
  Move.Kind = akAnimateTransform;
  Move.AdditiveText = "sum";
  Add("r", Move);
  // Added before Early on purpose: priority follows the begin time, not the order of adding.
  TBriselSvgAnimSource Late = Anim("y", "7;7");
  Late.BeginText = "2s";
  TBriselSvgAnimSource Early = Anim("y", "1;1", "10s");
  Early.BeginText = "1s";
  Add("c", Late);
  Add("c", Early);
  TBriselSvgAnimSource Upper = Anim("Fill", "blue;blue");
  Add("c", Upper);
  // The text of a set is passed through unchanged, not rewritten as a matrix.
  TBriselSvgAnimSource SetT = Anim("transform", "");
  SetT.Kind = akSet;
  SetT.To = "scale(2)";
  Add("c", SetT);
  Finish();

  EXPECT_EQ(At("c", "fill", 0), "rgba(0,128,0,1)");
  EXPECT_EQ(At("c", "fill", 3), "rgba(0,0,255,1)");
  EXPECT_EQ(At("r", "width", 0), "100");
  EXPECT_EQ(At("r", "width", 3), "110");
  EXPECT_EQ(At("r", "x", 0), "10");
  EXPECT_EQ(At("r", "x", 3), "15");
  EXPECT_EQ(At("r", "fill", 0), "rgba(255,10,0,1)") << "additive colours cap at 255";
  EXPECT_EQ(At("g", "transform", 0), "matrix(2 0 0 2 6 8)") << "scale(2) · translate(3, 4)";
  EXPECT_EQ(At("r", "transform", 0), "translate(5 0) matrix(1 0 0 1 3 4)");
  EXPECT_EQ(At("c", "y", 1.5), "1");
  EXPECT_EQ(At("c", "y", 2.5), "7") << "the later begin has priority";
  EXPECT_EQ(At("c", "transform", 0), "scale(2)");
  // At 0 s the "fill" group still holds green, so blue in the merged map can only come from the
  // "Fill" group.
  Set->Evaluate(0);
  std::unordered_map<std::string, std::string> Map;
  Set->MergeInto(El("c"), Map);
  EXPECT_EQ(Map["fill"], "rgba(0,0,255,1)") << "Fill and fill are separate groups, the later one last";
  std::string S;
  EXPECT_TRUE(Set->TryGetString(El("c"), "Fill", S));
  EXPECT_EQ(S, "rgba(0,0,255,1)");
  // The element does have a "transform" group, but lookups compare the spelling exactly.
  EXPECT_FALSE(Set->TryGetString(El("g"), "Transform", S));
}

TEST_F(AnimSetTest, DocumentReadsAreBounded) {
  for (int I = 0; I < SvgAnimMaxAnimations; ++I) ASSERT_NE(Add("r", Anim("x", "1;2")), nullptr);
  EXPECT_EQ(Add("r", Anim("x", "1;2")), nullptr) << "the 4097th animation is ignored";
  // The full set would ignore further animations, so the next check needs a new one.
  Set = std::make_unique<TBriselSvgAnimationSet>();
  // 250 values of 4000 numbers each cost exactly the budget; one number more refuses the next.
  std::string Value;
  // 4000 numbers stay below the 4096 allowed in one value, and 250 values stay below the list
  // limit of 1024, so only the total of 1,000,000 is being tested.
  for (int I = 0; I < 4000; ++I) Value += "1 ";
  std::string Values;
  for (int I = 0; I < 250; ++I) Values += Value + ";";
  // The order matters: the animation added first spends the budget, and the second finds nothing
  // left.
  Add("r", Anim("points", Values.c_str()));
  Add("c", Anim("points", "1;2"));
  Finish();
  ASSERT_EQ(Set->Groups.size(), 1u);
  EXPECT_TRUE(Set->Animates(El("r")));
  EXPECT_FALSE(Set->Animates(El("c"))) << "the number budget is spent";
  // Lists beyond 1024 items and clock lists beyond 16 entries.
  Set = std::make_unique<TBriselSvgAnimationSet>();
  std::string Long;
  for (int I = 0; I < 1025; ++I) Long += "1;";
  Add("r", Anim("x", Long.c_str()));
  TBriselSvgAnimSource Begins = Anim("y", "0;1", "1s");
  // Written from 20 down to 1. The expected 1 to 16 shows that the list is sorted before it is
  // cut; cutting first would have kept 20 down to 5.
  for (int I = 20; I >= 1; --I) Begins.BeginText += std::to_string(I) + "s;";
  TBriselSvgAnimation* B = Add("r", Begins);
  TBriselSvgAnimSource Repeats = Anim("width", "0;1", "1s");
  Repeats.RepeatCountText = "1e12";
  TBriselSvgAnimation* R = Add("r", Repeats);
  Finish();
  EXPECT_EQ(Set->Groups.size(), 2u) << "1025 values refuse their animation";
  EXPECT_EQ(B->Begins, (TBriselSvgNumberArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(R->RepeatCount, 1e7);
}

// ---- timing ----

TEST_F(AnimSetTest, StillUntilFollowsHoldsBeginsAndEnds) {
  // Three holds of 1 s each. The first two values are equal, so nothing changes until 2 s,
  // although a key lies at 1 s.
  TBriselSvgAnimSource Discrete = Anim("x", "0;0;5", "3s");
  Discrete.CalcModeText = "discrete";
  TBriselSvgAnimation* D = Add("r", Discrete);
  // Runs from 2 to 3 s and from 5 to 6 s, and holds its end value after each run.
  TBriselSvgAnimSource Frozen = Anim("y", "0;1", "1s");
  Frozen.BeginText = "2s; 5s";
  Frozen.FillText = "freeze";
  TBriselSvgAnimation* F = Add("c", Frozen);
  Finish();
  const TBriselSvgAnimTiming DT = D->Timing();
  EXPECT_DOUBLE_EQ(DT.StillUntil(0.5), 2);
  EXPECT_DOUBLE_EQ(DT.StillUntil(2.5), 3) << "the last value lasts until the animation is removed";
  EXPECT_DOUBLE_EQ(DT.StillUntil(3.5), Inf);
  const TBriselSvgAnimTiming FT = F->Timing();
  EXPECT_DOUBLE_EQ(FT.StillUntil(1), 2) << "not begun";
  // A value in motion returns the asked time itself, meaning it must be drawn again at once.
  EXPECT_DOUBLE_EQ(FT.StillUntil(2.5), 2.5) << "changing";
  EXPECT_DOUBLE_EQ(FT.StillUntil(3.5), 5) << "frozen until the next begin";
  EXPECT_DOUBLE_EQ(FT.StillUntil(7), Inf) << "frozen after the last";
  TBriselSvgAnimTimeline One;
  One.Timings = {FT};
  // The timeline answers a microsecond earlier than the single timing, so a caller waking then is
  // just ahead of the change.
  EXPECT_DOUBLE_EQ(One.StillUntil(0), 2 - 1e-6);
  EXPECT_EQ(One.StillUntil(6.5), Inf);
  EXPECT_EQ(TBriselSvgAnimTimeline().StillUntil(3), Inf);
}

// Generated animations: random values (often repeated, so that holds form), modes, key times,
// begins, ends, repeats and fill. For one animation the timeline must be exact: the value is the
// same at every sampled time in [T, StillUntil(T)), and right after a finite StillUntil the
// value (or whether there is one) differs. With several animations of one attribute nothing may
// change before the timeline's time.
TEST(SvgAnimTimelineProperty, StillUntilIsExactOnGeneratedAnimations) {
  // The fixed seed makes each run test the same animations. Adding, removing or reordering a Pick
  // call changes all later cases, and with them the counts checked at the end.
  std::mt19937 Rng(20261216);
  // Returns 0 to N - 1, so N must be positive. The modulo is used because the standard library's
  // distributions may give different numbers on different platforms.
  auto Pick = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
  auto Doc = BriselParseXml("<svg><rect/></svg>");
  TDOMElement* Rect = static_cast<TDOMElement*>(Doc->DocumentElement->FirstChild);
  int Checked = 0, Tight = 0;
  for (int Case = 0; Case < 400; ++Case) {
    TBriselSvgAnimationSet Set;
    // Three of four cases have a single animation and can be checked for exactness; each fourth
    // has one to three stacked on the same attribute.
    const int Count = Case % 4 == 3 ? 1 + Pick(3) : 1;
    std::string Described;
    for (int K = 0; K < Count; ++K) {
      TBriselSvgAnimSource S;
      S.AttrName = "x";
      const int N = 1 + Pick(5);
      std::string Values, Keys;
      for (int I = 0; I < N; ++I) {
        // Only 0, 5 and 10 occur, so equal neighbours, which form holds, are frequent.
        Values += std::to_string(Pick(3) * 5) + (I + 1 < N ? ";" : "");
      }
      S.ValuesText = Values;
      const char* Modes[] = {"discrete", "linear", "spline", "paced"};
      const std::string Mode = Modes[Pick(4)];
      S.CalcModeText = Mode;
      if (Mode == "spline") {
        // One spline for each segment, that is N - 1 of them.
        for (int I = 0; I + 1 < N; ++I) S.KeySplinesText += "0.4 0 0.6 1;";
      }
      if (Pick(2) == 0 && Mode != "paced") {
        // Key times with repeats: 0, then steps of 0, 0.25 or 0.5, the last 1 (except discrete).
        double KT = 0;
        for (int I = 0; I < N; ++I) {
          if (I > 0) KT = std::min(1.0, KT + 0.25 * Pick(3));
          // Outside discrete mode a list whose last key is not 1 is refused, so it is forced here.
          // Three values with steps 0.5 and 0 become 0, 0.5, 1.
          if (I == N - 1 && Mode != "discrete" && N > 1) KT = 1;
          Keys += BriselSvgFormatNumber(KT) + ";";
        }
        S.KeyTimesText = Keys;
      }
      S.DurText = std::to_string(1 + Pick(3)) + "s";
      if (Pick(3) == 0) S.RepeatCountText = Pick(4) == 0 ? "indefinite" : std::to_string(1 + Pick(3));
      // The first begin is 0 to 2 s and the second 3 to 6 s, so the two never coincide.
      if (Pick(4) == 0) S.BeginText = std::to_string(Pick(3)) + "s; " + std::to_string(3 + Pick(4)) + "s";
      else if (Pick(2) == 0) S.BeginText = std::to_string(Pick(3)) + ".5s";
      if (Pick(4) == 0) S.EndText = std::to_string(2 + Pick(6)) + "s";
      if (Pick(2) == 0) S.FillText = "freeze";
      if (Pick(4) == 0) S.AccumulateText = "sum";
      if (Pick(5) == 0 && K > 0) S.AdditiveText = "sum";
      Set.Add(Rect, "", S);
      Described += S.ValuesText + " " + S.CalcModeText + " keys " + S.KeyTimesText + " dur " + S.DurText +
                   " repeat " + S.RepeatCountText + " begin " + S.BeginText + " end " + S.EndText + " fill " +
                   S.FillText + " acc " + S.AccumulateText + " | ";
    }
    // No colour parser is needed because the values are plain numbers. The base value is always
    // "0".
    Set.Finish(nullptr, [](TDOMElement*, const std::string&) { return std::string("0"); });
    // Some random combinations may be refused; they are skipped, and the minimum counts at the end
    // make sure enough remain.
    if (Set.Groups.empty()) continue;
    SCOPED_TRACE(Described);
    const std::unique_ptr<TBriselSvgAnimTimeline> Timeline = Set.CreateTimeline();
    TBriselSvgAnimGroup& G = *Set.Groups.front();
    // An inactive group gets its own text, so beginning and being removed count as changes too.
    auto Picture = [&](double T) {
      Set.EvaluateGroup(G, T);
      return G.Active ? G.ResultText : std::string("(none)");
    };
    // Restarts and accumulation may return to the value held: there the timeline may wake early.
    const bool SingleBegin = Count == 1 && G.Animations.front()->Begins.size() == 1 &&
                             !G.Animations.front()->AccumulateSum;
    // The uneven step of 0.37 to 0.46 s keeps the samples from falling on the same phase of the
    // quarter-based key times.
    for (double T = 0; T < 12; T += 0.37 + 0.01 * Pick(10)) {
      const double Still = Timeline->StillUntil(T);
      ASSERT_GE(Still, T);
      const std::string Now = Picture(T);
      ++Checked;
      if (Still > T) {
        // An infinite answer is only sampled up to 30 s.
        const double Horizon = std::min(Still, 30.0);
        for (int Step = 1; Step <= 20; ++Step) {
          // The last sample goes almost to the end of the interval but stays inside it: from 10 to
          // 10.5 it lands at 10.4999995.
          const double U = T + (Horizon - T) * Step / 20.0 * (Step == 20 ? 0.999999 : 1);
          if (U >= Still) break;
          ASSERT_EQ(Picture(U), Now) << "changed at " << U << " before " << Still << " (asked at " << T << ")";
        }
      }
      if (SingleBegin && std::isfinite(Still) && Still > T) {
        // The change comes within a millisecond after the announced time.
        bool Changed = false;
        // Searches in steps of 0.1 ms, which absorbs the timeline's microsecond of lead and gives
        // a moving value time to show in the text.
        for (double U = Still; U <= Still + 0.001 && !Changed; U += 0.0001) Changed = Picture(U) != Now;
        EXPECT_TRUE(Changed) << "nothing changed right after " << Still << " (asked at " << T << ")";
        Tight += Changed;
      }
    }
  }
  std::printf("still-until checked at %d times, %d of them followed by a change right after\n", Checked, Tight);
  // Guards against a test that passes by checking nothing. A case yields about 29 samples, so 400
  // cases could give over 11,000.
  EXPECT_GT(Checked, 4000);
  EXPECT_GT(Tight, 300);
}

}  // namespace
