// The engine's computed styles against Chromium's getComputedStyle, on the fixtures of
// tests/data/computed-style (expected values made by tests/tools/chromium_computed_style.py).
// Each fixture is built with CreateFromString over a container with fixed font metrics and a
// 16 px default font; every element with an id is printed in Chromium's serialisation and
// compared property by property. Differences we keep on purpose and faults still to mend are
// listed below with their reason; every other difference fails, and so does a listed one that
// no longer differs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/ChromiumText.h"
#include "tests/brisel/CssSuiteJson.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Turns the engine's computed values into text and compares them with recorded JSON. The test
// pairs each .html fixture with the .json file of the same name, builds the document, and looks up
// every recorded element by id. EngineValue picks the field for a property name and hands it to a
// small formatter for lengths, keywords or colours. A mismatch is then looked up in Deliberate,
// which decides whether it is accepted or reported. A new property in the recorded data needs a
// branch in EngineValue or an entry in NotCompared before the test can pass.
std::string Px(float Value) { return ChromiumNumber(Value) + "px"; }

// Percentages stay percentages, and any other unit is printed as px without conversion, so the
// style must already have turned em and the like into pixels. A predefined length always prints as
// auto; line-height, whose keyword is normal, is therefore handled apart.
std::string Length(const TBriselCssLength& L) {
  if (L.IsPredefined()) return "auto";
  if (L.Units() == TBriselCssUnits::cssUnitsPercentage) return ChromiumNumber(L.Val()) + "%";
  return Px(L.Val());
}

// The engine stores a keyword as its position in the property's list of valid values, so that
// position is enough to get the name back. A position outside the list gives "?", which then shows
// up as a difference.
std::string Keyword(int32_t PropId, int32_t Index) { return ChromiumKeywordAt(BriselGetValidValues(PropId), Index); }

// rgb() when opaque, else rgba() with the alpha in the fewest decimals (two or three) that
// give back the same 8-bit alpha.
std::string Color(TBriselWebColor C) {
  const std::string Rgb = std::to_string(C.R) + ", " + std::to_string(C.G) + ", " + std::to_string(C.B);
  if (C.A == 255) return "rgb(" + Rgb + ")";
  // Two decimals are tried first. Alpha 128 gives 0.5, and 0.5 * 255 = 127.5 rounds back to 128,
  // so 0.5 is kept. Alpha 127 also gives 0.5, which comes back as 128, so the next line goes to
  // three decimals and prints 0.498.
  double Alpha = std::nearbyint(C.A / 255.0 * 100) / 100;
  if (std::lround(Alpha * 255) != C.A) Alpha = std::nearbyint(C.A / 255.0 * 1000) / 1000;
  return "rgba(" + Rgb + ", " + ChromiumNumber(Alpha) + ")";
}

// All four sides share the keyword list of the top border, which works as long as the enum's
// values follow the order of that list.
std::string BorderStyle(TBriselBorderStyle Style) {
  return Keyword(bsid_border_top_style, static_cast<int32_t>(Style));
}

// The engine's value of one of the script's properties, in Chromium's form; empty for a
// property this test does not read.
std::string EngineValue(const TBriselCssProperties& Css, const std::string& Property) {
  const auto& B = Css.Borders;
  if (Property == "display") return Keyword(bsid_display, Css.Display);
  if (Property == "position") return Keyword(bsid_position, Css.Position);
  if (Property == "float") return Keyword(bsid_float, Css.Float);
  if (Property == "font-size") return Px(Css.GetFontSize());
  // The weight is held as a floating-point value; rounding gives the plain integer that is
  // compared, such as 700.
  if (Property == "font-weight") return std::to_string(std::lround(Css.FontWeight.Val()));
  if (Property == "font-style") return Keyword(bsid_font_style, Css.FontStyle);
  // The keyword has to be tested first, because LineHeightPx is only a number and would hide that
  // the value was normal.
  if (Property == "line-height") return Css.LineHeight.IsPredefined() ? "normal" : Px(Css.LineHeightPx);
  if (Property == "color") return Color(Css.Color);
  // An element without a background object prints "none" and not an empty string, so it is
  // compared like any other value and is not taken for a property without a reader.
  if (Property == "background-color") return Css.Background ? Color(Css.Background->Color) : "none";
  if (Property == "margin-top") return Length(Css.Margins.Top);
  if (Property == "margin-right") return Length(Css.Margins.Right);
  if (Property == "margin-bottom") return Length(Css.Margins.Bottom);
  if (Property == "margin-left") return Length(Css.Margins.Left);
  if (Property == "padding-top") return Length(Css.Paddings.Top);
  if (Property == "padding-right") return Length(Css.Paddings.Right);
  if (Property == "padding-bottom") return Length(Css.Paddings.Bottom);
  if (Property == "padding-left") return Length(Css.Paddings.Left);
  if (Property == "border-top-style") return BorderStyle(B.Top.Style);
  if (Property == "border-right-style") return BorderStyle(B.Right.Style);
  if (Property == "border-bottom-style") return BorderStyle(B.Bottom.Style);
  if (Property == "border-left-style") return BorderStyle(B.Left.Style);
  if (Property == "border-top-width") return Length(B.Top.Width);
  if (Property == "border-right-width") return Length(B.Right.Width);
  if (Property == "border-bottom-width") return Length(B.Bottom.Width);
  if (Property == "border-left-width") return Length(B.Left.Width);
  // Empty is reserved for an unknown name; the test stops on it, so a branch above must not return
  // an empty string for a real value.
  return {};
}

// Properties the script records that this test does not compare.
const std::map<std::string, std::string> NotCompared = {
    {"outline-width", "Chromium reports the declared outline width whatever the style; ours is the used width"},
};

// One accepted difference. Fixture is the file name without its extension, and with Id and
// Property it forms the key that FindListed matches exactly; Why is there for the reader.
struct TKnownDifference {
  const char* Fixture;
  const char* Id;
  const char* Property;
  const char* Why;
};

// Differences we keep on purpose: the engine's own rules, or values Chromium takes from layout.
const TKnownDifference Deliberate[] = {
    {"misc", "auto-margin", "margin-right", "auto margins stay auto until layout; Chromium prints the used value"},
    {"misc", "auto-margin", "margin-left", "auto margins stay auto until layout; Chromium prints the used value"},
    {"misc", "hr", "margin-right", "auto margins stay auto until layout; Chromium prints the used value"},
    {"misc", "hr", "margin-left", "auto margins stay auto until layout; Chromium prints the used value"},
    {"misc", "hr", "color", "our user-agent sheet gives hr no colour; Chromium's makes it gray"},
    {"misc", "initial-color-child", "color", "initial is a keyword of display and visibility only; elsewhere the "
                                             "declaration is dropped and colour inherits"},
    {"blockification", "float-iflex", "display", "floating or positioning never changes inline-flex"},
    {"blockification", "float-igrid", "display", "floating or positioning never changes inline-grid"},
    {"font-size", "xxx-large", "font-size", "the font-size keywords end at xx-large; the declaration is dropped"},
    {"font-size", "h3", "margin-top", "em resolves against the created font, whose size is whole pixels (19)"},
    {"font-size", "h3", "margin-bottom", "em resolves against the created font, whose size is whole pixels (19)"},
    {"font-size", "h5", "margin-top", "em resolves against the created font, whose size is whole pixels (13)"},
    {"font-size", "h5", "margin-bottom", "em resolves against the created font, whose size is whole pixels (13)"},
    {"font-size", "h6", "margin-top", "em resolves against the created font, whose size is whole pixels (11)"},
    {"font-size", "h6", "margin-bottom", "em resolves against the created font, whose size is whole pixels (11)"},
    {"font-weight", "b550", "font-weight", "bolder and lighter step at 400/600/800 (550 gives 700), not at 350/550/750"},
    {"font-weight", "l550", "font-weight", "bolder and lighter step at 400/600/800 (550 gives 100), not at 350/550/750"},
    {"vars", "cycle", "padding-left", "a var() that meets a cycle makes the whole value invalid, fallback or not"},
};

// Returns a pointer into the list itself, or null when nothing matches. The caller uses it only as
// a yes or no, and the first match wins if a key is entered twice.
const TKnownDifference* FindListed(std::span<const TKnownDifference> List, const std::string& Fixture,
                                   const std::string& Id, const std::string& Property) {
  for (const TKnownDifference& D : List)
    if (Fixture == D.Fixture && Id == D.Id && Property == D.Property) return &D;
  return nullptr;
}

std::string ReadText(const std::filesystem::path& Path) {
  // Binary mode keeps the line endings as they are in the fixture. A file that cannot be opened
  // gives an empty string, which the test would notice when the first recorded id is not found.
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(BriselComputedStyleGolden, MatchesChromium) {
  const std::filesystem::path Folder = std::filesystem::path(HW_SOURCE_DIR) / "tests/data/computed-style";
  std::vector<std::filesystem::path> Fixtures;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".html") Fixtures.push_back(Entry.path());
  // Directory order is unspecified, so sorting keeps the printed report and the order of failures
  // the same from run to run.
  std::sort(Fixtures.begin(), Fixtures.end());
  // Without this, an empty folder would compare nothing and the test would pass.
  ASSERT_FALSE(Fixtures.empty());

  int TotalSame = 0, TotalCompared = 0, TotalDeliberate = 0;
  for (const auto& Html : Fixtures) {
    const std::string Fixture = Html.stem().string();
    SCOPED_TRACE(Fixture);
    TJson Golden;
    // An unreadable JSON file ends the whole test here, so the fixtures after it are not compared
    // in that run.
    ASSERT_TRUE(ReadJsonFile(std::filesystem::path(Html).replace_extension(".json"), Golden));
    // Declared before Doc, which is given its address, so it is destroyed after the document.
    TFixedMetricsContainer Container;  // 800 by 600, as the script's window
    const auto Doc = TBriselDocument::CreateFromString(ReadText(Html), &Container, "", "");
    int Same = 0, Compared = 0;
    for (const TJson& Element : Golden.Find("elements")->Items) {
      const std::string Id = Element.Find("id")->Text;
      const TBriselElement* E = Doc->GetElementById(Id);
      // Fatal because E is dereferenced below; a missing element cannot be compared at all.
      ASSERT_NE(E, nullptr) << Id;
      const TJson& Values = *Element.Find("values");
      for (size_t I = 0; I < Values.Keys.size(); ++I) {
        const std::string& Property = Values.Keys[I];
        if (NotCompared.contains(Property)) continue;
        const std::string Expected = Values.Items[I].Text;
        const std::string Actual = EngineValue(E->Css(), Property);
        ASSERT_FALSE(Actual.empty()) << "no reader for " << Property;
        ++Compared;
        const TKnownDifference* Listed = FindListed(Deliberate, Fixture, Id, Property);
        // Counted before the comparison, so the total includes listed entries that turn out to
        // agree.
        if (Listed) ++TotalDeliberate;
        if (Actual == Expected) {
          ++Same;
          // A listed entry that agrees is an error too. It keeps the list from holding stale
          // entries that would hide a later regression in the same property.
          EXPECT_EQ(Listed, nullptr) << "#" << Id << " " << Property << " is listed as a difference but agrees";
          continue;
        }
        // Not fatal, so one run reports all the unlisted differences it meets.
        if (!Listed) ADD_FAILURE() << "#" << Id << " " << Property << ": ours " << Actual << ", Chromium " << Expected;
      }
    }
    std::printf("%-16s %4d of %4d values as Chromium\n", Fixture.c_str(), Same, Compared);
    // In a passing run the values that agree and the deliberate differences add up to the compared
    // total, since any other outcome has already raised a failure.
    TotalSame += Same;
    TotalCompared += Compared;
  }
  std::printf("%-16s %4d of %4d values as Chromium (%d deliberate differences)\n", "total", TotalSame,
              TotalCompared, TotalDeliberate);
}
