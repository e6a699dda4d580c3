// Recorded layouts of flex items: nested flex containers lay each box out a bounded number of
// times per pass however deep they nest, and every layout ends exactly as it does when every box
// is laid out in full on every call (the records switched off): the place, size and outlines of
// every box of the render tree, anonymous and text boxes and line fragments included.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.LayoutCache.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

std::unique_ptr<TBriselDocument> Build(const std::string& Html, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString(Html, Container, "", "");
}

std::string Page(const std::string& Style, const std::string& Body) {
  return "<!DOCTYPE html><html><head><style>body { margin: 0; font-size: 16px; }" + Style +
         "</style></head><body>" + Body + "</body></html>";
}

// Depth containers, each the only item of the one around it, around Leaf.
std::string Nested(int32_t Depth, const std::string& OpenTag, const std::string& Leaf) {
  std::string Body;
  for (int32_t I = 0; I < Depth; ++I) Body += OpenTag;
  Body += Leaf;
  for (int32_t I = 0; I < Depth; ++I) Body += "</div>";
  return Body;
}

// Sets the records on or off for one scope.
class TRecordsSwitch {
 public:
  explicit TRecordsSwitch(bool On) : FWas(TBriselLayoutCache::Enabled()) { TBriselLayoutCache::SetEnabled(On); }
  ~TRecordsSwitch() { TBriselLayoutCache::SetEnabled(FWas); }

 private:
  bool FWas;
};

// Box layouts run by one layout of the whole page at Width.
uint64_t LayoutRunsOf(const std::string& Html, float Width = 800) {
  TFixedMetricsContainer Container;
  const std::unique_ptr<TBriselDocument> Doc = Build(Html, &Container);
  const uint64_t Before = TBriselLayoutCache::LayoutRuns();
  Doc->Render(Width);
  return TBriselLayoutCache::LayoutRuns() - Before;
}

std::string Number(float V) {
  char Buffer[32];
  const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, V);
  return std::string(Buffer, R.ptr);
}

std::string Text(const TBriselMargins& M) {
  return Number(M.Left) + "," + Number(M.Right) + "," + Number(M.Top) + "," + Number(M.Bottom);
}

std::string Text(const TBriselPosition& P) {
  return Number(P.X) + "," + Number(P.Y) + " " + Number(P.Width) + "x" + Number(P.Height);
}

// One line per box in tree order: its element, content box, outlines and line fragments. White
// space collapsed away is neither painted nor hit: its place is whatever a layout left there.
void Dump(const TBriselRenderItem* Box, int32_t Level, std::string& Out) {
  const TBriselElement* E = Box->Element;
  Out += std::string(static_cast<size_t>(Level), ' ') + (E ? E->GetTagName() : "?");
  if (Box->Skip) {
    Out += " collapsed\n";
    return;
  }
  Out += " " + Text(Box->Pos) + " m " + Text(Box->Margins) + " p " + Text(Box->Padding) + " b " + Text(Box->Borders);
  std::vector<TBriselPosition> Fragments;
  Box->GetInlineBoxes(Fragments);
  for (const TBriselPosition& F : Fragments) Out += " [" + Text(F) + "]";
  Out += "\n";
  for (const auto& Child : Box->Children) Dump(Child.get(), Level + 1, Out);
}

// The render tree after laying Html out at Width twice (the second layout starts from the first's
// boxes), with the records on or off.
std::string LaidOut(const std::string& Html, float Width, bool Records) {
  const TRecordsSwitch Switch(Records);
  TFixedMetricsContainer Container;
  const std::unique_ptr<TBriselDocument> Doc = Build(Html, &Container);
  std::string Out;
  for (int32_t Pass = 0; Pass < 2; ++Pass) {
    Doc->Render(Width);
    if (Doc->RootRender()) Dump(Doc->RootRender(), 0, Out);
    Out += "--\n";
  }
  return Out;
}

// The first line where the two dumps differ, for the failure message.
std::string FirstDifference(const std::string& A, const std::string& B) {
  size_t Start = 0;
  while (true) {
    const size_t EndA = A.find('\n', Start);
    const size_t EndB = B.find('\n', Start);
    const std::string LineA = A.substr(Start, EndA == std::string::npos ? std::string::npos : EndA - Start);
    const std::string LineB = B.substr(Start, EndB == std::string::npos ? std::string::npos : EndB - Start);
    if (LineA != LineB) return "recorded: " + LineA + "\nin full:  " + LineB;
    if (EndA == std::string::npos || EndB == std::string::npos) return "(lengths differ)";
    Start = EndA + 1;
  }
}

void ExpectSameLayout(const std::string& Html, const std::string& What,
                      std::initializer_list<float> Widths = {800.0f, 250.0f}) {
  for (const float Width : Widths) {
    const std::string Recorded = LaidOut(Html, Width, true);
    const std::string Full = LaidOut(Html, Width, false);
    EXPECT_TRUE(Recorded == Full) << What << " at " << Width << " px\n" << FirstDifference(Recorded, Full);
  }
}

}  // namespace

// The fault: every flex container laid its item out four times, each of those laying out the
// item's own items four times, so a page of deeply nested containers froze the view.
TEST(LayoutCacheTest, NestedContainersLayEachBoxOutABoundedNumberOfTimes) {
  struct TCase {
    const char* Why;
    std::string OpenTag;
    std::string Leaf;
    int32_t Deep;   // compared with depth 20
    int32_t Power;  // the layouts grow with this power of the depth
  };
  const TCase Cases[] = {
      {"rows around text", "<div style=\"display: flex\">", "word", 200, 1},
      {"columns around text", "<div style=\"display: flex; flex-direction: column\">", "word", 200, 1},
      {"baseline-aligned rows", "<div style=\"display: flex; align-items: baseline\">", "word", 200, 1},
      {"centred rows with a min-height", "<div style=\"display: flex; align-items: center; min-height: 10px\">",
       "word", 200, 1},
      {"wrapping rows with gaps", "<div style=\"display: flex; flex-wrap: wrap; gap: 2px\">", "a b c", 200, 1},
      // Each level's padding gives the measures of every level below it widths of their own: the
      // distinct layouts of a box grow with its depth, the work with the square of the depth.
      {"rows with padding and a growing item", "<div style=\"display: flex; padding: 1px; flex-grow: 1\">",
       "two words", 80, 2},
      // The label takes a share of every width a level is laid out at; the item beside it is
      // still measured once per pass, not once per width its container tries.
      {"centred rows of a label and the next level",
       "<div style=\"display: flex; align-items: center; padding: 1px\"><span>label</span>", "two words", 80, 2},
      // Bare text beside each level makes an anonymous item; the stretched next level is laid
      // out at the widths and heights of every level above it, but its intrinsic widths are
      // measured once per pass, so the work stays within the square of the depth.
      {"stretched rows of a text label and the next level", "<div style=\"display: flex; padding: 1px\">label ",
       "two words", 80, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    const uint64_t Runs20 = LayoutRunsOf(Page("", Nested(20, C.OpenTag, C.Leaf)));
    const uint64_t RunsDeep = LayoutRunsOf(Page("", Nested(C.Deep, C.OpenTag, C.Leaf)));
    std::printf("%s: %llu box layouts at depth 20, %llu at depth %d\n", C.Why,
                static_cast<unsigned long long>(Runs20), static_cast<unsigned long long>(RunsDeep), C.Deep);
    const double Ratio = std::pow(C.Deep / 20.0, C.Power);
    EXPECT_LE(static_cast<double>(RunsDeep), 1.1 * Ratio * static_cast<double>(Runs20));
  }
}

// A box keeps MaxRecords records per pass and drops the least recently used first; records of an
// earlier pass are never found, and their blocks serve the passes after it.
TEST(LayoutCacheTest, RecordsDropTheLeastRecentlyUsedEndWithThePassAndKeepTheirBlocks) {
  const auto KeyAt = [](int32_t I) {
    TBriselLayoutKey Key;
    Key.X = static_cast<float>(I);
    return Key;
  };
  const auto Outcome = [](int32_t I) {
    TBriselLayoutOutcome O;
    O.Result = static_cast<float>(I);
    return O;
  };
  const int32_t Max = static_cast<int32_t>(TBriselLayoutCache::MaxRecords);
  TBriselLayoutCache Cache;
  ASSERT_TRUE(TBriselLayoutCache::EnterLayout());
  for (int32_t I = 0; I < Max; ++I) Cache.Add(KeyAt(I), Outcome(I));
  // Record 0, the oldest, is used again: record 1 is now the least recently used.
  ASSERT_NE(Cache.Find(KeyAt(0)), nullptr);
  Cache.Add(KeyAt(Max), Outcome(Max));
  Cache.Add(KeyAt(Max + 1), Outcome(Max + 1));
  struct TRow {
    int32_t Key;
    bool Kept;
    const char* Why;
  };
  const TRow Rows[] = {
      {0, true, "used again before the records were full"},
      {1, false, "the least recently used once full"},
      {2, false, "the next least recently used"},
      {3, true, "still among the newest MaxRecords"},
      {Max - 1, true, "the newest of the first records"},
      {Max + 1, true, "the newest record"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TBriselLayoutOutcome* Found = Cache.Find(KeyAt(Row.Key));
    ASSERT_EQ(Found != nullptr, Row.Kept) << "record " << Row.Key;
    if (Found) {
      EXPECT_EQ(Found->Result, static_cast<float>(Row.Key));
    }
  }
  TBriselLayoutCache::LeaveLayout();
  ASSERT_TRUE(TBriselLayoutCache::EnterLayout());
  EXPECT_EQ(Cache.Find(KeyAt(Max + 1)), nullptr) << "a record of the earlier pass";
  Cache.Add(KeyAt(7), Outcome(70));
  ASSERT_NE(Cache.Find(KeyAt(7)), nullptr);
  EXPECT_EQ(Cache.Find(KeyAt(7))->Result, 70.0f);
  TBriselLayoutCache::LeaveLayout();

  // A pass that makes no records (a positioned box's, a small view's) between two alike passes
  // leaves the second nothing to take from the heap.
  const auto PassOf = [&](int32_t Records) {
    const uint64_t Before = TBriselLayoutCache::RecordBlocksTaken();
    EXPECT_TRUE(TBriselLayoutCache::EnterLayout());
    for (int32_t I = 0; I < Records; ++I) Cache.Add(KeyAt(I), Outcome(I));
    TBriselLayoutCache::LeaveLayout();
    return TBriselLayoutCache::RecordBlocksTaken() - Before;
  };
  PassOf(Max);
  PassOf(0);
  EXPECT_EQ(PassOf(Max), 0u) << "blocks taken again after a pass without records";
}

// The fault: each box kept its records of a pass in an array of its own, grown record by record
// and freed when the pass ended. The layouts per level stayed the same from 64 levels to 128,
// but the heap traffic of the records cost more per record the more records a pass held, so
// twice the depth took three to four times as long. Now the layouts per level stay bounded and
// the records come from blocks the thread keeps: a page laid out again takes none.
TEST(LayoutCacheTest, DeepRowsOfALabelAndTheNextLevelLayEachLevelOutAFewTimes) {
  struct TCase {
    const char* Why;
    std::string OpenTag;
  };
  const TCase Cases[] = {
      {"centred rows of a label and the next level",
       "<div style=\"display: flex; align-items: center; padding: 1px\"><span>label</span>"},
      {"stretched rows of a text label and the next level", "<div style=\"display: flex; padding: 1px\">label "},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    double PerLevel64 = 0;
    for (const int32_t Depth : {64, 128}) {
      TFixedMetricsContainer Container;
      const std::unique_ptr<TBriselDocument> Doc = Build(Page("", Nested(Depth, C.OpenTag, "two words")), &Container);
      const uint64_t RunsBefore = TBriselLayoutCache::LayoutRuns();
      const uint64_t BlocksBefore = TBriselLayoutCache::RecordBlocksTaken();
      Doc->Render(800);
      const uint64_t Runs = TBriselLayoutCache::LayoutRuns() - RunsBefore;
      const uint64_t FirstBlocks = TBriselLayoutCache::RecordBlocksTaken() - BlocksBefore;
      Doc->Render(800);
      const uint64_t AgainBlocks = TBriselLayoutCache::RecordBlocksTaken() - BlocksBefore - FirstBlocks;
      const double PerLevel = static_cast<double>(Runs) / Depth;
      std::printf("%s: %.1f box layouts per level at depth %d; record blocks taken: %llu, %llu laid out again\n",
                  C.Why, PerLevel, Depth, static_cast<unsigned long long>(FirstBlocks),
                  static_cast<unsigned long long>(AgainBlocks));
      // Each level is a container, a label and the text between them: under a hundred layouts.
      EXPECT_LE(PerLevel, 100) << "depth " << Depth;
      if (Depth == 64) {
        PerLevel64 = PerLevel;
      } else {
        EXPECT_LE(PerLevel, 1.1 * PerLevel64);
      }
      // A block holds hundreds of records, and at most one record is made per layout run.
      EXPECT_LE(FirstBlocks, Runs / 100 + 1) << "depth " << Depth;
      EXPECT_EQ(AgainBlocks, 0u) << "depth " << Depth;
    }
  }
}

// Depth tables, each in the only cell of the one around it, around Leaf.
static std::string NestedTables(int32_t Depth, const std::string& Cell, const std::string& Leaf) {
  std::string Body;
  for (int32_t I = 0; I < Depth; ++I) Body += "<table><tr>" + Cell + "<td>";
  Body += Leaf;
  for (int32_t I = 0; I < Depth; ++I) Body += "</td></tr></table>";
  return Body;
}

// The fault: a table laid each cell out three times (its minimum and maximum widths, then in its
// column), each of those laying out the tables inside it again, so every level of nesting cost
// about four times the one inside it and a page of deeply nested tables never finished.
TEST(LayoutCacheTest, NestedTablesLayEachCellOutABoundedNumberOfTimes) {
  struct TCase {
    const char* Why;
    std::string Cell;  // a cell before the one holding the next level
    std::string Leaf;
  };
  const TCase Cases[] = {
      {"one cell per level", "", "word"},
      {"a label cell beside each level", "<td>label</td>", "two words"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    uint64_t Previous = 0;
    for (const int32_t Depth : {4, 8, 16, 32, 64}) {
      const uint64_t Runs = LayoutRunsOf(Page("", NestedTables(Depth, C.Cell, C.Leaf)));
      std::printf("%s: %llu box layouts at depth %d\n", C.Why, static_cast<unsigned long long>(Runs), Depth);
      // Twice the depth: about four times the layouts, as a square of the depth grows (with room
      // for the records a box keeps running out at the deepest levels).
      if (Previous > 0) {
        ASSERT_LE(Runs, 5 * Previous) << "depth " << Depth;
      }
      Previous = Runs;
    }
  }
}

// The fault: real text measures carry fractions, so each width a level was tried at left the
// next level inside it a width of its own, and a cell's maximum width, measured in the room its
// table had, was measured again for every one of them: tables nested with a label beside each
// level took a hundred times the layouts for twice the depth (16 levels: 0.8 s). A cell's
// maximum width is now measured in one width nothing fills.
TEST(LayoutCacheTest, NestedTablesWithALabelInRealTextStayWithinTheSquareOfTheDepth) {
  const auto RunsAt = [](int32_t Depth) {
    const std::unique_ptr<TBriselNativeContainer> Container =
        TBriselNativeContainer::CreateOffscreen(800, 600, TBriselWebColor::White());
    const std::unique_ptr<TBriselDocument> Doc =
        Build(Page("html { font: 12px 'DejaVu Sans' }",
                   NestedTables(Depth, "<td>a label</td>", "the text of the innermost box")),
              Container.get());
    const uint64_t Before = TBriselLayoutCache::LayoutRuns();
    Doc->Render(800);
    return TBriselLayoutCache::LayoutRuns() - Before;
  };
  uint64_t Previous = 0;
  for (const int32_t Depth : {6, 12, 24}) {
    const uint64_t Runs = RunsAt(Depth);
    std::printf("tables with a label, real text: %llu box layouts at depth %d\n", static_cast<unsigned long long>(Runs),
                Depth);
    if (Previous > 0) {
      ASSERT_LE(Runs, 5 * Previous) << "depth " << Depth;
    }
    Previous = Runs;
  }
}

TEST(LayoutCacheTest, SwitchedOffEveryCallLaysTheBoxOut) {
  const std::string Html = Page("", Nested(5, "<div style=\"display: flex\">", "word"));
  uint64_t Recorded = 0, Full = 0;
  {
    const TRecordsSwitch Switch(true);
    Recorded = LayoutRunsOf(Html);
  }
  {
    const TRecordsSwitch Switch(false);
    Full = LayoutRunsOf(Html);
  }
  EXPECT_LT(Recorded * 4, Full);
}

// Pages that exercise what a flex item's layout depends on: the available width and height,
// percentages of definite and indefinite heights, min and max sizes, baselines, auto margins,
// stretching, wrapping, floats and positioned boxes inside items, and inline content.
TEST(LayoutCacheTest, RecordedLayoutsEndAsFullLayouts) {
  struct TCase {
    const char* Why;
    std::string Html;
  };
  const std::string Row = "<div style=\"display: flex\">";
  const std::string Column = "<div style=\"display: flex; flex-direction: column\">";
  const TCase Cases[] = {
      {"nested rows", Page("", Nested(5, Row, "some words here"))},
      {"nested columns", Page("", Nested(5, Column, "some words here"))},
      {"rows and columns in turn",
       Page(".r { display: flex; } .c { display: flex; flex-direction: column; } .r > div, .c > div { flex: 1; }",
            "<div class=r><div class=c><div class=r><div>a b</div><div class=c><div>c</div><div>d e f</div>"
            "</div></div><div>g</div></div><div>h i</div></div>")},
      {"percentage heights in definite and indefinite containers",
       Page(".f { display: flex; } .p { height: 50%; } .m { min-height: 20%; max-height: 80%; }",
            "<div class=f style=\"height: 200px\"><div class=f><div class=p>a</div><div class=m>b</div></div>"
            "<div class=\"f p\"><div class=p>c</div></div></div>"
            "<div class=f><div class=f><div class=p>d</div><div class=m>e</div></div></div>"
            "<div style=\"display: flex; flex-direction: column; height: 300px\"><div class=f style=\"flex: 1\">"
            "<div class=p style=\"flex-basis: 30%\">f</div></div><div style=\"flex-basis: 10%\">g</div></div>")},
      {"baselines across nested rows",
       Page(".b { display: flex; align-items: baseline; } .b > div { padding-top: 3px; }",
            "<div class=b><div style=\"font-size: 30px\">big</div><div class=b><div>small</div>"
            "<div class=b style=\"margin-top: 7px\"><div style=\"font-size: 20px\">mid</div></div></div>"
            "<div style=\"display: flex\"></div></div>"
            "text <span style=\"display: inline-flex\"><span style=\"display: flex\">in</span>line</span> after")},
      // The items' last layouts were taken from records made at other widths: their subtrees must
      // be laid out again before the baselines are read.
      {"baselines of items whose content depends on the width",
       Page(".w { width: 40%; } .p { padding-top: 10%; }",
            "text <div style=\"display: inline-flex\"><div style=\"height: 60px\"><div class=w><div class=w>x y z"
            "</div></div><div class=p>a longer run of words</div></div></div>"
            "<div style=\"display: flex; align-items: baseline\"><div><div class=w><div class=p>a b c</div></div>"
            "</div><div style=\"font-size: 30px\">big</div></div>"
            "<div style=\"display: flex; align-items: baseline; max-width: 200px\"><div><div class=p>a</div></div>"
            "<div style=\"font-size: 30px\">big</div></div>")},
      {"auto margins, alignment and stretching",
       Page(".f { display: flex; height: 100px; } .f > div { border: 1px solid; }",
            "<div class=f><div style=\"margin: auto\">a</div><div style=\"align-self: center\">"
            "<div style=\"display: flex\"><div style=\"margin-top: auto\">b</div></div></div>"
            "<div style=\"align-self: flex-end; display: flex\"><div>c</div></div><div>d</div></div>"
            "<div class=f style=\"flex-direction: column; align-items: center\"><div style=\"margin-left: auto\">e"
            "</div><div style=\"width: 50%\">f</div></div>")},
      {"min and max widths, fit-content and long words",
       Page(".f { display: flex; } .f > div { min-width: 0; }",
            "<div class=f><div style=\"max-width: 60px\"><div class=f><div>averyveryverylongword</div></div></div>"
            "<div style=\"width: fit-content; max-width: 50%\"><div class=f>x y z</div></div>"
            "<div style=\"min-width: auto\"><div class=f><div>a few words to wrap</div></div></div></div>")},
      {"wrapping with gaps and align-content",
       Page(".w { display: flex; flex-wrap: wrap; gap: 5% 4px; align-content: space-between; height: 150px; }"
            ".w > div { flex: 1 1 40px; }",
            "<div class=w><div>a</div><div class=w><div>b c d e</div><div>f</div></div><div>g h</div>"
            "<div class=w style=\"flex-wrap: wrap-reverse\"><div>i</div><div>j k</div></div></div>")},
      {"floats, inline blocks and positioned boxes inside items",
       Page(".f { display: flex; } .fl { float: left; width: 30px; height: 30px; }",
            "<div class=f><div><div class=fl></div>text around a float</div>"
            "<div style=\"position: relative; top: 10%; left: 5px\"><div class=f>"
            "<span style=\"display: inline-block; padding: 4px\">ib</span></div>"
            "<div style=\"position: absolute; right: 0; bottom: 0\"><div class=f>abs</div></div></div>"
            "<div style=\"overflow: hidden\"><div class=f><div>clipped</div></div></div></div>")},
      {"box-sizing, percentage padding and flex-basis",
       Page(".f { display: flex; } .f > div { box-sizing: border-box; padding: 2% 3px; border: 2px solid; }",
            "<div class=f><div style=\"flex: 0 0 30%\"><div class=f><div style=\"width: 50%\">a</div></div>"
            "</div><div style=\"flex: 1 1 0\"><div class=f><div style=\"flex-basis: content\">b c</div>"
            "<div style=\"flex-basis: min-content\">d e</div><div style=\"flex-basis: max-content\">f</div>"
            "</div></div></div>")},
      {"nested tables with aligned cells, spans and captions",
       Page("td { padding: 2px; border: 1px solid; } .m { vertical-align: middle; } .b { vertical-align: bottom; }",
            "<table><caption>top</caption><tr><td class=m rowspan=2>a<table><tr><td class=b>b c</td>"
            "<td style=\"height: 40px\" class=m>d</td></tr></table></td><td colspan=2>e f g</td></tr>"
            "<tr><td class=b><table style=\"width: 50%\"><caption style=\"caption-side: bottom\">cap</caption>"
            "<tr><td class=m>h</td><td>i j</td></tr></table></td><td style=\"width: 30px\">k</td></tr></table>"
            "<div style=\"display: flex\"><table><tr><td class=m style=\"height: 50px\"><table><tr><td class=b "
            "style=\"height: 30px\">l</td></tr></table></td></tr></table></div>" +
                NestedTables(6, "<td class=m style=\"height: 30px\">x</td>", "leaf words"))},
      {"items that are grids, lists and tables",
       Page(".f { display: flex; }",
            "<div class=f><div style=\"display: grid; grid-template-columns: 1fr 2fr\"><div class=f>a</div>"
            "<div>b</div></div><ul class=f><li>c</li><li>d</li></ul>"
            "<table><tr><td><div class=f><div>e</div></div></td></tr></table></div>")},
  };
  for (const TCase& C : Cases) ExpectSameLayout(C.Html, C.Why);
}

// Pages of random nested containers, items and text (the same pages on every run).
TEST(LayoutCacheTest, RandomPagesEndAsFullLayouts) {
  std::mt19937 Random(20261217);
  const auto Pick = [&](const std::vector<std::string>& Options) {
    return Options[std::uniform_int_distribution<size_t>(0, Options.size() - 1)(Random)];
  };
  const std::vector<std::string> Containers = {
      "display: flex", "display: flex; flex-direction: column", "display: flex; flex-wrap: wrap",
      "display: flex; align-items: baseline", "display: flex; align-items: center", "display: block",
      "display: flex; flex-direction: column; align-items: flex-start", "display: inline-flex",
      "display: flex; flex-wrap: wrap-reverse; align-content: space-around"};
  const std::vector<std::string> Extras = {
      "", "", "", "padding: 3px", "padding-top: 10%", "height: 60px", "height: 50%", "min-height: 20%",
      "max-width: 70px", "width: 40%", "flex: 1", "flex: 0 0 30%", "margin: auto", "margin-left: auto",
      "align-self: flex-end", "align-self: baseline", "border: 2px solid", "box-sizing: border-box; padding: 4px",
      "position: relative; top: 5px", "min-width: 0", "gap: 3px", "font-size: 24px", "overflow: hidden",
      "flex-basis: 0", "min-height: 0"};
  const std::vector<std::string> Words = {"a", "word", "two words", "a longer run of words", "x y z"};
  std::function<std::string(int32_t)> Node = [&](int32_t Depth) {
    std::string Html = "<div style=\"" + Pick(Containers) + "; " + Pick(Extras) + "; " + Pick(Extras) + "\">";
    const int32_t Children = std::uniform_int_distribution<int32_t>(1, 3)(Random);
    for (int32_t I = 0; I < Children; ++I)
      Html += Depth > 0 && Random() % 3 != 0 ? Node(Depth - 1) : "<div style=\"" + Pick(Extras) + "\">" +
                                                                      Pick(Words) + "</div>";
    return Html + "</div>";
  };
  for (int32_t I = 0; I < 20; ++I) {
    const std::string Html = Page("", Node(3));
    ExpectSameLayout(Html, "random page " + std::to_string(I) + ": " + Html, {300.0f});
  }
}

// The Chromium layout fixtures, laid out both ways.
TEST(LayoutCacheTest, GoldenFixturesEndAsFullLayouts) {
  const std::filesystem::path Folder = std::filesystem::path(HW_SOURCE_DIR) / "tests/data/layout";
  int32_t Count = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    if (Entry.path().extension() != ".html") continue;
    std::ifstream In(Entry.path(), std::ios::binary);
    const std::string Html((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ExpectSameLayout(Html, Entry.path().filename().string());
    ++Count;
  }
  EXPECT_GT(Count, 0);
}
