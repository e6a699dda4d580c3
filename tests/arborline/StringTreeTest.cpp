// The string tree without a display: texts through events, widths and their cache, the ellipsis
// and alignment of shortened cells, static texts, multi-line heights, spanning into empty
// columns, selection restore by text and the text filter.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "arborline/Arborline.StringTree.h"
#include "platform/graphics/Graphics.Context.h"
#include "support/HeadlessApp.h"
#include "support/Pixels.h"
#include "support/PinFonts.h"

namespace {

using HwTestSupport::PixelAt;

// Makes the measuring and painting steps public, so that tests can call them directly instead of
// inferring their results from a painted tree.
class TTestStringTree : public TArborlineStringTree {
 public:
  using TArborlineStringTree::TArborlineStringTree;
  using TCustomVirtualStringTree::AdjustPaintCellRect;
  using TCustomVirtualStringTree::CalculateStaticTextWidth;
  using TCustomVirtualStringTree::CalculateTextWidth;
  using TCustomVirtualStringTree::DoGetNodeExtraWidth;
  using TCustomVirtualStringTree::DoGetNodeWidth;
  using TBaseVirtualTree::MeasureCanvas;
};

// Texts by node path and column ("0.1/2"); a cell without an entry is left as asked.
class StringTreeTest : public THeadlessAppTest {
 protected:
  // Every test starts with a 400 by 200 tree that has no columns and no nodes. The tree is created
  // with Form as its owner, which also decides its default text.
  void SetUp() override {
    StartApp(500, 300);
    Tree = new TTestStringTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 400, 200);
    Tree->OnGetText = [this](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType Type,
                             std::string& Text) {
      ++GetTextCalls;
      // Stored before the answer is written, so Asked holds what the tree handed in, not what the
      // handler returned.
      Asked.push_back(Text);
      const auto It = Texts.find(Key(Node, Column, Type));
      if (It != Texts.end()) Text = It->second;
    };
  }
  // Climbs from the node to the root and puts each index in front. The second child of the first
  // root gives "0.1/2" for column 2, and "0.1/2s" for its static text. Keys follow positions, so
  // an entry belongs to whichever node currently has that index.
  std::string Key(PVirtualNode Node, TColumnIndex Column, TVSTTextType Type = ttNormal) {
    std::string Path;
    for (PVirtualNode Run = Node; Run != Tree->RootNode(); Run = Run->Parent)
      Path = std::to_string(Run->Index) + (Path.empty() ? "" : "." + Path);
    return Path + "/" + std::to_string(Column) + (Type == ttStatic ? "s" : "");
  }
  void AddColumns(std::initializer_list<int32_t> Widths) {
    for (int32_t W : Widths) Tree->Header().Columns().Add()->SetWidth(W);
  }
  // Steps along the siblings Index times and returns null when there are fewer children than that.
  PVirtualNode Child(PVirtualNode Parent, uint32_t Index) {
    PVirtualNode N = Tree->GetFirstChild(Parent);
    while (N && Index-- > 0) N = Tree->GetNextSibling(N);
    return N;
  }
  // Lays the text out directly on the tree's measuring canvas, without asking the text handler, so
  // it neither changes GetTextCalls nor fills a node's cache. The result may be fractional; tests
  // round it up where they compare it with the tree's whole pixels.
  float MeasuredWidth(const std::string& Text) {
    TBriselDrawingCanvas& C = *Tree->MeasureCanvas();
    const TBriselTextLayout L = C.TextLayout(Text, TreeTextOptions(taLeftJustify, bdLeftToRight, false), 0, 0);
    return L.Width;
  }

  TTestStringTree* Tree = nullptr;
  std::map<std::string, std::string> Texts;
  std::vector<std::string> Asked;
  int GetTextCalls = 0;
};


TEST_F(StringTreeTest, TextsStartFromTheDefaultTextAndStaticTextsFromNothing) {
  EXPECT_EQ(Tree->DefaultText(), "") << "a tree made with an owner";
  TTestStringTree Free(nullptr);
  EXPECT_EQ(Free.DefaultText(), "Node") << "a tree without an owner";

  AddColumns({100, 100});
  Tree->SetRootNodeCount(2);
  PVirtualNode First = Tree->GetFirst();
  Texts[Key(First, 0)] = "alpha";
  Texts[Key(First, 1, ttStatic)] = "(static)";
  Tree->SetDefaultText("dflt");
  struct TRow {
    TColumnIndex Column;
    bool Static;
    std::string Want;
    const char* Why;
  };
  // Each row asks for one cell and expects exactly one handler call. Normal texts are offered the
  // default text as a start, static ones an empty string.
  const TRow Rows[] = {
      {0, false, "alpha", "answered by the handler"},
      {1, false, "dflt", "an unanswered cell keeps the default text"},
      {1, true, "(static)", "a static text"},
      {0, true, "", "an unanswered static text is empty"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    Asked.clear();
    EXPECT_EQ(R.Static ? Tree->GetStaticText(First, R.Column) : Tree->GetText(First, R.Column), R.Want);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0], R.Static ? "" : "dflt") << "the text the handler was handed";
  }
  EXPECT_FALSE(Tree->ColumnIsEmpty(First, 1)) << "the default text fills the cell";
  Tree->SetDefaultText("");
  // The cell still has a static text at this point, so only the normal text decides whether a
  // column counts as empty.
  EXPECT_TRUE(Tree->ColumnIsEmpty(First, 1));
  EXPECT_FALSE(Tree->ColumnIsEmpty(First, 0));

  // Incremental search without a handler: a case-sensitive prefix of the focused column's text.
  Texts[Key(First, 0)] = "Abc";
  Texts[Key(First->NextSibling, 0)] = "abc";
  Tree->SetFocusedColumn(0);
  // Zero means a match, as with a comparison function; any other value is a mismatch.
  EXPECT_EQ(Tree->DoIncrementalSearch(First, "Ab"), 0);
  EXPECT_NE(Tree->DoIncrementalSearch(First->NextSibling, "Ab"), 0);
  // The 7 is an arbitrary value that shows the handler's result is returned unchanged, even for a
  // node that would match without it.
  Tree->OnIncrementalSearch = [](TBaseVirtualTree*, PVirtualNode, const std::string&, int32_t& Result) { Result = 7; };
  EXPECT_EQ(Tree->DoIncrementalSearch(First, "Ab"), 7);
}

TEST_F(StringTreeTest, MainColumnWidthsAreMeasuredOnceAndOtherColumnsEveryTime) {
  AddColumns({120, 120});
  Tree->SetRootNodeCount(1);
  PVirtualNode N = Tree->GetFirst();
  Texts[Key(N, 0)] = "Main column text";
  Texts[Key(N, 1)] = "Other";
  const int32_t Margin2 = 2 * Tree->TextMargin();
  const int32_t Want0 = Margin2 + static_cast<int32_t>(std::ceil(MeasuredWidth("Main column text")));
  const int32_t Want1 = Margin2 + static_cast<int32_t>(std::ceil(MeasuredWidth("Other")));
  // The two widths must differ, or a main column width wrongly returned for column 1 would go
  // unnoticed.
  ASSERT_GT(Want0, Want1);

  // Reset here so that the counts below cover only the width queries: one for the main column,
  // then two more for column 1, giving 3.
  GetTextCalls = 0;
  EXPECT_EQ(Tree->DoGetNodeWidth(N, 0, nullptr), Want0);
  EXPECT_EQ(Tree->CachedTextWidth(N), static_cast<uint32_t>(Want0));
  EXPECT_EQ(Tree->DoGetNodeWidth(N, 0, nullptr), Want0);
  EXPECT_EQ(GetTextCalls, 1) << "the main column's width comes from the node's cache";
  EXPECT_EQ(Tree->DoGetNodeWidth(N, 1, nullptr), Want1);
  EXPECT_EQ(Tree->DoGetNodeWidth(N, 1, nullptr), Want1);
  EXPECT_EQ(GetTextCalls, 3) << "other columns measure each time";

  Texts[Key(N, 0)] = "x";
  // Changing the map is invisible to the tree, so the cached width stays until the node is
  // invalidated. A cached width of 0 stands for not measured.
  Tree->InvalidateNode(N);
  EXPECT_EQ(Tree->CachedTextWidth(N), 0u);
  EXPECT_LT(Tree->DoGetNodeWidth(N, 0, nullptr), Want0) << "measured again after the node was invalidated";
  // The width query just above filled the cache again, so the 0 that follows is the work of
  // ReinitNode itself.
  Tree->ReinitNode(N, false);
  EXPECT_EQ(Tree->CachedTextWidth(N), 0u) << "and after it was reinitialised";
  EXPECT_EQ(Tree->CalculateTextWidth(*Tree->MeasureCanvas(), N, 0, ""), Margin2) << "an empty text has the margins";

  // The static text takes room only when shown, not in a centred tree and not on multi-line rows.
  Texts[Key(N, 1, ttStatic)] = "static";
  EXPECT_EQ(Tree->DoGetNodeExtraWidth(N, 1, nullptr), 0);
  Tree->SetStringOptions(TVTStringOptions{toShowStaticText});
  const int32_t Static = Tree->DoGetNodeExtraWidth(N, 1, nullptr);
  // A static text adds a single text margin, where a normal text is measured with two.
  EXPECT_EQ(Static, static_cast<int32_t>(std::ceil(MeasuredWidth("static"))) + Tree->TextMargin());
  Tree->SetAlignment(taCenter);
  EXPECT_EQ(Tree->DoGetNodeExtraWidth(N, 1, nullptr), 0) << "centred";
  Tree->SetAlignment(taLeftJustify);
  // Set directly on the node record after the alignment is back to left, so that this state alone
  // accounts for the missing width.
  N->States.Include(vsMultiline);
  EXPECT_EQ(Tree->DoGetNodeExtraWidth(N, 1, nullptr), 0) << "multi-line";
  EXPECT_EQ(Tree->DoGetNodeWidth(N, 1, nullptr), 120) << "a multi-line cell is as wide as its column";
}

// Paints the tree and reports what reached OnDrawText per column, with the ink's horizontal
// extent inside each cell.
class StringTreePaintTest : public StringTreeTest {
 protected:
  struct TDrawn {
    std::string Text;
    TRect Rect;
  };
  // Installs its own OnDrawText handler, replacing one set by a test, and renders into Shot. Ink
  // reads that bitmap, so Paint has to run first and again after each change.
  std::map<TColumnIndex, std::vector<TDrawn>> Paint() {
    std::map<TColumnIndex, std::vector<TDrawn>> Drawn;
    Tree->OnDrawText = [&](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex Column,
                           const std::string& Text, const TRect& R, bool&) { Drawn[Column].push_back({Text, R}); };
    // A scale of 1 keeps bitmap pixels equal to tree coordinates, which the positions passed to
    // Ink rely on.
    Shot = Tree->PaintToBitmap(1.0f);
    return Drawn;
  }
  // First and last x in [Left, Right) of row Y band [Top, Bottom) that differ from the background.
  std::pair<int, int> Ink(int Left, int Right, int Top, int Bottom) {
    // Both stay -1 when the area holds no ink, so a test for a first position of at least 0 asks
    // whether anything was drawn.
    int First = -1, Last = -1;
    // The top left pixel of the area serves as the background colour, so callers must choose an
    // area whose corner is free of text and lines.
    const HwTestSupport::TRgba Bg = PixelAt(Shot->Bits(), Shot->Stride(), Left, Top);
    for (int X = Left; X < Right; ++X)
      for (int Y = Top; Y < Bottom; ++Y)
        if (!HwTestSupport::PixelNear(PixelAt(Shot->Bits(), Shot->Stride(), X, Y), Bg, 60)) {
          if (First < 0) First = X;
          Last = X;
          // One differing pixel is enough to count this x position, so the rest of its height is
          // skipped.
          break;
        }
    return {First, Last};
  }
  std::unique_ptr<TGraphicsBitmap> Shot;
};

TEST_F(StringTreePaintTest, NarrowColumnsEndInAnEllipsisAlignedByTheColumn) {
  // The columns start at 0, 150, 230 and 310 and end at 390, so all of them fit into the 400 pixel
  // tree. The ink ranges further down are built from these numbers.
  AddColumns({150, 80, 80, 80});
  Tree->Header().Columns().GetItem(2)->SetAlignment(taCenter);
  Tree->Header().Columns().GetItem(3)->SetAlignment(taRightJustify);
  Tree->SetRootNodeCount(1);
  PVirtualNode N = Tree->GetFirst();
  const std::string Long = "a rather long cell text";
  Texts[Key(N, 0)] = "fits";
  for (TColumnIndex C = 1; C <= 3; ++C) Texts[Key(N, C)] = Long;
  int Shortened = 0;
  // Leaves the result and the last flag alone, so the tree goes on to shorten the text itself. The
  // handler only counts calls and checks the space on offer: the column's 80 pixels less one
  // margin and two text margins.
  Tree->OnShortenString = [&](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string&,
                              int32_t TextSpace, std::string&, bool&) {
    ++Shortened;
    EXPECT_EQ(TextSpace, 80 - Tree->Margin() - 2 * Tree->TextMargin());
  };
  auto Drawn = Paint();
  ASSERT_NE(Shot, nullptr);
  EXPECT_EQ(Drawn[0].at(0).Text, "fits");
  // One call for each long cell; the text in column 0 fits and is never offered for shortening.
  EXPECT_EQ(Shortened, 3);
  const int32_t RowH = static_cast<int32_t>(N->NodeHeight);
  for (TColumnIndex C = 1; C <= 3; ++C) {
    SCOPED_TRACE("column " + std::to_string(C));
    const std::string& T = Drawn[C].at(0).Text;
    // The ellipsis takes three bytes in UTF-8. A shorter string would make the subtraction below
    // wrap around, so the test stops here in that case.
    ASSERT_GE(T.size(), 3u);
    EXPECT_EQ(T.substr(T.size() - 3), "…");
    EXPECT_EQ(Long.compare(0, T.size() - 3, T, 0, T.size() - 3), 0) << "a prefix of the text: " << T;
    EXPECT_LE(MeasuredWidth(T), static_cast<float>(Drawn[C][0].Rect.Width()));
  }
  // Left in the left and the centred column, right in the right-justified one.
  const int32_t TextLeft = Tree->Margin() + Tree->TextMargin();
  // Starts one pixel inside the column and leaves out two rows at the top and bottom, which keeps
  // the cell's edges out of the measurement.
  const auto Centred = Ink(230 + 1, 310, 2, RowH - 2);
  const auto Right = Ink(310 + 1, 390, 2, RowH - 2);
  ASSERT_GE(Centred.first, 231) << "ink in the centred column";
  // A centred text that had to be shortened falls back to the left edge. The two pixels are slack,
  // as ink need not begin exactly where the layout does.
  EXPECT_LE(Centred.first, 230 + TextLeft + 2) << "the centred column's shortened text starts at the left";
  EXPECT_GE(Right.second, 390 - Tree->TextMargin() - 4) << "the right-justified column's text ends at the right";
  EXPECT_GT(Right.first, 310 + TextLeft) << "and does not start at the left";

  // A handler may shorten the text itself.
  Tree->OnShortenString = [](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string&,
                             int32_t, std::string& Result, bool& Done) {
    Result = "short";
    // Setting the flag makes the tree take Result as it is; no ellipsis is added to it.
    Done = true;
  };
  Drawn = Paint();
  EXPECT_EQ(Drawn[1].at(0).Text, "short");
}

TEST_F(StringTreePaintTest, WithoutColumnsNothingIsShortenedAndStaticTextsNeverReachOnDrawText) {
  Tree->SetRootNodeCount(1);
  PVirtualNode N = Tree->GetFirst();
  // Far wider than the 400 pixel tree, so it would have to be shortened if shortening applied
  // without columns.
  Texts[Key(N, NoColumn)] = std::string(200, 'w');
  Texts[Key(N, NoColumn, ttStatic)] = "static";
  int Shortened = 0;
  Tree->OnShortenString = [&](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const std::string&,
                              int32_t, std::string&, bool&) { ++Shortened; };
  Tree->SetStringOptions(TVTStringOptions{toShowStaticText});
  auto Drawn = Paint();
  EXPECT_EQ(Shortened, 0);
  ASSERT_EQ(Drawn[NoColumn].size(), 1u) << "only the normal text";
  EXPECT_EQ(Drawn[NoColumn][0].Text, std::string(200, 'w'));

  // A short text leaves room for the static text behind it, which shows as ink there.
  Texts[Key(N, NoColumn)] = "ab";
  // The width of the long text may still be cached on the node, and the static text is placed by
  // that width, so it has to be dropped before painting again.
  Tree->InvalidateNode(N);
  Paint();
  const int32_t RowH = static_cast<int32_t>(N->NodeHeight);
  // Adds up what lies left of the static text: the margin, one indent level, the short text with a
  // margin on each side, and the static text's own margin. The 60 pixels from there on must
  // contain ink.
  const int32_t After = Tree->Margin() + static_cast<int32_t>(Tree->Indent()) + 2 * Tree->TextMargin() +
                        static_cast<int32_t>(std::ceil(MeasuredWidth("ab"))) + Tree->TextMargin();
  EXPECT_GE(Ink(After, After + 60, 2, RowH - 2).first, 0) << "static text drawn";
  // The centred pass runs first and the other pass restores the left alignment, so each condition
  // is tested alone.
  for (const bool Centred : {true, false}) {
    SCOPED_TRACE(Centred ? "centred tree" : "multi-line node");
    if (Centred) Tree->SetAlignment(taCenter);
    else {
      Tree->SetAlignment(taLeftJustify);
      N->States.Include(vsMultiline);
    }
    int Statics = 0;
    // Counts through OnPaintText because it reports the text type; OnDrawText is not called for
    // static texts and could not show their absence.
    Tree->OnPaintText = [&](TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, TVSTTextType T) {
      if (T == ttStatic) ++Statics;
    };
    Paint();
    EXPECT_EQ(Statics, 0) << "no static text painted";
  }
}

TEST_F(StringTreeTest, MultiLineHeightsFollowTheColumnWidthIndentAndGridLines) {
  AddColumns({200, 120});
  Tree->SetRootNodeCount(1);
  // The text sits on a child node, so that the indent of a nested level enters the width.
  Tree->SetChildCount(Tree->GetFirst(), 1);
  PVirtualNode Parent = Tree->GetFirst();
  PVirtualNode N = Tree->GetFirstChild(Parent);
  const std::string Text = "one two three four five six seven eight nine ten eleven twelve";
  Texts[Key(N, 0)] = Text;
  TBriselDrawingCanvas& C = *Tree->MeasureCanvas();
  TBriselTextLayoutOptions O = TreeTextOptions(taLeftJustify, bdLeftToRight, true);
  // The expected height needs every wrapped line, so shortening is switched off in the layout used
  // for comparison.
  O.Ellipsis = false;
  // Wraps the same text at the given width with no height limit and rounds up, giving the height
  // the tree should report for that text area.
  const auto Expected = [&](int32_t Width) {
    return static_cast<int32_t>(std::ceil(C.TextLayout(Text, O, static_cast<float>(Width), 0).Height));
  };
  const float Line = C.TextLayout("x", O, 0, 0).Height;
  // The main column at level 2 (with the root shown): two indent levels off its width.
  const int32_t MainWidth = 200 - Tree->TextMargin() - (Tree->TextMargin() + Tree->Margin()) - 2 * 18;
  const int32_t H0 = Tree->ComputeNodeHeight(nullptr, N, 0);
  EXPECT_EQ(H0, Expected(MainWidth));
  EXPECT_GE(H0, static_cast<int32_t>(2 * Line)) << "the text wraps";
  // Column 1 has no entry in Texts, so the text is passed in. Only the main column loses width to
  // the indent, so the expected width here has no indent term.
  const int32_t H1 = Tree->ComputeNodeHeight(nullptr, N, 1, Text);
  EXPECT_EQ(H1, Expected(120 - 2 * Tree->TextMargin() - Tree->Margin()));
  EXPECT_GT(H1, H0) << "a narrower column needs more lines";
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions + TVTPaintOptions{toShowHorzGridLines});
  EXPECT_EQ(Tree->ComputeNodeHeight(nullptr, N, 0), H0 + 1) << "one more pixel for the grid line";
  // The grid line option is still on, hence the extra pixel in the expected height. A fixed indent
  // takes off 18 pixels instead of 36, so the text gets 18 pixels more.
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions + TVTPaintOptions{toFixedIndent});
  EXPECT_EQ(Tree->ComputeNodeHeight(nullptr, N, 0), Expected(MainWidth + 18) + 1) << "one level with a fixed indent";
}

TEST_F(StringTreeTest, CellsSpanFollowingEmptyLeftToRightColumns) {
  AddColumns({50, 60, 70, 80});
  Tree->SetRootNodeCount(1);
  PVirtualNode N = Tree->GetFirst();
  // Columns 1 and 2 get no text, and the default text of this tree is empty, so they are free to
  // be spanned. Column 3 is filled and stops the span.
  Texts[Key(N, 0)] = "spans";
  Texts[Key(N, 3)] = "full";
  TVTPaintInfo Info;
  Info.Node = N;
  Info.Column = 0;
  Info.CellRect = TRect{0, 0, 50, 20};
  TColumnIndex Next = NoColumn;
  // Widens CellRect in place and reports the column where painting goes on. Without spanning that
  // is simply the next one.
  Tree->AdjustPaintCellRect(Info, Next);
  EXPECT_EQ(Info.CellRect.Right, 50) << "no spanning without the option";
  EXPECT_EQ(Next, 1);
  Tree->SetAutoOptions(Tree->TreeOptions().AutoOptions + TVTAutoOptions{toAutoSpanColumns});
  Tree->AdjustPaintCellRect(Info, Next);
  // Columns 1 and 2 are absorbed: 50 + 60 + 70 makes a right edge of 180, just before the filled
  // column 3.
  EXPECT_EQ(Info.CellRect.Right, 50 + 60 + 70);
  EXPECT_EQ(Next, 3) << "the first column not absorbed";
  Texts[Key(N, 3)] = "";
  // The rectangle was widened by the previous call and has to go back to the cell's own 50 pixels,
  // or the widths would be added on top of it.
  Info.CellRect = TRect{0, 0, 50, 20};
  Tree->AdjustPaintCellRect(Info, Next);
  EXPECT_EQ(Info.CellRect.Right, 260);
  // With column 3 empty too, the cell takes the full 260 pixels and no column is left to paint.
  EXPECT_EQ(Next, InvalidColumn);
  Info.CellRect = TRect{0, 0, 50, 20};
  Info.BidiMode = bdRightToLeft;
  Tree->AdjustPaintCellRect(Info, Next);
  EXPECT_EQ(Info.CellRect.Right, 50) << "a right-to-left cell never spans";
}

TEST_F(StringTreeTest, SelectedTextsAreSelectedAgainWhenTheirNodesReturn) {
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toRestoreSelection, toMultiSelect});
  std::vector<std::string> Names = {"alpha", "Beta", "gamma"};
  Tree->OnGetText = [&](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
    // Reads Names at the time of the call, so replacing the list changes what later nodes answer.
    // The remainder keeps the index within the three names.
    Text = Names[Node->Index % Names.size()];
  };
  for (int I = 0; I < 3; ++I) Tree->AddChild(nullptr);
  Tree->AddToSelection(Child(Tree->RootNode(), 1));
  // The tree has to remember the text "Beta" at this point, as the nodes and their selection are
  // gone afterwards.
  Tree->Clear();
  // Replaced while the tree is empty, so the new nodes are matched against the new texts as they
  // are added.
  Names = {"gamma", "BETA", "alpha"};
  for (int I = 0; I < 3; ++I) Tree->AddChild(nullptr);
  EXPECT_FALSE(Tree->Selected(Child(Tree->RootNode(), 0)));
  EXPECT_TRUE(Tree->Selected(Child(Tree->RootNode(), 1))) << "the text matches without regard to case";
  EXPECT_EQ(Tree->SelectedCount(), 1);
  // The lock used around restoring must be released again, or it would outlast the restore.
  EXPECT_FALSE(Tree->TreeStates().Contains(tsPreviouslySelectedLocked));
  // Emptying the selection before Clear leaves no text to remember, so adding the same names again
  // selects nothing.
  Tree->RemoveFromSelection(Child(Tree->RootNode(), 1));
  Tree->Clear();
  for (int I = 0; I < 3; ++I) Tree->AddChild(nullptr);
  EXPECT_EQ(Tree->SelectedCount(), 0) << "nothing to restore after the selection was emptied";
}

// Root 0 (child 0.0 with child 0.0.0), root 1, root 2; two columns.
TEST_F(StringTreeTest, TheFilterKeepsMatchesAndTheirAncestorsAndAsksEachColumnFromTheDefaultText) {
  AddColumns({100, 100});
  Tree->SetRootNodeCount(3);
  PVirtualNode R0 = Tree->GetFirst();
  Tree->SetChildCount(R0, 1);
  PVirtualNode C00 = Tree->GetFirstChild(R0);
  Tree->SetChildCount(C00, 1);
  PVirtualNode C000 = Tree->GetFirstChild(C00);
  PVirtualNode R1 = R0->NextSibling, R2 = R1->NextSibling;
  Texts[Key(R0, 0)] = "router";
  Texts[Key(C00, 0)] = "switch";
  // Capitals in the middle of the text: finding it with "abc" needs a search that ignores case and
  // looks beyond the start. The match is also two levels deep, so both ancestors have to be kept.
  Texts[Key(C000, 1)] = "xABCy";
  Texts[Key(R1, 1)] = "abc in the second column";
  // Root 2 answers nothing at all: it must not inherit root 1's text.

  Asked.clear();
  Tree->SetFilter("abc");
  // A node marked as filtered is one that failed the filter, so false means it is kept.
  EXPECT_FALSE(Tree->GetFiltered(C000)) << "matches in its second column";
  EXPECT_FALSE(Tree->GetFiltered(C00)) << "an ancestor of a match";
  EXPECT_FALSE(Tree->GetFiltered(R0)) << "an ancestor of a match";
  EXPECT_FALSE(Tree->GetFiltered(R1));
  EXPECT_TRUE(Tree->GetFiltered(R2)) << "an unanswered node takes nothing from the node before it";
  // A text left over from the previous node or column would show up here as a request that does
  // not start empty.
  for (const std::string& A : Asked) EXPECT_EQ(A, "") << "each request starts from the default text";
  // The filter changes many nodes inside an update batch; a count of 0 shows that the batch was
  // closed.
  EXPECT_EQ(Tree->UpdateCount(), 0u);

  Tree->SetDefaultText("abc default");
  // Upper case against a lower case default text, so this also covers matching without regard to
  // case.
  Tree->SetFilter("ABC");
  EXPECT_FALSE(Tree->GetFiltered(R2)) << "the default text counts like any other text";

  Tree->SetDefaultText("");
  Tree->SetFilter("switch");
  EXPECT_FALSE(Tree->GetFiltered(C00));
  EXPECT_FALSE(Tree->GetFiltered(R0));
  // Being kept passes upwards only: the child of the matching node has no match of its own and is
  // filtered out.
  EXPECT_TRUE(Tree->GetFiltered(C000));
  EXPECT_TRUE(Tree->GetFiltered(R1));
  Tree->SetFilter("");
  // An empty filter clears the marks left by the previous one, so no node stays filtered.
  for (PVirtualNode N : {R0, C00, C000, R1, R2}) EXPECT_FALSE(Tree->GetFiltered(N));

  // A handler that raises still leaves the update batch closed.
  Tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVSTTextType, std::string&) {
    throw std::runtime_error("no text");
  };
  // The exception must reach the caller, and the batch must be closed on the way out; a count left
  // above 0 would keep the tree in its update state.
  EXPECT_THROW(Tree->SetFilter("x"), std::runtime_error);
  EXPECT_EQ(Tree->UpdateCount(), 0u);
}

}  // namespace
