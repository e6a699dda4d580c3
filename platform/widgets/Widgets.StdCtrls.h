// The standard controls: label, push button, single-line edit, check box, radio button and
// combo box. Each keeps its own state in the core and shows it through a native widget of the
// back end (GtkLabel, GtkButton, GtkEntry, GtkCheckButton, GtkRadioButton, GtkComboBoxText
// under GTK); the user's changes come back through the Native* calls and take the same path
// as changes made in code. Change events, on purpose:
// - an edit's OnChange fires for every change of its text, set in code or typed;
// - a check box's or radio button's OnChange fires for every change of Checked;
// - a combo box's OnChange fires when the user picks an item or types, not when ItemIndex or
//   Items are set in code.
// Sizes with AutoSize come from the native widget's own request (from a text measure without
// a display). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Base.StringList.h"
#include "platform/widgets/Widgets.Controls.h"

using TModalResult = int32_t;

// A control shown by a native widget, sized to its content while AutoSize is on.
class TStdControl : public TWinControl {
 public:
  explicit TStdControl(TComponent* AOwner) : TWinControl(AOwner) {}
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The size the control would like: the native widget's request, or a measure of the text.
  void GetPreferredSize(int32_t& Width, int32_t& Height);
  // Takes the preferred size (within the constraints) when AutoSize is on.
  void AdjustSize();

 protected:
  // The preferred size without a native widget: the caption's extent plus Padding.
  virtual void CalculatePreferredSize(int32_t& Width, int32_t& Height);
  void InitializeWnd() override;
  void TextChanged() override;
  void FontChanged() override;
  int32_t FPaddingX = 0, FPaddingY = 0;

 private:
  bool FAutoSize = false;
};

class TLabel : public TStdControl {
 public:
  // Auto-sized, no tab stop.
  explicit TLabel(TComponent* AOwner);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  // Wrapping breaks the caption at the control's width (its Constraints.MaxWidth when auto-sized).
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The control the caption's accelerator ("&Name": Alt+N) focuses; null for none. The label
  // hears when the control goes away.
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkLabel; }
  // Wrapped, the caption's lines at the label's room (its Constraints.MaxWidth, else its width).
  void CalculatePreferredSize(int32_t& Width, int32_t& Height) override;
  void InitializeWnd() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void PushLayout();
  void PushFocusControl();
  TAlignment FAlignment = TAlignment::taLeftJustify;
  TTextLayout FLayout = TTextLayout::tlTop;
  bool FWordWrap = false;
  TWinControl* FFocusControl = nullptr;
};

class TButton : public TStdControl {
 public:
  explicit TButton(TComponent* AOwner);
  // Return anywhere in the form clicks the default button, Escape the cancel button.
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel = false;
  // Clicking sets the form's ModalResult to this (before OnClick, which may set it back to
  // mrNone to keep a dialog open).
  TModalResult ModalResult = 0;
  void Click() override;

  void NativeClicked() override { Click(); }

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkButton; }
  void InitializeWnd() override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;
  // Return and Space press the focused button.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  bool FDefault = false;
};

class TEdit : public TStdControl {
 public:
  explicit TEdit(TComponent* AOwner);
  const std::string& Text() const { return Caption(); }
  void SetText(const std::string& Value) { SetCaption(Value); }
  // Grey text shown while the edit is empty.
  const std::string& TextHint() const { return FTextHint; }
  void SetTextHint(const std::string& Value);
  // Shown in place of every character (0: the text shows).
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value);
  void SelectAll();
  // Whether part of the text is selected.
  bool HasSelection() const;
  TNotifyEvent OnChange;

  void NativeTextChanged(const std::string& Value) override;

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkEdit; }
  void InitializeWnd() override;
  void TextChanged() override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;
  virtual void Change();

 private:
  std::string FTextHint;
  char FPasswordChar = 0;
  bool FFromNative = false;
};

class TCheckBox : public TStdControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TNotifyEvent OnChange;

  void NativeCheckedChanged(bool Value) override;

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkCheckBox; }
  void InitializeWnd() override;
  // After Checked changed: OnChange.
  virtual void DoChange();
  bool FChecked = false;
};

// Radio buttons with the same parent form one group: checking one unchecks the others.
class TRadioButton : public TCheckBox {
 public:
  explicit TRadioButton(TComponent* AOwner) : TCheckBox(AOwner) {}

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkRadioButton; }
  void DoChange() override;
};

enum class TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList };

class TComboBox : public TStdControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  // Decided when the native widget is made: csDropDown has a text field, csDropDownList not.
  TComboBoxStyle Style = TComboBoxStyle::csDropDown;
  // The entries; a change shows at once (or at the outermost EndUpdate).
  TStringList& Items() { return FItems; }
  // -1 for none; setting it in code shows the entry's text and fires no OnChange.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  // The text shown: the chosen entry's, or what was typed into a csDropDown box.
  const std::string& Text() const { return Caption(); }
  void SetText(const std::string& Value);
  int32_t DropDownCount = 8;
  TNotifyEvent OnChange;

  void NativeItemSelected(int32_t Index) override;
  void NativeTextChanged(const std::string& Value) override;

 protected:
  TNativeKind NativeKind() const override { return TNativeKind::nkComboBox; }
  void InitializeWnd() override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;
  virtual void Change();

 private:
  void ItemsChanged();
  TStringList FItems;
  int32_t FItemIndex = -1;
};
