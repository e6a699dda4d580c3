// The message box on a real X server (Xvfb), in light and dark: a long error text sizes the box
// within the work area and scrolls; a confirmation is answered by keys; Ctrl+C (xdotool) puts the
// whole box on the clipboard. Screenshots are checked by pixel probes.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "app/BoxAnswers.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.MessageBox.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/ChildRun.h"
#include "support/GtkWindowTest.h"

namespace {

using HwTestSupport::TRgba;

class MessageBoxWindowTest : public TGtkWindowTest {
 protected:
  // Runs the box of Spec; Step runs inside its modal loop once it is up and must close it.
  TBoxResult WhileUp(const TBoxSpec& Spec, const std::function<void(TfmBox&)>& Step) {
    App->QueueAsyncCall(nullptr, [&] {
      TfmBox* Box = nullptr;
      ASSERT_TRUE(PumpUntil([&] {
        Box = dynamic_cast<TfmBox*>(App->Screen().ActiveForm());
        return Box != nullptr && Box->IsVisible();
      }));
      Settle();
      Step(*Box);
      // A failed step leaves no box waiting for a user.
      if (Box->ModalResult == mrNone && Box->IsVisible()) {
        Settle();
        if (Box->ModalResult == mrNone && Box->IsVisible()) Box->ModalResult = mrCancel;
      }
    });
    return ShowBox(Spec);
  }
  static TRect OnScreen(const TControl& C) {
    const TPoint O = C.ClientToScreen(TPoint{0, 0});
    return TRect::Bounds(O.X, O.Y, C.Width(), C.Height());
  }
  static void Keys(const std::string& Window, const std::string& Keys) {
    ASSERT_EQ(RunChild({"bash", "-c",
                        "xdotool search --sync --name '^" + Window + "$' windowactivate --sync; xdotool " + Keys}),
              0);
  }

  HwTestSupport::TRealBoxes RealBoxes;
};

TEST_F(MessageBoxWindowTest, LongErrorAndConfirmationInLightAndDark) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto* Owner = new TForm(App.get());
  Owner->SetCaption("Owner");
  Owner->SetBounds(100, 100, 800, 500);
  Owner->ShowForm();
  Settle();

  std::string Long;
  for (int I = 0; I < 120; ++I)
    Long += "Line " + std::to_string(I) + ": the server at <mail.example> answered 550 \"mailbox unavailable\".\n";
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return DarkTheme(); }));
    }
    const TRgba Back = Rgba(clBtnFace);

    // The long error: wide, scrolling, inside the work area, the red icon drawn.
    TBoxSpec Error = BoxSpec(TBoxKind::bkError, "Send Failed", PlainHtml(Long));
    Error.Buttons = {"OK"};
    WhileUp(Error, [&](TfmBox& Box) {
      const TRect Area = Box.WorkArea();
      EXPECT_TRUE(Box.View().Scrolling);
      EXPECT_GE(Box.Left(), Area.Left);
      EXPECT_GE(Box.Top(), Area.Top);
      EXPECT_LE(Box.Top() + Box.Height(), Area.Bottom);
      EXPECT_GT(Box.View().Width(), 440) << "widened before scrolling";
      GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-box-error-dark.png" : "hostwatch-box-error-light.png");
      ASSERT_NE(Shot, nullptr);
      const TRect Body = OnScreen(Box.View());
      const TRect Icon = TRect::Bounds(Body.Left, Body.Top, 34, 34);
      EXPECT_GT(CountNear(Shot, Icon, TRgba{0xd8, 0x45, 0x3a, 255}, 40), 300) << "the red error icon";
      EXPECT_GT(Ink(Shot, TRect{Body.Left + 46, Body.Top, Body.Right, Body.Bottom}, Back), 2000) << "the text";
      g_object_unref(Shot);
      // Ctrl+C copies the title, the message and the button.
      Keys("Send Failed", "key --clearmodifiers ctrl+c");
      ASSERT_TRUE(PumpUntil([] { return Clipboard().AsText().rfind("Send Failed\n\nLine 0: ", 0) == 0; }))
          << Clipboard().AsText().substr(0, 80);
      EXPECT_NE(Clipboard().AsText().find("<mail.example> answered 550 \"mailbox unavailable\"."), std::string::npos)
          << "copied as the text it was, unescaped";
      EXPECT_EQ(Clipboard().AsText().substr(Clipboard().AsText().size() - 6), "\n[OK]\n");
      Keys("Send Failed", "key --clearmodifiers Return");
    });

    // The confirmation: Escape answers No, Return Yes.
    TBoxSpec Question = BoxSpec(TBoxKind::bkQuestion, "Remove Host", PlainHtml("Remove \"router <lab>\"?"));
    Question.Buttons = {"Yes", "No"};
    Question.DefaultButton = 0;
    Question.CancelButton = 1;
    const TBoxResult No = WhileUp(Question, [&](TfmBox& Box) {
      EXPECT_FALSE(Box.View().Scrolling);
      EXPECT_EQ(Box.View().Width(), Box.Scale96ToForm(440));
      GdkPixbuf* Shot = Screenshot(Dark ? "hostwatch-box-question-dark.png" : "hostwatch-box-question-light.png");
      ASSERT_NE(Shot, nullptr);
      const TRect Body = OnScreen(Box.View());
      EXPECT_GT(CountNear(Shot, TRect::Bounds(Body.Left, Body.Top, 34, 34), TRgba{0x7f, 0x8d, 0x9d, 255}, 30), 200)
          << "the slate question icon";
      EXPECT_GT(Ink(Shot, TRect{Body.Left + 46, Body.Top, Body.Right, Body.Bottom}, Back), 100) << "the question";
      const TButton& Yes = *Box.ChoiceButtons()[0];
      const TButton& NoButton = *Box.ChoiceButtons()[1];
      EXPECT_LT(NoButton.Left(), Yes.Left()) << "the first button is rightmost";
      EXPECT_EQ(Yes.Left() + Yes.Width(), Box.View().Left() + Box.View().Width());
      EXPECT_GE(Box.ClientHeight(), Yes.Top() + Yes.Height());
      g_object_unref(Shot);
      Keys("Remove Host", "key --clearmodifiers Escape");
    });
    EXPECT_EQ(No.Button, 1);
    const TBoxResult Yes =
        WhileUp(Question, [&](TfmBox&) { Keys("Remove Host", "key --clearmodifiers Return"); });
    EXPECT_EQ(Yes.Button, 0);
  }
}

}  // namespace
