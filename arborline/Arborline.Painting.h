// What the tree's painting shares: its colour set TVTColors (system colours by default, so a
// dark desktop theme is followed without a switch in the tree) and the conversions from the
// widget layer's colours, fonts and alignments onto the drawing canvas the tree paints with.
// The program's views use TreeColor for their own cell painting too. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/Widgets.Backend.h"
#include "base/Base.Rect.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/widgets/Widgets.Controls.h"

class TBaseVirtualTree;
class TCustomImageList;

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

using enum TAlignment;
enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
using enum TBiDiMode;

// The alignment as a right-to-left reader sees it (left and right swap).
TAlignment ChangeBiDiModeAlignment(TAlignment Alignment);

// The tree's 19 colours; an entry is painted as set (system colours resolve at every use).
class TVTColors {
 public:
  enum TIndex : uint8_t {
    DisabledColorIndex, DropMarkColorIndex, DropTargetColorIndex, FocusedSelectionColorIndex,
    GridLineColorIndex, TreeLineColorIndex, UnfocusedSelectionColorIndex, BorderColorIndex, HotColorIndex,
    FocusedSelectionBorderColorIndex, UnfocusedSelectionBorderColorIndex, DropTargetBorderColorIndex,
    SelectionRectangleBlendColorIndex, SelectionRectangleBorderColorIndex, HeaderHotColorIndex,
    SelectionTextColorIndex, UnfocusedColorIndex, OddRowColorIndex, EvenRowColorIndex, ColorCount
  };
  static const std::array<TColor, ColorCount> Defaults;

  explicit TVTColors(TBaseVirtualTree* Owner);
  TColor GetColor(TIndex Index) const { return FColors[Index]; }
  // Stores a changed colour and repaints the owner (the frame alone for BorderColor).
  void SetColor(TIndex Index, TColor Value);
  // Copies every entry and repaints the owner unless it is inside an update batch.
  void Assign(const TVTColors& Source);

  TColor DisabledColor() const { return FColors[DisabledColorIndex]; }
  TColor DropMarkColor() const { return FColors[DropMarkColorIndex]; }
  TColor DropTargetColor() const { return FColors[DropTargetColorIndex]; }
  TColor DropTargetBorderColor() const { return FColors[DropTargetBorderColorIndex]; }
  TColor FocusedSelectionColor() const { return FColors[FocusedSelectionColorIndex]; }
  TColor FocusedSelectionBorderColor() const { return FColors[FocusedSelectionBorderColorIndex]; }
  TColor GridLineColor() const { return FColors[GridLineColorIndex]; }
  TColor TreeLineColor() const { return FColors[TreeLineColorIndex]; }
  TColor UnfocusedSelectionColor() const { return FColors[UnfocusedSelectionColorIndex]; }
  TColor UnfocusedSelectionBorderColor() const { return FColors[UnfocusedSelectionBorderColorIndex]; }
  TColor BorderColor() const { return FColors[BorderColorIndex]; }
  TColor HotColor() const { return FColors[HotColorIndex]; }
  TColor SelectionRectangleBlendColor() const { return FColors[SelectionRectangleBlendColorIndex]; }
  TColor SelectionRectangleBorderColor() const { return FColors[SelectionRectangleBorderColorIndex]; }
  TColor HeaderHotColor() const { return FColors[HeaderHotColorIndex]; }
  TColor SelectionTextColor() const { return FColors[SelectionTextColorIndex]; }
  TColor UnfocusedColor() const { return FColors[UnfocusedColorIndex]; }
  TColor OddRowColor() const { return FColors[OddRowColorIndex]; }
  TColor EvenRowColor() const { return FColors[EvenRowColorIndex]; }
  void SetOddRowColor(TColor V) { SetColor(OddRowColorIndex, V); }
  void SetEvenRowColor(TColor V) { SetColor(EvenRowColorIndex, V); }

  // The tree's own colour (clWindow unless set), its font colour (clWindowText unless set) and its
  // header font colour (clBtnText unless set).
  TColor BackgroundColor() const;
  TColor NodeFontColor() const;
  TColor HeaderFontColor() const;

 private:
  TBaseVirtualTree* FOwner;
  std::array<TColor, ColorCount> FColors;
};

// The widget colour resolved to RGB (system colours take their current value) with Alpha.
// clDefault and clNone have no RGB value: they give black at that alpha.
TBriselWebColor TreeColor(TColor Color, uint8_t Alpha);
// Puts Font on the canvas: "default" names the desktop's interface font ("system-ui"), a size
// of 0 the desktop's 10 points; the size is converted to pixels at PixelsPerInch.
void TreeFont(TBriselDrawingCanvas& Canvas, const TFont& Font, int32_t PixelsPerInch = 96);
// The reverse: a widget font from the canvas font.
void TreeNativeFont(TFont& Font, const TBriselDrawingCanvas& Canvas);
// Fills R with the brush colour on the underlying canvas, whatever the brush style.
void TreeFill(TBriselDrawingCanvas& Canvas, const TRect& R);
// A one-pixel outline on the inside edge of R, solid or dotted; pen and brush are put back.
void TreeFrame(TBriselDrawingCanvas& Canvas, const TRect& R, const TBriselWebColor& Color, bool Dotted);
// Clips the canvas to R (device pixels, integral edges).
void TreeClip(TBriselDrawingCanvas& Canvas, const TRect& R);
// Saves the canvas state now and restores it on the way out, also when painting throws.
class [[nodiscard]] TTreeCanvasState {
 public:
  explicit TTreeCanvasState(TBriselDrawingCanvas& Canvas) : FCanvas(Canvas) { FCanvas.SaveState(); }
  ~TTreeCanvasState() { FCanvas.RestoreState(); }
  TTreeCanvasState(const TTreeCanvasState&) = delete;
  TTreeCanvasState& operator=(const TTreeCanvasState&) = delete;

 private:
  TBriselDrawingCanvas& FCanvas;
};
// Layout options for a cell or caption: ellipsis on, vertically centred.
TBriselTextLayoutOptions TreeTextOptions(TAlignment Alignment, TBiDiMode BiDiMode, bool WordWrap);

// How an image-list picture is drawn: as it is, greyed and faded (disabled), or faded (ghosted).
// The values are those the widget layer's draw effects have.
enum class TTreeDrawEffect : uint8_t { deNormal = 0, deDisabled = 1, deShadowed = 3 };
using enum TTreeDrawEffect;

// TTreeImageCache: image-list pictures turned into canvas images once and drawn from then on.
// One per tree (bound to the canvas of its paint bitmap). An entry lives until its list changes
// or goes away, its picture's bytes change, or the cache is cleared. Main thread only.
class TTreeImageCache : public TComponent {
 public:
  // Canvas makes and frees the images; it must outlive the cache.
  explicit TTreeImageCache(TBriselCanvas* Canvas);
  ~TTreeImageCache() override;

  // Picture Index of List, Width × (the list's proportional height) logical pixels at (X, Y),
  // made from the list's picture at Width × Scale pixels. Nothing for a null list, a width of
  // 0 or less, or an index outside the list.
  void Draw(TBriselDrawingCanvas& Canvas, TCustomImageList* List, int32_t Width, float Scale, int32_t Index, int32_t X,
            int32_t Y, TTreeDrawEffect Effect);
  // Frees every canvas image.
  void Clear();
  int32_t EntryCount() const { return static_cast<int32_t>(FEntries.size()); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TTreeImageEntry {
    uint64_t Handle = 0;
    std::vector<uint8_t> Pixels;  // the list's picture bytes the image was made from
  };
  void Unlink(TCustomImageList* List);

  TBriselCanvas* FCanvas;
  std::map<std::string, TTreeImageEntry> FEntries;
  std::vector<TCustomImageList*> FLists;  // lists whose changes clear the cache
};
