/*
 * Moves the alert e-mail settings between the settings store and a modal dialog. The free
 * functions read and write the keys and judge whether a message could be delivered; the dialog
 * enables OK and Test by that same judgement. Values enter the controls through Load and come back
 * through CollectSettings, and the caller has to save them, since the dialog writes nothing to the
 * store. A test message goes out asynchronously, and FBusy keeps the dialog open until its
 * completion arrives.
 */
#include "app/GUI.EmailSettings.h"

#include <memory>

#include "app/GUI.DialogKit.h"
#include "app/GUI.MessageBox.h"
#include "core/Common.Lang.h"
#include "core/Core.Settings.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

TEmailSettings LoadEmailSettings(std::string& Recipients) {
  TSettingsManager& S = Settings();
  TEmailSettings E = LoadEmailSettings(S);
  // Without the key the port becomes 587, whatever the call above filled in.
  E.SmtpPort = S.GetInteger("EMAIL_SMTP_PORT", 587);
  Recipients = S.GetString("EMAIL_TO", "");
  return E;
}

void SaveEmailSettings(const TEmailSettings& E, const std::string& Recipients) {
  TSettingsManager& S = Settings();
  S.SetBoolean("EMAIL_USE_CLOUD", E.UseCloud);
  S.SetString("EMAIL_SMTP_HOST", E.SmtpHost);
  S.SetInteger("EMAIL_SMTP_PORT", E.SmtpPort);
  S.SetInteger("EMAIL_SMTP_TYPE", E.SmtpType);
  S.SetString("EMAIL_USER", E.UserName);
  S.SetString(TSettingsManager::EMAIL_PASS, E.Password);
  S.SetString("EMAIL_TO", Recipients);
}

// The "@" may stand anywhere in the text, so one address and a list of several pass alike; the
// form of the addresses is not checked.
bool EmailDeliverable(const TEmailSettings& E, const std::string& Recipients) {
  return Recipients.find('@') != std::string::npos && (E.UseCloud || !E.SmtpHost.empty());
}

bool EmailConfigured() {
  std::string Recipients;
  const TEmailSettings E = LoadEmailSettings(Recipients);
  return EmailDeliverable(E, Recipients);
}

TfmEmailSettings::TfmEmailSettings(TComponent* AOwner)
    : TForm(AOwner), FSelf(std::make_shared<TfmEmailSettings*>(this)) {
  // In 96-dpi units the fields start at 12 + 140 + 12 = 164 and are 440 - 164 - 12 = 264 wide; a
  // row takes 34 + 6 = 40.
  constexpr int32_t WIDTH = 440, LABEL_WIDTH = 140, FIELD_LEFT = MARGIN + LABEL_WIDTH + CAPTION_GAP;
  constexpr int32_t FIELD_WIDTH = WIDTH - FIELD_LEFT - MARGIN, ROW = BUTTON_HEIGHT + MARGIN / 2;
  SetName("fmEmailSettings");
  SetCaption(T("Email Settings"));
  const auto S = [this](int32_t V) { return Scale96ToForm(V); };
  int32_t Y = MARGIN;
  // Y is captured by reference and moves down one row per call, so the order of the calls is the
  // order on screen.
  const auto Place = [&](TWinControl* C, const char* Name, const char* Caption, char Mnemonic) {
    C->SetName(Name);
    C->SetParent(this);
    C->TabStop = true;
    C->SetBounds(S(FIELD_LEFT), S(Y), S(FIELD_WIDTH), S(BUTTON_HEIGHT));
    if (Caption != nullptr)
      NewCaption(*this, *this, WithMnemonic(T(Caption), Mnemonic), MARGIN, Y, LABEL_WIDTH, BUTTON_HEIGHT, C);
    Y += ROW;
  };
  const auto NewEdit = [&](const char* Name, const char* Caption, char Mnemonic) {
    auto* E = new TEdit(this);
    Place(E, Name, Caption, Mnemonic);
    return E;
  };
  cbUseCloud = new TCheckBox(this);
  cbUseCloud->SetCaption(WithMnemonic(T("Use automatic settings"), 'U'));
  Place(cbUseCloud, "cbUseCloud", nullptr, 0);
  cbUseCloud->OnChange = [this](TComponent*) {
    UpdateCloudControls();
    ValidateForm();
  };
  leHost = NewEdit("leHost", "SMTP host:", 'H');
  leHost->OnChange = [this](TComponent*) { ValidateForm(); };
  sePort = new TSpinEdit(this);
  sePort->SetMinValue(1);
  sePort->SetMaxValue(65535);
  sePort->SetValue(587);
  Place(sePort, "sePort", "Port:", 'P');
  // Must follow Place, which gives every control the full field width.
  sePort->SetWidth(S(SPIN_WIDTH));
  cmbType = new TComboBox(this);
  cmbType->Style = TComboBoxStyle::csDropDownList;
  // The position in this list is the SmtpType value: 0 plain, 1 STARTTLS, 2 TLS. Load and
  // CollectSettings convert by index alone, so the entries must keep their order.
  cmbType->Items().Add(T("Plain"));
  cmbType->Items().Add("STARTTLS");
  cmbType->Items().Add("TLS");
  cmbType->SetItemIndex(1);
  Place(cmbType, "cmbType", "Encryption:", 'E');
  cmbType->SetWidth(S(160));
  leUser = NewEdit("leUser", "Username (sender):", 'N');
  lePass = NewEdit("lePass", "Password:", 'W');
  lePass->SetPasswordChar('*');
  leTo = NewEdit("leTo", "Recipients:", 'R');
  leTo->OnChange = [this](TComponent*) { ValidateForm(); };
  // Seven rows of 40 below the top margin end at 292, so the buttons stand at 298 and the dialog
  // becomes 298 + 34 + 12 = 344 high.
  Y += MARGIN / 2;
  NewDialogButtons(*this, T("OK"), WIDTH, Y, btOK, btCancel);
  btOK->ModalResult = mrOK;
  btTest = NewButton(*this, *this, "btTest", T("Test"), MARGIN + 100, Y, 100);
  btTest->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akBottom});
  btTest->OnClick = [this](TComponent*) { btTestClick(); };
  Y += BUTTON_HEIGHT + MARGIN;
  PlaceDialog(*this, AOwner, WIDTH, Y, false);
  UpdateCloudControls();
  ValidateForm();
}

// A completion that still holds a locked copy then finds null instead of a destroyed form; once
// FSelf itself is released, lock() fails as well.
TfmEmailSettings::~TfmEmailSettings() { *FSelf = nullptr; }

void TfmEmailSettings::Load(const TEmailSettings& E, const std::string& Recipients) {
  cbUseCloud->SetChecked(E.UseCloud);
  UpdateCloudControls();
  leHost->SetText(E.SmtpHost);
  // A port of 0 or less leaves the spin box as it was, at 587 in a new dialog.
  if (E.SmtpPort > 0) sePort->SetValue(E.SmtpPort);
  // A type beyond the list, such as 3, is shown as STARTTLS.
  cmbType->SetItemIndex(E.SmtpType <= 2 ? E.SmtpType : 1);
  leUser->SetText(E.UserName);
  lePass->SetText(E.Password);
  leTo->SetText(Recipients);
  ValidateForm();
}

TEmailSettings TfmEmailSettings::CollectSettings() const {
  TEmailSettings E;
  E.UseCloud = cbUseCloud->Checked();
  // Set before the host, so that a port in the host text wins over the spin box.
  E.SmtpPort = sePort->Value();
  // A port typed after the host ("mail.example:2525") sets both.
  E.SetSmtpHost(TrimHostText(leHost->Text()));
  // With nothing selected the index is -1, which becomes 0, plain.
  E.SmtpType = static_cast<uint8_t>(std::max(0, cmbType->ItemIndex()));
  E.UserName = TrimHostText(leUser->Text());
  // Not trimmed, unlike the other texts, because blanks may belong to a password.
  E.Password = lePass->Text();
  // The relay's two values have no control in the dialog, so they are taken from the store each
  // time.
  const TEmailSettings Stored = ::LoadEmailSettings(Settings());
  E.RelayUrl = Stored.RelayUrl;
  E.RelaySenderAddress = Stored.RelaySenderAddress;
  return E;
}

std::string TfmEmailSettings::Recipients() const { return TrimHostText(leTo->Text()); }

// Disabled fields keep their texts, so clearing the box again brings the user's own server back.
// The recipients stay editable, as both ways of sending need them.
void TfmEmailSettings::UpdateCloudControls() {
  const bool Own = !cbUseCloud->Checked();
  for (TWinControl* C : std::initializer_list<TWinControl*>{leHost, sePort, cmbType, leUser, lePass}) C->SetEnabled(Own);
}

void TfmEmailSettings::ValidateForm() {
  // An edit during a test must not enable the buttons again; SetBusy(false) makes up for the
  // skipped check.
  if (FBusy) return;
  const bool Ok = EmailDeliverable(CollectSettings(), Recipients());
  btOK->SetEnabled(Ok);
  btTest->SetEnabled(Ok);
}

void TfmEmailSettings::SetBusy(bool Value) {
  // Set first, because ValidateForm below returns at once while FBusy is still true.
  FBusy = Value;
  btCancel->SetEnabled(!Value);
  if (Value) {
    btTest->SetEnabled(false);
    btOK->SetEnabled(false);
    if (Application != nullptr) Application->Screen().SetCursor(crHourGlass);
  } else {
    if (Application != nullptr) Application->Screen().SetCursor(crDefault);
    ValidateForm();
  }
}

void TfmEmailSettings::btTestClick() {
  if (Recipients().empty()) {
    ShowWarning(T("Enter a recipient first."), "");
    return;
  }
  auto Message = std::make_unique<TEmailMessage>();
  Message->Subject = T("Hostwatch test message");
  Message->Text = T("This is a test message from Hostwatch.");
  Message->Recipients = Recipients();
  // Comes before the send, so that the completion's SetBusy(false) is the later of the two.
  SetBusy(true);
  try {
    std::weak_ptr<TfmEmailSettings*> Self = FSelf;
    EmailSender().SendAsync(
        CollectSettings(), std::move(Message),
        [Self](bool Success, const std::string& ErrorText, void*) {
          if (const auto P = Self.lock(); P && *P != nullptr) (*P)->TestComplete(Success, ErrorText);
        },
        nullptr);
  } catch (const std::exception& E) {
    // Without this the dialog would stay busy after an exception, and CloseQuery would refuse to
    // close it.
    SetBusy(false);
    ShowError(T("Could not send the message:") + "\n" + E.what(), "");
  }
}

void TfmEmailSettings::TestComplete(bool Success, const std::string& ErrorText) {
  // Restores the cursor and buttons before the message box opens.
  SetBusy(false);
  if (Success)
    ShowInformation(T("Test message sent."), "");
  else
    ShowError(T("Could not send the message:") + "\n" + ErrorText, "");
}

bool TfmEmailSettings::CloseQuery() { return !FBusy && TForm::CloseQuery(); }

// Settings and Recipients are both input and output, and stay untouched unless the dialog ends
// with OK.
bool ShowEmailSettingsDialog(TComponent* Owner, TEmailSettings& Settings, std::string& Recipients) {
  TfmEmailSettings Form(Owner);
  Form.Load(Settings, Recipients);
  Form.SetActiveControl(&Form.UseCloudBox());
  if (Form.ShowModal() != mrOK) return false;
  Settings = Form.CollectSettings();
  Recipients = Form.Recipients();
  return true;
}
