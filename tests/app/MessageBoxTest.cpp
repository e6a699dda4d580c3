// The message box on the headless back end: its buttons, default and cancel choices, the answer
// a closed window gives, the validator's refusal and the message coming back, the sizing within
// the work area (wider first, then scrolling), the copied text and the links it opens.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.MessageBox.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"

namespace {

// Drives message boxes without a user: most tests build a TfmBox straight from a TBoxSpec, click
// its buttons or set its controls, and read the answer back from BoxResult() with no modal loop
// running. Tests that measure call Settle() first, and the work area must already be set by then,
// since it limits the size. The last two tests go through ShowBox and the short forms, answered by
// a callback or by a queued key press. Global texts and hooks live in BoxSetup(), so they are set
// before a box is built and reset after each test.
class MessageBoxTest : public THeadlessAppTest {
 protected:
  // The size checks are worked out from this area: 1280 leaves room for the widest body, 720, and
  // 800 gives its height limit.
  void SetUp() override {
    StartApp(800, 600);
    Backend->ScreenWorkArea = TRect{0, 0, 1280, 800};
  }
  // BoxSetup() hands out a reference to state that outlives the fixture. Without the reset, one
  // test's translation, suffix or title would change the captions seen by the next.
  void TearDown() override {
    BoxSetup() = TBoxSetup{};
    THeadlessAppTest::TearDown();
  }
  static std::vector<std::string> Captions(const TfmBox& Box) {
    std::vector<std::string> Out;
    for (TButton* B : Box.ChoiceButtons()) Out.push_back(B->Caption());
    return Out;
  }
  HwTestSupport::TRealBoxes RealBoxes;
};

TEST_F(MessageBoxTest, ButtonsDefaultAndCancelFollowTheSpec) {
  struct TRow {
    const char* Name;
    TBoxStrings Buttons;
    bool WithInput;
    int32_t Default, Cancel;
    std::vector<std::string> Captions;
    int32_t WantDefault, WantCancel;
  };
  // Three buttons have the valid indexes 0 to 2, so a default of 7 becomes 0 and a cancel of -3
  // becomes 2. Asking for 0 and 0 moves the cancel to 2, since default and cancel share a button
  // only when there is just one. The last row shows that cancel may stand before default.
  const TRow Rows[] = {
      {"no buttons: one OK, default and cancel", {}, false, -1, -1, {"OK"}, 0, 0},
      {"inputs without buttons: OK and Cancel", {}, true, -1, -1, {"OK", "Cancel"}, 0, 1},
      {"0 and 0 of three: the last cancels", {"A", "B", "C"}, false, 0, 0, {"A", "B", "C"}, 0, 2},
      {"out of range: first and last", {"A", "B", "C"}, false, 7, -3, {"A", "B", "C"}, 0, 2},
      {"as given", {"A", "B", "C"}, false, 1, 0, {"A", "B", "C"}, 1, 0},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    TBoxSpec Spec = BoxSpec(TBoxKind::bkQuestion, "Title", "Text");
    Spec.Buttons = R.Buttons;
    Spec.DefaultButton = R.Default;
    Spec.CancelButton = R.Cancel;
    if (R.WithInput) Spec.Inputs = {TBoxInput{"Name", "first", false}};
    TfmBox Box(Spec, {}, nullptr);
    EXPECT_EQ(Captions(Box), R.Captions);
    EXPECT_EQ(Box.DefaultIndex(), R.WantDefault);
    EXPECT_EQ(Box.CancelIndex(), R.WantCancel);
    EXPECT_TRUE(Box.ChoiceButtons()[static_cast<size_t>(R.WantDefault)]->Default());
    EXPECT_TRUE(Box.ChoiceButtons()[static_cast<size_t>(R.WantCancel)]->Cancel);
    // Nothing has been clicked yet, so the constructor itself must have filled in this answer.
    EXPECT_EQ(Box.BoxResult().Button, R.WantCancel) << "a closed window answers with the cancel button";
    // This helper works from the spec alone, without a box, so a change to how the cancel index is
    // chosen has to reach both.
    EXPECT_EQ(HwTestSupport::BoxCancelIndex(Spec), R.WantCancel) << "the tests' own answerer agrees";
  }
}

TEST_F(MessageBoxTest, TheBoxesOwnTextsAreTranslatedAndTheTitleFallsBack) {
  BoxSetup().Translate = [](const std::string& S) { return "<" + S + ">"; };
  BoxSetup().ButtonSuffix = "!";
  TBoxSpec Spec = BoxSpec(TBoxKind::bkInformation, "", "Text");
  Spec.Options = {"one", "two"};
  TfmBox Box(Spec, {}, nullptr);
  // No buttons were given, yet there are two: options bring a Cancel along, as inputs do. The
  // suffix goes on after translation, outside the brackets: OK, then <OK>, then <OK>!.
  EXPECT_EQ(Captions(Box), (std::vector<std::string>{"<OK>!", "<Cancel>!"}));
  EXPECT_EQ(Box.Caption(), App->Title);
  // A title in the setup goes before the application's own, but both are used only because the
  // spec's title is empty.
  BoxSetup().Title = "Hostwatch";
  TfmBox Titled(Spec, {}, nullptr);
  EXPECT_EQ(Titled.Caption(), "Hostwatch");
}

TEST_F(MessageBoxTest, AnswersCarryTheControlsAndAClosedOneWayBoxRunsItsButton) {
  TBoxSpec Spec = BoxSpec(TBoxKind::bkQuestion, "Pick", "Which?");
  Spec.Options = {"one", "two", "three"};
  Spec.OptionIndex = 1;
  Spec.Inputs = {TBoxInput{"Name", "first", false}, TBoxInput{"", "secret", true}};
  Spec.CheckText = "Remember";
  Spec.Buttons = {"Go", "Stop"};
  TfmBox Box(Spec, {}, nullptr);
  ASSERT_EQ(Box.InputEdits().size(), 2u);
  EXPECT_EQ(Box.InputEdits()[1]->PasswordChar(), '*');
  Box.OptionButtons()[2]->SetChecked(true);
  Box.InputEdits()[0]->SetText("typed");
  Box.CheckBox()->SetChecked(true);
  // Click() collects the controls into the result at once and sets ModalResult, so no modal loop
  // is needed.
  Box.ChoiceButtons()[0]->Click();
  EXPECT_EQ(Box.ModalResult, mrOK);
  EXPECT_EQ(Box.BoxResult().Button, 0);
  EXPECT_EQ(Box.BoxResult().Option, 2);
  // Values follow the order of Spec.Inputs, and the masked edit gives its real text, not
  // asterisks.
  EXPECT_EQ(Box.BoxResult().Values, (TBoxStrings{"typed", "secret"}));
  EXPECT_TRUE(Box.BoxResult().Checked);

  // Cancel keeps the answer the box started with.
  TfmBox Cancelled(Spec, {}, nullptr);
  // The edit is changed first, so the check on Values below would fail if cancelling collected the
  // controls.
  Cancelled.InputEdits()[0]->SetText("typed");
  Cancelled.ChoiceButtons()[1]->Click();
  EXPECT_EQ(Cancelled.ModalResult, mrCancel);
  EXPECT_EQ(Cancelled.BoxResult().Button, 1);
  EXPECT_EQ(Cancelled.BoxResult().Values, (TBoxStrings{"first", "secret"}));
  EXPECT_EQ(Cancelled.BoxResult().Option, 1);

  // One way out with a validator: closing the window runs the validator, which can refuse.
  TBoxSpec One = BoxSpec(TBoxKind::bkPassword, "Key", "Enter the key");
  One.Inputs = {TBoxInput{"Key", "", false}};
  One.Buttons = {"OK"};
  int32_t Calls = 0;
  // The comma counts the call before the comparison is returned, so Calls also shows that one
  // attempt to close asks the validator once.
  TfmBox Guarded(One, [&](const TBoxResult& R, std::string&, int32_t&) { return ++Calls, R.Values[0] == "k"; },
                 nullptr);
  EXPECT_FALSE(Guarded.CloseQuery()) << "an empty key is refused";
  EXPECT_EQ(Calls, 1);
  Guarded.InputEdits()[0]->SetText("k");
  EXPECT_TRUE(Guarded.CloseQuery());
  EXPECT_EQ(Guarded.BoxResult().Values, (TBoxStrings{"k"}));
}

TEST_F(MessageBoxTest, ARefusalShowsItsTextUntilAnInputChangesWithoutShrinking) {
  TBoxSpec Spec = BoxSpec(TBoxKind::bkSettings, "Port", "Enter a port number for the probe to connect to.");
  Spec.Inputs = {TBoxInput{"Port", "x", false}, TBoxInput{"Host", "h", false}};
  // The validator captures this by reference, so the text can be changed later without building
  // another validator.
  std::string Why = "Ports run from 1 to 65535.";
  TfmBox Box(Spec,
             [&](const TBoxResult& R, std::string& Error, int32_t& Focus) {
               Error = Why;
               Focus = 9;  // out of range: the first edit
               return R.Values[0] == "80";
             },
             nullptr);
  // The body needs its laid-out height before the refusal, as that height is the floor for the
  // checks below.
  Box.Settle();
  Box.ShowForm();
  const int32_t Height = Box.View().Height();
  Box.ChoiceButtons()[0]->Click();
  EXPECT_EQ(Box.ModalResult, mrNone) << "refused: the box stays open";
  EXPECT_EQ(Box.ErrorText(), Why);
  EXPECT_EQ(Box.ActiveControl(), Box.InputEdits()[0]);
  EXPECT_GE(Box.View().Height(), Height) << "the box does not shrink while messages swap";
  Box.InputEdits()[0]->SetText("80");
  EXPECT_EQ(Box.ErrorText(), "") << "a change brings the message back";
  EXPECT_GE(Box.View().Height(), Height);
  // The validator still writes Error and Focus here but returns true, so its return value alone
  // decides.
  Box.ChoiceButtons()[0]->Click();
  EXPECT_EQ(Box.ModalResult, mrOK);

  // A validator that gives no text refuses with the box's own.
  Why.clear();
  TfmBox Plain(Spec, [&](const TBoxResult&, std::string& Error, int32_t&) { return Error = Why, false; }, nullptr);
  Plain.ChoiceButtons()[0]->Click();
  EXPECT_EQ(Plain.ErrorText(), "This value cannot be used.");
}

TEST_F(MessageBoxTest, LongMessagesWidenFirstThenScrollWithinTheWorkArea) {
  // Lays out a box for the work area in force at the call, so ScreenWorkArea has to be changed
  // before calling this, not after.
  const auto Settled = [&](const std::string& Text, TBoxKind Kind = TBoxKind::bkError) {
    auto Box = std::make_unique<TfmBox>(BoxSpec(Kind, "Error", Text), TBoxValidator{}, nullptr);
    Box->Settle();
    return Box;
  };
  const auto Short = Settled(PlainHtml("The file could not be read."));
  EXPECT_EQ(Short->View().Width(), 440);
  EXPECT_FALSE(Short->View().Scrolling);
  EXPECT_LT(Short->View().Height(), 80);

  std::string Long;
  for (int I = 0; I < 400; ++I) Long += "Line " + std::to_string(I) + " of a very long error report from a server.\n";
  const auto Tall = Settled(PlainHtml(Long));
  EXPECT_EQ(Tall->View().Width(), 720) << "widened to 560, then 720 pixels";
  EXPECT_TRUE(Tall->View().Scrolling);
  EXPECT_TRUE(Tall->View().TabStop) << "a scrolling body takes the focus in turn";
  EXPECT_GT(Tall->View().ContentHeight, Tall->View().Height());
  EXPECT_LE(Tall->Height(), 800) << "the box stays inside the work area";
  // 800 * 6 / 10 is 480, the limit for the body alone, which leaves 320 of the area's height for
  // everything around it.
  EXPECT_EQ(Tall->View().MaxHeight, 800 * 6 / 10);

  // A narrow work area caps the widening, and a word that cannot break widens up to it. The
  // body's text may break a long word between letters (overflow-wrap: anywhere), so the word is
  // kept on its line by nowrap; a plain long word wraps inside the usual width instead.
  Backend->ScreenWorkArea = TRect{0, 0, 600, 800};
  const auto Capped = Settled(PlainHtml(Long));
  // 600 - 56 is 544, between the usual 440 and the first step of 560, so the area cuts that step
  // short.
  EXPECT_EQ(Capped->View().Width(), 600 - 56);
  // The full area comes back before the next box, whose upper bound is 1280 - 56, or 1224.
  Backend->ScreenWorkArea = TRect{0, 0, 1280, 800};
  const auto Word = Settled("<span style=\"white-space: nowrap\">" + std::string(120, 'W') + "</span>");
  EXPECT_GT(Word->View().Width(), 440);
  EXPECT_LE(Word->View().Width(), 1280 - 56);
  const auto Wrapped = Settled(PlainHtml(std::string(120, 'W')));
  EXPECT_EQ(Wrapped->View().Width(), 440);
  EXPECT_GT(Wrapped->View().ContentHeight, Short->View().ContentHeight) << "the word takes several lines";

  // Without an icon the controls line up with the text.
  TBoxSpec Plain = BoxSpec(TBoxKind::bkPlain, "Plain", "Text");
  Plain.CheckText = "Again";
  TfmBox PlainBox(Plain, {}, nullptr);
  PlainBox.Settle();
  EXPECT_EQ(PlainBox.CheckBox()->Left(), PlainBox.View().Left());
  TBoxSpec Iconed = Plain;
  Iconed.Kind = TBoxKind::bkTip;
  TfmBox IconBox(Iconed, {}, nullptr);
  IconBox.Settle();
  // The view's left edge is the reference in both boxes; with an icon, the controls move 46 pixels
  // in from it.
  EXPECT_EQ(IconBox.CheckBox()->Left(), IconBox.View().Left() + 46);
  EXPECT_GT(IconBox.CheckBox()->Top(), IconBox.View().Top() + IconBox.View().Height());
  EXPECT_LT(IconBox.CheckBox()->Top() + IconBox.CheckBox()->Height(), IconBox.ChoiceButtons()[0]->Top());
}

TEST_F(MessageBoxTest, CopiesTheWholeBoxAsTextAndOpensOnlyWebAndMailLinks) {
  TBoxSpec Spec = BoxSpec(TBoxKind::bkQuestion, "Remove Host", PlainHtml("Remove <host> \"a & b\"?"));
  Spec.Buttons = {"&Yes", "No"};
  TfmBox Box(Spec, {}, nullptr);
  Box.Settle();
  // The body's HTML is turned back into plain characters. The accelerator mark is dropped from
  // "&Yes", while the ampersand in the message stays.
  EXPECT_EQ(Box.CopyText(), "Remove Host\n\nRemove <host> \"a & b\"?\n\n[Yes]  [No]\n");
  uint16_t Key = 'C';
  Box.KeyPreview = true;
  // The key is passed by reference, and setting it to 0 marks it as used.
  Box.PreviewKeyDown(Key, TShiftState{TShiftStateEnum::ssCtrl});
  EXPECT_EQ(Key, 0) << "Ctrl+C is taken by the box";
  EXPECT_EQ(Clipboard().AsText(), Box.CopyText());

  struct TLink {
    const char* Url;
    bool Opens;
  };
  const TLink Links[] = {{"https://example.org/", true}, {"HTTP://x", true},   {"mailto:a@b", true},
                         {"file:///etc/passwd", false},  {"javascript:x", false}, {"hw:alerts", false},
                         {"https://", false},            {"", false}};
  for (const TLink& L : Links) EXPECT_EQ(IsOpenableLink(L.Url), L.Opens) << L.Url;

  // The icon's source is escaped into its attribute.
  EXPECT_EQ(BoxIconTag(TBoxKind::bkPlain, ""), "");
  EXPECT_EQ(BoxIconTag(TBoxKind::bkError, ""), "<img src=\"#msgbox-error\" alt=\"\">");
  EXPECT_EQ(BoxIconTag(TBoxKind::bkError, "a\"b"), "<img src=\"a&quot;b\" alt=\"\">");
}

TEST_F(MessageBoxTest, ShowsOnlyFromTheMainThreadAndTheShortFormsAskAsTheySay) {
  bool Raised = false;
  std::thread([&] {
    // The exception is caught inside the thread, because one that left it would end the whole test
    // program. Raised is read only after join(), so the two threads never touch it at once.
    try {
      ShowBox(BoxSpec(TBoxKind::bkError, "E", "x"));
    } catch (const EInvalidOperation& E) {
      Raised = std::string(E.what()) == "A message box can be shown from the main thread only";
    }
  }).join();
  EXPECT_TRUE(Raised);

  // The callback answers each box with button 0, which is Yes for Confirm and Save for Choose.
  HwTestSupport::TBoxAnswers Answers([](const TBoxSpec&) { return 0; });
  EXPECT_TRUE(Confirm("Delete\nall?", "Confirm"));
  ShowError("a < b", "Failed");
  EXPECT_EQ(Answers.Shown, (std::vector<std::string>{"Confirm: Delete\nall?", "Failed: a < b"}));
  EXPECT_EQ(Answers.Specs[0].Buttons, (TBoxStrings{"Yes", "No"}));
  EXPECT_EQ(Answers.Specs[0].Kind, TBoxKind::bkQuestion);
  // The short form escapes its plain text into HTML for the spec, while Shown above holds the
  // readable "a < b".
  EXPECT_EQ(Answers.Specs[1].Text, "a &lt; b");
  EXPECT_EQ(Choose(TBoxKind::bkSave, "Save", "<b>Save?</b>", {"Save", "Discard", "Cancel"}, 0, 2), 0);
}

// A real modal run: the box comes up over the active form, Escape answers with the cancel button.
TEST_F(MessageBoxTest, RunsModallyAndEscapeCancels) {
  // The form must be up first, as the box is centred on it.
  Form->ShowForm();
  TBoxSpec Spec = BoxSpec(TBoxKind::bkWarning, "Quit", PlainHtml("Quit now?"));
  Spec.Buttons = {"Quit", "Stay"};
  TRect Bounds;
  // Queued before ShowBox, which does not return until the box is answered; the call then runs
  // inside the modal loop, where the box is the active form.
  App->QueueAsyncCall(nullptr, [&] {
    TCustomForm* Box = App->Screen().ActiveForm();
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->Name(), "fmDialog");
    // The bounds are copied while the box is still up, for the check after ShowBox returns.
    Bounds = TRect::Bounds(Box->Left(), Box->Top(), Box->Width(), Box->Height());
    uint16_t Key = VK_ESCAPE;
    Box->DialogKey(Key, TShiftState{});
  });
  const TBoxResult R = ShowBox(Spec);
  // The spec names no cancel button, so the last of the two, "Stay" at index 1, is the answer.
  EXPECT_EQ(R.Button, 1);
  EXPECT_EQ(Bounds.Left + Bounds.Width() / 2, Form->Left() + Form->Width() / 2) << "centred on its owner";
}

}  // namespace
