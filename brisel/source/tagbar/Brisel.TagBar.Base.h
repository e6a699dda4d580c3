// TBriselTagBarCore: the platform-neutral engine of the tag bar. It owns the tags, the checked
// set, its font and the pill layout (rows that wrap, or one line), asks its host for an
// automatic height, scrolls, reacts to pointer, wheel and keys (checking, in-place renaming,
// creating, recolouring and deleting tags) and paints the whole bar through a TBriselCanvas.
// The control (Brisel.TagBar) reaches the window system for it through the Host callbacks;
// each may be left unset. The double-click window is measured on HostNowMs, a monotonic
// millisecond clock the host injects (tests drive it by hand).
//
// Fields are public so that the control and tests can read the state; only the engine writes
// them, except the design sizes (HGap, VGap, Padding, BorderColor) a caller may set before the
// first layout. Layout indices (HoverIndex, PressedIndex, FocusIndex) count Layout entries;
// tag indices (TagIndex, EditIndex, LastClickIndex) count Tags. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Set.h"
#include "brisel/source/common/Brisel.CustomControl.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/tagbar/Brisel.TagBar.Colors.h"
#include "brisel/source/tagbar/Brisel.TagBar.Render.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselCanvas;

struct TBriselTagDef {
  int32_t ID = 0;
  std::string Text;  // "key:value" is shown split
  TBriselWebColor Color;
  std::string LeadIcon;   // a short text drawn before the label in the pill's font
  std::string TrailIcon;  // a short text drawn after it
};

enum class TBriselTagBarOption : uint8_t {
  tboShowAll = 0,         // unchecked tags are shown too
  tboShowDismiss = 1,     // pills carry a remove cross; Delete removes the focused tag
  tboAllowCheck = 2,      // click, Space or Enter toggles a tag
  tboAllowCreate = 3,     // an add button "+" opens an editor for a new tag
  tboAllowEdit = 4,       // double click or F2 renames; a click on the lead zone cycles the colour
  tboReadOnly = 5,        // pills ignore clicks and keys and show no hover, press or checks
  tboAlwaysChecked = 6,   // every pill is drawn checked
  tboShowColorSwatch = 7, // pills without a lead icon show a colour square
};
using TBriselTagBarOptions = TSet<TBriselTagBarOption, uint8_t>;

enum class TBriselTagBarScrollMode : uint8_t { smNone = 0, smVertical = 1, smHorizontal = 2, smAuto = 3 };
enum class TBriselTagBarScrollAxis : uint8_t { tsaHorizontal = 0, tsaVertical = 1 };
enum class TBriselTagEditMode : uint8_t { temNone = 0, temNew = 1, temExisting = 2 };

// One placed pill, in content coordinates (before scrolling).
struct TBriselTagPillLayout {
  float X = 0, Y = 0;
  int32_t TagIndex = -1;  // -1 for the new-tag editor and the add button
  bool IsAddButton = false;
  TBriselTagPillMetrics Metrics;
};

struct TBriselTagMetricsEntry {
  std::string Text, LeadIcon, TrailIcon;
  TBriselTagPillOptions Options;
  TBriselTagPillMetrics Metrics;
};

class TBriselTagBarCore;
using TBriselTagNotifyEvent = std::function<void(TBriselTagBarCore* Sender)>;
using TBriselTagCheckedEvent = std::function<void(TBriselTagBarCore* Sender, int32_t ID, bool Checked)>;
using TBriselTagAddingEvent =
    std::function<void(TBriselTagBarCore* Sender, const std::string& Text, TBriselWebColor Color, bool& Allow)>;
using TBriselTagDeletingEvent = std::function<void(TBriselTagBarCore* Sender, int32_t ID, bool& Allow)>;
using TBriselTagChangingEvent = std::function<void(TBriselTagBarCore* Sender, int32_t ID, const std::string& NewText,
                                                   TBriselWebColor NewColor, bool& Allow)>;

// Two presses on one tag closer than this form a double click.
inline constexpr uint64_t BriselTagDoubleClickMs = 400;
// One wheel notch scrolls this many pixels; Left and Right scroll as much in one-line mode.
inline constexpr float BriselTagWheelStep = 40;

class TBriselTagBarCore {
 public:
  explicit TBriselTagBarCore(TBriselCanvas* ACanvas);
  ~TBriselTagBarCore();
  TBriselTagBarCore(const TBriselTagBarCore&) = delete;
  TBriselTagBarCore& operator=(const TBriselTagBarCore&) = delete;

  // ---- tag list (each change ends with InvalidateLayout) ----
  int32_t AddTag(const std::string& Text, TBriselWebColor Color, const std::string& LeadIcon = {},
                 const std::string& TrailIcon = {});
  // Unknown IDs do nothing.
  void DeleteTag(int32_t ID);
  // IDs start again at 1 afterwards.
  void ClearTags();
  // False and an empty record when no tag has the ID.
  bool FindTag(int32_t ID, TBriselTagDef& Tag) const;
  int32_t FindTagIndex(int32_t ID) const;
  int32_t TagCount() const { return static_cast<int32_t>(Tags.size()); }
  // Raises ERangeError outside 0..TagCount−1.
  TBriselTagDef GetTag(int32_t Index) const;
  // Fires no event; unknown IDs do nothing.
  void CheckTag(int32_t ID, bool Checked);
  // In tag-list order; tboAlwaysChecked adds nothing.
  std::vector<int32_t> GetCheckedIDs() const;

  // ---- properties (a setter does nothing for an unchanged value) ----
  TBriselTagBarOptions Options() const { return FOptions; }
  void SetOptions(TBriselTagBarOptions Value);
  TBriselTagShape TagShape() const { return FTagShape; }
  void SetTagShape(TBriselTagShape Value);
  bool AutoHeight() const { return FAutoHeight; }
  void SetAutoHeight(bool Value);
  const std::string& EmptyMessage() const { return FEmptyMessage; }
  void SetEmptyMessage(const std::string& Value);
  TBriselTagBarScrollMode ScrollMode() const { return FScrollMode; }
  // Also scrolls back to the start.
  void SetScrollMode(TBriselTagBarScrollMode Value);
  // Empty means "Helvetica" (the platform's sans-serif).
  const std::string& FontFamily() const { return FFontFamily; }
  void SetFontFamily(const std::string& Value);
  float FontSize() const { return FFontSize; }
  void SetFontSize(float Value);
  // Stored without a new layout: the host repaints.
  bool ShowBorder = false;

  // ---- layout ----
  void InvalidateLayout();
  void RequestLayout();
  // The host's deferred pass: UpdateLayout when a request is still pending.
  void HandleLayoutRequest();
  void EnsureLayout();
  void UpdateLayout();
  void ComputeLayout();
  bool ApplyAutoHeight();
  bool HeightIsStale();
  void HandleResize();
  void HandleLoaded() { InvalidateLayout(); }
  void EnsureFont();
  void RecreateFont();

  // ---- geometry ----
  float HostScale() const;
  float ViewWidth() const;
  float ViewHeight() const;
  float GetPillHeight() const;
  TBriselTagPillOptions GetPillOptions(bool Editing) const;
  bool ShowEmptyMessage() const;
  TBriselTagBarScrollMode EffectiveScrollMode() const;
  static TBriselTagBarScrollAxis ScrollAxisFor(TBriselTagBarScrollMode Mode);
  float ViewExtent(TBriselTagBarScrollAxis Axis) const;
  float ContentExtent(TBriselTagBarScrollAxis Axis) const;
  float MaxScroll(TBriselTagBarScrollAxis Axis) const;
  bool HasScrollBar(TBriselTagBarScrollAxis Axis) const { return MaxScroll(Axis) > 0.5f; }
  float ScrollOffset(TBriselTagBarScrollAxis Axis) const;
  void SetScrollOffset(TBriselTagBarScrollAxis Axis, float Value);
  void ClampScroll();
  void ScrollBy(float DX, float DY);
  void ScrollPage(TBriselTagBarScrollAxis Axis, bool Forward);
  // The thumb along a track that starts 2 pixels in and is the view extent − 4 long.
  void GetScrollThumb(TBriselTagBarScrollAxis Axis, float& Pos, float& Size) const;
  // Whether (X, Y) lies in the 8-pixel band of the axis's bar, and then where its thumb is.
  bool HitScrollBar(TBriselTagBarScrollAxis Axis, int32_t X, int32_t Y, bool& OnThumb, float& Pos,
                    float& Size) const;
  // The palette colour for the next new tag (consumed each time a new-tag editor opens).
  TBriselWebColor NextPaletteColor();

  // ---- input ----
  int32_t LayoutHitTest(int32_t X, int32_t Y, TBriselTagHitZone& Zone);
  void HandleMouseDown(bool Left, int32_t X, int32_t Y);
  void HandleMouseUp(bool Left, int32_t X, int32_t Y);
  void HandleMouseMove(int32_t X, int32_t Y);
  void HandleMouseLeave();
  // Horizontal: Shift was held. True when the wheel scrolled.
  bool HandleMouseWheel(int32_t WheelDelta, bool Horizontal);
  // True when the key was used.
  bool HandleKeyDown(uint16_t& Key, TShiftState Shift);
  // One typed character as UTF-8; true when it went into the editor.
  bool HandleCharInput(const std::string& Text);
  void HandleCaretTimer();
  void HandleClickTimer();
  // Lost the keyboard focus: an open editor is committed.
  void HandleExit();
  void BeginEdit(TBriselTagEditMode Mode, int32_t Index);
  void CommitEdit();
  void CancelEdit();
  void ResetCaretBlink();
  void CancelPendingToggle();
  void ToggleCheck(int32_t TagIndex);
  void CycleTagColor(int32_t TagIndex);

  // ---- painting ----
  // PaintHandle is the host's device context for this paint.
  void HandlePaint(uint64_t PaintHandle);
  // Where the open editor's caret stands (view pixels: its left edge, its top and its height);
  // false when no editor is open or it is not laid out.
  bool GetEditorCaret(float& X, float& Top, float& Height);
  // The caret's left edge and top in the editor's layout entry Entry.
  bool EditorCaretAt(int32_t Entry, float& X, float& Top);
  TBriselTagPillState GetPillState(int32_t TagIndex, int32_t LayoutIndex);

  // ---- state ----
  TBriselCanvas* Canvas;  // not owned
  uint64_t Font = 0;      // owned, on Canvas
  TBriselFontMetrics FontMetrics;
  float FontScale = 0;
  std::vector<TBriselTagDef> Tags;
  std::map<int32_t, bool> CheckedIDs;
  int32_t NextID = 1;
  int32_t PaletteIndex = 0;
  TBriselTagPaletteArray Palette;
  float HGap = 6, VGap = 6, Padding = 4;  // design sizes, scaled by HostScale
  TBriselWebColor BorderColor = TBriselWebColor::Create(128, 128, 128, 255);
  float EmptyMessageWidth = 0;
  std::vector<TBriselTagPillLayout> Layout;
  bool LayoutValid = false;
  std::map<int32_t, TBriselTagMetricsEntry> MetricsCache;
  float ContentHeight = 0, ContentWidth = 0;
  float LayoutWidth = 0, LayoutHeight = 0;
  int32_t DesiredHeight = 0;
  bool ApplyingHeight = false;
  bool LayoutRequested = false;
  bool HeightUnsettled = false;
  float ScrollX = 0, ScrollY = 0;
  bool ThumbDragging = false;
  TBriselTagBarScrollAxis DragAxis = TBriselTagBarScrollAxis::tsaVertical;
  float DragOffset = 0;
  int32_t HoverIndex = -1;
  TBriselTagHitZone HoverZone = TBriselTagHitZone::thzNone;
  int32_t PressedIndex = -1;
  int32_t FocusIndex = -1;
  TBriselTagEditMode EditMode = TBriselTagEditMode::temNone;
  int32_t EditIndex = -1;
  std::string EditText;
  int32_t CaretPos = 1;  // 1-based byte index into EditText, on a character boundary
  bool CaretVisible = false;
  TBriselWebColor EditColor;
  std::optional<uint64_t> LastClickTime;  // HostNowMs of the last press on a tag; none after a double click
  int32_t LastClickIndex = -1;
  bool PendingToggle = false;
  int32_t PendingToggleID = 0;

  // ---- events (Sender is this engine) ----
  TBriselTagCheckedEvent OnTagChecked;
  TBriselTagNotifyEvent OnChanged;
  TBriselTagAddingEvent OnTagAdding;
  TBriselTagDeletingEvent OnTagDeleting;
  TBriselTagChangingEvent OnTagChanging;

  // ---- host callbacks ----
  std::function<void()> HostInvalidate;
  std::function<void(TBriselCursorKind Kind)> HostSetCursor;
  std::function<int32_t()> HostGetViewWidth;   // 300 when unset
  std::function<int32_t()> HostGetViewHeight;  // 36 when unset
  std::function<float()> HostGetScaleFactor;
  std::function<float()> HostGetCanvasScaleFactor;
  std::function<TBriselWebColor()> HostGetBackgroundColor;  // white when unset
  std::function<TBriselWebColor()> HostGetBackgroundFill;   // the background colour when unset
  std::function<void()> HostSetFocus;
  std::function<bool()> HostIsEnabled;
  std::function<bool()> HostIsFocused;
  std::function<void(int32_t Height)> HostSetViewHeight;
  std::function<void()> HostRequestLayout;  // unset: the pass runs at once
  std::function<void(bool Enabled)> HostSetCaretTimerEnabled;
  std::function<void(bool Enabled)> HostSetClickTimerEnabled;  // unset: a click toggles at once
  // Monotonic milliseconds for the double-click window; the system's monotonic clock when unset.
  std::function<uint64_t()> HostNowMs;

 private:
  void Invalidate() const;
  uint64_t NowMs() const;
  bool WithinDoubleClick(uint64_t Now) const;
  TBriselTagPillMetrics MeasureTag(const TBriselTagDef& Tag, const std::string& DisplayText,
                                   TBriselTagPillOptions PillOptions, float PillHeight);
  bool EntryShowsTag(int32_t LayoutIndex) const;
  bool EditorKey(uint16_t Key);
  bool BrowseKey(uint16_t Key);
  void AskToDelete(int32_t ID);
  void DragThumb(int32_t X, int32_t Y);

  TBriselTagBarOptions FOptions{TBriselTagBarOption::tboShowAll, TBriselTagBarOption::tboAllowCheck};
  TBriselTagShape FTagShape = TBriselTagShape::tsPill;
  bool FAutoHeight = true;
  std::string FFontFamily;
  float FFontSize = 13;
  std::string FEmptyMessage;
  TBriselTagBarScrollMode FScrollMode = TBriselTagBarScrollMode::smAuto;
};
