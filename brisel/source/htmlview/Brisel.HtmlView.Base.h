// TBriselHtmlViewBase: the HTML view control's shell on the widget layer. It owns a
// TBriselHtmlViewCore over its own canvas, answers the core's host callbacks (repaints, sizes,
// scale, background colour, focus, cursor, clipboard, caret timer), owns the 530 ms caret blink
// timer and forwards its paint, size, key, mouse, wheel and visibility events to the core. The
// view's settings and events live in the core; the events are raised with the control as
// Sender. TBriselHtmlView (Brisel.HtmlView) adds the text. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.CustomControl.h"
#include "brisel/source/htmlview/Brisel.HtmlView.Core.h"

class TBriselDocument;
class TStream;
class TTimer;

// cbSingle frames the client area with a one-pixel line over the view's outer pixels.
enum class TBriselControlBorder : uint8_t { cbNone, cbSingle };

class TBriselHtmlViewBase : public TBriselCustomControl {
 public:
  static constexpr uint32_t CaretBlinkMs = 530;

  // 400 × 300, white, single border, no document (zoom 1, colour scheme auto, click on release).
  explicit TBriselHtmlViewBase(TComponent* AOwner);
  ~TBriselHtmlViewBase() override;

  TBriselHtmlViewCore& Core() const { return *FCore; }
  // The current HTML document; none before loading, for empty text and for an SVG text.
  TBriselDocument* GetDocument() const;
  // The image "#" + Name for img elements of the documents shown later.
  void RegisterImage(std::string_view Name, TStream& Stream);

  TBriselControlBorder BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBriselControlBorder Value);
  // Each setter of the core's settings rebuilds or relayouts only on a change.
  const std::string& BaseUrl() const { return FCore->BaseUrl; }
  void SetBaseUrl(std::string_view Value) { FCore->SetBaseUrl(Value); }
  const std::string& UserCss() const { return FCore->UserCss; }
  void SetUserCss(std::string_view Value) { FCore->SetUserCss(Value); }
  // Kept within 0.25 to 4.
  double Zoom() const { return FCore->Zoom; }
  void SetZoom(double Value) { FCore->SetZoom(Value); }
  TBriselColorScheme ColorScheme() const { return FCore->GetColorScheme(); }
  void SetColorScheme(TBriselColorScheme Value) { FCore->SetColorScheme(Value); }
  TBriselClickTrigger ClickTrigger() const { return FCore->GetClickTrigger(); }
  void SetClickTrigger(TBriselClickTrigger Value) { FCore->SetClickTrigger(Value); }

  // The caret in host pixels as UpdateImePosition last computed it.
  TPoint ImePosition() const { return FImePosition; }
  // The focused text field's caret in client pixels, for the input method; false without one.
  bool ImeCaretRect(TRect& Caret) override;
  const TTimer* CaretTimer() const { return FCaretTimer; }

 private:
  std::unique_ptr<TBriselHtmlViewCore> FCore;

 public:
  // The core's own event fields (assigning here assigns there).
  TBriselAnchorClickEvent& OnAnchorClick;
  TBriselElementClickEvent& OnElementClick;
  TBriselFetchUrlEvent& OnFetchUrl;
  TNotifyEvent& OnBeforeParse;
  TNotifyEvent& OnAfterParse;
  TNotifyEvent& OnBeforePaint;
  TNotifyEvent& OnAfterPaint;
  TNotifyEvent& OnScrollChanged;

 protected:
  // Takes the text and base URL and always rebuilds; "Binary content" reaches the caller.
  void CoreLoadFromString(std::string_view Html, std::string_view ABaseUrl) { FCore->LoadFromString(Html, ABaseUrl); }

  void Loaded() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void UTF8KeyPress(std::string& UTF8Key) override;
  void DoPaint() override;
  void DoMouseLeave() override;
  // Hiding the control, or a parent or the form it sits on, pauses the animations; showing it
  // again resumes them.
  void ShowingChanged() override;

 private:
  void ConnectHost();
  // Invalidates the integer rectangle that covers Rect (host pixels), once the window exists.
  void HostInvalidateRect(const TBriselPosition& Rect);
  void HostResetCaret();
  // The focused text field's caret in host pixels; nothing without one.
  void UpdateImePosition();
  void PaintBorder();

  TTimer* FCaretTimer = nullptr;  // owned (as a component)
  TBriselControlBorder FBorderStyle = TBriselControlBorder::cbSingle;
  TPoint FImePosition;
};
