// The settings dialog, display-free: what OK stores for each key (the whole SETTING table
// compared before and after), that Cancel stores nothing, the refusals (threshold order with the
// "Validation" warning, number fields whose text is no whole number in range, with the text under
// the field), the theme list, the tag editor that writes through at once, the Configure buttons
// that follow their check boxes, the test alert, the login item, and the Settings command of the
// main window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/Common.ColorSchemes.h"
#include "app/GUI.Main.h"
#include "app/GUI.Notification.h"
#include "app/GUI.Settings.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.AutoStart.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "platform/text/Text.Font.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/CoreSingletons.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;

// NAME -> VALUE of the stored SETTING table.
using TStoredSettings = std::map<std::string, std::string>;

// Drives the settings dialog through its controls and checks the result in the database, not just
// in the settings object. A typical test stores values, reads the SETTING table, opens the dialog,
// changes controls, then presses OK or drops the dialog and reads the table again. Settings, tags,
// hosts and the database are process-wide objects, so the fixture frees them after each test, and
// its temporary home keeps their files apart from the user's own. Some tests run TearDown or SetUp
// in their own loop to start over with a fresh application. Message boxes are collected in Boxes
// instead of being shown.
TStoredSettings StoredSettings() {
  TStoredSettings Out;
  THostwatchDB& Db = DB();
  // The query state lives in the shared database object, so one guard covers it from OpenQuery to
  // FreeQuery.
  TDBLockGuard G(Db);
  Db.OpenQuery("SELECT NAME, VALUE FROM SETTING");
  // The store keeps an empty text as NULL.
  while (Db.Next()) Out[Db.GetFieldAsString(0)] = Db.GetFieldIsNull(1) ? "" : Db.GetFieldAsString(1);
  Db.FreeQuery();
  return Out;
}

// Every key the dialog writes, besides the e-mail dialog's "EMAIL_" keys.
const std::vector<std::string> DIALOG_KEYS = {
    "ALERT_CHECK_ENABLED", "ALERT_COOLDOWN_MINS", "ALERT_DESKTOP",   "ALERT_EMAIL",       "ALERT_EXEC",
    "ALERT_LAT_ENABLED",   "ALERT_LAT_MS",        "ALERT_LAT_PCT",   "ALERT_LAT_SECS",    "ALERT_LOSS_ENABLED",
    "ALERT_LOSS_PCT",      "ALERT_LOSS_SECS",     "ALERT_SOUND_FILE", "BACK_COLOR",       "COLOR_SCHEME",
    "DATA_RETENTION_DAYS", "EXEC_ARGS",           "EXEC_PROGRAM",    "GRAPH_FONT_NAME",   "GRAPH_FONT_SCALE",
    "GRID_COLOR",          "JITTER_COLOR",        "LATENCY_COLOR",   "LOSS_COLOR",        "MINIMISE_TO_TRAY",
    "PING_INTERVAL",       "START_MINIMISED",     "TEXT_COLOR",      "THRESHOLD_CRITICAL", "THRESHOLD_DEGRADED",
    "THRESHOLD_GOOD",      "TILE_SIZE",           "TIMEOUT"};

// Home is declared first and is therefore destroyed last, after the application and the dialog
// that work inside it. A dialog must be opened before PressOK is called.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto B = std::make_unique<THeadlessBackend>();
    // Ownership of the backend moves to the application two lines down; this plain pointer is for
    // setting handlers and is valid as long as App lives.
    Backend = B.get();
    App = std::make_unique<TApplication>();
    App->Initialize(std::move(B));
    TagManager().LoadFromDB();
  }
  void TearDown() override {
    // The dialog goes before the application, and pinging stops before the shared objects are
    // freed.
    Dialog.reset();
    App.reset();
    HostManager().StopPinging();
    FreeCoreSingletons();
  }
  // Stores the values (an empty optional removes nothing: the store has no delete) and flushes.
  static void Store(const std::vector<std::pair<std::string, std::string>>& Values) {
    // Values are given as text whatever the key's type, which lets a test store something that the
    // dialog itself would not write. The flush puts them into the table, where StoredSettings
    // reads them.
    for (const auto& [Key, Value] : Values) Settings().SetString(Key, Value);
    Settings().Flush();
  }
  TfmSettings& Open() {
    // The new dialog is built before the assignment frees an old one, so a test that opens a
    // second one calls Cancel first.
    Dialog = std::make_unique<TfmSettings>(nullptr);
    return *Dialog;
  }
  // The OK button as a click runs it: true when the dialog would close.
  bool PressOK() {
    // The dialog is not running modally here, so ModalResult is the sign of the outcome: a refused
    // OK leaves it at something other than mrOK.
    Dialog->OKButton().Click();
    return Dialog->ModalResult == mrOK;
  }
  // Drops the dialog without OK; no button is pressed. Tests also use it after a successful OK,
  // simply to free the dialog.
  void Cancel() { Dialog.reset(); }

  TTempHome Home;
  std::unique_ptr<TApplication> App;
  THeadlessBackend* Backend = nullptr;
  std::unique_ptr<TfmSettings> Dialog;
  HwTestSupport::TBoxAnswers Boxes;
};

TEST(RetentionMapping, DaysAndListPositions) {
  struct TRow {
    int32_t Days, Index, DaysBack;
  };
  // The listed values 1, 7, 30 and 0 take the positions 0 to 3 and map back to themselves. Others
  // fall to position 1, so 14, -1 and 365 each come back as 7.
  const TRow Rows[] = {{1, 0, 1}, {7, 1, 7}, {30, 2, 30}, {0, 3, 0}, {14, 1, 7}, {-1, 1, 7}, {365, 1, 7}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Days);
    EXPECT_EQ(RetentionDaysToIndex(R.Days), R.Index);
    EXPECT_EQ(IndexToRetentionDays(R.Index), R.DaysBack);
  }
  EXPECT_EQ(IndexToRetentionDays(-1), 7) << "no selection";
  EXPECT_EQ(IndexToRetentionDays(4), 7);
}

TEST_F(SettingsDialogTest, OKStoresEachKeyAsItsControlShowsIt) {
  // The families depend on the machine, so the second round takes the first one found. Its row
  // keeps a pointer into this vector, which must therefore outlive the rows.
  const std::vector<std::string> Fonts = TextFamilyNames();
  ASSERT_FALSE(Fonts.empty());
  struct TRow {
    const char* Key;
    const char* Stored;  // null: missing
    std::string Saved;
    const char* Why;
  };
  // Two rounds, each a fresh store and dialog; a key appears once per round.
  const std::vector<std::vector<TRow>> Rounds = {
      {
          {"PING_INTERVAL", "1500", "1000", "1500 ms shows 1 s and is stored as whole seconds"},
          {"TIMEOUT", "4000", "4000", ""},
          {"DATA_RETENTION_DAYS", "14", "7", "an unlisted retention shows and stores 7 days"},
          {"THRESHOLD_GOOD", "40", "40", ""},
          {"THRESHOLD_DEGRADED", "300", "300", ""},
          {"THRESHOLD_CRITICAL", "900", "900", ""},
          {"START_MINIMISED", "1", "1", ""},
          {"MINIMISE_TO_TRAY", "1", "1", "kept while the option cannot be changed"},
          {"ALERT_LAT_ENABLED", "1", "1", ""},
          {"ALERT_LAT_MS", "250", "250", ""},
          {"ALERT_LAT_PCT", "80", "80", ""},
          {"ALERT_LAT_SECS", "120", "120", ""},
          {"ALERT_LOSS_ENABLED", "1", "1", ""},
          {"ALERT_CHECK_ENABLED", "1", "1", ""},
          {"ALERT_LOSS_PCT", "25", "25", ""},
          {"ALERT_LOSS_SECS", "30", "30", ""},
          {"ALERT_DESKTOP", "0", "0", ""},
          {"ALERT_EXEC", "1", "1", ""},
          {"ALERT_EMAIL", "1", "1", ""},
          {"ALERT_COOLDOWN_MINS", "60", "60", ""},
          {"ALERT_SOUND_FILE", "/tmp/ding.wav", "/tmp/ding.wav", "the private copies go back unchanged"},
          {"EXEC_PROGRAM", "/usr/local/bin/alert", "/usr/local/bin/alert", ""},
          {"EXEC_ARGS", "-v", "-v", ""},
          {"TILE_SIZE", "2", "2", ""},
          {"GRAPH_FONT_NAME", "No Such Font Family", "", "a font that is not installed shows and stores Default"},
          {"GRAPH_FONT_SCALE", "20", "50", "the size is held to 50..300"},
          {"COLOR_SCHEME", "Ocean", "Ocean", ""},
          {"LATENCY_COLOR", "255", "255", ""},
          {"TEXT_COLOR", "0", "0", ""},
      },
      {
          {"PING_INTERVAL", "500", "1000", "0 s is raised to the minimum of 1 s"},
          {"TIMEOUT", nullptr, "1000", "defaults when missing"},
          {"DATA_RETENTION_DAYS", "0", "0", "forever"},
          {"THRESHOLD_GOOD", nullptr, "50", ""},
          {"THRESHOLD_DEGRADED", nullptr, "200", ""},
          {"THRESHOLD_CRITICAL", nullptr, "500", ""},
          {"START_MINIMISED", nullptr, "0", ""},
          {"ALERT_LAT_MS", "3", "10", "an up-down position is held to its range"},
          {"ALERT_LAT_PCT", nullptr, "50", ""},
          {"ALERT_LAT_SECS", "99999", "3600", ""},
          {"ALERT_LOSS_PCT", nullptr, "10", ""},
          {"ALERT_COOLDOWN_MINS", nullptr, "15", ""},
          {"ALERT_DESKTOP", nullptr, "1", "notifications are on by default"},
          {"TILE_SIZE", "7", "1", "an unknown tile size leaves Medium"},
          {"GRAPH_FONT_NAME", Fonts.front().c_str(), Fonts.front(), "an installed font is kept"},
          {"GRAPH_FONT_SCALE", "1000", "300", ""},
          {"COLOR_SCHEME", "No such scheme", "Citrus", "an unknown scheme selects the first item"},
          {"LATENCY_COLOR", nullptr, "42495", ""},
          {"JITTER_COLOR", nullptr, "3329434", ""},
          {"LOSS_COLOR", nullptr, "4474095", ""},
          {"BACK_COLOR", nullptr, "8421504", ""},
          {"GRID_COLOR", nullptr, "6710886", ""},
          {"TEXT_COLOR", nullptr, "16777215", ""},
      }};
  for (size_t Round = 0; Round < Rounds.size(); ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round + 1));
    // The shared objects are freed before the config home changes and made again after it. Without
    // that order the second round would go on using the first round's database, and its missing
    // keys would not be missing.
    TearDown();
    Home.Set("XDG_CONFIG_HOME", Home.Path("config" + std::to_string(Round)));
    SetUp();
    std::vector<std::pair<std::string, std::string>> Values = {{"UNRELATED_KEY", "kept"}};
    // A row with a null Stored is left out of the store, which is how the dialog's defaults are
    // reached.
    for (const TRow& R : Rounds[Round])
      if (R.Stored != nullptr) Values.emplace_back(R.Key, R.Stored);
    Store(Values);
    const TStoredSettings Before = StoredSettings();
    Open();
    ASSERT_TRUE(PressOK());
    EXPECT_TRUE(Dialog->Saved());
    EXPECT_FALSE(Settings().Dirty()) << "OK flushes the store";
    const TStoredSettings After = StoredSettings();
    for (const TRow& R : Rounds[Round]) {
      SCOPED_TRACE(std::string(R.Key) + (*R.Why != 0 ? ": " + std::string(R.Why) : ""));
      ASSERT_TRUE(After.count(R.Key));
      EXPECT_EQ(After.at(R.Key), R.Saved);
    }
    // Collects the dialog's keys and whatever key is new since OK. A std::map is walked in sorted
    // order and DIALOG_KEYS is sorted too, so the two lists can be compared as a whole; a key
    // added to the dialog has to be put into that list at its sorted place. A stray new key makes
    // the lists differ, and a changed foreign key fails the check in the else branch.
    std::vector<std::string> Written;
    for (const auto& [Key, Value] : After) {
      if (Key.rfind("EMAIL_", 0) == 0) continue;
      const auto Old = Before.find(Key);
      if (Old == Before.end() || std::find(DIALOG_KEYS.begin(), DIALOG_KEYS.end(), Key) != DIALOG_KEYS.end())
        Written.push_back(Key);
      else
        EXPECT_EQ(Old->second, Value) << Key << " is not the dialog's";
    }
    EXPECT_EQ(Written, DIALOG_KEYS) << "OK writes exactly the dialog's keys";
    EXPECT_EQ(After.at("UNRELATED_KEY"), "kept");
  }
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
  Store({{"PING_INTERVAL", "1500"}, {"COLOR_SCHEME", "Frost"}, {"THRESHOLD_GOOD", "60"}});
  const TStoredSettings Before = StoredSettings();
  TfmSettings& D = Open();
  D.PingIntervalEdit().SetValue(9);
  D.ThresholdGoodEdit().SetValue(70);
  D.AlertLatencyBox().SetChecked(true);
  // NativeItemSelected acts as the user's choice and raises the change that recolours the buttons,
  // which SetItemIndex does not do.
  D.ColorSchemeBox().NativeItemSelected(5);  // the user picks "Ocean"
  const TGraphColorScheme& Ocean = *FindColorScheme("Ocean");
  EXPECT_EQ(D.ColorButton(0).ButtonColor(), Ocean.Latency) << "choosing a theme sets the six colours";
  EXPECT_EQ(D.ColorButton(1).ButtonColor(), Ocean.Jitter);
  EXPECT_EQ(D.ColorButton(2).ButtonColor(), Ocean.Loss);
  EXPECT_EQ(D.ColorButton(3).ButtonColor(), Ocean.Back);
  EXPECT_EQ(D.ColorButton(4).ButtonColor(), Ocean.Grid);
  EXPECT_EQ(D.ColorButton(5).ButtonColor(), Ocean.Text);
  D.StartWithSystemBox().SetChecked(true);
  Cancel();
  EXPECT_EQ(StoredSettings(), Before);
  EXPECT_FALSE(Settings().Dirty());
  EXPECT_EQ(Settings().GetString("COLOR_SCHEME", ""), "Frost");
  // This key was not stored before, so the -1 passed as default must come back; the theme chosen
  // in the dialog would have set it.
  EXPECT_EQ(Settings().GetInteger("LATENCY_COLOR", -1), -1);
  EXPECT_FALSE(fs::exists(Home.Config() + "/autostart")) << "the login item is not touched either";
}

TEST_F(SettingsDialogTest, ThemeSelectionFromTheStoreAndByHand) {
  Store({{"COLOR_SCHEME", "Retro"}});
  TfmSettings& D = Open();
  EXPECT_EQ(D.ColorSchemeBox().Text(), "Retro");
  ASSERT_EQ(D.ColorSchemeBox().Items().Count(), static_cast<int32_t>(ColorSchemes().size()));
  const TColor Before = D.ColorButton(0).ButtonColor();
  D.ColorSchemeBox().SetItemIndex(1);
  EXPECT_EQ(D.ColorButton(0).ButtonColor(), Before) << "selecting from code raises no change";
  // A colour picked by hand after a theme is stored with the theme's name.
  D.ColorSchemeBox().SetItemIndex(0);
  D.ColorSchemeBox().NativeItemSelected(1);
  // Stands in for the colour dialog: it fills in the colour and returns true, as if the user had
  // confirmed it.
  Backend->ColorDialogHandler = [](const std::string&, TColor& C) {
    C = RGBToColor(1, 2, 3);
    return true;
  };
  D.ColorButton(2).Click();
  EXPECT_EQ(D.ColorButton(2).ButtonColor(), RGBToColor(1, 2, 3));
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(Settings().GetString("COLOR_SCHEME", ""), "Frost");
  EXPECT_EQ(Settings().GetColor("LOSS_COLOR", 0), static_cast<int32_t>(RGBToColor(1, 2, 3)));
  EXPECT_EQ(Settings().GetColor("LATENCY_COLOR", 0), static_cast<int32_t>(FindColorScheme("Frost")->Latency));
}

TEST_F(SettingsDialogTest, ThresholdOrderIsRefusedOnTheThresholdsPage) {
  struct TRow {
    int32_t Good, Degraded, Critical;
    const char* Box;
    const char* Focused;
  };
  // Equal values are refused as well as reversed ones: 200 and 200 fail just as 300 and 200 do. In
  // the last row 50 is below 600, so the first pair passes and the second pair, 600 against 100,
  // gives the message.
  const TRow Rows[] = {
      {200, 200, 500, "Validation: Good threshold must be less than Degraded threshold.", "seThresholdGood"},
      {300, 200, 500, "Validation: Good threshold must be less than Degraded threshold.", "seThresholdGood"},
      {50, 500, 500, "Validation: Degraded threshold must be less than Critical threshold.", "seThresholdDegraded"},
      {50, 600, 100, "Validation: Degraded threshold must be less than Critical threshold.", "seThresholdDegraded"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Box);
    const TStoredSettings Before = StoredSettings();
    TfmSettings& D = Open();
    // Starts on another page, so that the later page check shows that the refusal itself brought
    // the thresholds page forward.
    D.Pages().SetActivePageIndex(static_cast<int32_t>(TSettingsPage::spAppearance));
    D.ThresholdGoodEdit().SetValue(R.Good);
    D.ThresholdDegradedEdit().SetValue(R.Degraded);
    D.ThresholdCriticalEdit().SetValue(R.Critical);
    // Boxes lives through all rows; without clearing it, each row would also see the boxes of the
    // rows before it.
    Boxes.Shown.clear();
    EXPECT_FALSE(PressOK()) << "the dialog stays open";
    EXPECT_EQ(Boxes.Shown, std::vector<std::string>{R.Box});
    EXPECT_EQ(D.Pages().ActivePageIndex(), static_cast<int32_t>(TSettingsPage::spThresholds));
    ASSERT_NE(D.ActiveControl(), nullptr);
    EXPECT_EQ(D.ActiveControl()->Name(), R.Focused);
    EXPECT_FALSE(D.Saved());
    Cancel();
    EXPECT_EQ(StoredSettings(), Before);
  }
}

TEST_F(SettingsDialogTest, NumberFieldsRefuseTextOutsideTheirRangeWithATextUnderThem) {
  struct TRow {
    // A pointer to the accessor, not to the field: each row opens a new dialog, so the field is
    // looked up on that dialog when the row runs.
    const TNumberField& (TfmSettings::*Field)() const;
    const char* Typed;
    const char* Error;  // null: accepted
    const char* Key;
    const char* Saved;
  };
  // The bounds differ by field, so 9 is too small for seconds while 15 is fine for milliseconds.
  // Blanks around a number are accepted and not stored, as " 300 " shows. 99999999999 does not fit
  // in 32 bits and must be refused as text, not wrapped into some number in range.
  const TRow Rows[] = {
      {&TfmSettings::LatencyMs, "abc", "Enter a whole number from 10 to 5000.", nullptr, nullptr},
      {&TfmSettings::LatencyMs, "6000", "Enter a whole number from 10 to 5000.", nullptr, nullptr},
      {&TfmSettings::LatencyMs, "", "Enter a whole number from 10 to 5000.", nullptr, nullptr},
      {&TfmSettings::LatencyMs, "12.5", "Enter a whole number from 10 to 5000.", nullptr, nullptr},
      {&TfmSettings::LatencyMs, " 300 ", nullptr, "ALERT_LAT_MS", "300"},
      {&TfmSettings::LatencyMs, "15", nullptr, "ALERT_LAT_MS", "15"},
      {&TfmSettings::LatencyPct, "0", "Enter a whole number from 1 to 100.", nullptr, nullptr},
      {&TfmSettings::LatencySecs, "9", "Enter a whole number from 10 to 3600.", nullptr, nullptr},
      {&TfmSettings::LossPct, "101", "Enter a whole number from 1 to 100.", nullptr, nullptr},
      {&TfmSettings::LossSecs, "99999999999", "Enter a whole number from 10 to 3600.", nullptr, nullptr},
      {&TfmSettings::Cooldown, "0", "Enter a whole number from 1 to 1440.", nullptr, nullptr},
      {&TfmSettings::Cooldown, "1440", nullptr, "ALERT_COOLDOWN_MINS", "1440"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(std::string("typed '") + R.Typed + "'");
    TfmSettings& D = Open();
    // Both conditions are switched on because the fields of one that is off are disabled, and
    // disabled fields are not refused.
    D.AlertLatencyBox().SetChecked(true);
    D.AlertLossBox().SetChecked(true);
    const TNumberField& F = (D.*R.Field)();
    F.Edit->SetText(R.Typed);
    if (R.Error == nullptr) {
      EXPECT_FALSE(F.Error->Visible());
      EXPECT_TRUE(PressOK());
      EXPECT_EQ(Settings().GetString(R.Key, ""), R.Saved);
      Cancel();
      continue;
    }
    EXPECT_TRUE(F.Error->Visible()) << "the refusal shows as soon as the text is typed";
    EXPECT_EQ(F.Error->Caption(), R.Error);
    EXPECT_EQ(F.Error->Top(), F.Edit->Top() + F.Edit->Height()) << "right under its field";
    // Leaves the alerts page, so that the failed OK has to bring it back and put the focus into
    // the refused field.
    D.Pages().SetActivePageIndex(0);
    EXPECT_FALSE(PressOK());
    EXPECT_EQ(D.Pages().ActivePageIndex(), static_cast<int32_t>(TSettingsPage::spAlerts));
    EXPECT_EQ(D.ActiveControl(), F.Edit);
    EXPECT_TRUE(Boxes.Shown.empty()) << "no box: the text under the field says it";
    EXPECT_FALSE(Settings().Dirty());
    // A step does not need readable text: it starts from the last valid position, so the result is
    // in range and the message goes away.
    F.UpDown->Step(1);
    EXPECT_FALSE(F.Error->Visible()) << "a step writes a valid number";
    Cancel();
  }
}

TEST_F(SettingsDialogTest, ASwitchedOffConditionKeepsItsLastValidNumbers) {
  Store({{"ALERT_LAT_ENABLED", "1"}, {"ALERT_LAT_MS", "400"}});
  TfmSettings& D = Open();
  // The unreadable text is still in the field when the condition is switched off. OK then passes,
  // because a disabled field is not checked, and stores the 400 from the last valid position
  // instead of the text.
  D.LatencyMs().Edit->SetText("nonsense");
  EXPECT_TRUE(D.LatencyMs().Error->Visible());
  D.AlertLatencyBox().SetChecked(false);
  EXPECT_FALSE(D.LatencyMs().Error->Visible()) << "a field that cannot be edited is not refused";
  ASSERT_TRUE(PressOK());
  EXPECT_EQ(Settings().GetInteger("ALERT_LAT_MS", 0), 400);
}

TEST_F(SettingsDialogTest, UpDownStepsWithinItsRange) {
  TfmSettings& D = Open();
  D.AlertLatencyBox().SetChecked(true);
  const TNumberField& F = D.LatencySecs();  // 10..3600 in steps of 10, 60 by default
  // Clicks with real mouse events 2 pixels from the top or bottom edge, so the choice of half and
  // the check for a disabled control are covered as well as the step.
  const auto Press = [&F](bool Up) {
    F.UpDown->DispatchMouseDown(TMouseButton::mbLeft, TShiftState{}, 5, Up ? 2 : F.UpDown->Height() - 2);
    F.UpDown->DispatchMouseUp(TMouseButton::mbLeft, TShiftState{}, 5, Up ? 2 : F.UpDown->Height() - 2);
  };
  EXPECT_EQ(F.Edit->Text(), "60");
  Press(true);
  EXPECT_EQ(F.Edit->Text(), "70") << "the upper half steps up";
  // 3595 plus 10 would be 3605, so the position stops at 3600. This is also the last valid
  // position that the step after "junk" starts from, which gives 3590.
  F.Edit->SetText("3595");
  Press(true);
  EXPECT_EQ(F.Edit->Text(), "3600") << "held to the maximum";
  F.Edit->SetText("junk");
  Press(false);
  EXPECT_EQ(F.Edit->Text(), "3590") << "steps from the last position when the text is no number";
  // 15 minus 10 would be 5, below the minimum, so the field ends at 10.
  F.Edit->SetText("15");
  Press(false);
  EXPECT_EQ(F.Edit->Text(), "10");
  D.AlertLatencyBox().SetChecked(false);
  Press(true);
  EXPECT_EQ(F.Edit->Text(), "10") << "a disabled control does not step";
  EXPECT_EQ(F.UpDown->Left(), F.Edit->Left() + F.Edit->Width()) << "at the edit's right edge";
}

TEST_F(SettingsDialogTest, ConfigureButtonsAndConditionFieldsFollowTheirCheckBoxes) {
  TfmSettings& D = Open();
  // The rows hold references to controls of D, so they must not outlive that dialog.
  struct TRow {
    TCheckBox& Box;
    std::vector<TControl*> Followers;
    const char* Why;
  };
  const TRow Rows[] = {
      {D.AlertDesktopBox(), {&D.SoundConfigButton()}, "sound"},
      {D.AlertEmailBox(), {&D.EmailConfigButton()}, "e-mail"},
      {D.AlertExecBox(), {&D.ExecConfigButton()}, "program"},
      {D.AlertLatencyBox(),
       {D.LatencyPct().Edit, D.LatencyPct().UpDown, D.LatencySecs().Edit, D.LatencySecs().UpDown, D.LatencyMs().Edit,
        D.LatencyMs().UpDown},
       "latency"},
      {D.AlertLossBox(), {D.LossPct().Edit, D.LossPct().UpDown, D.LossSecs().Edit, D.LossSecs().UpDown}, "loss"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // The first value may match the state the box already has and so change nothing; the two that
    // follow are sure to switch it off and on again.
    for (const bool On : {true, false, true}) {
      R.Box.SetChecked(On);
      for (TControl* C : R.Followers) EXPECT_EQ(C->Enabled(), On) << C->Name();
      // The test button and the cooldown belong to no single condition or action, so they must
      // stay enabled through every change of the boxes.
      EXPECT_TRUE(D.TestAlertButton().Enabled());
      EXPECT_TRUE(D.Cooldown().Edit->Enabled());
    }
  }
  EXPECT_FALSE(D.MinimiseToTrayBox().Enabled()) << "no tray host runs for this test";
}

TEST_F(SettingsDialogTest, ConfigureButtonsStartOffWhenTheirActionIsOff) {
  // No box is clicked here: the buttons must take their state from the store while the dialog is
  // being built. The latency condition has no stored value and counts as off, so its field is
  // disabled.
  Store({{"ALERT_DESKTOP", "0"}, {"ALERT_EMAIL", "0"}, {"ALERT_EXEC", "1"}});
  TfmSettings& D = Open();
  EXPECT_FALSE(D.SoundConfigButton().Enabled());
  EXPECT_FALSE(D.EmailConfigButton().Enabled());
  EXPECT_TRUE(D.ExecConfigButton().Enabled());
  EXPECT_FALSE(D.LatencyMs().Edit->Enabled());
}

TEST_F(SettingsDialogTest, TagEditorWritesThroughAtOnce) {
  TagManager().AddTag("Lab", RGBToColor(10, 20, 30), "", "");
  TagManager().AddTag("Office", RGBToColor(40, 50, 60), "", "");
  TfmSettings& D = Open();
  TBriselTagBar& Bar = D.TagEditor();
  ASSERT_EQ(Bar.TagCount(), 2);
  EXPECT_TRUE(Bar.Options().Contains(TBriselTagBarOption::tboAllowCreate));
  EXPECT_TRUE(Bar.Options().Contains(TBriselTagBarOption::tboShowDismiss));
  const TBriselWebColor Red = TColorToWebColor(RGBToColor(255, 0, 0));

  struct TAdd {
    const char* Text;
    bool Allowed;
    const char* Why;
  };
  const TAdd Adds[] = {{"lab", false, "a name that exists, in another letter case"},
                       {"Lab", false, "a name that exists"},
                       {"Remote", true, "a new name"}};
  for (const TAdd& A : Adds) {
    SCOPED_TRACE(A.Why);
    // Allow goes in as true, so a refusal has to be set by the handler. The handlers are called
    // directly, in place of the bar.
    bool Allow = true;
    D.TagBarTagAdding(A.Text, Red, Allow);
    EXPECT_EQ(Allow, A.Allowed);
  }
  // The tag is in the manager right after the handler returns, before OK has been pressed.
  const TTag* Remote = TagManager().FindByName("Remote");
  ASSERT_NE(Remote, nullptr);
  EXPECT_EQ(Remote->Color, RGBToColor(255, 0, 0));

  // The handlers take the bar's own ids, not the tag manager's, so both are read from the bar
  // before the edits begin.
  const int32_t OfficeBarId = Bar.GetTag(1).ID;
  const int32_t LabBarId = Bar.GetTag(0).ID;
  // Allow is carried from call to call. The refused rename to "LAB" leaves it false, so the
  // handler has to set it to true itself for "OFFICE".
  bool Allow = true;
  D.TagBarTagChanging(OfficeBarId, "LAB", Red, Allow);
  EXPECT_FALSE(Allow) << "a rename onto another tag's name would leave two tags no bar can tell apart";
  D.TagBarTagChanging(OfficeBarId, "OFFICE", Red, Allow);
  EXPECT_TRUE(Allow) << "a tag may change the case of its own name";
  EXPECT_EQ(TagManager().FindByName("office")->Name, "OFFICE");
  D.TagBarTagChanging(12345, "x", Red, Allow);
  EXPECT_FALSE(Allow) << "unknown to the bar";
  D.TagBarTagChanging(LabBarId, " \t", Red, Allow);
  EXPECT_FALSE(Allow) << "empty after trimming";

  D.TagBarTagDeleting(12345, Allow);
  EXPECT_FALSE(Allow);
  D.TagBarTagDeleting(LabBarId, Allow);
  EXPECT_TRUE(Allow);
  EXPECT_EQ(TagManager().FindByName("Lab"), nullptr);

  Cancel();
  // Loading again replaces the tags in memory with the stored ones, which proves that the edits
  // had reached the database.
  TagManager().LoadFromDB();
  EXPECT_NE(TagManager().FindByName("Remote"), nullptr) << "tag edits stay after Cancel";
  EXPECT_NE(TagManager().FindByName("OFFICE"), nullptr);
  EXPECT_EQ(TagManager().FindByName("Lab"), nullptr);
}

// The test button must act on what the controls show now, with nothing saved, so each row sets the
// boxes and the program on a new dialog and clicks it without OK.
TEST_F(SettingsDialogTest, TestAlertRunsTheCheckedActionsFromTheUnsavedState) {
  // The program records its arguments in a file of its own; the popup is looked for among the forms.
  const std::string Record = Home.Path("alert-args.txt");
  const std::string Script = Home.Path("alert.sh");
  // The script writes to a ".part" file and renames it when done. WaitForRecord looks just for the
  // file's existence, so the final name must not appear while the arguments are still being
  // written.
  std::ofstream(Script) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << Record << ".part' && mv '" << Record << ".part' '"
                        << Record << "'\n";
  fs::permissions(Script, fs::perms::owner_all);
  const auto PopupShown = [this] {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (dynamic_cast<TfmNotification*>(App->Screen().Forms(I)) != nullptr) return true;
    return false;
  };
  const auto WaitForRecord = [&] {
    // Waits up to 1000 times 10 ms, about ten seconds, and keeps handling messages meanwhile. It
    // returns as soon as the record exists.
    for (int I = 0; I < 1000 && !fs::exists(Record); ++I) {
      App->ProcessMessages();
      ::usleep(10 * 1000);
    }
    return fs::exists(Record);
  };
  struct TRow {
    bool Desktop, Exec;
    const char* Program;
    bool Popup, Runs;
    const char* Why;
  };
  const TRow Rows[] = {
      {false, true, "script", false, true, "notification off, program on: only the program runs"},
      {false, true, "", false, false, "an empty program line runs nothing"},
      {true, false, "script", true, false, "notification on, program off: only the popup"},
      {false, false, "script", false, false, "both off: nothing"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Removes the record of the row before, which would otherwise pass for a run of this one.
    fs::remove(Record);
    TfmSettings& D = Open();
    D.AlertDesktopBox().SetChecked(R.Desktop);
    D.AlertExecBox().SetChecked(R.Exec);
    D.ExecProgram() = *R.Program != 0 ? Script : "";
    D.ExecArgs() = "--host %s";
    D.TestAlertButton().Click();
    EXPECT_EQ(PopupShown(), R.Popup);
    if (R.Runs) {
      ASSERT_TRUE(WaitForRecord()) << "the alert program ran";
    } else {
      App->ProcessMessages();
      EXPECT_FALSE(fs::exists(Record));
    }
    Cancel();
    EXPECT_FALSE(Settings().Dirty()) << "the test stores nothing";
    // A new application has no forms from the old one, so a popup shown in this row is not found
    // again in the next. The dialog was dropped just before, as it must not outlive the
    // application; the shared objects are kept.
    App.reset();
    SetUp();
  }
}

TEST_F(SettingsDialogTest, StartWithSystemAddsAndRemovesTheLoginItem) {
  TfmSettings& D = Open();
  EXPECT_FALSE(D.StartWithSystemBox().Checked());
  D.StartWithSystemBox().SetChecked(true);
  ASSERT_TRUE(PressOK());
  const std::string Entry = Home.Config() + "/autostart/hostwatch.desktop";
  EXPECT_TRUE(fs::exists(Entry));
  EXPECT_TRUE(AutoStart().GetEnabled());
  // Frees the first dialog, so the second one has to learn the box's state from the system and not
  // from a dialog still open.
  Cancel();
  TfmSettings& Again = Open();
  EXPECT_TRUE(Again.StartWithSystemBox().Checked()) << "read back from the autostart folder";
  Again.StartWithSystemBox().SetChecked(false);
  ASSERT_TRUE(PressOK());
  EXPECT_FALSE(fs::exists(Entry));
}

TEST_F(SettingsDialogTest, ALoginItemFailureKeepsTheDialogOpen) {
  fs::create_directories(Home.Config());
  // A plain file of that name makes it impossible to create the autostart folder, so adding the
  // login item fails whatever rights the user has.
  std::ofstream(Home.Config() + "/autostart") << "a file where the folder belongs";
  TfmSettings& D = Open();
  D.StartWithSystemBox().SetChecked(true);
  D.PingIntervalEdit().SetValue(7);
  // The click's exception goes to the application's error report, as any handler's does.
  try {
    D.OKButton().Click();
    ADD_FAILURE() << "nothing raised";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()).rfind("Cannot access login items list", 0), 0u) << E.what();
  }
  EXPECT_NE(D.ModalResult, mrOK);
  EXPECT_FALSE(D.Saved());
  // The default passed here is true, so false can only come from a value that OK had already set
  // in memory. The table checked below has no ping interval yet, because the exception came before
  // the flush.
  EXPECT_EQ(Settings().GetBoolean("START_MINIMISED", true), false) << "keys before the login item are set";
  EXPECT_TRUE(Settings().Dirty()) << "but not flushed";
  EXPECT_EQ(StoredSettings().count("PING_INTERVAL"), 0u);
}

TEST_F(SettingsDialogTest, ShowSettingsDialogOpensOnThePageAndReportsOK) {
  for (const TSettingsPage Page : {TSettingsPage::spGeneral, TSettingsPage::spAlerts, TSettingsPage::spTags}) {
    for (const bool Confirm : {false, true}) {
      int32_t Shown = -1;
      // ShowSettingsDialog does not return until the dialog closes, so the action is queued first
      // and runs inside the dialog's own message loop. It finds the dialog among the application's
      // forms and ends it by OK or by setting mrCancel. Shown stays at -1 if the action finds no
      // dialog.
      App->QueueAsyncCall(this, [&] {
        for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
          if (auto* D = dynamic_cast<TfmSettings*>(App->Screen().Forms(I))) {
            Shown = D->Pages().ActivePageIndex();
            if (Confirm)
              D->OKButton().Click();
            else
              D->ModalResult = mrCancel;
          }
      });
      EXPECT_EQ(ShowSettingsDialog(nullptr, Page), Confirm);
      EXPECT_EQ(Shown, static_cast<int32_t>(Page));
    }
  }
}

TEST_F(SettingsDialogTest, SettingsCommandOfTheMainWindow) {
  TCustomForm* Window = CreateMainWindow(*App).Form;
  EXPECT_EQ(fmMain->SettingsAction().ShortCut(), static_cast<TShortCut>(scCtrl | VK_OEM_COMMA));
  EXPECT_EQ(fmMain->SettingsAction().Caption(), "Settings");
  EXPECT_FALSE(fmMain->TableFilterTagBar().Visible()) << "no tags yet";
  int32_t Page = -1;
  // Queued ahead of the shortcut for the same reason: the command opens the dialog modally and
  // this call has to close it. The tag is added through the dialog, so the main window has
  // something new to show after OK.
  App->QueueAsyncCall(this, [&] {
    for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
      if (auto* D = dynamic_cast<TfmSettings*>(App->Screen().Forms(I))) {
        Page = D->Pages().ActivePageIndex();
        bool Allow = false;
        D->TagBarTagAdding("Lab", TColorToWebColor(RGBToColor(1, 2, 3)), Allow);
        D->OKButton().Click();
      }
  });
  // Sends Ctrl and comma as a key press. The call returns after the dialog has closed, so Page and
  // the filter bar can be checked at once.
  EXPECT_TRUE(Window->IsShortCut(VK_OEM_COMMA, TShiftState{TShiftStateEnum::ssCtrl}));
  EXPECT_EQ(Page, static_cast<int32_t>(TSettingsPage::spGeneral));
  EXPECT_TRUE(fmMain->TableFilterTagBar().Visible()) << "after OK the filter bar shows the new tag";
  EXPECT_EQ(fmMain->TableFilterTagBar().TagCount(), 1);
}

TEST_F(SettingsDialogTest, LayoutKeepsTheConditionColumnsApart) {
  TfmSettings& D = Open();
  D.ShowForm();
  const TNumberField* Columns[] = {&D.LatencyPct(), &D.LatencySecs(), &D.LatencyMs()};
  // Each column begins where the edit and up-down of the one before it end, plus a gap of 22. The
  // loop compares neighbours, so three columns give two checks.
  for (int32_t I = 0; I + 1 < 3; ++I)
    EXPECT_EQ(Columns[I + 1]->Edit->Left(),
              Columns[I]->Edit->Left() + Columns[I]->Edit->Width() + Columns[I]->UpDown->Width() + 22);
  EXPECT_EQ(D.LossPct().Edit->Left(), D.LatencyPct().Edit->Left());
  EXPECT_EQ(D.LossPct().Edit->Width(), D.LatencyPct().Edit->Width());
  EXPECT_EQ(D.LossSecs().Edit->Left(), D.LatencySecs().Edit->Left());
  const TNumberField& Last = D.LatencyMs();
  // The first column's left offset is added as the right margin, so the group must leave at least
  // as much room on the right as on the left.
  EXPECT_LE(Last.UpDown->Left() + Last.UpDown->Width() + D.LatencyPct().Edit->Left(),
            D.ConditionsGroup().ClientWidth())
      << "the group is wide enough for the third column and a right margin";
  EXPECT_EQ(D.Divider().Width(), D.ConditionsGroup().Width());
  for (const TNumberField* F : Columns) {
    // The preferred width is what the caption's text needs, so a caption wider than its edit would
    // run into the next column.
    int32_t W = 0, H = 0;
    F->Caption->GetPreferredSize(W, H);
    EXPECT_GE(F->Edit->Width(), W) << "each column is as wide as its caption";
  }
}

}  // namespace
