/*
 * Builds the modal settings dialog, copies the stored settings into its controls and writes them
 * back when OK is accepted. The constructor creates the five pages, then fills the lists, then
 * loads the values, because loading writes to controls and looks up list entries. Until OK, edits
 * live only in the controls and in a few members filled by the sub-dialogs; btOKClick validates
 * first and saves only if that passes. Tag edits are the exception: the tag bar's handlers change
 * the tag manager at once, so Cancel does not undo them. ShowSettingsDialog runs the form and
 * reports whether SaveSettings was reached.
 */
#include "app/GUI.Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.DialogKit.h"
#include "app/GUI.EmailSettings.h"
#include "app/GUI.ExecSettings.h"
#include "app/GUI.MessageBox.h"
#include "app/GUI.Notification.h"
#include "app/GUI.SoundSettings.h"
#include "app/GUI.TagBarHelpers.h"
#include "base/Base.Format.h"
#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Common.Lang.h"
#include "core/Core.AlertEngine.h"
#include "core/Core.AutoStart.h"
#include "core/Core.Settings.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "core/OSUtil.h"
#include "platform/desktop/TrayIcon.Linux.h"
#include "platform/text/Text.Font.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

namespace {

// Layout at 96 dpi, spaced as the other dialogs (GUI.DialogKit).
constexpr int32_t FORM_WIDTH = 620;
constexpr int32_t PAGE_HEIGHT = 460;
// Added to PAGE_HEIGHT for the page control's height, 500 units in all, and again for the top of
// the button row, so both places follow a change here.
constexpr int32_t TAB_HEIGHT = 40;
constexpr int32_t ROW = 40;          // one row of fields
constexpr int32_t FIELD_HEIGHT = 34;
constexpr int32_t CHECK_ROW = 30;    // one row of check boxes
constexpr int32_t LABEL_WIDTH = 150;
constexpr int32_t EDIT_WIDTH = 80;   // the number fields of the alert conditions
constexpr int32_t UPDOWN_WIDTH = 20;
constexpr int32_t COLUMN_GAP = 22;   // between a number field's up-down and the next column
constexpr int32_t ERROR_HEIGHT = 18;
constexpr int32_t GROUP_HEADING = 28;  // a group box's bold heading and the space under it
// Two margins lie between the form and the page control, two more between the page and the group,
// hence four.
constexpr int32_t GROUP_WIDTH = FORM_WIDTH - 4 * MARGIN;  // a group inside a page

// Ranges of the settings.
constexpr int32_t PING_INTERVAL_MIN = 1, PING_INTERVAL_MAX = MAX_PING_INTERVAL_MS / 1000;
// The limits are in milliseconds and the fields in whole seconds. The division rounds down, so the
// largest value a user can pick, multiplied by 1000 again in SaveSettings, stays within the limit.
constexpr int32_t TIMEOUT_MIN = 1, TIMEOUT_MAX = MAX_PING_TIMEOUT_MS / 1000;
// In milliseconds and shared by the three threshold fields; that they also rise from good to
// critical is checked in ValidateSettings.
constexpr int32_t THRESHOLD_MIN = 1, THRESHOLD_MAX = 10000;
constexpr int32_t FONT_SCALE_MIN = 50, FONT_SCALE_MAX = 300;

// Key is the name the colour is stored under, Caption the untranslated text of its button and Name
// the button's component name.
struct TColorKey {
  const char* Key;
  const char* Caption;
  const char* Name;
};
// The order is a contract: the index picks the button in FColorButtons, its place in the grid and
// its colour in ApplyScheme's array. A row moved here must be moved there too, or colours are
// saved under the wrong key.
constexpr TColorKey COLOR_KEYS[6] = {
    {"LATENCY_COLOR", "Latency", "cbLatencyColor"},
    {"JITTER_COLOR", "Jitter", "cbJitterColor"},
    {"LOSS_COLOR", "Loss", "cbLossColor"},
    {"BACK_COLOR", "Background", "cbBackColor"},
    {"GRID_COLOR", "Grid", "cbGridColor"},
    {"TEXT_COLOR", "Text", "cbTextColor"},
};

// The typed number of an edit: a whole decimal number, blanks around it allowed.
bool ParseWholeNumber(std::string_view Text, int32_t& Value) {
  // std::from_chars skips no blanks and takes no plus sign, so both are removed before it runs: "
  // +25 " gives 25.
  const std::string Trimmed = TrimHostText(Text);
  if (Trimmed.empty()) return false;
  const char* Begin = Trimmed.data();
  if (*Begin == '+') ++Begin;
  const auto [End, Error] = std::from_chars(Begin, Trimmed.data() + Trimmed.size(), Value);
  // Both tests are needed. "12a" parses as 12 without an error but stops before the end, and a
  // number too large for 32 bits reaches the end but reports an error.
  return Error == std::errc() && End == Trimmed.data() + Trimmed.size();
}

}  // namespace

// The index is the entry's position in cmbDataRetention: 24 hours, 7 days, 30 days, Forever. 0
// days stands for Forever, and a number without an entry, such as 14, shows as 7 days, which OK
// then stores.
int32_t RetentionDaysToIndex(int32_t Days) {
  switch (Days) {
    case 1: return 0;
    case 30: return 2;
    case 0: return 3;
    default: return 1;
  }
}

// The inverse of RetentionDaysToIndex for its four entries. Any other index, including -1 for no
// choice, gives 7 days, so a missing selection can't turn into Forever.
int32_t IndexToRetentionDays(int32_t Index) {
  switch (Index) {
    case 0: return 1;
    case 2: return 30;
    case 3: return 0;
    default: return 7;
  }
}

TfmSettings::TfmSettings(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmSettings");
  SetCaption(T("Settings"));
  auto S = [this](int32_t V) { return Scale96ToForm(V); };

  pcSettings = new TPageControl(this);
  pcSettings->SetName("pcSettings");
  pcSettings->SetParent(this);
  pcSettings->TabStop = true;
  pcSettings->SetBounds(S(MARGIN), S(MARGIN), S(FORM_WIDTH - 2 * MARGIN), S(TAB_HEIGHT + PAGE_HEIGHT));
  // The order of the NewPage calls sets the tab indexes. ShowSettingsDialog casts a TSettingsPage
  // straight to such an index, so a page added or moved here needs the same change in that
  // enumeration.
  const auto NewPage = [this](const char* Name, const char* Caption) {
    auto* P = new TTabSheet(this);
    P->SetName(Name);
    P->SetPageControl(pcSettings);
    P->SetCaption(T(Caption));
    // The native page is drawn in the field colour: the groups on it take the same colour.
    P->SetColor(clWindow);
    return P;
  };
  tsGeneral = NewPage("tsGeneral", "General");
  tsThresholds = NewPage("tsThresholds", "Thresholds");
  tsAlerts = NewPage("tsAlerts", "Alerts");
  tsAppearance = NewPage("tsAppearance", "Appearance");
  tsTags = NewPage("tsTags", "Tags");
  BuildGeneralPage(*tsGeneral);
  BuildThresholdsPage(*tsThresholds);
  BuildAlertsPage(*tsAlerts);
  BuildAppearancePage(*tsAppearance);
  BuildTagsPage(*tsTags);

  // Still in 96 dpi units, like the other numbers handed to the DialogKit helpers; only bounds set
  // directly on a control go through S.
  const int32_t ButtonsTop = MARGIN + TAB_HEIGHT + PAGE_HEIGHT + MARGIN;
  NewDialogButtons(*this, T("OK"), FORM_WIDTH, ButtonsTop, btOK, btCancel);
  btOK->OnClick = [this](TComponent*) { btOKClick(); };
  PlaceDialog(*this, AOwner, FORM_WIDTH, ButtonsTop + BUTTON_HEIGHT + MARGIN, false);
  // Anchored only after PlaceDialog has sized the form, since an earlier anchor would stretch the
  // page control along with that first sizing. From here on it follows the form when
  // GrowAlertsPage widens it.
  pcSettings->SetAnchors(
      TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom});

  // Creation order: threshold captions (built above), result flag, lists, values, tags.
  FSaved = false;
  // Both lists must be filled before LoadSettings, which looks the saved font up in its list. The
  // scheme list chooses its own entry here, while the six colours are set by LoadSettings.
  PopulateColorSchemes();
  PopulateGraphFonts();
  LoadSettings();
  PopulateTagBar();
}

TfmSettings::~TfmSettings() = default;

void TfmSettings::BuildGeneralPage(TTabSheet& Page) {
  auto S = [this](int32_t V) { return Scale96ToForm(V); };
  int32_t Y = MARGIN;
  // Y is captured by reference and moves down with each group, so groups appear in the order of
  // the calls. Three rows of check boxes make a group 28 + 3 * 30 = 118 high, and the next one
  // starts a margin below it.
  const auto NewGroup = [&](const char* Caption, int32_t Rows, int32_t RowHeight) {
    auto* G = new TGroupBox(this);
    G->SetParent(&Page);
    G->SetCaption(T(Caption));
    const int32_t Height = GROUP_HEADING + Rows * RowHeight;
    G->SetBounds(S(MARGIN), S(Y), S(GROUP_WIDTH), S(Height));
    Y += Height + MARGIN;
    return G;
  };
  TGroupBox* Startup = NewGroup("Startup", 3, CHECK_ROW);
  const int32_t Heading = GROUP_HEADING;
  const auto NewCheck = [&](TWinControl& Parent, const char* Name, const char* Caption, char Mnemonic, int32_t Top) {
    auto* C = new TCheckBox(this);
    C->SetName(Name);
    C->SetParent(&Parent);
    C->TabStop = true;
    C->SetCaption(WithMnemonic(T(Caption), Mnemonic));
    C->SetBounds(S(MARGIN), S(Top), S(GROUP_WIDTH - 2 * MARGIN), S(CHECK_ROW));
    return C;
  };
  cbStartMinimised = NewCheck(*Startup, "cbStartMinimised", "Start minimised to system tray", 'm', Heading);
  cbStartWithSystem = NewCheck(*Startup, "cbStartWithSystem", "Start with system", 'w', Heading + CHECK_ROW);
  cbMinimiseToTray = NewCheck(*Startup, "cbMinimiseToTray", "Minimise to system tray on close", 'c',
                              Heading + 2 * CHECK_ROW);

  TGroupBox* Ping = NewGroup("Ping Settings", 2, ROW);
  const auto NewSpin = [&](TWinControl& Parent, const char* Name, int32_t Top) {
    auto* E = new TSpinEdit(this);
    E->SetName(Name);
    E->SetParent(&Parent);
    E->TabStop = true;
    E->SetBounds(S(MARGIN + LABEL_WIDTH + CAPTION_GAP), S(Top), S(SPIN_WIDTH), S(FIELD_HEIGHT));
    return E;
  };
  // Places the caption left of a field that already exists and ties it to the field, so that the
  // mnemonic leads there. A null Unit leaves out the text on the right, as for the retention list.
  const auto Row = [&](TWinControl& Parent, TWinControl* Field, const char* Caption, char Mnemonic, const char* Unit,
                       int32_t Top) {
    NewCaption(*this, Parent, WithMnemonic(T(Caption), Mnemonic), MARGIN, Top, LABEL_WIDTH, FIELD_HEIGHT, Field);
    if (Unit != nullptr)
      NewCaption(*this, Parent, T(Unit), MARGIN + LABEL_WIDTH + CAPTION_GAP + SPIN_WIDTH + 8, Top, 100,
                 FIELD_HEIGHT);
  };
  sePingInterval = NewSpin(*Ping, "sePingInterval", Heading);
  sePingInterval->SetMinValue(PING_INTERVAL_MIN);
  sePingInterval->SetMaxValue(PING_INTERVAL_MAX);
  Row(*Ping, sePingInterval, "Ping interval:", 'P', "seconds", Heading);
  seTimeout = NewSpin(*Ping, "seTimeout", Heading + ROW);
  seTimeout->SetMinValue(TIMEOUT_MIN);
  seTimeout->SetMaxValue(TIMEOUT_MAX);
  Row(*Ping, seTimeout, "Timeout:", 'T', "seconds", Heading + ROW);

  TGroupBox* Data = NewGroup("Data", 1, ROW);
  cmbDataRetention = new TComboBox(this);
  cmbDataRetention->SetName("cmbDataRetention");
  cmbDataRetention->SetParent(Data);
  cmbDataRetention->TabStop = true;
  cmbDataRetention->Style = TComboBoxStyle::csDropDownList;
  // RetentionDaysToIndex and IndexToRetentionDays rely on this order. A new entry has to be added
  // to both, or it is saved as 7 days.
  for (const char* Item : {"24 hours", "7 days", "30 days", "Forever"}) cmbDataRetention->Items().Add(T(Item));
  cmbDataRetention->SetBounds(S(MARGIN + LABEL_WIDTH + CAPTION_GAP), S(Heading), S(SPIN_WIDTH), S(FIELD_HEIGHT));
  Row(*Data, cmbDataRetention, "Keep history for:", 'K', nullptr, Heading);
}

void TfmSettings::BuildThresholdsPage(TTabSheet& Page) {
  auto S = [this](int32_t V) { return Scale96ToForm(V); };
  auto* G = new TGroupBox(this);
  G->SetName("gbLatencyThresholds");
  G->SetParent(&Page);
  G->SetCaption(T("Latency Thresholds"));
  const int32_t Heading = GROUP_HEADING;
  G->SetBounds(S(MARGIN), S(MARGIN), S(GROUP_WIDTH), S(Heading + 3 * ROW));
  // Matched by index with THRESHOLD_ROWS, which must therefore list good, degraded and critical in
  // this order and have no more rows than there are entries here. The group's height also counts
  // on three rows.
  TSpinEdit** const Edits[] = {&seThresholdGood, &seThresholdDegraded, &seThresholdCritical};
  const int32_t FieldLeft = MARGIN + LABEL_WIDTH + CAPTION_GAP;
  int32_t Top = Heading;
  for (size_t I = 0; I < std::size(THRESHOLD_ROWS); ++I) {
    const TThresholdRow& R = THRESHOLD_ROWS[I];
    auto* E = new TSpinEdit(this);
    E->SetName(R.Name);
    E->SetParent(G);
    E->TabStop = true;
    E->SetMinValue(THRESHOLD_MIN);
    E->SetMaxValue(THRESHOLD_MAX);
    E->SetIncrement(10);
    E->SetBounds(S(FieldLeft), S(Top), S(SPIN_WIDTH), S(FIELD_HEIGHT));
    *Edits[I] = E;
    // A square character serves as the colour sample. It is created without a width because its
    // size depends on the font; autosizing gives it one below.
    TLabel* Square = NewCaption(*this, *G, "\u25A0", 0, Top, 0, FIELD_HEIGHT);
    TFont F = Square->Font();
    F.Color = RGBToColor(R.Red, R.Green, R.Blue);
    Square->SetFont(F);
    Square->SetAutoSize(true);
    // Must follow SetAutoSize, as this line and the next use the measured size: the square is
    // centred on the field's height and its right edge ends 12 units before the field.
    Square->SetTop(S(Top) + (S(FIELD_HEIGHT) - Square->Height()) / 2);
    Square->SetLeft(S(FieldLeft - 12) - Square->Width());
    // 20 units narrower than on the other pages, which leaves room for the square between caption
    // and field.
    NewCaption(*this, *G, WithMnemonic(T(R.Caption), R.Mnemonic), MARGIN, Top, LABEL_WIDTH - 20, FIELD_HEIGHT, E);
    NewCaption(*this, *G, T("ms"), FieldLeft + SPIN_WIDTH + 8, Top, 60, FIELD_HEIGHT);
    Top += ROW;
  }
  TLabel* Note = NewCaption(*this, Page, T("Individual hosts can override these in Edit Host."), MARGIN,
                            MARGIN + Heading + 3 * ROW + MARGIN / 2, GROUP_WIDTH, FIELD_HEIGHT);
  TFont F = Note->Font();
  F.Style.Include(TFontStyleEnum::fsItalic);
  Note->SetFont(F);
}

void TfmSettings::BuildAlertsPage(TTabSheet& Page) {
  auto S = [this](int32_t V) { return Scale96ToForm(V); };
  gbConditions = new TGroupBox(this);
  gbConditions->SetName("gbConditions");
  gbConditions->SetParent(&Page);
  gbConditions->SetCaption(T("Conditions"));
  const int32_t Heading = GROUP_HEADING;
  // 20 + 34 + 18 = 72 units. The refusal's room is always reserved, so an error label that appears
  // moves nothing. With three check rows and two such blocks the group is 28 + 90 + 144 = 262
  // high.
  const int32_t FieldBlock = 20 + FIELD_HEIGHT + ERROR_HEIGHT;  // caption above, field, refusal
  const int32_t GroupHeight = Heading + 3 * CHECK_ROW + 2 * FieldBlock;
  gbConditions->SetBounds(S(MARGIN), S(MARGIN), S(GROUP_WIDTH), S(GroupHeight));

  const auto NewCheck = [&](TWinControl& Parent, const char* Name, const char* Caption, char Mnemonic, int32_t Left,
                            int32_t Top, int32_t Width) {
    auto* C = new TCheckBox(this);
    C->SetName(Name);
    C->SetParent(&Parent);
    C->TabStop = true;
    C->SetCaption(WithMnemonic(T(Caption), Mnemonic));
    C->SetBounds(S(Left), S(Top), S(Width), S(CHECK_ROW));
    // The handler reads boxes and buttons that are created further down, so no box may change its
    // state until the page is complete. The first changes come from LoadSettings.
    C->OnChange = [this](TComponent*) { UpdateAlertControlStates(); };
    return C;
  };
  // A number field with its caption above it (or at its left when CaptionLeft is given).
  const auto NewField = [&](TWinControl& Parent, TNumberField& F, const char* EditName, const char* UpDownName,
                            const char* Caption, int32_t Left, int32_t Top, int32_t CaptionWidth) {
    F.Edit = new TEdit(this);
    F.Edit->SetName(EditName);
    F.Edit->SetParent(&Parent);
    F.Edit->TabStop = true;
    F.UpDown = new TUpDown(this);
    F.UpDown->SetName(UpDownName);
    F.UpDown->SetParent(&Parent);
    F.UpDown->SetWidth(S(UPDOWN_WIDTH));
    F.Caption = new TLabel(this);
    F.Caption->SetParent(&Parent);
    F.Caption->SetCaption(T(Caption));
    F.Caption->SetFocusControl(F.Edit);
    // A width above 0 puts the caption left of the edit, as for the cooldown; 0 puts it above,
    // with the edit 20 units lower. Those autosized captions are what LayoutAlertColumns measures.
    if (CaptionWidth > 0) {
      F.Caption->SetAutoSize(false);
      F.Caption->SetLayout(TTextLayout::tlCenter);
      F.Caption->SetBounds(S(Left), S(Top), S(CaptionWidth), S(FIELD_HEIGHT));
      F.Edit->SetBounds(S(Left + CaptionWidth + CAPTION_GAP), S(Top), S(EDIT_WIDTH), S(FIELD_HEIGHT));
    } else {
      F.Caption->SetLeft(S(Left));
      F.Caption->SetTop(S(Top));
      F.Edit->SetBounds(S(Left), S(Top + 20), S(EDIT_WIDTH), S(FIELD_HEIGHT));
    }
    // Attached once the edit has its bounds. Code that moves the edit later has to call
    // FollowAssociate, as LayoutAlertColumns does.
    F.UpDown->SetAssociate(F.Edit);
    F.Error = new TLabel(this);
    F.Error->SetParent(&Parent);
    F.Error->SetVisible(false);
    TFont Font = F.Error->Font();
    Font.Color = RGBToColor(0xE0, 0x1B, 0x24);  // GNOME's error red, legible on light and dark
    F.Error->SetFont(Font);
    F.Error->SetTop(F.Edit->Top() + F.Edit->Height());
    // The handler keeps this pointer for as long as the edit lives, so F must be a member of the
    // form; a local TNumberField would leave it dangling.
    const TNumberField* Field = &F;
    F.Edit->OnChange = [this, Field](TComponent*) { CheckField(*Field); };
  };

  int32_t Y = Heading;
  cbAlertLatency = NewCheck(*gbConditions, "cbAlertLatency", "High latency", 'H', MARGIN, Y, GROUP_WIDTH - 2 * MARGIN);
  Y += CHECK_ROW;
  // The left positions 250 and 420 are only a start: LayoutAlertColumns moves the columns apart
  // when the dialog is shown and the translated captions can be measured.
  NewField(*gbConditions, FLatencyPct, "leLatencyPct", "udLatencyPct", "Share of samples, %", MARGIN + 24, Y, 0);
  NewField(*gbConditions, FLatencySecs, "leLatencySecs", "udLatencySecs", "Time window, sec", 250, Y, 0);
  NewField(*gbConditions, FLatencyMs, "leLatencyMs", "udLatencyMs", "Latency above, ms", 420, Y, 0);
  Y += FieldBlock;
  cbAlertLoss = NewCheck(*gbConditions, "cbAlertLoss", "Packet loss", 'k', MARGIN, Y, GROUP_WIDTH - 2 * MARGIN);
  Y += CHECK_ROW;
  NewField(*gbConditions, FLossPct, "leLossPct", "udLossPct", "Share of samples, %", MARGIN + 24, Y, 0);
  NewField(*gbConditions, FLossSecs, "leLossSecs", "udLossSecs", "Time window, sec", 250, Y, 0);
  Y += FieldBlock;
  cbAlertCheck = NewCheck(*gbConditions, "cbAlertCheck", "Failed probes", 'F', MARGIN, Y, GROUP_WIDTH - 2 * MARGIN);

  Y = MARGIN + GroupHeight + MARGIN / 2;
  bvDivider = new TBevel(this);
  bvDivider->SetName("bvDivider");
  bvDivider->SetParent(&Page);
  bvDivider->SetBounds(S(MARGIN), S(Y), S(GROUP_WIDTH), S(2));
  Y += MARGIN;
  const auto NewActionRow = [&](TCheckBox*& Box, TButton*& Button, const char* BoxName, const char* Caption,
                                char Mnemonic, const char* ButtonName, int32_t Top) {
    // The box is 30 high and the button 34, so the box is set 2 units lower to share the button's
    // centre line.
    Box = NewCheck(Page, BoxName, Caption, Mnemonic, MARGIN, Top + (FIELD_HEIGHT - CHECK_ROW) / 2, 300);
    Button = NewButton(*this, Page, ButtonName, T("Configure..."), MARGIN + 300 + 140, Top, 140);
  };
  NewActionRow(cbAlertDesktop, btSoundConfig, "cbAlertDesktop", "Show desktop notification", 'n', "btSoundConfig", Y);
  btSoundConfig->OnClick = [this](TComponent*) { btSoundConfigClick(); };
  btTestAlert = NewButton(*this, Page, "btTestAlert", WithMnemonic(T("Test"), 't'), MARGIN + GROUP_WIDTH, Y, 100);
  btTestAlert->OnClick = [this](TComponent*) { btTestAlertClick(); };
  Y += ROW;
  NewActionRow(cbAlertEmail, btEmailConfig, "cbAlertEmail", "Send email", 'e', "btEmailConfig", Y);
  btEmailConfig->OnClick = [this](TComponent*) { btEmailConfigClick(); };
  Y += ROW;
  NewActionRow(cbAlertExec, btExecConfig, "cbAlertExec", "Execute program", 'x', "btExecConfig", Y);
  btExecConfig->OnClick = [this](TComponent*) { btExecConfigClick(); };
  Y += ROW + MARGIN / 2;
  // The cooldown belongs to no single condition: it stands on the page itself, is never switched
  // off by a check box and is therefore checked on every OK.
  NewField(Page, FCooldown, "leCooldown", "udCooldown", "Cooldown period (min)", MARGIN, Y, 300);
}

void TfmSettings::BuildAppearancePage(TTabSheet& Page) {
  auto S = [this](int32_t V) { return Scale96ToForm(V); };
  auto* Tiles = new TGroupBox(this);
  Tiles->SetName("gbTileView");
  Tiles->SetParent(&Page);
  Tiles->SetCaption(T("Tile View"));
  const int32_t Heading = GROUP_HEADING;
  const int32_t TilesHeight = Heading + CHECK_ROW + 2 * ROW;
  Tiles->SetBounds(S(MARGIN), S(MARGIN), S(GROUP_WIDTH), S(TilesHeight));
  // The radio buttons share a panel of their own: radio buttons with one parent form one group.
  auto* Sizes = new TPanel(this);
  Sizes->SetParent(Tiles);
  Sizes->BevelOuter = TPanelBevel::bvNone;
  Sizes->SetBounds(S(MARGIN), S(Heading), S(GROUP_WIDTH - 2 * MARGIN), S(CHECK_ROW));
  const auto NewRadio = [&](const char* Name, const char* Caption, char Mnemonic, int32_t Left) {
    auto* R = new TRadioButton(this);
    R->SetName(Name);
    R->SetParent(Sizes);
    R->TabStop = true;
    R->SetCaption(WithMnemonic(T(Caption), Mnemonic));
    R->SetBounds(S(Left), 0, S(140), S(CHECK_ROW));
    return R;
  };
  rbTileSmall = NewRadio("rbTileSmall", "Small", 'S', 0);
  rbTileMedium = NewRadio("rbTileMedium", "Medium", 'M', 150);
  rbTileLarge = NewRadio("rbTileLarge", "Large", 'L', 300);
  // A starting choice so that one button is always set; LoadSettings replaces it with the stored
  // size.
  rbTileMedium->SetChecked(true);
  const int32_t FieldLeft = MARGIN + LABEL_WIDTH + CAPTION_GAP;
  int32_t Y = Heading + CHECK_ROW;
  cmbGraphFont = new TComboBox(this);
  cmbGraphFont->SetName("cmbGraphFont");
  cmbGraphFont->SetParent(Tiles);
  cmbGraphFont->TabStop = true;
  cmbGraphFont->Style = TComboBoxStyle::csDropDownList;
  cmbGraphFont->DropDownCount = 20;
  cmbGraphFont->SetBounds(S(FieldLeft), S(Y), S(GROUP_WIDTH - FieldLeft - MARGIN), S(FIELD_HEIGHT));
  NewCaption(*this, *Tiles, WithMnemonic(T("Font:"), 'F'), MARGIN, Y, LABEL_WIDTH, FIELD_HEIGHT, cmbGraphFont);
  Y += ROW;
  seGraphFontScale = new TSpinEdit(this);
  seGraphFontScale->SetName("seGraphFontScale");
  seGraphFontScale->SetParent(Tiles);
  seGraphFontScale->TabStop = true;
  seGraphFontScale->SetIncrement(10);
  seGraphFontScale->SetBounds(S(FieldLeft), S(Y), S(SPIN_WIDTH), S(FIELD_HEIGHT));
  NewCaption(*this, *Tiles, WithMnemonic(T("Size, %:"), 'z'), MARGIN, Y, LABEL_WIDTH, FIELD_HEIGHT, seGraphFontScale);

  auto* Colours = new TGroupBox(this);
  Colours->SetName("gbGraphColours");
  Colours->SetParent(&Page);
  Colours->SetCaption(T("Graph Colours"));
  Colours->SetBounds(S(MARGIN), S(MARGIN + TilesHeight + MARGIN), S(GROUP_WIDTH), S(Heading + 3 * ROW));
  cmbColorScheme = new TComboBox(this);
  cmbColorScheme->SetName("cmbColorScheme");
  cmbColorScheme->SetParent(Colours);
  cmbColorScheme->TabStop = true;
  cmbColorScheme->Style = TComboBoxStyle::csDropDownList;
  cmbColorScheme->SetBounds(S(FieldLeft), S(Heading), S(SPIN_WIDTH + 50), S(FIELD_HEIGHT));
  // Choosing a theme overwrites all six buttons, including colours picked by hand before.
  cmbColorScheme->OnChange = [this](TComponent*) { cmbColorSchemeChange(); };
  NewCaption(*this, *Colours, WithMnemonic(T("Theme:"), 'h'), MARGIN, Heading, LABEL_WIDTH, FIELD_HEIGHT,
             cmbColorScheme);
  // Three buttons fill the group's width less two outer margins and the two gaps between them.
  const int32_t ButtonWidth = (GROUP_WIDTH - 2 * MARGIN - 2 * MARGIN) / 3;
  for (int32_t I = 0; I < 6; ++I) {
    auto* B = new TColorButton(this);
    B->SetName(COLOR_KEYS[I].Name);
    B->SetParent(Colours);
    B->SetCaption(T(COLOR_KEYS[I].Caption));
    B->SetSwatch(16, 2);
    // I % 3 is the column and I / 3 the row: Grid, index 4, lands in the middle of the second row.
    // A seventh colour would need a third row and a taller group.
    B->SetBounds(S(MARGIN + (I % 3) * (ButtonWidth + MARGIN)), S(Heading + ROW + (I / 3) * ROW), S(ButtonWidth),
                 S(FIELD_HEIGHT));
    // Picking a colour by hand changes only the button; OK stores it.
    B->OnColorChanged = [](TComponent*) {};
    FColorButtons[I] = B;
  }
}

void TfmSettings::BuildTagsPage(TTabSheet& Page) {
  tgEditor = new TBriselTagBar(this);
  tgEditor->SetName("tgEditor");
  tgEditor->SetParent(&Page);
  SetUpTagPicker(*tgEditor, TBriselTagBarScrollMode::smVertical, true);
  tgEditor->SetOptions(TBriselTagBarOptions{TBriselTagBarOption::tboShowAll, TBriselTagBarOption::tboShowDismiss,
                                            TBriselTagBarOption::tboAllowCreate, TBriselTagBarOption::tboAllowEdit,
                                            TBriselTagBarOption::tboAlwaysChecked,
                                            TBriselTagBarOption::tboShowColorSwatch});
  tgEditor->SetFontSize(13);
  tgEditor->SetBorderSpacing(TControlBorderSpacing{0, 0, 0, 0, Scale96ToForm(MARGIN)});
  tgEditor->SetAlign(TAlign::alClient);
  // The three handlers answer through Allow and change the tag manager before they return, so the
  // bar and the store stay in step; a refusal leaves both as they were.
  tgEditor->OnTagAdding = [this](TBriselTagBarCore*, const std::string& Text, TBriselWebColor Color, bool& Allow) {
    TagBarTagAdding(Text, Color, Allow);
  };
  tgEditor->OnTagDeleting = [this](TBriselTagBarCore*, int32_t Id, bool& Allow) { TagBarTagDeleting(Id, Allow); };
  tgEditor->OnTagChanging = [this](TBriselTagBarCore*, int32_t Id, const std::string& NewText, TBriselWebColor Color,
                                   bool& Allow) { TagBarTagChanging(Id, NewText, Color, Allow); };
}

// Both steps measure the controls as they stand and never shrink anything, so showing the form
// again changes nothing. The group and the divider grow together, so width gained in the first
// step counts in the second and the dialog ends as wide as the larger need.
void TfmSettings::DoShow() {
  TForm::DoShow();
  LayoutAlertColumns();
  LayoutAlertActions();
}

// Excess is in form pixels, already scaled. Zero or less means that everything fits, and the page
// keeps its width.
void TfmSettings::GrowAlertsPage(int32_t Excess) {
  if (Excess <= 0) return;
  // The constraints are lifted first, because a maximum width would hold the form back; afterwards
  // minimum and maximum are both set to the new size, which keeps the user from resizing it.
  SetConstraints(TSizeConstraints{});
  SetBounds(Left(), Top(), Width() + Excess, Height());
  SetConstraints(TSizeConstraints{Width(), Height(), Width(), Height()});
  // The page control follows the form by its anchors, but the group and the divider are not
  // anchored here and need the same growth by hand.
  gbConditions->SetWidth(gbConditions->Width() + Excess);
  bvDivider->SetWidth(bvDivider->Width() + Excess);
}

void TfmSettings::LayoutAlertActions() {
  TCheckBox* const Boxes[] = {cbAlertDesktop, cbAlertEmail, cbAlertExec};
  TButton* const Buttons[] = {btSoundConfig, btEmailConfig, btExecConfig};
  const int32_t Gap = Scale96ToForm(COLUMN_GAP);
  // The Configure buttons stand in one column, as wide as the widest, right of the widest check
  // box caption; the Test button right of them. A translated caption that needs more room than
  // the rows were built with moves the columns right, and the dialog grows by what then sticks
  // out.
  int32_t CaptionsRight = 0;
  for (TCheckBox* Box : Boxes) {
    int32_t W = 0, H = 0;
    Box->GetPreferredSize(W, H);
    CaptionsRight = std::max(CaptionsRight, Box->Left() + W);
  }
  // Never left of where the buttons were built. If the widest caption ends at 330 and the gap is
  // 22, the column starts at 352 when the buttons stood further left, and otherwise stays put.
  int32_t Column = CaptionsRight + Gap, ButtonWidth = 0;
  for (TButton* Button : Buttons) {
    Column = std::max(Column, Button->Left());
    ButtonWidth = std::max(ButtonWidth, Button->Width());
  }
  for (TButton* Button : Buttons) Button->SetBounds(Column, Button->Top(), ButtonWidth, Button->Height());
  // Each box now reaches up to the gap before the column, so a long caption is not cut at the
  // width it was built with.
  for (TCheckBox* Box : Boxes) Box->SetWidth(Column - Gap - Box->Left());
  btTestAlert->SetLeft(std::max(btTestAlert->Left(), Column + ButtonWidth + Gap));
  // The divider's right edge marks the usable width of the page, so the difference is just what
  // the Test button sticks out by.
  GrowAlertsPage(btTestAlert->Left() + btTestAlert->Width() - (bvDivider->Left() + bvDivider->Width()));
}

void TfmSettings::LayoutAlertColumns() {
  // A column is as wide as its caption plus 15 percent, but no narrower than the edit: a caption
  // of 100 gives 115, while one of 60 gives 69 and yields to an edit of 80.
  const auto Wanted = [](const TNumberField& F) {
    int32_t W = 0, H = 0;
    F.Caption->GetPreferredSize(W, H);
    return std::max(static_cast<int32_t>(std::nearbyint(W * 1.15)), F.Edit->Width());
  };
  // The latency and loss rows share the first two columns, so each takes the wider need of the two
  // and the fields line up.
  const int32_t Col1 = std::max(Wanted(FLatencyPct), Wanted(FLossPct));
  const int32_t Col2 = std::max(Wanted(FLatencySecs), Wanted(FLossSecs));
  const int32_t Col3 = Wanted(FLatencyMs);
  const int32_t Gap = FLatencyPct.UpDown->Width() + Scale96ToForm(COLUMN_GAP);
  const int32_t Start1 = FLatencyPct.Edit->Left();
  const int32_t Start2 = Start1 + Col1 + Gap;
  const int32_t Start3 = Start2 + Col2 + Gap;
  // The last column's up-down and a right margin equal to the left one are included. At 96 dpi,
  // with a start of 40 and columns of 140, 115 and 130, the gap is 20 + 22 = 42, the columns start
  // at 40, 222 and 379, and 379 + 130 + 20 + 40 = 569 is needed.
  const int32_t Needed = Start3 + Col3 + FLatencyPct.UpDown->Width() + Start1;
  GrowAlertsPage(Needed - gbConditions->ClientWidth());
  // Only the horizontal layout changes. The caption and the refusal start at the edit's left edge,
  // and the up-down is placed last because it goes by the edit's new bounds.
  const auto Place = [](const TNumberField& F, int32_t Left, int32_t Width) {
    F.Edit->SetBounds(Left, F.Edit->Top(), Width, F.Edit->Height());
    F.Caption->SetLeft(Left);
    F.Error->SetLeft(Left);
    F.UpDown->FollowAssociate();
  };
  Place(FLatencyPct, Start1, Col1);
  Place(FLossPct, Start1, Col1);
  Place(FLatencySecs, Start2, Col2);
  Place(FLossSecs, Start2, Col2);
  Place(FLatencyMs, Start3, Col3);
}

void TfmSettings::PopulateColorSchemes() {
  cmbColorScheme->Items().Clear();
  // Scheme names are shown untranslated, because the entry's text is what FindColorScheme looks up
  // and what SaveSettings stores.
  for (const auto& Scheme : ColorSchemes()) cmbColorScheme->Items().Add(Scheme->Name);
  const std::string Name = Settings().GetString("COLOR_SCHEME", GetDefaultSchemeName());
  int32_t Index = cmbColorScheme->Items().IndexOf(Name);
  // A saved name that is no longer in the list falls back to the first entry. With no schemes at
  // all the index stays -1, which cmbColorSchemeChange and SaveSettings both skip.
  if (Index < 0 && cmbColorScheme->Items().Count() > 0) Index = 0;
  cmbColorScheme->SetItemIndex(Index);
}

void TfmSettings::PopulateGraphFonts() {
  cmbGraphFont->Items().Clear();
  // Must stay the first entry: index 0 means that no font is chosen, and SaveSettings stores no
  // family name for it, so the translated word never reaches the settings.
  cmbGraphFont->Items().Add(T("Default"));
  for (const std::string& Family : TextFamilyNames()) cmbGraphFont->Items().Add(Family);
}

void TfmSettings::PopulateTagBar() { ::PopulateTagBar(*tgEditor); }

// The range goes in before the position, because a new position changes the edit's text, and the
// edit's OnChange checks that text against the up-down's range.
void TfmSettings::SetField(const TNumberField& Field, int32_t Min, int32_t Max, int32_t Step, int32_t Position) {
  Field.UpDown->SetMin(Min);
  Field.UpDown->SetMax(Max);
  Field.UpDown->SetIncrement(Step);
  Field.UpDown->SetPosition(Position);
}

void TfmSettings::LoadSettings() {
  TSettingsManager& St = Settings();
  cbStartMinimised->SetChecked(St.GetBoolean("START_MINIMISED", false));
  // Asked of the auto-start entry itself and not of the settings store, so the box shows the state
  // that is really in force.
  cbStartWithSystem->SetChecked(AutoStart().GetEnabled());
  cbMinimiseToTray->SetChecked(St.GetBoolean("MINIMISE_TO_TRAY", false));
  // Hiding to the menu bar is offered only where a tray host shows the program's icon.
  cbMinimiseToTray->SetEnabled(TTrayIcon::GetSupported());
  // Stored in milliseconds, shown in whole seconds: 1500 appears as 1, and OK then stores 1000.
  sePingInterval->SetValue(St.GetInteger("PING_INTERVAL", 1000) / 1000);
  seTimeout->SetValue(St.GetInteger("TIMEOUT", 1000) / 1000);
  cmbDataRetention->SetItemIndex(RetentionDaysToIndex(St.GetInteger("DATA_RETENTION_DAYS", 7)));
  seThresholdGood->SetValue(St.GetInteger("THRESHOLD_GOOD", 50));
  seThresholdDegraded->SetValue(St.GetInteger("THRESHOLD_DEGRADED", 200));
  seThresholdCritical->SetValue(St.GetInteger("THRESHOLD_CRITICAL", 500));

  cbAlertLatency->SetChecked(St.GetBoolean("ALERT_LAT_ENABLED", false));
  SetField(FLatencyMs, 10, 5000, 10, St.GetInteger("ALERT_LAT_MS", 200));
  SetField(FLatencyPct, 1, 100, 1, St.GetInteger("ALERT_LAT_PCT", 50));
  SetField(FLatencySecs, 10, 3600, 10, St.GetInteger("ALERT_LAT_SECS", 60));
  cbAlertLoss->SetChecked(St.GetBoolean("ALERT_LOSS_ENABLED", false));
  cbAlertCheck->SetChecked(St.GetBoolean("ALERT_CHECK_ENABLED", false));
  SetField(FLossPct, 1, 100, 1, St.GetInteger("ALERT_LOSS_PCT", 10));
  SetField(FLossSecs, 10, 3600, 10, St.GetInteger("ALERT_LOSS_SECS", 60));
  cbAlertDesktop->SetChecked(St.GetBoolean("ALERT_DESKTOP", true));
  cbAlertExec->SetChecked(St.GetBoolean("ALERT_EXEC", false));
  cbAlertEmail->SetChecked(St.GetBoolean("ALERT_EMAIL", false));
  SetField(FCooldown, 1, 1440, 1, St.GetInteger("ALERT_COOLDOWN_MINS", 15));
  // Working copies for the Configure dialogs and the Test button; the store sees them again only
  // in SaveSettings.
  FSoundFile = St.GetString("ALERT_SOUND_FILE", "");
  FExecProgram = St.GetString("EXEC_PROGRAM", "");
  FExecArgs = St.GetString("EXEC_ARGS", "");
  FEmail = LoadEmailSettings(FRecipients);
  // Called explicitly, since a box that already had its loaded state need not report a change, and
  // its fields and button would keep their initial state.
  UpdateAlertControlStates();

  // 0 is small, 1 medium and 2 large, as SaveSettings writes them; any other number shows as
  // medium.
  switch (St.GetInteger("TILE_SIZE", 1)) {
    case 0: rbTileSmall->SetChecked(true); break;
    case 2: rbTileLarge->SetChecked(true); break;
    default: rbTileMedium->SetChecked(true); break;
  }
  const std::string Font = St.GetString("GRAPH_FONT_NAME", "");
  const int32_t FontIndex = Font.empty() ? 0 : cmbGraphFont->Items().IndexOf(Font);
  // A saved family that is missing from this system gives -1, which becomes entry 0, Default. OK
  // then stores that choice in place of the missing font.
  cmbGraphFont->SetItemIndex(std::max(FontIndex, 0));
  seGraphFontScale->SetMinValue(FONT_SCALE_MIN);
  seGraphFontScale->SetMaxValue(FONT_SCALE_MAX);
  seGraphFontScale->SetValue(St.GetInteger("GRAPH_FONT_SCALE", 100));
  // A colour that was never saved shows as the graphs draw it: the saved scheme's own.
  ApplyScheme(*GetSavedColorScheme());
}

void TfmSettings::EnableField(const TNumberField& Field, bool Enabled) {
  Field.Edit->SetEnabled(Enabled);
  Field.UpDown->SetEnabled(Enabled);
}

// Derives everything from the boxes' present state, so it can be called at any time and
// repeatedly. The cooldown field is left out because no box governs it.
void TfmSettings::UpdateAlertControlStates() {
  btSoundConfig->SetEnabled(cbAlertDesktop->Checked());
  btExecConfig->SetEnabled(cbAlertExec->Checked());
  btEmailConfig->SetEnabled(cbAlertEmail->Checked());
  for (const TNumberField* F : {&FLatencyPct, &FLatencySecs, &FLatencyMs}) EnableField(*F, cbAlertLatency->Checked());
  for (const TNumberField* F : {&FLossPct, &FLossSecs}) EnableField(*F, cbAlertLoss->Checked());
  // A field switched off keeps its last valid number: its refusal goes with it.
  for (const TNumberField* F : {&FLatencyPct, &FLatencySecs, &FLatencyMs, &FLossPct, &FLossSecs}) CheckField(*F);
}

// The typed number counts if it is whole and within the range; otherwise the up-down's position
// does. That matters on saving: a switched-off field holding "abc" passes CheckField, and its
// position is stored.
int32_t TfmSettings::FieldValue(const TNumberField& Field) {
  int32_t Value = 0;
  if (ParseWholeNumber(Field.Edit->Text(), Value) && Value >= Field.UpDown->Min() && Value <= Field.UpDown->Max())
    return Value;
  return Field.UpDown->Position();
}

bool TfmSettings::CheckField(const TNumberField& Field) {
  int32_t Value = 0;
  // A disabled field passes whatever it contains, so a condition that is not in use can't block
  // OK. For an enabled one with the range 10 to 5000, "5", "abc" and a blank text are all refused.
  const bool Valid = !Field.Edit->Enabled() || (ParseWholeNumber(Field.Edit->Text(), Value) &&
                                                Value >= Field.UpDown->Min() && Value <= Field.UpDown->Max());
  if (!Valid) {
    // Shown first: a hidden native label may not report the size of a new text.
    Field.Error->SetVisible(true);
    Field.Error->SetCaption(Format(T("Enter a whole number from %d to %d."), {Field.UpDown->Min(), Field.UpDown->Max()}));
    // Under the field, moved left as far as needed to stay inside its group.
    const int32_t Room = Field.Edit->Parent()->ClientWidth() - Scale96ToForm(MARGIN) - Field.Error->Width();
    Field.Error->SetLeft(std::max(0, std::min(Field.Edit->Left(), Room)));
  }
  Field.Error->SetVisible(!Valid);
  return Valid;
}

void TfmSettings::cmbColorSchemeChange() {
  if (cmbColorScheme->ItemIndex() < 0) return;
  // A name that matches no scheme leaves the buttons as they are.
  if (const TGraphColorScheme* Scheme = FindColorScheme(cmbColorScheme->Text()); Scheme != nullptr)
    ApplyScheme(*Scheme);
}

void TfmSettings::ApplyScheme(const TGraphColorScheme& Scheme) {
  // In the order of COLOR_KEYS, which decides the button each colour goes to. Only the buttons
  // change here; the colours are stored on OK.
  const TColor Colors[6] = {Scheme.Latency, Scheme.Jitter, Scheme.Loss, Scheme.Back, Scheme.Grid, Scheme.Text};
  for (int32_t I = 0; I < 6; ++I) FColorButtons[I]->SetButtonColor(Colors[I]);
}

void TfmSettings::TagBarTagAdding(const std::string& Text, TBriselWebColor Color, bool& Allow) {
  const std::string Name = TrimHostText(Text);
  // Blank names and names already in use are refused before the store is touched.
  if (Name.empty() || TagManager().FindByName(Name) != nullptr) {
    Allow = false;
    return;
  }
  // The store has the last word: if it returns no tag, the bar does not add one either.
  Allow = TagManager().AddTag(Text, WebColorToTColor(Color), "", "") != nullptr;
}

void TfmSettings::TagBarTagDeleting(int32_t TagId, bool& Allow) {
  TBriselTagDef Def;
  // The bar's tag id is not the tag manager's, so the way from one to the other leads over the
  // text: the bar's definition gives the name, and the name finds the stored tag with its own Id.
  if (!tgEditor->FindTag(TagId, Def)) {
    Allow = false;
    return;
  }
  if (const TTag* Tag = TagManager().FindByName(Def.Text); Tag != nullptr) TagManager().DeleteTag(Tag->Id);
  // Also allowed when the store has no tag of that name, so that the bar can still drop its entry.
  Allow = true;
}

void TfmSettings::TagBarTagChanging(int32_t TagId, const std::string& NewText, TBriselWebColor NewColor, bool& Allow) {
  // Refused unless the end is reached, so each early return below is a refusal.
  Allow = false;
  TBriselTagDef Def;
  if (!tgEditor->FindTag(TagId, Def) || TrimHostText(NewText).empty()) return;
  // Looked up by the old text, which the bar still holds while the change is being asked about.
  const TTag* Tag = TagManager().FindByName(Def.Text);
  if (Tag == nullptr) return;
  // Tag bars find their tags by name, ignoring case: a second tag of the same name could never
  // be told apart again (and the store refuses the same name twice), so a rename onto another
  // tag's name is refused as adding one is.
  if (const TTag* Other = TagManager().FindByName(NewText); Other != nullptr && Other->Id != Tag->Id) return;
  // The icons are passed through unchanged, since the bar edits only name and colour. A change of
  // colour alone, or of letter case as from "Home" to "home", gets here because the name found
  // belongs to the same tag.
  TagManager().UpdateTag(Tag->Id, NewText, WebColorToTColor(NewColor), Tag->LeadIcon, Tag->TrailIcon);
  Allow = true;
}

void TfmSettings::btSoundConfigClick() {
  // The sub-dialog edits a copy, so its Cancel leaves the member alone. Its OK changes only the
  // member, and cancelling the settings dialog still discards that; the program and email dialogs
  // work the same way.
  std::string File = FSoundFile;
  if (ShowSoundSettingsDialog(this, File)) FSoundFile = File;
}

void TfmSettings::btExecConfigClick() {
  std::string Program = FExecProgram, Args = FExecArgs;
  if (ShowExecSettingsDialog(this, Program, Args)) {
    FExecProgram = Program;
    FExecArgs = Args;
  }
}

void TfmSettings::btEmailConfigClick() {
  // The mail settings and the recipients are kept apart but accepted together, so the two always
  // come from the same visit to the dialog.
  TEmailSettings Email = FEmail;
  std::string Recipients = FRecipients;
  if (ShowEmailSettingsDialog(this, Email, Recipients)) {
    FEmail = Email;
    FRecipients = Recipients;
  }
}

// Tries the chosen actions with what the dialog holds now, saved or not, using a made-up host and
// a latency alert. Desktop notification and program are tried if their boxes are checked; no email
// is sent.
void TfmSettings::btTestAlertClick() {
  const std::string Host = T("Test host");
  if (cbAlertDesktop->Checked()) {
    if (IsUsableSoundFile(FSoundFile)) GOSUtil().PlaySound(FSoundFile);
    TStatusChangeList Changes;
    Changes.push_back(TStatusChangeInfo{Host, TStatusChangeKind::sckHighLatency, ""});
    TfmNotification::ShowNotification(Changes);
  }
  std::string Error;
  // The program is started inside the condition, and only after the two tests before it have
  // passed. An unchecked box or a missing program is thus no error, and the message appears only
  // for a failed start.
  if (cbAlertExec->Checked() && !FExecProgram.empty() &&
      !RunAlertProgram(FExecProgram, FExecArgs, Host, "latency", 1, Error))
    ShowError(T("Could not start the program.") + "\n" + Error, "");
}

bool TfmSettings::ValidateSettings() {
  // Stops at the first refused field. CheckField has already shown the reason beside it, so no
  // message box follows.
  for (const TNumberField* F : {&FLatencyPct, &FLatencySecs, &FLatencyMs, &FLossPct, &FLossSecs, &FCooldown}) {
    if (CheckField(*F)) continue;
    // The page comes to the front before the focus is set, because a control on a hidden page
    // can't take it.
    pcSettings->SetActivePage(tsAlerts);
    F->Edit->SetFocus();
    return false;
  }
  TSpinEdit* Failed = nullptr;
  const char* Message = nullptr;
  // The order must be strict, so equal values fail too: 50, 200, 500 passes, while 200, 200, 500
  // stops at Good. Only the first violation is reported.
  if (seThresholdGood->Value() >= seThresholdDegraded->Value()) {
    Failed = seThresholdGood;
    Message = "Good threshold must be less than Degraded threshold.";
  } else if (seThresholdDegraded->Value() >= seThresholdCritical->Value()) {
    Failed = seThresholdDegraded;
    Message = "Degraded threshold must be less than Critical threshold.";
  }
  if (Failed == nullptr) return true;
  pcSettings->SetActivePage(tsThresholds);
  // Set before the warning opens, so that closing it leaves the user in the field to be corrected.
  Failed->SetFocus();
  ShowWarning(T(Message), T("Validation"));
  return false;
}

// Expects ValidateSettings to have passed, as it writes the thresholds without comparing them. The
// keys and units must match those in LoadSettings.
void TfmSettings::SaveSettings() {
  TSettingsManager& St = Settings();
  St.SetBoolean("START_MINIMISED", cbStartMinimised->Checked());
  AutoStart().SetEnabled(cbStartWithSystem->Checked());
  St.SetBoolean("MINIMISE_TO_TRAY", cbMinimiseToTray->Checked());
  St.SetInteger("PING_INTERVAL", sePingInterval->Value() * 1000);
  St.SetInteger("TIMEOUT", seTimeout->Value() * 1000);
  St.SetInteger("DATA_RETENTION_DAYS", IndexToRetentionDays(cmbDataRetention->ItemIndex()));
  St.SetInteger("THRESHOLD_GOOD", seThresholdGood->Value());
  St.SetInteger("THRESHOLD_DEGRADED", seThresholdDegraded->Value());
  St.SetInteger("THRESHOLD_CRITICAL", seThresholdCritical->Value());
  St.SetBoolean("ALERT_LAT_ENABLED", cbAlertLatency->Checked());
  // Read through FieldValue and not from the edit's text, because a switched-off condition may
  // hold text that was never checked.
  St.SetInteger("ALERT_LAT_MS", FieldValue(FLatencyMs));
  St.SetInteger("ALERT_LAT_PCT", FieldValue(FLatencyPct));
  St.SetInteger("ALERT_LAT_SECS", FieldValue(FLatencySecs));
  St.SetBoolean("ALERT_LOSS_ENABLED", cbAlertLoss->Checked());
  St.SetBoolean("ALERT_CHECK_ENABLED", cbAlertCheck->Checked());
  St.SetInteger("ALERT_LOSS_PCT", FieldValue(FLossPct));
  St.SetInteger("ALERT_LOSS_SECS", FieldValue(FLossSecs));
  St.SetBoolean("ALERT_DESKTOP", cbAlertDesktop->Checked());
  St.SetBoolean("ALERT_EXEC", cbAlertExec->Checked());
  St.SetBoolean("ALERT_EMAIL", cbAlertEmail->Checked());
  St.SetInteger("ALERT_COOLDOWN_MINS", FieldValue(FCooldown));
  St.SetString("ALERT_SOUND_FILE", FSoundFile);
  St.SetString("EXEC_PROGRAM", FExecProgram);
  St.SetString("EXEC_ARGS", FExecArgs);
  SaveEmailSettings(FEmail, FRecipients);
  // The inverse of the switch in LoadSettings: if neither Small nor Medium is checked, the size is
  // large.
  St.SetInteger("TILE_SIZE", rbTileSmall->Checked() ? 0 : rbTileMedium->Checked() ? 1 : 2);
  St.SetString("GRAPH_FONT_NAME", cmbGraphFont->ItemIndex() <= 0 ? std::string() : cmbGraphFont->Text());
  St.SetInteger("GRAPH_FONT_SCALE", seGraphFontScale->Value());
  if (cmbColorScheme->ItemIndex() >= 0) St.SetString("COLOR_SCHEME", cmbColorScheme->Text());
  // The colours are stored one by one beside the scheme's name, so a colour picked by hand
  // outlives the dialog even though the theme's name stays the same.
  for (int32_t I = 0; I < 6; ++I)
    St.SetColor(COLOR_KEYS[I].Key, static_cast<int32_t>(FColorButtons[I]->ButtonColor()));
  // Flushed before FSaved is set, so the caller hears of saved settings only after the flush has
  // been requested.
  St.Flush();
  FSaved = true;
}

void TfmSettings::btOKClick() {
  if (!ValidateSettings()) {
    // Clears any result the button has set, which keeps the modal form open for the correction.
    ModalResult = mrNone;
    return;
  }
  SaveSettings();
  ModalResult = mrOK;
}

bool ShowSettingsDialog(TComponent* Owner, TSettingsPage Page) {
  // The form has an owner but is freed here on return; a component destroyed early removes itself
  // from its owner, so it is not freed twice.
  const auto Form = std::make_unique<TfmSettings>(Owner);
  Form->Pages().SetActivePageIndex(static_cast<int32_t>(Page));
  Form->ShowModal();
  // Read from the form's own flag, which only SaveSettings sets, and not from the modal result.
  // Tags changed before a Cancel are not reflected in it.
  return Form->Saved();
}
