// What a large page holds per element and per box: the render list of an element, and the bytes
// a laid-out page of words or of table rows costs per word or row, measured with the allocator's
// statistics on small pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "support/AllocatedBytes.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

std::vector<std::unique_ptr<TBriselRenderItem>> Boxes(size_t Count) {
  std::vector<std::unique_ptr<TBriselRenderItem>> Made;
  for (size_t I = 0; I < Count; ++I) Made.push_back(std::make_unique<TBriselRenderItem>(nullptr));
  return Made;
}

// The list holds one box in place and moves to a list of its own at the second; both keep
// creation order, and clearing frees the list (the leak checker sees one left behind).
TEST(BriselRenderList, KeepsBoxesInCreationOrder) {
  const struct {
    size_t Count;
    const char* Why;
  } Rows[] = {
      {0, "a box never made"},
      {1, "the one box, held in place"},
      {2, "a second box moves both to a list"},
      {5, "an inline cut around several blocks"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const auto Made = Boxes(Row.Count);
    TBriselElement Element(nullptr);
    for (int Round = 0; Round < 2; ++Round) {  // a render-tree rebuild clears and adds again
      for (const auto& Box : Made) Element.AddRender(Box.get());
      const TBriselRenderList& List = Element.Renders();
      ASSERT_EQ(List.size(), Row.Count);
      EXPECT_EQ(List.empty(), Row.Count == 0);
      EXPECT_EQ(Element.GetRenderItem(), Row.Count ? Made[0].get() : nullptr);
      for (size_t I = 0; I < Row.Count; ++I) EXPECT_EQ(List[I], Made[I].get()) << I;
      Element.ClearRenders();
      EXPECT_TRUE(Element.Renders().empty());
      EXPECT_EQ(Element.GetRenderItem(), nullptr);
    }
    for (const auto& Box : Made) Element.AddRender(Box.get());  // the element's end frees the list
  }
}

// The fault: every element took a heap buffer for its first box, 32 bytes beside each of a page's
// words and spaces.
TEST(BriselRenderList, TheFirstBoxTakesNoMemory) {
  constexpr size_t Count = 1000;
  const auto Made = Boxes(Count);
  std::vector<std::unique_ptr<TBriselElement>> Elements;
  for (size_t I = 0; I < Count; ++I) Elements.push_back(std::make_unique<TBriselElement>(nullptr));
  const size_t Before = AllocatedBytes();
  for (size_t I = 0; I < Count; ++I) Elements[I]->AddRender(Made[I].get());
  EXPECT_EQ(AllocatedBytes(), Before);
}

std::string Page(const std::string& Body) {
  return "<!DOCTYPE html><html><head></head><body>" + Body + "</body></html>";
}

std::string Paragraph(int Words) {
  std::string Body = "<p>";
  for (int I = 0; I < Words; ++I) Body += (I % 3 == 0) ? "latency " : "host ";
  return Page(Body + "</p>");
}

std::string Table(int Rows) {
  std::string Body = "<table>";
  for (int I = 0; I < Rows; ++I) Body += "<tr><td>host " + std::to_string(I) + "</td><td>12.5 ms</td></tr>";
  return Page(Body + "</table>");
}

// The bytes a page built, styled and laid out holds per unit (a word with its space, a table
// row), from the difference between two sizes so that what every page holds drops out. The
// figures are printed for comparison.
TEST(BriselElementMemory, LargePagesHoldFewBytesPerWordAndRow) {
  const struct {
    std::function<std::string(int)> Make;
    int Small, Large;
    double Bound;
    const char* Why;
  } Rows[] = {
      // Two text elements and their boxes (120 and 168 bytes each), their places on the line and
      // in the lists that hold them: 706 bytes. An element's list of boxes on the heap, the
      // padding in both and a std::string per piece made it 834.
      {Paragraph, 1000, 2000, 750, "a word and its space"},
      // The row, two cells and six text pieces: nine elements and nine boxes, the cells' lines,
      // the cascade's records: 4656 bytes, 5160 before.
      {Table, 200, 400, 4850, "a table row of two cells"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TFixedMetricsContainer Container;
    const auto Bytes = [&](int Units) {
      const std::string Html = Row.Make(Units);
      const size_t Before = AllocatedBytes();
      const auto Doc = TBriselDocument::CreateFromString(Html, &Container, "", "");
      Doc->Render(800);
      return static_cast<double>(AllocatedBytes() - Before);
    };
    Bytes(Row.Small);  // the fonts and the shared master sheet stay from the first page on
    const double PerUnit = (Bytes(Row.Large) - Bytes(Row.Small)) / (Row.Large - Row.Small);
    std::printf("%s: %.0f bytes\n", Row.Why, PerUnit);
    EXPECT_LE(PerUnit, Row.Bound);
  }
}

}  // namespace
