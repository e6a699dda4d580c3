// Declaration values compared with what Chromium accepts and computes for the same text. The
// expected table was made once by tests/tools/css_values_chromium.py (Chromium is not needed
// here): each row gives a property, a value, whether CSS.supports() held and the computed
// longhands of an element in a 200px-wide box with a 16px font. We accept the same values and
// compute the same results, except for the deliberate differences listed below.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssValues.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/ChromiumText.h"
#include "tests/brisel/CssValueText.h"

namespace {

// Values whose acceptance differs from Chromium's on purpose.
const std::map<std::string, std::string> AcceptanceDifferences = {
    {"width: 12q", "the Q unit is not in our unit list"},
    {"width: calc(10px / 0)", "division by zero refuses the value; Chromium clamps an infinite result"},
    {"display: block flex", "two-keyword display values are not read"},
    {"display: inline-text", "inline-text is our own display of text runs"},
    {"float: initial", "initial is recognised only for display and visibility"},
    {"overflow: no-display", "no-display and no-content remain in our overflow list"},
    {"outline-style: hidden", "outline-style reads the border-style list, hidden included"},
    {"aspect-ratio: 0", "a ratio must be above 0"},
    {"aspect-ratio: auto", "auto alone is the initial value and stores nothing"},
    {"gap: 1px 2px 3px", "a third and fourth gap value are read and ignored"},
    {"rotate: 0", "our angle reader takes a bare 0 as 0deg everywhere"},
    {"background: right 10px top", "three- and four-value background positions are not read"},
    {"background-image: url(a.png), 12px", "image tokens are kept as written and refused when computed"},
    {"background-attachment: local", "local is not in our attachment list"},
    {"list-style: inside outside", "custom counter-style names are not read as list-style types"},
};

// Values both accept but compute differently on purpose.
const std::map<std::string, std::string> ValueDifferences = {
    {"font-style: oblique", "oblique is stored as italic"},
};

// One line of the table. Computed stays empty when the line has only three fields, and the test
// then checks acceptance alone.
struct TRow {
  std::string Prop, Value, Computed;
  bool Supported = false;
};

struct TTable {
  float ViewportWidth = 0, ViewportHeight = 0;
  std::vector<TRow> Rows;
};

// A missing file gives an empty table, not an error; the row count asserted in the test reports
// it.
TTable ReadTable() {
  TTable T;
  std::ifstream In(std::string(HW_SOURCE_DIR) + "/tests/data/brisel/css_values_chromium.tsv");
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> F;
    std::stringstream S(Line);
    // getline yields no field after a trailing tab, so a row with an empty computed value arrives
    // with three fields.
    for (std::string Field; std::getline(S, Field, '\t');) F.push_back(Field);
    // This has to come before the general test for #, which skips all other comment lines.
    if (Line.starts_with("#viewport") && F.size() == 3) {
      T.ViewportWidth = std::stof(F[1]);
      T.ViewportHeight = std::stof(F[2]);
    } else if (!Line.starts_with("#") && F.size() >= 3) {
      T.Rows.push_back({F[0], F[1], F.size() > 3 ? F[3] : "", F[2] == "1"});
    }
  }
  return T;
}

// Our value of one row as Chromium would print it; "" when there is nothing to compare (a
// keyword whose used value depends on layout, inherit, a calc() that Chromium prints as calc).
class TOurs {
 public:
  explicit TOurs(const TTable& T) : FContext{16, 16, 0, 0, T.ViewportWidth, T.ViewportHeight} {}

  // Whether we accept the value, and its text.
  bool Read(const TRow& Row, std::string& Text) {
    // An empty Text together with true means accepted but not comparable, and the test relies on
    // that to skip the comparison.
    Text.clear();
    const TBriselCssTokenList Tokens = ValueTokens(Row.Value);
    // Rotation, background position and background size go straight to their value readers and
    // never through a TBriselStyle, so acceptance here says nothing about storing them in a style.
    if (Row.Prop == "rotate") {
      float D = 0;
      if (Tokens.size() != 1 || !BriselParseAngle(Tokens[0].get(), D, false)) return false;
      Text = ChromiumNumber(D) + "deg";
      return true;
    }
    if (Row.Prop == "background-position") {
      size_t Pos = 0;
      TBriselCssLength X, Y;
      // The reader may stop early, so acceptance also needs Pos at the end; otherwise a value with
      // surplus tokens would pass.
      if (!BriselParseBgPosition(Tokens, Pos, X, Y, true) || Pos != Tokens.size()) return false;
      if (!X.IsCalc() && !Y.IsCalc()) Text = Plain(X) + " " + Plain(Y);
      return true;
    }
    if (Row.Prop == "background-size") {
      size_t Pos = 0;
      TBriselCssSize S;
      if (!ParseBgSize(Tokens, Pos, S) || Pos != Tokens.size()) return false;
      const auto Side = [this](const TBriselCssLength& L) {
        return L.IsPredefined() ? std::string(L.Predef() == 0 ? "auto" : L.Predef() == 1 ? "cover" : "contain") : Plain(L);
      };
      // Cover and contain stand alone, while auto and lengths print both sides, as in "auto 10px".
      Text = S.Width.IsPredefined() && S.Width.Predef() > 0 ? Side(S.Width) : Side(S.Width) + " " + Side(S.Height);
      return true;
    }
    TBriselStyle Style;
    Style.Add(Row.Prop + ": " + Row.Value, "");
    // Acceptance is judged by whether anything was stored, so a valid value that stores nothing
    // counts as refused, as the listed "aspect-ratio: auto" does.
    if (Style.Count() == 0) return false;
    // The shorthand is kept as two properties of its own, horizontal first, and both print in
    // pixels.
    if (Row.Prop == "border-spacing") {
      const auto Side = [&](int32_t Id) { return ChromiumNumber(Style.GetProperty(Id).LengthValue.Val()) + "px"; };
      Text = Side(bsid__brisel_border_spacing_x) + " " + Side(bsid__brisel_border_spacing_y);
      return true;
    }
    std::vector<std::string> Parts;
    for (const int32_t Id : Longhands(Row.Prop)) {
      const std::string Part = Computed(Id, Resolved(Style, Id));
      // One longhand without a text makes the whole row incomparable. Text is still empty here, as
      // it is filled only after the loop.
      if (Part.empty()) return true;
      Parts.push_back(Part);
    }
    for (size_t I = 0; I < Parts.size(); ++I) Text += (I ? " | " : "") + Parts[I];
    return true;
  }

 private:
  TCalcContext FContext;

  // Longhands are compared by position, so each list must keep the order in which the table prints
  // them. A property not named here stands for itself.
  static std::vector<int32_t> Longhands(const std::string& Prop) {
    if (Prop == "margin") return {bsid_margin_top, bsid_margin_right, bsid_margin_bottom, bsid_margin_left};
    if (Prop == "border-width")
      return {bsid_border_top_width, bsid_border_right_width, bsid_border_bottom_width, bsid_border_left_width};
    if (Prop == "border-style")
      return {bsid_border_top_style, bsid_border_right_style, bsid_border_bottom_style, bsid_border_left_style};
    // The vertical side is stored under bsid_overflow, so overflow and overflow-y both read the
    // same pair.
    if (Prop == "overflow" || Prop == "overflow-y") return {bsid_overflow_x, bsid_overflow};
    if (Prop == "gap") return {bsid_row_gap, bsid_column_gap};
    if (Prop == "list-style") return {bsid_list_style_type, bsid_list_style_position, bsid_list_style_image};
    return {BriselFindId(Prop)};
  }

  // A value kept for the element's sizes, resolved with a 16px font and the table's viewport.
  TBriselPropertyValue Resolved(const TBriselStyle& Style, int32_t Id) {
    const TBriselPropertyValue& V = Style.GetProperty(Id);
    // Values that needed no element sizes are already final and are returned as stored.
    if (!V.DeferredCalc) return V;
    TBriselStyle Again;
    // The scope must be alive while AddProperty reads the kept tokens again, since the font size
    // and viewport reach that call through it and not as arguments.
    const TCalcContextScope Scope(FContext);
    Again.AddProperty(Id, V.TokenVec, "", false);
    return Again.GetProperty(Id);
  }

  // A plain or percentage length as Chromium prints it unresolved (background positions and sizes).
  static std::string Plain(const TBriselCssLength& L) {
    return ChromiumNumber(L.Val()) + (L.Units() == TBriselCssUnits::cssUnitsPercentage ? "%" : "px");
  }

  // A length in pixels; false for keywords.
  bool Pixels(const TBriselCssLength& L, float Base, double& Px) const {
    if (L.IsPredefined()) return false;
    float Abs = 0;
    switch (L.Units()) {
      // Both units use 16 because the element and the root are taken to have the same font size:
      // 2em and 2rem are 32px.
      case TBriselCssUnits::cssUnitsEm: case TBriselCssUnits::cssUnitsRem: Px = L.Val() * 16.0; return true;
      case TBriselCssUnits::cssUnitsVw: Px = L.Val() * FContext.ViewportWidth / 100.0; return true;
      case TBriselCssUnits::cssUnitsVh: Px = L.Val() * FContext.ViewportHeight / 100.0; return true;
      default:
        if (AbsoluteUnitsToPixels(L.Val(), L.Units(), Abs)) {
          Px = Abs;
          return true;
        }
        // What has no fixed size in pixels, such as a percentage, ends here and is worked out
        // against Base.
        Px = L.CalcPercent(Base);
        return true;
    }
  }

  // Gives one longhand as text, or "" for kinds and keywords that can't be compared. Properties
  // whose stored number has a special meaning are handled before the general pixel case.
  std::string Computed(int32_t Id, const TBriselPropertyValue& V) const {
    using K = TBriselPropertyValueKind;
    const TBriselCssLength& L = V.LengthValue;
    switch (V.Kind) {
      case K::pvkInt:
        if (Id == bsid_order) return std::to_string(V.IntValue);
        // Outline style takes its names from the border style list, so the stored index must be
        // looked up there.
        if (Id == bsid_outline_style) return ChromiumKeywordAt(BriselBorderStyleKeywords, V.IntValue);
        return ChromiumKeywordAt(BriselGetValidValues(Id), V.IntValue);
      case K::pvkLength:
        if (Id == bsid_z_index) return L.IsPredefined() ? "auto" : ChromiumNumber(L.Val());
        // The first two keywords have fixed weights, 400 and 700; the others give "" and drop out
        // of the comparison.
        if (Id == bsid_font_weight) return L.IsPredefined() ? (L.Predef() == 0 ? "400" : L.Predef() == 1 ? "700" : "") : ChromiumNumber(L.Val());
        if (Id == bsid_grid_row_start) {
          if (L.IsPredefined()) return "auto";
          if (L.Units() == TBriselCssUnits::cssUnitsFr) return ChromiumNumber(L.Val());
          // A span is stored as a negative number, so -2 prints as "span 2". Values held in fr are
          // returned above, before the sign is looked at.
          return L.Val() < 0 ? "span " + ChromiumNumber(-L.Val()) : ChromiumNumber(L.Val());
        }
        if (Id == bsid_line_height) {
          if (L.IsPredefined()) return "normal";
          // A number without a unit multiplies the font size: 1.5 becomes 24px.
          if (L.Units() == TBriselCssUnits::cssUnitsNone) return ChromiumNumber(L.Val() * 16.0) + "px";
        }
        {
          double Px = 0;
          // Percentages of font size and line height refer to the 16px font, the others to the
          // 200px box: 50% is 8px or 100px.
          const float Base = Id == bsid_font_size || Id == bsid_line_height ? 16.0f : 200.0f;
          return Pixels(L, Base, Px) ? ChromiumNumber(Px) + "px" : "";
        }
      case K::pvkFloat:
        return ChromiumNumber(V.FloatValue);
      case K::pvkColor:
        // An opaque colour prints three channels and no alpha. Otherwise alpha is scaled from
        // 0..255 to 0..1, so 128 becomes about 0.502.
        if (V.ColorValue.A == 255) return "rgb(" + Channels(V.ColorValue) + ")";
        return "rgba(" + Channels(V.ColorValue) + ", " + ChromiumNumber(V.ColorValue.A / 255.0) + ")";
      case K::pvkString:
        if (Id == bsid_list_style_image) return V.StrValue.empty() ? "none" : "url(\"" + V.StrValue + "\")";
        return V.StrValue;
      default:
        return "";
    }
  }

  static std::string Channels(const TBriselWebColor& C) {
    return std::to_string(C.R) + ", " + std::to_string(C.G) + ", " + std::to_string(C.B);
  }

};

// Splits a computed text into words and numbers.
std::vector<std::string> Words(const std::string& S) {
  std::vector<std::string> W;
  std::string Cur;
  for (const char Ch : S) {
    // All these characters end a word, but only ( and / are kept as words of their own.
    // SameComputed counts on the first when it finds alpha by index, RatioOf on the second.
    if (Ch == ' ' || Ch == ',' || Ch == '|' || Ch == '(' || Ch == ')' || Ch == '/' || Ch == '"') {
      if (!Cur.empty()) W.push_back(Cur);
      Cur.clear();
      if (Ch == '(' || Ch == '/') W.emplace_back(1, Ch);
    } else {
      Cur += Ch;
    }
  }
  if (!Cur.empty()) W.push_back(Cur);
  return W;
}

// Numbers compare within Chromium's layout precision (1/64 px); colour channels within 1, as
// Chromium rounds halves away from zero and we round them to even.
bool SameComputed(const std::string& Prop, const std::string& A, const std::string& B) {
  const std::vector<std::string> WA = Words(A), WB = Words(B);
  // Words are compared pairwise, so a differing count already means different values.
  if (WA.size() != WB.size()) return false;
  const bool Colour = Prop == "color" || Prop.ends_with("-color");
  for (size_t I = 0; I < WA.size(); ++I) {
    double X = 0, Y = 0;
    const auto RA = std::from_chars(WA[I].data(), WA[I].data() + WA[I].size(), X);
    const auto RB = std::from_chars(WB[I].data(), WB[I].data() + WB[I].size(), Y);
    // If either side doesn't start with a number, the words must match exactly, as keywords do.
    if (RA.ec != std::errc() || RB.ec != std::errc()) {
      if (WA[I] != WB[I]) return false;
      continue;
    }
    // What follows the number must agree too, or 10px would equal 10%.
    if (std::string(RA.ptr, WA[I].data() + WA[I].size()) != std::string(RB.ptr, WB[I].data() + WB[I].size())) return false;
    const bool Alpha = Colour && I == 5;  // rgba ( r g b a
    // Lengths get 0.02, just above 1/64 = 0.0156, plus a share that grows with the size: at 200px
    // the limit is 0.04. Alpha may be off by one step of 255.
    const double Tolerance = Alpha ? 1 / 255.0 + 1e-6 : Colour ? 1.0 : 0.02 + 1e-4 * std::fabs(X);
    if (std::fabs(X - Y) > Tolerance) return false;
  }
  return true;
}

// aspect-ratio prints as "w / h" (with "auto" in front when given): compare the ratio.
std::string RatioOf(const std::string& S) {
  std::vector<std::string> W = Words(S);
  std::erase(W, "auto");
  if (W.size() == 3 && W[1] == "/") return ChromiumNumber(std::stod(W[0]) / std::stod(W[2]));
  return W.size() == 1 ? W[0] : S;
}

TEST(BriselCssValuesChromium, AcceptanceAndComputedValues) {
  const TTable Table = ReadTable();
  // An assertion, not an expectation, as the loop would have little or nothing to check without
  // the rows.
  ASSERT_GT(Table.Rows.size(), 150u) << "the expected table is missing";
  ASSERT_GT(Table.ViewportWidth, 0);
  TOurs Ours(Table);
  std::set<std::string> Used;
  int32_t Compared = 0;
  for (const TRow& Row : Table.Rows) {
    const std::string Key = Row.Prop + ": " + Row.Value;
    SCOPED_TRACE(Key);
    std::string Text;
    const bool Accepted = Ours.Read(Row, Text);
    // A listed difference must still differ: once both sides agree the test fails, so outdated
    // entries get noticed. This comes before the equality check, which such rows would fail.
    if (AcceptanceDifferences.count(Key)) {
      Used.insert(Key);
      EXPECT_NE(Accepted, Row.Supported) << "listed as a difference but agrees now";
      continue;
    }
    EXPECT_EQ(Accepted, Row.Supported);
    // Values are compared only where both sides accept and both have a final text; a computed
    // value that still contains calc( has none.
    if (!Accepted || !Row.Supported || Text.empty() || Row.Computed.find("calc(") != std::string::npos) continue;
    std::string Theirs = Row.Computed, Mine = Text;
    if (Row.Prop == "aspect-ratio") {
      Theirs = RatioOf(Theirs);
      Mine = RatioOf(Mine);
    }
    // Works like the acceptance list, but for rows both sides accept. Such rows aren't counted in
    // Compared.
    if (ValueDifferences.count(Key)) {
      Used.insert(Key);
      EXPECT_FALSE(SameComputed(Row.Prop, Mine, Theirs)) << "listed as a difference but agrees now";
      continue;
    }
    EXPECT_TRUE(SameComputed(Row.Prop, Mine, Theirs)) << "ours: " << Mine << "  Chromium: " << Theirs;
    ++Compared;
  }
  // Each listed difference must have met its row. The key is the property, a colon, a blank and
  // the value, so a changed spelling in the table shows up here.
  for (const auto& List : {AcceptanceDifferences, ValueDifferences})
    for (const auto& [Key, Why] : List) EXPECT_TRUE(Used.count(Key)) << "no row for the difference " << Key;
  // Guards against the skips above quietly leaving too few rows compared.
  EXPECT_GT(Compared, 100);
}

}  // namespace
