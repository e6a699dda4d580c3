// Column widths that change without a splitter drag: distribution of a number of pixels over a
// range (with the odd pixels handed out in rotation), auto-size of one column, spring columns
// that share header growth with their fractions kept, auto-fit to the widest content, restoring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborline/Arborline.Core.h"
#include "support/HeadlessApp.h"

namespace {

// Every node reports a content width of its own (120 unless set).
class TSizingTree : public TBaseVirtualTree {
 public:
  using TBaseVirtualTree::TBaseVirtualTree;
  std::vector<int32_t> Widths;  // by root index; the default for others

 protected:
  // The number returned here stands in for text measuring, so the widths expected in the auto-fit
  // tests follow by arithmetic from indent, margin and this value, whatever font is active. The
  // column is ignored: a node is equally wide in all of them.
  int32_t DoGetNodeWidth(PVirtualNode Node, TColumnIndex, TBriselDrawingCanvas*) override {
    // Index counts among siblings, so without the parent check a child with index 0 would take the
    // entry meant for the first root node. The size check lets a test leave Widths empty or
    // shorter than the node count.
    return Node->Parent == RootNode() && Node->Index < Widths.size() ? Widths[Node->Index] : 120;
  }
};

class ColumnSizingTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(800, 400);
    Tree = new TSizingTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 500, 200);
  }
  std::vector<int32_t> AddColumns(std::initializer_list<int32_t> Widths) {
    for (int32_t W : Widths) Tree->Header().Columns().Add()->SetWidth(W);
    return ColumnWidths();
  }
  // Lists widths by column index, not display position, and includes hidden columns with the width
  // they keep while hidden.
  std::vector<int32_t> ColumnWidths() {
    std::vector<int32_t> Result;
    for (int32_t I = 0; I < Tree->Header().Columns().Count(); ++I)
      Result.push_back(Tree->Header().Columns()[I]->Width());
    return Result;
  }
  TVirtualTreeColumn* Col(int32_t I) { return Tree->Header().Columns()[I]; }
  TSizingTree* Tree = nullptr;
};

using W = std::vector<int32_t>;

// 7 over three columns is 2 each with 1 left over. The column that got the last odd pixel is
// remembered in the columns between calls, so three growing steps hand out 21 pixels and leave the
// widths equal again at 107.
TEST_F(ColumnSizingTest, DistributedPixelsRotateTheirRemainderOverTheColumns) {
  AddColumns({100, 100, 100});
  struct TStep {
    int32_t ChangeBy;
    W Want;
    const char* Why;
  };
  const TStep Steps[] = {
      {7, {103, 102, 102}, "2 each, the odd pixel to the first column"},
      {7, {105, 105, 104}, "the next odd pixel to the second column"},
      {7, {107, 107, 107}, "and then to the third"},
      {-7, {105, 105, 104}, "shrinking hands its odd pixel out from the last column"},
  };
  // The steps build on each other: the wanted widths start from what the previous step left, so
  // reordering or removing one changes the ones after it.
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Why);
    EXPECT_EQ(Tree->Header().ResizeColumns(S.ChangeBy, 0, 2, TVTColumnOptions{coVisible}), S.ChangeBy);
    EXPECT_EQ(ColumnWidths(), S.Want);
  }
  Col(0)->SetWidth(120);
  EXPECT_FALSE(Col(0)->FResizeToggle) << "any other width change resets the rotation";
}

// What a column cannot give or take because of its limits passes to the others in the range, and
// the return value tells how many pixels were really applied, which may be fewer than asked for.
TEST_F(ColumnSizingTest, DistributionStaysWithinTheLimitsAndTheOptions) {
  AddColumns({50, 20});
  Col(0)->SetMinWidth(10);
  Col(1)->SetMinWidth(10);
  // An even split would be 15 each, but the second column can go only from 20 to its minimum of
  // 10. The missing 5 come from the first: 50 - 15 - 5 = 30.
  EXPECT_EQ(Tree->Header().ResizeColumns(-30, 0, 1, TVTColumnOptions{coVisible}), -30);
  EXPECT_EQ(ColumnWidths(), (W{30, 10})) << "the second column gives 10, the first the rest";
  // Only the first column has room left, 30 - 10 = 20, so 80 of the 100 pixels asked for stay
  // undistributed.
  EXPECT_EQ(Tree->Header().ResizeColumns(-100, 0, 1, TVTColumnOptions{coVisible}), -20)
      << "no more than down to the minimum widths";
  EXPECT_EQ(ColumnWidths(), (W{10, 10}));
  Col(1)->SetMaxWidth(15);
  EXPECT_EQ(Tree->Header().ResizeColumns(10, 0, 5, TVTColumnOptions{coVisible}), 10) << "a range past the end is cut";
  EXPECT_EQ(ColumnWidths(), (W{15, 15}));
  EXPECT_EQ(Tree->Header().ResizeColumns(6, 0, 1, TVTColumnOptions{coVisible}), 6);
  EXPECT_EQ(ColumnWidths(), (W{21, 15})) << "a column at its maximum takes nothing";
  // The option set is a filter that a column must match completely: both columns are visible, but
  // neither springs.
  EXPECT_EQ(Tree->Header().ResizeColumns(8, 0, 1, TVTColumnOptions{coVisible, coAutoSpring}), 0)
      << "no column has every option asked for";
  EXPECT_EQ(Tree->Header().ResizeColumns(0, 0, 1, TVTColumnOptions{coVisible}), 0);
  EXPECT_EQ(Tree->Header().ResizeColumns(5, 1, 0, TVTColumnOptions{coVisible}), 0) << "an empty range";
}

TEST_F(ColumnSizingTest, AutoSizeGivesOneColumnTheRoomTheOthersLeave) {
  AddColumns({100, 100, 100});
  const int32_t Room = Tree->HandleAllocated() ? Tree->ClientWidth() : Tree->Width();
  // The widths below are worked out from a room of 500, so a different client width has to stop
  // the test here instead of failing each later line.
  ASSERT_EQ(Room, 500);
  Tree->Header().SetAutoSizeIndex(-1);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoAutoResize});
  EXPECT_EQ(ColumnWidths(), (W{100, 100, 300})) << "an index out of range means the last column";
  Col(0)->SetWidth(150);
  EXPECT_EQ(Col(2)->Width(), 250) << "it follows the other columns' widths";
  // Only visible columns count against the room: 500 - 150 = 350 for the last column.
  Col(1)->SetVisible(false);
  EXPECT_EQ(Col(2)->Width(), 350) << "hidden columns leave their room";
  // The maximum beats filling the room: 150 + 320 leaves 30 pixels of the header empty.
  Col(2)->SetMaxWidth(320);
  Tree->Header().Columns().AdjustAutoSize(InvalidColumn, true);
  EXPECT_EQ(Col(2)->Width(), 320) << "within its limits";
  Tree->Header().SetAutoSizeIndex(0);
  EXPECT_EQ(Col(0)->Width(), 500 - 320);
}

TEST_F(ColumnSizingTest, SpringColumnsShareHeaderGrowthKeepingTheirFractions) {
  AddColumns({100, 100, 100});
  Col(0)->SetOptions(Col(0)->Options() + TVTColumnOptions{coAutoSpring});
  Col(2)->SetOptions(Col(2)->Options() + TVTColumnOptions{coAutoSpring});
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoAutoSpring});
  // With no window handle the resize does not reach the header by itself, so the helper updates
  // the header rectangle first and then the spring columns, which take their growth from the new
  // width.
  const auto ResizeTo = [&](int32_t Width) {
    Tree->SetBounds(0, 0, Width, 200);
    if (!Tree->HandleAllocated()) {
      Tree->UpdateHeaderRect();
      Tree->Header().UpdateSpringColumns();
    }
  };
  ResizeTo(500);
  EXPECT_EQ(ColumnWidths(), (W{100, 100, 100})) << "the first call only records the width";
  // 3 pixels over two spring columns are 1.5 each. The whole pixel is applied and the half is kept
  // in FSpringRest; dropping it would let the columns lag behind the header over many small
  // resizes.
  ResizeTo(503);
  EXPECT_EQ(ColumnWidths(), (W{101, 100, 101}));
  EXPECT_FLOAT_EQ(Col(0)->FSpringRest, 0.5f);
  EXPECT_FLOAT_EQ(Col(2)->FSpringRest, 0.5f);
  ResizeTo(504);
  EXPECT_EQ(ColumnWidths(), (W{102, 100, 102})) << "the halves add up to one more pixel each";
  EXPECT_FLOAT_EQ(Col(0)->FSpringRest, 0.0f);
  ResizeTo(498);
  EXPECT_EQ(ColumnWidths(), (W{99, 100, 99})) << "shrinking shares the loss the same way";
  Col(2)->SetOptions(Col(2)->Options() - TVTColumnOptions{coVisible});
  // The header grows by 4, and the first column is now the sole visible spring column, so it takes
  // them all: 99 + 4 = 103.
  ResizeTo(502);
  EXPECT_EQ(Col(0)->Width(), 103) << "only visible spring columns share";
}

TEST_F(ColumnSizingTest, AutoFitMeasuresIndentMarginAndContent) {
  AddColumns({60, 60, 60});
  Tree->SetRootNodeCount(1);
  PVirtualNode Root = Tree->GetFirst();
  Tree->SetChildCount(Root, 1);
  PVirtualNode Child = Tree->GetFirstChild(Root);
  Tree->SetChildCount(Child, 1);
  // Both ancestors must be expanded, or the deepest node would not be a visible row and the main
  // column would be measured with less indent.
  Tree->SetExpanded(Root, true);
  Tree->SetExpanded(Child, true);
  // These three values enter the expected widths. With the root level shown, a node at level 2 is
  // indented by three levels: 3 * 18 + 4 + 120 = 178.
  ASSERT_EQ(Tree->Indent(), 18u);
  ASSERT_EQ(Tree->Margin(), 4);
  ASSERT_TRUE(Tree->TreeOptions().PaintOptions.Contains(toShowRoot));
  Col(2)->SetOptions(Col(2)->Options() - TVTColumnOptions{coResizable});
  std::vector<std::string> Events;
  Tree->OnBeforeAutoFitColumns = [&](TVTHeader*, TArborlineAutoFitType&) { Events.push_back("before all"); };
  Tree->OnBeforeAutoFitColumn = [&](TVTHeader*, TColumnIndex C, TArborlineAutoFitType&, bool&) {
    Events.push_back("before " + std::to_string(C));
  };
  Tree->OnAfterAutoFitColumn = [&](TVTHeader*, TColumnIndex C) { Events.push_back("after " + std::to_string(C)); };
  Tree->OnAfterAutoFitColumns = [&](TVTHeader*) { Events.push_back("after all"); };
  // An end of -1 does not make the range empty: it runs on through the later columns. The
  // unresizable third one raises no per-column events either.
  Tree->Header().AutoFitColumns(smaNoColumn, 0, -1);
  EXPECT_EQ(Col(0)->Width(), 120 + 3 * 18 + 4) << "the level-2 node in the main column";
  EXPECT_EQ(Col(1)->Width(), 120 + 4) << "other columns have no indent";
  EXPECT_EQ(Col(2)->Width(), 60) << "a column that cannot be resized is skipped";
  EXPECT_EQ(Events, (std::vector<std::string>{"before all", "before 0", "after 0", "before 1", "after 1", "after all"}));

  Col(1)->SetVisible(false);
  Col(1)->SetWidth(60);
  Tree->OnBeforeAutoFitColumn = [](TVTHeader*, TColumnIndex, TArborlineAutoFitType&, bool& Allowed) { Allowed = false; };
  Col(0)->SetWidth(60);
  Tree->Header().AutoFitColumns(smaNoColumn);
  EXPECT_EQ(ColumnWidths(), (W{60, 60, 60})) << "a vetoed and a hidden column keep their widths";

  Tree->OnBeforeAutoFitColumn = nullptr;
  Col(0)->SetMaxWidth(150);
  // The handler changes the measured width by reference, before the limits are applied: 178 + 1000
  // is cut to 150.
  Tree->OnAfterGetMaxColumnWidth = [](TVTHeader*, TColumnIndex, int32_t& W) { W += 1000; };
  Tree->Header().AutoFitColumns(smaNoColumn, 0, 0);
  EXPECT_EQ(Col(0)->Width(), 150) << "the handler's answer within the column's maximum";
}

TEST_F(ColumnSizingTest, SmartAutoFitMeasuresOnlyTheRowsInView) {
  AddColumns({60});
  Tree->SetRootNodeCount(200);
  // Widths grow by one pixel per row, so the widest row measured is also the last one, and the
  // result shows how far down the measuring went.
  for (int32_t I = 0; I < 200; ++I) Tree->Widths.push_back(50 + I);
  // Rounds up, so a partly visible last row of 25 pixels counts as in view.
  const int32_t RowsInView = (Tree->RowsClientHeight() + 24) / 25;
  ASSERT_LT(RowsInView, 50);
  const int32_t Left = 18 + 4;
  EXPECT_EQ(Tree->GetMaxColumnWidth(0, false), Left + 50 + 199) << "every visible row";
  const int32_t Smart = Tree->GetMaxColumnWidth(0, true);
  // The range of one pixel allows for one more row at the lower edge being measured or not.
  EXPECT_GE(Smart, Left + 50 + RowsInView - 1);
  EXPECT_LE(Smart, Left + 50 + RowsInView) << "the rows in view only";
  Col(0)->SetOptions(Col(0)->Options() + TVTColumnOptions{coSmartResize});
  Tree->Header().AutoFitColumns(smaUseColumnOption);
  EXPECT_EQ(Col(0)->Width(), Smart);
  // The column still has coSmartResize, but this mode does not look at it and measures all rows:
  // 22 + 249 = 271.
  Tree->Header().AutoFitColumns(smaNoColumn);
  EXPECT_EQ(Col(0)->Width(), Left + 50 + 199);
}

// Setting a width remembers the one before it, and restoring swaps the two, so a second restore
// undoes the first.
TEST_F(ColumnSizingTest, RestoringTogglesBetweenTheLastTwoWidths) {
  AddColumns({80, 90});
  Col(0)->SetWidth(120);
  Col(1)->SetWidth(40);
  Tree->Header().RestoreColumns();
  EXPECT_EQ(ColumnWidths(), (W{80, 90}));
  Tree->Header().RestoreColumns();
  EXPECT_EQ(ColumnWidths(), (W{120, 40}));
}

}  // namespace
