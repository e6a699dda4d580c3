// The paint pipeline of TBaseVirtualTree: each paint renders the repainted area into the tree's
// off-screen bitmap through a drawing canvas and copies it to the window once; rows outside the
// area are never visited. Lines, buttons and check boxes are drawn by the tree's renderer.
#include <algorithm>
#include <cmath>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Platform.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.ImgList.h"

namespace {

float F(int32_t V) { return static_cast<float>(V); }
// Rounds to the nearest integer with ties going to the even neighbour under the default
// floating-point rounding mode: 4.5 gives 4 and 5.5 gives 6. The button offset and the middle of a
// tree-line level are both computed with it.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Sorts the corners so that Left <= Right and Top <= Bottom, for example {30, 40, 10, 5} becomes
// {10, 5, 30, 40}. PaintTree needs this for FNewSelRect before it tests the band for emptiness and
// shifts it from row to row.
TRect Ordered(const TRect& R) {
  return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
               std::max(R.Top, R.Bottom)};
}

// A width at 96 dpi at PixelsPerInch, as the widget layer scales.
int32_t ScaleToPpi(int32_t Value, int32_t PixelsPerInch) {
  // The product is formed in 64 bits so that a large width cannot overflow before the division.
  // The division truncates: 16 at 120 dpi gives 20, while 17 gives 21 (21.25).
  return static_cast<int32_t>(static_cast<int64_t>(Value) * PixelsPerInch / 96);
}

}  // namespace

// Popup mode counts as focused for the selection colours and the focus rectangle. The
// toHideSelection test in PaintTree asks Focused() directly, so popup mode does not keep a
// selection visible there.
bool TBaseVirtualTree::IsFocusedPaint() const { return Focused() || FOptions.PaintOptions.Contains(toPopupMode); }

TSize TBaseVirtualTree::GetButtonSize() const {
  int32_t S = Scale96ToFont(9);
  // An even size is reduced by one, so 18 becomes 17. An odd button has a single middle pixel row
  // and column, and CalculateVerticalAlignments counts on that to put the middle row on the
  // horizontal arm of the tree line.
  if (S % 2 == 0) --S;
  return TSize{S, S};
}

void TBaseVirtualTree::AutoFitColumn(TColumnIndex Column) {
  if (!FHeader->Columns().IsValidColumn(Column)) return;
  // AutoFitColumns is given a range of positions, not column indices, so the index is translated
  // first. Passing the same position as both ends limits the fit to this one column; an invalid
  // index is ignored.
  const int32_t Position = static_cast<int32_t>(FHeader->Columns().GetItem(Column)->Position());
  FHeader->AutoFitColumns(smaUseColumnOption, Position, Position);
}

// Cuts R, given in the coordinates of the row area below the header, down to the part being
// repainted. FUpdateRect is in client coordinates and is therefore moved up by the header height:
// with a header of 20, an update from 10 to 50 becomes -10 to 30, and a window from 0 to 200 is
// cut to 0 to 30. The result is false when nothing is left; an empty FUpdateRect leaves R as it is
// and gives true.
bool TBaseVirtualTree::ClipPaintWindow(TRect& R) const {
  if (FUpdateRect.IsEmpty()) return true;
  const int32_t HeaderH = FHeader->FOptions.Contains(hoVisible) ? FHeader->FHeight : 0;
  R = R.Intersect(FUpdateRect.Offset(0, -HeaderH));
  return !R.IsEmpty();
}

// Splits the repainted area into the header and one or two row windows and hands each row window
// to PaintTree. The update rectangle, backing scale and renderer settings are refreshed before the
// early return, so they are current even when there is nothing to draw. The border comes last so
// that neither header nor rows can cover it.
void TBaseVirtualTree::Paint() {
  TCanvas& C = Canvas();
  FUpdateRect = C.ClipRect().Intersect(ClientRect());
  // Scale factors below 1 are raised to 1. PaintImage passes this value on to the image cache.
  FBackingScale = std::max(1.0, WindowScaleFactor(this, static_cast<double>(GetCanvasScaleFactor())));
  FRenderer.Theme = GetSystemTheme();
  FRenderer.ButtonStyle = FButtonStyle;
  if (FUpdateRect.IsEmpty()) return;
  if (FHeaderRect.Width() != ClientWidth()) UpdateHeaderRect();
  const bool HeaderVisible = FHeader->FOptions.Contains(hoVisible);
  const int32_t HeaderH = HeaderVisible ? FHeader->FHeight : 0;
  if (HeaderVisible && FUpdateRect.Top < HeaderH)
    FHeader->Columns().PaintHeader(C, FHeaderRect, FOffsetX);
  // The options for painting to the window. PaintTree receives a copy and removes selection or
  // focus rectangle from it as the tree's own options demand. Since ipoSelectedOnly is absent, the
  // bitmap starts out filled with the background colour.
  const TVTInternalPaintOptions Options{ipoColumnColor, ipoFocusRect, ipoSelection, ipoDropMark, ipoGridLines};
  const int32_t FixedWidth = FHeader->Columns().GetVisibleFixedWidth();
  // Without fixed columns a single window is enough. Window becomes the area within the rows and
  // Target the client point where it lands. With a header of 20, an update from 5 to 60 gives
  // Window 0 to 40 with Target.Y 20; an update from 30 to 60 gives Window 10 to 40 with Target.Y
  // still 30.
  if (FixedWidth == 0) {
    TRect Window = FUpdateRect;
    TPoint Target{Window.Left, Window.Top};
    if (HeaderVisible) {
      if (HeaderH > Window.Top) {
        Window.Top = 0;
        Target.Y = HeaderH;
      } else {
        Window.Top -= HeaderH;
      }
      Window.Bottom -= HeaderH;
    }
    // An update that lies inside the header leaves Bottom at or below Top and is skipped here: 0
    // to 15 under a header of 20 becomes 0 to -5. Subtracting the scroll offsets turns client
    // coordinates into content coordinates, so with FOffsetY at -100 the client row 10 is content
    // row 110.
    if (Window.Top < Window.Bottom) PaintTree(C, Window.Offset(-FOffsetX, -FOffsetY), Target, Options);
  } else {
    // With fixed columns the rows are painted in two passes. The first covers the fixed strip and
    // applies just the vertical offset, so these columns stay in place when the tree is scrolled
    // sideways.
    TRect Window{0, 0, FixedWidth, RowsClientHeight()};
    if (ClipPaintWindow(Window)) {
      const TPoint Target{Window.Left, Window.Top + HeaderH};
      if (Window.Top < Window.Bottom) PaintTree(C, Window.Offset(0, -FOffsetY), Target, Options);
    }
    Window = TRect{0, 0, ClientWidth(), RowsClientHeight()};
    // The second pass starts at the right edge of the fixed strip and applies both offsets, so
    // scrolled columns are cut off where the strip ends. It is dropped when the client area is
    // narrower than the fixed columns.
    if (FixedWidth <= Window.Right) {
      Window.Left = FixedWidth;
      if (ClipPaintWindow(Window) && Window.Top < Window.Bottom) {
        const TPoint Target{Window.Left, Window.Top + HeaderH};
        PaintTree(C, Window.Offset(-FOffsetX, -FOffsetY), Target, Options);
      }
    }
  }
  PaintBorder(C);
}

void TBaseVirtualTree::PaintBorder(TCanvas& C) {
  if (BorderStyle != bsSingle) return;
  const TRect R = ClientRect();
  if (R.IsEmpty()) return;
  // Pen and brush belong to the canvas that was passed in, so they are saved here and put back
  // after the frame is drawn. The clear brush keeps Rectangle from filling over the rows that are
  // already on the window.
  const TPen Pen = C.Pen;
  const TBrush Brush = C.Brush;
  // A tree that follows the theme is framed like the theme's text fields; otherwise BorderColor.
  C.Pen = TPen{FOptions.PaintOptions.Contains(toThemeAware) ? clWindowFrame : FColors->BorderColor(), 1,
               TPenStyle::psSolid};
  C.Brush.Style = TBrushStyle::bsClear;
  C.Rectangle(R);
  C.Pen = Pen;
  C.Brush = Brush;
}

// Window is the area to render in content coordinates, Target the point on TargetCanvas where its
// top left corner goes. Options is a by-value copy that is narrowed below. An empty window, or a
// call made while another PaintTree is running, for example from an event handler, returns without
// drawing.
void TBaseVirtualTree::PaintTree(TCanvas& TargetCanvas, const TRect& Window, TPoint Target,
                                 TVTInternalPaintOptions Options) {
  if (Window.IsEmpty() || FStates.Contains(tsPainting)) return;
  FStates.Include(tsPainting);
  // Undoes the painting state on each way out, including the early return on a null canvas and an
  // exception from an event handler. A tsPainting flag left behind would make later calls return
  // at once, and FPaintTarget would go on pointing to a canvas whose drawing has ended.
  struct TLeave {
    TVirtualTreeStates& S;
    TPaintTarget& Target;
    ~TLeave() {
      S.Exclude(tsPainting);
      Target = TPaintTarget{};
    }
  } Leave{FStates, FPaintTarget};
  const bool SelectedOnly = Options.Contains(ipoSelectedOnly);
  const TBriselWebColor Background =
      SelectedOnly ? TBriselWebColor::Transparent() : TreeColor(FColors->BackgroundColor(), 255);
  const int32_t WW = Window.Width(), WH = Window.Height();
  TBriselDrawingCanvas* Canvas = FPaintBitmap->BeginDrawFor(TargetCanvas.Handle(), WW, WH, Background, 1.0f);
  // Drawing has not begun in this case, so the method leaves before the block whose exits call
  // EndDraw.
  if (Canvas == nullptr) return;
  FPaintTarget.Bitmap = FPaintBitmap.get();
  FPaintTarget.Canvas = Canvas;
  const int32_t Ppi = FontPixelsPerInch();
  try {
    TVTPaintInfo Info;
    Info.Canvas = Canvas;
    // The bitmap starts at (0, 0) but the code below thinks in target coordinates. Shifting by
    // -Target maps the target point onto the bitmap's corner, so the same positions serve for
    // drawing and for the final copy.
    Canvas->Canvas()->ConcatMatrix(1, 0, 0, 1, F(-Target.X), F(-Target.Y));
    TreeFont(*Canvas, Font(), Ppi);
    if (OnBeforePaint) OnBeforePaint(this, Canvas);
    // The rubber band in content coordinates, drawn while the left button still drags it (a
    // band whose release went elsewhere is not left on the screen).
    TRect Band = Ordered(FNewSelRect);
    const bool PaintBand = IsMouseSelecting() && !Band.IsEmpty() && Application != nullptr &&
                           Application->Screen().HeldKeys().Contains(TShiftStateEnum::ssLeft);
    const bool UseColumns = FHeader->UseColumns();
    // toAlwaysHideSelection removes the selection regardless of focus, toHideSelection just while
    // the tree is unfocused. As only the local options change, the node states stay as they are,
    // and images still use the selected kind for these nodes.
    if (FOptions.PaintOptions.Contains(toAlwaysHideSelection) ||
        (!Focused() && FOptions.PaintOptions.Contains(toHideSelection)))
      Options.Exclude(ipoSelection);
    if (FOptions.PaintOptions.Contains(toHideFocusRect)) Options.Exclude(ipoFocusRect);
    const bool CheckSupport = FOptions.MiscOptions.Contains(toCheckSupport);
    // Rows are at least as wide as the client area, so a row whose content is narrower still
    // reaches the right edge. The bottom is filled in for each row once its height is known.
    const TRect R0{0, 0, std::max(ClientWidth(), FRangeX), 0};
    int32_t BaseOffset = 0;
    // BaseOffset receives the content position of the top of the row found, which may lie above
    // Window.Top. When no row is there it is set to Window.Top, so that the area below the last
    // row begins exactly at Target.Y.
    PVirtualNode Node = InternalGetNodeAt(0, Window.Top, false, BaseOffset);
    if (Node == nullptr) BaseOffset = Window.Top;
    // From here on the band is in the coordinates of the row being painted.
    Band = Band.Offset(0, -BaseOffset);
    // A first row that is partly scrolled out starts above the target: with Window.Top 110,
    // BaseOffset 100 and Target.Y 20 its top is 10, and the bitmap cuts off the first ten pixels.
    // Bottom equals Top until the row height is known.
    TRect TargetRect{Target.X, Target.Y - (Window.Top - BaseOffset), Target.X + WW, Target.Y - (Window.Top - BaseOffset)};
    const int32_t StopLine = Target.Y + WH;
    const TSize Button = GetButtonSize();
    // Centres the button in one indent level. An indent of 18 and a button of 9 leave 4.5, which
    // rounds to 4, and the added pixel gives 5. A row with three levels then gets 5 + 18 * 2 = 41,
    // unless toFixedIndent keeps it at 5.
    const int32_t ButtonBase = RoundEven((static_cast<double>(FIndent) - Button.cx) * 0.5) + 1;
    int32_t ButtonX = ButtonBase;
    const int32_t MainColumn = FHeader->MainColumn();
    TLineImage LineImage;
    while (Node != nullptr && TargetRect.Top < StopLine) {
      int32_t SelectLevel = DetermineLineImageAndSelectLevel(Node, LineImage);
      // LineImage has one entry per indent level even when tree lines are off, so its size also
      // serves as the row's indent depth.
      const int32_t IndentSize = static_cast<int32_t>(LineImage.size());
      if (!FOptions.PaintOptions.Contains(toFixedIndent))
        ButtonX = ButtonBase + static_cast<int32_t>(FIndent) * (IndentSize - 1);
      // Initialisation has to come before the node's states are read for selection, children and
      // images. Measuring follows it, and NodeHeight is read after that because measuring can
      // change it.
      if (!Node->States.Contains(vsInitialized)) InitNode(Node);
      if (Node->States.Contains(vsSelected) && !FOptions.PaintOptions.Contains(toChildrenAbove)) ++SelectLevel;
      MeasureItemHeight(Canvas, Node);
      const int32_t NodeHeight = Node->NodeHeight;
      Info.BrushOrigin = TPoint{Window.Left & 1, BaseOffset & 1};
      BaseOffset += NodeHeight;
      TargetRect.Bottom = TargetRect.Top + NodeHeight;
      // In selected-only mode a row without a selected ancestor or selection of its own counted in
      // SelectLevel is not drawn, yet TargetRect still moves on by its height, so the remaining
      // rows keep their places.
      if (SelectLevel > 0 || !SelectedOnly) {
        TTreeCanvasState Row(*Canvas);
        // Inside a row, x is a content coordinate and y starts at 0 at the row's top. The Row
        // scope confines this shift and the clip to one row; the next row adds its own shift to
        // the outer matrix.
        Canvas->Canvas()->ConcatMatrix(1, 0, 0, 1, F(Target.X - Window.Left), F(TargetRect.Top));
        // The same row origin expressed in bitmap pixels: the earlier shift by -Target cancels
        // Target.X and leaves -Window.Left, and vertically the distance from Target.Y remains.
        FPaintTarget.RowOrigin = TPoint{-Window.Left, TargetRect.Top - Target.Y};
        Canvas->ClipRect(F(Window.Left), 0, F(WW), F(NodeHeight));
        Canvas->Brush.Style = TBriselBrushStyle::bbsSolid;
        Canvas->Pen.Style = TBriselPenStyle::bpsSolid;
        Canvas->Pen.Width = 1;
        // Set again for each row, because handlers may have changed the font and the grid and tree
        // lines store their colour in Font.Color.
        TreeFont(*Canvas, Font(), Ppi);
        TRect R = R0;
        R.Bottom = NodeHeight;
        int32_t VAlign = 0, VButtonAlign = 0;
        CalculateVerticalAlignments(Node, VAlign, VButtonAlign);
        bool CustomDraw = false;
        // A handler that sets CustomDraw takes over the whole row: background, cells, the
        // after-paint event and the drop mark are skipped. The selection band is still drawn over
        // it.
        if (OnBeforeItemPaint) OnBeforeItemPaint(this, Canvas, Node, R, CustomDraw);
        if (!CustomDraw) {
          Info.PaintOptions = Options;
          Info.Node = Node;
          ClearNodeBackground(Info, true, TRect{Window.Left, TargetRect.Top, Window.Right, TargetRect.Bottom});
          Info.CellRect = R;
          Info.Position = 0;
          if (UseColumns) {
            Info.Column = FHeader->Columns().GetFirstVisibleColumn();
            if (Info.Column > NoColumn) {
              TVirtualTreeColumn* C = FHeader->Columns().GetItem(Info.Column);
              Info.CellRect.Left = C->FLeft;
              Info.CellRect.Right = C->FLeft + C->Width();
              Info.Position = C->Position();
            }
          }
          // Cells from left to right.
          while (true) {
            // The column is looked up anew from Info.Position, which the end of the loop sets to
            // the next visible column. Without columns the body runs once for the whole row, with
            // NoColumn and the tree's own alignment.
            if (UseColumns) {
              Info.Column = FHeader->Columns().ColumnFromPosition(Info.Position);
              if (Info.Column < 0) break;
              TVirtualTreeColumn* C = FHeader->Columns().GetItem(Info.Column);
              Info.BidiMode = C->BiDiMode();
              Info.Alignment = C->Alignment();
            } else {
              Info.Column = NoColumn;
              Info.BidiMode = bdLeftToRight;
              Info.Alignment = FAlignment;
            }
            // Restored from Options for each cell, since the exclusion below is meant for the
            // current cell alone.
            Info.PaintOptions = Options;
            const bool FullRowSel = Node->States.Contains(vsSelected) &&
                                    FOptions.SelectionOptions.Contains(toFullRowSelect) && Options.Contains(ipoSelection);
            // With full-row selection the column colour is left out because PrepareCell would fill
            // it over the selection that ClearNodeBackground has already drawn across the row.
            if (!UseColumns || FullRowSel ||
                FHeader->Columns().GetItem(Info.Column)->Options().Contains(coParentColor))
              Info.PaintOptions.Exclude(ipoColumnColor);
            const bool IsMain = Info.Column == MainColumn;
            if (Info.BidiMode != bdLeftToRight) Info.Alignment = ChangeBiDiModeAlignment(Info.Alignment);
            const bool Skip = UseColumns && (!FHeader->Columns().GetItem(Info.Column)->Visible() ||
                                             (Options.Contains(ipoMainOnly) && !IsMain));
            TColumnIndex NextNonEmpty = InvalidColumn;
            if (!Skip) AdjustPaintCellRect(Info, NextNonEmpty);
            // Cells that end at or before the window's left edge are not drawn, but the loop still
            // steps over them to reach the visible ones. On the other side it stops once a cell
            // starts at or beyond Window.Right.
            if (!Skip && Info.CellRect.Right > Window.Left) {
              TTreeCanvasState Cell(*Canvas);
              Info.NodeWidth = DoGetNodeWidth(Node, Info.Column, Canvas);
              // ContentRect starts as the cell less a margin on its leading side. Check box, state
              // image and normal image then each take their room from that side, which fixes their
              // order within the cell; what remains is for the node's content.
              Info.ContentRect = Info.CellRect;
              if (Info.BidiMode == bdLeftToRight) Info.ContentRect.Left += FMargin;
              else Info.ContentRect.Right -= FMargin;
              // Info is reused from cell to cell, so the image entries are cleared. Otherwise a
              // check box found for the main column would be drawn again in the next one, as the
              // drawing steps below go by Index.
              for (TVTImageInfo& I : Info.ImageInfo) I = TVTImageInfo{};
              if (IsMain && CheckSupport) {
                Info.ImageInfo[static_cast<int>(ixCheck)].Index = GetCheckImage(Node);
                if (Info.ImageInfo[static_cast<int>(ixCheck)].Index >= 0)
                  AdjustImageBorder(GetRealCheckImagesWidth(), GetRealCheckImagesHeight(), Info.BidiMode, VAlign,
                                    Info.ContentRect, Info.ImageInfo[static_cast<int>(ixCheck)]);
              }
              if (FStateImages != nullptr) {
                TVTImageInfo& State = Info.ImageInfo[static_cast<int>(ixState)];
                GetImageIndex(Info, ikState, ixState, FStateImages);
                if (State.Index >= 0)
                  AdjustImageBorder(GetRealStateImagesWidth(), GetRealStateImagesHeight(), Info.BidiMode, VAlign,
                                    Info.ContentRect, State);
              }
              if (FImages != nullptr) {
                TVTImageInfo& Normal = Info.ImageInfo[static_cast<int>(ixNormal)];
                GetImageIndex(Info, Node->States.Contains(vsSelected) ? ikSelected : ikNormal, ixNormal, FImages);
                if (Normal.Index >= 0) {
                  const TSize S = ImageSizeOf(Normal.Images, GetImagesWidth(Normal.Images));
                  AdjustImageBorder(S.cx, S.cy, Info.BidiMode, VAlign, Info.ContentRect, Normal);
                }
              }
              const int32_t Levels = FOptions.PaintOptions.Contains(toFixedIndent) ? 1 : IndentSize;
              // The indent is applied after the images have been placed, so they and the content
              // rectangle move together by the same distance. Other columns have no indent.
              if (IsMain) AdjustCoordinatesByIndent(Info, Levels);
              if (UseColumns) TreeClip(*Canvas, Info.CellRect);
              // The line takes the last pixel row of the cell, and both rectangles then give up
              // that row so that selection and content stay off it. For a height of 20 the line is
              // at 19 and the cell ends at 19. In band mode the main column's line starts after
              // the indent, where PaintTreeLines draws the bands.
              if (Options.Contains(ipoGridLines) && FOptions.PaintOptions.Contains(toShowHorzGridLines)) {
                Canvas->Font.Color = TreeColor(FColors->GridLineColor(), 255);
                if (IsMain && FLineMode == lmBands)
                  DrawDottedHLine(Info, Info.CellRect.Left + static_cast<int32_t>(FIndent) * Levels,
                                  Info.CellRect.Right - 1, Info.CellRect.Bottom - 1);
                else
                  DrawDottedHLine(Info, Info.CellRect.Left, Info.CellRect.Right, Info.CellRect.Bottom - 1);
                --Info.CellRect.Bottom;
                --Info.ContentRect.Bottom;
              }
              // The last position gets no line under hoAutoResize. Where a line is called for, the
              // cell gives up its last pixel column even if the line itself is omitted, as for an
              // empty cell in a right-to-left column.
              if (UseColumns && Options.Contains(ipoGridLines) &&
                  FOptions.PaintOptions.Contains(toShowVertGridLines) &&
                  !(FHeader->FOptions.Contains(hoAutoResize) &&
                    static_cast<int32_t>(Info.Position) == FHeader->Columns().Count() - 1)) {
                if (Info.BidiMode == bdLeftToRight || !ColumnIsEmpty(Node, Info.Column)) {
                  Canvas->Font.Color = TreeColor(FColors->GridLineColor(), 255);
                  const bool Reverse = FullRowSel && !FOptions.PaintOptions.Contains(toUseBlendedSelection);
                  DrawDottedVLine(Info, Info.CellRect.Top, Info.CellRect.Bottom, Info.CellRect.Right - 1, Reverse);
                }
                --Info.CellRect.Right;
                --Info.ContentRect.Right;
              }
              // Column colour, selection and focus rectangle are drawn here, before the lines,
              // button and images, which therefore appear on top of them.
              PrepareCell(Info);
              if (IsMain || !UseColumns) {
                if (FOptions.PaintOptions.Contains(toShowTreeLines)) PaintTreeLines(Info, VAlign, IndentSize, LineImage);
                if (FOptions.PaintOptions.Contains(toShowButtons) && Node->States.Contains(vsHasChildren) &&
                    !(Node->States.Contains(vsAllChildrenHidden) && FOptions.AutoOptions.Contains(toAutoHideButtons)))
                  PaintNodeButton(*Canvas, Node, Info.Column, Info.CellRect, ButtonX, VButtonAlign, Info.BidiMode);
                if (Info.ImageInfo[static_cast<int>(ixCheck)].Index >= 0)
                  PaintCheckImage(*Canvas, Info.ImageInfo[static_cast<int>(ixCheck)], Node->States.Contains(vsSelected));
              }
              if (Info.ImageInfo[static_cast<int>(ixState)].Index >= 0) PaintImage(Info, ixState, false);
              // The normal image is the one that asks for an overlay; the state image is drawn
              // with overlays turned off.
              if (Info.ImageInfo[static_cast<int>(ixNormal)].Index >= 0) PaintImage(Info, ixNormal, true);
              DoPaintNode(Info);
              if (OnAfterCellPaint) OnAfterCellPaint(this, Canvas, Node, Info.Column, Info.CellRect);
            }
            if (!UseColumns) break;
            // InvalidColumn ends the row, both after the last visible column and when the cell was
            // skipped, since then no successor was looked up.
            if (Info.CellRect.Left >= Window.Right || NextNonEmpty == InvalidColumn) break;
            TVirtualTreeColumn* N = FHeader->Columns().GetItem(NextNonEmpty);
            Info.Position = N->Position();
            Info.CellRect.Left = N->FLeft;
            Info.CellRect.Right = N->FLeft + N->Width();
            // The grid line may have shortened the previous cell by one pixel, so the full row
            // height is restored before the next cell uses it.
            Info.CellRect.Bottom = Info.ContentRect.Bottom = NodeHeight;
            Info.CellRect.Top = 0;
          }
          if (OnAfterItemPaint) OnAfterItemPaint(this, Canvas, Node, R);
          if (Node == FDropTargetNode && FOptions.PaintOptions.Contains(toShowDropmark) && Options.Contains(ipoDropMark))
            DoPaintDropMark(*Canvas, Node, R);
        }
        // The band is drawn in slices. Band is in the current row's coordinates and the row's clip
        // lets through just the part that falls on this row, so the slices join to one rectangle
        // once Band has been moved up by each row's height.
        if (PaintBand) PaintSelectionRectangle(*Canvas, Band);
      }
      TargetRect.Top += NodeHeight;
      // Leaving here saves the search for a next visible node that would lie outside the window.
      if (TargetRect.Top >= StopLine) break;
      Band = Band.Offset(0, -NodeHeight);
      Node = GetNextVisible(Node, true);
    }
    // The area below the last row.
    if (TargetRect.Top < StopLine && !SelectedOnly) {
      TTreeCanvasState Below(*Canvas);
      Canvas->Canvas()->ConcatMatrix(1, 0, 0, 1, F(Target.X), F(TargetRect.Top));
      const TRect R{0, 0, WW, StopLine - TargetRect.Top};
      TreeClip(*Canvas, R);
      // A handler that reports the background as painted replaces both the column colours and the
      // vertical grid lines here. The band and the empty-list message are still drawn.
      if (!DoPaintBackground(*Canvas, R) && UseColumns) {
        for (int32_t Col = FHeader->Columns().GetFirstVisibleColumn(); Col > NoColumn;
             Col = FHeader->Columns().GetNextVisibleColumn(Col)) {
          TVirtualTreeColumn* C = FHeader->Columns().GetItem(Col);
          int32_t L, Rt;
          C->GetAbsoluteBounds(L, Rt);
          if (!C->Options().Contains(coParentColor))
            Canvas->Canvas()->FillRect(F(L - Window.Left), 0, F(Rt - L), F(R.Height()), TreeColor(C->Color(), 255));
          if (Options.Contains(ipoGridLines) && FOptions.PaintOptions.Contains(toFullVertGridLines) &&
              FOptions.PaintOptions.Contains(toShowVertGridLines) &&
              !(FHeader->FOptions.Contains(hoAutoResize) && Col == FHeader->Columns().GetLastVisibleColumn())) {
            Info.Canvas = Canvas;
            Canvas->Font.Color = TreeColor(FColors->GridLineColor(), 255);
            DrawDottedVLine(Info, 0, R.Height(), Rt - Window.Left - 1);
          }
        }
      }
      if (PaintBand) PaintSelectionRectangle(*Canvas, Band.Offset(-Window.Left, 0));
    }
    // The empty-list message, also when every row is filtered out or hidden: the view shows
    // no row either way.
    if (!FEmptyListMessage.empty() && !SelectedOnly &&
        (RootNode()->ChildCount == 0 || GetFirstVisibleNoInit(nullptr, true, false) == nullptr)) {
      TreeFont(*Canvas, Font(), Ppi);
      Canvas->Font.Color = TreeColor(clGrayText, 255);
      const TBriselTextLayoutOptions O = TreeTextOptions(taCenter, bdLeftToRight, false);
      TBriselTextLayout Layout;
      // The text box begins where content point (0, 0) falls on the target and has the size of the
      // row area, so it does not depend on which part is being repainted. A partial repaint yields
      // the matching piece of the same centred message.
      Canvas->DrawTextLayout(Layout, FEmptyListMessage, O, F(Target.X - Window.Left), F(Target.Y - Window.Top),
                             F(ClientWidth()), F(RowsClientHeight()));
    }
    if (OnAfterPaint) OnAfterPaint(this, Canvas);
  } catch (...) {
    // A handler may throw while the bitmap is being drawn on. Drawing is ended first so that the
    // next paint can begin, then the exception goes on, and the half-finished image is not copied
    // to the window.
    FPaintBitmap->EndDraw();
    throw;
  }
  FPaintBitmap->EndDraw();
  // Copied after drawing has ended. The last argument is false for selected-only painting, whose
  // bitmap started out transparent.
  FPaintBitmap->DrawToDC(TargetCanvas.Handle(), Target.X, Target.Y, WW, WH, !SelectedOnly);
}

// Fills one row's background and, for an unblended full-row selection, the selection too. With
// UseBackground the rectangle is moved so that its top is 0, as the canvas is already shifted to
// the row; only its height and horizontal range then count.
void TBaseVirtualTree::ClearNodeBackground(TVTPaintInfo& Info, bool UseBackground, TRect R) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  TColor Color = FColors->BackgroundColor();
  const TColor Original = Color;
  // Climbs to the ancestor directly below the root. The stripe colour is taken from that node's
  // index, so a top-level node and its whole subtree share one colour.
  PVirtualNode Top = Info.Node;
  while (Top->Parent != RootNode()) Top = Top->Parent;
  TItemEraseAction Action = eaDefault;
  if (UseBackground) R = R.Offset(0, -R.Top);
  if (OnBeforeItemErase) OnBeforeItemErase(this, &C, Info.Node, R, Color, Action);
  // A colour changed by the handler wins over the stripes. Otherwise index 0, the first top-level
  // row, takes OddRowColor and index 1 EvenRowColor; clNone keeps the background colour.
  if (Color == Original) {
    const TColor Stripe = GetVisibleRootNodeIndex(Top) % 2 == 0 ? FColors->OddRowColor() : FColors->EvenRowColor();
    if (Stripe != clNone) Color = Stripe;
  }
  C.Brush.Style = TBriselBrushStyle::bbsSolid;
  C.Pen.Style = TBriselPenStyle::bpsSolid;
  C.Pen.Width = 1;
  if (Action != eaNone) {
    C.Brush.Color = TreeColor(Color, 255);
    TreeFill(C, R);
  }
  // Needs eaDefault, so a handler that chose another action suppresses the row selection as well.
  // A blended selection is left to PrepareCell, which draws it cell by cell over the column
  // colours.
  if (Action == eaDefault && Info.PaintOptions.Contains(ipoSelection) &&
      FOptions.SelectionOptions.Contains(toFullRowSelect) && Info.Node->States.Contains(vsSelected) &&
      !FOptions.PaintOptions.Contains(toUseBlendedSelection)) {
    // Leaves the last pixel row free for the horizontal grid line. The after-erase handler
    // receives the shortened rectangle.
    if (FOptions.PaintOptions.Contains(toShowHorzGridLines)) --R.Bottom;
    const bool Focus = IsFocusedPaint();
    C.SetStroke(TreeColor(Focus ? FColors->FocusedSelectionBorderColor() : FColors->UnfocusedSelectionBorderColor(), 255), 1);
    C.Brush.Color = TreeColor(Focus ? FColors->FocusedSelectionColor() : FColors->UnfocusedSelectionColor(), 255);
    C.Brush.Style = TBriselBrushStyle::bbsSolid;
    // The half-pixel offset puts a one-pixel stroke on the centre of the pixels. For a width of
    // 100 the outline runs from 0.5 to 99.5 and so covers exactly pixels 0 to 99. The corner
    // radius is half of FSelectionCurveRadius.
    C.RoundRect(F(R.Left) + 0.5f, F(R.Top) + 0.5f, F(R.Width() - 1), F(R.Height() - 1), F(FSelectionCurveRadius) * 0.5f);
  }
  if (OnAfterItemErase) OnAfterItemErase(this, &C, Info.Node, R);
}

// Draws what lies beneath a cell's content, from the bottom up: column colour, the handler's
// drawing, drop target or selection, focus rectangle. It relies on ContentRect already being
// reduced by images, indent and grid lines.
void TBaseVirtualTree::PrepareCell(TVTPaintInfo& Info) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  if (Info.PaintOptions.Contains(ipoColumnColor) && FHeader->Columns().IsValidColumn(Info.Column)) {
    C.Brush.Color = TreeColor(FHeader->Columns().GetItem(Info.Column)->Color(), 255);
    TreeFill(C, Info.CellRect);
  }
  if (OnBeforeCellPaint) {
    TreeFont(C, Font(), FontPixelsPerInch());
    OnBeforeCellPaint(this, &C, Info.Node, Info.Column, cpmPaint, Info.CellRect, Info.ContentRect);
  }
  // Set again after the handler, which has the canvas and may have left another brush or pen style
  // behind.
  C.Brush.Style = TBriselBrushStyle::bbsSolid;
  C.Pen.Style = TBriselPenStyle::bpsSolid;
  C.Pen.Width = 1;
  TRect Inner = Info.ContentRect;
  // Shrinks the highlight to the node's own width, placed according to the alignment; a node wider
  // than the cell keeps the full content rectangle. Centred, with Left 10, Right 110 and a width
  // of 40, it becomes 40 to 80. With grid extensions the cell is highlighted as a whole, so no
  // narrowing is needed.
  if (!FOptions.MiscOptions.Contains(toGridExtensions)) {
    const int32_t W = Info.NodeWidth;
    switch (Info.Alignment) {
      case taLeftJustify:
        if (Inner.Left + W < Inner.Right) Inner.Right = Inner.Left + W;
        break;
      case taRightJustify:
        if (W < Inner.Width()) Inner.Left = Inner.Right - W;
        break;
      case taCenter:
        if (W < Inner.Width()) {
          Inner.Left = (Inner.Left + Inner.Right - W) / 2;
          Inner.Right = Inner.Left + W;
        }
        break;
    }
  }
  const bool FullRow = FOptions.SelectionOptions.Contains(toFullRowSelect);
  // Without full-row selection just the focused column shows the highlight. Drop target colours
  // are tested first and so replace the selection colours on a selected node that is also the drop
  // target.
  if ((Info.Column == FFocusedColumn || FullRow) && Info.PaintOptions.Contains(ipoSelection)) {
    bool Paint = false;
    TColor Fill = clNone, Border = clNone;
    if (Info.Node == FDropTargetNode && (FLastDropMode == dmOnNode || Info.Node->States.Contains(vsSelected))) {
      Fill = FColors->DropTargetColor();
      Border = FColors->DropTargetBorderColor();
      Paint = true;
    } else if (Info.Node->States.Contains(vsSelected)) {
      const bool Focus = IsFocusedPaint();
      Fill = Focus ? FColors->FocusedSelectionColor() : FColors->UnfocusedSelectionColor();
      Border = Focus ? FColors->FocusedSelectionBorderColor() : FColors->UnfocusedSelectionBorderColor();
      Paint = true;
    }
    if (Paint) {
      if (FOptions.MiscOptions.Contains(toGridExtensions) || FullRow) Inner = Info.CellRect;
      if (!Inner.IsEmpty()) {
        // The blended form is a translucent fill without a border, so the background shows
        // through. The other form draws an opaque fill with a one-pixel outline.
        if (FOptions.PaintOptions.Contains(toUseBlendedSelection)) {
          C.Canvas()->FillRect(F(Inner.Left), F(Inner.Top), F(Inner.Width()), F(Inner.Height()),
                               TreeColor(Fill, SelectionBlendFactor));
        } else {
          C.SetStroke(TreeColor(Border, 255), 1);
          C.Brush.Color = TreeColor(Fill, 255);
          C.Brush.Style = TBriselBrushStyle::bbsSolid;
          C.RoundRect(F(Inner.Left) + 0.5f, F(Inner.Top) + 0.5f, F(Inner.Width() - 1), F(Inner.Height() - 1),
                      F(FSelectionCurveRadius) * 0.5f);
        }
      }
    }
  }
  if (Info.PaintOptions.Contains(ipoFocusRect) && IsFocusedPaint() && Info.Node == FFocusedNode &&
      Info.Column == FFocusedColumn)
    TreeFrame(C, FOptions.MiscOptions.Contains(toGridExtensions) ? Info.CellRect : Inner, TreeColor(clGray, 255), true);
}

// VAlign is the row's centre line measured from its top; images are centred on it and tree lines
// run one pixel above it. For a height of 20, no images, a button of 9 and 50 percent, (20 - 9) *
// 50 / 100 + 4 gives 9, and the button top is 9 - 4 - 1 = 4. The button covers 4 to 12, and its
// middle row 8 is where the line's arm is drawn.
void TBaseVirtualTree::CalculateVerticalAlignments(PVirtualNode Node, int32_t& VAlign, int32_t& VButtonAlign) {
  const int32_t H = Node->NodeHeight;
  const int32_t ButtonH = GetButtonSize().cy;
  switch (FNodeAlignment) {
    case naFromBottom: VAlign = H - Node->Align; break;
    case naFromTop: VAlign = Node->Align; break;
    case naProportional:
      if (FImages != nullptr || FStateImages != nullptr) {
        // Normal images decide the height when both lists are present; the state images count only
        // in their absence.
        const int32_t ImageH = FImages != nullptr ? GetNodeImageSize(Node).cy : GetRealStateImagesHeight();
        VAlign = static_cast<int32_t>(static_cast<int64_t>(H - ImageH) * Node->Align / 100) + ImageH / 2;
      } else if (FOptions.PaintOptions.Contains(toShowButtons))
        VAlign = static_cast<int32_t>(static_cast<int64_t>(H - ButtonH) * Node->Align / 100) + ButtonH / 2;
      else
        VAlign = static_cast<int32_t>(static_cast<int64_t>(H) * Node->Align / 100);
      break;
  }
  VButtonAlign = VAlign - ButtonH / 2 - (ButtonH & 1);
}

// Moves the content edge and the first three image positions inward by the indent, to the right
// or, for right-to-left cells, to the left. Three levels of 18 shift them by 54. An overlay needs
// no position here because PaintImage draws it at the position of its base image.
void TBaseVirtualTree::AdjustCoordinatesByIndent(TVTPaintInfo& Info, int32_t Indent) {
  int32_t Delta = Indent * static_cast<int32_t>(FIndent);
  if (Info.BidiMode == bdLeftToRight) {
    Info.ContentRect.Left += Delta;
  } else {
    Info.ContentRect.Right -= Delta;
    Delta = -Delta;
  }
  for (int I = 0; I < 3; ++I) Info.ImageInfo[I].XPos += Delta;
}

// Places an image at the leading edge of R and takes its width plus a gap of two pixels from R.
// Starting at 4, a 16-pixel check box stays at 4 and moves Left to 22, where the next image goes.
// For right-to-left the same happens from the right edge. Vertically the image is centred on
// VAlign.
void TBaseVirtualTree::AdjustImageBorder(int32_t ImageWidth, int32_t ImageHeight, TBiDiMode BidiMode, int32_t VAlign,
                                         TRect& R, TVTImageInfo& ImageInfo) {
  if (BidiMode == bdLeftToRight) {
    ImageInfo.XPos = R.Left;
    R.Left += ImageWidth + 2;
  } else {
    ImageInfo.XPos = R.Right - ImageWidth;
    R.Right -= ImageWidth + 2;
  }
  ImageInfo.YPos = R.Top + VAlign - ImageHeight / 2;
}

// Supplies the column PaintTree goes to after this cell; InvalidColumn ends the row. The cell
// rectangle itself is left unchanged.
void TBaseVirtualTree::AdjustPaintCellRect(TVTPaintInfo& Info, TColumnIndex& NextNonEmpty) {
  NextNonEmpty = FHeader->UseColumns() ? FHeader->Columns().GetNextVisibleColumn(Info.Column) : InvalidColumn;
}

// Without content of its own the base tree reports width 0, so the width calculations add up just
// margins, indent and images. Those calculations pass a null canvas, whereas PaintTree passes the
// one being drawn on, so an implementation has to cope with both.
int32_t TBaseVirtualTree::DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) { return 0; }
int32_t TBaseVirtualTree::DoGetNodeExtraWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) { return 0; }
void TBaseVirtualTree::DoPaintNode(TVTPaintInfo&) {}

bool TBaseVirtualTree::DoPaintBackground(TBriselDrawingCanvas& Canvas, const TRect& R) {
  bool Handled = false;
  if (OnPaintBackground) OnPaintBackground(this, &Canvas, R, Handled);
  return Handled;
}

TPoint TBaseVirtualTree::DoGetCellContentMargin(PVirtualNode, TColumnIndex, TVTCellContentMarginType,
                                                TBriselDrawingCanvas*) {
  return TPoint{};
}

void TBaseVirtualTree::DoPaintDropMark(TBriselDrawingCanvas& Canvas, PVirtualNode, const TRect& R) {
  // A mark is drawn just for a drop between nodes. A drop onto a node is shown by the drop target
  // colours in PrepareCell instead.
  if (FLastDropMode != dmAbove && FLastDropMode != dmBelow) return;
  FRenderer.PaintNodeDropMark(Canvas, R, FLastDropMode == dmAbove, TreeColor(FColors->DropMarkColor(), 255));
}

// The blended form fills the band translucently and frames it with an opaque border; the other
// form draws a frame alone. The brush is restored because the caller goes on drawing with the same
// canvas.
void TBaseVirtualTree::PaintSelectionRectangle(TBriselDrawingCanvas& Canvas, const TRect& R) {
  if (R.IsEmpty()) return;
  if (DrawSelectionMode == smBlendedRectangle || FStates.Contains(tsUseThemes)) {
    const TBriselBrush Saved = Canvas.Brush;
    Canvas.Brush.Color = TreeColor(FColors->SelectionRectangleBlendColor(), SelectionBlendFactor);
    TreeFill(Canvas, R);
    Canvas.Brush = Saved;
    TreeFrame(Canvas, R, TreeColor(FColors->SelectionRectangleBorderColor(), 255), false);
  } else {
    TreeFrame(Canvas, R, TreeColor(clGray, 255), true);
  }
}

void TBaseVirtualTree::DrawDottedHLine(const TVTPaintInfo& Info, int32_t Left, int32_t Right, int32_t Top) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  const TBriselPen Saved = C.Pen;
  C.Pen.Color = C.Font.Color;
  C.Pen.Width = 1;
  C.Pen.Style = TBriselPenStyle::bpsDot;
  C.Line(F(Left), F(Top) + 0.5f, F(Right), F(Top) + 0.5f);
  C.Pen = Saved;
}

// The vertical counterpart, with the same use of Font.Color and the half pixel added to the column
// instead.
void TBaseVirtualTree::DrawDottedVLine(const TVTPaintInfo& Info, int32_t Top, int32_t Bottom, int32_t Left, bool) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  const TBriselPen Saved = C.Pen;
  C.Pen.Color = C.Font.Color;
  C.Pen.Width = 1;
  C.Pen.Style = TBriselPenStyle::bpsDot;
  C.Line(F(Left) + 0.5f, F(Top), F(Left) + 0.5f, F(Bottom));
  C.Pen = Saved;
}

// ---- Lines, buttons and check boxes -----------------------------------------------------------

int32_t TBaseVirtualTree::DetermineLineImageAndSelectLevel(PVirtualNode Node, TLineImage& LineImage) {
  // Fills LineImage with one entry per indent level, the outermost at index 0 and the node's own
  // at the end, and returns how many ancestors are selected. The node itself is not counted. A
  // node two levels below a top-level node gets three entries with toShowRoot and two without; a
  // top-level node without toShowRoot gets none.
  const bool ShowRoot = FOptions.PaintOptions.Contains(toShowRoot);
  int32_t Levels = ShowRoot ? 1 : 0;
  int32_t SelectLevel = 0;
  for (PVirtualNode Run = Node->Parent; Run != RootNode(); Run = Run->Parent) {
    ++Levels;
    if (Run->States.Contains(vsSelected)) ++SelectLevel;
  }
  LineImage.assign(static_cast<size_t>(Levels), ltNone);
  if (!FOptions.PaintOptions.Contains(toShowTreeLines) || Levels == 0) return SelectLevel;
  // With children above, a parent lies below its children, so a child's line runs downward even
  // when it has no next sibling. Upward lines, for the node and its ancestors alike, depend on a
  // visible previous sibling.
  if (FOptions.PaintOptions.Contains(toChildrenAbove)) {
    int32_t X = Levels - 1;
    const bool NotRootChild = Node->Parent != RootNode();
    if (HasVisiblePreviousSibling(Node))
      LineImage[static_cast<size_t>(X)] = NotRootChild || HasVisibleNextSibling(Node) ? ltTopDownRight : ltTopRight;
    else
      LineImage[static_cast<size_t>(X)] = NotRootChild || HasVisibleNextSibling(Node) ? ltBottomRight : ltRight;
    // The test on X stops the climb when toShowRoot is off, since the top-level ancestor then has
    // no entry.
    for (PVirtualNode Run = Node->Parent; Run != RootNode() && --X >= 0; Run = Run->Parent)
      LineImage[static_cast<size_t>(X)] = HasVisiblePreviousSibling(Run) ? ltTopDown : ltNone;
    return SelectLevel;
  }
  int32_t X = Levels - 1;
  if (Node->Parent != RootNode()) {
    LineImage[static_cast<size_t>(X)] = HasVisibleNextSibling(Node) ? ltTopDownRight : ltTopRight;
    // An ancestor's level shows a through line as long as that ancestor has a visible sibling
    // further down. The climb stops short of the top-level ancestor, whose entry at index 0 is set
    // below and just when root lines are wanted.
    for (PVirtualNode Run = Node->Parent; Run->Parent != RootNode() && --X >= 0; Run = Run->Parent)
      LineImage[static_cast<size_t>(X)] = HasVisibleNextSibling(Run) ? ltTopDown : ltNone;
  }
  if (ShowRoot && FOptions.PaintOptions.Contains(toShowRootTreeLines)) {
    if (Node->Parent == RootNode()) {
      const bool Last = IsLastVisibleChild(RootNode(), Node), First = IsFirstVisibleChild(RootNode(), Node);
      // A sole top-level node has no vertical part; the last one joins upward, the first one
      // downward, and those in between both ways.
      LineImage[0] = Last && First ? ltRight : Last ? ltTopRight : First ? ltBottomRight : ltTopDownRight;
    } else {
      PVirtualNode Top = Node;
      while (Top->Parent != RootNode()) Top = Top->Parent;
      LineImage[0] = HasVisibleNextSibling(Top) ? ltTopDown : ltNone;
    }
  }
  return SelectLevel;
}

void TBaseVirtualTree::DoBeforeDrawLineImage(PVirtualNode, int32_t, int32_t&) {}

// Draws the indent area from the outermost level inward, either as connecting lines or, in band
// mode, as bands in the grid line colour. Right-to-left cells start one indent inside the right
// edge and step to the left.
void TBaseVirtualTree::PaintTreeLines(TVTPaintInfo& Info, int32_t VAlign, int32_t IndentSize,
                                      const TLineImage& LineImage) {
  const bool LTR = Info.BidiMode == bdLeftToRight;
  const int32_t Step = LTR ? static_cast<int32_t>(FIndent) : -static_cast<int32_t>(FIndent);
  int32_t X = LTR ? Info.CellRect.Left : Info.CellRect.Right - static_cast<int32_t>(FIndent);
  const int32_t H = Info.Node->NodeHeight;
  if (FLineMode == lmNormal) {
    Info.Canvas->Font.Color = TreeColor(FColors->TreeLineColor(), 255);
    for (int32_t I = 0; I < IndentSize; ++I) {
      // X goes in by reference, so an implementation can move a level, and the move carries over
      // to the levels after it. Without toShowRoot the first entry belongs to level 1, hence the
      // offset.
      DoBeforeDrawLineImage(Info.Node, I + (FOptions.PaintOptions.Contains(toShowRoot) ? 0 : 1), X);
      DrawLineImage(Info, X, Info.CellRect.Top, H, VAlign - 1, LineImage[static_cast<size_t>(I)], !LTR);
      X += Step;
    }
    return;
  }
  if (!Info.PaintOptions.Contains(ipoGridLines)) return;
  // Band styles from the deepest level up; the level below the deepest is read only when it
  // exists (the deepest level has nothing below it and takes ltLeft).
  TLineImage Bands(LineImage.size(), ltNone);
  const bool OpenNode = Info.Node->States.Contains(vsExpanded) && !Info.Node->States.Contains(vsAllChildrenHidden);
  for (int32_t I = IndentSize - 1; I >= 0; --I) {
    const TVTLineType E = LineImage[static_cast<size_t>(I)];
    TVTLineType B = ltNone;
    if (OpenNode) B = ltLeft;
    else if (E == ltBottomRight || E == ltTopDownRight || E == ltRight || E == ltTopRight) B = ltLeftBottom;
    else if (E == ltNone || E == ltTopDown) {
      const bool HasDeeper = I + 1 < IndentSize;
      const TVTLineType Deeper = HasDeeper ? LineImage[static_cast<size_t>(I + 1)] : ltLeft;
      // A level without a branch of its own copies the band of the next deeper level when the
      // branch there ends, which is why the loop runs from the deepest level up. For a collapsed
      // node with {ltTopDown, ltTopRight} the deeper entry becomes ltLeftBottom and the outer one
      // follows it; with {ltTopDown, ltTopDownRight} the outer one is ltLeft.
      B = HasDeeper && (Deeper == ltNone || Deeper == ltTopRight) ? Bands[static_cast<size_t>(I + 1)] : ltLeft;
    }
    Bands[static_cast<size_t>(I)] = B;
  }
  Info.Canvas->Font.Color = TreeColor(FColors->GridLineColor(), 255);
  for (int32_t I = 0; I < IndentSize; ++I) {
    // One pixel less in height puts the bottom edge of a band on the same pixel row as the
    // horizontal grid line.
    DrawLineImage(Info, X, Info.CellRect.Top, H - 1, VAlign - 1, Bands[static_cast<size_t>(I)], !LTR);
    X += Step;
  }
}

// Draws one level's piece of the tree lines in the box at X and Y. H is the height and V the
// distance from Y to the horizontal arm. With X 36 and an indent of 18 the vertical line is at 45
// and the arm runs to 54, or to 36 when reversed, that is, towards the node in either direction.
void TBaseVirtualTree::DrawLineImage(TVTPaintInfo& Info, int32_t X, int32_t Y, int32_t H, int32_t V, TVTLineType Type,
                                     bool Reverse) {
  const int32_t Indent = static_cast<int32_t>(FIndent);
  const int32_t Half = RoundEven(Indent * 0.5);
  const int32_t ArmEnd = Reverse ? X : X + Indent;
  const auto Arm = [&] { DrawDottedHLine(Info, X + Half, ArmEnd, Y + V); };
  switch (Type) {
    case ltNone: break;
    case ltBottomRight:
      DrawDottedVLine(Info, Y + V, Y + H, X + Half);
      Arm();
      break;
    case ltTopDown: DrawDottedVLine(Info, Y, Y + H, X + Half); break;
    case ltTopDownRight:
      DrawDottedVLine(Info, Y, Y + H, X + Half);
      Arm();
      break;
    case ltRight: Arm(); break;
    case ltTopRight:
      DrawDottedVLine(Info, Y, Y + V, X + Half);
      Arm();
      break;
    case ltLeft: DrawDottedVLine(Info, Y, Y + H, Reverse ? X + Indent : X); break;
    case ltLeftBottom:
      DrawDottedVLine(Info, Y, Y + H, Reverse ? X + Indent : X);
      DrawDottedHLine(Info, X, X + Indent, Y + H);
      break;
  }
}

void TBaseVirtualTree::PaintNodeButton(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex,
                                       const TRect& R, int32_t ButtonX, int32_t ButtonY, TBiDiMode BidiMode) {
  const TSize S = GetButtonSize();
  // ButtonX counts from the leading edge. For right-to-left the button's width is subtracted too,
  // because Left must still be its left side.
  const int32_t Left = BidiMode == bdLeftToRight ? R.Left + ButtonX : R.Right - ButtonX - S.cx;
  const int32_t Top = R.Top + ButtonY;
  const bool Hot = FOptions.PaintOptions.Contains(toHotTrack) && Node == FCurrentHotNode && FHotButton;
  FRenderer.PaintNodeButton(Canvas, TRect::Bounds(Left, Top, S.cx, S.cy), Node->States.Contains(vsExpanded), Hot);
}

// Composes the index from a base for type and state and an offset of 0 to 3 for normal, hot,
// pressed and disabled. A given node overrides the other three arguments, which matter just for a
// null node. Disabled outranks pressed and pressed outranks hot: a checked check box gives 13, on
// the hot node 14, disabled 16. A node without a check type gives -1, which PaintTree takes as no
// image.
int32_t TBaseVirtualTree::GetCheckImage(PVirtualNode Node, TCheckType Type, TCheckState State, bool Enabled) const {
  bool Hot = false;
  if (Node != nullptr) {
    Type = Node->CheckType;
    State = Node->CheckState;
    Enabled = !Node->States.Contains(vsDisabled) && this->Enabled();
    Hot = Node == FCurrentHotNode;
  }
  if (Type == ctNone) return -1;
  const bool Radio = Type == ctRadioButton;
  int32_t Base;
  switch (State) {
    case csUncheckedNormal:
    case csUncheckedPressed: Base = Radio ? 1 : 9; break;
    case csCheckedNormal:
    case csCheckedPressed: Base = Radio ? 5 : 13; break;
    default: Base = 17; break;
  }
  const bool Pressed = State == csUncheckedPressed || State == csCheckedPressed || State == csMixedPressed;
  if (!Enabled) return Base + 3;
  if (Pressed) return Base + 2;
  return Hot ? Base + 1 : Base;
}

void TBaseVirtualTree::PaintCheckImage(TBriselDrawingCanvas& Canvas, const TVTImageInfo& Image, bool) {
  const TThemeMode Saved = FRenderer.Theme;
  // The renderer is shared with the rest of the paint, so the theme forced for a light or dark
  // check box must not outlast this call. The destructor restores it on the early return as well.
  struct TRestore {
    TTreeRenderer& R;
    TThemeMode T;
    ~TRestore() { R.Theme = T; }
  } Restore{FRenderer, Saved};
  if (FCheckImageKind == ckLight) FRenderer.Theme = tmLight;
  else if (FCheckImageKind == ckDark) FRenderer.Theme = tmDark;
  const int32_t W = GetRealCheckImagesWidth(), H = GetRealCheckImagesHeight();
  // The platform's own look is tried first for ckSystem. When it cannot be had, the tree's
  // renderer draws the box in the same place.
  if (FCheckImageKind == ckSystem && PaintThemedCheck(Canvas, TRect::Bounds(Image.XPos, Image.YPos, W, H), Image.Index))
    return;
  FRenderer.PaintCheck(Canvas, TRect::Bounds(Image.XPos, Image.YPos, GetRealCheckImagesWidth(), GetRealCheckImagesHeight()),
                       Image.Index);
}

// Returns false whenever the platform drawing is not available or fails, so that the caller can
// fall back to the renderer. Nothing has been drawn on the canvas in that case.
bool TBaseVirtualTree::PaintThemedCheck(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Index) {
  if (Index < 1 || Index > 24 || R.IsEmpty() || Application == nullptr || !Application->Initialized()) return false;
  TBriselCanvas* C = Canvas.Canvas();
  if (C == nullptr) return false;
  // Indices come in groups of four (normal, hot, pressed, disabled): radio buttons 1-8, check
  // boxes 9-16, mixed boxes 17-20, empty boxes 21-24.
  const int32_t Look = (Index - 1) % 4;
  TThemedButtonState State;
  State.Hot = Look == 1;
  State.Pressed = Look == 2;
  State.Disabled = Look == 3;
  State.Checked = (Index >= 5 && Index <= 8) || (Index >= 13 && Index <= 16);
  State.Mixed = Index >= 17 && Index <= 20;
  const TThemedButton Kind = Index <= 8 ? TThemedButton::tbRadioButton : TThemedButton::tbCheckBox;
  const int32_t Size = std::min(R.Width(), R.Height());
  std::vector<uint8_t> Pixels;
  if (!Application->Backend().PaintThemedButton(Kind, State, Size, GetCanvasScaleFactor(), Pixels)) return false;
  // A disabled box is drawn at half alpha, as the tree's own boxes are.
  if (State.Disabled)
    for (uint8_t& B : Pixels) B = static_cast<uint8_t>(B / 2);
  // The backend returns no dimensions, so the side of the square image is derived from its four
  // bytes per pixel: 4096 bytes are 1024 pixels, hence 32 by 32. It may differ from Size, to which
  // the image is scaled when drawn, centred in R.
  const auto N = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(Pixels.size() / 4))));
  if (N <= 0) return false;
  const uint64_t Handle = C->LoadImageFromPixels(N, N, Pixels.data(), N * 4);
  if (Handle == 0) return false;
  Canvas.DrawImage(Handle, static_cast<float>(R.Left + (R.Width() - Size) / 2),
                   static_cast<float>(R.Top + (R.Height() - Size) / 2), static_cast<float>(Size), static_cast<float>(Size));
  // The image is created for this one drawing, so its handle is released right after use.
  C->FreeImage(Handle);
  return true;
}

void TBaseVirtualTree::DrawColumnDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, TVTDropMarkMode Mark) {
  if (Mark == dmmNone) return;
  // The mark is 24 pixels square and keeps 4 pixels away from the column's edge, which gives Right
  // - 28 on the right side. It is centred vertically: in a header from 0 to 30 it starts at 3.
  const int32_t X = Mark == dmmLeft ? R.Left + 4 : R.Right - 28;
  const int32_t Y = (R.Top + R.Bottom - 24) / 2;
  FRenderer.PaintColumnDropMark(Canvas, TRect{X, Y, X + 24, Y + 24}, Mark == dmmLeft);
}

// Finds the widest row among those in view, walking down from the top row until the summed heights
// exceed the row area. Room for state and normal images is included for each row if the lists are
// set, whether or not the node has an image. An empty tree yields the margin alone.
uint32_t TBaseVirtualTree::GetMaxRightExtend() {
  int32_t Top = 0;
  PVirtualNode Node = InternalGetNodeAt(0, 0, true, Top);
  if (Node == nullptr) return static_cast<uint32_t>(FMargin);
  int32_t Offset = static_cast<int32_t>(FIndent) *
                   static_cast<int32_t>(GetNodeLevel(Node) + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0));
  if (FStateImages != nullptr) Offset += GetRealStateImagesWidth() + 2;
  if (FImages != nullptr) Offset += GetRealImagesWidth() + 2;
  int64_t Result = 0, Height = 0;
  const int32_t ClientH = RowsClientHeight();
  while (Node != nullptr) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    int32_t Extra = 0;
    if (FOptions.MiscOptions.Contains(toCheckSupport) && Node->CheckType != ctNone) Extra = GetRealCheckImagesWidth() + 2;
    Result = std::max<int64_t>(Result, Offset + Extra + DoGetNodeWidth(Node, NoColumn, nullptr) +
                                           DoGetNodeExtraWidth(Node, NoColumn, nullptr));
    Height += Node->NodeHeight;
    if (Height > ClientH) break;
    PVirtualNode Next = GetNextVisible(Node, true);
    // Offset is carried along and changed by the difference in level to the next row, which avoids
    // counting the ancestors of each node again.
    if (Next != nullptr) Offset += CountLevelDifference(Node, Next) * static_cast<int32_t>(FIndent);
    Node = Next;
  }
  return static_cast<uint32_t>(Result + FMargin);
}

// ---- Images in cells --------------------------------------------------------------------------

TSize TBaseVirtualTree::ImageSizeOf(const TCustomImageList* List, int32_t Width) const {
  if (List == nullptr) return TSize{};
  // A width of 0 or less means the list's own width. The height follows the list's proportions: a
  // 32 by 16 list at width 48 and 96 dpi gives 48 by 24. A list reporting no width is treated as
  // square, which also avoids a division by zero.
  const int32_t W = ScaleToPpi(Width > 0 ? Width : List->Width(), FontPixelsPerInch());
  return TSize{W, List->Width() > 0 ? static_cast<int32_t>(static_cast<int64_t>(W) * List->Height() / List->Width()) : W};
}

// The change link of Images is keyed by the tree, that of StateImages by its renderer, so that
// one list can serve both. The free notification stays while either field holds the list.
void TBaseVirtualTree::ReplaceImageList(TCustomImageList*& Field, TCustomImageList* Value, const void* LinkOwner) {
  TCustomImageList* Old = Field;
  if (Old != nullptr) Old->UnRegisterChanges(LinkOwner);
  // The field has to change before the next test. If it still held Old, the test would find the
  // list in use and its free notification would stay for good.
  Field = Value;
  if (Old != nullptr && Old != FImages && Old != FStateImages) RemoveFreeNotification(Old);
  if (Value != nullptr) {
    Value->RegisterChanges(LinkOwner, [this] { ImageListChange(); });
    FreeNotification(Value);
  }
}

void TBaseVirtualTree::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  ReplaceImageList(FImages, Value, this);
  if (!IsLoading() && !FDestroying) Invalidate();
}

void TBaseVirtualTree::SetStateImages(TCustomImageList* Value) {
  if (Value == FStateImages) return;
  ReplaceImageList(FStateImages, Value, &FRenderer);
  if (!IsLoading() && !FDestroying && HandleAllocated()) Invalidate();
}

void TBaseVirtualTree::ImageListChange() {
  if (!FDestroying) Invalidate();
}

void TBaseVirtualTree::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // Both fields are checked separately, because one list may serve as normal and state images and
  // then both pointers have to be cleared.
  if (Operation != TOperation::opRemove || AComponent == nullptr) return;
  // A list being destroyed has dropped its change links already; only the pointer is left.
  if (AComponent == FImages) {
    FImages = nullptr;
    if (!FDestroying) Invalidate();
  }
  if (AComponent == FStateImages) {
    FStateImages = nullptr;
    if (!FDestroying) Invalidate();
  }
}

// The width is given at 96 dpi, since ImageSizeOf scales it to the font's resolution; 0 selects
// the list's own width.
void TBaseVirtualTree::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  Invalidate();
}

void TBaseVirtualTree::SetStateImagesWidth(int32_t Value) {
  if (Value == FStateImagesWidth) return;
  FStateImagesWidth = Value;
  Invalidate();
}

// A list supplied by an event handler is neither of the two fields and yields 0, so ImageSizeOf
// uses that list's own width.
int32_t TBaseVirtualTree::GetImagesWidth(const TCustomImageList* List) const {
  if (List == nullptr) return 0;
  if (List == FImages) return FImagesWidth;
  if (List == FStateImages) return FStateImagesWidth;
  return 0;
}

int32_t TBaseVirtualTree::GetRealImagesWidth() const { return ImageSizeOf(FImages, FImagesWidth).cx; }
int32_t TBaseVirtualTree::GetRealImagesHeight() const { return ImageSizeOf(FImages, FImagesWidth).cy; }
int32_t TBaseVirtualTree::GetRealStateImagesWidth() const { return ImageSizeOf(FStateImages, FStateImagesWidth).cx; }
int32_t TBaseVirtualTree::GetRealStateImagesHeight() const {
  return ImageSizeOf(FStateImages, FStateImagesWidth).cy;
}

TSize TBaseVirtualTree::GetNodeImageSize(PVirtualNode) const { return ImageSizeOf(FImages, FImagesWidth); }

TTreeImageCache& TBaseVirtualTree::ImageCache() {
  // Created on first use and tied to the canvas of FPaintBitmap, which must therefore exist by
  // then.
  if (!FImageCache) FImageCache = std::make_unique<TTreeImageCache>(FPaintBitmap->Canvas());
  return *FImageCache;
}

// The extended handler takes precedence, and just that one can name a list of its own. A null
// result stands for the default list. Without a handler Index keeps the value the caller put in.
TCustomImageList* TBaseVirtualTree::DoGetImageIndex(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column,
                                                    bool& Ghosted, int32_t& Index) {
  TCustomImageList* Result = nullptr;
  if (OnGetImageIndexEx) OnGetImageIndexEx(this, Node, Kind, Column, Ghosted, Index, Result);
  else if (OnGetImageIndex) OnGetImageIndex(this, Node, Kind, Column, Ghosted, Index);
  return Result;
}

void TBaseVirtualTree::DoGetImageText(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column,
                                      std::string& ImageText) {
  if (OnGetImageText) OnGetImageText(this, Node, Kind, Column, ImageText);
}

void TBaseVirtualTree::GetImageIndex(TVTPaintInfo& Info, TVTImageKind Kind, TVTImageInfoIndex InfoIndex,
                                     TCustomImageList* DefaultImages) {
  TVTImageInfo& Image = Info.ImageInfo[static_cast<int>(InfoIndex)];
  // Preset to -1 so that a node for which no handler sets an index has no image.
  Image.Index = -1;
  Image.Ghosted = false;
  TCustomImageList* List = DoGetImageIndex(Info.Node, Kind, Info.Column, Image.Ghosted, Image.Index);
  Image.Images = List != nullptr ? List : DefaultImages;
}

bool TBaseVirtualTree::HasImage(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column) {
  if (Node == nullptr) return false;
  // The node is initialised before the handlers are asked about it, as PaintTree does for rows it
  // paints.
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  bool Ghosted = false;
  int32_t Index = -1;
  DoGetImageIndex(Node, Kind, Column, Ghosted, Index);
  return Index >= 0;
}

// Draws one image of the cell and, on request, an overlay at the same position. The overlay is
// looked up here, and its index is reset otherwise so that none remains from an earlier image.
// Overlays are drawn without an effect, even on a disabled node.
void TBaseVirtualTree::PaintImage(TVTPaintInfo& Info, TVTImageInfoIndex InfoIndex, bool DoOverlay) {
  TVTImageInfo& Overlay = Info.ImageInfo[static_cast<int>(ixOverlay)];
  if (DoOverlay) GetImageIndex(Info, ikOverlay, ixOverlay, FImages);
  else Overlay.Index = -1;
  const TVTImageInfo& Image = Info.ImageInfo[static_cast<int>(InfoIndex)];
  const TVirtualNodeStates States = Info.Node->States;
  TTreeDrawEffect Effect = deNormal;
  // Disabled comes before any shading. Shading needs toUseBlendedImages and focus, or
  // toGhostedIfUnfocused, and then applies to ghosted images and to selected nodes whose selection
  // is neither full-row nor grid style.
  if (States.Contains(vsDisabled) || !Enabled()) {
    Effect = deDisabled;
  } else if (FOptions.PaintOptions.Contains(toUseBlendedImages) &&
             (Focused() || FOptions.PaintOptions.Contains(toGhostedIfUnfocused)) &&
             (Image.Ghosted || (States.Contains(vsSelected) && !FOptions.SelectionOptions.Contains(toFullRowSelect) &&
                                !FOptions.MiscOptions.Contains(toGridExtensions)))) {
    Effect = deShadowed;
  }
  // A state image is drawn at the width its room in the cell was reserved with.
  const float Scale = static_cast<float>(FBackingScale);
  ImageCache().Draw(*Info.Canvas, Image.Images, ImageSizeOf(Image.Images, GetImagesWidth(Image.Images)).cx, Scale,
                    Image.Index, Image.XPos, Image.YPos, Effect);
  if (Overlay.Index >= 0)
    ImageCache().Draw(*Info.Canvas, Overlay.Images, ImageSizeOf(Overlay.Images, FImagesWidth).cx, Scale, Overlay.Index,
                      Image.XPos, Image.YPos, deNormal);
}

// ---- Column auto-fit --------------------------------------------------------------------------

int32_t TBaseVirtualTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth) {
  const bool Valid = FHeader->Columns().IsValidColumn(Column);
  if (OperationCanceled()) return Valid ? FHeader->Columns().GetItem(Column)->Width() : 0;
  StartOperation(okGetMaxColumnWidth);
  // Ends the operation on each way out, including an exception from a handler, so the start above
  // always has its counterpart.
  struct TEnd {
    TBaseVirtualTree& T;
    ~TEnd() { T.EndOperation(okGetMaxColumnWidth); }
  } End{*this};
  int32_t Result = 0;
  if (OnBeforeGetMaxColumnWidth) OnBeforeGetMaxColumnWidth(FHeader.get(), Column, UseSmartColumnWidth);
  const int32_t StateImageOffs = FStateImages != nullptr ? GetRealStateImagesWidth() + 2 : 0;
  const int32_t CheckOffs = GetRealCheckImagesWidth() + 2;
  PVirtualNode Node, Stop = nullptr;
  // Smart mode measures just the rows in view: Stop is the row after the one at the bottom edge.
  // If the rows end before that edge, Stop stays null and the loop runs to the last node.
  if (UseSmartColumnWidth) {
    int32_t Top = 0;
    Node = InternalGetNodeAt(0, 0, true, Top);
    PVirtualNode Bottom = InternalGetNodeAt(0, std::max(0, RowsClientHeight() - 1), true, Top);
    if (Bottom != nullptr) Stop = GetNextVisible(Bottom, true);
  } else {
    Node = GetFirstVisible(nullptr, true);
  }
  // An invalid column stands for a tree without columns, whose single cell carries indent and
  // check boxes like the main column.
  const bool Main = Column == FHeader->MainColumn() || !Valid;
  const bool FixedIndent = FOptions.PaintOptions.Contains(toFixedIndent);
  int32_t TextLeft = 0;
  bool WithCheck = false;
  if (Main && Node != nullptr) {
    if (FixedIndent)
      TextLeft = static_cast<int32_t>(FIndent);
    else
      TextLeft = static_cast<int32_t>(FIndent) *
                 static_cast<int32_t>(GetNodeLevel(Node) + (FOptions.PaintOptions.Contains(toShowRoot) ? 1 : 0));
    WithCheck = FOptions.MiscOptions.Contains(toCheckSupport);
  }
  TextLeft += FMargin;
  bool ImageSeen = false;
  while (Node != nullptr && !OperationCanceled()) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    int32_t Current = TextLeft;
    if (WithCheck && Node->CheckType != ctNone) Current += CheckOffs;
    if (FImages != nullptr) {
      // Once one node has shown an image, the following rows reserve its width without asking
      // again. State images are checked for each node.
      if (!ImageSeen) ImageSeen = HasImage(Node, ikNormal, Column);
      if (ImageSeen) Current += GetNodeImageSize(Node).cx + 2;
    }
    if (FStateImages != nullptr && HasImage(Node, ikState, Column)) Current += StateImageOffs;
    const int32_t NodeWidth = DoGetNodeWidth(Node, Column, nullptr) + DoGetNodeExtraWidth(Node, Column, nullptr) +
                              DoGetCellContentMargin(Node, Column, ccmtAllSides, nullptr).X;
    Result = std::max(Result, Current + NodeWidth);
    PVirtualNode Next = GetNextVisible(Node, true);
    if (Next == Stop) break;
    if (Main && !FixedIndent && Next != nullptr)
      TextLeft += CountLevelDifference(Node, Next) * static_cast<int32_t>(FIndent);
    Node = Next;
  }
  // One pixel is added for the vertical grid line, which PaintTree takes from the right side of
  // the cell.
  if (FOptions.PaintOptions.Contains(toShowVertGridLines)) ++Result;
  if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(FHeader.get(), Column, Result);
  return Result;
}
