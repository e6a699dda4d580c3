// The header strip of the tree and its columns. TVirtualTreeColumns keeps the columns in their
// creation order (their Index) and separately in display order (FPositionToIndex, with every
// column's Position the inverse), and each column's FLeft, the summed widths of the visible
// columns before it. TVTHeader owns the collection, keeps its height within limits, the main
// and the sort column valid, and handles what the mouse does over the header: hot captions,
// clicks that may sort, splitter tracking for widths and the height, and column dragging.
// It paints into an off-screen bitmap of its own that is copied to the tree in one step.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arborline/Arborline.Painting.h"
#include "base/Base.Rect.h"
#include "base/Base.Set.h"
#include "platform/widgets/Widgets.Controls.h"

class TBaseVirtualTree;
class TBriselBitmap;
class TVTHeader;
class TVirtualTreeColumns;
enum class TSortDirection : uint8_t;
enum class TCheckType : uint8_t;
enum class TCheckState : uint8_t;

using TColumnPosition = uint32_t;
using TIndexArray = std::vector<int32_t>;

enum class TVTColumnOption : uint8_t {
  coAllowClick, coDraggable, coEnabled, coParentBidiMode, coParentColor, coResizable, coShowDropMark, coVisible,
  coAutoSpring, coFixed, coSmartResize, coAllowFocus, coWrapCaption, coUseCaptionAlignment, coEditable
};
using enum TVTColumnOption;
using TVTColumnOptions = TSet<TVTColumnOption, uint16_t>;
inline constexpr TVTColumnOptions DEFAULTCOLUMNOPTIONS{coAllowClick,  coDraggable,    coEnabled,  coParentBidiMode,
                                                       coParentColor, coResizable,    coShowDropMark, coVisible,
                                                       coAllowFocus,  coEditable};

enum class TVirtualTreeColumnStyle : uint8_t { vsText, vsOwnerDraw };
using enum TVirtualTreeColumnStyle;
enum class TVTHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
using enum TVTHeaderColumnLayout;

class TVirtualTreeColumn {
 public:
  explicit TVirtualTreeColumn(TVirtualTreeColumns* Collection);
  // Leaves the position array and shifts every stored column index above this one down.
  virtual ~TVirtualTreeColumn();
  TVirtualTreeColumn(const TVirtualTreeColumn&) = delete;
  TVirtualTreeColumn& operator=(const TVirtualTreeColumn&) = delete;

  TVirtualTreeColumns* Collection() const { return FCollection; }
  int32_t Index() const;
  TBaseVirtualTree* Tree() const;

  virtual std::string GetText() const { return FText; }
  virtual void SetText(const std::string& Value);
  std::string Text() const { return GetText(); }
  const std::string& CaptionText() const { return FCaptionText; }
  std::string Hint;
  std::string GroupText;

  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  // The narrowest width at which the header shows the whole caption on one line, with the sort
  // arrow beside it when WithSortGlyph (its check box is not counted).
  int32_t CaptionFitWidth(bool WithSortGlyph) const;
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t Value);
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  TColumnPosition Position() const { return FPosition; }
  void SetPosition(TColumnPosition Value);
  TVTColumnOptions Options() const { return FOptions; }
  void SetOptions(TVTColumnOptions Value);
  bool Visible() const { return FOptions.Contains(coVisible); }
  void SetVisible(bool Value);
  bool Fixed() const { return FOptions.Contains(coFixed); }
  void SetFixed(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // CaptionAlignment when coUseCaptionAlignment is set, else Alignment.
  TAlignment CaptionAlignment() const;
  void SetCaptionAlignment(TAlignment Value);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  TVTHeaderColumnLayout Layout() const { return FLayout; }
  void SetLayout(TVTHeaderColumnLayout Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value);
  TVirtualTreeColumnStyle Style() const { return FStyle; }
  void SetStyle(TVirtualTreeColumnStyle Value);
  bool CheckBox() const { return FCheckBox; }
  void SetCheckBox(bool Value);
  TCheckType CheckType() const { return FCheckType; }
  void SetCheckType(TCheckType Value);
  TCheckState CheckState() const { return FCheckState; }
  void SetCheckState(TCheckState Value);
  TSortDirection DefaultSortDirection;
  int64_t Tag = 0;

  int32_t FLeft = 0;
  int32_t FLastWidth = 0;
  bool FResizeToggle = false;
  float FSpringRest = 0;
  TRect FImageRect;
  bool FHasImage = false;

  // FLeft, less the horizontal scroll offset unless the column is visible and fixed.
  int32_t GetLeft() const;
  void GetAbsoluteBounds(int32_t& Left, int32_t& Right) const;
  virtual TRect GetRect() const;
  std::string GetDisplayName() const;
  void ParentBiDiModeChanged();
  void ParentColorChanged();
  void RestoreLastWidth();
  virtual void Assign(const TVirtualTreeColumn& Source);
  virtual bool Equals(const TVirtualTreeColumn& Other) const;
  // Places glyph, sort arrow and text inside a caption cell.
  void ComputeHeaderLayout(TBriselDrawingCanvas& Canvas, const TRect& Client, bool UseHeaderGlyph, bool UseSortGlyph,
                           TPoint& HeaderGlyphPos, TPoint& SortGlyphPos, TSize& SortGlyphSize, TRect& TextBounds);

 protected:
  // Reaches the collection's Update; the column's caption is repainted.
  void Changed();

 private:
  friend class TVirtualTreeColumns;
  friend class TVTHeader;
  TVirtualTreeColumns* FCollection;
  std::string FText, FCaptionText;
  int32_t FWidth = 0, FMinWidth = 10, FMaxWidth = 10000;
  TColumnPosition FPosition = 0;
  TVTColumnOptions FOptions = DEFAULTCOLUMNOPTIONS;
  TAlignment FAlignment = taLeftJustify, FCaptionAlignment = taLeftJustify;
  TBiDiMode FBiDiMode = bdLeftToRight;
  TColor FColor = clWindow;
  int32_t FImageIndex = -1;
  TVTHeaderColumnLayout FLayout = blGlyphLeft;
  int32_t FMargin = 4, FSpacing = 3;
  TVirtualTreeColumnStyle FStyle = vsText;
  bool FCheckBox = false;
  TCheckType FCheckType;
  TCheckState FCheckState;
};

class TVirtualTreeColumns {
 public:
  explicit TVirtualTreeColumns(TVTHeader* AOwner);
  virtual ~TVirtualTreeColumns();
  TVirtualTreeColumns(const TVirtualTreeColumns&) = delete;
  TVirtualTreeColumns& operator=(const TVirtualTreeColumns&) = delete;

  TVTHeader* Header() const { return FHeader; }
  TBaseVirtualTree* Tree() const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EVirtualTreeError for an index outside 0 .. Count - 1.
  TVirtualTreeColumn* GetItem(int32_t Index) const;
  TVirtualTreeColumn* operator[](int32_t Index) const { return GetItem(Index); }
  virtual TVirtualTreeColumn* Add();
  // Deletes one column (its index shifts every later one down).
  void Delete(int32_t Index);
  virtual void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool IsValidColumn(int32_t Column) const { return Column >= 0 && Column < Count(); }
  int32_t DefaultWidth() const { return FDefaultWidth; }
  void SetDefaultWidth(int32_t Value) { FDefaultWidth = Value; }

  int32_t ColumnFromPosition(TPoint P, bool Relative = true) const;
  int32_t ColumnFromPosition(TColumnPosition PositionIndex) const;
  int32_t GetColumnAndBounds(TPoint P, int32_t& ColumnLeft, int32_t& ColumnRight, bool Relative = true) const;
  void GetColumnBounds(int32_t Column, int32_t& Left, int32_t& Right) const;
  int32_t GetFirstVisibleColumn(bool ConsiderAllowFocus = false) const;
  int32_t GetLastVisibleColumn(bool ConsiderAllowFocus = false) const;
  int32_t GetFirstColumn() const;
  int32_t GetNextColumn(int32_t Column) const;
  int32_t GetPreviousColumn(int32_t Column) const;
  int32_t GetNextVisibleColumn(int32_t Column, bool ConsiderAllowFocus = false) const;
  int32_t GetPreviousVisibleColumn(int32_t Column, bool ConsiderAllowFocus = false) const;
  int32_t GetVisibleFixedWidth() const;
  int32_t GetVisibleColumns(std::vector<int32_t>& Columns) const;
  int32_t TotalWidth() const;
  int32_t GetScrollWidth() const;
  void ResizeColumn(int32_t Column, int32_t NewWidth);
  const TIndexArray& PositionToIndex() const { return FPositionToIndex; }

  void InitializePositionArray();
  void UpdatePositions(bool Force = false);
  void FixPositions();
  void ReorderColumns(bool RTL);
  void AdjustPosition(TVirtualTreeColumn* Column, TColumnPosition NewPosition);
  void AdjustAutoSize(int32_t CurrentIndex, bool Force = false);
  // After a change of Item (null: of the whole collection).
  virtual void Update(TVirtualTreeColumn* Item);
  void Assign(const TVirtualTreeColumns& Source);
  bool Equals(const TVirtualTreeColumns& Other) const;

  // Header interaction state (the header's mouse handling updates it).
  int32_t FHoverIndex, FDownIndex, FTrackIndex, FClickIndex, FDragIndex, FDropTarget;
  bool FCheckBoxHit = false;
  bool FDropBefore = false;
  bool FNeedPositionsFix = false;
  bool FClearing = false;

  bool CanSplitterResize(TPoint P, int32_t Column) const;
  virtual bool DoCanSplitterResize(TPoint P, int32_t Column, bool Allowed) const;
  virtual void HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick);
  int32_t AdjustDownColumn(TPoint P);
  bool AdjustHoverColumn(TPoint P);

  // Paints the header into R of the tree's widget canvas through the header bitmap; HOffset is
  // the negative horizontal scroll offset. An empty R paints nothing.
  virtual void PaintHeader(TCanvas& TargetCanvas, const TRect& R, int32_t HOffset);
  // Paints the columns that R (unscrolled header coordinates) covers, R's corner at Target.
  virtual void PaintHeader(TBriselDrawingCanvas& Canvas, const TRect& R, TPoint Target, int32_t RTLOffset);
  void DrawButtonText(TBriselDrawingCanvas& Canvas, const std::string& Caption, const TRect& Bounds, bool Enabled,
                      bool Hot, const TBriselTextLayoutOptions& TextOptions);
  TBriselBitmap* HeaderBitmap() const { return FHeaderBitmap.get(); }

 private:
  friend class TVirtualTreeColumn;
  friend class TVTHeader;
  void DrawHeaderBackground(TBriselDrawingCanvas& Canvas, const TRect& R, bool Hover, bool Down, bool RightBorder);
  void PaintGroupRow(TBriselDrawingCanvas& Canvas, const TRect& R, TPoint Target, int32_t RTLOffset,
                     const TRect& RHeader);
  void PaintColumnCaption(TBriselDrawingCanvas& Canvas, TVirtualTreeColumn& Column, const TRect& ItemRect,
                          bool Advanced, bool OwnerDraw);
  void RemoveColumn(TVirtualTreeColumn* Column);

  TVTHeader* FHeader;
  std::vector<std::unique_ptr<TVirtualTreeColumn>> FItems;
  TIndexArray FPositionToIndex;
  int32_t FDefaultWidth = 50;
  int32_t FUpdateCount = 0;
  std::unique_ptr<TBriselBitmap> FHeaderBitmap;
};

// How an auto-fit measures a column: only the rows in view (smaAllColumns), every visible row
// (smaNoColumn), or as the column's coSmartResize says (smaUseColumnOption).
enum class TArborlineAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };
using enum TArborlineAutoFitType;

enum class TVTHeaderOption : uint8_t {
  hoAutoResize, hoColumnResize, hoDblClickResize, hoDrag, hoGroupView, hoHotTrack, hoOwnerDraw, hoShowHint,
  hoShowImages, hoShowSortGlyphs, hoVisible, hoAutoSpring, hoFullRepaintOnResize, hoHeightResize,
  hoHeightDblClickResize, hoHeaderClickAutoSort
};
using enum TVTHeaderOption;
using TVTHeaderOptions = TSet<TVTHeaderOption, uint16_t>;
enum class TVTHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };
using enum TVTHeaderStyle;
enum class TVTHeaderState : uint8_t {
  hsAutoSizing, hsColumnDragging, hsColumnDragPending, hsDragging, hsWidthTracking, hsWidthTrackPending,
  hsHeightTracking, hsHeightTrackPending, hsResizingColumns, hsRescaling, hsRescaleNeeded
};
using enum TVTHeaderState;
using TVTHeaderStates = TSet<TVTHeaderState, uint16_t>;
enum class TVTHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using enum TVTHeaderHitPosition;
using TVTHeaderHitPositions = TSet<TVTHeaderHitPosition, uint8_t>;

struct TVTHeaderHitInfo {
  int32_t X = 0, Y = 0;
  TMouseButton Button = TMouseButton::mbLeft;
  TShiftState Shift;
  int32_t Column = -1;
  TVTHeaderHitPositions HitPosition;
};

enum class TVTDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };
using enum TVTDropMarkMode;

struct THeaderPaintInfo {
  TBriselDrawingCanvas* Canvas = nullptr;
  TVirtualTreeColumn* Column = nullptr;
  TRect PaintRect, TextRect;
  bool Hover = false, Pressed = false, Enabled = false, ShowGlyph = false, ShowSortGlyph = false, RightBorder = false;
  TVTDropMarkMode DropMark = dmmNone;
  TPoint GlyphPos, SortGlyphPos;
};
enum class THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText };
using enum THeaderPaintElement;
using THeaderPaintElements = TSet<THeaderPaintElement, uint8_t>;

// Limits of the fixed columns' total width and of the header height, in percent of the tree
// (0 = none).
class TVTFixedAreaConstraints {
 public:
  uint8_t MaxHeightPercent() const { return FValues[0]; }
  uint8_t MaxWidthPercent() const { return FValues[1]; }
  uint8_t MinHeightPercent() const { return FValues[2]; }
  uint8_t MinWidthPercent() const { return FValues[3]; }
  // Index 0 .. 3 in the order above; a maximum pulls its minimum down to it, a minimum pushes
  // its maximum up.
  void SetConstraints(int32_t Index, uint8_t Value);
  void Assign(const TVTFixedAreaConstraints& Source);
  std::function<void()> OnChange;

 private:
  uint8_t FValues[4] = {0, 0, 0, 0};
};

// What reaches the header from the tree's input handling.
enum class TVTHeaderMessageKind : uint8_t {
  hmSize, hmKillFocus, hmKeyEscape, hmMouseMove, hmLButtonDown, hmLButtonUp, hmLButtonDblClk, hmRButtonDown,
  hmRButtonUp, hmRButtonDblClk, hmMButtonDown, hmMButtonUp, hmMButtonDblClk, hmMouseLeave, hmParentFontChanged
};
using enum TVTHeaderMessageKind;
struct TVTHeaderMessage {
  TVTHeaderMessageKind Kind = hmMouseMove;
  TPoint P;  // client coordinates of the tree
  TShiftState Shift;
  int32_t Result = 0;
};

class TVTHeader {
 public:
  explicit TVTHeader(TBaseVirtualTree* AOwner);
  virtual ~TVTHeader();
  TVTHeader(const TVTHeader&) = delete;
  TVTHeader& operator=(const TVTHeader&) = delete;

  TBaseVirtualTree* Tree() const { return FOwner; }
  TVirtualTreeColumns& Columns() const { return *FColumns; }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  int32_t DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int32_t Value);
  int32_t MinHeight() const { return FMinHeight; }
  void SetMinHeight(int32_t Value);
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t Value);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  TVTHeaderOptions Options() const { return FOptions; }
  void SetOptions(TVTHeaderOptions Value);
  TVTHeaderStyle Style() const { return FStyle; }
  void SetStyle(TVTHeaderStyle Value);
  TColor Background() const { return FBackground; }
  void SetBackground(TColor Value);
  int32_t AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(int32_t Value);
  int32_t MainColumn() const { return FColumns->Count() > 0 ? FMainColumn : -1; }
  void SetMainColumn(int32_t Value);
  int32_t SortColumn() const { return FSortColumn; }
  void SetSortColumn(int32_t Value);
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection Value);
  TVTFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }
  TVTHeaderStates States() const { return FStates; }
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  bool UseColumns() const { return FColumns->Count() > 0; }

  bool AllowFocus(int32_t Column) const;
  bool HasColumnGroups() const;
  bool InHeader(TPoint P) const;
  bool InHeaderSplitterArea(TPoint P) const;
  virtual bool CanSplitterResize(TPoint P) const;
  virtual bool DetermineSplitterIndex(TPoint P);
  // True when the header handled the message; the tree does not handle it further then.
  virtual bool HandleMessage(TVTHeaderMessage& Message);
  void Invalidate(TVirtualTreeColumn* Column, bool ExpandToBorder = false);
  void InvalidateGroupColumn(int32_t Column);
  virtual void RecalculateHeader();
  void RescaleHeader();
  virtual void ChangeScale(int32_t M, int32_t D);
  virtual void AutoAdjustLayout(double XProportion, double YProportion);
  virtual void Assign(const TVTHeader& Source);
  int32_t ResizeColumns(int32_t ChangeBy, int32_t RangeStartCol, int32_t RangeEndCol, TVTColumnOptions Options);
  void UpdateMainColumn();
  void UpdateSpringColumns();
  void RestoreColumns();
  // Fits the columns at display positions RangeStartCol .. RangeEndCol (a negative end: to the
  // last) to their widest content; hidden and fixed-width columns are left alone.
  virtual void AutoFitColumns(TArborlineAutoFitType AutoFitType = smaUseColumnOption, int32_t RangeStartCol = -1,
                              int32_t RangeEndCol = -1);
  virtual bool DoBeforeAutoFitColumn(int32_t Column, TArborlineAutoFitType& AutoFitType);
  virtual void DoAfterAutoFitColumn(int32_t Column);
  TPoint TrackPoint() const { return FTrackPoint; }
  // Pixels the pointer must move before a column drag starts.
  int32_t DragThreshold = 5;

  virtual void DoSetSortColumn(int32_t Value);
  virtual bool DoHeightTracking(TPoint& P, TShiftState Shift);
  virtual bool DoHeightDblClickResize(TPoint& P, TShiftState Shift);
  virtual bool DoColumnWidthTracking(int32_t Column, TShiftState Shift, TPoint& TrackPoint, TPoint P);
  virtual bool DoColumnWidthDblClickResize(int32_t Column, TPoint P, TShiftState Shift);
  virtual void DoBeforeColumnWidthTracking(int32_t Column, TShiftState Shift);
  virtual void DoAfterColumnWidthTracking(int32_t Column);
  virtual void DoBeforeHeightTracking(TShiftState Shift);
  virtual void DoAfterHeightTracking();
  virtual bool DoCanSplitterResize(TPoint P, bool Allowed) const;

 private:
  friend class TVirtualTreeColumns;
  friend class TVirtualTreeColumn;
  friend class TBaseVirtualTree;
  bool HandleHeaderMouseMove(TVTHeaderMessage& Message);
  bool OnColumnSplitter(TPoint P);
  void PrepareDrag(TPoint P, TPoint Start);
  void DragTo(TPoint P);
  void FinishDrop(TPoint ClientP);
  void EndTracking(TVTHeaderMessage& Message);
  void FixedAreaConstraintsChanged();
  bool IsLoading() const;

  TBaseVirtualTree* FOwner;
  std::unique_ptr<TVirtualTreeColumns> FColumns;
  int32_t FHeight = 25, FDefaultHeight = 25, FMinHeight = 10, FMaxHeight = 10000;
  TFont FFont;
  bool FParentFont = false;
  TVTHeaderOptions FOptions{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs};
  TVTHeaderStyle FStyle = hsFlatButtons;
  TColor FBackground = clBtnFace;
  int32_t FAutoSizeIndex = 0;
  int32_t FMainColumn = -1;
  int32_t FSortColumn = -1;
  TSortDirection FSortDirection;
  int32_t FImagesWidth = 0;
  TVTFixedAreaConstraints FFixedAreaConstraints;
  int32_t FLastWidth = 0;
  TVTHeaderStates FStates;
  TPoint FDragStart, FTrackPoint;
  TShiftState FLastShift;  // of the message being handled, for click records
};
