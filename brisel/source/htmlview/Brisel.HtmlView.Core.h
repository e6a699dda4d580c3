// TBriselHtmlViewCore: the window-free half of the HTML view control. It owns the HTML text, the
// document built from it (or the renderer of a standalone SVG text), the native container over
// the canvas it is given, the overlay scrollbar, its timers and the animation cursors, and turns
// the host's paint, size, key, mouse and wheel notifications into document operations. Whatever
// only a window knows (repaints, sizes, scale, background colour, focus, cursor, clipboard,
// caret timer) it asks its host for through the Host callbacks, which the host fills in after
// creating it; a test fills them in with a fake host.
//
// Coordinates: host pixels divided by the effective scale (zoom times the host's scale factor)
// are view coordinates in CSS pixels; a view Y plus ScrollY is a document Y. There is no
// horizontal scrolling. Every rounding to whole pixels is half-to-even.
//
// Re-entrancy: handlers raised from inside the view (link and element clicks, parse and paint
// events) may load new text. Each entry point that can run document code counts itself in
// FDispatchDepth; a document or renderer released while the count is above 0 is kept on the
// retired list, alive, until the outermost entry point returns, and every step after a handler
// checks that the document is still the same before touching it again.
//
// Main thread only; the four timers fire on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.CustomControl.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/common/Brisel.WebColor.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselAnimatedImage;
class TBriselAnimationCursor;
class TBriselAnimationCursorBase;
class TBriselCanvas;
class TBriselDocument;
class TBriselElement;
class TBriselSvgAnimTimeline;
class TBriselSvgCanvasRenderer;
class TBriselTimedAnimationCursor;
class TStream;
class TStringList;
class TTimer;

// A link was activated (not an in-document "#" link). Sender is the view's Owner.
using TBriselAnchorClickEvent =
    std::function<void(TComponent* Sender, TBriselElement* Element, const std::string& Url)>;
// An element was clicked; the handler answers whether it handled the click.
using TBriselElementClickEvent = std::function<bool(TComponent* Sender, TBriselElement* Element)>;
// TBriselFetchUrlEvent (Brisel.NativeContainer) and EBriselBinaryContent (Brisel.Types) are the
// view's other event and error types.

// The overlay scrollbar's look and behaviour. Every setter that changes a value raises OnChange
// (the core repaints).
class TBriselScrollbarSettings {
 public:
  // Mode: 0 always shown, 1 never shown, 2 overlay (shown while scrolling or hovered, then faded
  // out); any other value behaves as 0.
  static constexpr uint8_t ModeAlways = 0, ModeNever = 1, ModeOverlay = 2;

  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  int32_t MinThumbLength() const { return FMinThumbLength; }
  void SetMinThumbLength(int32_t Value);
  TBriselWebColor ThumbColor() const { return FThumbColor; }
  void SetThumbColor(TBriselWebColor Value);
  // A track whose alpha is 0 is not drawn.
  TBriselWebColor TrackColor() const { return FTrackColor; }
  void SetTrackColor(TBriselWebColor Value);
  uint8_t Mode() const { return FMode; }
  void SetMode(uint8_t Value);

  std::function<void()> OnChange;

 private:
  void Changed();

  int32_t FWidth = 4;            // thumb and track width, CSS pixels
  int32_t FMargin = 2;           // gap at the right edge and at both ends of the track
  int32_t FMinThumbLength = 16;  // CSS pixels
  TBriselWebColor FThumbColor = TBriselWebColor::Create(128, 128, 128, 160);
  TBriselWebColor FTrackColor = TBriselWebColor::Create(0, 0, 0, 0);
  uint8_t FMode = ModeOverlay;
};

class TBriselHtmlViewCore {
 public:
  static constexpr double MinZoom = 0.25, MaxZoom = 4.0;
  // Keys and wheel notches (120) scroll this many CSS pixels.
  static constexpr float LineStep = 40;
  static constexpr uint32_t AutoScrollMs = 50;
  static constexpr uint32_t ScrollbarFadeMs = 50;
  static constexpr uint32_t AnimationMinMs = 16;
  // The wheel is ignored this long after an in-document anchor jump, so that the tail of a
  // scroll gesture does not move the view away from the target.
  static constexpr uint64_t AnchorJumpQuietMs = 200;

  // The canvas is not owned and must outlive the core; it may be null (nothing is then built).
  explicit TBriselHtmlViewCore(TBriselCanvas* ACanvas);
  ~TBriselHtmlViewCore();
  TBriselHtmlViewCore(const TBriselHtmlViewCore&) = delete;
  TBriselHtmlViewCore& operator=(const TBriselHtmlViewCore&) = delete;

  // ---- text and documents ----
  // Assigns the text and rebuilds.
  void SetLines(const TStringList& Value);
  // A different value is stored (in the container too) and rebuilds; an equal one does nothing.
  // A base URL without a scheme is a folder: documents may read files inside it.
  void SetBaseUrl(std::string_view Value);
  void SetUserCss(std::string_view Value);
  // Stores the base URL, empties the style-sheet cache, takes the text and always rebuilds, also
  // for identical text. Raises EBriselBinaryContent for binary text (the view is then empty).
  void LoadFromString(std::string_view Html, std::string_view ABaseUrl);
  // The host finished loading its properties: rebuilds when there is text.
  void HandleLoaded();
  // The image "#" + Name for img elements (see TBriselNativeContainer::RegisterImage).
  void RegisterImage(std::string_view Name, TStream& Stream);
  // Releases the current document and builds a new one from Lines: a standalone SVG text gets an
  // SVG renderer instead; binary text raises EBriselBinaryContent after the release. Layout
  // waits for the next paint.
  void RebuildDocument();
  void ReleaseDocument();

  // ---- geometry and appearance ----
  // Zoom × the host's scale factor (Zoom alone without OnGetScaleFactor).
  double GetEffectiveScale() const;
  // Clamped to MinZoom..MaxZoom; an unchanged value (or NaN) does nothing, a new one relayouts.
  void SetZoom(double Value);
  TBriselColorScheme GetColorScheme() const;
  // A different scheme re-evaluates the media queries.
  void SetColorScheme(TBriselColorScheme Value);
  TBriselClickTrigger GetClickTrigger() const;
  void SetClickTrigger(TBriselClickTrigger Value);
  // The same size and scale as last time only clamps the scroll offset; otherwise the media
  // queries are re-evaluated and the document laid out again at the next paint.
  void HandleResize();
  void RecheckMedia();
  // Paints the view into the host's device context Handle; UpdateRect is in host pixels. Layout
  // happens here when it is due.
  void HandlePaint(uint64_t Handle, const TBriselPosition& UpdateRect);

  // ---- scrolling and repaints ----
  // Limited to the largest offset once laid out (never above before the first layout), then
  // to 0 and up; a change raises OnScrollChanged and repaints.
  void SetScrollY(float Y);
  // Lowers ScrollY to the largest offset for ViewHeight (CSS pixels) without repainting.
  void ClampScroll(float ViewHeight);
  void DoScrollChanged();
  void Invalidate();
  // Rect in view coordinates.
  void InvalidateScreenRect(const TBriselPosition& Rect);
  // Rect in document coordinates.
  void InvalidateRect(const TBriselPosition& Rect);
  // The element's box in document coordinates; all zero without an element or a box.
  static TBriselPosition ElementDocBounds(const TBriselElement* Element);
  // Shows the cursor the document asked for: pointer 1, text 2, crosshair 3, move 4, else 0.
  void UpdateCursorFromCss();

  // ---- events raised through the container ----
  // "#name" (longer than "#") scrolls to the element with that id or name, the percent-decoded
  // name as a fall-back, and raises nothing; every other URL goes to OnAnchorClick.
  void DoAnchorClick(TBriselElement* Element, const std::string& Url);
  bool DoElementClick(TBriselElement* Element);
  void DoFetchUrl(const std::string& Url, TStream& Stream, bool& Success);
  void DoDocumentChange();

  // ---- input ----
  // Key is a virtual key code; IsCommand is the Command modifier (Control here). True when the
  // view used the key.
  bool HandleKeyDown(uint16_t Key, TShiftState Shift, bool IsCommand);
  bool HandleCharInput(std::string_view Text);
  // Positions in host pixels of the client area.
  void HandleMouseDown(bool IsLeft, bool IsDouble, int32_t X, int32_t Y);
  void HandleMouseMove(int32_t X, int32_t Y);
  void HandleMouseUp(bool IsLeft, int32_t X, int32_t Y);
  void HandleMouseLeave();
  // IsZoom while Control is held. Always true except where the document ignores the wheel.
  bool HandleMouseWheel(int32_t WheelDelta, bool IsZoom, int32_t X, int32_t Y);
  // The host's caret blink: toggles the caret and repaints when a focused form control shows it.
  void HandleCaretTimer();
  // Shows the caret now and restarts the blink period.
  void ResetCaret();

  // ---- overlay scrollbar ----
  bool ShouldDrawScrollbar() const;
  TBriselPosition GetScrollbarStripRect(float ViewWidth, float ViewHeight) const;
  void InvalidateScrollbar();
  void ShowScrollbar();
  void StartScrollbarHide();
  void DoScrollbarHideTimer();

  // ---- automatic scrolling while selecting ----
  // Y in view coordinates; MoveDistance the pointer's horizontal move since the last one.
  void UpdateAutoScroll(int32_t Y, float ViewHeight, int32_t MoveDistance);
  void StopAutoScroll();
  void DoAutoScrollTimer();
  // A drag to the view point: the focused field takes it, else the selection follows it (word
  // by word after a double click). True when something changed.
  bool DragTo(TBriselDocument& Doc, float Vx, float Vy);

  // ---- animations ----
  // Cursor owners are the elements that paint the animation (TBriselElement*), or null for the
  // view's own SVG; an owner's box decides which part of the view a new frame repaints.
  static uint64_t NowMs();
  TBriselAnimationCursor* DoAcquireAnimationCursor(void* AOwner, TBriselAnimatedImage* Image);
  TBriselTimedAnimationCursor* DoAcquireTimedCursor(void* AOwner, std::unique_ptr<TBriselSvgAnimTimeline> Timeline);
  void AddAnimationCursor(std::unique_ptr<TBriselAnimationCursorBase> Cursor);
  void ScheduleAnimTimer(uint64_t Now);
  // Frees the cursor (unknown ones are ignored).
  void DoReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor);
  void DoAnimationTick();
  // While the animation timer runs: pauses every cursor and stops the timer. Resume continues
  // each from where it paused. Cursors acquired between the two start paused.
  void PauseAnimations();
  void ResumeAnimations();
  bool DoAnimationInUse(const TBriselAnimatedImage* Image) const;

  // ---- state ----
  std::unique_ptr<TBriselDocument> Document;  // none without text, before loading, for SVG
  std::unique_ptr<TBriselNativeContainer> Container;
  TBriselCanvas* Canvas = nullptr;  // not owned
  std::unique_ptr<TStringList> Lines;
  std::string BaseUrl;
  std::string UserCss;  // an extra author style sheet for every document
  float ScrollY = 0;    // CSS pixels from the top
  double Zoom = 1.0;

  TBriselAnchorClickEvent OnAnchorClick;
  TBriselElementClickEvent OnElementClick;
  TBriselFetchUrlEvent OnFetchUrl;
  TNotifyEvent OnBeforeParse, OnAfterParse;
  TNotifyEvent OnBeforePaint, OnAfterPaint;
  // The scroll offset or the content height changed.
  TNotifyEvent OnScrollChanged;
  // The Sender of every event (the control); null until the host sets it.
  TComponent* Owner = nullptr;

  // Host callbacks. OnGetViewWidth, OnGetViewHeight and OnGetBackgroundColor must be set before
  // the first rebuild, resize or paint; every other one is skipped while unset.
  std::function<void()> OnInvalidate;
  // A rectangle of host pixels.
  std::function<void(const TBriselPosition& Rect)> OnInvalidateRect;
  std::function<void(TBriselCursorKind Kind)> OnSetCursor;
  std::function<void()> OnSetFocus;
  // The client size in host pixels.
  std::function<float()> OnGetViewWidth, OnGetViewHeight;
  // Host pixels per CSS pixel at zoom 1.
  std::function<float()> OnGetScaleFactor;
  std::function<TBriselWebColor()> OnGetBackgroundColor;
  std::function<void(const std::string& Text)> OnCopyToClipboard;
  std::function<bool()> OnIsFocused;
  // Restart the caret blink period.
  std::function<void()> OnResetCaret;
  // Move the input-method window to the caret.
  std::function<void()> OnUpdateIme;

  // ---- read-only views of the inner state, for the host and tests ----
  TBriselScrollbarSettings& Scrollbar() { return *FScrollbar; }
  const TBriselSvgCanvasRenderer* SvgRenderer() const { return FSvgRenderer.get(); }
  const TBriselTimedAnimationCursor* SvgCursor() const { return FSvgCursor; }
  bool NeedsLayout() const { return FNeedsLayout; }
  float ContentHeight() const { return FContentHeight; }
  bool Selecting() const { return FSelecting; }
  bool WordSelecting() const { return FWordSelecting; }
  bool ThumbDragging() const { return FThumbDragging; }
  bool SelectionArmed() const { return FSelectionArmed; }
  float AutoScrollSpeed() const { return FAutoScrollSpeed; }
  int32_t AutoScrollLevel() const { return FAutoScrollLevel; }
  uint64_t AnchorJumpTime() const { return FAnchorJumpTime; }
  int32_t DispatchDepth() const { return FDispatchDepth; }
  size_t RetiredCount() const { return FRetired.size(); }
  int32_t RebuildCount() const { return FRebuildCount; }
  float ScrollbarOpacity() const { return FScrollbarOpacity; }
  bool ScrollbarHot() const { return FScrollbarHot; }
  const TTimer& AutoScrollTimer() const { return *FAutoScrollTimer; }
  const TTimer& ScrollbarHideTimer() const { return *FScrollbarHideTimer; }
  const TTimer& AnimTimer() const { return *FAnimTimer; }
  const std::vector<std::unique_ptr<TBriselAnimationCursorBase>>& AnimCursors() const { return FAnimCursors; }

 private:
  class TDispatchGuard;
  // The thumb of the overlay scrollbar for a view H high (CSS pixels).
  struct TThumb {
    float Top = 0;     // view Y of the thumb's top
    float Length = 0;  // L, at least MinThumbLength
    float Track = 0;   // T, the track length
    float Range = 0;   // S, the largest scroll offset (may be 0 or below)
  };

  void LeaveDispatch();
  // Stores the base URL here and in the container; a folder becomes the container's base
  // folder, the only place documents may read files from.
  void ApplyBaseUrl(std::string_view Value);
  float ViewWidthCss() const;
  float ViewHeightCss() const;
  // The largest scroll offset for the current content and view height, at least 0.
  float MaxScroll() const;
  TThumb ThumbFor(float ViewHeight) const;
  // Scrolls to Target with the overlay scrollbar shown and then fading (keys and wheel).
  void ScrollStep(float Target);
  void DrawScrollbar(float ViewWidth, float ViewHeight);
  // The pointer in view coordinates, rounded.
  void ToView(int32_t X, int32_t Y, int32_t& ViewX, int32_t& ViewY) const;

  std::unique_ptr<TBriselSvgCanvasRenderer> FSvgRenderer;
  TBriselTimedAnimationCursor* FSvgCursor = nullptr;  // owned by FAnimCursors
  bool FNeedsLayout = true;
  float FContentHeight = 0;
  std::vector<TBriselPosition> FDirtyRects;  // filled by the document's pointer operations
  std::unique_ptr<TBriselScrollbarSettings> FScrollbar;
  bool FSelecting = false, FWordSelecting = false, FThumbDragging = false;
  float FThumbGrabOffset = 0;
  std::unique_ptr<TTimer> FAutoScrollTimer;
  float FAutoScrollSpeed = 0;  // signed CSS pixels per tick
  int32_t FAutoScrollStep = 20;
  int32_t FAutoScrollLevel = 0;
  int32_t FAutoScrollEdge = 10;
  int32_t FAutoScrollMinMove = 3;
  int32_t FAutoScrollMaxLevel = 3;
  int32_t FLastMouseX = 0, FLastMouseY = 0;
  uint64_t FAnchorJumpTime = 0;
  int32_t FDispatchDepth = 0;
  // Documents and renderers released during a dispatch; freed when the outermost one returns.
  std::vector<std::shared_ptr<void>> FRetired;
  bool FSelectionArmed = false;
  int32_t FLastViewWidth = -1, FLastViewHeight = -1;
  double FLastScale = 0;
  int32_t FRebuildCount = 0;
  float FScrollbarOpacity = 0;
  bool FScrollbarHot = false;
  std::unique_ptr<TTimer> FScrollbarHideTimer;
  std::unique_ptr<TTimer> FAnimTimer;
  std::vector<std::unique_ptr<TBriselAnimationCursorBase>> FAnimCursors;
  bool FAnimationsPaused = false;  // between PauseAnimations and ResumeAnimations
};
