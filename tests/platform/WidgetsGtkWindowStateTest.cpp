// A form's window state and layout under a window manager (openbox on an X server of the test's
// own, in a child run of this program): maximising through the form and resizing by the window
// manager lay the form's controls out again at once, natively too (screen probes of a bar aligned
// to the bottom and one to the right), the state the window manager reports comes back to the
// form, and the normal bounds are kept while the window is maximised.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "support/ChildRun.h"
#include "support/GtkWindowTest.h"
#include "support/Pixels.h"
#include "support/TempHome.h"
#include "support/WindowManager.h"

namespace {

// A bar in one plain colour.
class TBar : public TCustomControl {
 public:
  TBar(TComponent* AOwner, TColor Fill) : TCustomControl(AOwner), FFill(Fill) {}
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.Color = FFill;
    Canvas().FillRect(ClientRect());
  }

 private:
  TColor FFill;
};

class WidgetsGtkWindowStateTest : public TGtkWindowTest {
 protected:
  void SetUp() override {
    if (!ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) return;
    TGtkWindowTest::SetUp();
  }

  // In the parent: runs the current test again as a child under a window manager. True when
  // this is the child, which goes on with the test.
  bool InChild() {
    if (ChildTestMode(HwTestSupport::WINDOW_MANAGER_MODE)) return true;
    if (!ProgramOnPath("openbox") || !ProgramOnPath("Xvfb") || !ProgramOnPath("xdotool")) {
      Skip = "openbox, Xvfb or xdotool is not installed";
      return false;
    }
    const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    TTempHome Home;
    EXPECT_EQ(HwTestSupport::RunUnderWindowManager(Home, std::string(Info->test_suite_name()) + "." + Info->name()), 0)
        << "the child run under the window manager failed";
    return false;
  }

  // Whether the screen pixel at P shows Want.
  static bool Shows(TPoint P, TColor Want) {
    GdkPixbuf* Shot = Screenshot();
    if (Shot == nullptr) return false;
    if (P.X < 0 || P.Y < 0 || P.X >= gdk_pixbuf_get_width(Shot) || P.Y >= gdk_pixbuf_get_height(Shot)) {
      g_object_unref(Shot);
      return false;
    }
    const bool Near = HwTestSupport::PixelNear(ScreenPixel(Shot, P), Rgba(Want), 2);
    g_object_unref(Shot);
    return Near;
  }

  std::string Skip;
};

TEST_F(WidgetsGtkWindowStateTest, MaximisingAndResizingLayOutAgainAndTheStateComesBack) {
  if (!InChild()) {
    if (!Skip.empty()) GTEST_SKIP() << Skip;
    return;
  }
  HwTestSupport::TWindowManager Wm([this] { App->HandleMessage(); });
  ASSERT_TRUE(Wm.Started()) << "openbox did not start";

  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch window state test");
  Form->SetBounds(40, 40, 320, 240);
  auto* Bottom = new TBar(Form, clRed);
  Bottom->SetHeight(20);
  Bottom->SetAlign(TAlign::alBottom);
  Bottom->SetParent(Form);
  auto* Right = new TBar(Form, clBlue);
  Right->SetWidth(30);
  Right->SetAlign(TAlign::alRight);
  Right->SetParent(Form);
  int StateChanges = 0;
  Form->OnWindowStateChange = [&](TComponent*) { ++StateChanges; };
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Bottom->Paints > 0 && Right->Paints > 0; }))
      << Bottom->Paints << " " << Right->Paints << " " << Bottom->Width() << "x" << Bottom->Height() << " "
      << Right->Width() << "x" << Right->Height() << " form " << Form->Width() << "x" << Form->Height();
  Settle();
  EXPECT_EQ(Form->WindowState(), TWindowState::wsNormal);
  const TRect Normal = Form->BoundsRect();

  // Where the layout puts the bottom bar's left end and the right bar's top end on the screen:
  // the window's client area (placed by the window manager) at its current size.
  const auto Probe = [&] {
    const TPoint O = Form->ClientToScreen(TPoint{0, 0});
    return std::pair{TPoint{O.X + 2, O.Y + Form->ClientHeight() - 3}, TPoint{O.X + Form->ClientWidth() - 3, O.Y + 2}};
  };
  {
    const auto [B, R] = Probe();
    EXPECT_TRUE(Shows(B, clRed));
    EXPECT_TRUE(Shows(R, clBlue));
  }

  struct TStep {
    const char* Why;
    std::function<void()> Do;
    std::function<bool()> Done;
  } Steps[] = {
      {"maximised by the form",
       [&] { Form->SetWindowState(TWindowState::wsMaximized); },
       [&] { return Form->Width() > 600 && Form->WindowState() == TWindowState::wsMaximized; }},
      {"restored by the form",
       [&] { Form->SetWindowState(TWindowState::wsNormal); },
       [&] { return Form->Width() == Normal.Width() && Form->WindowState() == TWindowState::wsNormal; }},
      {"resized by the window manager",
       [&] {
         ASSERT_EQ(RunChild({"xdotool", "search", "--name", "Hostwatch window state test", "windowsize", "500", "360"}), 0);
       },
       [&] { return Form->Width() == 500; }},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Why);
    Step.Do();
    ASSERT_TRUE(PumpUntil(Step.Done)) << "width " << Form->Width();
    Settle();
    EXPECT_EQ(Bottom->Width(), Form->ClientWidth()) << "the core layout follows";
    EXPECT_EQ(Right->Left(), Form->ClientWidth() - Right->Width());
    EXPECT_EQ(Right->Height(), Form->ClientHeight() - Bottom->Height());
    // The native windows follow in the same frame: no other event forces a layout here.
    const auto [B, R] = Probe();
    EXPECT_TRUE(Shows(B, clRed)) << "the bottom bar is on the screen where the layout put it";
    EXPECT_TRUE(Shows(R, clBlue)) << "the right bar is on the screen where the layout put it";
    if (Form->WindowState() == TWindowState::wsMaximized) {
      EXPECT_EQ(Form->RestoredBounds().Width(), Normal.Width()) << "the normal size is kept while maximised";
      EXPECT_EQ(Form->RestoredBounds().Height(), Normal.Height());
    }
  }
  EXPECT_EQ(StateChanges, 2) << "maximised, then normal again";
  EXPECT_EQ(Form->RestoredBounds().Width(), 500);
  delete Form;
}

}  // namespace
