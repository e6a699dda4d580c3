/*
 * Turns the text in Lines into either an HTML document or an SVG renderer, then scrolls, paints
 * and feeds it input. Changes set FNeedsLayout, and the next paint does the layout and draws
 * shifted by ScrollY. Input arrives in host pixels, is converted to CSS pixels and goes to the
 * document or to the scrollbar, selection and zoom code. Handlers reached from the document may
 * load new text, so such entry points hold a TDispatchGuard and compare the document pointer
 * before going on. Animations share one timer that serves the cursors in FAnimCursors.
 */
#include "brisel/source/htmlview/Brisel.HtmlView.Core.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/Base.StringList.h"
#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.Html.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/common/Brisel.Url.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "platform/widgets/Widgets.Timers.h"

namespace {

// The timer has no component owner, so the returned pointer alone frees it. It is handed out
// stopped; the code that needs ticks switches it on.
std::unique_ptr<TTimer> NewTimer(uint32_t Interval, std::function<void()> Handler) {
  auto Timer = std::make_unique<TTimer>(nullptr);
  Timer->SetEnabled(false);
  Timer->SetInterval(Interval);
  Timer->SetOnTimer([Handler = std::move(Handler)](TComponent*) { Handler(); });
  return Timer;
}

}  // namespace

// ---- scrollbar settings ----

void TBriselScrollbarSettings::Changed() {
  if (OnChange) OnChange();
}

// Like the setters below, raises OnChange for a real change alone. The core answers with a repaint
// and no layout, because the bar is drawn over the document and takes no width from it.
void TBriselScrollbarSettings::SetWidth(int32_t Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  Changed();
}

void TBriselScrollbarSettings::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = Value;
  Changed();
}

void TBriselScrollbarSettings::SetMinThumbLength(int32_t Value) {
  if (Value == FMinThumbLength) return;
  FMinThumbLength = Value;
  Changed();
}

void TBriselScrollbarSettings::SetThumbColor(TBriselWebColor Value) {
  if (Value == FThumbColor) return;
  FThumbColor = Value;
  Changed();
}

void TBriselScrollbarSettings::SetTrackColor(TBriselWebColor Value) {
  if (Value == FTrackColor) return;
  FTrackColor = Value;
  Changed();
}

void TBriselScrollbarSettings::SetMode(uint8_t Value) {
  if (Value == FMode) return;
  FMode = Value;
  Changed();
}

// ---- dispatch bracket ----

// Counts an entry point that can run document code; the retired list empties when the
// outermost one leaves, also by an exception.
class [[nodiscard]] TBriselHtmlViewCore::TDispatchGuard {
 public:
  // Entry points nest when a handler triggers another one, for example a paint inside a click: the
  // depth goes 1, 2, 1, and nothing retired is freed until it is back at 0.
  explicit TDispatchGuard(TBriselHtmlViewCore& Core) : FCore(Core) { ++FCore.FDispatchDepth; }
  ~TDispatchGuard() { FCore.LeaveDispatch(); }
  TDispatchGuard(const TDispatchGuard&) = delete;
  TDispatchGuard& operator=(const TDispatchGuard&) = delete;

 private:
  TBriselHtmlViewCore& FCore;
};

void TBriselHtmlViewCore::LeaveDispatch() {
  --FDispatchDepth;
  if (FDispatchDepth != 0 || FRetired.empty()) return;
  // Moved out first: freeing a document releases its cursors through the core.
  std::vector<std::shared_ptr<void>> Gone = std::move(FRetired);
  FRetired.clear();
  Gone.clear();
  // Comes after the documents are freed, since until then their cursors still count as users in
  // DoAnimationInUse.
  if (Container) Container->PurgeRetiredAnimations(false);
}

// ---- life cycle ----

TBriselHtmlViewCore::TBriselHtmlViewCore(TBriselCanvas* ACanvas)
    : Canvas(ACanvas), Lines(std::make_unique<TStringList>()) {
  // The timer and container callbacks capture this, so the destructor takes these objects down in
  // a fixed order while the core is still whole.
  FAutoScrollTimer = NewTimer(AutoScrollMs, [this] { DoAutoScrollTimer(); });
  FScrollbarHideTimer = NewTimer(ScrollbarFadeMs, [this] { DoScrollbarHideTimer(); });
  FScrollbar = std::make_unique<TBriselScrollbarSettings>();
  FScrollbar->OnChange = [this] { Invalidate(); };
  Container = std::make_unique<TBriselNativeContainer>(Canvas);
  Container->OnAnchorClickEvent = [this](TBriselNativeContainer*, TBriselElement* Element, const std::string& Url) {
    DoAnchorClick(Element, Url);
  };
  Container->OnElementClickEvent = [this](TBriselNativeContainer*, TBriselElement* Element) {
    return DoElementClick(Element);
  };
  Container->OnFetchUrl = [this](void*, const std::string& Url, TStream& Stream, bool& Success) {
    DoFetchUrl(Url, Stream, Success);
  };
  Container->OnAcquireAnimationCursor = [this](TBriselNativeContainer*, void* AOwner, TBriselAnimatedImage* Image) {
    return DoAcquireAnimationCursor(AOwner, Image);
  };
  Container->OnAnimationInUse = [this](TBriselAnimatedImage* Image) { return DoAnimationInUse(Image); };
  Container->OnReleaseAnimationCursor = [this](TBriselNativeContainer*, TBriselAnimationCursorBase* Cursor) {
    DoReleaseAnimationCursor(Cursor);
  };
  Container->OnAcquireTimedCursor = [this](TBriselNativeContainer*, void* AOwner,
                                           std::unique_ptr<TBriselSvgAnimTimeline> Timeline) {
    return DoAcquireTimedCursor(AOwner, std::move(Timeline));
  };
  FAnimTimer = NewTimer(AnimationMinMs, [this] { DoAnimationTick(); });
}

TBriselHtmlViewCore::~TBriselHtmlViewCore() {
  // The two view timers go first, so no tick can scroll or repaint a view that is being
  // dismantled.
  FAutoScrollTimer.reset();
  FScrollbarHideTimer.reset();
  // The document gives its cursors back through the container while the core still hears it.
  if (FSvgCursor) DoReleaseAnimationCursor(FSvgCursor);
  FSvgRenderer.reset();
  Document.reset();
  // Retired documents may hold cursors as well, so they too must go while the container's
  // callbacks are still set.
  FRetired.clear();
  // No document is left now. With the callbacks cleared, the container's own teardown cannot reach
  // the cursor list that is freed next.
  Container->OnAcquireAnimationCursor = nullptr;
  Container->OnAnimationInUse = nullptr;
  Container->OnReleaseAnimationCursor = nullptr;
  Container->OnAcquireTimedCursor = nullptr;
  // Had to outlive the documents: DoReleaseAnimationCursor switches this timer off when the last
  // cursor is returned.
  FAnimTimer.reset();
  FAnimCursors.clear();
  Container.reset();
  Canvas = nullptr;
  FScrollbar.reset();
  Lines.reset();
}

// ---- text and documents ----

void TBriselHtmlViewCore::SetLines(const TStringList& Value) {
  Lines->Assign(Value);
  RebuildDocument();
}

// Does not rebuild, so that LoadFromString can change the base and the text and still build once.
void TBriselHtmlViewCore::ApplyBaseUrl(std::string_view Value) {
  BaseUrl = Value;
  Container->BaseUrl = BaseUrl;
  // Only a base that is a folder of the file system lets documents read files, and only
  // inside it; URLs with a scheme go through OnFetchUrl.
  Container->SetBaseFolder(HasFetchableScheme(BaseUrl) ? std::string_view() : std::string_view(BaseUrl));
}

void TBriselHtmlViewCore::SetBaseUrl(std::string_view Value) {
  if (Value == BaseUrl) return;
  ApplyBaseUrl(Value);
  RebuildDocument();
}

void TBriselHtmlViewCore::SetUserCss(std::string_view Value) {
  if (Value == UserCss) return;
  UserCss = Value;
  RebuildDocument();
}

// Unlike SetLines, this also drops the cached style sheets. The base is applied first because the
// rebuild at the end already uses it.
void TBriselHtmlViewCore::LoadFromString(std::string_view Html, std::string_view ABaseUrl) {
  ApplyBaseUrl(ABaseUrl);
  Container->ClearCssCache();
  Lines->SetText(Html);
  RebuildDocument();
}

void TBriselHtmlViewCore::HandleLoaded() {
  if (Lines->Count() > 0) RebuildDocument();
}

void TBriselHtmlViewCore::RegisterImage(std::string_view Name, TStream& Stream) {
  Container->RegisterImage(Name, Stream);
}

// Leaves both Document and FSvgRenderer null in either branch, which is what the handlers' pointer
// tests rely on.
void TBriselHtmlViewCore::ReleaseDocument() {
  if (FSvgCursor) {
    TBriselTimedAnimationCursor* Cursor = FSvgCursor;
    // Cleared before the release because that call destroys the cursor.
    FSvgCursor = nullptr;
    DoReleaseAnimationCursor(Cursor);
  }
  // Keeping the old document allocated also means a new one cannot get the same address, so a test
  // such as Document.get() != Doc in an interrupted handler is reliable.
  if (FDispatchDepth > 0) {
    // The interrupted handler may still hold them: they live until it returns.
    if (Document) FRetired.emplace_back(std::shared_ptr<TBriselDocument>(std::move(Document)));
    // A shared_ptr<void> remembers the deleter of the type it was made from, so documents and
    // renderers can share one list.
    if (FSvgRenderer) FRetired.emplace_back(std::shared_ptr<TBriselSvgCanvasRenderer>(std::move(FSvgRenderer)));
  } else {
    Document.reset();
    FSvgRenderer.reset();
  }
  Container->ReleaseDocumentImages();
}

void TBriselHtmlViewCore::RebuildDocument() {
  // The number identifies this call. If it is 5 and OnBeforeParse loads another text, the nested
  // call raises the count to 6 and finishes its document; this call then sees 6 and returns
  // without overwriting the newer one.
  const int32_t Rebuild = ++FRebuildCount;
  ReleaseDocument();
  // The handler is called once both values are zero, so it does not see the old document's
  // position or height.
  if (ScrollY != 0 || FContentHeight != 0) {
    ScrollY = 0;
    FContentHeight = 0;
    DoScrollChanged();
  }
  FNeedsLayout = true;
  // A drag, selection or automatic scroll under way belonged to the old document and must not
  // carry over to the new one.
  StopAutoScroll();
  FSelecting = FWordSelecting = FThumbDragging = false;
  if (Lines->Count() == 0 || !Canvas) {
    Invalidate();
    return;
  }
  std::string Text = Lines->Text();
  // The old document is already released here, so a caller that catches the exception is left with
  // no document.
  if (BriselIsBinaryString(Text)) throw EBriselBinaryContent();

  // An SVG text raises neither OnBeforeParse nor OnAfterParse, and GetDocument stays null for it.
  if (BriselIsLikelySvg(Text)) {
    // Fitted to the view at every paint: the intrinsic size is not used.
    auto Renderer = std::make_unique<TBriselSvgCanvasRenderer>(Canvas);
    float Width = 0, Height = 0;
    // When parsing fails the renderer is dropped and the view shows its background; the text is
    // not tried as HTML.
    if (Renderer->ParseSVG(Text, Width, Height)) {
      FSvgRenderer = std::move(Renderer);
      // The null owner marks the cursor as belonging to the whole view, so DoAnimationTick
      // repaints everything and looks for no element box.
      if (FSvgRenderer->HasAnimations())
        FSvgCursor = DoAcquireTimedCursor(nullptr, FSvgRenderer->CreateAnimationTimeline());
    }
    Invalidate();
    return;
  }

  if (OnBeforeParse) OnBeforeParse(Owner);
  if (FRebuildCount != Rebuild) return;  // the handler loaded something else

  Container->BaseUrl = BaseUrl;
  const double Scale = GetEffectiveScale();
  // The container works in CSS pixels: 1000 host pixels at zoom 1.25 and scale factor 2 make 400.
  // The size is set before the build so that the build finds the current one.
  Container->ViewportWidth = static_cast<float>(BriselRoundToInt(OnGetViewWidth() / Scale));
  Container->ViewportHeight = static_cast<float>(BriselRoundToInt(OnGetViewHeight() / Scale));

  // Built into a local, so that a document loaded by a handler during the build is not overwritten
  // before the check below.
  std::unique_ptr<TBriselDocument> NewDocument =
      TBriselDocument::CreateFromString(Text, Container.get(), BriselDefaultMasterCss(), UserCss);
  Text.clear();
  if (FRebuildCount != Rebuild) return;  // a handler reached from the build loaded something else

  Document = std::move(NewDocument);
  // Attached after the build, so changes made while building do not come through here;
  // FNeedsLayout is already set for them.
  Document->OnChange = [this](TBriselDocument*) { DoDocumentChange(); };
  // The document is not touched after this handler, so the handler may load another text and no
  // further check is needed.
  if (OnAfterParse) OnAfterParse(Owner);
  Invalidate();
}

// ---- geometry and appearance ----

double TBriselHtmlViewCore::GetEffectiveScale() const {
  // Host pixels per CSS pixel: zoom 1.5 on a display with factor 2 gives 3. Without the callback
  // the zoom alone counts.
  return OnGetScaleFactor ? Zoom * static_cast<double>(OnGetScaleFactor()) : Zoom;
}

float TBriselHtmlViewCore::ViewWidthCss() const {
  return static_cast<float>(OnGetViewWidth() / GetEffectiveScale());
}

float TBriselHtmlViewCore::ViewHeightCss() const {
  return static_cast<float>(OnGetViewHeight() / GetEffectiveScale());
}

// Content shorter than the view gives 0 and not a negative limit: 500 in a view of 800 cannot
// scroll.
float TBriselHtmlViewCore::MaxScroll() const { return std::max(0.0f, FContentHeight - ViewHeightCss()); }

void TBriselHtmlViewCore::SetZoom(double Value) {
  // NaN would pass through the clamp and compare unequal to the old zoom, so it has to be turned
  // away first.
  if (std::isnan(Value)) return;
  // Clamped before the comparison, so a request beyond the limit while already at the limit causes
  // no layout.
  Value = std::clamp(Value, MinZoom, MaxZoom);
  if (Value == Zoom) return;
  Zoom = Value;
  if (Canvas) Canvas->SetScale(static_cast<float>(GetEffectiveScale()));
  // The view is now a different number of CSS pixels wide. ScrollY is kept and is brought into
  // range by the paint that does the layout.
  FNeedsLayout = true;
  Invalidate();
}

TBriselColorScheme TBriselHtmlViewCore::GetColorScheme() const {
  return Container ? Container->ColorScheme : TBriselColorScheme::bcsAuto;
}

void TBriselHtmlViewCore::SetColorScheme(TBriselColorScheme Value) {
  if (!Container || Value == Container->ColorScheme) return;
  Container->ColorScheme = Value;
  RecheckMedia();
}

TBriselClickTrigger TBriselHtmlViewCore::GetClickTrigger() const { return Container->ClickTrigger; }

void TBriselHtmlViewCore::SetClickTrigger(TBriselClickTrigger Value) { Container->ClickTrigger = Value; }

void TBriselHtmlViewCore::HandleResize() {
  const double Scale = GetEffectiveScale();
  // The unrounded height is kept for ClampScroll, because MaxScroll works with the unrounded value
  // too.
  const double HeightCss = OnGetViewHeight() / Scale;
  const int32_t Width = BriselRoundToInt(OnGetViewWidth() / Scale);
  const int32_t Height = BriselRoundToInt(HeightCss);
  if (Container) {
    Container->ViewportWidth = static_cast<float>(Width);
    Container->ViewportHeight = static_cast<float>(Height);
  }
  // Layout depends on the rounded size, so it can stay valid although the window changed: at scale
  // 3, heights 1001 and 1002 both round to 334. The scroll limit may still have moved a little;
  // with a layout pending the content height is stale and the next paint does the clamping.
  if (Width == FLastViewWidth && Height == FLastViewHeight && Scale == FLastScale) {
    if (!FNeedsLayout) ClampScroll(static_cast<float>(HeightCss));
    return;
  }
  FLastViewWidth = Width;
  FLastViewHeight = Height;
  FLastScale = Scale;
  RecheckMedia();
}

void TBriselHtmlViewCore::RecheckMedia() {
  // The document is rebuilt only when it reports a media change, while a new layout is asked for
  // either way.
  if (Document && Document->CheckMediaChanged()) Document->Rebuild();
  FNeedsLayout = true;
  Invalidate();
}

void TBriselHtmlViewCore::HandlePaint(uint64_t Handle, const TBriselPosition& UpdateRect) {
  // Layout and the paint events can run handlers that load new text; the guard keeps the old
  // document alive until this paint returns.
  TDispatchGuard Dispatch(*this);
  if (OnBeforePaint) OnBeforePaint(Owner);
  if (Canvas) {
    const double Scale = GetEffectiveScale();
    // Set at each paint, since the host's scale factor can change without a call to SetZoom.
    Canvas->SetScale(static_cast<float>(Scale));
    TBriselPaintScope Paint(*Canvas, Handle);
    const auto ViewWidth = static_cast<float>(OnGetViewWidth() / Scale);
    const auto ViewHeight = static_cast<float>(OnGetViewHeight() / Scale);
    const int32_t RenderWidth = BriselRoundToInt(ViewWidth);
    const auto S = static_cast<float>(Scale);
    // The update rectangle comes in host pixels and drawing is in CSS pixels: a width of 300 at
    // scale 1.5 becomes 200.
    const TBriselPosition Clip =
        TBriselPosition::Create(UpdateRect.X / S, UpdateRect.Y / S, UpdateRect.Width / S, UpdateRect.Height / S);
    const TBriselWebColor Background = OnGetBackgroundColor();

    if (FSvgRenderer) {
      // The SVG is rendered over the whole view at each paint, so the background is filled for the
      // whole view and not just for the clip.
      Canvas->FillRect(0, 0, ViewWidth, ViewHeight, Background);
      // The time is read here and not at the tick, so a paint for another reason shows the current
      // moment as well.
      if (FSvgCursor) FSvgRenderer->SetAnimationTime(FSvgCursor->CurrentSeconds());
      FSvgRenderer->RenderToRect(0, 0, ViewWidth, ViewHeight);
    } else {
      Canvas->FillRect(Clip.X, Clip.Y, Clip.Width, Clip.Height, Background);
      if (FNeedsLayout && Document) {
        Container->ViewportWidth = static_cast<float>(RenderWidth);
        Container->ViewportHeight = static_cast<float>(BriselRoundToInt(ViewHeight));
        const float OldHeight = FContentHeight;
        TBriselDocument* Laid = Document.get();
        Laid->Render(static_cast<float>(RenderWidth));
        // A handler reached from the layout may have replaced the document: it is laid out at
        // the next paint.
        if (Document.get() == Laid) {
          FContentHeight = Laid->Height();
          // A changed height is reported even if ScrollY stays the same, because the range that
          // can be scrolled has changed.
          if (FContentHeight != OldHeight) DoScrollChanged();
          FNeedsLayout = false;
          // The new layout may be shorter than the old one and leave ScrollY past its end.
          ClampScroll(ViewHeight);
        }
      }
      // Skipped while a layout is still due, for example after a handler replaced the document
      // during Render; this paint then shows the background alone.
      if (Document && !FNeedsLayout) {
        Document->Draw(0, 0, -ScrollY, &Clip);
        if (ViewHeight < FContentHeight && ShouldDrawScrollbar() &&
            GetScrollbarStripRect(ViewWidth, ViewHeight).DoesIntersect(Clip))
          DrawScrollbar(ViewWidth, ViewHeight);
      }
    }
  }
  // Raised after the paint scope has closed, and also when there is no canvas.
  if (OnAfterPaint) OnAfterPaint(Owner);
}

// ---- scrolling and repaints ----

void TBriselHtmlViewCore::SetScrollY(float Y) {
  if (std::isnan(Y)) return;
  // The upper limit is applied only while the content height is current; before a layout the value
  // is accepted and the paint clamps it. For content shorter than the view the limit is negative,
  // such as 500 - 800 = -300, and the next line turns that into 0. The order of the two lines
  // matters.
  if (!FNeedsLayout && OnGetViewHeight) Y = std::min(Y, FContentHeight - ViewHeightCss());
  if (Y < 0) Y = 0;
  if (Y == ScrollY) return;
  ScrollY = Y;
  DoScrollChanged();
  Invalidate();
}

void TBriselHtmlViewCore::ClampScroll(float ViewHeight) {
  // Can only lower ScrollY: with content 1000 and a view of 400 the limit is 600, so 700 becomes
  // 600 and 200 stays.
  const float Largest = std::max(0.0f, FContentHeight - ViewHeight);
  if (ScrollY <= Largest) return;
  ScrollY = Largest;
  DoScrollChanged();
}

void TBriselHtmlViewCore::DoScrollChanged() {
  if (OnScrollChanged) OnScrollChanged(Owner);
}

void TBriselHtmlViewCore::Invalidate() {
  if (OnInvalidate) OnInvalidate();
}

// Takes CSS pixels relative to the view. Without a host callback for rectangles it falls back to a
// full repaint.
void TBriselHtmlViewCore::InvalidateScreenRect(const TBriselPosition& Rect) {
  if (!OnInvalidateRect) {
    Invalidate();
    return;
  }
  const auto S = static_cast<float>(GetEffectiveScale());
  OnInvalidateRect(TBriselPosition::Create(Rect.X * S, Rect.Y * S, Rect.Width * S, Rect.Height * S));
}

void TBriselHtmlViewCore::InvalidateRect(const TBriselPosition& Rect) {
  // Converts from document to view coordinates: a box at Y 900 with ScrollY 800 lies at 100 in the
  // view, and at scale 2 the host is told 200.
  InvalidateScreenRect(TBriselPosition::Create(Rect.X, Rect.Y - ScrollY, Rect.Width, Rect.Height));
}

// An element without a render item has no place in the layout and gets a default position, which
// the size test in DoAnimationTick is there to drop.
TBriselPosition TBriselHtmlViewCore::ElementDocBounds(const TBriselElement* Element) {
  const TBriselRenderItem* Item = Element ? Element->GetRenderItem() : nullptr;
  return Item ? Item->AbsolutePos() : TBriselPosition{};
}

void TBriselHtmlViewCore::UpdateCursorFromCss() {
  if (!OnSetCursor) return;
  const std::string& Name = Container->Cursor;
  // Names not listed below keep 0, the same cursor that HandleMouseLeave sets.
  TBriselCursorKind Kind = 0;
  if (Name == "pointer")
    Kind = 1;
  else if (Name == "text")
    Kind = 2;
  else if (Name == "crosshair")
    Kind = 3;
  else if (Name == "move")
    Kind = 4;
  OnSetCursor(Kind);
}

// ---- events raised through the container ----

void TBriselHtmlViewCore::DoAnchorClick(TBriselElement* Element, const std::string& Url) {
  // Links within the document are handled here and do not reach OnAnchorClick, even when the
  // target is missing. A bare "#" is too short for this branch and goes to the host.
  if (Url.size() > 1 && Url.front() == '#') {
    if (!Document) return;
    const std::string_view Name = std::string_view(Url).substr(1);
    // The name is tried as written before it is decoded, so an anchor whose own name looks encoded
    // is still found.
    const TBriselElement* Target = Document->FindAnchorTarget(Name);
    if (!Target) Target = Document->FindAnchorTarget(TBriselUrl::Decode(Name));
    const TBriselRenderItem* Item = Target ? Target->GetRenderItem() : nullptr;
    if (!Item) return;
    // A target near the end cannot be moved to the top of the view: at Y 950 with content 1000 and
    // a view of 400 the position is 600.
    const float Y = std::clamp(Item->AbsolutePos().Y, 0.0f, MaxScroll());
    SetScrollY(Y);
    // Starts the quiet period during which HandleMouseWheel swallows wheel events, so a wheel
    // still running down does not move the view off the target.
    FAnchorJumpTime = NowMs();
    Invalidate();
    return;
  }
  if (OnAnchorClick) OnAnchorClick(Owner, Element, Url);
}

bool TBriselHtmlViewCore::DoElementClick(TBriselElement* Element) {
  return OnElementClick ? OnElementClick(Owner, Element) : false;
}

void TBriselHtmlViewCore::DoFetchUrl(const std::string& Url, TStream& Stream, bool& Success) {
  if (OnFetchUrl) OnFetchUrl(Owner, Url, Stream, Success);
}

void TBriselHtmlViewCore::DoDocumentChange() {
  FNeedsLayout = true;
  Invalidate();
}

// ---- keys ----

void TBriselHtmlViewCore::ScrollStep(float Target) {
  const bool Overlay = FScrollbar->Mode() == TBriselScrollbarSettings::ModeOverlay;
  if (Target != ScrollY) {
    // Shown before scrolling, which also stops a fade under way.
    if (Overlay) ShowScrollbar();
    SetScrollY(Target);
    Invalidate();
  }
  // Runs even when the target equals the current position, so a bar that is still showing goes on
  // to fade.
  if (Overlay) StartScrollbarHide();
}

bool TBriselHtmlViewCore::HandleKeyDown(uint16_t Key, TShiftState Shift, bool IsCommand) {
  TDispatchGuard Dispatch(*this);
  // Tab is decided here before the document's key dispatch sees it. When there is no further
  // element to focus the result is false, and the key is left to the host.
  if (Key == VK_TAB && Document) {
    const bool Moved = Shift.Contains(TShiftStateEnum::ssShift) ? Document->FocusPrev(false)
                                                                 : Document->FocusNext(false);
    if (Moved) {
      ResetCaret();
      Invalidate();
    }
    return Moved;
  }
  // The document has first claim on the remaining keys, so an arrow or select-all that a text
  // field uses does not scroll the page or select all of it.
  if (Document && Document->DispatchKeyDown(Key, Shift)) {
    ResetCaret();
    if (OnUpdateIme) OnUpdateIme();
    Invalidate();
    return true;
  }
  if (IsCommand && Key == VK_A) {
    if (Document) {
      Document->SelectAll();
      Invalidate();
    }
    return true;
  }
  if (IsCommand && Key == VK_C) {
    // A selection of nothing but collapsed white space leaves the clipboard as it was.
    if (Document && Document->HasSelection() && OnCopyToClipboard) {
      const std::string Text = Document->GetSelectedText();
      if (!Text.empty()) OnCopyToClipboard(Text);
    }
    return true;
  }
  if (IsCommand && Key == VK_0) {
    SetZoom(1);
    return true;
  }
  const float ViewHeight = ViewHeightCss();
  float Target = 0;
  switch (Key) {
    case VK_HOME: Target = 0; break;
    case VK_END: Target = MaxScroll(); break;
    case VK_PRIOR: Target = ScrollY - ViewHeight; break;
    case VK_NEXT: Target = ScrollY + ViewHeight; break;
    case VK_UP: Target = ScrollY - LineStep; break;
    case VK_DOWN: Target = ScrollY + LineStep; break;
    // Any other key is reported as unused, so the host can go on with it.
    default: return false;
  }
  // One clamp serves all the keys: page up from ScrollY 100 in a view of 400 asks for -300 and
  // lands on 0.
  ScrollStep(std::clamp(Target, 0.0f, MaxScroll()));
  return true;
}

bool TBriselHtmlViewCore::HandleCharInput(std::string_view Text) {
  TDispatchGuard Dispatch(*this);
  // False leaves the typed text with the host; the caret is reset only after the document has
  // taken it.
  if (Text.empty() || !Document || !Document->DispatchUtf8KeyPress(Text)) return false;
  ResetCaret();
  if (OnUpdateIme) OnUpdateIme();
  Invalidate();
  return true;
}

// ---- mouse ----

void TBriselHtmlViewCore::ToView(int32_t X, int32_t Y, int32_t& ViewX, int32_t& ViewY) const {
  const double Scale = GetEffectiveScale();
  // The results are relative to the view, without ScrollY: 151 host pixels at scale 1.5 give
  // 100.67 and so 101. Callers add ScrollY where they need document coordinates.
  ViewX = BriselRoundToInt(X / Scale);
  ViewY = BriselRoundToInt(Y / Scale);
}

// Works out the thumb for painting, pressing and dragging alike, so the three agree. The callers
// first check that the content is higher than the view, which keeps the division from meeting a
// zero height. With a view of 400, content 1600, margin 2 and a small minimum length, Track is
// 396, Length 99 and Range 1200; ScrollY 600 puts Top at 2 + 0.5 * 297 = 150.5.
TBriselHtmlViewCore::TThumb TBriselHtmlViewCore::ThumbFor(float ViewHeight) const {
  TThumb T;
  const auto M = static_cast<float>(FScrollbar->Margin());
  T.Track = ViewHeight - 2 * M;
  // Very long content would shrink the thumb to almost nothing; the minimum keeps it large enough
  // to grab.
  T.Length = std::max(ViewHeight / FContentHeight * T.Track, static_cast<float>(FScrollbar->MinThumbLength()));
  T.Range = FContentHeight - ViewHeight;
  T.Top = T.Range > 0 ? M + ScrollY / T.Range * (T.Track - T.Length) : M;
  return T;
}

void TBriselHtmlViewCore::HandleMouseDown(bool IsLeft, bool IsDouble, int32_t X, int32_t Y) {
  TDispatchGuard Dispatch(*this);
  // Any button takes the focus, and does so even without a document.
  if (OnSetFocus) OnSetFocus();
  if (!IsLeft || !Document) return;
  int32_t VX = 0, VY = 0;
  ToView(X, Y, VX, VY);
  const float ViewWidth = ViewWidthCss(), ViewHeight = ViewHeightCss();
  const auto Vx = static_cast<float>(VX), Vy = static_cast<float>(VY);
  const float DocY = Vy + ScrollY;

  // The strip includes the margin on both sides: in a view 800 wide with width 8 and margin 2 it
  // starts at 788. An overlay bar that has faded out does not take the press, because
  // ShouldDrawScrollbar is then false.
  if (ShouldDrawScrollbar() && ViewHeight < FContentHeight &&
      VX >= BriselRoundToInt(ViewWidth) - FScrollbar->Width() - 2 * FScrollbar->Margin()) {
    // The strip takes the press: the document sees nothing of it.
    const TThumb T = ThumbFor(ViewHeight);
    const float Largest = std::max(0.0f, T.Range);
    if (T.Top <= Vy && Vy < T.Top + T.Length) {
      FThumbDragging = true;
      // Remembers the point where the thumb was grabbed, so HandleMouseMove can keep it under the
      // pointer: with Top 100 and a press at 130 the offset is 30.
      FThumbGrabOffset = Vy - T.Top;
    } else if (Vy < T.Top) {
      // A press beside the thumb moves by one view height towards the pointer.
      SetScrollY(std::clamp(ScrollY - ViewHeight, 0.0f, Largest));
    } else {
      SetScrollY(std::clamp(ScrollY + ViewHeight, 0.0f, Largest));
    }
    Invalidate();
    return;
  }

  FDirtyRects.clear();
  // Set again further down only if this press may start a text selection; HandleMouseUp uses it to
  // tell a drag selection from a click.
  FSelectionArmed = false;
  TBriselDocument* Doc = Document.get();
  if (Doc->OnLButtonDown(FDirtyRects, IsDouble, Vx, DocY, Vx, Vy)) Invalidate();
  if (Document.get() != Doc) return;  // a handler loaded new text

  const TBriselElement* Focused = Doc->FocusedElement();
  if (Focused && Focused->IsFocusable()) {
    // The press went to a form control: moves with the button held drag inside it.
    if (IsDouble) Doc->DispatchDblClick();
    // FSelecting makes HandleMouseMove forward the drag. FSelectionArmed stays false, so the
    // release still reaches the control as a click even if text is selected.
    FSelecting = true;
    ResetCaret();
    if (OnUpdateIme) OnUpdateIme();
    Invalidate();
    return;
  }
  if (Doc->HasSelection()) {
    Doc->ClearSelection();
    Invalidate();
  }
  if (Container->ClickTrigger == TBriselClickTrigger::bctMouseDown) return;  // clicked on the press
  // A press on a replaced element starts no text selection, so dragging from it selects nothing.
  if (Doc->FDownElement && Doc->FDownElement->IsReplaced()) return;
  FSelectionArmed = true;
  if (IsDouble) {
    if (Doc->SelectWord(Vx, DocY)) {
      // With FWordSelecting set, DragTo extends the selection word by word. If no word is hit,
      // neither flag is set and moves do not select.
      FWordSelecting = FSelecting = true;
      Invalidate();
    }
  } else {
    FWordSelecting = false;
    Doc->SelectionStart(Vx, DocY, Vx, Vy);
    FSelecting = true;
  }
}

void TBriselHtmlViewCore::HandleMouseMove(int32_t X, int32_t Y) {
  TDispatchGuard Dispatch(*this);
  int32_t VX = 0, VY = 0;
  ToView(X, Y, VX, VY);
  const float ViewWidth = ViewWidthCss(), ViewHeight = ViewHeightCss();
  const auto Vx = static_cast<float>(VX), Vy = static_cast<float>(VY);

  // A thumb drag is handled before anything else, so the document sees no hover or selection moves
  // during it.
  if (FThumbDragging) {
    // The content can become shorter during the drag, for example after a new layout; nothing is
    // left to scroll then, and ThumbFor must not be called.
    if (ViewHeight >= FContentHeight) {
      FThumbDragging = false;
      return;
    }
    const TThumb T = ThumbFor(ViewHeight);
    const auto M = static_cast<float>(FScrollbar->Margin());
    // Lower bound last: a thumb longer than its track stays at the top.
    const float Top = std::max(std::min(Vy - FThumbGrabOffset, M + T.Track - T.Length), M);
    // Reverses ThumbFor: with margin 2, Track 396, Length 99 and Range 1200, Top 150.5 gives 148.5
    // / 297 * 1200 = 600. When the thumb fills its track the divisor would be zero or negative, so
    // the offset is 0.
    float Offset = T.Length < T.Track ? (Top - M) / (T.Track - T.Length) * T.Range : 0;
    Offset = std::clamp(Offset, 0.0f, std::max(0.0f, T.Range));
    if (Offset != ScrollY) {
      SetScrollY(Offset);
      Invalidate();
    }
    return;
  }
  if (!Document) return;

  if (FScrollbar->Mode() == TBriselScrollbarSettings::ModeOverlay) {
    // The hover zone is at least 16 pixels wide, so a thin bar is easy to reach: width 6 and
    // margin 2 would give only 10.
    const bool Hot =
        ViewHeight < FContentHeight &&
        VX >= BriselRoundToInt(ViewWidth) - std::max(16, FScrollbar->Width() + 2 * FScrollbar->Margin());
    // Acts only on entering and leaving the zone. While FScrollbarHot is set, StartScrollbarHide
    // does nothing and the bar stays.
    if (Hot && !FScrollbarHot) {
      FScrollbarHot = true;
      ShowScrollbar();
    } else if (!Hot && FScrollbarHot) {
      FScrollbarHot = false;
      StartScrollbarHide();
    }
  }

  TBriselDocument* Doc = Document.get();
  const float DocY = Vy + ScrollY;
  FDirtyRects.clear();
  if (Doc->OnMouseOver(FDirtyRects, Vx, DocY, Vx, Vy)) Invalidate();
  UpdateCursorFromCss();
  // OnMouseOver can run a handler that loads new text; Doc is then no longer the shown document
  // and must not receive the drag.
  if (!FSelecting || Document.get() != Doc) return;

  // Only sideways movement counts towards speeding up the automatic scroll.
  const int32_t Distance = std::abs(VX - FLastMouseX);
  FLastMouseX = VX;
  FLastMouseY = VY;
  UpdateAutoScroll(VY, ViewHeight, Distance);
  if (DragTo(*Doc, Vx, Vy)) Invalidate();
}

// Shared by HandleMouseMove and DoAutoScrollTimer, so a drag goes on in the same way whether the
// pointer or the content moves. A focused form control comes first, since the press went to it.
bool TBriselHtmlViewCore::DragTo(TBriselDocument& Doc, float Vx, float Vy) {
  const float DocY = Vy + ScrollY;
  const TBriselElement* Focused = Doc.FocusedElement();
  if (Focused && Focused->IsFocusable()) return Doc.DispatchMouseDrag(Vx, DocY);
  if (FWordSelecting) return Doc.SelectionMoveWord(Vx, DocY, Vx, Vy);
  return Doc.SelectionMove(Vx, DocY, Vx, Vy);
}

void TBriselHtmlViewCore::HandleMouseUp(bool IsLeft, int32_t X, int32_t Y) {
  TDispatchGuard Dispatch(*this);
  if (IsLeft && FThumbDragging) {
    // Cleared before StartScrollbarHide, which does nothing while a drag is on. The document is
    // not told of the release because it did not see the press.
    FThumbDragging = false;
    if (FScrollbar->Mode() == TBriselScrollbarSettings::ModeOverlay) StartScrollbarHide();
    return;
  }
  if (!IsLeft || !Document) return;
  int32_t VX = 0, VY = 0;
  ToView(X, Y, VX, VY);
  const auto Vx = static_cast<float>(VX), Vy = static_cast<float>(VY);
  StopAutoScroll();
  FSelecting = FWordSelecting = false;
  TBriselDocument* Doc = Document.get();
  Doc->SelectionEnd();
  if (FSelectionArmed && Doc->HasSelection()) {
    // The press became a drag selection: no click, but the pressed element is released.
    FDirtyRects.clear();
    Doc->CancelPress(FDirtyRects);
    Invalidate();
    return;
  }
  FDirtyRects.clear();
  // Comes last because the click may load another document, and Doc must not be used after that.
  if (Doc->OnLButtonUp(FDirtyRects, Vx, Vy + ScrollY, Vx, Vy)) Invalidate();
}

void TBriselHtmlViewCore::HandleMouseLeave() {
  TDispatchGuard Dispatch(*this);
  StopAutoScroll();
  if (FScrollbarHot) {
    // Cleared first, because StartScrollbarHide refuses to start while the bar is hot.
    FScrollbarHot = false;
    if (FScrollbar->Mode() == TBriselScrollbarSettings::ModeOverlay) StartScrollbarHide();
  }
  if (Document) {
    FDirtyRects.clear();
    if (Document->OnMouseLeave(FDirtyRects)) Invalidate();
  }
  if (OnSetCursor) OnSetCursor(0);
}

bool TBriselHtmlViewCore::HandleMouseWheel(int32_t WheelDelta, bool IsZoom, int32_t X, int32_t Y) {
  TDispatchGuard Dispatch(*this);
  // Zero means that no jump is pending. If the clock reads earlier than the jump, the quiet period
  // ends at once and does not block the wheel for an unknown time.
  if (FAnchorJumpTime != 0) {
    const uint64_t Now = NowMs();
    if (Now != 0 && Now >= FAnchorJumpTime && Now - FAnchorJumpTime < AnchorJumpQuietMs) return true;
    FAnchorJumpTime = 0;
  }
  if (IsZoom) {
    // Steps are ratios, so one step up and one down cancel out. From 0.9 a step gives 0.99, which
    // lies in the window below and becomes 1. SetZoom applies the limits.
    double Z = WheelDelta > 0 ? Zoom * 1.1 : Zoom / 1.1;
    // Stepping by 10% from a zoom near 1 lands on 1 exactly.
    if (Z > 0.952380952 && Z < 1.05) Z = 1;
    SetZoom(Z);
    return true;
  }
  if (Document) {
    const double Scale = GetEffectiveScale();
    const auto DocX = static_cast<float>(X / Scale);
    const auto DocY = static_cast<float>(Y / Scale + ScrollY);
    // The document is offered the wheel first; the page scrolls only if the document did not use
    // it.
    if (Document->DispatchMouseWheel(DocX, DocY, WheelDelta)) {
      Invalidate();
      return true;
    }
  }
  // A delta of 120 is one LineStep and a positive delta moves up, so -240 goes two steps down. The
  // division is not in integers, so finer deltas give part of a step.
  const double Target = ScrollY - static_cast<double>(WheelDelta) / 120.0 * LineStep;
  ScrollStep(std::clamp(static_cast<float>(Target), 0.0f, MaxScroll()));
  return true;
}

// ---- caret ----

void TBriselHtmlViewCore::HandleCaretTimer() {
  Container->CaretVisible = !Container->CaretVisible;
  const TBriselElement* Focused = Document ? Document->FocusedElement() : nullptr;
  // The state flips on each tick, but a repaint is spent only when a focused field is there to
  // show the caret and the view has the focus. A host without the callback counts as focused.
  if (Focused && Focused->IsFocusable() && (!OnIsFocused || OnIsFocused())) Invalidate();
}

void TBriselHtmlViewCore::ResetCaret() {
  Container->CaretVisible = true;
  if (OnResetCaret) OnResetCaret();
}

// ---- overlay scrollbar ----

bool TBriselHtmlViewCore::ShouldDrawScrollbar() const {
  switch (FScrollbar->Mode()) {
    case TBriselScrollbarSettings::ModeNever: return false;
    // An overlay bar exists only while it can be seen; this also decides whether HandleMouseDown
    // lets the strip take a press.
    case TBriselScrollbarSettings::ModeOverlay: return FScrollbarOpacity > 0;
    default: return true;
  }
}

TBriselPosition TBriselHtmlViewCore::GetScrollbarStripRect(float ViewWidth, float ViewHeight) const {
  const auto W = static_cast<float>(FScrollbar->Width()), M = static_cast<float>(FScrollbar->Margin());
  // Covers the full view height and both margins: width 8 and margin 2 in a view 800 wide give a
  // strip from 788 to 800.
  return TBriselPosition::Create(ViewWidth - W - 2 * M, 0, W + 2 * M, ViewHeight);
}

void TBriselHtmlViewCore::InvalidateScrollbar() {
  // The strip stays fixed to the view, so ScrollY must not be subtracted as InvalidateRect does.
  InvalidateScreenRect(GetScrollbarStripRect(ViewWidthCss(), ViewHeightCss()));
}

void TBriselHtmlViewCore::DrawScrollbar(float ViewWidth, float ViewHeight) {
  const bool Overlay = FScrollbar->Mode() == TBriselScrollbarSettings::ModeOverlay;
  const auto W = static_cast<float>(FScrollbar->Width()), M = static_cast<float>(FScrollbar->Margin());
  const float X = ViewWidth - W - M;
  const TThumb T = ThumbFor(ViewHeight);
  const auto Fade = [&](TBriselWebColor C) {
    // The fade scales the colour's own alpha, so a translucent colour stays in proportion: 128 at
    // opacity 0.5 becomes 64. Other modes ignore the opacity.
    if (Overlay) C.A = static_cast<uint8_t>(BriselRoundToInt(C.A * static_cast<double>(FScrollbarOpacity)));
    return C;
  };
  if (FScrollbar->TrackColor().A != 0) Canvas->FillRect(X, M, W, T.Track, Fade(FScrollbar->TrackColor()));
  Canvas->FillRoundedRect(X, T.Top, W, T.Length, W / 2, Fade(FScrollbar->ThumbColor()));
}

void TBriselHtmlViewCore::ShowScrollbar() {
  // Stopped before the opacity test, so a bar at full opacity does not begin to fade either.
  FScrollbarHideTimer->SetEnabled(false);
  if (FScrollbarOpacity >= 1) return;
  FScrollbarOpacity = 1;
  InvalidateScrollbar();
}

void TBriselHtmlViewCore::StartScrollbarHide() {
  // An invisible bar has nothing to fade, and one that is hovered or dragged has to stay. Leaving
  // the zone or ending the drag calls this again.
  if (FScrollbarOpacity <= 0 || FScrollbarHot || FThumbDragging) return;
  FScrollbarHideTimer->SetInterval(ScrollbarFadeMs);
  FScrollbarHideTimer->SetEnabled(true);
}

void TBriselHtmlViewCore::DoScrollbarHideTimer() {
  if (FScrollbarHot || FThumbDragging) {
    FScrollbarHideTimer->SetEnabled(false);
    return;
  }
  // Each tick takes a tenth, so a full fade lasts about ten intervals. The test below also catches
  // a step past zero, which would give a negative alpha.
  FScrollbarOpacity -= 0.1f;
  if (FScrollbarOpacity <= 0) {
    FScrollbarOpacity = 0;
    FScrollbarHideTimer->SetEnabled(false);
  }
  InvalidateScrollbar();
}

// ---- automatic scrolling ----

void TBriselHtmlViewCore::UpdateAutoScroll(int32_t Y, float ViewHeight, int32_t MoveDistance) {
  // In a view this low the upper and lower edge zones would meet, leaving no place for the pointer
  // to rest without scrolling.
  if (ViewHeight <= static_cast<float>(2 * FAutoScrollEdge)) return;
  int32_t Direction = 0;
  if (Y < FAutoScrollEdge)
    Direction = -1;
  else if (Y > BriselRoundToInt(ViewHeight) - FAutoScrollEdge)
    Direction = 1;
  else {
    StopAutoScroll();
    return;
  }
  // Each move of sufficient distance raises the level by one up to the maximum, and speed is level
  // plus one: level 0 scrolls one step per tick, level 2 three. The sign carries the direction.
  if (MoveDistance >= FAutoScrollMinMove && FAutoScrollLevel < FAutoScrollMaxLevel) ++FAutoScrollLevel;
  FAutoScrollSpeed = static_cast<float>((FAutoScrollLevel + 1) * FAutoScrollStep * Direction);
  if (!FAutoScrollTimer->Enabled()) FAutoScrollTimer->SetEnabled(true);
}

void TBriselHtmlViewCore::StopAutoScroll() {
  if (FAutoScrollTimer->Enabled()) FAutoScrollTimer->SetEnabled(false);
  FAutoScrollSpeed = 0;
  FAutoScrollLevel = 0;
}

void TBriselHtmlViewCore::DoAutoScrollTimer() {
  TDispatchGuard Dispatch(*this);
  if (!Document || !FSelecting) {
    StopAutoScroll();
    return;
  }
  const float Offset = std::clamp(ScrollY + FAutoScrollSpeed, 0.0f, MaxScroll());
  // The clamp left the position unchanged, so the top or the end has been reached and more ticks
  // would do nothing.
  if (Offset == ScrollY) {
    StopAutoScroll();
    return;
  }
  SetScrollY(Offset);
  // The level falls by one per tick, so a higher speed lasts only while the pointer keeps moving;
  // the slowest speed goes on until the drag or the content ends.
  if (FAutoScrollLevel > 0) {
    --FAutoScrollLevel;
    const int32_t Sign = FAutoScrollSpeed > 0 ? 1 : -1;
    FAutoScrollSpeed = static_cast<float>((FAutoScrollLevel + 1) * FAutoScrollStep * Sign);
  }
  // The selection follows the resting pointer into the newly shown content.
  TBriselDocument* Doc = Document.get();
  // Document was read again after SetScrollY, whose OnScrollChanged handler may have unloaded the
  // one tested at the top.
  if (!Doc) return;
  DragTo(*Doc, static_cast<float>(FLastMouseX), static_cast<float>(FLastMouseY));
  Invalidate();
}

// ---- animations ----

uint64_t TBriselHtmlViewCore::NowMs() { return BriselTickMs(); }

// The caller gets a plain pointer while the list keeps ownership; it must be given back through
// DoReleaseAnimationCursor and not deleted.
TBriselAnimationCursor* TBriselHtmlViewCore::DoAcquireAnimationCursor(void* AOwner, TBriselAnimatedImage* Image) {
  auto Cursor = std::make_unique<TBriselAnimationCursor>(Image, AOwner, NowMs());
  TBriselAnimationCursor* Result = Cursor.get();
  AddAnimationCursor(std::move(Cursor));
  return Result;
}

TBriselTimedAnimationCursor* TBriselHtmlViewCore::DoAcquireTimedCursor(
    void* AOwner, std::unique_ptr<TBriselSvgAnimTimeline> Timeline) {
  auto Cursor = std::make_unique<TBriselTimedAnimationCursor>(AOwner, NowMs(), std::move(Timeline));
  TBriselTimedAnimationCursor* Result = Cursor.get();
  AddAnimationCursor(std::move(Cursor));
  return Result;
}

void TBriselHtmlViewCore::AddAnimationCursor(std::unique_ptr<TBriselAnimationCursorBase> Cursor) {
  if (!Cursor) return;
  // A cursor acquired while the view is hidden is paused at once and starts no timer;
  // ResumeAnimations picks it up with the others.
  if (FAnimationsPaused) {
    Cursor->Pause(NowMs());
    FAnimCursors.push_back(std::move(Cursor));
    return;
  }
  FAnimCursors.push_back(std::move(Cursor));
  ScheduleAnimTimer(NowMs());
}

// One timer serves all cursors and is set for the earliest due time: with dues at 1040 and 1100 it
// is set for 1040. If none is due it stays off until something schedules it again.
void TBriselHtmlViewCore::ScheduleAnimTimer(uint64_t Now) {
  uint64_t Earliest = BriselTickNever;
  for (const auto& Cursor : FAnimCursors) Earliest = std::min(Earliest, Cursor->DueMs());
  if (Earliest == BriselTickNever) {
    FAnimTimer->SetEnabled(false);
    return;
  }
  FAnimTimer->SetInterval(BriselAnimationInterval(Now, Earliest));
  FAnimTimer->SetEnabled(true);
}

void TBriselHtmlViewCore::DoReleaseAnimationCursor(TBriselAnimationCursorBase* Cursor) {
  // Compares addresses without reading through the pointer, so a cursor that is no longer in the
  // list is simply ignored.
  const auto It = std::find_if(FAnimCursors.begin(), FAnimCursors.end(),
                               [Cursor](const auto& C) { return C.get() == Cursor; });
  if (It == FAnimCursors.end()) return;
  // The erase below destroys the cursor, so the SVG's pointer to it has to be cleared as well.
  if (Cursor == FSvgCursor) FSvgCursor = nullptr;
  FAnimCursors.erase(It);
  if (FAnimCursors.empty()) FAnimTimer->SetEnabled(false);
}

void TBriselHtmlViewCore::DoAnimationTick() {
  TDispatchGuard Dispatch(*this);
  if (FAnimCursors.empty()) {
    FAnimTimer->SetEnabled(false);
    return;
  }
  const uint64_t Now = NowMs();
  // In document coordinates, like the boxes it is compared with; InvalidateRect does the
  // conversion to the view.
  const TBriselPosition Visible = TBriselPosition::Create(0, ScrollY, static_cast<float>(BriselRoundToInt(ViewWidthCss())),
                                                          static_cast<float>(BriselRoundToInt(ViewHeightCss())));
  for (size_t I = 0; I < FAnimCursors.size(); ++I) {
    TBriselAnimationCursorBase* Cursor = FAnimCursors[I].get();
    if (!Cursor->Tick(Now)) continue;
    if (!Cursor->Owner) {
      Invalidate();
      continue;
    }
    // Owners scrolled out of view cost no repaint.
    const TBriselPosition Box = ElementDocBounds(static_cast<const TBriselElement*>(Cursor->Owner));
    if (Box.Width > 0 && Box.Height > 0 && Box.DoesIntersect(Visible)) InvalidateRect(Box);
  }
  // Every tick computes the interval anew, since each cursor may now have a different due time.
  ScheduleAnimTimer(Now);
}

void TBriselHtmlViewCore::PauseAnimations() {
  // Set even when the timer is off, so that cursors acquired while hidden start paused.
  FAnimationsPaused = true;
  // A stopped timer means that no cursor has a tick due or that the pause is already in effect, so
  // a second call does not pause the cursors again.
  if (!FAnimTimer->Enabled()) return;
  const uint64_t Now = NowMs();
  for (const auto& Cursor : FAnimCursors) Cursor->Pause(Now);
  FAnimTimer->SetEnabled(false);
}

void TBriselHtmlViewCore::ResumeAnimations() {
  // Cleared before the early return, so a cursor acquired later in an empty list starts running at
  // once.
  FAnimationsPaused = false;
  if (FAnimCursors.empty()) return;
  const uint64_t Now = NowMs();
  for (const auto& Cursor : FAnimCursors) Cursor->Resume(Now);
  ScheduleAnimTimer(Now);
}

bool TBriselHtmlViewCore::DoAnimationInUse(const TBriselAnimatedImage* Image) const {
  return std::any_of(FAnimCursors.begin(), FAnimCursors.end(), [Image](const auto& C) {
    // SVG timeline cursors carry no image; the cast gives null for them and they are passed over.
    const auto* Frames = dynamic_cast<const TBriselAnimationCursor*>(C.get());
    return Frames && Frames->Image == Image;
  });
}
