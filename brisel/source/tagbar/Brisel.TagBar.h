// TBriselTagBar: the tag bar control that forms place. It owns one TBriselTagBarCore on its own
// canvas, answers the engine's host callbacks, supplies the caret-blink (530 ms) and
// single-click (400 ms) timers and the deferred layout pass (a queued call), forwards input,
// focus, size and paint to the engine and publishes the engine's settings and events. Event
// handlers are stored in the engine unchanged, so they receive the engine as Sender.
// The double-click window runs on the application's clock (monotonic; a test's hand-driven
// clock under the headless back end). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.CustomControl.h"
#include "brisel/source/tagbar/Brisel.TagBar.Base.h"

class TTimer;

class TBriselTagBar : public TBriselCustomControl {
 public:
  static constexpr uint32_t CaretBlinkMs = 530;
  static constexpr uint32_t ClickDelayMs = 400;

  // 300 × 36, white, pill-shaped tags, auto height, options [tboShowAll, tboAllowCheck].
  explicit TBriselTagBar(TComponent* AOwner);
  ~TBriselTagBar() override;

  TBriselTagBarCore& Core() const { return *FCore; }

  // ---- tags ----
  int32_t AddTag(const std::string& Text, TBriselWebColor Color, const std::string& LeadIcon = {},
                 const std::string& TrailIcon = {}) {
    return FCore->AddTag(Text, Color, LeadIcon, TrailIcon);
  }
  void ClearTags() { FCore->ClearTags(); }
  bool FindTag(int32_t ID, TBriselTagDef& Tag) const { return FCore->FindTag(ID, Tag); }
  int32_t TagCount() const { return FCore->TagCount(); }
  // Raises ERangeError for a bad index.
  TBriselTagDef GetTag(int32_t Index) const { return FCore->GetTag(Index); }
  void CheckTag(int32_t ID, bool Checked) { FCore->CheckTag(ID, Checked); }
  std::vector<int32_t> GetCheckedIDs() const { return FCore->GetCheckedIDs(); }

  // ---- properties ----
  TBriselTagBarOptions Options() const { return FCore->Options(); }
  void SetOptions(TBriselTagBarOptions Value) { FCore->SetOptions(Value); }
  TBriselTagShape TagShape() const { return FCore->TagShape(); }
  void SetTagShape(TBriselTagShape Value) { FCore->SetTagShape(Value); }
  bool AutoHeight() const { return FCore->AutoHeight(); }
  void SetAutoHeight(bool Value) { FCore->SetAutoHeight(Value); }
  TBriselTagBarScrollMode ScrollMode() const { return FCore->ScrollMode(); }
  void SetScrollMode(TBriselTagBarScrollMode Value) { FCore->SetScrollMode(Value); }
  bool ShowBorder() const { return FCore->ShowBorder; }
  void SetShowBorder(bool Value);
  const std::string& FontFamily() const { return FCore->FontFamily(); }
  void SetFontFamily(const std::string& Value) { FCore->SetFontFamily(Value); }
  float FontSize() const { return FCore->FontSize(); }
  void SetFontSize(float Value) { FCore->SetFontSize(Value); }
  const std::string& EmptyMessage() const { return FCore->EmptyMessage(); }
  void SetEmptyMessage(const std::string& Value) { FCore->SetEmptyMessage(Value); }

 private:
  std::unique_ptr<TBriselTagBarCore> FCore;

 public:
  // The engine's own event fields (assigning here assigns there).
  TBriselTagCheckedEvent& OnTagChecked;
  TBriselTagNotifyEvent& OnChanged;
  TBriselTagAddingEvent& OnTagAdding;
  TBriselTagDeletingEvent& OnTagDeleting;
  TBriselTagChangingEvent& OnTagChanging;

  // The open editor's caret, for the input method; false without an editor.
  bool ImeCaretRect(TRect& Caret) override;

  // The timers, for tests that look at them.
  TTimer* CaretTimer() const { return FCaretTimer; }
  TTimer* ClickTimer() const { return FClickTimer; }

 protected:
  void Loaded() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void UTF8KeyPress(std::string& UTF8Key) override;
  void DoPaint() override;
  void DoMouseLeave() override;

 private:
  void ConnectHost();
  void HostRequestLayout();

  TTimer* FCaretTimer = nullptr;  // owned (as a component)
  TTimer* FClickTimer = nullptr;
};
