// The alert popup on a real X server: a message longer than a line wraps at the label's width and
// the popup grows downwards to show all of it, the last line included.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "app/GUI.Notification.h"
#include "core/Core.AlertEngine.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

// The GtkLabel that is Widget or inside it, or null.
GtkWidget* FindLabel(GtkWidget* Widget) {
  if (Widget == nullptr || GTK_IS_LABEL(Widget)) return Widget;
  GtkWidget* Found = nullptr;
  if (GTK_IS_CONTAINER(Widget)) {
    GList* Children = gtk_container_get_children(GTK_CONTAINER(Widget));
    for (GList* L = Children; L != nullptr && Found == nullptr; L = L->next) Found = FindLabel(GTK_WIDGET(L->data));
    g_list_free(Children);
  }
  return Found;
}

class NotificationWindowTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
  }
  TTempHome Home;
};

TEST_F(NotificationWindowTest, ALongMessageWrapsAndThePopupGrowsToShowItAll) {
  // The longest display name a host can have, one word: the popup shows its first characters
  // (and "…"), which still wrap inside the word.
  const std::string Name(256, 'N');
  TfmNotification::ShowNotification({{Name, TStatusChangeKind::sckPacketLoss, ""}});
  TfmNotification* Popup = TfmNotification::Active();
  ASSERT_NE(Popup, nullptr);
  Settle();
  const TLabel& Message = Popup->MessageLabel();
  GtkWidget* Label = FindLabel(NativeWidget(Message));
  ASSERT_NE(Label, nullptr);
  // What GTK needs to draw the text at the label's width: several lines.
  gint Needed = 0;
  gtk_widget_get_preferred_height_for_width(Label, Message.Width(), nullptr, &Needed);
  ASSERT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(Label))), 2) << "the message wraps";
  EXPECT_GE(Message.Height(), Needed) << "the label is as tall as its wrapped text";
  EXPECT_GE(Popup->Height(), Message.Top() + Needed) << "the popup shows the last line";
  EXPECT_GT(Popup->Height(), 80);
  Popup->AnyClick();
  Settle();
}

}  // namespace
