// Every text of every window fits the room it is given, in each of the program's languages, on a
// real X server. For each language the main window (each view, the detail panel, the status line)
// and every dialog it opens (settings with each page and the alert action dialogs, host dialog,
// probe editor, bulk tags, legend, about box, a message box) and the alert popup are built and
// shown, and then measured:
// - every text GTK shows (labels, captions of buttons, check boxes, tool buttons, page tabs and
//   menu bar items) lies whole inside its widget and inside every widget around it, and GTK did
//   not shorten it with an ellipsis; no tool button or page tab is left out for want of room;
// - every item of a segmented switch fits its segment;
// - every column header has room for its caption and, where it sorts, the sort arrow;
// - the status line stays one line at the default window width, also with the longest alert
//   text.
// One test per language, so that the languages run side by side.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/BoxAnswers.h"
#include "app/GUI.AlertActions.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.Main.h"
#include "app/GUI.Notification.h"
#include "app/GUI.Settings.h"
#include "app/GUI.StatusLine.h"
#include "app/LongestStatusLine.h"
#include "app/Graphics.StateSwitch.h"
#include "arborline/Arborline.Core.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Core.AlertEngine.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.TagManager.h"
#include "platform/text/Text.Font.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/CoreSingletons.h"
#include "support/GtkComplaints.h"
#include "support/GtkWindowTest.h"
#include "support/PinFonts.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::TBoxAnswers;

// The languages of the translation table.
std::vector<std::string> TableLanguages() {
  std::vector<std::string> Names;
  Lang().GetLanguages(Names);
  return Names;
}

// What does not fit, one line each: where, the text, and what it needs against what it has.
class TFitAudit {
 public:
  std::vector<std::string> Faults;

  // The form's texts as GTK shows them, and the texts the program paints itself.
  void Window(TCustomForm& Form, const std::string& Where) {
    if (GtkWidget* Client = NativeWidget(Form)) {
      GtkWidget* Top = gtk_widget_get_toplevel(Client);
      FControls.clear();
      CollectControls(Top);
      WalkGtk(Top, Where);
    }
    WalkCore(Form, Where);
  }

 private:
  // The window's controls a text could run under (buttons of every kind, entries, combo boxes).
  std::vector<GtkWidget*> FControls;

  void CollectControls(GtkWidget* W) {
    if (!gtk_widget_is_drawable(W)) return;
    if (GTK_IS_BUTTON(W) || GTK_IS_ENTRY(W) || GTK_IS_COMBO_BOX(W)) FControls.push_back(W);
    if (GTK_IS_CONTAINER(W)) {
      std::vector<GtkWidget*> Children;
      gtk_container_forall(
          GTK_CONTAINER(W), [](GtkWidget* C, gpointer List) { static_cast<std::vector<GtkWidget*>*>(List)->push_back(C); },
          &Children);
      for (GtkWidget* C : Children) CollectControls(C);
    }
  }

  // A text that lies inside its own widgets can still run under a control placed beside it (a
  // check box's caption under the button to its right): its rectangle, in the window, must not
  // meet any control that is not one of its own widgets.
  void CheckNeighbours(GtkWidget* W, int Left, int Top, int Right, int Bottom, const std::string& Where,
                       const std::string& Text) {
    GtkWidget* Window = gtk_widget_get_toplevel(W);
    gint L = 0, T = 0, R = 0, B = 0;
    if (!gtk_widget_translate_coordinates(W, Window, Left, Top, &L, &T) ||
        !gtk_widget_translate_coordinates(W, Window, Right, Bottom, &R, &B))
      return;
    for (GtkWidget* C : FControls) {
      if (C == W || gtk_widget_is_ancestor(W, C) || gtk_widget_is_ancestor(C, W)) continue;
      gint CL = 0, CT = 0;
      if (!gtk_widget_translate_coordinates(C, Window, 0, 0, &CL, &CT)) continue;
      const int CR = CL + gtk_widget_get_allocated_width(C), CB = CT + gtk_widget_get_allocated_height(C);
      // One pixel of slack for rounding.
      if (L < CR - 1 && CL < R - 1 && T < CB - 1 && CT < B - 1) {
        std::ostringstream What;
        What << "runs under the " << G_OBJECT_TYPE_NAME(C) << " at (" << CL << "," << CT << ") beside it";
        const gchar* Caption = GTK_IS_BUTTON(C) ? gtk_button_get_label(GTK_BUTTON(C)) : nullptr;
        if (Caption != nullptr) What << " (\"" << Caption << "\")";
        Fault(Where, Text, What.str());
        return;
      }
    }
  }

  void Fault(const std::string& Where, const std::string& Text, const std::string& What) {
    Faults.push_back(Where + ": \"" + Text + "\" " + What);
  }

  void WalkGtk(GtkWidget* W, const std::string& Where) {
    if (!gtk_widget_is_drawable(W)) return;
    if (GTK_IS_LABEL(W)) CheckLabel(GTK_LABEL(W), Where);
    if (GTK_IS_TOOLBAR(W)) {
      for (gint I = 0; I < gtk_toolbar_get_n_items(GTK_TOOLBAR(W)); ++I) {
        GtkToolItem* Item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(W), I);
        if (!GTK_IS_TOOL_BUTTON(Item) || !gtk_widget_get_visible(GTK_WIDGET(Item))) continue;
        const gchar* Label = gtk_tool_button_get_label(GTK_TOOL_BUTTON(Item));
        if (!gtk_widget_get_child_visible(GTK_WIDGET(Item)) || !gtk_widget_get_mapped(GTK_WIDGET(Item)))
          Fault(Where, Label != nullptr ? Label : "(tool button)", "is left off the tool bar for want of room");
      }
    }
    if (GTK_IS_NOTEBOOK(W) && gtk_notebook_get_show_tabs(GTK_NOTEBOOK(W))) {
      for (gint I = 0; I < gtk_notebook_get_n_pages(GTK_NOTEBOOK(W)); ++I) {
        GtkWidget* Tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(W), gtk_notebook_get_nth_page(GTK_NOTEBOOK(W), I));
        if (Tab != nullptr && !gtk_widget_get_child_visible(Tab))
          Fault(Where, GTK_IS_LABEL(Tab) ? gtk_label_get_text(GTK_LABEL(Tab)) : "(tab)",
                "is scrolled out of the tab row for want of room");
      }
    }
    if (GTK_IS_CONTAINER(W)) {
      std::vector<GtkWidget*> Children;
      gtk_container_forall(
          GTK_CONTAINER(W), [](GtkWidget* C, gpointer List) { static_cast<std::vector<GtkWidget*>*>(List)->push_back(C); },
          &Children);
      for (GtkWidget* C : Children) WalkGtk(C, Where);
    }
  }

  // The label's laid-out text (its logical width, its inked height) must lie inside the label and
  // inside every widget it sits in, up to the window.
  void CheckLabel(GtkLabel* L, const std::string& Where) {
    const std::string Text = gtk_label_get_text(L);
    if (Text.empty()) return;
    GtkWidget* W = GTK_WIDGET(L);
    PangoLayout* Layout = gtk_label_get_layout(L);
    if (pango_layout_is_ellipsized(Layout)) Fault(Where, Text, "is shortened with an ellipsis");
    gint OX = 0, OY = 0;
    gtk_label_get_layout_offsets(L, &OX, &OY);
    GtkAllocation A;
    gtk_widget_get_allocation(W, &A);
    if (!gtk_widget_get_has_window(W)) {
      OX -= A.x;
      OY -= A.y;
    }
    PangoRectangle Ink, Logical;
    pango_layout_get_pixel_extents(Layout, &Ink, &Logical);
    const int Left = OX + Logical.x, Right = OX + Logical.x + Logical.width;
    const int Top = OY + Ink.y, Bottom = OY + Ink.y + Ink.height;
    for (GtkWidget* P = W; P != nullptr; P = gtk_widget_get_parent(P)) {
      gint L0 = 0, T0 = 0, R0 = 0, B0 = 0;
      if (!gtk_widget_translate_coordinates(W, P, Left, Top, &L0, &T0) ||
          !gtk_widget_translate_coordinates(W, P, Right, Bottom, &R0, &B0))
        continue;
      const int PW = gtk_widget_get_allocated_width(P), PH = gtk_widget_get_allocated_height(P);
      // One pixel of slack for rounding.
      if (L0 < -1 || R0 > PW + 1 || T0 < -1 || B0 > PH + 1) {
        std::ostringstream What;
        What << "needs " << Right - Left << "x" << Bottom - Top << " px at (" << L0 << "," << T0 << ") in "
             << G_OBJECT_TYPE_NAME(P) << " of " << PW << "x" << PH;
        Fault(Where, Text, What.str());
        return;
      }
    }
    CheckNeighbours(W, Left, Top, Right, Bottom, Where, Text);
  }

  static bool Shown(TWinControl& C) {
    GtkWidget* W = NativeWidget(C);
    return W != nullptr && gtk_widget_is_drawable(W);
  }

  void WalkCore(TComponent& C, const std::string& Where) {
    if (auto* Switch = dynamic_cast<TStateSwitch*>(&C); Switch != nullptr && Shown(*Switch)) {
      for (int32_t I = 0; I < Switch->Items().Count(); ++I) {
        const int32_t Need = Switch->ItemTextWidth(I), Room = Switch->BandRect(I).Width();
        if (Need > Room)
          Fault(Where + "/" + Switch->Name(), Switch->Items()[I],
                "needs " + std::to_string(Need) + " px, its segment has " + std::to_string(Room));
      }
    }
    if (auto* Tree = dynamic_cast<TBaseVirtualTree*>(&C);
        Tree != nullptr && Shown(*Tree) && Tree->Header().Options().Contains(hoVisible)) {
      TVTHeader& Header = Tree->Header();
      for (int32_t I = 0; I < Header.Columns().Count(); ++I) {
        TVirtualTreeColumn* Column = Header.Columns().GetItem(I);
        if (!Column->Visible()) continue;
        const bool Sorts = Column->Options().Contains(coAllowClick) && Header.Options().Contains(hoShowSortGlyphs);
        const int32_t Need = Column->CaptionFitWidth(Sorts);
        if (Need > Column->Width())
          Fault(Where + "/" + Tree->Name(), Column->Text(),
                std::string("needs ") + std::to_string(Need) + " px" + (Sorts ? " with its sort arrow" : "") +
                    ", its column has " + std::to_string(Column->Width()));
      }
    }
    if (auto* View = dynamic_cast<FormHtmlView::TBriselHtmlView*>(&C);
        View != nullptr && View->Name() == "hvStatus" && Shown(*View) && View->GetDocument() != nullptr) {
      const float Over = StatusLineOverflow(*View->GetDocument());
      if (Over > 0) Fault(Where + "/hvStatus", "status line", "runs " + std::to_string(Over) + " px past its right end");
    }
    for (int32_t I = 0; I < C.ComponentCount(); ++I) WalkCore(*C.Components(I), Where);
  }
};

// The languages whose scripts DejaVu lacks.
bool NeedsWideFonts(const std::string& Language) {
  return Language == "Japanese" || Language == "Korean" || Language == "Chinese (Simplified)" ||
         Language == "Chinese (Traditional)" || Language == "Thai";
}

class TextFitTest : public TGtkWindowTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The test fonts with faces for every script of the table: the first font lookup of this
  // process reads them (each language runs in a process of its own under ctest).
  void SetUp() override {
    setenv("FONTCONFIG_FILE", HW_SOURCE_DIR "/tests/data/fonts/fonts-wide.conf", 1);
    SetUpOnScreenOfDefaultWindow();
    if (IsSkipped()) return;
    if (NeedsWideFonts(GetParam()) && !(TextFamilyInstalled("WenQuanYi Micro Hei") && TextFamilyInstalled("Garuda")))
      GTEST_SKIP() << "no font for this script here (fonts-wqy-microhei, fonts-tlwg-garuda-ttf), or this process "
                      "looked up fonts before the test";
  }
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
    Lang().SetCurrLang("English");
  }

  // Runs Open, which shows a modal dialog; once the dialog is up Step runs on it (by default the
  // audit), then the dialog is cancelled.
  void OnModal(const std::string& Where, const std::function<void()>& Open,
               std::function<void(TCustomForm&)> Step = {}) {
    TCustomForm* Outer = App->InModal() ? App->ModalForms().back() : nullptr;
    bool Seen = false;
    App->QueueAsyncCall(this, [&, Outer] {
      TCustomForm* Dialog = nullptr;
      if (!PumpUntil([&] {
            Dialog = App->InModal() ? App->ModalForms().back() : nullptr;
            return Dialog != nullptr && Dialog != Outer && Dialog->IsVisible();
          }))
        return;
      Seen = true;
      Settle();
      if (Step)
        Step(*Dialog);
      else
        Audit.Window(*Dialog, Where);
      Dialog->ModalResult = mrCancel;
    });
    Open();
    EXPECT_TRUE(Seen) << Where << ": no dialog came up";
  }

  void SelectFirstHost() {
    auto& Tree = fmMain->HostTree();
    Tree.ClearSelection();
    PVirtualNode N = Tree.GetFirst();
    Tree.AddToSelection(N);
    Tree.SetFocusedNode(N);
  }

  TTempHome Home;
  TFitAudit Audit;
};

TEST_P(TextFitTest, EveryTextFitsItsRoom) {
  const std::string Language = GetParam();
  LocalSettings().SetString("General", "Language", Language);
  Settings();
  Lang().SetCurrLang(Language);
  ASSERT_EQ(Lang().CurrLang(), Language);
  // A control given less room than GTK needs also makes GTK complain (a spin button narrower than
  // its digits and buttons): none may.
  HwTestSupport::CountGtkComplaints();
  const int ComplaintsBefore = HwTestSupport::GtkComplaints.load();
  TagManager().AddTag("Lab", RGBToColor(0x1A, 0x73, 0xE8), "", "");
  HostManager().Add("127.0.0.1", "web server");
  HostManager().Add("127.0.0.2", "");
  const TMainWindow Window = CreateMainWindow(*App);
  ASSERT_NE(Window.Form, nullptr);
  Window.Form->ShowForm();
  ASSERT_TRUE(PumpUntil([] { return fmMain->IsVisible(); }));
  fmMain->SetDetailPanelVisible(true);
  Settle();
  EXPECT_EQ(fmMain->Width(), 1000) << "the default window";

  for (int32_t View = 0; View < 3; ++View) {
    fmMain->SwitchToView(View);
    Settle();
    Audit.Window(*fmMain, "main window, view " + std::to_string(View));
  }
  fmMain->SwitchToView(0);

  // The longest alert text: held until another day.
  // The window's own ticks would show its own line again.
  fmMain->RefreshTimer().SetEnabled(false);
  FormHtmlView::TBriselHtmlView* Status = &fmMain->StatusView();
  const int32_t OneLine = Status->Height();
  TLongestStatusLine().Show(*Status, LoadStatusLineIcons());
  Settle();
  EXPECT_EQ(Status->Height(), OneLine) << "the status line wrapped";
  Audit.Window(*fmMain, "main window, alerts held");
  fmMain->UpdateStatusBar();

  TBoxAnswers Boxes;
  OnModal("settings", [] { fmMain->SettingsAction().Execute(); }, [&](TCustomForm& Dialog) {
    auto& Box = dynamic_cast<TfmSettings&>(Dialog);
    for (int32_t Page = 0; Page < Box.Pages().PageCount(); ++Page) {
      Box.Pages().SetActivePageIndex(Page);
      Settle();
      Audit.Window(Box, "settings, page " + std::to_string(Page));
    }
    Box.Pages().SetActivePageIndex(static_cast<int32_t>(TSettingsPage::spAlerts));
    OnModal("alert sound", [&] { Box.btSoundConfigClick(); });
    OnModal("alert program", [&] { Box.btExecConfigClick(); });
    OnModal("alert e-mail", [&] { Box.btEmailConfigClick(); });
    Box.btTestAlertClick();
    ASSERT_NE(TfmNotification::Active(), nullptr);
    Settle();
    Audit.Window(*TfmNotification::Active(), "test popup");
    TfmNotification::Active()->AnyClick();
  });

  OnModal("host dialog", [] { fmMain->AddHostAction().Execute(); }, [&](TCustomForm& Dialog) {
    Audit.Window(Dialog, "host dialog");
    auto* Probes = dynamic_cast<TButton*>(Dialog.FindComponent("btChecks"));
    ASSERT_NE(Probes, nullptr);
    OnModal("probe editor", [&] { Probes->Click(); });
  });

  SelectFirstHost();
  OnModal("bulk tags", [] { fmMain->HostTagsAction().Execute(); });
  OnModal("about box", [] { fmMain->AboutAction().Execute(); });
  {
    HwTestSupport::TRealBoxes Real;
    OnModal("message box", [] { fmMain->HostRemoveAction().Execute(); });
  }
  fmMain->LegendAction().Execute();
  for (int32_t I = 0; I < App->Screen().FormCount(); ++I)
    if (App->Screen().Forms(I)->Name() == "fmLegend") {
      Settle();
      Audit.Window(*App->Screen().Forms(I), "legend");
    }

  // A real alert of many hosts of each kind.
  TStatusChangeList Many;
  for (const TStatusChangeKind Kind :
       {TStatusChangeKind::sckHighLatency, TStatusChangeKind::sckPacketLoss, TStatusChangeKind::sckCheckFailed})
    for (int32_t I = 0; I < 27; ++I) Many.push_back({"host-" + std::to_string(I) + ".example.com", Kind, ""});
  TfmNotification::ShowNotification(Many);
  ASSERT_NE(TfmNotification::Active(), nullptr);
  Settle();
  Audit.Window(*TfmNotification::Active(), "alert popup");
  TfmNotification::Active()->AnyClick();
  // The closed popup is freed by the loop.
  Settle();

  // For people to look at: the main window, the settings and the popup in light and dark, kept in
  // the temporary folder.
  if (Language == "English" || Language == "German" || Language == "Greek") {
    for (const bool Dark : {false, true}) {
      const std::string Name = "hostwatch-fit-" + Language + (Dark ? "-dark-" : "-light-");
      if (Dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        EXPECT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
      }
      fmMain->SwitchToView(0);
      SelectFirstHost();
      TAlertRunner::ShowTestNotification();
      Settle();
      g_object_unref(Screenshot((Name + "main.png").c_str()));
      if (TfmNotification::Active() != nullptr) TfmNotification::Active()->AnyClick();
      Settle();
      OnModal("settings", [] { fmMain->SettingsAction().Execute(); }, [&](TCustomForm& Dialog) {
        dynamic_cast<TfmSettings&>(Dialog).Pages().SetActivePageIndex(static_cast<int32_t>(TSettingsPage::spAlerts));
        Settle();
        g_object_unref(Screenshot((Name + "settings.png").c_str()));
      });
    }
  }

  std::string List;
  for (const std::string& F : Audit.Faults) List += "\n  " + F;
  EXPECT_TRUE(Audit.Faults.empty()) << Language << ": " << Audit.Faults.size() << " texts do not fit:" << List;
  EXPECT_EQ(HwTestSupport::GtkComplaints.load(), ComplaintsBefore) << Language << ": GTK complained (see the log)";
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, TextFitTest, ::testing::ValuesIn(TableLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string Name;
                           for (const char C : Info.param)
                             if (std::isalnum(static_cast<unsigned char>(C))) Name += C;
                           return Name;
                         });

}  // namespace
