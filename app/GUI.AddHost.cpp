/*
 * Collects a host's settings in a modal form and writes them to the host manager only after OK.
 * The constructor lays out the controls and fills in the global defaults; for a copy or an edit,
 * FillFrom then lays an existing host's values over them. OK runs ValidateInput, which keeps the
 * form open on a failure. The Show functions do the writing once ShowModal has returned mrOK:
 * ApplyToHost copies the fields and probes under the lock, then Update and SaveHostTags follow.
 * Cancel therefore leaves the host as it was, probes included.
 */
#include "app/GUI.AddHost.h"

#include <memory>

#include "app/GUI.HostChecks.h"
#include "app/GUI.MessageBox.h"
#include "app/GUI.TagBarHelpers.h"
#include "base/Base.Format.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Common.Lang.h"
#include "core/Core.Host.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Graphics.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

namespace {

// Layout at 96 dpi, spaced as GNOME dialogs are: 12 pixels of margin and between groups.
constexpr int32_t FORM_WIDTH = 480;
constexpr int32_t LABEL_WIDTH = 110;
// Controls are made 6 less than this, so a row of 42 holds a field 36 high and a gap of 6.
constexpr int32_t ROW_HEIGHT = 42;
// Left edge of the fields, measured from the form. Controls inside the thresholds panel subtract
// MARGIN, because the panel itself starts there; that keeps both groups in one column.
constexpr int32_t FIELD_LEFT = MARGIN + LABEL_WIDTH + CAPTION_GAP;
// The lower limit of 1 keeps 0 out of the fields: in a stored host 0 means that no threshold is
// set.
constexpr int32_t THRESHOLD_MIN = 1;
constexpr int32_t THRESHOLD_MAX = 10000;

}  // namespace

// Takes raw field text and trims it itself, so spaces around an address do no harm while one
// inside is refused. The first failure ends the checks, which means a bad address hides a bad
// threshold until it is corrected. Depends on its arguments alone, with no form needed.
THostInputError ValidateHostInput(std::string_view Address, std::string_view DisplayName, bool UseCustomSettings,
                                  int32_t Good, int32_t Degraded, int32_t Critical) {
  const std::string Trimmed = TrimHostText(Address);
  if (Trimmed.empty()) return {THostInputField::hfAddress, "Please enter an address or hostname."};
  // Tested before CheckHostAddress so that the user gets this more exact message.
  if (Trimmed.find(' ') != std::string::npos) return {THostInputField::hfAddress, "Address cannot contain spaces."};
  // The same checks as the host import's.
  switch (CheckHostAddress(Trimmed)) {
    case THostFieldProblem::hpNone:
      break;
    case THostFieldProblem::hpTooLong:
      return {THostInputField::hfAddress, "The address is too long (at most 253 characters)."};
    case THostFieldProblem::hpInvalidText:
    case THostFieldProblem::hpInvalidAddress:
      return {THostInputField::hfAddress, "The address is not a valid IP address or host name."};
  }
  // Text from the field is always UTF-8: only the length can be wrong.
  if (CheckHostName(TrimHostText(DisplayName)) != THostFieldProblem::hpNone)
    return {THostInputField::hfDisplayName, "The display name is too long (at most 256 characters)."};
  if (UseCustomSettings) {
    // Equal values fail too: 50, 200, 500 passes, while 200, 200, 500 is reported at Good and 50,
    // 500, 500 at Degraded. Without custom settings the three numbers are not looked at.
    if (Good >= Degraded)
      return {THostInputField::hfThresholdGood, "Good threshold must be less than Degraded threshold."};
    if (Degraded >= Critical)
      return {THostInputField::hfThresholdDegraded, "Degraded threshold must be less than Critical threshold."};
  }
  return {};
}

TfmAddHost::TfmAddHost(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(T("Add Host"));
  auto S = [this](int32_t V) { return Scale96ToForm(V); };
  // Runs down the form in unscaled 96 dpi units; its final value becomes the height given to
  // PlaceDialog. A new row must advance it, or the rows below will overlap.
  int32_t Y = MARGIN;

  auto NewEdit = [this, &S](const char* Name, int32_t Top) {
    auto* E = new TEdit(this);
    E->SetName(Name);
    E->SetParent(this);
    E->TabStop = true;
    E->SetBounds(S(FIELD_LEFT), S(Top), S(FORM_WIDTH - FIELD_LEFT - MARGIN), S(ROW_HEIGHT - 6));
    return E;
  };
  auto RowCaption = [this](const std::string& Caption, int32_t Top, TWinControl* Field) {
    NewCaption(*this, *this, Caption, MARGIN, Top, LABEL_WIDTH, ROW_HEIGHT - 6, Field);
  };

  leAddress = NewEdit("leAddress", Y);
  leAddress->SetTextHint(T("IP address or hostname"));
  leAddress->OnChange = [this](TComponent*) { leAddressChange(); };
  RowCaption(WithMnemonic(T("Target"), 'T'), Y, leAddress);
  Y += ROW_HEIGHT;
  leDisplayName = NewEdit("leDisplayName", Y);
  leDisplayName->SetTextHint(T("Optional"));
  RowCaption(WithMnemonic(T("Display name"), 'D'), Y, leDisplayName);
  Y += ROW_HEIGHT;

  tgHost = new TBriselTagBar(this);
  tgHost->SetName("tgHost");
  tgHost->SetParent(this);
  SetUpTagPicker(*tgHost, TBriselTagBarScrollMode::smHorizontal, true);
  tgHost->SetBounds(S(FIELD_LEFT), S(Y), S(FORM_WIDTH - FIELD_LEFT - MARGIN), S(ROW_HEIGHT - 6));
  tgHost->SetEmptyMessage(T("No tags defined - add them in Settings"));
  // Connected before the bar is filled at the end of the constructor; TagBarTagChecked enforces
  // the tag limit.
  tgHost->OnTagChecked = [this](TBriselTagBarCore*, int32_t ID, bool Checked) { TagBarTagChecked(ID, Checked); };
  RowCaption(WithMnemonic(T("Tags"), 'a'), Y, tgHost);
  Y += ROW_HEIGHT + MARGIN / 2;

  cbUseCustomSettings = new TCheckBox(this);
  cbUseCustomSettings->SetName("cbUseCustomSettings");
  cbUseCustomSettings->SetParent(this);
  cbUseCustomSettings->TabStop = true;
  cbUseCustomSettings->SetCaption(WithMnemonic(T("Use custom latency thresholds"), 'U'));
  cbUseCustomSettings->SetBounds(S(MARGIN), S(Y), S(FORM_WIDTH - 2 * MARGIN), S(ROW_HEIGHT - 6));
  cbUseCustomSettings->OnChange = [this](TComponent*) { UpdateCustomSettingsEnabled(); };
  Y += ROW_HEIGHT;

  pnCustomSettings = new TPanel(this);
  pnCustomSettings->SetName("pnCustomSettings");
  pnCustomSettings->SetParent(this);
  pnCustomSettings->BevelOuter = TPanelBevel::bvNone;
  pnCustomSettings->SetBounds(S(MARGIN), S(Y), S(FORM_WIDTH - 2 * MARGIN), S(3 * ROW_HEIGHT));
  // The entries point at the member pointers, so the loop can store each new field in its member.
  // Their order must match THRESHOLD_ROWS, and that table may have no more rows than there are
  // entries here.
  TSpinEdit** const Edits[] = {&seThresholdGood, &seThresholdDegraded, &seThresholdCritical};
  int32_t RowTop = 0;
  for (size_t I = 0; I < std::size(THRESHOLD_ROWS); ++I) {
    const TThresholdRow& R = THRESHOLD_ROWS[I];
    auto* E = new TSpinEdit(this);
    E->SetName(R.Name);
    E->SetParent(pnCustomSettings);
    E->TabStop = true;
    E->SetMinValue(THRESHOLD_MIN);
    E->SetMaxValue(THRESHOLD_MAX);
    E->SetIncrement(10);
    E->SetBounds(S(FIELD_LEFT - MARGIN), S(RowTop), S(SPIN_WIDTH), S(ROW_HEIGHT - 6));
    *Edits[I] = E;
    // The square in the threshold's colour ties the row to the colour the table shows.
    TLabel* Square = NewCaption(*this, *pnCustomSettings, "\u25A0", 0, RowTop, 0, ROW_HEIGHT - 6);
    TFont F = Square->Font();
    F.Color = RGBToColor(R.Red, R.Green, R.Blue);
    Square->SetFont(F);
    // Sizing to the text comes first, because the next line centres the square by its real height:
    // in a row of 36, a square 16 high sits 10 below the row's top.
    Square->SetAutoSize(true);
    Square->SetTop(S(RowTop) + (S(ROW_HEIGHT - 6) - Square->Height()) / 2);
    Square->SetLeft(S(FIELD_LEFT - MARGIN - 12));
    NewCaption(*this, *pnCustomSettings, WithMnemonic(T(R.Caption), R.Mnemonic), 0, RowTop, FIELD_LEFT - MARGIN - 16,
               ROW_HEIGHT - 6, E);
    NewCaption(*this, *pnCustomSettings, T("ms"), FIELD_LEFT - MARGIN + SPIN_WIDTH + 8, RowTop, 40, ROW_HEIGHT - 6);
    RowTop += ROW_HEIGHT;
  }
  // Starting values only; LoadDefaults replaces them before the constructor ends.
  seThresholdGood->SetValue(50);
  seThresholdDegraded->SetValue(200);
  seThresholdCritical->SetValue(500);
  Y += 3 * ROW_HEIGHT + MARGIN;

  // The probes button stands apart at the bottom left, the dialog's own buttons at the right.
  btChecks = NewButton(*this, *this, "btChecks", WithMnemonic(T("Probes"), 'P'), MARGIN + 120, Y, 120);
  btChecks->OnClick = [this](TComponent*) { btChecksClick(); };
  NewDialogButtons(*this, T("Add"), FORM_WIDTH, Y, btOK, btCancel);
  // The address is still empty here. leAddressChange enables the button once the field holds more
  // than blanks.
  btOK->SetEnabled(false);
  btOK->OnClick = [this](TComponent*) { btOKClick(); };
  Y += BUTTON_HEIGHT + MARGIN;

  PlaceDialog(*this, AOwner, FORM_WIDTH, Y, false);
  UpdateChecksCaption();
  // Must run before FillFrom, which leaves these defaults standing wherever the host has no
  // threshold of its own.
  LoadDefaults();
  UpdateCustomSettingsEnabled();
  PopulateTagBar(*tgHost);
  SetActiveControl(leAddress);
}

// Puts the global thresholds in the fields, or 50, 200 and 500 where none are saved. They are only
// a proposal: ApplyToHost stores them in the host only if the custom box is ticked.
void TfmAddHost::LoadDefaults() {
  TSettingsManager& St = Settings();
  seThresholdGood->SetValue(St.GetInteger("THRESHOLD_GOOD", 50));
  seThresholdDegraded->SetValue(St.GetInteger("THRESHOLD_DEGRADED", 200));
  seThresholdCritical->SetValue(St.GetInteger("THRESHOLD_CRITICAL", 500));
}

// Reads the state from the box itself, so it can be called at any time, both from the change event
// and after values were set by code.
void TfmAddHost::UpdateCustomSettingsEnabled() {
  const bool On = cbUseCustomSettings->Checked();
  pnCustomSettings->SetEnabled(On);
  for (TSpinEdit* E : {seThresholdGood, seThresholdDegraded, seThresholdCritical}) E->SetEnabled(On);
}

// The leading :: is needed: without it the name would find this member, which takes no argument,
// instead of the helper.
TIntegerList TfmAddHost::GetCheckedDbTagIds() const { return ::GetCheckedDbTagIds(*tgHost); }

void TfmAddHost::UpdateChecksCaption() {
  const int32_t Count = FChecks.GetCount();
  btChecks->SetCaption(WithMnemonic(Count == 0 ? T("Probes") : Format(T("Probes (%d)"), {Count}), 'P'));
}

void TfmAddHost::LoadChecksFrom(THost& Host) {
  {
    // The inner block ends the lock as soon as the copy is made, so the caption is updated without
    // holding it.
    THostLockGuard Guard(HostManager());
    FChecks.AssignConfigFrom(Host.Checks);
  }
  UpdateChecksCaption();
}

void TfmAddHost::btChecksClick() {
  // The editor is given the working list and the address as typed so far, even if it has not been
  // validated. Accepted probe changes still wait in FChecks for this dialog's own OK.
  if (ShowHostChecksDialog(this, FChecks, GetAddress())) UpdateChecksCaption();
}

// The count already includes the tag just checked: with a limit of 5, a sixth tag makes it 6 and
// is cleared again before the message appears. Should clearing it raise this event once more,
// Checked is false and the handler returns at once.
void TfmAddHost::TagBarTagChecked(int32_t ID, bool Checked) {
  if (!Checked || static_cast<int32_t>(tgHost->GetCheckedIDs().size()) <= MAX_TAGS_PER_HOST) return;
  tgHost->CheckTag(ID, false);
  ShowInformation(Format(T("Maximum %d tags per host."), {MAX_TAGS_PER_HOST}), T("Tag limit"));
}

void TfmAddHost::leAddressChange() { btOK->SetEnabled(!GetAddress().empty()); }

void TfmAddHost::btOKClick() {
  if (ValidateInput())
    ModalResult = mrOK;
  else
    ModalResult = mrNone;
}

bool TfmAddHost::ValidateInput() {
  // The thresholds are passed even when the custom box is clear; the flag tells the check to
  // ignore them.
  const THostInputError E = ValidateHostInput(leAddress->Text(), leDisplayName->Text(), GetUseCustomSettings(),
                                              GetThresholdGood(), GetThresholdDegraded(), GetThresholdCritical());
  if (E.Field == THostInputField::hfNone) return true;
  // The message is translated only here, since ValidateHostInput returns the plain English key.
  ShowError(T(E.Message.c_str()), T("Validation Error"));
  // The casts give both edits a common type with the spin fields, which the conditional needs. The
  // last branch is hfThresholdDegraded, the one value left.
  TWinControl* Target = E.Field == THostInputField::hfAddress         ? static_cast<TWinControl*>(leAddress)
                        : E.Field == THostInputField::hfDisplayName   ? static_cast<TWinControl*>(leDisplayName)
                        : E.Field == THostInputField::hfThresholdGood ? seThresholdGood
                                                                      : seThresholdDegraded;
  // The native field takes the keyboard too, not only the form's idea of it.
  Target->SetFocus();
  return false;
}

// Trimmed in the same way as in the validation, so the text that was checked is the text that gets
// stored.
std::string TfmAddHost::GetAddress() const { return TrimHostText(leAddress->Text()); }
std::string TfmAddHost::GetDisplayName() const { return TrimHostText(leDisplayName->Text()); }
bool TfmAddHost::GetUseCustomSettings() const { return cbUseCustomSettings->Checked(); }
// The threshold getters return what the field holds, whether or not custom thresholds are in use;
// callers must ask GetUseCustomSettings as well.
int32_t TfmAddHost::GetThresholdGood() const { return seThresholdGood->Value(); }
int32_t TfmAddHost::GetThresholdDegraded() const { return seThresholdDegraded->Value(); }
int32_t TfmAddHost::GetThresholdCritical() const { return seThresholdCritical->Value(); }

void TfmAddHost::FillFrom(THost& Host) {
  LoadChecksFrom(Host);
  leAddress->SetText(Host.Address);
  leDisplayName->SetText(Host.DisplayName);
  cbUseCustomSettings->SetChecked(Host.UseCustomSettings);
  // With 80, 0, 600 in the host and global defaults of 50, 200, 500, the fields show 80, 200, 600.
  if (Host.UseCustomSettings) {
    // A threshold of 0 is "not set": the global default stays in the field.
    if (Host.ThresholdGood > 0) seThresholdGood->SetValue(Host.ThresholdGood);
    if (Host.ThresholdDegraded > 0) seThresholdDegraded->SetValue(Host.ThresholdDegraded);
    if (Host.ThresholdCritical > 0) seThresholdCritical->SetValue(Host.ThresholdCritical);
  }
  // Called outright, so the fields are right even if setting the box to the value it already had
  // raises no event.
  UpdateCustomSettingsEnabled();
  // Fills the bar again, this time with the host's tags, in place of the plain list from the
  // constructor.
  PopulateTagBar(*tgHost, &Host.TagIds);
}

// Keeps the "Add Host" title and the "Add" button, because OK creates a new host.
void TfmAddHost::SetDuplicateMode(THost& Host) { FillFrom(Host); }

void TfmAddHost::SetEditMode(THost& Host) {
  SetCaption(T("Edit Host"));
  btOK->SetCaption(T("Save"));
  FillFrom(Host);
}

// Expects input that has passed ValidateInput. Tags are not written here: callers store them
// through SaveHostTags.
void TfmAddHost::ApplyToHost(THost& Host) {
  THostLockGuard Guard(HostManager());
  // Probes whose configuration did not change keep their last outcome and schedule.
  Host.Checks.AssignConfigFrom(FChecks);
  const std::string Address = GetAddress();
  // Has to be compared before Host.Address is overwritten below. Changing only the display name
  // thus keeps the address already resolved.
  if (Address != Host.Address) {
    // A new address is resolved afresh by the engine.
    Host.ResolvedAddress.clear();
    Host.ResolveFailed = false;
  }
  Host.Address = Address;
  Host.DisplayName = GetDisplayName();
  Host.UseCustomSettings = GetUseCustomSettings();
  // Without custom settings the stored thresholds go back to 0, so old numbers do not linger in
  // the host.
  Host.ThresholdGood = Host.UseCustomSettings ? GetThresholdGood() : 0;
  Host.ThresholdDegraded = Host.UseCustomSettings ? GetThresholdDegraded() : 0;
  Host.ThresholdCritical = Host.UseCustomSettings ? GetThresholdCritical() : 0;
}

namespace {

// Adds the host the dialog describes: created and started, then its thresholds and tags stored.
THost* AddFromDialog(TfmAddHost& Form) {
  THostManager& M = HostManager();
  // Add takes only the address and name; ApplyToHost supplies the probes and thresholds, and
  // Update must follow it to pass them on.
  THost* Host = M.Add(Form.GetAddress(), Form.GetDisplayName());
  Form.ApplyToHost(*Host);
  M.Update(*Host);
  // Tags are stored under the host's id, so this can only come after Add has returned the host.
  M.SaveHostTags(Host->Id, Form.GetCheckedDbTagIds());
  return Host;
}

}  // namespace

THost* ShowAddHostDialog(TComponent* Owner) {
  const auto Form = std::make_unique<TfmAddHost>(Owner);
  if (Form->ShowModal() != mrOK) return nullptr;
  return AddFromDialog(*Form);
}

THost* ShowDuplicateHostDialog(TComponent* Owner, THost* Source) {
  if (Source == nullptr) return nullptr;
  const auto Form = std::make_unique<TfmAddHost>(Owner);
  // Source is read only here, before the dialog runs; the new host is built from the form alone.
  Form->SetDuplicateMode(*Source);
  if (Form->ShowModal() != mrOK) return nullptr;
  return AddFromDialog(*Form);
}

bool ShowEditHostDialog(TComponent* Owner, THost* Host) {
  if (Host == nullptr) return false;
  const auto Form = std::make_unique<TfmAddHost>(Owner);
  Form->SetEditMode(*Host);
  if (Form->ShowModal() != mrOK) return false;
  // Host is used again after the modal run, so it must stay alive for as long as the dialog is
  // open.
  Form->ApplyToHost(*Host);
  HostManager().Update(*Host);
  HostManager().SaveHostTags(Host->Id, Form->GetCheckedDbTagIds());
  return true;
}
