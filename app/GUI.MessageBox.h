// The program's message box: every report and every question it puts to the user. The body is an
// HTML document (the kind's icon beside the message) in the form HTML view; below it the box can
// hold radio options, labelled input lines and a check box, and at the bottom a right-aligned row
// of push buttons, the first one rightmost. The box sizes itself to its content within the work
// area (an over-long message scrolls), Ctrl+C copies the whole box as text, and a validator can
// keep it open until the answer is acceptable. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/GUI.FormHtmlView.h"
#include "base/Base.Exception.h"
#include "app/GUI.HtmlText.h"
#include "platform/widgets/Widgets.Forms.h"

class TButton;
class TCheckBox;
class TEdit;
class TLabel;
class TRadioButton;

// A box asked for from a thread other than the main thread.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// The icon of a box; each kind but bkPlain has a built-in drawing.
enum class TBoxKind : uint8_t {
  bkInformation,
  bkWarning,
  bkError,
  bkQuestion,
  bkSuccess,
  bkSecurity,
  bkPassword,
  bkDelete,
  bkUpdate,
  bkStop,
  bkTip,
  bkNotification,
  bkSave,
  bkSettings,
  bkAdd,
  bkPlain
};
inline constexpr size_t BOX_KIND_COUNT = static_cast<size_t>(TBoxKind::bkPlain) + 1;

using TBoxStrings = std::vector<std::string>;

// One input line: a caption above it (none when empty), its first text, and whether it masks
// what is typed.
struct TBoxInput {
  std::string Caption;
  std::string Text;
  bool Password = false;
};
using TBoxInputs = std::vector<TBoxInput>;

// What a box shows. Text is HTML and goes into the body as it stands: program texts and texts from
// outside must pass through HtmlText, PlainHtml or FormatHtml first.
struct TBoxSpec {
  TBoxKind Kind = TBoxKind::bkInformation;
  std::string Caption;
  std::string Text;
  // An image source that replaces the kind's icon when not empty.
  std::string Icon;
  TBoxStrings Options;
  TBoxInputs Inputs;
  // The check box's caption; no check box when empty.
  std::string CheckText;
  // The first button is the rightmost.
  TBoxStrings Buttons;
  // -1: the first button.
  int32_t DefaultButton = -1;
  // -1: the last button.
  int32_t CancelButton = -1;
  int32_t OptionIndex = 0;
  bool Checked = false;
};

// The answer: the button that closed the box, the selected option (-1 for none), the texts of the
// input lines in order and the check box (false without one).
struct TBoxResult {
  int32_t Button = 0;
  int32_t Option = -1;
  TBoxStrings Values;
  bool Checked = false;
};

// Accepts (true) or refuses an answer; on refusal it may set the text shown in place of the
// message and the index of the input line to focus.
using TBoxValidator = std::function<bool(const TBoxResult& Result, std::string& ErrorText, int32_t& FocusIndex)>;

// What every box of the process shares; set at start-up, before the first box.
struct TBoxSetup {
  // The window title of a box whose spec has none.
  std::string Title;
  // Translates the box's own texts ("OK", "Cancel", "Yes", "No", the refusal text).
  std::function<std::string(const std::string&)> Translate;
  // A clicked link; without it web and mail links open in the desktop's programs.
  std::function<void(const std::string& Url)> OnLink;
  // 0 follows the desktop, 1 always light, 2 always dark.
  uint8_t ColorScheme = 0;
  // Appended to the box's style sheet.
  std::string Css;
  // Image sources that replace the built-in icon of a kind.
  std::string Icons[BOX_KIND_COUNT];
  // Appended to every button caption.
  std::string ButtonSuffix;
};
TBoxSetup& BoxSetup();

// Tests answer boxes here instead of showing them; unset, boxes show.
using TBoxAnswerHook = std::function<TBoxResult(const TBoxSpec& Spec)>;
TBoxAnswerHook& BoxAnswerHook();

// The image name under which the body view knows the kind's icon ("" for bkPlain).
std::string BoxImageName(TBoxKind Kind);
// The icon's img element for Kind, or for Override when given; "" for bkPlain without one.
std::string BoxIconTag(TBoxKind Kind, const std::string& Override);
// Whether a link in a box or in the status line may be opened by the desktop: http, https and
// mailto only.
bool IsOpenableLink(const std::string& Url);

// The body of a box: the form HTML view with a height limit, under which the document scrolls.
class TBoxView : public FormHtmlView::TBriselHtmlView {
 public:
  explicit TBoxView(TComponent* AOwner);
  int32_t MaxHeight = 0;
  int32_t MinHeight = 0;
  int32_t ContentHeight = 0;
  bool Scrolling = false;
  // The box's colour scheme (TBoxSetup::ColorScheme, else the desktop's).
  static bool Dark();
  void Fit() override;

 protected:
  // A body that fits, and Ctrl with the wheel, neither scroll nor zoom.
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
};

class TfmBox : public TForm {
 public:
  TfmBox(const TBoxSpec& Spec, TBoxValidator Validator, TCustomForm* OwnerForm);

  // Sizes the box, shows it modally and returns the answer.
  TBoxResult Run();
  // Sizes the box to its content within the work area; Run does it first.
  void Settle();
  // What Ctrl+C copies: the body's selection, or the title, the message, every option, input
  // caption and check box caption, and the buttons as "[Yes]  [No]".
  std::string CopyText();

  TBoxView& View() const { return *FView; }
  const std::vector<TRadioButton*>& OptionButtons() const { return FOptionButtons; }
  const std::vector<TEdit*>& InputEdits() const { return FInputEdits; }
  TCheckBox* CheckBox() const { return FCheckBox; }
  const std::vector<TButton*>& ChoiceButtons() const { return FChoiceButtons; }
  const std::string& ErrorText() const { return FErrorText; }
  int32_t DefaultIndex() const { return FDefaultIndex; }
  int32_t CancelIndex() const { return FCancelIndex; }
  bool OneWay() const { return FDefaultIndex == FCancelIndex; }
  const TBoxResult& BoxResult() const { return FBoxResult; }
  // The work area the box stays inside.
  TRect WorkArea() const;

  bool CloseQuery() override;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoShow() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  int32_t S(int32_t V) const { return Scale96ToForm(V); }
  void AddOptions(const TBoxSpec& Spec);
  void AddInputs(const TBoxSpec& Spec);
  void AddCheck(const TBoxSpec& Spec);
  void AddButtons();
  void Render();
  void LimitBody();
  // Places the controls under the body and the buttons, and sizes the form around them.
  void Arrange();
  void MoveToDefaultPosition();
  TBoxResult Answer(int32_t Button) const;
  void ButtonClick(int32_t Index);
  void Swap(const std::string& Text);
  void InputChange();
  void LinkClick(const std::string& Url);
  std::string BodyText();

  TBoxView* FView = nullptr;
  std::vector<TRadioButton*> FOptionButtons;
  std::vector<TLabel*> FInputLabels;
  std::vector<TEdit*> FInputEdits;
  TCheckBox* FCheckBox = nullptr;
  std::vector<TButton*> FChoiceButtons;
  std::string FMessageHtml, FErrorText, FIconHtml;
  int32_t FDefaultIndex = 0, FCancelIndex = 0;
  int32_t FIndent = 0;
  bool FSettled = false;
  bool FClosing = false;
  TCustomForm* FOwnerForm = nullptr;
  TBoxStrings FButtonCaptions;
  TBoxValidator FValidator;
  TBoxResult FBoxResult;
};

// The general entry: shows the box over the active form and returns the answer.
TBoxResult ShowBox(const TBoxSpec& Spec, const TBoxValidator& Validator = {});
// A spec with the three fields given and everything else empty.
TBoxSpec BoxSpec(TBoxKind Kind, const std::string& Caption, const std::string& Text);

// Plain-text messages with a single "OK" button.
void ShowInformation(const std::string& Msg, const std::string& Title);
void ShowWarning(const std::string& Msg, const std::string& Title);
void ShowError(const std::string& Msg, const std::string& Title);
// A Yes/No question (plain text); empty captions take the translated "Yes" and "No". True for Yes.
bool Confirm(const std::string& Msg, const std::string& Title, const std::string& YesCaption = {},
             const std::string& NoCaption = {});
// A box with an HTML text and the given buttons; returns the index of the button that closed it.
int32_t Choose(TBoxKind Kind, const std::string& Caption, const std::string& Html, const TBoxStrings& Buttons,
               int32_t DefaultIndex, int32_t CancelIndex);
