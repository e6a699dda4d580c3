// The alert e-mail: its settings as the settings store keeps them, the tests the alert actions
// make before sending, and the dialog that edits them with a test message. The password is held
// by the settings store's credential store, never in the database or the INI file.
// Main thread only (the test message goes out on the sender's thread).
#pragma once

#include <string>

#include "core/General.Email.h"
#include "platform/widgets/Widgets.Forms.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TSpinEdit;

// The EMAIL_ keys: the delivery settings and, in Recipients, the recipient list. A port typed into
// the host text gives way to the stored port.
TEmailSettings LoadEmailSettings(std::string& Recipients);
// Writes the seven keys; does not flush.
void SaveEmailSettings(const TEmailSettings& Settings, const std::string& Recipients);
// The recipients hold an "@" and either the relay is chosen or an SMTP host is set.
bool EmailDeliverable(const TEmailSettings& Settings, const std::string& Recipients);
// The stored settings are deliverable.
bool EmailConfigured();

class TfmEmailSettings : public TForm {
 public:
  explicit TfmEmailSettings(TComponent* AOwner);
  ~TfmEmailSettings() override;

  void Load(const TEmailSettings& Settings, const std::string& Recipients);
  TEmailSettings CollectSettings() const;
  std::string Recipients() const;
  bool Busy() const { return FBusy; }
  bool CloseQuery() override;

  TCheckBox& UseCloudBox() const { return *cbUseCloud; }
  TEdit& HostEdit() const { return *leHost; }
  TSpinEdit& PortEdit() const { return *sePort; }
  TComboBox& TypeBox() const { return *cmbType; }
  TEdit& UserEdit() const { return *leUser; }
  TEdit& PassEdit() const { return *lePass; }
  TEdit& ToEdit() const { return *leTo; }
  TButton& TestButton() const { return *btTest; }
  TButton& OKButton() const { return *btOK; }
  TButton& CancelButton() const { return *btCancel; }
  void btTestClick();

 private:
  void ValidateForm();
  void SetBusy(bool Value);
  void UpdateCloudControls();
  void TestComplete(bool Success, const std::string& ErrorText);

  TCheckBox* cbUseCloud = nullptr;
  TEdit* leHost = nullptr;
  TSpinEdit* sePort = nullptr;
  TComboBox* cmbType = nullptr;
  TEdit* leUser = nullptr;
  TEdit* lePass = nullptr;
  TEdit* leTo = nullptr;
  TButton* btTest = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;
  bool FBusy = false;
  // Shared with a test's completion, which may come after the dialog is gone.
  std::shared_ptr<TfmEmailSettings*> FSelf;
};

// Edits Settings and Recipients; true with the new values on OK.
bool ShowEmailSettingsDialog(TComponent* Owner, TEmailSettings& Settings, std::string& Recipients);
