// The standard controls, menus, actions, tool bar, page control, splitter, image list and
// dialogs without a display: the state each keeps and pushes to its native widget, the user's
// changes coming back, shortcuts reaching actions from the focused control, modal results,
// and what the dialogs ask.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/images/Images.Still.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.Spin.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/HeadlessApp.h"

namespace {

using enum TShiftStateEnum;

// A focusable custom control standing for the host table: it consumes no keys.
class TFocusable : public TCustomControl {
 public:
  explicit TFocusable(TComponent* AOwner) : TCustomControl(AOwner) { TabStop = true; }
};

// StartApp runs before each test, and App, Form and Backend come from the base fixture. Tests
// drive a control through its Dispatch and Native methods, then compare two sides: what the
// control's own getters say, and what its headless window recorded.
class WidgetsStdTest : public THeadlessAppTest {
 protected:
  // The first two numbers are the client size that the expected rectangles below are worked out
  // from; a client-aligned panel, for example, must end at 400 by 300.
  void SetUp() override { StartApp(400, 300, 100, 50); }

  // Form owns the control even when Parent is another container, so a test needs no delete unless
  // the deletion is what it checks. T needs a constructor that takes the owner alone.
  template <class T>
  T* Add(TWinControl* Parent, int32_t L, int32_t Top, int32_t W, int32_t H) {
    auto* C = new T(Form);
    C->SetBounds(L, Top, W, H);
    C->SetParent(Parent);
    return C;
  }
  // The handler keeps Log by reference and Caption by value. Log must therefore outlive the last
  // run of the action, and the logged word stays the first caption even after a later SetCaption.
  TAction* AddAction(TActionList* List, const std::string& Caption, TShortCut Key, std::vector<std::string>& Log) {
    auto* A = new TAction(Form);
    A->SetActionList(List);
    A->SetCaption(Caption);
    A->SetShortCut(Key);
    A->OnExecute = [&Log, Caption](TComponent*) { Log.push_back(Caption); };
    return A;
  }
  // One idle round of the loop: a short timer bounds the wait that follows it.
  void Idle() {
    // The timer has no owner and goes away with the scope, so no tick is left over for the rest of
    // the test. Its handler is empty because firing is all it has to do.
    TTimer Wake(nullptr);
    Wake.SetInterval(1);
    Wake.SetOnTimer([](TComponent*) {});
    App->HandleMessage();
  }
  // The state found here is what has been pushed to the native side, so an expectation on W(C)
  // also fails when the control's own value is right but was not passed on.
  static THeadlessWindow* W(const TWinControl* C) { return THeadlessBackend::WindowOf(*C); }
  // The key goes straight to C, whichever control has the focus, and the result tells whether it
  // was consumed.
  static bool Press(TWinControl* C, uint16_t Key, TShiftState Shift = {}) { return C->DispatchKeyDown(Key, Shift); }

};

// The table drives one key at a time into either the plain control or the edit and checks two
// things apart: whether the key was consumed and which action ran. The second half follows one
// action's enabled state from its update handler to a linked button.
TEST_F(WidgetsStdTest, ShortcutsReachActionsFromTheFocusedControlUnlessItEditsWithTheKey) {
  std::vector<std::string> Log;
  auto* List = new TActionList(Form);
  // Letter key codes are reckoned from VK_A: 'N' - 'A' is 13, so this is the code 13 after that of
  // A.
  AddAction(List, "add", scCtrl | (VK_A + ('N' - 'A')), Log);
  AddAction(List, "settings", scMeta | VK_OEM_COMMA, Log);  // written with the Command key
  AddAction(List, "test", scCtrl | scShift | scAlt | (VK_A + ('N' - 'A')), Log);
  AddAction(List, "refresh", VK_F5, Log);
  TAction* Remove = AddAction(List, "remove", VK_DELETE, Log);
  bool Selected = false;
  int Updates = 0;
  // The handler reads Selected anew on each run, so the test changes the action's state by
  // flipping the flag and waiting for an update, not by calling SetEnabled itself.
  Remove->OnUpdate = [&](TComponent*) {
    ++Updates;
    Remove->SetEnabled(Selected);
  };
  auto* Table = Add<TFocusable>(Form, 0, 0, 100, 100);
  auto* Filter = Add<TEdit>(Form, 0, 110, 100, 25);
  Form->ShowForm();
  Table->SetFocus();

  const uint16_t N = VK_A + ('N' - 'A');
  const TShiftState Control{ssCtrl, ssMeta};  // what a pressed Control key reports
  const struct {
    TWinControl* Target;
    uint16_t Key;
    TShiftState Shift;
    bool Consumed;
    const char* Ran;
    const char* Why;
  } Rows[] = {
      {Table, N, Control, true, "add", "Control+N"},
      {Table, N, {ssSuper}, false, "", "Super is not Command"},
      {Table, N, {}, false, "", "N alone"},
      {Table, VK_OEM_COMMA, Control, true, "settings", "Command+comma is Control+comma"},
      {Table, N, Control + TShiftState{ssShift, ssAlt}, true, "test", "all three modifiers"},
      {Table, VK_DELETE, {}, false, "", "Delete while the update handler disables the action"},
      {Filter, N, Control, true, "add", "Control+N in the edit"},
      {Filter, VK_F5, {}, true, "refresh", "F5 in the edit"},
      {Filter, VK_DELETE, {}, false, "", "Delete edits the text"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    // Cleared for each row, so an action run by an earlier row can't satisfy this one.
    Log.clear();
    EXPECT_EQ(Press(R.Target, R.Key, R.Shift), R.Consumed);
    // A row whose Ran has no characters expects an empty log, not a log with one blank entry.
    EXPECT_EQ(Log, R.Ran[0] ? std::vector<std::string>{R.Ran} : std::vector<std::string>{});
  }
  // The action is still disabled from the Delete row above. The key can run it only if OnUpdate is
  // called, and sees the new flag, before the enabled state is tested.
  Selected = true;
  Log.clear();
  EXPECT_TRUE(Press(Table, VK_DELETE));
  EXPECT_EQ(Log, std::vector<std::string>{"remove"}) << "the update runs before the shortcut is decided";

  // Update handlers run when the loop idles, and the state reaches linked controls.
  auto* RemoveButton = Add<TButton>(Form, 0, 150, 80, 25);
  RemoveButton->SetAction(Remove);
  EXPECT_EQ(RemoveButton->Caption(), "remove");
  Selected = false;
  // Reset because the key presses above ran the handler too; the count below must come from the
  // idle round alone.
  Updates = 0;
  Idle();
  // At least one, as the number of update passes in a round is not part of what is tested.
  EXPECT_GE(Updates, 1);
  EXPECT_FALSE(Remove->Enabled());
  EXPECT_FALSE(RemoveButton->Enabled());
  EXPECT_FALSE(W(RemoveButton)->Enabled);
  // No idle round follows: a caption change must reach the linked button's window at once, unlike
  // the enabled state above, which waited for the update handler.
  Remove->SetCaption("Entfernen");
  EXPECT_EQ(W(RemoveButton)->Text, "Entfernen");
}

// Three actions share a group and a fourth stands alone. Each is linked to a tool button, and the
// three also to radio menu items, so a click on one client has to travel through the action to the
// others.
TEST_F(WidgetsStdTest, GroupedAutoCheckActionsKeepOneCheckedAndTheirClientsFollow) {
  std::vector<std::string> Log;
  auto* List = new TActionList(Form);
  TAction* Views[3];
  const char* Names[] = {"table", "tiles", "route"};
  for (int I = 0; I < 3; ++I) {
    Views[I] = AddAction(List, Names[I], scCtrl | (VK_0 + 1 + I), Log);
    Views[I]->AutoCheck = true;
    Views[I]->GroupIndex = 1;
  }
  TAction* Detail = AddAction(List, "detail", scCtrl | (VK_A + ('D' - 'A')), Log);
  Detail->AutoCheck = true;
  // Checked before any client exists, so the first button can be down later only if SetAction
  // takes over the state the action already has.
  Views[0]->SetChecked(true);

  auto* Bar = Add<TToolBar>(Form, 0, 0, 400, 48);
  std::vector<TToolButton*> Buttons;
  for (TAction* A : {Views[0], Views[1], Views[2], Detail}) {
    auto* B = new TToolButton(Form);
    B->SetStyle(TToolButtonStyle::tbsCheck);
    // The three view buttons are grouped; the detail button stays out, so pressing it leaves the
    // chosen view alone.
    B->SetGrouped(A != Detail);
    B->SetParent(Bar);
    B->SetAction(A);
    Buttons.push_back(B);
  }
  auto* Menu = new TMainMenu(Form);
  auto* ViewItem = new TMenuItem(Form);
  Menu->Items().Add(ViewItem);
  std::vector<TMenuItem*> Items;
  for (TAction* A : Views) {
    auto* I = new TMenuItem(Form);
    I->SetRadioItem(true);
    I->SetAction(A);
    ViewItem->Add(I);
    Items.push_back(I);
  }
  Form->SetMenu(Menu);
  Form->ShowForm();

  EXPECT_TRUE(Buttons[0]->Down());
  Items[2]->Click();
  // One entry: the click runs its own action once, and unchecking the table action in the same
  // group does not execute that one.
  EXPECT_EQ(Log, std::vector<std::string>{"route"});
  EXPECT_TRUE(Views[2]->Checked());
  EXPECT_FALSE(Views[0]->Checked());
  EXPECT_TRUE(Items[2]->Checked());
  EXPECT_FALSE(Items[0]->Checked());
  EXPECT_TRUE(Buttons[2]->Down());
  EXPECT_FALSE(Buttons[0]->Down());

  // A click on the tool bar reaches the button under the pointer.
  Bar->SetButtonSize(60, 48);
  // With buttons 60 wide, x = 90 is the middle of the second button, which covers 60 to 119, so
  // the tiles action must run. A click takes both the press and the release.
  Bar->DispatchMouseDown(TMouseButton::mbLeft, {}, 60 + 30, 20);
  Bar->DispatchMouseUp(TMouseButton::mbLeft, {}, 60 + 30, 20);
  EXPECT_EQ(Log.back(), "tiles");
  EXPECT_TRUE(Buttons[1]->Down());
  EXPECT_FALSE(Buttons[2]->Down());
  // Tool items stand in the order the buttons were added: the views at 0 to 2, the detail button
  // at 3.
  EXPECT_TRUE(W(Bar)->ToolItems[1].Down);
  EXPECT_FALSE(W(Bar)->ToolItems[2].Down);

  // The single auto-check action toggles; the user's tool click arrives by position.
  Bar->NativeItemSelected(3);
  EXPECT_TRUE(Detail->Checked());
  // The second run of the same action, this time by its shortcut sent to the form, has to undo the
  // check that the tool click set.
  EXPECT_TRUE(Press(Form, VK_A + ('D' - 'A'), {ssCtrl, ssMeta}));
  EXPECT_FALSE(Detail->Checked());
  EXPECT_FALSE(Buttons[3]->Down());
  EXPECT_FALSE(W(Bar)->ToolItems[3].Down);

  // Freeing an action leaves its clients standing.
  delete Views[0];
  EXPECT_EQ(Buttons[0]->Action(), nullptr);
  EXPECT_EQ(Items[0]->Action(), nullptr);
  Items[0]->Click();
}

// The test edits a shown menu in place and uses the window's build counter to tell a queued
// rebuild from an immediate one. The later steps rely on the item positions the earlier ones leave
// behind.
TEST_F(WidgetsStdTest, MenuTreesChangeAtRunTimeAndTheMenuBarIsRebuiltOnce) {
  std::vector<std::string> Log;
  auto* Menu = new TMainMenu(Form);
  auto* File = new TMenuItem(Form);
  File->SetCaption("&File");
  Menu->Items().Add(File);
  auto* List = new TActionList(Form);
  TAction* AddHost = AddAction(List, "Add", scCtrl | (VK_A + ('N' - 'A')), Log);
  auto* AddItem = new TMenuItem(Form);
  AddItem->SetAction(AddHost);
  EXPECT_EQ(AddItem->Caption(), "Add");
  EXPECT_EQ(AddItem->ShortCut(), scCtrl | (VK_A + ('N' - 'A')));
  AddItem->SetCaption("Add Host...");  // the layout's own caption stays until the action's changes
  File->Add(AddItem);
  auto* Anchor = new TMenuItem(Form);
  Anchor->SetCaption("Import Configuration...");
  File->Add(Anchor);
  auto* ExitItem = new TMenuItem(Form);
  ExitItem->SetCaption("Exit");
  ExitItem->SetShortCut(scCtrl | (VK_A + ('Q' - 'A')));
  ExitItem->OnClick = [&](TComponent*) { Log.push_back("exit"); };
  File->Add(ExitItem);
  Form->SetMenu(Menu);
  Form->ShowForm();
  EXPECT_EQ(W(Form)->MenuBar, &Menu->Items());
  // Taken after the form is shown, so that the builds caused by showing it don't count.
  const int Builds = W(Form)->MenuBarBuilds;

  // Recent files go after the anchor; many changes make one rebuild, after the handler.
  auto* Line = new TMenuItem(Form);
  Line->SetCaption("-");
  // File holds Add, Import and Exit at 0 to 2, so the line goes to 2 and pushes Exit down.
  File->Insert(Anchor->MenuIndex() + 1, Line);
  for (int I = 0; I < 3; ++I) {
    auto* Recent = new TMenuItem(Form);
    Recent->SetCaption(std::to_string(I + 1) + " config.db");
    Recent->Tag = I;
    // The line sits at 2, so the entries land at 3, 4 and 5 in the order of I. Without adding I,
    // each would go in before the last and the list would be reversed. Exit ends at 6, making
    // seven items.
    File->Insert(Line->MenuIndex() + 1 + I, Recent);
  }
  EXPECT_TRUE(Line->IsLine());
  EXPECT_EQ(File->Count(), 7);
  EXPECT_EQ(File->Items(3)->Caption(), "1 config.db");
  EXPECT_EQ(ExitItem->MenuIndex(), 6);
  // Four inserts and still no rebuild: it waits for the message loop, which the next line runs.
  EXPECT_EQ(W(Form)->MenuBarBuilds, Builds);
  App->ProcessMessages();
  EXPECT_EQ(W(Form)->MenuBarBuilds, Builds + 1);
  // The items behind move up, so position 3 now holds the second recent file.
  File->Delete(3);
  EXPECT_EQ(File->Count(), 6);
  EXPECT_EQ(File->Items(3)->Caption(), "2 config.db");
  // Destroying an item directly must also take it out of its parent's list, leaving no dangling
  // entry.
  delete File->Items(3);
  EXPECT_EQ(File->Count(), 5);

  // A caption change shows at once; the action's caption reaches the item.
  const int Changes = Backend->MenuItemChanges;
  // The item has had a caption of its own since it was set above; a change on the action's side
  // replaces it.
  AddHost->SetCaption("Hinzufügen");
  EXPECT_EQ(AddItem->Caption(), "Hinzufügen");
  EXPECT_GT(Backend->MenuItemChanges, Changes);

  // Shortcuts of items without an action; disabled items do nothing.
  EXPECT_TRUE(Press(Form, VK_A + ('Q' - 'A'), {ssCtrl, ssMeta}));
  EXPECT_TRUE(Press(Form, VK_A + ('N' - 'A'), {ssCtrl, ssMeta}));
  // The second entry is still the old caption, because the handler stored it when the action was
  // made.
  EXPECT_EQ(Log, (std::vector<std::string>{"exit", "Add"}));
  ExitItem->SetEnabled(false);
  // A disabled item leaves the key unconsumed, so it stays free for others, and a direct click on
  // it does nothing either.
  EXPECT_FALSE(Press(Form, VK_A + ('Q' - 'A'), {ssCtrl, ssMeta}));
  ExitItem->Click();
  EXPECT_EQ(Log.size(), 2u);

  // Radio items of one group under one parent: one checked.
  auto* Small = new TMenuItem(Form);
  auto* Large = new TMenuItem(Form);
  for (TMenuItem* I : {Small, Large}) {
    I->SetRadioItem(true);
    I->AutoCheck = true;
    File->Add(I);
  }
  // Small is checked first so that the click on Large has something to uncheck.
  Small->Click();
  Large->Click();
  EXPECT_TRUE(Large->Checked());
  EXPECT_FALSE(Small->Checked());

  // The menu going away takes the bar with it.
  File->Clear();
  EXPECT_EQ(File->Count(), 0);
  // The window's MenuBar points at this menu's own Items. It must be cleared during the delete, as
  // no message loop runs before the checks and a queued rebuild would come too late.
  delete Menu;
  EXPECT_EQ(Form->Menu(), nullptr);
  EXPECT_EQ(W(Form)->MenuBar, nullptr);
}

// Items whose captions mark no accelerator get one of their own among their siblings: word starts
// first, in menu order, around the keys other items mark themselves; letters of Latin, Greek and
// Cyrillic script count, and a caption without a free one of its own gets a Latin letter after it.
TEST_F(WidgetsStdTest, MenuItemsWithoutAMarkGetAnAccessKeyOfTheirOwn) {
  // Captions are in menu order and Shown matches them by position. Order decides: in the last case
  // "a" takes A, "A" has no other letter and gets B in brackets, and so "b" finds its own letter
  // gone and gets C.
  struct TCase {
    std::vector<std::string> Captions;
    std::vector<std::string> Shown;
    const char* Why;
  } Cases[] = {
      {{"File", "View", "Help"}, {"&File", "&View", "&Help"}, "first letters"},
      {{"Pause Monitoring", "Resume Monitoring", "Remove"},
       {"&Pause Monitoring", "&Resume Monitoring", "R&emove"},
       "a taken first letter: the next word start, then any letter"},
      {{"Tags", "Trace Route", "Table"}, {"&Tags", "Trace &Route", "T&able"}, "word starts before other letters"},
      {{"Add", "E&xit", "Export"}, {"&Add", "E&xit", "&Export"}, "an item's own mark stays and is kept free"},
      {{"Edit", "&Export"}, {"E&dit", "&Export"}, "a mark below is kept free too"},
      {{"R&&D", "Rules"}, {"&R&&D", "R&ules"}, "a literal ampersand is no mark"},
      {{"Файл", "Вид"}, {"&Файл", "&Вид"}, "Cyrillic letters"},
      {{"Αρχείο", "ανάλυση"}, {"&Αρχείο", "α&νάλυση"}, "Greek letters, case folded"},
      {{"ファイル", "1 config.db"}, {"ファイル(&A)", "&1 config.db"},
       "a script without keyboard letters: a free Latin letter in brackets after it"},
      {{"設定...", "設定", "Settings"}, {"設定(&A)...", "設定(&B)", "&Settings"}, "the brackets before an ellipsis"},
      {{"a", "A", "-", "b"}, {"&a", "A(&B)", "-", "b(&C)"}, "no letter of its own left; separators as they are"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TPopupMenu Menu(nullptr);
    for (const std::string& Caption : C.Captions) {
      auto* Item = new TMenuItem(nullptr);
      Item->SetCaption(Caption);
      Menu.Items().Add(Item);
    }
    std::vector<std::string> Shown;
    // Captions are read only after all the items are in, since marks on later siblings count too:
    // "Edit" becomes "E&dit" because the "&Export" below it holds E.
    for (int32_t I = 0; I < Menu.Items().Count(); ++I) Shown.push_back(AccessKeyCaption(*Menu.Items().Items(I)));
    EXPECT_EQ(Shown, C.Shown);
  }
}

TEST_F(WidgetsStdTest, ARightClickShowsThePopupMenuOfTheControl) {
  auto* Table = Add<TFocusable>(Form, 10, 20, 100, 100);
  auto* Popup = new TPopupMenu(Form);
  auto* Item = new TMenuItem(Form);
  Item->SetCaption("Pause Monitoring");
  Popup->Items().Add(Item);
  Table->SetPopupMenu(Popup);
  Form->ShowForm();
  // The point is relative to the table, while the backend records screen coordinates; hence the
  // conversion in the check below.
  Table->DispatchMouseDown(TMouseButton::mbRight, {}, 5, 6);
  Table->DispatchMouseUp(TMouseButton::mbRight, {}, 5, 6);
  EXPECT_EQ(Backend->LastPopup, &Popup->Items());
  EXPECT_EQ(Backend->LastPopupAt, Table->ClientToScreen(TPoint{5, 6}));
  EXPECT_EQ(Popup->PopupComponent, Table);
  delete Popup;
  EXPECT_EQ(Table->PopupMenu(), nullptr);
  // The release must find no menu rather than the freed one; getting through this call is the
  // check.
  Table->DispatchMouseUp(TMouseButton::mbRight, {}, 5, 6);
}

// One dialog is shown modally several times, each time closed by a different kind of input.
// OkClicks runs on through all of them, which shows whether a later round reached the OK button by
// mistake.
TEST_F(WidgetsStdTest, ButtonsEndModalDialogsWithTheirResultUnlessTheHandlerKeepsThemOpen) {
  auto* Dialog = App->CreateForm<TForm>();
  auto* Name = new TEdit(Dialog);
  Name->SetParent(Dialog);
  auto* Ok = new TButton(Dialog);
  Ok->SetParent(Dialog);
  Ok->SetCaption("OK");
  Ok->SetDefault(true);
  Ok->ModalResult = mrOK;
  auto* Cancel = new TButton(Dialog);
  Cancel->SetParent(Dialog);
  // Default and Cancel choose the button that Return and Escape press; ModalResult is the separate
  // value with which that button ends the dialog.
  Cancel->Cancel = true;
  Cancel->ModalResult = mrCancel;
  int OkClicks = 0;
  Ok->OnClick = [&](TComponent*) {
    // The first press finds the name empty and keeps the dialog open.
    if (++OkClicks == 1) Dialog->ModalResult = mrNone;
  };

  const auto Run = [&](std::function<void()> Input) {
    // Queued before ShowModal, because that call doesn't return until the dialog closes; the input
    // runs from inside its loop.
    App->QueueAsyncCall(this, std::move(Input));
    return Dialog->ShowModal();
  };
  EXPECT_EQ(Run([&] {
              EXPECT_TRUE(Press(Name, VK_RETURN));
              EXPECT_EQ(Dialog->ModalResult, mrNone);
              // The second Return is queued from within the first round, so it arrives in a later
              // turn of the same modal loop, which must still be running.
              App->QueueAsyncCall(this, [&] { Press(Name, VK_RETURN); });
            }),
            mrOK);
  EXPECT_EQ(OkClicks, 2);
  EXPECT_TRUE(W(Ok)->DefaultButton);
  EXPECT_EQ(Run([&] { Press(Name, VK_ESCAPE); }), mrCancel);
  // Return on a focused button presses that button, not the default one.
  EXPECT_EQ(Run([&] {
              Cancel->SetFocus();
              Press(Cancel, VK_RETURN);
            }),
            mrCancel);
  EXPECT_EQ(Run([&] { Cancel->NativeClicked(); }), mrCancel);
  // A disabled default button ignores Return.
  Ok->SetEnabled(false);
  EXPECT_EQ(Run([&] {
              EXPECT_FALSE(Press(Name, VK_RETURN));
              // The ignored Return leaves the dialog open, so it is closed here to let ShowModal
              // return. Closing without a chosen result counts as mrCancel.
              Dialog->Close();
            }),
            mrCancel);
  EXPECT_EQ(OkClicks, 2);
}

TEST_F(WidgetsStdTest, EditsFireOnChangeForTypedAndProgrammaticTextAndPushOnlyTheirOwnChanges) {
  auto* Edit = Add<TEdit>(Form, 8, 8, 250, 25);
  std::vector<std::string> Changes;
  Edit->OnChange = [&](TComponent*) { Changes.push_back(Edit->Text()); };
  Edit->SetTextHint("Quick filter");
  // Set before the form is shown: the change event fires now, and the window has to receive the
  // text when it is created.
  Edit->SetText("before");
  Form->ShowForm();
  EXPECT_EQ(W(Edit)->Text, "before");
  EXPECT_EQ(W(Edit)->TextHint, "Quick filter");
  Edit->SetText("www");
  EXPECT_EQ(W(Edit)->Text, "www");
  W(Edit)->Text = "native";  // what the native field shows while the user types
  // The user's path: the control takes over the text and fires OnChange once. Setting the same
  // text again below must be recognised as no change.
  Edit->NativeTextChanged("native");
  EXPECT_EQ(Edit->Text(), "native");
  Edit->SetText("native");
  EXPECT_EQ(Changes, (std::vector<std::string>{"before", "www", "native"})) << "no event without a change";
  Edit->SetPasswordChar('*');
  Edit->SelectAll();
  EXPECT_EQ(W(Edit)->PasswordChar, '*');
  // Selecting everything reaches the window as length -1, not as the 6 characters of the text.
  EXPECT_EQ(W(Edit)->SelLength, -1);
}

TEST_F(WidgetsStdTest, CombosFireOnChangeOnlyForTheUsersChoice) {
  auto* Combo = Add<TComboBox>(Form, 8, 8, 200, 25);
  Combo->Style = TComboBoxStyle::csDropDownList;
  int Changes = 0;
  Combo->OnChange = [&](TComponent*) { ++Changes; };
  Combo->Items().BeginUpdate();
  for (const char* S : {"English", "Deutsch", "Français"}) Combo->Items().Add(S);
  Combo->Items().EndUpdate();
  Form->ShowForm();
  EXPECT_EQ(W(Combo)->Items, (std::vector<std::string>{"English", "Deutsch", "Français"}));
  Combo->SetItemIndex(1);
  EXPECT_EQ(Combo->Text(), "Deutsch");
  EXPECT_EQ(W(Combo)->ItemIndex, 1);
  // The valid positions are 0 to 2; a larger one clears the choice instead of keeping the old
  // entry.
  Combo->SetItemIndex(7);
  EXPECT_EQ(Combo->ItemIndex(), -1) << "out of range means none";
  EXPECT_EQ(Changes, 0);
  Combo->NativeItemSelected(2);
  EXPECT_EQ(Combo->ItemIndex(), 2);
  EXPECT_EQ(Combo->Text(), "Français");
  EXPECT_EQ(Changes, 1);
  // Entry 2 is the chosen one. Removing it clears the choice but fires no event, as the count
  // checked after the next call is still 1.
  Combo->Items().Delete(2);
  EXPECT_EQ(Combo->ItemIndex(), -1) << "the chosen entry went";
  EXPECT_EQ(W(Combo)->Items.size(), 2u);
  // Two entries are left, so position 5 is ignored and no event follows.
  Combo->NativeItemSelected(5);
  EXPECT_EQ(Changes, 1);

  auto* Host = Add<TComboBox>(Form, 8, 40, 200, 25);
  Host->Items().Add("192.0.2.1");
  int HostChanges = 0;
  Host->OnChange = [&](TComponent*) { ++HostChanges; };
  // This combo keeps the default style and accepts typed text. Text that matches no entry gives
  // position -1, and text equal to an entry, as below, selects it; both are user changes and fire
  // the event.
  Host->NativeTextChanged("127.0.0.1");
  EXPECT_EQ(Host->Text(), "127.0.0.1");
  EXPECT_EQ(Host->ItemIndex(), -1);
  Host->NativeTextChanged("192.0.2.1");
  EXPECT_EQ(Host->ItemIndex(), 0);
  EXPECT_EQ(HostChanges, 2);
}

TEST_F(WidgetsStdTest, CheckBoxesRadioGroupsAndSpinEditsKeepTheirValues) {
  auto* Check = Add<TCheckBox>(Form, 8, 8, 100, 20);
  std::vector<std::string> Log;
  Check->OnChange = [&](TComponent*) { Log.push_back(Check->Checked() ? "on" : "off"); };
  Check->OnClick = [&](TComponent*) { Log.push_back("click"); };
  Form->ShowForm();
  // A change in code fires OnChange alone; the user's change on the next line fires OnChange and
  // then OnClick, which gives the three log entries.
  Check->SetChecked(true);
  Check->NativeCheckedChanged(false);
  EXPECT_EQ(Log, (std::vector<std::string>{"on", "off", "click"}));
  EXPECT_FALSE(W(Check)->Checked);

  auto* Group = Add<TPanel>(Form, 0, 100, 200, 100);
  auto* Other = Add<TPanel>(Form, 0, 200, 200, 100);
  auto* A = Add<TRadioButton>(Group, 0, 0, 100, 20);
  auto* B = Add<TRadioButton>(Group, 0, 20, 100, 20);
  auto* C = Add<TRadioButton>(Other, 0, 0, 100, 20);
  // A and C can be checked together because they have different parents. The user's choice of B
  // then has to clear A, in the control and in its window, without touching C.
  A->SetChecked(true);
  C->SetChecked(true);
  B->NativeCheckedChanged(true);
  EXPECT_FALSE(A->Checked());
  EXPECT_FALSE(W(A)->Checked);
  EXPECT_TRUE(B->Checked());
  EXPECT_TRUE(C->Checked()) << "another parent is another group";

  auto* Spin = Add<TSpinEdit>(Form, 8, 40, 80, 25);
  std::vector<int32_t> Values;
  Spin->OnChange = [&](TComponent*) { Values.push_back(Spin->Value()); };
  // The value starts below 1, so raising the minimum already moves it and causes the first entry
  // in Values.
  Spin->SetMinValue(1);
  Spin->SetMaxValue(10000);
  Spin->SetIncrement(10);
  Spin->SetValue(50);
  Spin->SetValue(0);  // clamps to the minimum
  Spin->SetValue(20000);
  EXPECT_EQ(W(Spin)->SpinMin, 1);
  EXPECT_EQ(W(Spin)->SpinMax, 10000);
  EXPECT_EQ(W(Spin)->SpinIncrement, 10);
  // Native values are checked too: 70000 clamps to 10000, which is already the value, so there is
  // no event; NaN is dropped; 499.6 rounds to 500.
  Spin->NativeValueChanged(70000.0);
  Spin->NativeValueChanged(std::numeric_limits<double>::quiet_NaN());
  Spin->NativeValueChanged(499.6);
  // Lowering the maximum pulls the current 500 down to 300 and fires the event once more.
  Spin->SetMaxValue(300);
  EXPECT_EQ(Values, (std::vector<int32_t>{1, 50, 1, 10000, 500, 300}));
  EXPECT_EQ(W(Spin)->Value, 300);
}

TEST_F(WidgetsStdTest, PagesSwitchInCodeWithoutAnEventAndByTheUserWithOne) {
  auto* Book = Add<TPageControl>(Form, 0, 0, 400, 300);
  int Changes = 0;
  Book->OnChange = [&](TComponent*) { ++Changes; };
  std::vector<TTabSheet*> Pages;
  for (const char* Caption : {"General", "Alerts", "Appearance"}) {
    auto* P = new TTabSheet(Form);
    P->SetCaption(Caption);
    P->SetPageControl(Book);
    Pages.push_back(P);
  }
  Form->ShowForm();
  EXPECT_EQ(Book->ActivePageIndex(), 0) << "the first page added";
  EXPECT_EQ(W(Book)->Items, (std::vector<std::string>{"General", "Alerts", "Appearance"}));
  EXPECT_TRUE(Pages[0]->Visible());
  EXPECT_FALSE(Pages[1]->Visible());
  EXPECT_EQ(Pages[0]->BoundsRect(), Book->ClientRect()) << "pages fill the page area";
  EXPECT_LT(Book->ClientHeight(), Book->Height()) << "the tabs take their strip";
  Book->SetActivePageIndex(2);
  EXPECT_EQ(W(Book)->ItemIndex, 2);
  EXPECT_TRUE(Pages[2]->Visible());
  EXPECT_FALSE(Pages[0]->Visible());
  // Unlike the combo box, a position out of range is ignored here and the active page stays.
  Book->SetActivePageIndex(9);
  EXPECT_EQ(Book->ActivePage(), Pages[2]);
  EXPECT_EQ(Changes, 0);
  Book->NativeItemSelected(1);
  EXPECT_EQ(Book->ActivePage(), Pages[1]);
  EXPECT_EQ(Changes, 1);
  Pages[0]->SetCaption("Allgemein");
  EXPECT_EQ(W(Book)->Items[0], "Allgemein");

  // Without tabs their strip goes back to the page area, so the active page must be laid out again
  // to the full 400 by 300.
  Book->SetShowTabs(false);
  EXPECT_FALSE(W(Book)->ShowTabs);
  EXPECT_EQ(Book->ClientRect(), (TRect{0, 0, 400, 300}));
  EXPECT_EQ(Pages[1]->BoundsRect(), (TRect{0, 0, 400, 300}));
  // The active page goes, leaving two. Its successor must become active and visible, or the
  // control would point to a freed page.
  delete Pages[1];
  EXPECT_EQ(Book->PageCount(), 2);
  EXPECT_EQ(Book->ActivePage(), Pages[2]) << "the next page takes over";
  EXPECT_TRUE(Pages[2]->Visible());
  // The user's tab choice with a native page area of its own.
  Book->SetNativePageSize(396, 260);
  EXPECT_EQ(Pages[2]->BoundsRect(), (TRect{0, 0, 396, 260}));
}

TEST_F(WidgetsStdTest, TheSplitterResizesTheBottomPanelWithinLimitsAndStaysAboveIt) {
  auto* Main = Add<TPanel>(Form, 0, 0, 400, 300);
  Main->SetAlign(TAlign::alClient);
  auto* Views = Add<TPageControl>(Main, 0, 0, 10, 10);
  Views->SetAlign(TAlign::alClient);
  auto* Detail = Add<TPanel>(Main, 0, 0, 400, 100);
  Detail->SetAlign(TAlign::alBottom);
  auto* Splitter = Add<TSplitter>(Main, 0, 0, 400, 5);
  Splitter->SetAlign(TAlign::alBottom);
  Splitter->SetHeight(5);
  Form->ShowForm();
  // The panel takes 200 to 300 of the height, the bar the 5 above it, and the views are left with
  // 0 to 195.
  EXPECT_EQ(Detail->BoundsRect(), (TRect{0, 200, 400, 300}));
  EXPECT_EQ(Splitter->BoundsRect(), (TRect{0, 195, 400, 200}));
  EXPECT_EQ(Splitter->FindResizeControl(), Detail);

  // Each row starts where the one before ended: 100 grows to 150, shrinks to 110, stops at 30, and
  // then grows to 265, which is 300 less the bar's 5 and the 30 kept for the views.
  const struct {
    int32_t DragBy;
    int32_t Height;
    const char* Why;
  } Rows[] = {
      {-50, 150, "up 50 grows the panel"},
      {40, 110, "down 40 shrinks it"},
      {500, 30, "never below MinSize"},
      {-500, 300 - 5 - 30, "the views keep MinSize"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    const int32_t Top0 = Splitter->Top();
    Splitter->DispatchMouseDown(TMouseButton::mbLeft, {}, 10, 2);
    // Two steps: the bar moves under the pointer in between.
    const int32_t Half = R.DragBy / 2;
    Splitter->DispatchMouseMove({ssLeft}, 10, 2 + Half);
    // Mouse positions are relative to the bar, so the distance it has already moved is taken off.
    // In the first row the bar goes from 195 to 170, and y becomes 2 - 50 + 25 = -23; from 170
    // that is 147, exactly 50 above the starting point 197.
    Splitter->DispatchMouseMove({ssLeft}, 10, 2 + R.DragBy - (Splitter->Top() - Top0));
    Splitter->DispatchMouseUp(TMouseButton::mbLeft, {}, 10, 2);
    EXPECT_EQ(Detail->Height(), R.Height);
    EXPECT_EQ(Splitter->Top() + Splitter->Height(), Detail->Top());
    EXPECT_EQ(Views->Top() + Views->Height(), Splitter->Top());
  }
  // Hidden and shown again, it still sits between the views and the panel.
  Detail->Hide();
  Splitter->Hide();
  EXPECT_EQ(Views->Height(), 300);
  // The bar comes back before the panel, so for a moment it sits alone at the bottom. Showing the
  // panel must put it beneath the bar, not above.
  Splitter->Show();
  Detail->Show();
  EXPECT_EQ(Splitter->Top() + 5, Detail->Top());
  EXPECT_EQ(Detail->Top() + Detail->Height(), 300);
}

TEST_F(WidgetsStdTest, ImageListsServeEveryWidthFromBitmapsAndPngs) {
  auto* Images = new TImageList(Form);
  int Changes = 0;
  Images->RegisterChanges(this, [&] { ++Changes; });
  // A 16-px image: left half opaque red, right half transparent.
  std::vector<uint8_t> Pixels(16 * 16 * 4, 0);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 8; ++X) {
      // Four bytes a pixel in the order blue, green, red, alpha: setting bytes 2 and 3 gives
      // opaque red, and the rest stays transparent.
      uint8_t* P = &Pixels[static_cast<size_t>(Y * 16 + X) * 4];
      P[2] = 255;
      P[3] = 255;
    }
  TBitmap Red;
  // The buffer is moved into the bitmap, so later checks compare with Red.Pixels() and not with
  // Pixels.
  Red.LoadFromRawImage(16, 16, std::move(Pixels));
  EXPECT_EQ(Images->Add(Red), 0);
  // Scaled from 16 to 24, the edge between the halves moves from 8 to 12. The samples at 2, 5 and
  // 21 keep well clear of it.
  const TBitmap* Big = Images->Resolution(0, 24);
  ASSERT_NE(Big, nullptr);
  EXPECT_EQ(Big->Width(), 24);
  EXPECT_EQ(Big->Height(), 24);
  const auto At = [](const TBitmap* B, int X, int Y) { return &B->Pixels()[static_cast<size_t>(Y * B->Width() + X) * 4]; };
  EXPECT_EQ(At(Big, 2, 12)[2], 255);
  EXPECT_EQ(At(Big, 2, 12)[3], 255);
  EXPECT_EQ(At(Big, 5, 12)[1], 0) << "no colour from the transparent half";
  EXPECT_EQ(At(Big, 21, 12)[3], 0);
  // Two requests for one width must return the same bitmap, not a fresh copy each time.
  EXPECT_EQ(Images->Resolution(0, 16), Images->Resolution(0, 16));
  EXPECT_EQ(Images->Resolution(0, 16)->Pixels(), Red.Pixels()) << "an exact resolution as it is";
  EXPECT_EQ(Images->Resolution(1, 16), nullptr);
  EXPECT_EQ(Images->Resolution(0, 0), nullptr);

  // A PNG with straight alpha comes back straight.
  std::vector<uint8_t> Rgba = {10, 20, 30, 128, 200, 100, 50, 255, 0, 0, 0, 0, 1, 2, 3, 4};
  std::vector<uint8_t> Png;
  std::string Error;
  ASSERT_TRUE(EncodePngRGBA(Rgba.data(), 2, 2, 8, Png, Error)) << Error;
  EXPECT_EQ(Images->AddPng(Png), 1);
  const TBitmap* Small = Images->Resolution(1, 2);
  ASSERT_NE(Small, nullptr);
  // The source bytes are red first and the bitmap's are blue first, so 30 is expected at 0 and 10
  // at 2. The tolerance allows for rounding; colours left multiplied by the alpha of 128 would
  // show about 15 here.
  EXPECT_NEAR(Small->Pixels()[0], 30, 2);
  EXPECT_NEAR(Small->Pixels()[2], 10, 2);
  EXPECT_EQ(Small->Pixels()[3], 128);
  const std::vector<uint8_t> Garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_THROW(Images->AddPng(Garbage), EComponentError);
  EXPECT_THROW(Images->AddPng(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}), EComponentError);
  EXPECT_THROW(Images->Add(TBitmap{}), EComponentError);
  EXPECT_EQ(Images->Count(), 2);
  // One notice for each image that went in; the three rejected ones changed neither the count nor
  // the listeners.
  EXPECT_EQ(Changes, 2);

  // The tool bar asks for its own width and hears changes.
  auto* Bar = Add<TToolBar>(Form, 0, 0, 300, 48);
  Bar->SetImages(Images);
  Bar->SetImagesWidth(24);
  Bar->SetShowCaptions(true);
  auto* Button = new TToolButton(Form);
  Button->SetParent(Bar);
  Button->SetCaption("Add");
  Button->SetImageIndex(0);
  Form->ShowForm();
  ASSERT_EQ(W(Bar)->ToolItems.size(), 1u);
  EXPECT_EQ(W(Bar)->ToolItems[0].Caption, "Add");
  ASSERT_NE(W(Bar)->ToolItems[0].Image, nullptr);
  EXPECT_EQ(W(Bar)->ToolItems[0].Image->Width(), 24);
  const int Pushes = W(Bar)->ToolItemPushes;
  // The bar's item holds a pointer to one of the list's bitmaps. The change notice must make the
  // bar push its items again, with no image, before that pointer is used.
  Images->Clear();
  EXPECT_GT(W(Bar)->ToolItemPushes, Pushes);
  EXPECT_EQ(W(Bar)->ToolItems[0].Image, nullptr);
  delete Images;
  EXPECT_EQ(Bar->Images(), nullptr);
}

TEST_F(WidgetsStdTest, FileDialogsAskWithTheFiltersAndMessageDialogsWithTheirButtons) {
  // The text is read as pairs of name and pattern; the last name has no pattern and is left out.
  EXPECT_EQ(ParseDialogFilter("Text files (*.txt;*.csv)|*.txt;*.csv|All files|*|Broken"),
            (std::vector<std::pair<std::string, std::string>>{{"Text files (*.txt;*.csv)", "*.txt;*.csv"},
                                                               {"All files", "*"}}));
  TSaveDialog Save(Form);
  Save.Title = "Export Configuration";
  Save.Filter = "Hostwatch configuration (*.db)|*.db|All files|*";
  // The dialog counts filters from 1 and the request from 0: this 2 arrives as 1, and the
  // handler's answer of 0 comes back as 1.
  Save.FilterIndex = 2;
  Save.DefaultExt = "db";
  Save.FileName = "hostwatch.db";
  TFileDialogRequest Seen;
  std::string Answer = "/tmp/export";
  Backend->FileDialogHandler = [&](TFileDialogRequest& R) {
    // Copied before the answer is written in, so the checks see what the dialog asked for.
    Seen = R;
    R.FileName = Answer;
    R.FilterIndex = 0;
    return true;
  };
  ASSERT_TRUE(Save.Execute());
  EXPECT_EQ(Seen.Kind, TFileDialogKind::fdSave);
  EXPECT_EQ(Seen.Title, "Export Configuration");
  EXPECT_EQ(Seen.FilterIndex, 1);
  EXPECT_EQ(Seen.FileName, "hostwatch.db");
  EXPECT_EQ(Save.FileName, "/tmp/export.db") << "the default extension is added";
  EXPECT_EQ(Save.FilterIndex, 1);
  // The file name has an extension of its own, so the default one is not added.
  Answer = "/tmp/v1.2/export.cfg";
  ASSERT_TRUE(Save.Execute());
  EXPECT_EQ(Save.FileName, "/tmp/v1.2/export.cfg");
  Answer = "/tmp/.hidden/file";
  ASSERT_TRUE(Save.Execute());
  EXPECT_EQ(Save.FileName, "/tmp/.hidden/file.db") << "a dot in a folder name is no extension";

  TOpenDialog Open(Form);
  // Without a handler the backend answers as if the user had cancelled, and the dialog's file name
  // must stay untouched.
  Backend->FileDialogHandler = nullptr;
  Open.FileName = "keep";
  EXPECT_FALSE(Open.Execute()) << "cancelled";
  EXPECT_EQ(Open.FileName, "keep");

  TMessageDialogRequest Asked;
  Backend->MessageDialogHandler = [&](const TMessageDialogRequest& R) {
    Asked = R;
    // Answers with the default button, which is Yes here, while closing the box would give No.
    return R.DefaultResult;
  };
  App->Title = "Hostwatch";
  EXPECT_EQ(MessageDlg("Remove the selected host?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0),
            mrYes);
  EXPECT_EQ(Asked.Title, "Hostwatch");
  EXPECT_EQ(Asked.Buttons, (std::vector<std::pair<std::string, int32_t>>{{"&Yes", mrYes}, {"&No", mrNo}}));
  EXPECT_EQ(Asked.CancelResult, mrNo);
  App->Title.clear();
  Backend->MessageDialogHandler = nullptr;
  EXPECT_EQ(MessageDlg("Disk full", TMsgDlgType::mtError, {}, 0), mrOK) << "closing an OK box answers OK";
}

}  // namespace
