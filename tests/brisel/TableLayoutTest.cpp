// Tables laid out, painted and hit-tested from HTML: the grid the table box builds (spans,
// section order, column elements), widths of auto and percentage tables, collapsed borders,
// row spans, captions, the painting order of the table's layers, hit tests, the bounds on
// hostile spans, and the presentational attributes of table, tr, td and th. The recording
// container measures every character 10 px wide; most cells hold blocks of fixed size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElTable.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderTable.h"
#include "brisel/source/htmlview/Brisel.Table.h"
#include "support/LayoutDump.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// Load replaces the document; the lookups then go from an id to its element, its render item and
// its border box or table grid. Whatever Item, ById and Grid hand out belongs to the current
// document and dies at the next Load, while Box returns a copy that can be kept.
class TTableLayoutTest : public ::testing::Test {
 protected:
  TRecordingContainer Recording;
  std::unique_ptr<TBriselContainer> Native = CreateLayoutContainer(800, 600);
  // Declared after both containers, so it is destroyed first: the document is created over a raw
  // pointer to one of them.
  std::unique_ptr<TBriselDocument> Doc;

  // Loads a body over the recording container (or the native one with real fonts) and lays it
  // out 800 px wide.
  void Load(const std::string& Body, bool RealFonts = false) {
    // The old document goes before the new one is built; plain assignment would keep both alive
    // over the same container for a while.
    Doc.reset();
    Doc = TBriselDocument::CreateFromString(
        "<!DOCTYPE html><html><head><style>body { margin: 0 } html { font-family: 'DejaVu Sans' }</style></head>"
        "<body>" + Body + "</body></html>",
        RealFonts ? Native.get() : &Recording, "", "");
    // A fatal assertion needs a function that returns void, and it leaves only Load, not the
    // calling test.
    ASSERT_TRUE(Doc);
    Doc->Render(800);
  }
  // A missing id is recorded as a failure but does not stop the test; the caller then gets null.
  TBriselElement* ById(std::string_view Id) const {
    TBriselElement* E = Doc->GetElementById(Id);
    EXPECT_NE(E, nullptr) << Id;
    return E;
  }
  TBriselRenderItem* Item(std::string_view Id) const {
    TBriselElement* E = ById(Id);
    return E ? E->GetRenderItem() : nullptr;
  }
  // The border box in document coordinates.
  TBriselPosition Box(std::string_view Id) const {
    const TBriselRenderItem* I = Item(Id);
    EXPECT_NE(I, nullptr) << Id;
    if (!I) return {};
    // AbsolutePos gives the content box. Adding the padding and then the borders widens it to the
    // border box; margins stay outside, so a table with a 10 px margin has its box at X 10.
    TBriselPosition P = I->AbsolutePos();
    P.AddMargins(I->Padding);
    P.AddMargins(I->Borders);
    return P;
  }
  // Id must name an element whose render item is a table with its grid already built, since the
  // result is a reference into that table.
  TBriselTableGrid& Grid(std::string_view Id) const {
    auto* Table = dynamic_cast<TBriselRenderTable*>(Item(Id));
    EXPECT_TRUE(Table && Table->Grid) << Id;
    return *Table->Grid;
  }
  // X and Y are document coordinates, as Box returns them. Nothing is scrolled here, so the same
  // pair serves for both points the call takes.
  TBriselElement* Hit(float X, float Y) const {
    return Doc->RootRender()->GetElementByPoint(nullptr, X, Y, X, Y);
  }
};

TEST_F(TTableLayoutTest, SpanAttributesAreBounded) {
  Load("<table id='t'><tr><td id='a' colspan='0' rowspan='0'></td><td id='b' colspan='-3'></td>"
       "<td id='c' colspan='5000' rowspan='99999'></td><td id='d' colspan='2x'></td><td id='e' colspan=' +2 '></td>"
       "</tr></table>");
  TBriselTableGrid& G = Grid("t");
  // Col is the sum of the spans before the cell: a and b fall back to 1 each, so c starts at 2;
  // its 5000 is cut to 1000, so d starts at 2 + 1000 = 1002. The trailing letter voids d's 2x and
  // leaves 1, which puts e at 1003, where blanks and a plus sign are accepted and give 2.
  const struct {
    const char* Id;
    int32_t Col, ColSpan, RowSpan;
  } Cases[] = {{"a", 0, 1, 1}, {"b", 1, 1, 1}, {"c", 2, 1000, 1}, {"d", 1002, 1, 1}, {"e", 1003, 2, 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Id);
    const TBriselTableCell* Cell = G.GetCell(Case.Col, 0);
    // Fatal, because the checks below read through the pointer.
    ASSERT_NE(Cell, nullptr);
    EXPECT_EQ(Cell->Box, Item(Case.Id));
    EXPECT_EQ(Cell->ColSpan, Case.ColSpan);
    EXPECT_EQ(Cell->RowSpan, Case.RowSpan) << "a row span ends with its row group";
  }
}

TEST_F(TTableLayoutTest, AStyleSheetInsideATableStillApplies) {
  // The parser leaves a style element where the page put it, inside the table.
  Load("<table id='t'><style>#p { height: 37px }</style><tr><td>x</td></tr></table><div id='p'></div>");
  EXPECT_FLOAT_EQ(Box("p").Height, 37);
  // The style element adds no row of its own.
  EXPECT_EQ(Grid("t").RowsCount, 1);
}

TEST_F(TTableLayoutTest, ColumnsPastTheGridAreLeftAlone) {
  // The first col covers columns 0 to 999 and the second starts at column 1000, far outside a grid
  // that the single cell makes one column wide.
  Load("<table id='t'><colgroup><col span='1000'><col span='1000' width='500'></colgroup>"
       "<tr><td id='c'>x</td></tr></table>");
  EXPECT_EQ(Grid("t").ColsCount, 1);
  EXPECT_LT(Box("c").Width, 500) << "the wide column lies past the table's one column";
}

TEST_F(TTableLayoutTest, HeaderRowsFirstAndFooterRowsLast) {
  // The source order is footer, body, header, the exact reverse of the expected one, so rows left
  // in source order cannot pass.
  Load("<table id='t'><tfoot><tr id='f'><td><div style='height: 10px'></div></td></tr></tfoot>"
       "<tbody><tr id='b'><td><div style='height: 10px'></div></td></tr></tbody>"
       "<thead><tr id='h'><td><div style='height: 10px'></div></td></tr></thead></table>");
  TBriselTableGrid& G = Grid("t");
  // Fatal, because the three rows are indexed next.
  ASSERT_EQ(G.RowsCount, 3);
  EXPECT_EQ(G.Rows[0].Row, Item("h"));
  EXPECT_EQ(G.Rows[1].Row, Item("b"));
  EXPECT_EQ(G.Rows[2].Row, Item("f"));
  // The grid order alone is not enough; the laid out positions must follow it too.
  EXPECT_LT(Box("h").Y, Box("b").Y);
  EXPECT_LT(Box("b").Y, Box("f").Y);
  EXPECT_FLOAT_EQ(Box("h").Y, 2) << "below the first spacing";
}

TEST_F(TTableLayoutTest, AutoTablesShrinkUnlessAColumnHasAPercentage) {
  const std::string Cells = "<td><div style='width: 100px'></div></td><td><div style='width: 200px'></div></td>";
  Load("<table id='t' style='border-spacing: 0'><tr>" + Cells + "</tr></table>");
  // With 1 px of padding on both sides the cells want 102 and 202 px, and with no spacing these
  // add up to 304.
  EXPECT_FLOAT_EQ(Box("t").Width, 304) << "the preferred widths and the cells' padding";
  Load("<table id='t' style='border-spacing: 0'><tr><td style='width: 10%'></td>" + Cells + "</tr></table>");
  // A single percentage column makes the auto table fill the 800 px on offer instead of stopping
  // at what its cells prefer.
  EXPECT_FLOAT_EQ(Box("t").Width, 800);
  Load("<div style='width: 500px'><table id='t' style='width: 100%; border: 5px solid'><tr>" + Cells +
       "</tr></table></div>");
  // The two 5 px borders come out of the 500, leaving 490 px inside them.
  EXPECT_FLOAT_EQ(Box("t").Width, 500) << "a percentage width includes the border";
}

TEST_F(TTableLayoutTest, CollapsedBordersAreSharedInHalves) {
  Load("<table id='t' style='border-collapse: collapse; border: 2px solid; padding: 7px'><tr>"
       "<td id='a' style='border: 1px solid'><div style='width: 50px; height: 10px'></div></td>"
       "<td id='b' style='border: 3px solid'><div style='width: 30px; height: 10px'></div></td></tr></table>");
  // The outer lines are the table's 2 px (3 px at b's right), the shared line b's 3 px: a holds
  // 1 + 1.5 of them around its 52 px, b 1.5 + 1.5 around its 32 px, the table 1 and 1.5 px.
  const TBriselRenderItem* T = Item("t");
  EXPECT_FLOAT_EQ(T->Borders.Left, 1);
  EXPECT_FLOAT_EQ(T->Borders.Right, 1.5f);
  EXPECT_FLOAT_EQ(T->Padding.Left, 0) << "a collapsed table has no padding";
  EXPECT_FLOAT_EQ(Box("a").Width, 54.5f);
  EXPECT_FLOAT_EQ(Box("b").Width, 35);
  EXPECT_FLOAT_EQ(Box("a").X, T->AbsolutePos().X);
  EXPECT_FLOAT_EQ(Box("b").X, Box("a").X + 54.5f) << "the cells abut: each holds its half of the line";
  // Pos is the content box, so this is the two cells alone, 54.5 + 35, without the table's own
  // halves of the outer lines.
  EXPECT_FLOAT_EQ(T->Pos.Width, 89.5f);
  EXPECT_FLOAT_EQ(T->Borders.Top, 1.5f) << "the widest segment of the top line, b's";
  // On its own a would need only 1 + 12 + 1 = 14 px; it is stretched to the row.
  EXPECT_FLOAT_EQ(Box("a").Height, 15) << "the row is as tall as b: 1.5 + 12 + 1.5";
  // Left counts from the table's content edge, so the second column starts right where a ends.
  EXPECT_EQ(Grid("t").Columns[1].Left, 54.5f);
}

TEST_F(TTableLayoutTest, CollapsedBordersPaintWholeOnTheirLines) {
  // The shared line is a's 6 px: each cell holds 3 px of it, and each cell that has a border on
  // that side draws the whole 6 px centred on the line, not inside its own box.
  Load("<table style='border-collapse: collapse'><tr>"
       "<td id='a' style='border-right: 6px solid'><div style='width: 20px; height: 10px'></div></td>"
       "<td id='b' style='border-left: 2px solid'><div style='width: 20px; height: 10px'></div></td></tr></table>");
  const TBriselPosition A = Box("a"), B = Box("b");
  EXPECT_FLOAT_EQ(A.Width, 1 + 20 + 1 + 3);
  EXPECT_FLOAT_EQ(B.X, A.Right());
  // Dropping earlier records leaves only those of the Draw call below.
  Recording.Painted.clear();
  Doc->Draw(0, 0, 0, nullptr);
  // Builds the record expected for one border call. The widths read left/top/right/bottom, as a's
  // right border shows up in the third place.
  const auto Expected = [](float X, float Y, float W, float H, const char* Widths) {
    return "Borders " + TRecordingContainer::Rect(TBriselPosition::Create(X, Y, W, H)) + " w" + Widths;
  };
  const std::vector<std::string> Drawn = Recording.PaintedWith("Borders");
  // Fatal, because both records are indexed next. The table declares no border, so only the two
  // cells may draw one.
  ASSERT_EQ(Drawn.size(), 2u);
  EXPECT_EQ(Drawn[0], Expected(A.X, A.Y, A.Width + 3, A.Height, "0/0/6/0")) << "a's right half reaches into b";
  // b declares 2 px but the wider 6 px wins the line, so b draws 6, starting 3 px left of its own
  // box.
  EXPECT_EQ(Drawn[1], Expected(B.X - 3, B.Y, B.Width + 3, B.Height, "6/0/0/0")) << "b draws the line it shares too";
}

TEST_F(TTableLayoutTest, SizesCountFromTheBorderEdges) {
  // A cell's width is its content box; a table's width and height are its border box, its
  // margins outside them.
  Load("<table id='t' style='width: 300px; height: 100px; margin: 10px; border: 4px solid; padding: 3px; "
       "border-spacing: 0'><tr id='r'><td id='a' style='width: 100px; padding: 5px'></td><td id='b'></td></tr></table>");
  // The 300 px already hold the 4 px borders and 3 px padding; the 10 px margin only shifts the
  // box.
  EXPECT_FLOAT_EQ(Box("t").Width, 300);
  EXPECT_FLOAT_EQ(Box("t").Height, 100);
  EXPECT_FLOAT_EQ(Box("t").X, 10);
  // Here the padding is added on top: 100 + 5 + 5.
  EXPECT_FLOAT_EQ(Box("a").Width, 110);
  // The single row takes all the height that is left: 100 - 2 × 4 - 2 × 3 = 86, with no spacing to
  // subtract.
  EXPECT_FLOAT_EQ(Item("r")->Pos.Height, 86) << "100 less borders and padding";
}

TEST_F(TTableLayoutTest, ASpanningCellCountsTheSpacingItCovers) {
  Load("<table><tr><td id='w' colspan='2'><div style='width: 200px'></div></td></tr>"
       "<tr><td id='a'><div style='width: 30px'></div></td><td id='b'><div style='width: 50px'></div></td></tr></table>");
  // The cell needs 200 px plus 1 px of padding on both sides. The 2 px gap between the columns
  // counts towards that, so the columns share 200 px, not 202.
  EXPECT_FLOAT_EQ(Box("w").Width, 202);
  EXPECT_FLOAT_EQ(Box("b").X + Box("b").Width - Box("a").X, 202);
}

TEST_F(TTableLayoutTest, MissingTablePartsAreMadeUp) {
  // Content straight in a table display and a stray row each get the anonymous parts they lack.
  Load("<div id='t' style='display: table'><span id='s' style='display: inline-block; width: 30px; height: 10px'>"
       "</span></div><div id='r' style='display: table-row'><div id='c' style='display: table-cell; width: 40px; "
       "height: 20px'></div></div>");
  EXPECT_FLOAT_EQ(Box("s").Width, 30);
  // A div brings neither the cell padding nor the spacing of an HTML table, so the table is
  // exactly as wide as its content.
  EXPECT_FLOAT_EQ(Box("t").Width, 30);
  EXPECT_FLOAT_EQ(Box("t").Height, 10);
  EXPECT_FLOAT_EQ(Box("c").Y, 10) << "the anonymous table of the row comes after the first table";
  EXPECT_FLOAT_EQ(Box("c").Width, 40);
  EXPECT_FLOAT_EQ(Box("r").Height, 20);
}

TEST_F(TTableLayoutTest, ARowSpanTallerThanItsRowsGrowsTheLastOne) {
  // With no spacing the row heights simply add up. The spanning cell needs 100 + 2 = 102 px, the
  // rows want 12 each, and the shortfall goes to the third row alone: 12 + 12 + 78.
  Load("<table style='border-spacing: 0'><tr id='r1'><td rowspan='3'><div style='height: 100px'></div></td>"
       "<td><div style='height: 10px'></div></td></tr><tr id='r2'><td><div style='height: 10px'></div></td></tr>"
       "<tr id='r3'><td id='c3'><div style='height: 10px'></div></td></tr></table>");
  EXPECT_FLOAT_EQ(Item("r1")->Pos.Height, 12);
  EXPECT_FLOAT_EQ(Item("r2")->Pos.Height, 12);
  EXPECT_FLOAT_EQ(Item("r3")->Pos.Height, 78) << "102 px of the cell less the two rows above";
  EXPECT_FLOAT_EQ(Box("c3").Height, 78);
  EXPECT_FLOAT_EQ(Box("c3").Y, 24);
}

TEST_F(TTableLayoutTest, ACaptionPushesTheRowsDown) {
  Load("<table id='t'><tr><td id='c'><div style='height: 10px'></div></td></tr></table>");
  // Taken as a copy, because the next Load destroys the document it was measured in.
  const TBriselPosition Plain = Box("c");
  Load("<table id='t' style='border: 3px solid'><caption id='cap'><div style='height: 20px'></div></caption>"
       "<tr><td id='c'><div style='height: 10px'></div></td></tr></table>");
  auto* Table = static_cast<TBriselRenderTable*>(Item("t"));
  EXPECT_FLOAT_EQ(Table->GetDrawVerticalOffset(), 20);
  EXPECT_FLOAT_EQ(Box("cap").Y, 0) << "the caption sits above the table's border";
  // The cell was at 2, below the first spacing; the caption's 20 px and the 3 px top border move
  // it to 25.
  EXPECT_FLOAT_EQ(Box("c").Y, Plain.Y + 20 + 3);
  // The content height includes the caption: caption 20, spacing 2, row 12, spacing 2, which makes
  // 36.
  EXPECT_FLOAT_EQ(Table->Pos.Height, 20 + 2 + 12 + 2);
  // The border box adds the two 3 px borders to those 36 px, so it also starts at the caption's
  // top.
  EXPECT_FLOAT_EQ(Box("t").Height, 20 + 3 + 16 + 3);
}

TEST_F(TTableLayoutTest, ColumnElementsGiveWidthsUnlessACellDid) {
  // The first col covers columns 0 and 1 and the second covers column 2. The blanks around 30% are
  // to be ignored, while x is no length at all.
  Load("<table id='t' style='width: 300px; border-spacing: 0'><colgroup id='g'><col id='c' width=' 30% ' span='2'>"
       "</colgroup><col id='last' width='x'><tr><td style='width: 50px'></td><td></td><td></td></tr></table>");
  TBriselTableGrid& G = Grid("t");
  EXPECT_EQ(G.Columns[0].CssWidth.Val(), 52) << "the cell came first, with its padding";
  EXPECT_EQ(G.Columns[1].CssWidth.Val(), 30);
  EXPECT_EQ(G.Columns[1].CssWidth.Units(), TBriselCssUnits::cssUnitsPercentage);
  // An unreadable width leaves the column automatic instead of 0 px wide.
  EXPECT_TRUE(G.Columns[2].CssWidth.IsPredefined());
  EXPECT_FLOAT_EQ(Box("c").X, Box("g").X);
  EXPECT_FLOAT_EQ(Box("c").Width, Box("g").Width) << "a column spanning two covers its group";
  // The last column starts where the group ends only because the spacing is 0.
  EXPECT_FLOAT_EQ(Box("last").X, Box("g").X + Box("g").Width);
}

TEST_F(TTableLayoutTest, LayersPaintInTableOrder) {
  // The layers carry red values rising from 10 to 70 from the table inwards, so the value in a
  // fill record tells which layer painted it.
  Load("<table style='background: rgb(10, 0, 0)'><colgroup style='background: rgb(20, 0, 0)'>"
       "<col style='background: rgb(30, 0, 0)'></colgroup><tbody style='background: rgb(40, 0, 0)'>"
       "<tr style='background: rgb(50, 0, 0)'><td style='background: rgb(60, 0, 0)'>"
       "<div style='width: 10px; height: 10px; background: rgb(70, 0, 0)'></div></td></tr></tbody></table>");
  Recording.Painted.clear();
  Doc->Draw(0, 0, 0, nullptr);
  std::vector<int32_t> Fills;
  for (const std::string& P : Recording.Painted)
    if (P.rfind("Fill ", 0) == 0) Fills.push_back(std::stoi(P.substr(5)));
  // Comparing the whole list checks the order and also that no layer is missing or painted twice.
  EXPECT_EQ(Fills, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70}));
}

TEST_F(TTableLayoutTest, ATransformedCellIsPaintedWhereItIsHit) {
  Recording.TransformSupported = true;
  Load("<table style='border-spacing: 0'><tr><td id='c' style='padding: 0; transform: translate(100px, 0)'>"
       "<div style='width: 20px; height: 20px'></div></td></tr></table>");
  Recording.Painted.clear();
  Doc->Draw(0, 0, 0, nullptr);
  // The matrix is the identity with a shift of 100 px in X.
  EXPECT_NE(std::find(Recording.Painted.begin(), Recording.Painted.end(), "ConcatMatrix 1,0,0,1,100,0"),
            Recording.Painted.end());
  // The shift moves the 20 px block to X 100 to 120, so 105 is inside it; the place it was laid
  // out at, X 0 to 20, must no longer find it.
  EXPECT_EQ(Hit(105, 5), ById("c")->Children().front());
  EXPECT_NE(Hit(5, 5), ById("c")->Children().front());
}

TEST_F(TTableLayoutTest, HitTests) {
  Load("<table id='t' style='border-spacing: 10px'><tr id='r'><td id='a' style='padding: 5px'>"
       "<div id='in' style='width: 20px; height: 20px'></div></td><td id='b'><div style='width: 40px; height: 50px'>"
       "</div></td></tr><tr><td id='c'></td></tr></table>");
  const TBriselPosition A = Box("a");
  // b makes the row 50 + 2 = 52 px tall and a is stretched to that. Its middle, at 26 px, meets
  // the 20 px block only because the content is centred vertically: aligned to the top, the block
  // would end at 5 + 20 = 25.
  EXPECT_EQ(Hit(A.X + 15, A.Y + A.Height / 2), ById("in"));
  EXPECT_EQ(Hit(A.X + 2, A.Y + 2), ById("a")) << "the cell's padding";
  // 5 px to the left of a is still within the 10 px of spacing.
  EXPECT_EQ(Hit(A.X - 5, A.Y + 2), ById("t")) << "the spacing belongs to the table";
  const TBriselPosition C = Box("c");
  // The second row has a cell in the first column only, so the point below b finds no cell.
  EXPECT_EQ(Hit(Box("b").X + 5, C.Y + 1), ById("t")) << "a short row covers only its cells";
  // The empty cell still has its padding, 1 px above and below, so an offset of 1 px lands in it.
  EXPECT_EQ(Hit(C.X + 1, C.Y + 1), ById("c"));
}

TEST_F(TTableLayoutTest, NearestTextPrefersTheSameLine) {
  // Real fonts are used here. The long text of the first row runs over the point tested below,
  // nearer to it than the single letter far to its left.
  Load("<table style='border-spacing: 0'><tr><td style='padding: 0'>wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww</td></tr>"
       "<tr><td style='padding: 0' id='low'>w</td></tr></table>",
       true);
  const TBriselPosition Low = Box("low");
  TBriselElement* Found = Doc->RootRender()->GetNearestTextByPoint(Low.X + 210, Low.Y + Low.Height / 2);
  ASSERT_NE(Found, nullptr);
  // The search returns the text element, whose parent is the cell.
  EXPECT_EQ(Found->Parent(), ById("low"));
  EXPECT_EQ(Doc->RootRender()->GetTextByPoint(Low.X + 2, Low.Y + Low.Height / 2)->Parent(), ById("low"));
}

TEST_F(TTableLayoutTest, InlineTableSitsOnTheLine) {
  Load("<div id='p'>ab <table id='t' style='display: inline-table; border-spacing: 0'><tr><td>"
       "<div style='width: 40px; height: 40px'></div></td></tr></table> cd</div>");
  // The 40 px block plus 1 px of cell padding on both sides.
  EXPECT_FLOAT_EQ(Box("t").Width, 42);
  // Two letters and a space, at 10 px a character.
  EXPECT_FLOAT_EQ(Box("t").X, 30) << "after the text";
}

TEST_F(TTableLayoutTest, HostileSpansStayBounded) {
  // A cell claiming a thousand columns over every row leaves each later row a run of
  // placeholders; the grid keeps at most a million positions and the layout finishes.
  std::string Html = "<table id='t'><tr><td colspan='1000' rowspan='65534'>x</td></tr>";
  // With the first row this makes 3001 rows, fewer than the 65534 the cell claims.
  for (int32_t I = 0; I < 3000; ++I) Html += "<tr><td>y</td></tr>";
  Load(Html + "</table>");
  TBriselTableGrid& G = Grid("t");
  EXPECT_EQ(G.RowsCount, 3001);
  // The column limit is the million positions divided by the rows: 1000000 / 3001 = 333, or 999333
  // positions in use.
  EXPECT_EQ(G.ColsCount, 1000000 / 3001);
  // Widened before multiplying, so that counts far beyond the limit fail the check instead of
  // overflowing.
  EXPECT_LE(int64_t{G.RowsCount} * G.ColsCount, 1000000);
  // The claimed 1000 columns are cut down to the 333 the grid has.
  EXPECT_EQ(G.GetCell(0, 0)->ColSpan, G.ColsCount);
  // A bound of about 1 px a row, enough to show that the rows were laid out and not dropped.
  EXPECT_GT(Box("t").Height, 3000.0f);
}

// --- presentational attributes ---

TEST_F(TTableLayoutTest, TableBorderAttribute) {
  // TableWidth is the width of the table's left border, not of the table. A value that is no
  // number counts as 1, and 0 also takes the border off the cells.
  const struct {
    const char* Border;
    float TableWidth;
    TBriselBorderStyle CellStyle;
  } Cases[] = {{"2", 2, TBriselBorderStyle::bsInset},
               {"yes", 1, TBriselBorderStyle::bsInset},
               {"0", 0, TBriselBorderStyle::bsNone},
               {"", 3, TBriselBorderStyle::bsInset}};  // no hints; the user-agent sheet styles table[border]
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Border);
    Load(std::string("<table id='t' border='") + Case.Border + "'><tr><td id='c'>x</td></tr></table>");
    EXPECT_FLOAT_EQ(ById("t")->Css().Borders.Left.Width.Val(), Case.TableWidth);
    EXPECT_EQ(ById("c")->Css().Borders.Top.Style, Case.CellStyle);
  }
}

TEST_F(TTableLayoutTest, TableSizeAndSpacingAttributes) {
  Load("<table id='a' width='0' height='0' cellspacing='7'><tr><td>x</td></tr></table>"
       "<table id='b' width='50%' bgcolor='ff0000' align='CENTER'><tr><td>x</td></tr></table>");
  EXPECT_TRUE(ById("a")->Css().Width.IsPredefined()) << "width 0 declares nothing";
  EXPECT_FLOAT_EQ(ById("a")->Css().Height.Val(), 0);
  EXPECT_FALSE(ById("a")->Css().Height.IsPredefined()) << "height 0 declares 0 px";
  EXPECT_FLOAT_EQ(ById("a")->Css().BorderSpacingX.Val(), 7);
  EXPECT_FLOAT_EQ(ById("b")->Css().Width.Val(), 50);
  EXPECT_EQ(ById("b")->Css().Width.Units(), TBriselCssUnits::cssUnitsPercentage);
  EXPECT_TRUE(ById("b")->Css().Margins.Left.IsPredefined()) << "centred by auto margins";
  // Half of 800 is 400 px, which leaves 200 px on either side.
  EXPECT_FLOAT_EQ(Box("b").X, (800 - Box("b").Width) / 2);
}

TEST_F(TTableLayoutTest, CellsTakePaddingAndRulesFromTheirTable) {
  // The inner table sits inside the outer table's cell, so its own cell could take its padding
  // from either. The upper case ROWS must be read like rows.
  Load("<table cellpadding='5' rules='ROWS' id='t'><tr><td id='c'>x<table cellpadding='2'><tr><td id='inner'>y</td>"
       "</tr></table></td></tr></table><table frame='hsides' id='f' border='1'><tr><td>x</td></tr></table>"
       "<table frame='lhs' id='g' border='1'><tr><td>x</td></tr></table>");
  EXPECT_FLOAT_EQ(ById("c")->Css().Paddings.Left.Val(), 5);
  EXPECT_FLOAT_EQ(ById("inner")->Css().Paddings.Left.Val(), 2) << "the nearest table";
  // 0 is the collapsed value of this property.
  EXPECT_EQ(ById("t")->Css().BorderCollapse, 0) << "rules collapse the borders";
  EXPECT_EQ(ById("c")->Css().Borders.Top.Style, TBriselBorderStyle::bsSolid);
  EXPECT_FLOAT_EQ(ById("c")->Css().Borders.Bottom.Width.Val(), 1);
  // Rules between rows give the cell lines above and below but none at its sides.
  EXPECT_EQ(ById("c")->Css().Borders.Left.Style, TBriselBorderStyle::bsNone);
  // The border attribute would draw all four sides; hsides keeps the top and bottom and takes the
  // left one off.
  EXPECT_EQ(ById("f")->Css().Borders.Left.Style, TBriselBorderStyle::bsNone);
  EXPECT_EQ(ById("f")->Css().Borders.Top.Style, TBriselBorderStyle::bsOutset);
  EXPECT_EQ(ById("g")->Css().Borders.Left.Style, TBriselBorderStyle::bsOutset) << "an unknown frame does nothing";
}

TEST_F(TTableLayoutTest, CellAlignment) {
  Load("<table><tr><th id='th'>x</th><td id='td'>x</td><td id='own' align='right' valign='top'>x</td></tr>"
       "<tr align='right' valign='bottom' height='40' bgcolor='00ff00'><td id='fromrow'>x</td>"
       "<td id='bg' background='tile.png' bgcolor='f00'>x</td></tr></table>");
  // The two properties number their keywords separately: 6 is WebkitRight here and Bottom for the
  // vertical alignment below.
  constexpr uint8_t Left = 0, Center = 2, WebkitRight = 6;
  EXPECT_EQ(ById("th")->Css().TextAlign, Center);
  EXPECT_EQ(ById("td")->Css().TextAlign, Left);
  EXPECT_EQ(ById("own")->Css().TextAlign, WebkitRight);
  // The cell has no align of its own, so this value comes down from its row.
  EXPECT_EQ(ById("fromrow")->Css().TextAlign, WebkitRight);
  constexpr uint8_t Top = 3, Bottom = 6;
  EXPECT_EQ(ById("own")->Css().VerticalAlign, Top);
  EXPECT_EQ(ById("fromrow")->Css().VerticalAlign, Bottom) << "the row's valign, inherited";
  // The parent of the cell is its row, which has no id to look it up by.
  const auto* Row = static_cast<const TBriselHtmlTag*>(ById("fromrow")->Parent());
  EXPECT_FLOAT_EQ(Row->Css().Height.Val(), 40);
  // Read from the declared style, to show that bgcolor works as a style declaration even without a
  // leading #.
  EXPECT_EQ(Row->DeclaredStyle().GetProperty(bsid_background_color).ColorValue.G, 255);
  const auto* Cell = static_cast<const TBriselHtmlTag*>(ById("bg"));
  EXPECT_NE(Cell->DeclaredStyle().GetProperty(bsid_background_image).Kind, TBriselPropertyValueKind::pvkInvalid);
  // The three digits are split into one digit a channel, so red is hexadecimal 0f = 15, not the
  // 255 that the CSS colour #f00 gives.
  EXPECT_EQ(Cell->DeclaredStyle().GetProperty(bsid_background_color).ColorValue.R, 15) << "f00 reads as #0f0000";
}

TEST_F(TTableLayoutTest, TablesTakeOnlyTheirSections) {
  Load("<table id='t'><tbody id='b'></tbody></table>");
  auto* Table = dynamic_cast<TBriselElTable*>(ById("t"));
  ASSERT_NE(Table, nullptr);
  EXPECT_FALSE(Table->AppendChild(Doc->CreateElement("div", nullptr)));
  EXPECT_FALSE(Table->AppendChild(Doc->CreateElement("tr", nullptr))) << "rows come inside a section";
  EXPECT_TRUE(Table->AppendChild(Doc->CreateElement("caption", nullptr)));
  // The tbody from the page and the caption; the two refused elements must not have been added.
  EXPECT_EQ(Table->Children().size(), 2u);
  // Header and data cells share one class.
  EXPECT_NE(dynamic_cast<TBriselElTd*>(Doc->CreateElement("th", nullptr)), nullptr);
  EXPECT_NE(dynamic_cast<TBriselElTr*>(Doc->CreateElement("tr", nullptr)), nullptr);
}

}  // namespace
