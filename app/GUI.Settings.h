// TfmSettings: the modal settings dialog, the one place where the program-wide settings are
// edited: start-up, ping interval and time-out, history retention, the global latency
// thresholds, the alert conditions and actions, the tiles and the graph font and colours, and the
// tag list. Everything but the tags is a working copy in the controls (and in private copies for
// the three alert-action dialogs) until OK writes it to the settings store and flushes it; tag
// additions, renames, recolourings and deletions reach the tag manager at once. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brisel/source/common/Brisel.WebColor.h"
#include "core/General.Email.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Graphics.h"

class TBevel;
class TBriselTagBar;
class TBriselTagBarCore;
class TButton;
class TCheckBox;
class TColorButton;
class TComboBox;
class TEdit;
class TGraphColorScheme;
class TGroupBox;
class TLabel;
class TPageControl;
class TPanel;
class TRadioButton;
class TSpinEdit;
class TTabSheet;
class TUpDown;

// The pages in their order: ShowSettingsDialog turns to the page at this position.
enum class TSettingsPage : uint8_t { spGeneral, spThresholds, spAlerts, spAppearance, spTags };

// The retention choices: 1 day, 7, 30 and 0 (forever) at list positions 0..3; any other number
// of days shows as 7 days, and any other position stores 7.
int32_t RetentionDaysToIndex(int32_t Days);
int32_t IndexToRetentionDays(int32_t Index);

// One number field with step buttons (an edit and its up-down control), as the alert conditions
// and the cool-down use them: the text must be a whole number within the up-down's range.
struct TNumberField {
  TLabel* Caption = nullptr;
  TEdit* Edit = nullptr;
  TUpDown* UpDown = nullptr;
  TLabel* Error = nullptr;  // the refusal shown under the field while its text is not valid
};

class TfmSettings : public TForm {
 public:
  explicit TfmSettings(TComponent* AOwner);
  ~TfmSettings() override;

  void LayoutAlertColumns();
  // Places the alert action rows (check box, Configure, Test) so that no caption runs under the
  // next control.
  void LayoutAlertActions();
  // Widens the dialog, the conditions group and the divider by Excess when it is positive.
  void GrowAlertsPage(int32_t Excess);
  void PopulateColorSchemes();
  void PopulateGraphFonts();
  void PopulateTagBar();
  void LoadSettings();
  // Writes every setting of the dialog in its order, then flushes the store.
  void SaveSettings();
  // The number fields first (a field whose text is no whole number in its range is refused with
  // the text under it), then the threshold order ("Validation" warning); the page of the first
  // failure comes to the front and its field gets the focus.
  bool ValidateSettings();
  void ApplyScheme(const TGraphColorScheme& Scheme);
  void UpdateAlertControlStates();
  // True once OK saved the settings.
  bool Saved() const { return FSaved; }

  // The handlers, public for tests.
  void btOKClick();
  void btTestAlertClick();
  void btSoundConfigClick();
  void btExecConfigClick();
  void btEmailConfigClick();
  void cmbColorSchemeChange();
  void TagBarTagAdding(const std::string& Text, TBriselWebColor Color, bool& Allow);
  void TagBarTagDeleting(int32_t TagId, bool& Allow);
  void TagBarTagChanging(int32_t TagId, const std::string& NewText, TBriselWebColor NewColor, bool& Allow);

  // For tests.
  TPageControl& Pages() const { return *pcSettings; }
  TCheckBox& StartMinimisedBox() const { return *cbStartMinimised; }
  TCheckBox& StartWithSystemBox() const { return *cbStartWithSystem; }
  TCheckBox& MinimiseToTrayBox() const { return *cbMinimiseToTray; }
  TSpinEdit& PingIntervalEdit() const { return *sePingInterval; }
  TSpinEdit& TimeoutEdit() const { return *seTimeout; }
  TComboBox& DataRetentionBox() const { return *cmbDataRetention; }
  TSpinEdit& ThresholdGoodEdit() const { return *seThresholdGood; }
  TSpinEdit& ThresholdDegradedEdit() const { return *seThresholdDegraded; }
  TSpinEdit& ThresholdCriticalEdit() const { return *seThresholdCritical; }
  TCheckBox& AlertLatencyBox() const { return *cbAlertLatency; }
  TCheckBox& AlertLossBox() const { return *cbAlertLoss; }
  TCheckBox& AlertCheckBox() const { return *cbAlertCheck; }
  TCheckBox& AlertDesktopBox() const { return *cbAlertDesktop; }
  TCheckBox& AlertEmailBox() const { return *cbAlertEmail; }
  TCheckBox& AlertExecBox() const { return *cbAlertExec; }
  const TNumberField& LatencyPct() const { return FLatencyPct; }
  const TNumberField& LatencySecs() const { return FLatencySecs; }
  const TNumberField& LatencyMs() const { return FLatencyMs; }
  const TNumberField& LossPct() const { return FLossPct; }
  const TNumberField& LossSecs() const { return FLossSecs; }
  const TNumberField& Cooldown() const { return FCooldown; }
  TButton& SoundConfigButton() const { return *btSoundConfig; }
  TButton& EmailConfigButton() const { return *btEmailConfig; }
  TButton& ExecConfigButton() const { return *btExecConfig; }
  TButton& TestAlertButton() const { return *btTestAlert; }
  TButton& OKButton() const { return *btOK; }
  TRadioButton& TileSmall() const { return *rbTileSmall; }
  TRadioButton& TileMedium() const { return *rbTileMedium; }
  TRadioButton& TileLarge() const { return *rbTileLarge; }
  TComboBox& GraphFontBox() const { return *cmbGraphFont; }
  TSpinEdit& GraphFontScaleEdit() const { return *seGraphFontScale; }
  TComboBox& ColorSchemeBox() const { return *cmbColorScheme; }
  // Latency, jitter, loss, background, grid, text.
  TColorButton& ColorButton(int32_t Index) const { return *FColorButtons[Index]; }
  TBriselTagBar& TagEditor() const { return *tgEditor; }
  TGroupBox& ConditionsGroup() const { return *gbConditions; }
  TBevel& Divider() const { return *bvDivider; }
  // The private copies the alert-action dialogs edit.
  std::string& SoundFile() { return FSoundFile; }
  std::string& ExecProgram() { return FExecProgram; }
  std::string& ExecArgs() { return FExecArgs; }
  TEmailSettings& EmailSettings() { return FEmail; }
  std::string& EmailRecipients() { return FRecipients; }

 protected:
  void DoShow() override;

 private:
  void BuildGeneralPage(TTabSheet& Page);
  void BuildThresholdsPage(TTabSheet& Page);
  void BuildAlertsPage(TTabSheet& Page);
  void BuildAppearancePage(TTabSheet& Page);
  void BuildTagsPage(TTabSheet& Page);
  // The value a number field stands for: its typed number when valid, else the up-down's.
  static int32_t FieldValue(const TNumberField& Field);
  // Shows or hides the field's refusal; true when its text is valid (or it is disabled).
  bool CheckField(const TNumberField& Field);
  static void SetField(const TNumberField& Field, int32_t Min, int32_t Max, int32_t Step, int32_t Position);
  static void EnableField(const TNumberField& Field, bool Enabled);

  TPageControl* pcSettings = nullptr;
  TTabSheet* tsGeneral = nullptr;
  TTabSheet* tsThresholds = nullptr;
  TTabSheet* tsAlerts = nullptr;
  TTabSheet* tsAppearance = nullptr;
  TTabSheet* tsTags = nullptr;
  TButton* btOK = nullptr;
  TButton* btCancel = nullptr;

  TCheckBox* cbStartMinimised = nullptr;
  TCheckBox* cbStartWithSystem = nullptr;
  TCheckBox* cbMinimiseToTray = nullptr;
  TSpinEdit* sePingInterval = nullptr;
  TSpinEdit* seTimeout = nullptr;
  TComboBox* cmbDataRetention = nullptr;

  TSpinEdit* seThresholdGood = nullptr;
  TSpinEdit* seThresholdDegraded = nullptr;
  TSpinEdit* seThresholdCritical = nullptr;

  TGroupBox* gbConditions = nullptr;
  TCheckBox* cbAlertLatency = nullptr;
  TCheckBox* cbAlertLoss = nullptr;
  TCheckBox* cbAlertCheck = nullptr;
  TNumberField FLatencyPct, FLatencySecs, FLatencyMs, FLossPct, FLossSecs, FCooldown;
  TBevel* bvDivider = nullptr;
  TButton* btTestAlert = nullptr;
  TCheckBox* cbAlertDesktop = nullptr;
  TButton* btSoundConfig = nullptr;
  TCheckBox* cbAlertEmail = nullptr;
  TButton* btEmailConfig = nullptr;
  TCheckBox* cbAlertExec = nullptr;
  TButton* btExecConfig = nullptr;

  TRadioButton* rbTileSmall = nullptr;
  TRadioButton* rbTileMedium = nullptr;
  TRadioButton* rbTileLarge = nullptr;
  TComboBox* cmbGraphFont = nullptr;
  TSpinEdit* seGraphFontScale = nullptr;
  TComboBox* cmbColorScheme = nullptr;
  TColorButton* FColorButtons[6] = {};

  TBriselTagBar* tgEditor = nullptr;

  std::string FSoundFile;
  std::string FExecProgram;
  std::string FExecArgs;
  TEmailSettings FEmail;
  std::string FRecipients;
  bool FSaved = false;
};

// Shows the dialog on Page and frees it; true when it was closed with OK (the settings were then
// saved and flushed). The caller re-applies what the settings drive.
bool ShowSettingsDialog(TComponent* Owner, TSettingsPage Page);
