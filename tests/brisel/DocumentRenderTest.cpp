// The document's render tree and layout driver: boxes built from the styled elements, the
// anonymous table boxes that repair the table model, rebuilding versus laying out again, the
// page size and drawing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Puts Body inside html and body elements, so the body's 8 px margins take part in the layout
// tests. Callers declare the container before the document, so that it outlives the document that
// was given its address.
std::unique_ptr<TBriselDocument> Build(const std::string& Body, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString("<!DOCTYPE html><html><body>" + Body + "</body></html>", Container, "",
                                           "");
}

// A display without a name here comes out as its number, so an unexpected wrapper still shows up
// readably in a failed comparison.
std::string DisplayName(uint8_t Display) {
  switch (Display) {
    case cdTable: return "table";
    case cdInlineTable: return "inline-table";
    case cdTableRowGroup: return "row-group";
    case cdTableRow: return "row";
    case cdTableCell: return "cell";
    case cdBlock: return "block";
    default: return std::to_string(Display);
  }
}

// A box as its element's tag; white space as "_", a comment as "#"; an anonymous box as its display in
// parentheses; the children follow in brackets.
std::string TreeText(const TBriselRenderItem* Box) {
  // The order of the tests below matters: a box without an element must be caught before E is
  // dereferenced, and white space and comments are sorted out before the tag is looked at, because
  // a tag of -1 would otherwise print them as wrappers.
  const TBriselElement* E = Box->Element;
  std::string Text;
  if (!E)
    Text = "?";
  else if (E->IsSpace())
    Text = "_";
  else if (E->IsComment())
    Text = "#";
  else if (E->Anonymous() || E->GetTag() == -1)
    Text = "(" + DisplayName(E->Css().Display) + ")";
  else
    Text = E->GetTagName();
  // A leaf has no brackets, so "td" and "td[...]" tell an empty box from a filled one.
  if (Box->Children.empty()) return Text;
  Text += "[";
  for (size_t I = 0; I < Box->Children.size(); ++I) Text += (I ? " " : "") + TreeText(Box->Children[I].get());
  return Text + "]";
}

// Lists the boxes parent first, in document order. The pointers do not own the boxes and are valid
// only until the render tree is built again.
void CollectBoxes(const TBriselRenderItem* Box, std::vector<const TBriselRenderItem*>& Out) {
  Out.push_back(Box);
  for (const auto& Child : Box->Children) CollectBoxes(Child.get(), Out);
}

// Row and Cell hold only the opening tag. Each use has to add its own closing tag, which also lets
// a case nest content inside.
const std::string Row = R"(<div style="display: table-row">)";
const std::string Cell = R"(<div style="display: table-cell">)";

}  // namespace

TEST(BriselDocumentRender, TableRepairWrapsMisplacedParts) {
  struct TCase {
    // The text also contains the element t itself, so Tree starts with the box of t and not with
    // that of the body.
    std::string Body;  // the element with id t is shown
    std::string Tree;
    const char* Why;
  };
  // In the third case the span is a cell whose parent is a block. It is wrapped in a row, that row
  // in a row group and that group in a table, which gives div[(table)[(row-group)[(row)[span]]]].
  const TCase Cases[] = {
      {R"(<div id="t" style="display: table"> )" + Row + "</div> " + Row + "</div> </div>",
       "div[_ (row-group)[div _ div _]]",
       "rows of a table share one row group; white space before the first row stays outside, "
       "white space after a row joins the run"},
      {"<table id=\"t\"><tr><td></td></tr></table>", "table[tbody[tr[td]]]", "a well-formed table gets no wrapper"},
      {R"(<div id="t"><span style="display: table-cell"></span></div>)", "div[(table)[(row-group)[(row)[span]]]]",
       "a cell in a block gets a row, then a row group, then a table, one round each"},
      {R"(<div id="t">)" + Row + "</div> " + Row + "</div></div>", "div[(table)[(row-group)[div _ div]]]",
       "neighbouring rows outside a table share one wrapper with the white space between them"},
      {R"(<div id="t" style="display: table"><div style="display: table-caption"></div>)"
       R"(<div style="display: table-column-group"></div>)" + Row + "</div></div>",
       "div[div div (row-group)[div]]", "a caption and a column group are never wrapped into a row group"},
      {R"(<div id="t" style="display: table">)" + Row + R"(</div><div style="display: table-caption"></div>)" + Row +
           "</div></div>",
       "div[(row-group)[div div] div]", "a caption between rows ends no run: the rows share one row group"},
      {R"(<div id="t" style="display: table">)" + Row + "<div></div>" + Cell + "</div></div></div>",
       "div[(row-group)[div[(cell)[div] div]]]", "a block in a row is wrapped in an anonymous cell"},
      {R"(<div id="t" style="display: inline-table"><div style="display: table-row-group">)" + Row + Cell +
           "</div></div></div></div>",
       "div[div[div[div]]]", "a row group inside an inline table needs no table around it"},
      {R"(<div id="t" style="display: table"> <!-- c --> </div>)", "div[_ _]",
       "white space alone starts no run, and a comment makes no box"},
      {R"(<div id="t"><div style="display: table-row-group">)" + Row + "</div></div></div>",
       "div[(table)[div[div]]]", "a row group outside a table gets a table"},
  };
  // Each case builds its own document, so wrappers from one case cannot be counted in another.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TFixedMetricsContainer Container;
    const auto Doc = Build(C.Body, &Container);
    const TBriselElement* T = Doc->GetElementById("t");
    // The two fatal checks guard the dereferences below. A failure here ends the whole test, so
    // later cases do not run.
    ASSERT_NE(T, nullptr);
    ASSERT_NE(T->GetRenderItem(), nullptr);
    EXPECT_EQ(TreeText(T->GetRenderItem()), C.Tree);
    // Looks at all elements of the document, not just those under t. Ordinary elements are let
    // through without a box, since a comment, for example, makes none.
    for (const auto& E : Doc->Elements())
      EXPECT_TRUE(!E->Anonymous() || E->GetRenderItem()) << "a wrapper element has its box";
  }
}

TEST(BriselDocumentRender, RebuildingReplacesTheWrappers) {
  TFixedMetricsContainer Container;
  // Anonymous table boxes of every kind (a cell with a tag name among them) and anonymous blocks.
  const auto Doc = Build(R"(<div><span style="display: table-cell"></span></div>)"
                         R"(<div style="display: table-row"><p></p></div><div><b>x</b><p></p></div>)",
                         &Container);
  // Taken after the first build, so the number includes the wrappers. If a rebuild kept the old
  // ones, the count would grow with each round.
  const size_t Count = Doc->Elements().size();
  size_t Anonymous = 0;
  // The condition adds 0 or 1. The bare cell alone accounts for three (row, row group, table), the
  // bare row for two, and the paragraph inside that row for one cell.
  for (const auto& E : Doc->Elements()) Anonymous += E->Anonymous() || E->GetTag() == -1;
  EXPECT_GE(Anonymous, 8u);
  const std::string Tree = TreeText(Doc->RootRender());

  // The second round starts from a tree that RebuildRenderTree made itself, so a leftover that
  // only a repeated rebuild produces would show as well.
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    Doc->RebuildRenderTree();
    EXPECT_EQ(Doc->Elements().size(), Count) << "the wrappers of the last build are deleted first";
    EXPECT_EQ(TreeText(Doc->RootRender()), Tree);
    // The flag has to be down again once the call returns.
    EXPECT_FALSE(Doc->InRebuild());
  }
  Doc->Rebuild();
  EXPECT_EQ(Doc->Elements().size(), Count) << "a restyle also builds the tree anew";
  EXPECT_EQ(TreeText(Doc->RootRender()), Tree);
  // Reads as an implication: if the element is a wrapper, it must have a box. A wrapper that
  // survived from an earlier tree would have none.
  for (const auto& E : Doc->Elements())
    EXPECT_TRUE(!(E->Anonymous() || E->GetTag() == -1) || E->GetRenderItem()) << "no stale wrapper is left";
}

TEST(BriselDocumentRender, NewWidthLaysTheSameBoxesOut) {
  TFixedMetricsContainer Container;
  const auto Doc = Build(R"(<div id="a" style="width: 50%; height: 20px"></div>)"
                         R"(<div><span style="display: table-cell"></span></div>)",
                         &Container);
  // Keeps addresses, not copies, because the test is about the identity of the boxes and not about
  // their shape.
  std::vector<const TBriselRenderItem*> Before;
  CollectBoxes(Doc->RootRender(), Before);
  const size_t Count = Doc->Elements().size();
  const TBriselElement* A = Doc->GetElementById("a");

  Doc->Render(800);
  EXPECT_FLOAT_EQ(A->GetRenderItem()->Pos.Width, 392);  // half of 800 less the body's margins
  // The percentage is resolved again for the new width: (400 - 16) / 2 = 192, as (800 - 16) / 2 =
  // 392 before.
  Doc->Render(400);
  EXPECT_FLOAT_EQ(A->GetRenderItem()->Pos.Width, 192);
  std::vector<const TBriselRenderItem*> After;
  CollectBoxes(Doc->RootRender(), After);
  // Compares addresses in order, so a box that was replaced, moved or added makes the lists
  // differ.
  EXPECT_EQ(After, Before) << "the same boxes, wrappers included";
  EXPECT_EQ(Doc->Elements().size(), Count);

  // A dirty tree is built again by the next layout, which tells OnChange once.
  int Changes = 0;
  // Set only now, so the count covers the marking below and not the two layouts above.
  Doc->OnChange = [&](TBriselDocument*) { ++Changes; };
  Doc->MarkRenderTreeDirty();
  Doc->MarkRenderTreeDirty();
  // Checked before the layout runs: the first mark has already notified, and the second finds the
  // tree dirty and stays silent.
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Doc->RenderTreeDirty());
  // The width is the same as in the last layout, so it is the dirty mark that calls for new boxes.
  // The pointers in Before and After must not be followed from here on.
  Doc->Render(400);
  EXPECT_FALSE(Doc->RenderTreeDirty());
  EXPECT_EQ(Doc->Elements().size(), Count);
  EXPECT_FLOAT_EQ(Doc->GetElementById("a")->GetRenderItem()->Pos.Width, 192);
}

TEST(BriselDocumentRender, RenderMeasuresThePage) {
  TFixedMetricsContainer Container;
  // This height becomes the viewport height that bottom and the percentage height of the fixed box
  // are resolved against.
  Container.ScreenHeight = 300;
  const auto Doc = Build(R"(<div style="height: 50px; width: 1000px"></div>)"
                         R"(<div id="f" style="position: fixed; bottom: 0; height: 10%; width: 10px"></div>)"
                         R"(<div style="position: absolute; top: 400px; height: 30px; width: 5px"></div>)",
                         &Container);
  EXPECT_EQ(Doc->Width(), 0);
  Doc->Render(500);
  // The page grows past the 500 px it was given: 8 + 1000 = 1008, with no right margin added.
  EXPECT_FLOAT_EQ(Doc->Width(), 1008) << "the wide block and the body's left margin";
  // The box ends at 400 + 30 = 430, far below the 50 px block in the flow, so positioned boxes
  // count towards the page height.
  EXPECT_FLOAT_EQ(Doc->Height(), 430) << "the absolute box, placed against the viewport";
  // The fixed box sits at the bottom of the 300 px viewport, its height a tenth of it.
  const TBriselRenderItem* F = Doc->GetElementById("f")->GetRenderItem();
  // 10% of 300 is 30, and with bottom at 0 the top edge lies at 300 - 30 = 270.
  EXPECT_FLOAT_EQ(F->AbsolutePos().Y, 270);
  EXPECT_FLOAT_EQ(F->Pos.Height, 30);
  ASSERT_EQ(Doc->FFixedBoxes.size(), 1u);
  Doc->Render(500);
  EXPECT_EQ(Doc->FFixedBoxes.size(), 1u) << "each layout lists the fixed boxes anew";
}

TEST(BriselDocumentRender, NoRootRendersAndDrawsNothing) {
  TFixedMetricsContainer Container;
  // Constructed directly instead of through CreateFromString, so the document has no root element.
  TBriselDocument Doc(&Container);
  // Marks the tree dirty so that Render also meets the request for a rebuild without having a root
  // to build from.
  Doc.MarkRenderTreeDirty();
  EXPECT_EQ(Doc.Render(300), 0);
  EXPECT_EQ(Doc.Width(), 0);
  EXPECT_EQ(Doc.Height(), 0);
  EXPECT_EQ(Doc.RootRender(), nullptr);
  Doc.RebuildRenderTree();
  // The flag is cleared even though there was nothing to build.
  EXPECT_FALSE(Doc.RenderTreeDirty());
  EXPECT_EQ(Doc.RootRender(), nullptr);
  // Drops whatever was logged so far, so the check below judges Draw alone.
  Container.Calls.clear();
  Doc.Draw(1, 0, 0, nullptr);
  EXPECT_TRUE(Container.Calls.empty());
}

namespace {

// The root element records what the document asks it to paint.
class TDrawProbe : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  // Clip is kept as the bare pointer, to be compared by address. It must not be followed once the
  // caller's rectangle is gone.
  struct TCall {
    uint64_t Surface;
    float X, Y;
    const TBriselPosition* Clip;
    TBriselRenderItem* Item;
  };
  std::vector<TCall> Calls;
  // Records and does not call the base class, so neither the root's own painting nor anything
  // below it takes place.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) override {
    Calls.push_back({Surface, X, Y, Clip, Item});
  }
};

class TProbeContainer : public TFixedMetricsContainer {
 public:
  // Does not own the element; the document does. It stays null if no html element was asked for,
  // which the test checks before using it.
  TDrawProbe* Probe = nullptr;
  std::unique_ptr<TBriselElement> CreateElement(std::string_view TagName, const TBriselAttributeMap*,
                                                TBriselDocument* Document) override {
    // Only the root is replaced. For other tags the container offers no element of its own.
    if (TagName != "html") return nullptr;
    auto Element = std::make_unique<TDrawProbe>(Document);
    // The address has to be taken before the unique_ptr is handed over to the caller.
    Probe = Element.get();
    return Element;
  }
};

}  // namespace

TEST(BriselDocumentRender, DrawPaintsTheRootElementWithTheRootBox) {
  TProbeContainer Container;
  const auto Doc = Build("<div></div>", &Container);
  ASSERT_NE(Container.Probe, nullptr);
  Doc->Render(200);
  const TBriselPosition Clip = TBriselPosition::Create(0, 0, 50, 50);
  Doc->Draw(7, 3, 4, &Clip);
  ASSERT_EQ(Container.Probe->Calls.size(), 1u);
  const TDrawProbe::TCall& Call = Container.Probe->Calls.front();
  EXPECT_EQ(Call.Surface, 7u);
  EXPECT_EQ(Call.X, 3);
  EXPECT_EQ(Call.Y, 4);
  // The same address, so the clip is passed on and not copied or intersected on the way.
  EXPECT_EQ(Call.Clip, &Clip);
  EXPECT_EQ(Call.Item, Doc->RootRender());
}
