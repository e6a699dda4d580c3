// Elements of alike style share their computed-style record and their declared store: what a
// long table of cells costs per element, that a change to one element's shared record or store
// stays with that element, and that records compare equal only when every value does.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "support/AllocatedBytes.h"

namespace {

std::string Rows(int Count, const std::string& Css = "") {
  std::string H = "<!DOCTYPE html><html><head><style>" + Css + "</style></head><body><table>";
  for (int I = 0; I < Count; ++I) H += "<tr><td>host " + std::to_string(I) + "</td><td>12.5 ms</td></tr>";
  return H + "</table></body></html>";
}

std::unique_ptr<TBriselDocument> Load(const std::string& Html) {
  return TBriselDocument::CreateFromString(Html, nullptr, "", "");
}

std::vector<TBriselHtmlTag*> Tags(const TBriselDocument& Doc, int32_t Tag) {
  std::vector<TBriselHtmlTag*> Found;
  for (const auto& E : Doc.Elements())
    if (E->GetTag() == Tag) Found.push_back(dynamic_cast<TBriselHtmlTag*>(E.get()));
  return Found;
}

// The fault: every element kept a computed-style record of its own (over 2 KB with its
// background lists) and a declared store of its own (a map node of over 200 bytes per declared
// property), so a table of 100,000 rows held gigabytes of identical copies.
TEST(BriselCssRecordSharing, ATableOfAlikeRowsCostsLittlePerElement) {
  const auto Bytes = [](int Count, size_t& Elements) {
    const std::string Html = Rows(Count);
    const size_t Before = AllocatedBytes();
    const auto Doc = Load(Html);
    Elements = Doc->Elements().size();
    return AllocatedBytes() - Before;
  };
  size_t Small = 0, Large = 0;
  const size_t SmallBytes = Bytes(200, Small);
  const size_t LargeBytes = Bytes(400, Large);
  ASSERT_GT(Large, Small);
  const double PerElement = static_cast<double>(LargeBytes - SmallBytes) / static_cast<double>(Large - Small);
  std::printf("%.0f bytes per element (%zu elements for 400 rows)\n", PerElement, Large);
  // An element, its text and its box are a few hundred bytes; one unshared record alone is over 2 KB.
  EXPECT_LT(PerElement, 1000);

  const auto Doc = Load(Rows(50));
  const std::vector<TBriselHtmlTag*> Cells = Tags(*Doc, bsid_td);
  ASSERT_EQ(Cells.size(), 100u);
  for (const TBriselHtmlTag* Cell : Cells) {
    EXPECT_TRUE(Cell->CssRecord().SameRecord(Cells[0]->CssRecord()));
    EXPECT_EQ(&Cell->DeclaredStyle(), &Cells[0]->DeclaredStyle());
  }
  // Every text run of the table reads the same record too.
  const TBriselElement* FirstText = Cells[0]->Children().at(0);
  const TBriselElement* LastText = Cells.back()->Children().back();
  ASSERT_TRUE(FirstText->IsText());
  EXPECT_TRUE(FirstText->CssRecord().SameRecord(LastText->CssRecord()));
}

// Elements whose styles differ keep records apart, and a change to one shared record or store
// (a restyle after hover, a direct write) reaches that element alone.
TEST(BriselCssRecordSharing, ChangesStayWithTheElementThatMakesThem) {
  const auto Doc = Load(Rows(3, "td:hover { color: red } tr:first-child td { width: 30px }"));
  const std::vector<TBriselHtmlTag*> Cells = Tags(*Doc, bsid_td);
  ASSERT_EQ(Cells.size(), 6u);
  EXPECT_FALSE(Cells[0]->CssRecord().SameRecord(Cells[2]->CssRecord())) << "the first row's cells are 30 px wide";
  EXPECT_EQ(Cells[0]->Css().Width.Val(), 30);
  EXPECT_TRUE(Cells[2]->CssRecord().SameRecord(Cells[5]->CssRecord()));

  TBriselHtmlTag* Hovered = Cells[3];
  ASSERT_TRUE(Hovered->OnMouseOver());
  std::vector<TBriselPosition> Positions;
  EXPECT_TRUE(Doc->Root()->FindStylesChanges(Positions));
  EXPECT_EQ(Hovered->Css().Color.R, 255);
  for (const size_t Other : {2u, 4u, 5u}) {
    SCOPED_TRACE(Other);
    EXPECT_EQ(Cells[Other]->Css().Color.R, 0);
    EXPECT_FALSE(Cells[Other]->CssRecord().SameRecord(Hovered->CssRecord()));
  }
  ASSERT_TRUE(Hovered->OnMouseLeave());
  EXPECT_TRUE(Doc->Root()->FindStylesChanges(Positions));
  EXPECT_EQ(Hovered->Css().Color.R, 0);
  EXPECT_TRUE(Hovered->CssRecord().SameRecord(Cells[2]->CssRecord())) << "alike again, shared again";

  Cells[4]->CssW().Display = cdNone;
  EXPECT_EQ(Cells[4]->Css().Display, cdNone);
  EXPECT_EQ(Cells[5]->Css().Display, cdTableCell);
}

TEST(BriselCssRecordSharing, RecordsAreEqualOnlyWhenEveryValueIs) {
  TBriselCssProperties A, B;
  EXPECT_TRUE(BriselSameCssValues(A, B));
  EXPECT_EQ(BriselCssValuesHash(A), BriselCssValuesHash(B));
  const auto Differs = [&](const char* Why, auto&& Change) {
    SCOPED_TRACE(Why);
    const std::shared_ptr<TBriselCssProperties> C = BriselCloneCssValues(A);
    EXPECT_TRUE(BriselSameCssValues(A, *C)) << "a copy is equal";
    Change(*C);
    EXPECT_FALSE(BriselSameCssValues(A, *C));
  };
  Differs("a keyword", [](TBriselCssProperties& R) { R.WhiteSpace = 1; });
  Differs("a length's unit", [](TBriselCssProperties& R) { R.Width.FUnits = TBriselCssUnits::cssUnitsPx; });
  Differs("0 against -0", [](TBriselCssProperties& R) { R.LineHeightPx = -0.0f; });
  Differs("a nested border colour", [](TBriselCssProperties& R) { R.Borders.Top.Color.B = 1; });
  Differs("a text", [](TBriselCssProperties& R) { R.FontFamily = "serif"; });
  Differs("a transform", [](TBriselCssProperties& R) { R.TransformOps.emplace_back(); });
  Differs("a background list", [](TBriselCssProperties& R) { R.Background->Repeats.push_back(1); });
  Differs("a grid template", [](TBriselCssProperties& R) {
    R.GridTemplateColumns = std::make_unique<std::vector<TBriselCssLength>>();
  });

  // The cache hands out an equal record it holds and keeps an unequal one apart.
  TBriselCssRecordCache Cache;
  TBriselCssRecordRef First, Second, Third;
  First.Write().FontFamily = "serif";
  Second.Write().FontFamily = "serif";
  Third.Write().FontFamily = "monospace";
  for (TBriselCssRecordRef* Ref : {&First, &Second, &Third}) Cache.Share(*Ref);
  EXPECT_TRUE(First.SameRecord(Second));
  EXPECT_FALSE(First.SameRecord(Third));
  Second.Write().FontFamily = "cursive";
  EXPECT_EQ(First->FontFamily, "serif") << "written through its own copy";
}

// Declared stores are shared only when nothing in them is rewritten per element.
TEST(BriselCssRecordSharing, StoresWithPerElementValuesAreNotShared) {
  struct TRow {
    const char* Css;
    bool Shareable;
  };
  const TRow Rows[] = {
      {"width: 10px; color: red", true},
      {"width: var(--w)", false},
      {"width: calc(1em + 2px)", false},  // resolved against each element's font
      {"background-image: url(a.png)", false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    TBriselStyle Style;
    Style.Add(Row.Css, "");
    EXPECT_EQ(BriselStyleShareable(Style), Row.Shareable);
    TBriselStyle Copy = Style;
    if (Row.Shareable) {
      EXPECT_TRUE(BriselSameStyle(Style, Copy));
    }
  }
  TBriselStyle A, B;
  A.Add("width: 10px", "");
  B.Add("width: 11px", "");
  EXPECT_FALSE(BriselSameStyle(A, B));
  B.Clear();
  B.Add("width: 10px !important", "");
  EXPECT_FALSE(BriselSameStyle(A, B)) << "importance differs";
}

}  // namespace
