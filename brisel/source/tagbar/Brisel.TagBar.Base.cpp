/*
 * Keeps a list of coloured tags and turns it into wrapped or scrolling rows of pills that can be
 * painted, clicked, checked, edited in place and deleted. Every change marks the layout stale; it
 * is rebuilt on demand by painting, hit testing or a layout request, and layout, hit test and
 * paint then share the same entries. Input arrives through the Handle methods, which change the
 * tags, the editor state or the scroll offsets and ask for a repaint. The surroundings (size,
 * scale, timers, focus, cursor) are reached through optional Host callbacks. Tags are remembered
 * by ID across events, since handlers may change the list and shift the indexes.
 */
#include "brisel/source/tagbar/Brisel.TagBar.Base.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/Base.Format.h"
#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "platform/system/System.Clock.h"

using enum TBriselTagBarOption;
using enum TBriselTagBarScrollMode;
using enum TBriselTagBarScrollAxis;
using enum TBriselTagEditMode;
using enum TBriselTagHitZone;
using enum TBriselTagPillState;
using enum TBriselTagPillOption;

namespace {

// The add button's colour: the last slot of the default palette (blue grey).
constexpr TBriselWebColor AddButtonColor = TBriselWebColor::Create(96, 125, 139, 255);
// Alpha 170 leaves the ring translucent, so the pill edge or background under it stays visible.
constexpr TBriselWebColor FocusRingColor = TBriselWebColor::Create(51, 153, 255, 170);

// Rounds in the current floating-point mode; in the default one halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
float RoundEven(float V) { return std::nearbyint(V); }

// Rounds and then limits the result, because casting a float outside the int32_t range is
// undefined. NaN and anything at or below -2147483648 become 0, while large values stop at
// 2147483647.
int32_t RoundToInt(float V) {
  const float R = std::nearbyint(V);
  if (!(R > -2147483648.0f)) return 0;  // also NaN
  // As a float this constant is 2147483648, the first value that no longer fits, so the comparison
  // has to include equality.
  if (R >= 2147483647.0f) return 2147483647;
  return static_cast<int32_t>(R);
}

// Sets a flag for the duration of a call, clearing it even when the call raises.
class [[nodiscard]] TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  // A copy would clear the flag a second time, possibly while another scope still relies on it.
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

// Canvas.SaveState .. RestoreState, closed on every path.
class [[nodiscard]] TStateGuard {
 public:
  explicit TStateGuard(TBriselCanvas& C) : FCanvas(C) { FCanvas.SaveState(); }
  ~TStateGuard() { FCanvas.RestoreState(); }
  // A copied guard would restore twice for one save and unbalance the canvas's state stack.
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TBriselCanvas& FCanvas;
};

}  // namespace

// The canvas is borrowed and may be null; measuring and painting are then skipped. No font is
// created here: EnsureFont does that on first use, when the host's scale can be asked for.
TBriselTagBarCore::TBriselTagBarCore(TBriselCanvas* ACanvas) : Canvas(ACanvas), Palette(BriselTagDefaultPalette()) {}

// The font belongs to this object but lives on the canvas, so the canvas must still exist when the
// bar is destroyed.
TBriselTagBarCore::~TBriselTagBarCore() {
  if (Canvas != nullptr && Font != 0) Canvas->DeleteFont(Font);
}

void TBriselTagBarCore::Invalidate() const {
  if (HostInvalidate) HostInvalidate();
}

// Without a host clock the system tick count is used. Presses are compared by difference, so the
// starting point of the clock does not matter, but its unit must be milliseconds.
uint64_t TBriselTagBarCore::NowMs() const { return HostNowMs ? HostNowMs() : GetTickCount64(); }

bool TBriselTagBarCore::WithinDoubleClick(uint64_t Now) const {
  // A clock that reads earlier than the last press never makes a double click.
  return LastClickTime.has_value() && Now >= *LastClickTime && Now - *LastClickTime < BriselTagDoubleClickMs;
}

// ---- tag list ----

int32_t TBriselTagBarCore::AddTag(const std::string& Text, TBriselWebColor Color, const std::string& LeadIcon,
                                  const std::string& TrailIcon) {
  // IDs grow with each tag and are not reused after a deletion; only ClearTags starts the
  // numbering again.
  const int32_t ID = NextID++;
  Tags.push_back(TBriselTagDef{ID, Text, Color, LeadIcon, TrailIcon});
  if (OnChanged) OnChanged(this);
  InvalidateLayout();
  return ID;
}

// Removes a tag and repairs everything that refers to it by position: the open editor, the layout
// entries, the focus and the pressed entry. An unknown ID does nothing, and no permission is asked
// here; AskToDelete and the mouse code do that first.
void TBriselTagBarCore::DeleteTag(int32_t ID) {
  const int32_t I = FindTagIndex(ID);
  if (I < 0) return;
  if (EditMode == temExisting) {
    // Deleting the tag being edited drops its editor and typed text; deleting an earlier one
    // shifts the editor down. With tag 4 in edit, deleting tag 2 leaves EditIndex at 3.
    if (EditIndex == I)
      CancelEdit();
    else if (I < EditIndex)
      --EditIndex;
  }
  LastClickIndex = -1;
  // The layout is patched at once instead of waiting for the rebuild, so its tag indexes match the
  // shortened list and FocusIndex stays on the same pill. Going backwards means an erase moves
  // only entries already handled.
  for (int32_t L = static_cast<int32_t>(Layout.size()) - 1; L >= 0; --L) {
    TBriselTagPillLayout& E = Layout[static_cast<size_t>(L)];
    if (E.TagIndex == I && !E.IsAddButton) {
      if (L < FocusIndex) --FocusIndex;
      if (PressedIndex == L)
        PressedIndex = -1;
      else if (L < PressedIndex)
        --PressedIndex;
      Layout.erase(Layout.begin() + L);
    } else if (E.TagIndex > I) {
      --E.TagIndex;
    }
  }
  Tags.erase(Tags.begin() + I);
  CheckedIDs.erase(ID);
  MetricsCache.erase(ID);
  if (OnChanged) OnChanged(this);
  InvalidateLayout();
}

// Numbering restarts at 1, so a new tag can get the ID of a removed one. That is why the checks,
// the cached measurements and a waiting toggle must all go too: each is keyed by ID and would
// otherwise apply to the wrong tag.
void TBriselTagBarCore::ClearTags() {
  if (EditMode == temExisting) CancelEdit();  // a new-tag editor stays open
  LastClickIndex = -1;
  CancelPendingToggle();
  Tags.clear();
  CheckedIDs.clear();
  MetricsCache.clear();
  NextID = 1;
  PaletteIndex = 0;
  if (OnChanged) OnChanged(this);
  InvalidateLayout();
}

// On a miss Tag is overwritten with a default one, so the caller never keeps stale contents.
bool TBriselTagBarCore::FindTag(int32_t ID, TBriselTagDef& Tag) const {
  const int32_t I = FindTagIndex(ID);
  Tag = I >= 0 ? Tags[static_cast<size_t>(I)] : TBriselTagDef{};
  return I >= 0;
}

int32_t TBriselTagBarCore::FindTagIndex(int32_t ID) const {
  for (size_t I = 0; I < Tags.size(); ++I)
    if (Tags[I].ID == ID) return static_cast<int32_t>(I);
  return -1;
}

TBriselTagDef TBriselTagBarCore::GetTag(int32_t Index) const {
  if (Index < 0 || Index >= TagCount())
    throw ERangeError(Format("TBriselTagBarCore.GetTag: index %d out of range (0..%d)", {Index, TagCount() - 1}));
  return Tags[static_cast<size_t>(Index)];
}

// Sets the state from code without firing OnTagChecked or OnChanged. A toggle still waiting for
// its timer is dropped, or it would flip the state just set.
void TBriselTagBarCore::CheckTag(int32_t ID, bool Checked) {
  if (FindTagIndex(ID) < 0) return;
  CancelPendingToggle();
  if (Checked)
    CheckedIDs[ID] = true;
  else
    CheckedIDs.erase(ID);
  InvalidateLayout();
}

// Walks the tags rather than the set of checks, so the IDs come back in display order.
std::vector<int32_t> TBriselTagBarCore::GetCheckedIDs() const {
  std::vector<int32_t> IDs;
  for (const TBriselTagDef& T : Tags)
    if (CheckedIDs.contains(T.ID)) IDs.push_back(T.ID);
  return IDs;
}

// ---- properties ----

void TBriselTagBarCore::SetOptions(TBriselTagBarOptions Value) {
  if (Value == FOptions) return;
  CancelPendingToggle();
  FOptions = Value;
  // Turning the bar read-only discards an open edit instead of committing it.
  if (FOptions.Contains(tboReadOnly) && EditMode != temNone) CancelEdit();
  InvalidateLayout();
}

void TBriselTagBarCore::SetTagShape(TBriselTagShape Value) {
  if (Value == FTagShape) return;
  FTagShape = Value;
  InvalidateLayout();
}

void TBriselTagBarCore::SetAutoHeight(bool Value) {
  if (Value == FAutoHeight) return;
  FAutoHeight = Value;
  InvalidateLayout();
}

void TBriselTagBarCore::SetEmptyMessage(const std::string& Value) {
  if (Value == FEmptyMessage) return;
  FEmptyMessage = Value;
  InvalidateLayout();
}

void TBriselTagBarCore::SetScrollMode(TBriselTagBarScrollMode Value) {
  if (Value == FScrollMode) return;
  FScrollMode = Value;
  // Offsets from the old mode may lie on an axis that no longer scrolls, so both return to the
  // start.
  ScrollX = 0;
  ScrollY = 0;
  InvalidateLayout();
}

void TBriselTagBarCore::SetFontFamily(const std::string& Value) {
  if (Value == FFontFamily) return;
  FFontFamily = Value;
  // Before the first font exists there is nothing to replace; EnsureFont will pick up the new
  // family when it creates one.
  if (Font != 0) RecreateFont();
  InvalidateLayout();
}

void TBriselTagBarCore::SetFontSize(float Value) {
  if (Value == FFontSize) return;
  FFontSize = Value;
  if (Font != 0) RecreateFont();
  InvalidateLayout();
}

// ---- font and measuring ----

void TBriselTagBarCore::EnsureFont() {
  // Scale differences up to 0.01 are ignored, so tiny changes do not rebuild the font and every
  // measurement made with it.
  if (Font != 0 && std::fabs(HostScale() - FontScale) <= 0.01f) return;
  RecreateFont();
}

// Replaces the font and throws away all that was measured with the old one: the metrics cache and
// the layout. Code that needs both must therefore call EnsureFont before EnsureLayout. Without a
// canvas nothing changes.
void TBriselTagBarCore::RecreateFont() {
  if (Canvas == nullptr) return;
  if (Font != 0) Canvas->DeleteFont(Font);
  Font = 0;
  TBriselFontDescription Desc;
  Desc.Init();
  Desc.Family = FFontFamily.empty() ? "Helvetica" : FFontFamily;
  Desc.Size = HostScale() * FFontSize;
  Desc.Weight = 400;
  FontScale = HostScale();
  FontMetrics = TBriselFontMetrics{};
  Font = Canvas->CreateFont(Desc, FontMetrics);
  MetricsCache.clear();
  LayoutValid = false;
}

// Measures a tag's pill, reusing the last result while text, icons and options are all unchanged.
// PillHeight is not compared: it comes from the font metrics, and RecreateFont empties the cache
// when those change. Each ID has one entry, so an edited tag's new text simply overwrites it.
TBriselTagPillMetrics TBriselTagBarCore::MeasureTag(const TBriselTagDef& Tag, const std::string& DisplayText,
                                                    TBriselTagPillOptions PillOptions, float PillHeight) {
  const auto It = MetricsCache.find(Tag.ID);
  if (It != MetricsCache.end() && It->second.Text == DisplayText && It->second.LeadIcon == Tag.LeadIcon &&
      It->second.TrailIcon == Tag.TrailIcon && It->second.Options == PillOptions)
    return It->second.Metrics;
  TBriselTagPillMetrics M = MeasureTagPill(*Canvas, Font, DisplayText, Tag.LeadIcon, Tag.TrailIcon, PillHeight,
                                           PillOptions, TBriselTagShape::tsPill);
  MetricsCache[Tag.ID] = TBriselTagMetricsEntry{DisplayText, Tag.LeadIcon, Tag.TrailIcon, PillOptions, M};
  return M;
}

// ---- geometry ----

float TBriselTagBarCore::HostScale() const { return HostGetScaleFactor ? HostGetScaleFactor() : 1.0f; }

float TBriselTagBarCore::ViewWidth() const {
  return HostGetViewWidth ? static_cast<float>(HostGetViewWidth()) : 300.0f;
}

float TBriselTagBarCore::ViewHeight() const {
  return HostGetViewHeight ? static_cast<float>(HostGetViewHeight()) : 36.0f;
}

// The height follows the font, for example 34 for a font height of 20, and is 0 until a font has
// been created.
float TBriselTagBarCore::GetPillHeight() const { return RoundEven(FontMetrics.Height * 1.7f); }

TBriselTagPillOptions TBriselTagBarCore::GetPillOptions(bool Editing) const {
  if (Editing) return TBriselTagPillOptions{tpoGlyph};
  TBriselTagPillOptions O;
  if (FOptions.Contains(tboShowDismiss)) O.Include(tpoDismiss);
  if (FOptions.Contains(tboShowColorSwatch)) O.Include(tpoSwatch);
  return O;
}

bool TBriselTagBarCore::ShowEmptyMessage() const {
  return Tags.empty() && !FEmptyMessage.empty() && EditMode != temNew;
}

// In automatic mode the bar scrolls sideways when one and a half pills do not fit its height. With
// pills of 24 the limit is 36: a view 36 high scrolls vertically, one 30 high scrolls horizontally
// as a single line.
TBriselTagBarScrollMode TBriselTagBarCore::EffectiveScrollMode() const {
  if (FAutoHeight) return smNone;  // a bar that grows never scrolls
  if (FScrollMode != smAuto) return FScrollMode;
  const float H = GetPillHeight();
  if (H <= 0) return smVertical;
  return 1.5f * H > ViewHeight() ? smHorizontal : smVertical;
}

TBriselTagBarScrollAxis TBriselTagBarCore::ScrollAxisFor(TBriselTagBarScrollMode Mode) {
  return Mode == smHorizontal ? tsaHorizontal : tsaVertical;
}

float TBriselTagBarCore::ViewExtent(TBriselTagBarScrollAxis Axis) const {
  return Axis == tsaVertical ? ViewHeight() : ViewWidth();
}

float TBriselTagBarCore::ContentExtent(TBriselTagBarScrollAxis Axis) const {
  return Axis == tsaVertical ? ContentHeight : ContentWidth;
}

// Only the axis of the effective mode can scroll; the other one gives 0, which makes ClampScroll
// pull its offset back to the start. Content of 500 in a view of 300 gives 200.
float TBriselTagBarCore::MaxScroll(TBriselTagBarScrollAxis Axis) const {
  const TBriselTagBarScrollMode Mode = EffectiveScrollMode();
  if ((Axis == tsaVertical && Mode == smVertical) || (Axis == tsaHorizontal && Mode == smHorizontal))
    return std::max(0.0f, ContentExtent(Axis) - ViewExtent(Axis));
  return 0;
}

float TBriselTagBarCore::ScrollOffset(TBriselTagBarScrollAxis Axis) const {
  return Axis == tsaVertical ? ScrollY : ScrollX;
}

void TBriselTagBarCore::SetScrollOffset(TBriselTagBarScrollAxis Axis, float Value) {
  (Axis == tsaVertical ? ScrollY : ScrollX) = Value;
}

void TBriselTagBarCore::ClampScroll() {
  ScrollX = std::min(MaxScroll(tsaHorizontal), std::max(0.0f, ScrollX));
  ScrollY = std::min(MaxScroll(tsaVertical), std::max(0.0f, ScrollY));
}

// The comparison comes after clamping, so pushing against either end causes no repaint.
void TBriselTagBarCore::ScrollBy(float DX, float DY) {
  const float OldX = ScrollX, OldY = ScrollY;
  ScrollX += DX;
  ScrollY += DY;
  ClampScroll();
  if (ScrollX != OldX || ScrollY != OldY) Invalidate();
}

void TBriselTagBarCore::ScrollPage(TBriselTagBarScrollAxis Axis, bool Forward) {
  const float D = Forward ? ViewExtent(Axis) : -ViewExtent(Axis);
  if (Axis == tsaVertical)
    ScrollBy(0, D);
  else
    ScrollBy(D, 0);
}

// Places the thumb in a track that leaves 2 pixels free at both ends. For a view of 104 and
// content of 400 the track is 100 and the thumb 104 / 400 * 100 = 26 long; at offset 148 of 296 it
// starts at 0.5 * 74 + 2 = 39. DragThumb does the reverse, so both must change together.
void TBriselTagBarCore::GetScrollThumb(TBriselTagBarScrollAxis Axis, float& Pos, float& Size) const {
  const float Track = ViewExtent(Axis) - 4;
  const float Content = ContentExtent(Axis);
  if (Content <= 0) {
    Pos = 2;
    Size = Track;
    return;
  }
  Size = ViewExtent(Axis) / Content * Track;
  // The minimum of 16 keeps the thumb easy to grab in long content; the next line still limits it
  // to a very short track.
  if (Size < 16) Size = 16;
  if (Size > Track) Size = Track;
  const float Max = MaxScroll(Axis);
  Pos = Max > 0 ? ScrollOffset(Axis) / Max * (Track - Size) + 2 : 2;
}

// Takes view coordinates and claims the outer 8 pixels of the right or bottom edge, a wider strip
// than the bar painted there. The result is true anywhere on the strip; OnThumb tells a grab from
// a page click.
bool TBriselTagBarCore::HitScrollBar(TBriselTagBarScrollAxis Axis, int32_t X, int32_t Y, bool& OnThumb, float& Pos,
                                     float& Size) const {
  OnThumb = false;
  Pos = 0;
  Size = 0;
  if (!HasScrollBar(Axis)) return false;
  float Along = 0;
  if (Axis == tsaVertical) {
    if (static_cast<float>(X) < ViewWidth() - 8) return false;
    Along = static_cast<float>(Y);
  } else {
    if (static_cast<float>(Y) < ViewHeight() - 8) return false;
    Along = static_cast<float>(X);
  }
  GetScrollThumb(Axis, Pos, Size);
  OnThumb = Pos <= Along && Along <= Pos + Size;
  return true;
}

TBriselWebColor TBriselTagBarCore::NextPaletteColor() {
  if (Palette.empty()) Palette = BriselTagDefaultPalette();
  const auto N = static_cast<int32_t>(Palette.size());
  // The double remainder keeps the slot valid for a negative PaletteIndex: with 16 colours, -1
  // gives (-1 + 16) % 16 = 15.
  const TBriselWebColor C = Palette[static_cast<size_t>(((PaletteIndex % N) + N) % N)];
  ++PaletteIndex;
  return C;
}

// ---- layout ----

void TBriselTagBarCore::InvalidateLayout() {
  LayoutValid = false;
  if (FAutoHeight) RequestLayout();
  Invalidate();
}

// Several changes before the host answers lead to one request. Without a host callback the layout
// is updated immediately; either way UpdateLayout clears the flag.
void TBriselTagBarCore::RequestLayout() {
  if (LayoutRequested) return;
  LayoutRequested = true;
  if (HostRequestLayout)
    HostRequestLayout();
  else
    UpdateLayout();
}

// A request that arrives after the layout was already updated for another reason finds the flag
// cleared and does nothing.
void TBriselTagBarCore::HandleLayoutRequest() {
  if (LayoutRequested) UpdateLayout();
}

void TBriselTagBarCore::EnsureLayout() {
  if (!LayoutValid) ComputeLayout();
}

// Places the visible pills from left to right in content coordinates, without the scroll offsets,
// and derives the content size and the desired height. It does not create the font: without one
// the layout is empty but valid, and RecreateFont makes it stale again.
void TBriselTagBarCore::ComputeLayout() {
  Layout.clear();
  LayoutWidth = ViewWidth();
  LayoutHeight = ViewHeight();
  DesiredHeight = 0;
  if (Canvas == nullptr || Font == 0) {
    LayoutValid = true;
    ContentHeight = 0;
    ContentWidth = 0;
    return;
  }
  const float S = HostScale();
  const float H = GetPillHeight();
  const float Pad = S * Padding, HGapPx = S * HGap, VGapPx = S * VGap;
  const float Avail = LayoutWidth;
  const bool SingleLine = EffectiveScrollMode() == smHorizontal;
  float X = Pad, Y = Pad, Right = Pad;
  EmptyMessageWidth = 0;

  // Puts one pill at the cursor, starting a new row when it would cross the right margin. With
  // width 300, padding 4, gap 6 and pills 140 wide, the first starts at 4 and the second at 150,
  // ending at 290; the third would start at 296, so it goes to the next row.
  const auto Place = [&](const TBriselTagPillMetrics& M, int32_t Index, bool AddButton) {
    // The first pill of a row never wraps.
    if (!SingleLine && X + M.Width > Avail - Pad && X > Pad + 0.5f) {
      X = Pad;
      Y += H + VGapPx;
    }
    Layout.push_back(TBriselTagPillLayout{X, Y, Index, AddButton, M});
    X += M.Width;
    // Taken before the gap is added, so that the content width ends with the padding alone after
    // the last pill.
    Right = std::max(Right, X);
    if (!AddButton) X += HGapPx;
  };

  if (ShowEmptyMessage()) {
    EmptyMessageWidth = Canvas->MeasureText(FEmptyMessage, Font);
    X += EmptyMessageWidth + HGapPx;  // an add button follows the message
  }
  const TBriselTagPillOptions Plain = GetPillOptions(false);
  for (size_t I = 0; I < Tags.size(); ++I) {
    const TBriselTagDef& T = Tags[I];
    // Hidden tags get no entry, so a layout index and a tag index are different numbers; go
    // through TagIndex to get from one to the other.
    if (!FOptions.Contains(tboShowAll) && !CheckedIDs.contains(T.ID)) continue;
    const bool Editing = EditMode == temExisting && EditIndex == static_cast<int32_t>(I);
    const TBriselTagPillOptions O = Editing ? Plain + TBriselTagPillOptions{tpoEditing} : Plain;
    // An edited pill is measured with the text typed so far, so it grows and pushes its neighbours
    // along during typing.
    Place(MeasureTag(T, Editing ? EditText : T.Text, O, H), static_cast<int32_t>(I), false);
  }
  if (EditMode == temNew) {
    TBriselTagPillMetrics M = MeasureTagPill(*Canvas, Font, EditText, {}, {}, H, {tpoEditing}, TBriselTagShape::tsPill);
    // An empty editor would be too narrow to see or hit. With a pill height of 24, a measured
    // width of 20 is raised to 36 and the missing 16 go to the text area, which keeps the parts
    // adding up to the whole.
    if (M.Width < 1.5f * H) {
      M.TextWidth += 1.5f * H - M.Width;
      M.Width = 1.5f * H;
      M.Bounds.Width = M.Width;
    }
    Place(M, -1, false);
  }
  if (FOptions.Contains(tboAllowCreate) && EditMode != temNew)
    Place(MeasureTagPill(*Canvas, Font, "+", {}, {}, H, {tpoGlyph}, FTagShape), -1, true);

  ContentHeight = Y + H + Pad;
  ContentWidth = Pad + Right;
  LayoutValid = true;
  // Filtering or deletion can leave the focus past the end; it moves to the last entry, or to -1
  // when there is none.
  if (FocusIndex >= static_cast<int32_t>(Layout.size())) FocusIndex = static_cast<int32_t>(Layout.size()) - 1;
  // Must follow the content sizes and LayoutValid above, since the limits are computed from the
  // new content.
  ClampScroll();
  DesiredHeight = std::max(RoundToInt(2 * Pad + H), RoundToInt(ContentHeight));
}

// A difference of up to one pixel counts as equal, so rounding in the host does not start another
// resize. A view without width is left alone, because its wrapping says nothing about the height
// needed.
bool TBriselTagBarCore::HeightIsStale() {
  return FAutoHeight && DesiredHeight > 0 && ViewWidth() > 0 &&
         std::fabs(ViewHeight() - static_cast<float>(DesiredHeight)) > 1;
}

// Returns true when the host was asked for a new height, whether or not it granted it. The flag is
// set during the call because the host may answer with HandleResize, which must not start a nested
// layout.
bool TBriselTagBarCore::ApplyAutoHeight() {
  if (!HeightIsStale() || ApplyingHeight || !HostSetViewHeight) return false;
  {
    TFlagScope Applying(ApplyingHeight);
    HostSetViewHeight(DesiredHeight);
  }
  Invalidate();
  return true;
}

// Brings layout and automatic height into agreement. A new height can change the width, for
// instance through the host's own scroll bars, and a new width changes the wrapping, so it tries
// again, but at most three times in case the two never settle.
void TBriselTagBarCore::UpdateLayout() {
  if (ApplyingHeight) return;
  EnsureFont();
  bool Settled = false;
  for (int Pass = 0; Pass < 3 && !Settled; ++Pass) {
    LayoutRequested = false;
    EnsureLayout();
    if (!ApplyAutoHeight()) {
      Settled = true;
    } else if (LayoutValid && ViewWidth() == LayoutWidth) {
      // Same width means the same rows, so the layout is kept; recording the new height stops a
      // later HandleResize from seeing a change.
      LayoutHeight = ViewHeight();
      Settled = true;
    } else {
      LayoutValid = false;
    }
  }
  LayoutRequested = false;
  // Remembers that the host did not give the wanted height. HandlePaint then stops asking, since
  // otherwise each paint would request a layout that leads to another paint.
  HeightUnsettled = !Settled || HeightIsStale();
}

void TBriselTagBarCore::HandleResize() {
  if (ApplyingHeight) return;
  // The height matters as well as the width, because the automatic scroll mode is chosen from it.
  if (ViewWidth() != LayoutWidth || ViewHeight() != LayoutHeight) LayoutValid = false;
  if (FAutoHeight && (LayoutRequested || !LayoutValid)) UpdateLayout();
  Invalidate();
}

// ---- input ----

bool TBriselTagBarCore::EntryShowsTag(int32_t LayoutIndex) const {
  if (LayoutIndex < 0 || LayoutIndex >= static_cast<int32_t>(Layout.size())) return false;
  const TBriselTagPillLayout& E = Layout[static_cast<size_t>(LayoutIndex)];
  return !E.IsAddButton && E.TagIndex >= 0 && E.TagIndex < TagCount();
}

// Converts view to content coordinates by adding the scroll offsets, then asks each pill. A miss
// returns -1 with Zone thzNone. The index is valid until the next layout.
int32_t TBriselTagBarCore::LayoutHitTest(int32_t X, int32_t Y, TBriselTagHitZone& Zone) {
  EnsureLayout();
  Zone = thzNone;
  const float CX = static_cast<float>(X) + ScrollX, CY = static_cast<float>(Y) + ScrollY;
  for (int32_t I = static_cast<int32_t>(Layout.size()) - 1; I >= 0; --I) {
    const TBriselTagPillLayout& E = Layout[static_cast<size_t>(I)];
    const TBriselTagHitZone Z = HitTestTagPill(CX - E.X, CY - E.Y, E.Metrics);
    if (Z != thzNone) {
      Zone = Z;
      return I;
    }
  }
  return -1;
}

// Allow starts as true, so without a handler the tag is deleted. The ID, unlike an index, still
// names the same tag if the handler changes the list.
void TBriselTagBarCore::AskToDelete(int32_t ID) {
  bool Allow = true;
  if (OnTagDeleting) OnTagDeleting(this, ID, Allow);
  if (Allow) DeleteTag(ID);
}

// Tries the targets in a fixed order: scroll bar, empty space, dismiss mark, lead zone, add
// button, double click, and last a plain press, which only records itself. The check itself
// changes on release.
void TBriselTagBarCore::HandleMouseDown(bool Left, int32_t X, int32_t Y) {
  if (!Left) return;
  if (HostSetFocus) HostSetFocus();
  for (TBriselTagBarScrollAxis Axis : {tsaHorizontal, tsaVertical}) {
    bool OnThumb = false;
    float Pos = 0, Size = 0;
    if (!HitScrollBar(Axis, X, Y, OnThumb, Pos, Size)) continue;
    const float Along = static_cast<float>(Axis == tsaVertical ? Y : X);
    if (OnThumb) {
      ThumbDragging = true;
      DragAxis = Axis;
      DragOffset = Along - Pos;
    } else {
      // Reached only beside the thumb, so a press at or after its start must lie behind it and
      // pages forward; one before it pages back.
      ScrollPage(Axis, Pos <= Along);
    }
    return;
  }
  // Tested after the scroll bars, so a read-only bar can still be scrolled with the mouse.
  if (FOptions.Contains(tboReadOnly)) return;
  TBriselTagHitZone Zone = thzNone;
  int32_t Hit = LayoutHitTest(X, Y, Zone);
  const uint64_t Now = NowMs();
  // A toggle still waiting is carried out first when this press cannot make it a double click.
  if (PendingToggle &&
      (Hit < 0 || Layout[static_cast<size_t>(Hit)].TagIndex != LastClickIndex || !WithinDoubleClick(Now))) {
    HandleClickTimer();
    // Carrying out the toggle can hide a pill or let a handler change the list, so the earlier
    // index may now point elsewhere.
    Hit = LayoutHitTest(X, Y, Zone);
  }
  PressedIndex = Hit;
  if (Hit < 0) {
    // A press on empty space accepts the text being edited, as losing the focus does.
    if (EditMode != temNone) CommitEdit();
    Invalidate();
    return;
  }
  const TBriselTagPillLayout E = Layout[static_cast<size_t>(Hit)];
  const int32_t T = E.IsAddButton ? -1 : E.TagIndex;
  const bool IsTag = T >= 0 && T < TagCount();
  if (Zone == thzDismiss && IsTag) {
    bool Allow = true;
    const int32_t ID = Tags[static_cast<size_t>(T)].ID;
    if (OnTagDeleting) OnTagDeleting(this, ID, Allow);
    if (Allow) {
      DeleteTag(ID);
      PressedIndex = -1;
    }
    return;
  }
  if (Zone == thzLead && FOptions.Contains(tboAllowEdit) && IsTag) {
    CycleTagColor(T);
    PressedIndex = -1;
    return;
  }
  if (E.IsAddButton) {
    BeginEdit(temNew, -1);
    PressedIndex = -1;
    return;
  }
  if (FOptions.Contains(tboAllowEdit) && IsTag && T == LastClickIndex && WithinDoubleClick(Now)) {
    // The first click left a toggle waiting; dropping it lets a double click open the editor
    // without also changing the check.
    CancelPendingToggle();
    BeginEdit(temExisting, T);
    PressedIndex = -1;
    LastClickTime.reset();  // a third press starts afresh
    return;
  }
  LastClickTime = Now;
  LastClickIndex = T;
  Invalidate();
}

// Completes a click: the toggle happens only when the release is on the body of the entry that was
// pressed and no editor is open. Dragging off the pill before releasing thus cancels the click.
void TBriselTagBarCore::HandleMouseUp(bool Left, int32_t X, int32_t Y) {
  if (!Left) return;
  if (ThumbDragging) {
    ThumbDragging = false;
    Invalidate();
    return;
  }
  TBriselTagHitZone Zone = thzNone;
  const int32_t Hit = LayoutHitTest(X, Y, Zone);
  if (Hit >= 0 && Hit == PressedIndex && Zone == thzBody && FOptions.Contains(tboAllowCheck) &&
      EditMode == temNone && EntryShowsTag(Hit)) {
    const int32_t T = Layout[static_cast<size_t>(Hit)].TagIndex;
    // The delay is needed only where a double click has a meaning and the host offers a timer;
    // otherwise the check changes immediately.
    if (FOptions.Contains(tboAllowEdit) && LastClickIndex == T && HostSetClickTimerEnabled) {
      // Wait out a possible double click before toggling.
      PendingToggle = true;
      // Stored as an ID because tags may be added or deleted before the timer fires.
      PendingToggleID = Tags[static_cast<size_t>(T)].ID;
      HostSetClickTimerEnabled(true);
    } else {
      ToggleCheck(T);
    }
  }
  PressedIndex = -1;
  Invalidate();
}

void TBriselTagBarCore::HandleClickTimer() {
  if (!PendingToggle) return;
  const int32_t ID = PendingToggleID;
  // The waiting state is cleared before toggling, so an event handler that leads back here cannot
  // apply it twice.
  CancelPendingToggle();
  ToggleCheck(FindTagIndex(ID));  // a tag deleted meanwhile gives -1: nothing
}

void TBriselTagBarCore::CancelPendingToggle() {
  if (!PendingToggle) return;
  PendingToggle = false;
  if (HostSetClickTimerEnabled) HostSetClickTimerEnabled(false);
}

// Turns the pointer position back into an offset, the inverse of GetScrollThumb. With track 100,
// thumb 26 and a grab 5 pixels into it, the pointer at 44 gives position 39 and offset 37 / 74 *
// 296 = 148. A thumb filling the track gives 0 and avoids a division by zero.
void TBriselTagBarCore::DragThumb(int32_t X, int32_t Y) {
  const TBriselTagBarScrollAxis A = DragAxis;
  const float Track = ViewExtent(A) - 4;
  float Pos = 0, Size = 0;
  GetScrollThumb(A, Pos, Size);
  const float C = static_cast<float>(A == tsaVertical ? Y : X);
  const float NewPos = std::min(2 + Track - Size, std::max(2.0f, C - DragOffset));
  const float Offset = Track - Size > 0 ? (NewPos - 2) / (Track - Size) * MaxScroll(A) : 0;
  if (Offset != ScrollOffset(A)) {
    SetScrollOffset(A, Offset);
    Invalidate();
  }
}

void TBriselTagBarCore::HandleMouseMove(int32_t X, int32_t Y) {
  if (ThumbDragging) {
    DragThumb(X, Y);
    return;
  }
  TBriselTagHitZone Zone = thzNone;
  const int32_t Hit = LayoutHitTest(X, Y, Zone);
  // Movement within the same zone of the same entry ends here, without another cursor call or
  // repaint.
  if (Hit == HoverIndex && Zone == HoverZone) return;
  HoverIndex = Hit;
  HoverZone = Zone;
  if (HostSetCursor) {
    const bool Hand = Zone == thzDismiss || (Zone == thzLead && FOptions.Contains(tboAllowEdit)) ||
                      (Hit >= 0 && Layout[static_cast<size_t>(Hit)].IsAddButton);
    HostSetCursor(Hand ? 1 : 0);
  }
  Invalidate();
}

void TBriselTagBarCore::HandleMouseLeave() {
  ThumbDragging = false;
  if (HoverIndex == -1) return;
  HoverIndex = -1;
  HoverZone = thzNone;
  Invalidate();
}

// Returns false when the chosen axis has nothing to scroll, so the caller can tell that the wheel
// was not used. A delta of 240 counts as two steps towards the start.
bool TBriselTagBarCore::HandleMouseWheel(int32_t WheelDelta, bool Horizontal) {
  const TBriselTagBarScrollMode Mode = EffectiveScrollMode();
  if (Mode == smNone) return false;
  TBriselTagBarScrollAxis Axis = ScrollAxisFor(Mode);
  if (Horizontal) Axis = Axis == tsaVertical ? tsaHorizontal : tsaVertical;
  if (MaxScroll(Axis) <= 0) return false;
  const float D = -(static_cast<float>(WheelDelta) / 120.0f) * BriselTagWheelStep;  // up scrolls to the start
  if (Axis == tsaVertical)
    ScrollBy(0, D);
  else
    ScrollBy(D, 0);
  return true;
}

// CaretPos runs from 1 to Len + 1 and counts bytes, but has to stay on character borders, so each
// move goes through the UTF-8 helpers. Changes to the text need a new layout, since the pill's
// width follows it; pure caret moves just repaint. False means that the key had no effect.
bool TBriselTagBarCore::EditorKey(uint16_t Key) {
  const auto Len = static_cast<int32_t>(EditText.size());
  // CaretPos is 1-based; the UTF-8 helpers take 0-based offsets.
  switch (Key) {
    case VK_BACK: {
      if (CaretPos <= 1) return false;
      int32_t P = CaretPos - 1;
      PrevUtf8Char(EditText, P);
      // For "a" followed by a two-byte character and CaretPos 4, P goes from 3 back to 1, two
      // bytes are erased and the caret ends at 2.
      EditText.erase(static_cast<size_t>(P), static_cast<size_t>(CaretPos - 1 - P));
      CaretPos = P + 1;
      ResetCaretBlink();
      InvalidateLayout();
      return true;
    }
    case VK_RETURN: CommitEdit(); return true;
    case VK_ESCAPE: CancelEdit(); return true;
    case VK_END:
    case VK_HOME:
      CaretPos = Key == VK_END ? Len + 1 : 1;
      ResetCaretBlink();
      Invalidate();
      return true;
    case VK_LEFT: {
      if (CaretPos <= 1) return false;
      int32_t P = CaretPos - 1;
      PrevUtf8Char(EditText, P);
      CaretPos = P + 1;
      ResetCaretBlink();
      Invalidate();
      return true;
    }
    case VK_RIGHT: {
      if (CaretPos > Len) return false;
      int32_t P = CaretPos - 1;
      ReadUtf8Char(EditText, P);
      CaretPos = P + 1;
      ResetCaretBlink();
      Invalidate();
      return true;
    }
    case VK_DELETE: {
      if (CaretPos > Len) return false;
      int32_t P = CaretPos - 1;
      ReadUtf8Char(EditText, P);
      // Removes the whole character after the caret; the caret stays, as the following text moves
      // up to it.
      EditText.erase(static_cast<size_t>(CaretPos - 1), static_cast<size_t>(P - (CaretPos - 1)));
      InvalidateLayout();
      return true;
    }
    default: return false;
  }
}

// Handles keys while no editor is open. FocusIndex counts layout entries, so the add button can
// have the focus too; False tells the caller that the key found nothing to do.
bool TBriselTagBarCore::BrowseKey(uint16_t Key) {
  EnsureLayout();
  const bool ReadOnly = FOptions.Contains(tboReadOnly);
  // The keys that would change something are refused here; scrolling and moving the focus remain
  // available in a read-only bar.
  if (ReadOnly && (Key == VK_SPACE || Key == VK_RETURN || Key == VK_DELETE || Key == VK_F2)) return false;
  const TBriselTagBarScrollMode Mode = EffectiveScrollMode();
  const auto Count = static_cast<int32_t>(Layout.size());
  const bool Focused = FocusIndex >= 0 && FocusIndex < Count;
  switch (Key) {
    case VK_RETURN:
    case VK_SPACE: {
      if (!FOptions.Contains(tboAllowCheck) || !Focused) return false;
      if (EntryShowsTag(FocusIndex)) {
        ToggleCheck(Layout[static_cast<size_t>(FocusIndex)].TagIndex);
        Invalidate();
        return true;
      }
      if (Layout[static_cast<size_t>(FocusIndex)].IsAddButton) {
        BeginEdit(temNew, -1);
        return true;
      }
      return false;
    }
    case VK_PRIOR:
    case VK_NEXT:
      if (Mode == smNone) return false;
      ScrollPage(ScrollAxisFor(Mode), Key == VK_NEXT);
      return true;
    case VK_HOME:
      if (ScrollX == 0 && ScrollY == 0) return false;
      ScrollBy(-ScrollX, -ScrollY);
      return true;
    case VK_END:
      if (MaxScroll(tsaHorizontal) <= 0 && MaxScroll(tsaVertical) <= 0) return false;
      ScrollBy(MaxScroll(tsaHorizontal) - ScrollX, MaxScroll(tsaVertical) - ScrollY);
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      if (Mode == smHorizontal) {
        if (MaxScroll(tsaHorizontal) <= 0) return false;
        ScrollBy(Key == VK_LEFT ? -BriselTagWheelStep : BriselTagWheelStep, 0);
        return true;
      }
      if (Key == VK_LEFT) {
        if (FocusIndex <= 0) return false;
        --FocusIndex;
      } else {
        if (FocusIndex >= Count - 1) return false;
        ++FocusIndex;
      }
      Invalidate();
      return true;
    case VK_DELETE:
      if (!FOptions.Contains(tboShowDismiss) || !EntryShowsTag(FocusIndex)) return false;
      AskToDelete(Tags[static_cast<size_t>(Layout[static_cast<size_t>(FocusIndex)].TagIndex)].ID);
      // Rebuilds now, so that FocusIndex is brought back into range before the next key uses it.
      EnsureLayout();
      return true;  // used even when the handler refused
    case VK_F2:
      if (!FOptions.Contains(tboAllowEdit) || !EntryShowsTag(FocusIndex)) return false;
      BeginEdit(temExisting, Layout[static_cast<size_t>(FocusIndex)].TagIndex);
      return true;
    default: return false;
  }
}

bool TBriselTagBarCore::HandleKeyDown(uint16_t& Key, TShiftState) {
  HandleClickTimer();  // a waiting toggle is applied before any key
  return EditMode != temNone ? EditorKey(Key) : BrowseKey(Key);
}

bool TBriselTagBarCore::HandleCharInput(const std::string& Text) {
  if (EditMode == temNone || Text.empty()) return false;
  const auto First = static_cast<uint8_t>(Text[0]);
  // Control characters are refused, as Enter, Backspace and the like are handled by EditorKey. The
  // unsigned byte matters: the first byte of a multi-byte character is 128 or more and must pass.
  if (First < 32 || First == 127) return false;
  EditText.insert(static_cast<size_t>(CaretPos - 1), Text);
  // Advances by bytes, so the caret lands behind everything inserted, even when several characters
  // arrive at once.
  CaretPos += static_cast<int32_t>(Text.size());
  ResetCaretBlink();
  InvalidateLayout();
  return true;
}

void TBriselTagBarCore::HandleCaretTimer() {
  if (EditMode == temNone) return;
  CaretVisible = !CaretVisible;
  Invalidate();
}

void TBriselTagBarCore::HandleExit() {
  if (EditMode != temNone) CommitEdit();
}

void TBriselTagBarCore::BeginEdit(TBriselTagEditMode Mode, int32_t Index) {
  if (EditMode != temNone) CommitEdit();  // opening a second editor commits the first
  EditMode = Mode;
  EditIndex = Index;
  if (Mode == temNew) {
    EditText.clear();
    // The colour is taken when the editor opens, so the pill shows it during typing; a cancelled
    // edit still uses up its palette slot.
    EditColor = NextPaletteColor();
  } else if (Mode == temExisting && Index >= 0 && Index < TagCount()) {
    EditText = Tags[static_cast<size_t>(Index)].Text;
    EditColor = Tags[static_cast<size_t>(Index)].Color;
  }
  CaretPos = static_cast<int32_t>(EditText.size()) + 1;
  CaretVisible = true;
  if (HostSetCaretTimerEnabled) HostSetCaretTimerEnabled(true);
  InvalidateLayout();
}

// Copies what it needs, closes the editor and then applies the text. A handler may veto the
// result. Blank text ends the edit without adding a tag or altering the old one.
void TBriselTagBarCore::CommitEdit() {
  if (EditMode == temNone) return;
  const TBriselTagEditMode Mode = EditMode;
  const std::string Text = BriselTagTrim(EditText);
  const TBriselWebColor Color = EditColor;
  // Taken before closing, because CancelEdit resets EditIndex; the ID then survives changes made
  // by handlers.
  const int32_t ID =
      Mode == temExisting && EditIndex >= 0 && EditIndex < TagCount() ? Tags[static_cast<size_t>(EditIndex)].ID : -1;
  CancelEdit();  // the editor closes before any event fires
  if (Text.empty()) return;
  if (Mode == temNew) {
    bool Allow = true;
    if (OnTagAdding) OnTagAdding(this, Text, Color, Allow);
    if (Allow) AddTag(Text, Color);
    return;
  }
  if (FindTagIndex(ID) < 0) return;
  bool Allow = true;
  if (OnTagChanging) OnTagChanging(this, ID, Text, Tags[static_cast<size_t>(FindTagIndex(ID))].Color, Allow);
  // The handler may have changed the list.
  const int32_t I = FindTagIndex(ID);
  if (!Allow || I < 0) return;
  Tags[static_cast<size_t>(I)].Text = Text;
  InvalidateLayout();
  if (OnChanged) OnChanged(this);
}

// Closes the editor and discards its text. CommitEdit uses it as its closing step, so anything
// still needed must be copied first.
void TBriselTagBarCore::CancelEdit() {
  EditMode = temNone;
  EditIndex = -1;
  EditText.clear();
  if (HostSetCaretTimerEnabled) HostSetCaretTimerEnabled(false);
  CaretVisible = false;
  InvalidateLayout();
}

void TBriselTagBarCore::ResetCaretBlink() {
  CaretVisible = true;
  if (!HostSetCaretTimerEnabled) return;
  // Off and on again: the next blink comes a full period later.
  HostSetCaretTimerEnabled(false);
  HostSetCaretTimerEnabled(true);
}

// Changes the state before firing the events, so a handler that calls GetCheckedIDs sees the new
// one. An index outside the list, such as -1 for a missing tag, is ignored.
void TBriselTagBarCore::ToggleCheck(int32_t TagIndex) {
  if (TagIndex < 0 || TagIndex >= TagCount()) return;
  const int32_t ID = Tags[static_cast<size_t>(TagIndex)].ID;
  const bool Was = CheckedIDs.contains(ID);
  if (Was)
    CheckedIDs.erase(ID);
  else
    CheckedIDs[ID] = true;
  if (!FOptions.Contains(tboShowAll))
    InvalidateLayout();  // unchecked tags disappear
  else
    Invalidate();
  if (OnTagChecked) OnTagChecked(this, ID, !Was);
  if (OnChanged) OnChanged(this);
}

// Moves a tag to the palette colour after the one nearest to its own, so a colour that is not in
// the palette also has a successor. Distance is the squared RGB difference without alpha, and the
// first of equal matches wins. In a palette of three, nearest slot 2 leads to (2 + 1) % 3 = 0.
void TBriselTagBarCore::CycleTagColor(int32_t TagIndex) {
  if (TagIndex < 0 || TagIndex >= TagCount()) return;
  if (Palette.empty()) Palette = BriselTagDefaultPalette();
  const TBriselTagDef& T = Tags[static_cast<size_t>(TagIndex)];
  size_t Nearest = 0;
  float Best = FLT_MAX;
  for (size_t I = 0; I < Palette.size(); ++I) {
    const float DR = static_cast<float>(Palette[I].R) - T.Color.R, DG = static_cast<float>(Palette[I].G) - T.Color.G,
                DB = static_cast<float>(Palette[I].B) - T.Color.B;
    const float D = DR * DR + DG * DG + DB * DB;
    if (D < Best) {
      Best = D;
      Nearest = I;
    }
  }
  const TBriselWebColor NewColor = Palette[(Nearest + 1) % Palette.size()];
  // ID and text are copied because T refers into Tags, and the handler may change that list and
  // leave the reference dangling.
  const int32_t ID = T.ID;
  const std::string Text = T.Text;
  bool Allow = true;
  if (OnTagChanging) OnTagChanging(this, ID, Text, NewColor, Allow);
  const int32_t I = FindTagIndex(ID);
  if (!Allow || I < 0) return;
  Tags[static_cast<size_t>(I)].Color = NewColor;
  if (OnChanged) OnChanged(this);
  Invalidate();  // same size: no new layout
}

// ---- painting ----

TBriselTagPillState TBriselTagBarCore::GetPillState(int32_t TagIndex, int32_t LayoutIndex) {
  if (FOptions.Contains(tboReadOnly)) return tpsRest;
  if (HostIsEnabled && !HostIsEnabled()) return tpsDisabled;
  if (EditMode == temExisting && EditIndex == TagIndex) return tpsEditing;
  bool Checked = false;
  if (TagIndex >= 0 && TagIndex < TagCount()) {
    const int32_t ID = Tags[static_cast<size_t>(TagIndex)].ID;
    Checked = CheckedIDs.contains(ID);
    // The pill already shows the outcome of a click whose toggle waits.
    if (PendingToggle && ID == PendingToggleID) Checked = !Checked;
  }
  Checked = Checked || FOptions.Contains(tboAlwaysChecked);
  if (Checked)
    return PressedIndex == LayoutIndex ? tpsCheckedPressed : HoverIndex == LayoutIndex ? tpsCheckedHover : tpsChecked;
  return PressedIndex == LayoutIndex ? tpsPressed : HoverIndex == LayoutIndex ? tpsHover : tpsRest;
}

// Finds the caret in view coordinates by measuring the text before it; CaretPos 1 measures nothing
// and gives the start of the text. The line is centred in the pill: height 34 and font height 20
// put it 7 below the pill's top.
bool TBriselTagBarCore::EditorCaretAt(int32_t Entry, float& X, float& Top) {
  if (Canvas == nullptr || Font == 0 || Entry < 0 || Entry >= static_cast<int32_t>(Layout.size())) return false;
  const TBriselTagPillLayout& E = Layout[static_cast<size_t>(Entry)];
  const size_t Before = std::min(EditText.size(), static_cast<size_t>(std::max(0, CaretPos - 1)));
  const float PW = Canvas->MeasureText(std::string_view(EditText).substr(0, Before), Font);
  X = -ScrollX + E.X + E.Metrics.TextX + PW;
  Top = -ScrollY + E.Y + (GetPillHeight() - FontMetrics.Height) / 2;
  return true;
}

bool TBriselTagBarCore::GetEditorCaret(float& X, float& Top, float& Height) {
  if (EditMode == temNone || Canvas == nullptr) return false;
  // The font comes first, since a changed scale replaces it and makes the layout stale.
  EnsureFont();
  EnsureLayout();
  for (size_t L = 0; L < Layout.size(); ++L) {
    const TBriselTagPillLayout& E = Layout[L];
    if (E.IsAddButton) continue;
    // The entry without a tag is the new tag's editor, as the paint shows it.
    const bool Editor = E.TagIndex < 0 ? EditMode == temNew : EditMode == temExisting && EditIndex == E.TagIndex;
    if (!Editor) continue;
    Height = FontMetrics.Height;
    return EditorCaretAt(static_cast<int32_t>(L), X, Top);
  }
  return false;
}

// Paints from back to front: background, empty message, pills, caret and focus ring under a clip,
// then scroll bars and frame. Font and layout are brought up to date first, and the font must
// precede the layout it invalidates.
void TBriselTagBarCore::HandlePaint(uint64_t PaintHandle) {
  if (Canvas == nullptr) return;
  const float S = HostScale();
  EnsureFont();
  EnsureLayout();
  // The height is not changed in the middle of a paint; the host is asked to do it later, unless
  // the last attempt already failed to settle.
  if (HeightIsStale() && !HeightUnsettled && HostRequestLayout) RequestLayout();
  const int32_t W = RoundToInt(ViewWidth()), H = RoundToInt(ViewHeight());
  const float Wf = static_cast<float>(W), Hf = static_cast<float>(H);
  const float CS = HostGetCanvasScaleFactor ? HostGetCanvasScaleFactor() : 1.0f;
  const TBriselWebColor Bg = HostGetBackgroundColor ? HostGetBackgroundColor() : TBriselWebColor::White();
  const TBriselWebColor Fill = HostGetBackgroundFill ? HostGetBackgroundFill() : Bg;
  TBriselCanvas& C = *Canvas;
  C.SetViewSize(W, H, CS);
  TBriselPaintScope Paint(C, PaintHandle);
  C.FillRect(0, 0, Wf, Hf, Fill);
  const float PillH = GetPillHeight();
  int32_t EditorEntry = -1;
  if (ShowEmptyMessage() && Font != 0)
    C.DrawText(FEmptyMessage, Font, BriselTagMutedTextColor(Bg), S * Padding, (Hf - FontMetrics.Height) / 2,
               EmptyMessageWidth, FontMetrics.Height);
  const float OX = -ScrollX, OY = -ScrollY;
  {
    TStateGuard Clip(C);
    TBriselBorderRadiuses NoRadii;
    NoRadii.Init();
    C.SetClipRect(TBriselPosition::Create(0, 0, Wf, Hf), NoRadii);
    const TBriselTagPillOptions Plain = GetPillOptions(false);
    for (size_t L = 0; L < Layout.size(); ++L) {
      const TBriselTagPillLayout& E = Layout[L];
      const auto Li = static_cast<int32_t>(L);
      // Skips pills outside the view, with 2 pixels to spare so that one touching the edge is
      // still drawn.
      if (OX + E.X - 2 > Wf || OY + E.Y - 2 > Hf || OX + E.X + E.Metrics.Width + 2 < 0 || OY + E.Y + PillH + 2 < 0)
        continue;
      if (E.IsAddButton) {
        DrawTagPill(C, Font, FontMetrics, "+", {}, {}, OX + E.X, OY + E.Y, PillH, AddButtonColor, Bg,
                    HoverIndex == Li ? tpsHover : tpsRest, FTagShape, {tpoGlyph}, E.Metrics);
        continue;
      }
      if (E.TagIndex < 0) {
        if (EditMode != temNew) continue;
        DrawTagPill(C, Font, FontMetrics, EditText, {}, {}, OX + E.X, OY + E.Y, PillH, EditColor, Bg, tpsEditing,
                    FTagShape, {tpoEditing}, E.Metrics);
        // Noted while drawing, so the caret can be placed after all the pills and no later pill
        // covers it.
        EditorEntry = Li;
        continue;
      }
      if (E.TagIndex >= TagCount()) continue;
      const TBriselTagDef& T = Tags[static_cast<size_t>(E.TagIndex)];
      const bool Editing = EditMode == temExisting && EditIndex == E.TagIndex;
      if (Editing) EditorEntry = Li;
      DrawTagPill(C, Font, FontMetrics, Editing ? EditText : T.Text, T.LeadIcon, T.TrailIcon, OX + E.X, OY + E.Y,
                  PillH, T.Color, Bg, GetPillState(E.TagIndex, Li), FTagShape,
                  Editing ? Plain + TBriselTagPillOptions{tpoEditing} : Plain, E.Metrics);
    }
    float CX = 0, Top = 0;
    // The blink timer flips CaretVisible; the caret line is left out in the off phase or when the
    // editor's pill was skipped as out of view.
    if (EditMode != temNone && CaretVisible && EditorEntry >= 0 && EditorCaretAt(EditorEntry, CX, Top)) {
      TBriselWebColor Base = TBriselWebColor::Black();
      if (EditMode == temNew)
        Base = EditColor;
      else if (EditIndex >= 0 && EditIndex < TagCount())
        Base = Tags[static_cast<size_t>(EditIndex)].Color;
      C.DrawLine(CX, Top, CX, Top + FontMetrics.Height, BriselTagTextColor(Base, false, BriselTagIsDark(Bg)), 1,
                 TBriselBorderStyle::bsNone);
    }
    if (HostIsFocused && HostIsFocused()) {
      if (FocusIndex >= 0 && FocusIndex < static_cast<int32_t>(Layout.size())) {
        const TBriselTagPillLayout& E = Layout[static_cast<size_t>(FocusIndex)];
        // One pixel outside the pill on each side, hence 2 more in width and height.
        C.DrawRect(OX + E.X - 1, OY + E.Y - 1, E.Metrics.Width + 2, PillH + 2, FocusRingColor, 1.5f);
      } else {
        // Focused with no entry picked yet: the ring goes round the whole bar, inside its frame,
        // so the user still sees where the keys go.
        const float In = (ShowBorder ? 1.0f : 0.0f) + 0.75f;
        C.DrawRect(In, In, Wf - 2 * In, Hf - 2 * In, FocusRingColor, 1.5f);
      }
    }
  }
  // Drawn after the clip and without the scroll offsets, so the bars lie over the pills and stay
  // in place while the content moves.
  for (TBriselTagBarScrollAxis Axis : {tsaVertical, tsaHorizontal}) {
    if (!HasScrollBar(Axis)) continue;
    float Pos = 0, Size = 0;
    GetScrollThumb(Axis, Pos, Size);
    if (Axis == tsaVertical) {
      // The bar is 4 pixels wide and ends 2 from the edge. Its length, the view less 4, must match
      // the track that GetScrollThumb assumes, or the thumb would leave it.
      C.FillRect(Wf - 6, 2, 4, Hf - 4, BriselScrollBarTrackColor(Bg));
      C.FillRoundedRect(Wf - 6, Pos, 4, Size, 2, BriselScrollBarThumbColor(Bg));
    } else {
      C.FillRect(2, Hf - 6, Wf - 4, 4, BriselScrollBarTrackColor(Bg));
      C.FillRoundedRect(Pos, Hf - 6, Size, 4, 2, BriselScrollBarThumbColor(Bg));
    }
  }
  // The stroke is centred on its rectangle: half a pixel in, so the frame covers whole pixels.
  if (ShowBorder) C.DrawRect(0.5f, 0.5f, Wf - 1, Hf - 1, BorderColor, 1);
}
