/*
 * Holds the state of the standard controls and pushes it to a native widget once that exists;
 * setters called earlier only store, and InitializeWnd sends everything when the widget is made.
 * The user's changes enter through the Native* methods, which compare with the stored state or set
 * a flag so that a change does not bounce between core and widget. Text and font changes lead back
 * to AdjustSize, which asks the widget for its size or else measures the caption. Overrides of
 * InitializeWnd push their own settings before the base does its sizing, as the preferred size may
 * depend on them.
 */
#include "platform/widgets/Widgets.StdCtrls.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/text/Text.Font.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

using enum TShiftStateEnum;

// The extent of a caption in a control's font, for sizing without a native widget: the
// widest line and the lines' height. "&" accelerator marks do not count. With a WrapWidth above
// 0, lines wider than it break where the text allows and count as the lines they become.
void MeasureCaption(const TFont& Font, const std::string& Caption, int32_t WrapWidth, int32_t& Width,
                    int32_t& Height) {
  TTextFontRequest Request;
  Request.Family = Font.Name == "default" ? "sans-serif" : Font.Name;
  // Points to pixels at 96 dpi: size 10 gives about 13.3 pixels. A size of zero or less counts as
  // 10.
  Request.SizePx = (Font.Size > 0 ? Font.Size : 10) * 96.0 / 72.0;
  Request.Weight = Font.Style.Contains(TFontStyleEnum::fsBold) ? 700 : 400;
  Request.Italic = Font.Style.Contains(TFontStyleEnum::fsItalic);
  const std::unique_ptr<TTextFont> F = TTextFont::Create(Request);
  // When no font could be made, lines still get an estimated height, but their width counts as 0.
  const double LineHeight = F != nullptr ? F->Metrics().Height : Request.SizePx * 1.2;
  double Widest = 0;
  int32_t Lines = 0;
  size_t Start = 0;
  while (true) {
    const size_t End = Caption.find('\n', Start);
    std::string Line = Caption.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    std::string Shown;
    for (size_t I = 0; I < Line.size(); ++I) {
      // Skips the mark and keeps the character after it: "&Name" measures as "Name" and "&&" as
      // one "&". An ampersand at the very end has nothing to mark and is measured itself.
      if (Line[I] == '&' && I + 1 < Line.size()) ++I;
      Shown += Line[I];
    }
    const double LineWidth = F != nullptr ? F->MeasureWidth(Shown) : 0;
    std::vector<int32_t> Ends;
    // F needs no null test here: without a font LineWidth is 0, which is never above a positive
    // WrapWidth, so the condition ends before the call.
    if (WrapWidth > 0 && LineWidth > WrapWidth && F->BreakLines(Shown, WrapWidth, TTextDirection::tdNatural, Ends)) {
      Widest = std::max(Widest, static_cast<double>(WrapWidth));
      Lines += static_cast<int32_t>(Ends.size());
    } else {
      Widest = std::max(Widest, LineWidth);
      ++Lines;
    }
    // Leaving only after a line was counted gives an empty caption the height of one line, and a
    // caption ending in a line break one empty line more.
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  Width = static_cast<int32_t>(std::ceil(Widest));
  Height = static_cast<int32_t>(std::ceil(LineHeight * Lines));
}

// Keys a single-line text field edits with: typing and moving without Control or Alt, and the
// clipboard, undo and word keys with Control.
bool TextFieldWantsKey(uint16_t Key, TShiftState Shift) {
  if (Shift.Contains(ssAlt)) return false;
  if (Shift.Contains(ssCtrl)) {
    switch (Key) {
      case VK_A: case VK_C: case VK_V: case VK_X: case VK_Z: case VK_LEFT: case VK_RIGHT: case VK_HOME:
      case VK_END: case VK_BACK: case VK_DELETE: case VK_INSERT:
        return true;
      default:
        // Control+Y, reached by its distance from VK_A because the letter key codes are
        // consecutive.
        return Key == VK_A + ('Y' - 'A');
    }
  }
  switch (Key) {
    case VK_RETURN: case VK_ESCAPE: case VK_TAB: case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT:
      return false;
    default:
      return !(Key >= VK_F1 && Key <= VK_F24);
  }
}

}  // namespace

// ---- TStdControl ----

void TStdControl::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  AdjustSize();
}

void TStdControl::CalculatePreferredSize(int32_t& Width, int32_t& Height) {
  MeasureCaption(Font(), Caption(), 0, Width, Height);
  Width += 2 * FPaddingX;
  Height += 2 * FPaddingY;
}

void TStdControl::GetPreferredSize(int32_t& Width, int32_t& Height) {
  // The native request wins; the text measure serves when there is no widget or it gives no size.
  if (HandleAllocated() && Handle()->PreferredSize(Width, Height)) return;
  CalculatePreferredSize(Width, Height);
}

void TStdControl::AdjustSize() {
  if (!FAutoSize) return;
  int32_t W = 0, H = 0;
  GetPreferredSize(W, H);
  SetBounds(Left(), Top(), W, H);
}

void TStdControl::InitializeWnd() {
  Handle()->SetText(Caption());
  Handle()->SetTextFont(Font());
  // Comes last so that the widget's request already reflects the text and font just pushed.
  AdjustSize();
}

void TStdControl::TextChanged() {
  if (HandleAllocated()) Handle()->SetText(Caption());
  AdjustSize();
}

void TStdControl::FontChanged() {
  TWinControl::FontChanged();
  if (HandleAllocated()) Handle()->SetTextFont(Font());
  AdjustSize();
}

// ---- TLabel ----

TLabel::TLabel(TComponent* AOwner) : TStdControl(AOwner) {
  SetAutoSize(true);
}

void TLabel::CalculatePreferredSize(int32_t& Width, int32_t& Height) {
  if (!FWordWrap) return TStdControl::CalculatePreferredSize(Width, Height);
  // Wrapped text takes the width the label may have and as many lines as it needs.
  const int32_t Room = Constraints().MaxWidth > 0 ? Constraints().MaxWidth : this->Width();
  // At least 1, because MeasureCaption reads 0 as "do not wrap" and a label without width would be
  // measured as unbroken lines.
  MeasureCaption(Font(), Caption(), std::max(1, Room), Width, Height);
  // Takes the whole room and not the widest line. Otherwise, without a MaxWidth, a label could get
  // narrower at one sizing and then wrap to that smaller width at the next.
  Width = std::max(1, Room);
}

void TLabel::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  PushLayout();
}

void TLabel::SetLayout(TTextLayout Value) {
  if (Value == FLayout) return;
  FLayout = Value;
  PushLayout();
}

void TLabel::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  PushLayout();
  AdjustSize();
}

void TLabel::PushLayout() {
  if (HandleAllocated()) Handle()->SetTextLayout(FAlignment, FLayout, FWordWrap);
}

void TLabel::SetFocusControl(TWinControl* Value) {
  if (Value == FFocusControl) return;
  // Ends the notification for the old target before the pointer is replaced, so one target at a
  // time is watched.
  if (FFocusControl != nullptr) RemoveFreeNotification(FFocusControl);
  FFocusControl = Value;
  if (FFocusControl != nullptr) FreeNotification(FFocusControl);
  PushFocusControl();
}

void TLabel::PushFocusControl() {
  if (!HandleAllocated()) return;
  // A target in another form gets no accelerator link, though FFocusControl keeps it.
  if (FFocusControl == nullptr || FFocusControl->GetParentForm() != GetParentForm()) {
    Handle()->SetMnemonicTarget(nullptr);
    return;
  }
  // The target may come later in the form than its label: its window is made now.
  FFocusControl->HandleNeeded();
  Handle()->SetMnemonicTarget(FFocusControl->Handle());
}

void TLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TStdControl::Notification(AComponent, Operation);
  // Clears the pointer while the target is being removed, so that neither PushFocusControl nor a
  // later SetFocusControl uses a freed control.
  if (Operation == TOperation::opRemove && AComponent == FFocusControl) {
    FFocusControl = nullptr;
    if (HandleAllocated()) Handle()->SetMnemonicTarget(nullptr);
  }
}

void TLabel::InitializeWnd() {
  // The wrap mode must be set before the base method, which ends by sizing the label to its text.
  PushLayout();
  TStdControl::InitializeWnd();
  PushFocusControl();
}

// ---- TButton ----

TButton::TButton(TComponent* AOwner) : TStdControl(AOwner) {
  TabStop = true;
  FPaddingX = 12;
  FPaddingY = 6;
  SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool Value) {
  if (Value == FDefault) return;
  FDefault = Value;
  if (HandleAllocated()) Handle()->SetDefaultButton(Value);
}

void TButton::InitializeWnd() {
  Handle()->SetDefaultButton(FDefault);
  TStdControl::InitializeWnd();
}

void TButton::Click() {
  if (!IsEnabled()) return;
  if (ModalResult != 0)
    if (TCustomForm* Form = GetParentForm(); Form != nullptr) Form->ModalResult = ModalResult;
  TStdControl::Click();
}

bool TButton::WantsKey(uint16_t Key, TShiftState Shift) const {
  return (Key == VK_RETURN || Key == VK_SPACE) && !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt);
}

void TButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base goes first so that a key handler can swallow the key by setting it to 0, in which
  // case the button is not pressed.
  TStdControl::KeyDown(Key, Shift);
  if (Key != 0 && WantsKey(Key, Shift)) {
    // Marks the key as used before Click runs the program's handlers.
    Key = 0;
    Click();
  }
}

// ---- TEdit ----

TEdit::TEdit(TComponent* AOwner) : TStdControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 120, 28);
}

void TEdit::SetTextHint(const std::string& Value) {
  if (Value == FTextHint) return;
  FTextHint = Value;
  if (HandleAllocated()) Handle()->SetTextHint(Value);
}

void TEdit::SetPasswordChar(char Value) {
  if (Value == FPasswordChar) return;
  FPasswordChar = Value;
  if (HandleAllocated()) Handle()->SetPasswordChar(Value);
}

// The selection lives in the native field alone, so without one this does nothing and HasSelection
// is false.
void TEdit::SelectAll() {
  if (HandleAllocated()) Handle()->SelectText(0, -1);
}

bool TEdit::HasSelection() const { return HandleAllocated() && Handle()->HasTextSelection(); }

void TEdit::InitializeWnd() {
  Handle()->SetTextHint(FTextHint);
  // Set before the base method pushes the caption, so a password is masked from the moment it
  // reaches the field.
  Handle()->SetPasswordChar(FPasswordChar);
  TStdControl::InitializeWnd();
}

// Does not call the base version, so an edit is not resized as its text changes, even with
// AutoSize on.
void TEdit::TextChanged() {
  // Typed text is in the native field already; pushing it back would move the caret.
  if (!FFromNative && HandleAllocated()) Handle()->SetText(Caption());
  Change();
}

void TEdit::NativeTextChanged(const std::string& Value) {
  FFromNative = true;
  try {
    SetCaption(Value);
  } catch (...) {
    // An OnChange handler may throw out of SetCaption. If the flag stayed set, text set in code
    // later would no longer reach the native field.
    FFromNative = false;
    throw;
  }
  FFromNative = false;
}

bool TEdit::WantsKey(uint16_t Key, TShiftState Shift) const { return TextFieldWantsKey(Key, Shift); }

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

// ---- TCheckBox, TRadioButton ----

TCheckBox::TCheckBox(TComponent* AOwner) : TStdControl(AOwner) {
  TabStop = true;
  // Set before SetAutoSize, which measures at once and includes the padding.
  FPaddingX = 12;
  SetAutoSize(true);
}

void TCheckBox::SetChecked(bool Value) {
  if (Value == FChecked) return;
  // Stored before the push, so if the widget reports the change back, NativeCheckedChanged finds
  // no difference and stops.
  FChecked = Value;
  if (HandleAllocated()) Handle()->SetChecked(Value);
  DoChange();
}

// A change by the user also counts as a click; one made in code does not. Click comes second, so
// its handler sees the new state.
void TCheckBox::NativeCheckedChanged(bool Value) {
  if (Value == FChecked) return;
  SetChecked(Value);
  Click();
}

void TCheckBox::InitializeWnd() {
  Handle()->SetChecked(FChecked);
  TStdControl::InitializeWnd();
}

void TCheckBox::DoChange() {
  if (OnChange) OnChange(this);
}

// Unchecks the siblings before its own OnChange: checking B while A is checked fires A's event
// first, then B's. Each sibling comes through here with FChecked false and skips the loop, so the
// calls do not recurse further. Unchecking a button checks no other, so a group may have none
// checked.
void TRadioButton::DoChange() {
  if (FChecked && Parent() != nullptr) {
    for (int32_t I = 0; I < Parent()->ControlCount(); ++I)
      if (auto* R = dynamic_cast<TRadioButton*>(Parent()->Controls(I)); R != nullptr && R != this) R->SetChecked(false);
  }
  TCheckBox::DoChange();
}

// ---- TComboBox ----

TComboBox::TComboBox(TComponent* AOwner) : TStdControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 120, 28);
  FItems.OnChange = [this](TStringList&) { ItemsChanged(); };
}

TComboBox::~TComboBox() {
  MarkDestroying();
  // The list is destroyed after this body; detached, it cannot call ItemsChanged on a combo box
  // that is already going away.
  FItems.OnChange = nullptr;
}

void TComboBox::ItemsChanged() {
  // The choice is kept by position: when three entries become two, index 2 turns into -1 while
  // index 1 stays.
  if (FItemIndex >= FItems.Count()) FItemIndex = -1;
  if (!HandleAllocated()) return;
  Handle()->SetItems(std::vector<std::string>(FItems.begin(), FItems.end()));
  Handle()->SetItemIndex(FItemIndex);
}

void TComboBox::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= FItems.Count()) Value = -1;
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  if (HandleAllocated()) Handle()->SetItemIndex(Value);
  // Choosing none leaves the text as it was.
  if (Value >= 0) SetCaption(FItems[Value]);
}

void TComboBox::SetText(const std::string& Value) {
  // Text naming an entry chooses it; any other text leaves no entry chosen.
  const int32_t Index = FItems.IndexOf(Value);
  // IndexOf gives -1 for a text not in the list. A csDropDown box stores that and shows the text;
  // the other styles ignore such a text and keep their choice.
  if (Index >= 0 || Style == TComboBoxStyle::csDropDown) {
    FItemIndex = Index;
    if (HandleAllocated()) Handle()->SetItemIndex(Index);
    SetCaption(Value);
  }
}

void TComboBox::InitializeWnd() {
  Handle()->SetItems(std::vector<std::string>(FItems.begin(), FItems.end()));
  // The index follows the entries it points into, and the base method then pushes the caption.
  Handle()->SetItemIndex(FItemIndex);
  TStdControl::InitializeWnd();
}

// SetItemIndex and SetText store FItemIndex before they push it, so a report of the same index
// ends here and OnChange stays silent for changes made in code.
void TComboBox::NativeItemSelected(int32_t Index) {
  if (Index < -1 || Index >= FItems.Count() || Index == FItemIndex) return;
  FItemIndex = Index;
  if (Index >= 0) SetCaption(FItems[Index]);
  Change();
}

void TComboBox::NativeTextChanged(const std::string& Value) {
  if (Value == Caption()) return;
  // Typing the full text of an entry chooses that entry; anything else sets the index to -1.
  FItemIndex = FItems.IndexOf(Value);
  SetCaption(Value);
  Change();
}

bool TComboBox::WantsKey(uint16_t Key, TShiftState Shift) const {
  // Styles other than csDropDown claim just Up and Down, whatever the shift state.
  return Style == TComboBoxStyle::csDropDown ? TextFieldWantsKey(Key, Shift) : (Key == VK_UP || Key == VK_DOWN);
}

void TComboBox::Change() {
  if (OnChange) OnChange(this);
}
