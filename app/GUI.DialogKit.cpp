#include "app/GUI.DialogKit.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.StdCtrls.h"

std::string TrimHostText(std::string_view Text) {
  size_t First = 0, Last = Text.size();
  while (First < Last && static_cast<unsigned char>(Text[First]) < 33) ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) < 33) --Last;
  return std::string(Text.substr(First, Last - First));
}

namespace DialogKit {

std::string WithMnemonic(std::string_view Caption, char Letter) {
  std::string Out;
  bool Marked = false;
  const auto Lower = [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); };
  for (char C : Caption) {
    if (C == '&') {
      Out += "&&";
      continue;
    }
    if (!Marked && Lower(C) == Lower(Letter)) {
      Out += '&';
      Marked = true;
    }
    Out += C;
  }
  return Out;
}

TLabel* NewCaption(TForm& Form, TWinControl& Parent, const std::string& Caption, int32_t Left, int32_t Top,
                   int32_t Width, int32_t Height, TWinControl* Field) {
  auto* L = new TLabel(&Form);
  L->SetParent(&Parent);
  L->SetAutoSize(false);
  L->SetLayout(TTextLayout::tlCenter);
  // A caption longer than its column in some language takes a second line in its row (a caption
  // placed before it is sized, such as a colour square, keeps its one line).
  L->SetWordWrap(Width > 0);
  L->SetCaption(Caption);
  L->SetBounds(Form.Scale96ToForm(Left), Form.Scale96ToForm(Top), Form.Scale96ToForm(Width), Form.Scale96ToForm(Height));
  if (Field != nullptr) {
    L->SetFocusControl(Field);
    L->SetAlignment(TAlignment::taRightJustify);
  }
  return L;
}

TButton* NewButton(TForm& Form, TWinControl& Parent, const char* Name, const std::string& Caption, int32_t Right,
                   int32_t Top, int32_t Width) {
  auto* B = new TButton(&Form);
  B->SetName(Name);
  B->SetParent(&Parent);
  B->TabStop = true;
  B->SetCaption(Caption);
  // Wider than asked where the translated caption needs it, growing to the left; the desktop's
  // own button tells how much room its caption takes.
  B->HandleNeeded();
  int32_t W = 0, H = 0;
  B->GetPreferredSize(W, H);
  W = std::max(W, Form.Scale96ToForm(Width));
  B->SetBounds(Form.Scale96ToForm(Right) - W, Form.Scale96ToForm(Top), W, Form.Scale96ToForm(BUTTON_HEIGHT));
  return B;
}

std::string TitleOfCaption(std::string_view Caption) {
  static constexpr std::string_view BLANKS[] = {" ", "\u00A0", "\u202F"};  // also no-break and narrow no-break
  const auto DropBlanks = [&Caption] {
    for (bool Dropped = true; Dropped;) {
      Dropped = false;
      for (std::string_view Blank : BLANKS)
        if (Caption.ends_with(Blank)) {
          Caption.remove_suffix(Blank.size());
          Dropped = true;
        }
    }
  };
  DropBlanks();
  for (std::string_view Colon : {std::string_view(":"), std::string_view("\uFF1A")})
    if (Caption.ends_with(Colon)) {
      Caption.remove_suffix(Colon.size());
      break;
    }
  DropBlanks();
  return std::string(Caption);
}

TEdit* NewFileField(TForm& Form, TWinControl& Parent, const char* Name, int32_t Left, int32_t Top, int32_t Width,
                    const std::string& Title, const std::string& Filter) {
  constexpr int32_t BROWSE_WIDTH = 100;
  auto* E = new TEdit(&Form);
  E->SetName(Name);
  E->SetParent(&Parent);
  E->TabStop = true;
  E->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight});
  TButton* B = NewButton(Form, Parent, (std::string(Name) + "Browse").c_str(), T("Browse..."), Left + Width, Top,
                         BROWSE_WIDTH);
  // The edit takes what the button leaves.
  E->SetBounds(Form.Scale96ToForm(Left), Form.Scale96ToForm(Top),
               B->Left() - Form.Scale96ToForm(BUTTON_GAP) - Form.Scale96ToForm(Left), Form.Scale96ToForm(BUTTON_HEIGHT));
  B->SetAnchors(TAnchors{TAnchorKind::akTop, TAnchorKind::akRight});
  B->OnClick = [&Form, E, Title = TitleOfCaption(Title), Filter](TComponent*) {
    TOpenDialog Dialog(&Form);
    Dialog.Title = Title;
    Dialog.Filter = Filter;
    Dialog.FileName = E->Text();
    if (Dialog.Execute()) E->SetText(Dialog.FileName);
  };
  return E;
}

void NewDialogButtons(TForm& Form, const std::string& OKCaption, int32_t Width, int32_t Top, TButton*& OK,
                      TButton*& Cancel) {
  // Created cancel first: the tab order then reaches the affirmative button last, as in GTK.
  Cancel = NewButton(Form, Form, "btCancel", T("Cancel"), Width - MARGIN - 100 - BUTTON_GAP, Top, 100);
  Cancel->Cancel = true;
  Cancel->ModalResult = mrCancel;
  OK = NewButton(Form, Form, "btOK", OKCaption, Width - MARGIN, Top, 100);
  OK->SetDefault(true);
  // Left of the affirmative button, however wide its caption made it.
  Cancel->SetLeft(OK->Left() - Form.Scale96ToForm(BUTTON_GAP) - Cancel->Width());
  for (TButton* B : {Cancel, OK}) B->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
}

namespace {

// Every control below Parent with its anchors.
void CollectAnchors(TWinControl& Parent, std::vector<std::pair<TControl*, TAnchors>>& Out) {
  for (int32_t I = 0; I < Parent.ControlCount(); ++I) {
    TControl* C = Parent.Controls(I);
    Out.emplace_back(C, C->Anchors());
    if (auto* W = dynamic_cast<TWinControl*>(C)) CollectAnchors(*W, Out);
  }
}

}  // namespace

void PlaceDialog(TForm& Form, TComponent* Owner, int32_t Width, int32_t Height, bool Resizable) {
  Form.FormKind = TFormKind::fkDialog;
  const int32_t W = Form.Scale96ToForm(Width), H = Form.Scale96ToForm(Height);
  // The controls were placed for this size: while the form takes it they stay where they are,
  // and their anchors then count from it.
  std::vector<std::pair<TControl*, TAnchors>> Anchors;
  CollectAnchors(Form, Anchors);
  for (const auto& [C, A] : Anchors) C->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop});
  Form.SetBounds(Form.Left(), Form.Top(), W, H);
  for (const auto& [C, A] : Anchors) C->SetAnchors(A);
  Form.SetConstraints(Resizable ? TSizeConstraints{W, H, 0, 0} : TSizeConstraints{W, H, W, H});
  if (auto* OwnerForm = dynamic_cast<TCustomForm*>(Owner); OwnerForm != nullptr && OwnerForm->IsVisible())
    Form.SetBounds(OwnerForm->Left() + (OwnerForm->Width() - W) / 2, OwnerForm->Top() + (OwnerForm->Height() - H) / 2,
                   W, H);
}

}  // namespace DialogKit
