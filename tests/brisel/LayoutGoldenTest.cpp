// The engine's layout (blocks, inline text, flex, grid, tables, line breaks, rules, lists, legacy font
// sizes and disclosure widgets) against Chromium's, on the fixtures of tests/data/layout (boxes
// made by tests/tools/chromium_layout.py). Each fixture is laid out in-process as the
// html_layout tool lays it out (tests/support/LayoutDump) and every element's border box is
// compared with Chromium's getBoundingClientRect within half a pixel. Differences we keep on
// purpose and faults still to mend are listed below with their reason; every other difference
// fails, and so does a listed one that no longer differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "support/LayoutDump.h"
#include "tests/brisel/CssSuiteJson.h"

namespace {

constexpr double Tolerance = 0.5;

struct TKnownDifference {
  const char* Fixture;
  const char* Id;
  const char* Why;
};

// Boxes whose place or size differs from Chromium's on purpose or by a fault not mended yet. The
// fixtures keep each such case inside a group of fixed height, so that it moves nothing after it.
const TKnownDifference Deliberate[] = {
    {"margins", "s4", "an empty box takes no space: its margins only widen the overlap allowed to the next top "
                      "margin, so 15, 12/18 and 5 leave 15 px, not 18"},
    {"margins", "n4", "negative margins never collapse, they add: -5 and -8 give -13, not -8"},
    {"margins", "s5", "an empty box's margins join the overlap only where positive: -6/9 and 3 leave 3 px "
                      "after the 0 bottom margin, as the empty box took no space"},
    {"margins", "q1", "only a positive first-child margin escapes through the parent's top; a negative one stays "
                      "inside, so the parent keeps its 10 px and the child overlaps it"},
    {"floats", "cr", "clearance moves the margin box below the float and the top margin still applies"},
    {"floats", "cb2", "clearance moves the margin box below the floats and the top margin still applies"},
    {"floats", "cb3", "clearance applies even when the top margin alone would have moved the box below the float"},
    {"floats", "pc", "the bottom margin of a cleared empty last child leaves through the parent's bottom"},
    {"justify", "a", "a line is justified only while the space to share is at most a quarter of its content "
                     "width; this one has more and stays left-aligned"},
    {"justify", "b", "justification shares whole pixels between the gaps, Chromium fractions of one"},
    {"justify", "br1", "a br ends the line in the same place, but its own box is 0 high; Chromium gives it the "
                       "height of the line's text"},
    // An inline-block whose text wraps shrinks to its widest line; Chromium keeps the width of
    // the line it sits on, as the block's content is wider than that (any wrapping text does it).
    {"overflow-wrap-anywhere", "i1", "an inline-block whose text wraps shrinks to its widest line, not to the "
                                     "line it sits on"},
    {"structural", "b1", "a br's box is 0 high; Chromium gives it the height of the line's text"},
    {"structural", "b2", "a br's box is 0 high; Chromium gives it the height of the line's text"},
    {"structural", "b3", "a br's box is 0 high; Chromium gives it the height of the line's text"},
    {"structural", "f7", "font size 7 is xx-large (32 px) like size 6; Chromium makes it xxx-large (48 px), a "
                         "keyword the engine does not have"},
    // Tables. A caption's block children: Chromium's caption centres them (its text-align is an
    // internal centring that moves blocks too); our user-agent sheet's text-align: center moves
    // only inline content.
    {"tables-captions", "c1d", "a caption centres inline content only, not its block children"},
    {"tables-captions", "c2d", "a caption centres inline content only, not its block children"},
    {"tables-captions", "c3d", "a caption centres inline content only, not its block children"},
    {"tables-captions", "c4d", "a caption centres inline content only, not its block children"},
    // A cell spanning rows that are too short for it makes only its last row taller; Chromium
    // shares the extra height among the spanned rows.
    {"tables-spans", "c1r", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c3r", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c4r", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c2", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c2d", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c3", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c3d", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c4", "the spanning cell's extra height goes to the last row"},
    {"tables-spans", "c4d", "the spanning cell's extra height goes to the last row"},
};

const TKnownDifference* FindListed(const std::string& Fixture, const std::string& Id) {
  for (const TKnownDifference& D : Deliberate)
    if (Fixture == D.Fixture && Id == D.Id) return &D;
  return nullptr;
}

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

bool Near(double A, double B) { return std::fabs(A - B) <= Tolerance; }

std::string Describe(double X, double Y, double W, double H) {
  char Text[96];
  std::snprintf(Text, sizeof Text, "(%g, %g) %g x %g", X, Y, W, H);
  return Text;
}

}  // namespace

TEST(BriselLayoutGolden, MatchesChromium) {
  const std::filesystem::path Folder = std::filesystem::path(HW_SOURCE_DIR) / "tests/data/layout";
  std::vector<std::filesystem::path> Fixtures;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".html") Fixtures.push_back(Entry.path());
  std::sort(Fixtures.begin(), Fixtures.end());
  ASSERT_FALSE(Fixtures.empty());

  int TotalSame = 0, TotalCompared = 0, TotalDeliberate = 0;
  for (const auto& Html : Fixtures) {
    const std::string Fixture = Html.stem().string();
    SCOPED_TRACE(Fixture);
    TJson Golden;
    ASSERT_TRUE(ReadJsonFile(std::filesystem::path(Html).replace_extension(".json"), Golden));
    const auto Width = static_cast<float>(Golden.Find("width")->Number);
    const auto Height = static_cast<float>(Golden.Find("height")->Number);
    const std::vector<TLayoutBox> Boxes = LayoutHtmlBoxes(ReadText(Html), Width, Height);
    const std::vector<TJson>& Expected = Golden.Find("elements")->Items;
    ASSERT_EQ(Boxes.size(), Expected.size()) << "elements with a box";

    int Same = 0;
    for (size_t I = 0; I < Boxes.size(); ++I) {
      const TLayoutBox& Box = Boxes[I];
      const TJson& E = Expected[I];
      ASSERT_EQ(Box.Tag, E.Find("tag")->Text) << "element " << I;
      ASSERT_EQ(Box.Id, E.Find("id")->Text) << "element " << I;
      const double X = E.Find("x")->Number, Y = E.Find("y")->Number;
      const double W = E.Find("width")->Number, H = E.Find("height")->Number;
      const bool Agrees = Near(Box.X, X) && Near(Box.Y, Y) && Near(Box.Width, W) && Near(Box.Height, H);
      const std::string Name = Box.Id.empty() ? Box.Tag : "#" + Box.Id;
      const TKnownDifference* Listed = Box.Id.empty() ? nullptr : FindListed(Fixture, Box.Id);
      if (Listed) ++TotalDeliberate;
      if (Agrees) {
        ++Same;
        EXPECT_EQ(Listed, nullptr) << Name << " is listed as a difference but agrees";
      } else if (!Listed) {
        ADD_FAILURE() << Name << ": ours " << Describe(Box.X, Box.Y, Box.Width, Box.Height) << ", Chromium "
                      << Describe(X, Y, W, H);
      }
    }
    std::printf("%-16s %4d of %4zu boxes as Chromium\n", Fixture.c_str(), Same, Boxes.size());
    TotalSame += Same;
    TotalCompared += static_cast<int>(Boxes.size());
  }
  std::printf("%-16s %4d of %4d boxes as Chromium (%d deliberate differences)\n", "total", TotalSame, TotalCompared,
              TotalDeliberate);
}
