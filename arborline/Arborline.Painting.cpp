/*
 * Turns the tree's colour settings, widget fonts and rectangles into what the drawing canvas
 * takes, and keeps image-list pictures as ready canvas images. Colours stay symbolic in TVTColors
 * and become RGB when they pass through TreeColor. TreeFrame puts back the pen and brush style it
 * changes, while TreeFont and TreeClip leave their changes on the canvas for the drawing that
 * follows. TTreeImageCache::Draw looks a picture up, builds it when missing or stale, then draws
 * it; a change or removal of a linked list empties the cache.
 */
#include "arborline/Arborline.Painting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "arborline/Arborline.Core.h"
#include "arborline/Arborline.Header.h"
#include "base/Base.Ascii.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "platform/widgets/Widgets.ImgList.h"

// Centred text stays as it is, and applying the swap twice gives the first alignment back.
TAlignment ChangeBiDiModeAlignment(TAlignment Alignment) {
  switch (Alignment) {
    case taLeftJustify: return taRightJustify;
    case taRightJustify: return taLeftJustify;
    default: return Alignment;
  }
}

// The entries are positional and must follow TIndex: the eighth, clBtnFace, is BorderColorIndex,
// and the two clNone at the end are the odd and even row colours.
const std::array<TColor, TVTColors::ColorCount> TVTColors::Defaults = {
    clGrayText,  clHighlight, clHighlight,   clHighlight, clGrayText, clGrayText, clBtnFace,
    clBtnFace,   clWindowText, clHighlight,  clBtnFace,   clHighlight, clHighlight, clHighlight,
    clGrayText,  clHighlightText, clBtnFace, clNone,      clNone};

TVTColors::TVTColors(TBaseVirtualTree* Owner) : FOwner(Owner), FColors(Defaults) {}

void TVTColors::SetColor(TIndex Index, TColor Value) {
  if (FColors[Index] == Value) return;
  FColors[Index] = Value;
  // The colour is already stored here, so a tree that is still loading or has no window yet loses
  // nothing by skipping the repaint.
  if (FOwner == nullptr || FOwner->ComponentState().Contains(TComponentStateEnum::csLoading) ||
      !FOwner->HandleAllocated())
    return;
  // The frame is drawn by the window system, not by the tree's paint.
  if (Index == BorderColorIndex) FOwner->RedrawFrame();
  else FOwner->Invalidate();
}

// Takes over the colours alone; FOwner stays, so the two objects remain tied to their own trees.
void TVTColors::Assign(const TVTColors& Source) {
  FColors = Source.FColors;
  if (FOwner != nullptr && FOwner->UpdateCount() == 0) FOwner->Invalidate();
}

// The answer may still be a system colour, so it needs TreeColor before it can be painted with.
TColor TVTColors::BackgroundColor() const {
  if (FOwner == nullptr) return clWindow;
  const TColor C = FOwner->Color();
  return C == clDefault || C == clNone ? clWindow : C;
}

// A font without a colour of its own takes the theme's text colour, so text stays readable on a
// dark theme's background.
TColor TVTColors::NodeFontColor() const {
  const TColor C = FOwner != nullptr ? FOwner->Font().Color : clDefault;
  return C == clDefault || C == clNone ? clWindowText : C;
}

TColor TVTColors::HeaderFontColor() const {
  const TColor C = FOwner != nullptr ? FOwner->Header().Font().Color : clDefault;
  return C == clDefault || C == clNone ? clBtnText : C;
}

// Saves nothing itself: hold a TTreeCanvasState around the call to get the earlier clip back.
void TreeClip(TBriselDrawingCanvas& Canvas, const TRect& R) {
  Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
}

TBriselWebColor TreeColor(TColor Color, uint8_t Alpha) {
  TColor C = ColorToRGB(Color);
  // Tested after ColorToRGB, on the value about to be split, so neither special value reaches Red,
  // Green and Blue.
  if (C == clDefault || C == clNone) C = clBlack;
  return TBriselWebColor::Create(Red(C), Green(C), Blue(C), Alpha);
}

namespace {

constexpr int32_t DesktopFontPoints = 10;

}  // namespace

void TreeFont(TBriselDrawingCanvas& Canvas, const TFont& Font, int32_t PixelsPerInch) {
  std::string Name = Font.Name;
  // The widget layer resolves "default" to the desktop's interface font, which the text layer
  // knows as system-ui.
  if (Name.empty() || AsciiSameText(Name, "default") || AsciiSameText(Name, "default GUI font")) Name = "system-ui";
  // The sign of the size is dropped: -12 and 12 both mean 12 points.
  const int32_t Points = Font.Size != 0 ? std::abs(Font.Size) : DesktopFontPoints;
  // A point is 1/72 inch, so 10 points give 13.33 pixels at 96 per inch and 20 at 144. A
  // resolution of 0 or less counts as 96.
  const float Size = static_cast<float>(Points) * static_cast<float>(PixelsPerInch > 0 ? PixelsPerInch : 96) / 72.0f;
  // clDefault has to be replaced before TreeColor, which would turn it into black and make text
  // unreadable on a dark background.
  const TColor Color = Font.Color == clDefault ? clWindowText : Font.Color;
  Canvas.SetFont(Name, Size, TreeColor(Color, 255), false);
  // The cast by number relies on both style enums listing their first four styles in the same
  // order; a style inserted into one alone would switch on the wrong one.
  for (int I = 0; I < 4; ++I)
    if (Font.Style.Contains(static_cast<TFontStyleEnum>(I))) Canvas.Font.Style.Include(static_cast<TBriselFontStyle>(I));
}

void TreeNativeFont(TFont& Font, const TBriselDrawingCanvas& Canvas) {
  Font.Name = Canvas.Font.Name;
  Font.Size = -static_cast<int32_t>(std::nearbyint(Canvas.Font.Size));
  // Emptied first, so styles the caller's font had before do not survive next to the canvas
  // font's.
  Font.Style = TFontStyles{};
  for (int I = 0; I < 4; ++I)
    if (Canvas.Font.Style.Contains(static_cast<TBriselFontStyle>(I))) Font.Style.Include(static_cast<TFontStyleEnum>(I));
  // Alpha is dropped: a translucent canvas colour comes back as its plain RGB.
  Font.Color = RGBToColor(Canvas.Font.Color.R, Canvas.Font.Color.G, Canvas.Font.Color.B);
}

void TreeFill(TBriselDrawingCanvas& Canvas, const TRect& R) {
  if (Canvas.Canvas() == nullptr) return;
  Canvas.Canvas()->FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                            static_cast<float>(R.Height()), Canvas.Brush.Color);
}

void TreeFrame(TBriselDrawingCanvas& Canvas, const TRect& R, const TBriselWebColor& Color, bool Dotted) {
  const TBriselPen SavedPen = Canvas.Pen;
  const TBriselBrushStyle SavedBrush = Canvas.Brush.Style;
  // Works from its destructor, so pen and brush style come back even if drawing throws. P refers
  // to SavedPen, which is declared earlier and therefore outlives Restore.
  struct TRestore {
    TBriselDrawingCanvas& C;
    const TBriselPen& P;
    TBriselBrushStyle B;
    ~TRestore() {
      C.Pen = P;
      C.Brush.Style = B;
    }
  } Restore{Canvas, SavedPen, SavedBrush};
  Canvas.SetStroke(Color, 1, Dotted ? TBriselPenStyle::bpsDot : TBriselPenStyle::bpsSolid);
  // The half-pixel offset centres the line on pixels. With Left 10 and Width 10 it runs from 10.5
  // to 19.5 and covers pixels 10 to 19, all inside R. The max keeps an empty R from giving a
  // negative size.
  Canvas.Rectangle(static_cast<float>(R.Left) + 0.5f, static_cast<float>(R.Top) + 0.5f,
                   static_cast<float>(std::max(0, R.Width() - 1)), static_cast<float>(std::max(0, R.Height() - 1)));
}

TBriselTextLayoutOptions TreeTextOptions(TAlignment Alignment, TBiDiMode BiDiMode, bool WordWrap) {
  TBriselTextLayoutOptions O;
  O.Init();
  O.WordWrap = WordWrap;
  O.Ellipsis = true;
  O.VertAlign = 5;
  // The alignment goes in as given; left and right are not swapped for a right-to-left mode here,
  // which is what ChangeBiDiModeAlignment is for.
  O.HorzAlign = Alignment == taRightJustify ? 1 : Alignment == taCenter ? 2 : 0;
  // The NoAlign and ReadingOnly modes count as right-to-left reading too.
  O.RightToLeft = BiDiMode != bdLeftToRight ? 1 : 0;
  return O;
}

// ---- Image cache ------------------------------------------------------------------------------

TTreeImageCache::TTreeImageCache(TBriselCanvas* Canvas) : TComponent(nullptr), FCanvas(Canvas) {}

// Unlinking matters as much as freeing: the change callback registered in Draw captures this, and
// a list that outlived the cache would call into a dead object. Each Unlink shortens FLists, which
// ends the loop.
TTreeImageCache::~TTreeImageCache() {
  Clear();
  while (!FLists.empty()) Unlink(FLists.back());
}

// Lists stay linked; their images are built again by the next Draw that needs them.
void TTreeImageCache::Clear() {
  for (auto& [Key, Entry] : FEntries)
    if (FCanvas != nullptr && Entry.Handle != 0) FCanvas->FreeImage(Entry.Handle);
  FEntries.clear();
}

void TTreeImageCache::Unlink(TCustomImageList* List) {
  std::erase(FLists, List);
  List->UnRegisterChanges(this);
  RemoveFreeNotification(List);
}

void TTreeImageCache::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  // The list is going away: its change links went with it, only the entry here is left.
  const auto It = std::find(FLists.begin(), FLists.end(), AComponent);
  if (It == FLists.end()) return;
  // Entries carry no list pointer, so the images of all lists go and the others are rebuilt on
  // demand. Keys contain the list's address, which a later list may reuse, so no entry may outlive
  // its list.
  Clear();
  FLists.erase(It);
}

namespace {

// Straight BGRA picture bytes to the premultiplied bytes a canvas image takes, with the effect.
std::vector<uint8_t> CanvasPixels(const std::vector<uint8_t>& Straight, TTreeDrawEffect Effect) {
  std::vector<uint8_t> Out(Straight.size());
  for (size_t I = 0; I + 3 < Straight.size(); I += 4) {
    unsigned B = Straight[I], G = Straight[I + 1], R = Straight[I + 2], A = Straight[I + 3];
    if (Effect == deDisabled) {
      // The weights add up to 256, so white stays 255, while pure red gives 255 * 54 / 256 = 53.
      const unsigned Grey = (R * 54 + G * 183 + B * 19) / 256;
      B = G = R = Grey;
    }
    // Disabled and shadowed pictures both lose half their opacity: 255 becomes 127. This must
    // precede the multiplication below, which uses the final alpha.
    if (Effect != deNormal) A /= 2;
    // Adding 127 rounds to nearest: 200 at alpha 127 is 25400 / 255 = 99.6 and gives 100, not 99.
    Out[I] = static_cast<uint8_t>((B * A + 127) / 255);
    Out[I + 1] = static_cast<uint8_t>((G * A + 127) / 255);
    Out[I + 2] = static_cast<uint8_t>((R * A + 127) / 255);
    Out[I + 3] = static_cast<uint8_t>(A);
  }
  return Out;
}

}  // namespace

void TTreeImageCache::Draw(TBriselDrawingCanvas& Canvas, TCustomImageList* List, int32_t Width, float Scale,
                           int32_t Index, int32_t X, int32_t Y, TTreeDrawEffect Effect) {
  if (List == nullptr || Width <= 0 || Index < 0 || Index >= List->Count() || FCanvas == nullptr) return;
  // A list is linked once, the first time it is drawn from; the free notification lets
  // Notification drop the pointer before it dangles.
  if (std::find(FLists.begin(), FLists.end(), List) == FLists.end()) {
    FLists.push_back(List);
    List->RegisterChanges(this, [this] { Clear(); });
    FreeNotification(List);
  }
  // The picture is chosen in device pixels but drawn in logical ones: Width 16 at Scale 1.5 asks
  // for 24 pixels and still covers 16 units.
  const int32_t PixelWidth = std::max(1, static_cast<int32_t>(std::nearbyint(static_cast<float>(Width) * Scale)));
  const TBitmap* Picture = List->Resolution(Index, PixelWidth);
  if (Picture == nullptr || Picture->Empty()) return;
  // Keeps the list's proportions: a 16 by 24 list drawn at Width 32 is 48 high. A list without a
  // width gives a square.
  const int32_t Height = List->Width() > 0 ? Width * List->Height() / List->Width() : Width;
  // Sixteen hex digits and the closing null.
  char Identity[17];
  std::snprintf(Identity, sizeof Identity, "%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(List)));
  // Whatever selects different pixels has to be part of the key. List width 16, 24 pixels, index 3
  // and no effect give the address followed by ":16:24:3:0:0".
  const std::string Key = std::string(Identity) + ":" + std::to_string(List->Width()) + ":" +
                          std::to_string(PixelWidth) + ":" + std::to_string(Index) + ":" +
                          std::to_string(static_cast<int>(Effect)) + ":0";
  auto It = FEntries.find(Key);
  // Compares the source bytes on each hit, which catches a picture altered without a change
  // notice. Erasing invalidates It, so it is set to the end to make the next block rebuild.
  if (It != FEntries.end() && It->second.Pixels != Picture->Pixels()) {
    FCanvas->FreeImage(It->second.Handle);
    FEntries.erase(It);
    It = FEntries.end();
  }
  if (It == FEntries.end()) {
    const std::vector<uint8_t> Pixels = CanvasPixels(Picture->Pixels(), Effect);
    const uint64_t Handle = FCanvas->LoadImageFromPixels(Picture->Width(), Picture->Height(), Pixels.data(),
                                                         Picture->Width() * 4);
    // A failed load is not cached, so the next Draw tries again.
    if (Handle == 0) return;
    // Keeps the list's own bytes, not the premultiplied ones, because the check above compares
    // against Picture->Pixels().
    It = FEntries.emplace(Key, TTreeImageEntry{Handle, Picture->Pixels()}).first;
  }
  Canvas.DrawImage(It->second.Handle, static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Width),
                   static_cast<float>(Height));
}
