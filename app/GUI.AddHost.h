// TfmAddHost: the modal dialog that adds a host, adds a copy of one, or edits one: its address,
// display name, tags, its own latency thresholds and its probes (edited in the probe editor on a
// working copy that reaches the host only on OK). It checks the input (ValidateHostInput) and
// writes through the host manager; it never resolves or pings anything itself.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/GUI.DialogKit.h"
#include "core/Common.Types.h"
#include "core/Core.HostCheck.h"
#include "platform/widgets/Widgets.Forms.h"

class TBriselTagBar;
class TButton;
class TCheckBox;
class TEdit;
class THost;
class TLabel;
class TPanel;
class TSpinEdit;

// The control a failed check points at.
enum class THostInputField : uint8_t { hfNone, hfAddress, hfDisplayName, hfThresholdGood, hfThresholdDegraded };

struct THostInputError {
  THostInputField Field = THostInputField::hfNone;
  std::string Message;  // untranslated; empty when the input is valid
};

// Checks the dialog's input in the order the user reads it and reports the first failure. The
// address must be an IP address or a host name of at most 253 characters and the display name
// at most 256 characters long, as the host import requires (CheckHostAddress, CheckHostName);
// names are not resolved here: the engine resolves them later.
THostInputError ValidateHostInput(std::string_view Address, std::string_view DisplayName, bool UseCustomSettings,
                                  int32_t Good, int32_t Degraded, int32_t Critical);

class TfmAddHost : public TForm {
 public:
  explicit TfmAddHost(TComponent* AOwner);

  void SetDuplicateMode(THost& Host);
  void SetEditMode(THost& Host);
  // Copies the host's probe configuration into the working list (under the host lock).
  void LoadChecksFrom(THost& Host);
  // "Probes", or "Probes (n)" with n probes in the working list.
  void UpdateChecksCaption();
  void LoadDefaults();
  void UpdateCustomSettingsEnabled();
  // Shows the first failure in an error box and focuses its control.
  bool ValidateInput();
  // Writes the dialog's values into Host under the host manager's lock.
  void ApplyToHost(THost& Host);
  std::string GetAddress() const;
  std::string GetDisplayName() const;
  bool GetUseCustomSettings() const;
  int32_t GetThresholdGood() const;
  int32_t GetThresholdDegraded() const;
  int32_t GetThresholdCritical() const;
  // The tag-manager ids of the checked tags.
  TIntegerList GetCheckedDbTagIds() const;
  // The probes as edited so far.
  THostChecks& WorkingChecks() { return FChecks; }

  // For tests.
  TEdit& AddressEdit() const { return *leAddress; }
  TEdit& DisplayNameEdit() const { return *leDisplayName; }
  TCheckBox& UseCustomSettingsBox() const { return *cbUseCustomSettings; }
  TSpinEdit& ThresholdGoodEdit() const { return *seThresholdGood; }
  TSpinEdit& ThresholdDegradedEdit() const { return *seThresholdDegraded; }
  TSpinEdit& ThresholdCriticalEdit() const { return *seThresholdCritical; }
  TPanel& CustomSettingsPanel() const { return *pnCustomSettings; }
  TBriselTagBar& TagBar() const { return *tgHost; }
  TButton& OKButton() const { return *btOK; }
  TButton& ChecksButton() const { return *btChecks; }

 private:
  void FillFrom(THost& Host);
  void TagBarTagChecked(int32_t ID, bool Checked);
  void leAddressChange();
  void btChecksClick();
  void btOKClick();

  TEdit* leAddress = nullptr;
  TEdit* leDisplayName = nullptr;
  TBriselTagBar* tgHost = nullptr;
  TCheckBox* cbUseCustomSettings = nullptr;
  TPanel* pnCustomSettings = nullptr;
  TSpinEdit* seThresholdGood = nullptr;
  TSpinEdit* seThresholdDegraded = nullptr;
  TSpinEdit* seThresholdCritical = nullptr;
  TButton* btChecks = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;
  THostChecks FChecks;  // the working probe list
};

// On OK: the new host (owned by the host manager); otherwise null.
THost* ShowAddHostDialog(TComponent* Owner);
// The dialog filled from Source; null without showing anything when Source is null.
THost* ShowDuplicateHostDialog(TComponent* Owner, THost* Source);
// On OK the changes are in Host and the result is true; false without showing when Host is null.
bool ShowEditHostDialog(TComponent* Owner, THost* Host);
