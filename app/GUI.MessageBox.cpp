/*
 * Shows the program's modal message boxes, from a plain notice to a small form with options,
 * inputs and a check box. ShowBox turns a spec into a TfmBox, or passes it to the answer hook, and
 * the short entry points fill in a spec and read the pressed button back. The constructor creates
 * the controls, Run measures and places them before ShowModal, and Arrange stacks them under an
 * HTML body that Render rebuilds when its width or the error text changes. FBoxResult holds the
 * cancel answer from the start and is replaced only when a button's answer is accepted. Texts,
 * icons, styles and link handling come from the shared BoxSetup, which is read while a box is
 * built and drawn.
 */
#include "app/GUI.MessageBox.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/GUI.SharedStyle.h"
#include "base/Base.Ascii.h"
#include "base/Base.Exception.h"
#include "base/Base.Streams.h"
#include "base/Base.Thread.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "platform/desktop/Desktop.Open.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Resources.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

// Indexed by the numeric value of TBoxKind, so the order has to follow that enumeration. The empty
// name has no picture, and the constructor skips it when it registers the images.
constexpr const char* IMAGE_NAMES[BOX_KIND_COUNT] = {
    "msgbox-information", "msgbox-warning", "msgbox-error", "msgbox-question", "msgbox-success",
    "msgbox-security",    "msgbox-password", "msgbox-delete", "msgbox-update",  "msgbox-stop",
    "msgbox-tip",         "msgbox-notification", "msgbox-save", "msgbox-settings", "msgbox-add", ""};

// The controls below the body start under the icon's 32 pixels and the row's 14-pixel gap.
constexpr int32_t ICON_INDENT = 46;
constexpr int32_t VIEW_WIDTH = 440;
constexpr int32_t EDGE = 20;
constexpr int32_t BUTTON_MIN_WIDTH = 88;
constexpr int32_t BUTTON_MIN_HEIGHT = 26;
constexpr int32_t BUTTON_GAP = 8;
constexpr int32_t BUTTONS_TOP_GAP = 18;
// Height of the button row with its spacing, counted into the room the controls take.
constexpr int32_t BUTTON_ROW = 64;

// Without a translator in the setup the English text is shown as it is.
std::string BoxText(const std::string& English) {
  const TBoxSetup& Setup = BoxSetup();
  return Setup.Translate ? Setup.Translate(English) : English;
}

// Turns a button caption into the text a user sees: "&Save && Close" becomes "Save & Close". A
// lone ampersand at the end is dropped too.
std::string StripAmpersands(const std::string& Caption) {
  std::string Out;
  for (size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] == '&') {
      // "&&" stands for one ampersand.
      if (I + 1 < Caption.size() && Caption[I + 1] == '&') Out += '&', ++I;
      continue;
    }
    Out += Caption[I];
  }
  return Out;
}

// Cuts every byte up to 32 from both ends, so line breaks and tabs go as well as spaces. The casts
// keep UTF-8 bytes above 127 from counting as white where char is signed; a text of white only
// becomes empty.
std::string TrimWhite(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<unsigned char>(Text[B]) <= 32) ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) <= 32) --E;
  return Text.substr(B, E - B);
}

// A form that can own a box: shown, not minimised and not going away.
bool UsableOwner(TCustomForm* Form) {
  return Form != nullptr && Form->IsVisible() && !Form->Destroying();
}

// The active form comes first and the main form second. With null the box has no owner and is
// placed on the screen near the cursor.
TCustomForm* ActiveOwnerForm() {
  if (Application == nullptr) return nullptr;
  if (TCustomForm* F = Application->Screen().ActiveForm(); UsableOwner(F)) return F;
  if (TCustomForm* F = Application->MainForm(); UsableOwner(F)) return F;
  return nullptr;
}

}  // namespace

// Created on first use, so it can be filled at any point of the program's start. The reference is
// to the one shared setup: a change applies to every box shown afterwards.
TBoxSetup& BoxSetup() {
  static TBoxSetup Setup;
  return Setup;
}

// While a hook is set, ShowBox returns its answer and creates no window.
TBoxAnswerHook& BoxAnswerHook() {
  static TBoxAnswerHook Hook;
  return Hook;
}

std::string BoxImageName(TBoxKind Kind) { return IMAGE_NAMES[static_cast<size_t>(Kind)]; }

// The icon of the box itself wins, then the setup's icon for the kind, then the built-in picture.
// The last is addressed with a leading "#", as in "#msgbox-warning", the name the constructor
// registered it under. Only the plain kind can end up without an icon, which also leaves the
// controls without an indent.
std::string BoxIconTag(TBoxKind Kind, const std::string& Override) {
  std::string Source = Override;
  if (Source.empty()) Source = BoxSetup().Icons[static_cast<size_t>(Kind)];
  if (Source.empty()) {
    if (Kind == TBoxKind::bkPlain) return {};
    Source = "#" + BoxImageName(Kind);
  }
  return "<img src=\"" + HtmlText(Source) + "\" alt=\"\">";
}

bool IsOpenableLink(const std::string& Url) {
  const auto Starts = [&](const char* Scheme) {
    const std::string_view S(Scheme);
    return Url.size() > S.size() && AsciiSameText(std::string_view(Url).substr(0, S.size()), S);
  };
  return Starts("http://") || Starts("https://") || Starts("mailto:");
}

// ---- TBoxView ----

TBoxView::TBoxView(TComponent* AOwner) : FormHtmlView::TBriselHtmlView(AOwner) {}

// A colour scheme of 1 forces light and 2 forces dark; any other value follows the current theme.
bool TBoxView::Dark() {
  switch (BoxSetup().ColorScheme) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      return DarkTheme();
  }
}

// The document is laid out in unscaled units and its height scaled back, rounded up so the last
// line is not cut. At a scale of 1.5 a client width of 660 is laid out as 440, and a height of
// 100.4 becomes 151 pixels.
void TBoxView::Fit() {
  TBriselDocument* Doc = GetDocument();
  if (Doc == nullptr) return;
  const float Scale = BriselControlScale(this);
  Doc->Render(static_cast<float>(std::nearbyint(ClientWidth() / Scale)));
  ContentHeight = static_cast<int32_t>(std::ceil(Doc->Height() * Scale));
  // A MaxHeight of 0 means no limit. Content of 500 under a limit of 300 scrolls in a view 300
  // high; content of 100 with a MinHeight of 150 gives a view of 150.
  Scrolling = MaxHeight > 0 && MaxHeight < ContentHeight;
  SetHeight(std::max(MinHeight, Scrolling ? MaxHeight : ContentHeight));
}

// Returning true reports the wheel as handled, so neither a body that fits nor a turn with Ctrl
// held reaches the view's own wheel handling.
bool TBoxView::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (!Scrolling || Shift.Contains(TShiftStateEnum::ssCtrl)) return true;
  return ::TBriselHtmlView::DoMouseWheel(Shift, WheelDelta, MousePos);
}

// ---- TfmBox ----

TfmBox::TfmBox(const TBoxSpec& Spec, TBoxValidator Validator, TCustomForm* OwnerForm)
    : TForm(nullptr), FOwnerForm(OwnerForm), FValidator(std::move(Validator)) {
  SetName("fmDialog");
  FormKind = TFormKind::fkDialog;
  SetPopupParent(FOwnerForm);
  // Asks the owner to report its destruction, so Notification can clear FOwnerForm; WorkArea and
  // MoveToDefaultPosition would otherwise read a freed form.
  if (FOwnerForm != nullptr) FOwnerForm->FreeNotification(this);
  FMessageHtml = Spec.Text;
  FIconHtml = BoxIconTag(Spec.Kind, Spec.Icon);
  if (!FIconHtml.empty()) FIndent = ICON_INDENT;

  FButtonCaptions = Spec.Buttons;
  // A box without buttons of its own gets OK, and Cancel as well when there is an option or an
  // input the user may want to abandon.
  if (FButtonCaptions.empty()) {
    FButtonCaptions.push_back(BoxText("OK"));
    if (!Spec.Options.empty() || !Spec.Inputs.empty()) FButtonCaptions.push_back(BoxText("Cancel"));
  }
  const int32_t N = static_cast<int32_t>(FButtonCaptions.size());
  // An index out of range falls back to the first button as default and to the last as cancel.
  // With three buttons and -1 for both, Enter means button 0 and Escape button 2.
  FDefaultIndex = Spec.DefaultButton >= 0 && Spec.DefaultButton < N ? Spec.DefaultButton : 0;
  FCancelIndex = Spec.CancelButton >= 0 && Spec.CancelButton < N ? Spec.CancelButton : N - 1;
  // Button 0 as both default and cancel of a box with more buttons leaves the others without a
  // way to cancel: the last one cancels then.
  if (FDefaultIndex == 0 && FCancelIndex == 0) FCancelIndex = N - 1;

  std::string Title = Spec.Caption;
  if (Title.empty()) Title = BoxSetup().Title;
  if (Title.empty() && Application != nullptr) Title = Application->Title;
  SetCaption(Title);
  // Lets the form's KeyDown see Ctrl+C before the focused control does.
  KeyPreview = true;

  FView = new TBoxView(this);
  FView->SetName("hvBody");
  FView->SetParent(this);
  FView->SetBounds(S(EDGE), S(EDGE), S(VIEW_WIDTH), S(40));
  FView->OnAnchorClick = [this](TComponent*, TBriselElement*, const std::string& Url) { LinkClick(Url); };
  // All pictures are registered, not just the one of this kind, because Render shows the error
  // picture in any box whose validator refuses.
  for (size_t K = 0; K < BOX_KIND_COUNT; ++K) {
    const std::string Name = IMAGE_NAMES[K];
    if (Name.empty()) continue;
    const std::string_view Svg = ResourceData("icons/" + Name + ".svg");
    if (Svg.empty()) continue;
    TReadOnlyMemoryStream Stream(Svg.data(), Svg.size());
    FView->RegisterImage(Name, Stream);
  }

  AddOptions(Spec);
  AddInputs(Spec);
  AddCheck(Spec);
  AddButtons();
  // The body comes last when tabbing: it takes the focus only when it scrolls.
  int32_t Tab = 0;
  for (TRadioButton* B : FOptionButtons) B->TabOrder = Tab++;
  for (TEdit* E : FInputEdits) E->TabOrder = Tab++;
  if (FCheckBox != nullptr) FCheckBox->TabOrder = Tab++;
  // Arrange puts button 0 at the right end, so counting down makes Tab run through the row from
  // left to right.
  for (int32_t I = N - 1; I >= 0; --I) FChoiceButtons[static_cast<size_t>(I)]->TabOrder = Tab++;
  FView->TabOrder = Tab;

  // A box closed by its window answers with the cancel button and the controls as they started.
  FBoxResult = Answer(FCancelIndex);
}

// The form owns the buttons and frees them. FOptionButtons only refers to them in the order of
// Spec.Options, so a position in the list is the option number Answer reports.
void TfmBox::AddOptions(const TBoxSpec& Spec) {
  for (size_t I = 0; I < Spec.Options.size(); ++I) {
    auto* B = new TRadioButton(this);
    B->SetName("rbOption" + std::to_string(I));
    B->SetParent(this);
    B->SetCaption(Spec.Options[I]);
    // An OptionIndex outside the list leaves every option unchecked.
    B->SetChecked(static_cast<int32_t>(I) == Spec.OptionIndex);
    B->TabStop = true;
    B->OnChange = [this](TComponent*) { InputChange(); };
    FOptionButtons.push_back(B);
  }
}

// FInputLabels and FInputEdits grow together, with a null label for an input without a caption.
// LimitBody and Arrange use one index for both and rely on that.
void TfmBox::AddInputs(const TBoxSpec& Spec) {
  for (size_t I = 0; I < Spec.Inputs.size(); ++I) {
    const TBoxInput& In = Spec.Inputs[I];
    auto* E = new TEdit(this);
    E->SetName(I == 0 ? std::string("edValue") : "edValue" + std::to_string(I));
    E->SetParent(this);
    E->SetText(In.Text);
    if (In.Password) E->SetPasswordChar('*');
    E->TabStop = true;
    E->OnChange = [this](TComponent*) { InputChange(); };
    TLabel* L = nullptr;
    if (!In.Caption.empty()) {
      L = new TLabel(this);
      L->SetName("lbValue" + std::to_string(I));
      L->SetParent(this);
      L->SetWordWrap(true);
      L->SetCaption(In.Caption);
      // An accelerator key in the label's caption moves the focus to its edit.
      L->SetFocusControl(E);
    }
    FInputLabels.push_back(L);
    FInputEdits.push_back(E);
  }
}

// Without a text FCheckBox stays null, which the other methods test for. It has no change handler,
// so ticking it leaves an error message on screen.
void TfmBox::AddCheck(const TBoxSpec& Spec) {
  if (Spec.CheckText.empty()) return;
  FCheckBox = new TCheckBox(this);
  FCheckBox->SetName("cbCheck");
  FCheckBox->SetParent(this);
  FCheckBox->SetCaption(Spec.CheckText);
  FCheckBox->SetChecked(Spec.Checked);
  FCheckBox->TabStop = true;
}

// The position in FButtonCaptions is the button's identity throughout: the click handler captures
// it by value and Answer returns it to the caller.
void TfmBox::AddButtons() {
  for (size_t I = 0; I < FButtonCaptions.size(); ++I) {
    auto* B = new TButton(this);
    const int32_t Index = static_cast<int32_t>(I);
    B->SetName("btChoice" + std::to_string(I));
    B->SetParent(this);
    B->SetCaption(FButtonCaptions[I] + BoxSetup().ButtonSuffix);
    B->Tag = Index;
    B->SetDefault(Index == FDefaultIndex);
    B->Cancel = Index == FCancelIndex;
    B->TabStop = true;
    B->OnClick = [this, Index](TComponent*) { ButtonClick(Index); };
    FChoiceButtons.push_back(B);
  }
}

// The owner's centre decides which screen counts when the owner spans two: a form at 100 with a
// width of 800 is looked up at 500. Without an application a fixed area stands in.
TRect TfmBox::WorkArea() const {
  if (Application == nullptr) return TRect{0, 0, 1024, 768};
  const TScreen& Screen = Application->Screen();
  if (FOwnerForm != nullptr)
    return Screen.WorkAreaNear(TPoint{FOwnerForm->Left() + FOwnerForm->Width() / 2,
                                      FOwnerForm->Top() + FOwnerForm->Height() / 2});
  return Screen.WorkAreaNear(Screen.CursorPos());
}

void TfmBox::Render() {
  std::string Html = "<html><head><style>";
  Html += TokenCSS();
  Html += BaseCSS();
  Html += ".row>img+div{padding-top:6px}";
  Html += BoxSetup().Css;
  // The setup's styles follow the base styles and can override them; the view's own body rule
  // comes last and wins over both.
  Html += "body{" + FView->BodyCSS() + "}</style></head><body><div class=\"row\">";
  if (FErrorText.empty()) {
    // The message goes in as markup, so a caller with plain text converts it first, as ShowPlain
    // does. The error text below is converted here.
    Html += FIconHtml + "<div>" + FMessageHtml + "</div>";
  } else {
    Html += BoxIconTag(TBoxKind::bkError, {}) + "<div>" + PlainHtml(FErrorText) + "</div>";
  }
  Html += "</div></body></html>";
  FView->SetColorScheme(TBoxView::Dark() ? TBriselColorScheme::bcsDark : TBriselColorScheme::bcsLight);
  FView->LoadFromString(Html);
  FView->Fit();
  FView->TabStop = FView->Scrolling;
  // A new page can have a new height, so the controls under it have to move and the window has to
  // be resized.
  Arrange();
}

void TfmBox::LimitBody() {
  // The room the controls under the body take, with the form's edges and the window frame.
  int32_t Controls = S(BUTTON_ROW);
  // The gaps of 12 and 4 repeat those in Arrange and must change together with them, or the limit
  // no longer matches the room the controls take. BUTTON_ROW's 64 is likewise the 18 above the
  // buttons, their minimum height of 26 and the edge of 20.
  for (size_t I = 0; I < FOptionButtons.size(); ++I) Controls += FOptionButtons[I]->Height() + S(I == 0 ? 12 : 4);
  for (size_t I = 0; I < FInputEdits.size(); ++I)
    Controls += FInputEdits[I]->Height() + (FInputLabels[I] != nullptr ? FInputLabels[I]->Height() + S(12 + 4) : S(12));
  if (FCheckBox != nullptr) Controls += FCheckBox->Height() + S(12);
  const int32_t H = WorkArea().Height();
  // The body gets what the controls leave, but at most six tenths of the work area and at least
  // 80. Taking the constants as they stand, a height of 768 with only the button row leaves 616,
  // so the limit is 460; with 364 taken by controls it is 316.
  FView->MaxHeight = std::max(S(80), std::min(H - S(88) - Controls, H * 6 / 10));
  FView->MinHeight = 0;
}

// Y runs down from the body's lower edge, and each control adds its spacing and its preferred
// height. Options, inputs and the check box start at the icon's indent, while the buttons are
// counted from the right.
void TfmBox::Arrange() {
  const int32_t Left = FView->Left() + S(FIndent);
  const int32_t Width = FView->Width() - S(FIndent);
  int32_t Y = FView->Top() + FView->Height();
  const auto Place = [&](TStdControl* C, int32_t Spacing) {
    int32_t PW = 0, PH = 0;
    C->GetPreferredSize(PW, PH);
    Y += S(Spacing);
    C->SetBounds(Left, Y, Width, PH);
    Y += PH;
  };
  for (size_t I = 0; I < FOptionButtons.size(); ++I) Place(FOptionButtons[I], I == 0 ? 12 : 4);
  for (size_t I = 0; I < FInputEdits.size(); ++I) {
    if (FInputLabels[I] != nullptr) {
      Place(FInputLabels[I], 12);
      Place(FInputEdits[I], 4);
    } else {
      Place(FInputEdits[I], 12);
    }
  }
  if (FCheckBox != nullptr) Place(FCheckBox, 12);

  // The buttons, first one rightmost, their right edge on the body's.
  Y += S(BUTTONS_TOP_GAP);
  int32_t Right = FView->Left() + FView->Width();
  int32_t RowHeight = 0;
  // With a body from 20 to 460 and two buttons 88 wide, the first starts at 372 and the second at
  // 276, 8 pixels apart.
  for (TButton* B : FChoiceButtons) {
    int32_t PW = 0, PH = 0;
    B->GetPreferredSize(PW, PH);
    const int32_t W = std::max(S(BUTTON_MIN_WIDTH), PW), H = std::max(S(BUTTON_MIN_HEIGHT), PH);
    B->SetBounds(Right - W, Y, W, H);
    Right -= W + S(BUTTON_GAP);
    RowHeight = std::max(RowHeight, H);
  }
  const int32_t ClientW = FView->Left() + FView->Width() + S(EDGE);
  const int32_t ClientH = Y + RowHeight + S(EDGE);
  // Equal minimum and maximum keep the user from resizing the box. They are set before the bounds,
  // because the limits of the previous layout would hold the window at its old size.
  SetConstraints(TSizeConstraints{ClientW, ClientH, ClientW, ClientH});
  SetBounds(this->Left(), Top(), ClientW, ClientH);
}

// Finds the body's width in steps and renders after each one, since the height is known only after
// a layout. Run needs this before it positions the box, which reads the final size.
void TfmBox::Settle() {
  HandleNeeded();
  const int32_t N = static_cast<int32_t>(FChoiceButtons.size());
  int32_t Buttons = S(BUTTON_GAP) * (N - 1);
  for (TButton* B : FChoiceButtons) {
    int32_t PW = 0, PH = 0;
    B->GetPreferredSize(PW, PH);
    Buttons += std::max(S(BUTTON_MIN_WIDTH), PW);
  }
  int32_t Options = 0;
  for (TRadioButton* B : FOptionButtons) {
    int32_t PW = 0, PH = 0;
    B->GetPreferredSize(PW, PH);
    Options = std::max(Options, PW);
  }
  if (FCheckBox != nullptr) {
    int32_t PW = 0, PH = 0;
    FCheckBox->GetPreferredSize(PW, PH);
    Options = std::max(Options, PW);
  }
  const int32_t M = WorkArea().Width() - S(56);
  // The starting width fits the widest option or check text with its indent, the whole button row,
  // and VIEW_WIDTH. Two buttons of 88 need 184 and a 300 wide option needs 346, so 440 is kept.
  const int32_t Wanted = std::max({Options + S(FIndent), Buttons, S(VIEW_WIDTH)});
  // The controls take their heights before the body's limit counts them.
  Arrange();
  LimitBody();
  // The work area limits the width, except that the button row is never cut.
  FView->SetWidth(std::min(Wanted, std::max(Buttons, M)));
  Render();
  // A long message first makes the box wider, then taller.
  for (int32_t Step : {560, 720}) {
    // The box is widened to 560 and then 720 only while the content is higher than 160, so a text
    // that fits after the first step stays at 560.
    if (FView->ContentHeight <= S(160)) break;
    const int32_t W = std::min(S(Step), M);
    if (W > FView->Width()) {
      FView->SetWidth(W);
      Render();
    }
  }
  // A word that cannot break widens the body up to the work area instead of being cut.
  if (TBriselDocument* Doc = FView->GetDocument(); Doc != nullptr) {
    const float Scale = BriselControlScale(FView);
    const int32_t D = static_cast<int32_t>(std::ceil(Doc->Width() * Scale)) - FView->ClientWidth();
    if (D > 0) {
      // The overhang is added up to the limit M, and the inner maximum keeps a body that is
      // already wider from shrinking.
      FView->SetWidth(std::min(FView->Width() + D, std::max(FView->Width(), M)));
      Render();
    }
  }
  FSettled = true;
}

void TfmBox::MoveToDefaultPosition() {
  const TRect Area = WorkArea();
  const int32_t W = Width(), H = Height();
  int32_t X = 0, Y = 0;
  if (FOwnerForm != nullptr) {
    X = FOwnerForm->Left() + (FOwnerForm->Width() - W) / 2;
    Y = FOwnerForm->Top() + (FOwnerForm->Height() - H) / 2;
  } else {
    X = Area.Left + (Area.Width() - W) / 2;
    Y = Area.Top + (Area.Height() - H) / 2;
  }
  // Moves the box back into the work area. On a screen from 0 to 1024, a box 480 wide centred on
  // an owner at 800 with a width of 400 would start at 760 and is moved to 544. The left and top
  // limits are applied last, so the upper left corner stays visible when the box is larger than
  // the area.
  X = std::max(Area.Left, std::min(X, Area.Right - W));
  Y = std::max(Area.Top, std::min(Y, Area.Bottom - H));
  SetBounds(X, Y, W, H);
}

void TfmBox::DoShow() {
  TForm::DoShow();
  // A box without an owner has no form to be kept above, so it is raised explicitly.
  if (FOwnerForm == nullptr && HandleAllocated()) Handle()->BringToFront();
}

void TfmBox::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FOwnerForm) FOwnerForm = nullptr;
}

// Reads the controls as they are now, so the constructor can call it only after they exist. With
// no option checked, R.Option keeps its initial value.
TBoxResult TfmBox::Answer(int32_t Button) const {
  TBoxResult R;
  R.Button = Button;
  for (size_t I = 0; I < FOptionButtons.size(); ++I)
    if (FOptionButtons[I]->Checked()) R.Option = static_cast<int32_t>(I);
  for (TEdit* E : FInputEdits) R.Values.push_back(E->Text());
  R.Checked = FCheckBox != nullptr && FCheckBox->Checked();
  return R;
}

void TfmBox::ButtonClick(int32_t Index) {
  // Tells CloseQuery that a button has already answered, so it does not answer a second time.
  FClosing = true;
  // Cancelling skips the validator and leaves FBoxResult as the constructor filled it, so whatever
  // the user typed is dropped. In a box with one way out the same button is the real answer and
  // goes on to the validator.
  if (Index == FCancelIndex && !OneWay()) {
    ModalResult = mrCancel;
    return;
  }
  TBoxResult R = Answer(Index);
  if (FValidator) {
    std::string Error;
    int32_t Focus = -1;
    if (!FValidator(R, Error, Focus)) {
      // The box stays open, so the flag is taken back; otherwise closing the window next would
      // bypass the validator in CloseQuery.
      FClosing = false;
      Swap(Error.empty() ? BoxText("This value cannot be used.") : Error);
      if (!FInputEdits.empty()) {
        // A focus index outside the inputs selects the first one: with two inputs, both -1 and 2
        // become 0.
        if (Focus < 0 || Focus >= static_cast<int32_t>(FInputEdits.size())) Focus = 0;
        TEdit* E = FInputEdits[static_cast<size_t>(Focus)];
        if (E->CanFocus()) E->SetFocus();
      }
      return;
    }
  }
  FBoxResult = std::move(R);
  ModalResult = mrOK;
}

// Shows an error in place of the message; an empty text brings the message back. A message 120
// high keeps that height under a shorter error, and a taller error makes the box grow, which it
// then keeps.
void TfmBox::Swap(const std::string& Text) {
  // The box keeps its height while the messages swap.
  FView->MinHeight = FView->Height();
  FErrorText = Text;
  Render();
}

// The first change after a refusal restores the message. Testing the error text first spares a new
// layout on every further keystroke.
void TfmBox::InputChange() {
  if (!FErrorText.empty()) Swap({});
}

bool TfmBox::CloseQuery() {
  // A box with one way out answers with its button when the window is closed; a validator
  // that refuses keeps it open.
  if (!FClosing && OneWay() && ModalResult != mrOK) {
    // ButtonClick sets ModalResult to mrOK only if the answer is accepted, which is how the
    // refusal is recognised below. It leaves FClosing set on success, hence the reset.
    ButtonClick(FDefaultIndex);
    FClosing = false;
    return ModalResult == mrOK && TForm::CloseQuery();
  }
  FClosing = false;
  return TForm::CloseQuery();
}

void TfmBox::LinkClick(const std::string& Url) {
  const TBoxSetup& Setup = BoxSetup();
  // A handler in the setup takes over every link, before the scheme is looked at.
  if (Setup.OnLink) {
    Setup.OnLink(Url);
    return;
  }
  // Only web and mail links leave the program: a message can quote text from outside.
  if (!IsOpenableLink(Url)) return;
  std::string Error;
  OpenUriWithDefaultApp(Url, Error);
}

// Gets the plain text by selecting the whole document for a moment, which destroys an existing
// selection. CopyText calls it only when there is none. While an error is shown, this is the
// error's text.
std::string TfmBox::BodyText() {
  TBriselDocument* Doc = FView->GetDocument();
  if (Doc == nullptr) return {};
  Doc->SelectAll();
  std::string Text = TrimWhite(Doc->GetSelectedText());
  Doc->ClearSelection();
  FView->Invalidate();
  return Text;
}

// A selection in the body is copied alone; otherwise the whole box is written out as text. Of the
// inputs only the labels are included, never the entered values, so a password does not reach the
// clipboard.
std::string TfmBox::CopyText() {
  if (TBriselDocument* Doc = FView->GetDocument(); Doc != nullptr && Doc->HasSelection())
    return Doc->GetSelectedText();
  std::string Text = Caption() + "\n\n" + BodyText() + "\n";
  for (TRadioButton* B : FOptionButtons) Text += "\n" + B->Caption();
  for (TLabel* L : FInputLabels)
    if (L != nullptr) Text += "\n" + L->Caption();
  if (FCheckBox != nullptr) Text += "\n" + FCheckBox->Caption();
  std::string Buttons;
  // "&Yes" and "&No" become "[Yes]  [No]"; the trim below removes the two spaces after the last
  // one.
  for (TButton* B : FChoiceButtons) Buttons += "[" + StripAmpersands(B->Caption()) + "]  ";
  Text += "\n" + TrimWhite(Buttons) + "\n";
  return Text;
}

void TfmBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TForm::KeyDown(Key, Shift);
  // Alt is excluded because many keyboards report AltGr as Ctrl+Alt.
  if (Key != 'C' || !Shift.Contains(TShiftStateEnum::ssCtrl) || Shift.Contains(TShiftStateEnum::ssAlt)) return;
  // An edit with a selection copies its own.
  if (auto* E = dynamic_cast<TEdit*>(ActiveControl()); E != nullptr && E->HasSelection()) return;
  Clipboard().SetAsText(CopyText());
  // Marks the key as used, so the focused control does not copy over the clipboard again.
  Key = 0;
}

TBoxResult TfmBox::Run() {
  Settle();
  MoveToDefaultPosition();
  // The focus goes to the first input if there is one, else to the checked option, else to the
  // default button. The options are searched from the end, so the same one is found that Answer
  // reports.
  TWinControl* First = FChoiceButtons[static_cast<size_t>(FDefaultIndex)];
  for (auto It = FOptionButtons.rbegin(); It != FOptionButtons.rend(); ++It)
    if ((*It)->Checked()) {
      First = *It;
      break;
    }
  if (!FInputEdits.empty()) First = FInputEdits.front();
  SetActiveControl(First);
  ShowModal();
  return FBoxResult;
}

// ---- Entries ----

TBoxSpec BoxSpec(TBoxKind Kind, const std::string& Caption, const std::string& Text) {
  TBoxSpec Spec;
  Spec.Kind = Kind;
  Spec.Caption = Caption;
  Spec.Text = Text;
  return Spec;
}

TBoxResult ShowBox(const TBoxSpec& Spec, const TBoxValidator& Validator) {
  if (!IsMainThread()) throw EInvalidOperation("A message box can be shown from the main thread only");
  // The hook receives only the spec: the validator is not run on its answer.
  if (const TBoxAnswerHook& Hook = BoxAnswerHook()) return Hook(Spec);
  // The form is created without a component owner, so this pointer alone frees it, also when Run
  // throws.
  const auto Box = std::make_unique<TfmBox>(Spec, Validator, ActiveOwnerForm());
  return Box->Run();
}

namespace {

// The message is plain text here and is converted, since a spec's text is markup.
void ShowPlain(TBoxKind Kind, const std::string& Msg, const std::string& Title) {
  TBoxSpec Spec = BoxSpec(Kind, Title, PlainHtml(Msg));
  Spec.Buttons = {BoxText("OK")};
  ShowBox(Spec);
}

}  // namespace

void ShowInformation(const std::string& Msg, const std::string& Title) {
  ShowPlain(TBoxKind::bkInformation, Msg, Title);
}

void ShowWarning(const std::string& Msg, const std::string& Title) { ShowPlain(TBoxKind::bkWarning, Msg, Title); }

void ShowError(const std::string& Msg, const std::string& Title) { ShowPlain(TBoxKind::bkError, Msg, Title); }

bool Confirm(const std::string& Msg, const std::string& Title, const std::string& YesCaption,
             const std::string& NoCaption) {
  TBoxSpec Spec = BoxSpec(TBoxKind::bkQuestion, Title, PlainHtml(Msg));
  Spec.Buttons = {YesCaption.empty() ? BoxText("Yes") : YesCaption, NoCaption.empty() ? BoxText("No") : NoCaption};
  Spec.DefaultButton = 0;
  Spec.CancelButton = 1;
  // Closing the window gives the cancel button, 1, so it counts as No.
  return ShowBox(Spec).Button == 0;
}

// Html is shown as markup, unlike the messages of the functions above. The constructor corrects
// the indexes: with three buttons and 0 for both, closing the window returns 2.
int32_t Choose(TBoxKind Kind, const std::string& Caption, const std::string& Html, const TBoxStrings& Buttons,
               int32_t DefaultIndex, int32_t CancelIndex) {
  TBoxSpec Spec = BoxSpec(Kind, Caption, Html);
  Spec.Buttons = Buttons;
  Spec.DefaultButton = DefaultIndex;
  Spec.CancelButton = CancelIndex;
  return ShowBox(Spec).Button;
}
