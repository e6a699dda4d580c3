/*
 * Keeps one alert popup on screen at a time: ShowNotification destroys the open one, builds a new
 * one, colours and fills it, fits its height to the text and places it. NotificationText turns the
 * list of changes into the message. GActive points to the open popup, and closing or destroying
 * that popup clears it. A one-second timer and a click on the popup or its controls lead to the
 * same Close call, whose handler asks for the form to be freed, so callers must not keep a pointer
 * to it.
 */
#include "app/GUI.Notification.h"

#include <algorithm>
#include <array>

#include "app/Common.ColorSchemes.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"

namespace {

// Sizes are for 96 dpi and go through Scale96ToForm before use. The text starts at 36 and is 272
// wide, so it ends at 308 and leaves a margin of 12 in the 320 wide popup.
constexpr int32_t POPUP_WIDTH = 320;
constexpr int32_t POPUP_MIN_HEIGHT = 80;
constexpr int32_t TEXT_LEFT = 36;
constexpr int32_t TEXT_WIDTH = 272;
// From the work area's top right corner.
constexpr int32_t SCREEN_GAP = 8;
// The timer ticks once a second; the popup closes on the fifth.
constexpr int32_t LIFETIME_TICKS = 5;

TfmNotification* GActive = nullptr;

// The order of this array is the order of the lines in the message; a change of a kind not listed
// here gets no line.
constexpr TStatusChangeKind KINDS[] = {TStatusChangeKind::sckHighLatency, TStatusChangeKind::sckPacketLoss,
                                       TStatusChangeKind::sckCheckFailed};

}  // namespace

// The coloured dot at the popup's top left.
class TNotificationDot : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TColor Color = NOTIFY_LATENCY_COLOR;

 protected:
  void Paint() override {
    // Without a drawing context the dot is left out.
    TGraphicsContext* G = Canvas().Context();
    if (G == nullptr) return;
    G->BeginPath();
    G->AddEllipseInRect(0, 0, Width(), Height());
    // The context takes colour parts from 0 to 1, so a red byte of 0xE7 becomes 231 / 255, about
    // 0.91.
    G->FillPath(TGraphicsColor{Red(Color) / 255.0, Green(Color) / 255.0, Blue(Color) / 255.0, 1.0},
                TGraphicsFillRule::frWinding);
  }
};

// Scans the whole list once per kind, so a kind's hosts come out in list order. Five lossy hosts a
// to e give "5 hosts: packet loss: a, b, c... and 2 more" in English. Each line ends in a line
// break, the last included; ShowNotification removes that one.
std::string NotificationText(const TStatusChangeList& Changes) {
  const TLanguage& L = Lang();
  std::string Text;
  for (const TStatusChangeKind Kind : KINDS) {
    int32_t Count = 0;
    std::string Names;
    const TStatusChangeInfo* First = nullptr;
    for (const TStatusChangeInfo& C : Changes) {
      if (C.Kind != Kind) continue;
      if (First == nullptr) First = &C;
      // Count is still the number of earlier matches here, so the first name gets no comma and the
      // fourth is counted but not named.
      if (Count < 3) Names += (Count > 0 ? ", " : "") + C.HostName;
      ++Count;
    }
    if (Count == 0) continue;
    if (Count > 3) Names += L.PluralFmt("... and %d more", "... and %d more", Count - 3);
    std::string Line;
    switch (Kind) {
      case TStatusChangeKind::sckHighLatency:
        Line = Count == 1 ? Format(T("%s: high latency"), {Names})
                          : L.PluralFmt("%d host: high latency: %s", "%d hosts: high latency: %s", Count,
                                        {Count, Names});
        break;
      case TStatusChangeKind::sckPacketLoss:
        Line = Count == 1 ? Format(T("%s: packet loss"), {Names})
                          : L.PluralFmt("%d host: packet loss: %s", "%d hosts: packet loss: %s", Count,
                                        {Count, Names});
        break;
      case TStatusChangeKind::sckCheckFailed:
        // The probe's detail is shown only for a single host; with several, one host's detail
        // would not describe the others. First is set whenever Count is above zero.
        if (Count > 1)
          Line = L.PluralFmt("%d host: probe failed: %s", "%d hosts: probe failed: %s", Count, {Count, Names});
        else if (!First->Detail.empty())
          Line = Format(T("%s: %s"), {Names, First->Detail});
        else
          Line = Format(T("%s: probe failed"), {Names});
        break;
    }
    Text += Line + "\n";
  }
  return Text;
}

TfmNotification* TfmNotification::Active() { return GActive; }

TfmNotification::TfmNotification(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmNotification");
  FormKind = TFormKind::fkNotification;
  const auto S = [this](int32_t V) { return Scale96ToForm(V); };
  SetBounds(0, 0, S(POPUP_WIDTH), S(POPUP_MIN_HEIGHT));
  // The dot and the labels cover parts of the form and take their own clicks, so each gets this
  // same handler.
  OnClick = [this](TComponent*) { AnyClick(); };
  // Closing frees the popup.
  OnClose = [this](TComponent*, TCloseAction& Action) {
    Action = TCloseAction::caFree;
    if (GActive == this) GActive = nullptr;
  };

  FDot = new TNotificationDot(this);
  FDot->SetParent(this);
  FDot->SetBounds(S(12), S(12), S(16), S(16));
  FDot->OnClick = [this](TComponent*) { AnyClick(); };

  FTitle = new TLabel(this);
  FTitle->SetName("lbTitle");
  FTitle->SetParent(this);
  FTitle->SetAutoSize(false);
  FTitle->SetBounds(S(TEXT_LEFT), S(10), S(TEXT_WIDTH), S(20));
  TFont Bold = FTitle->Font();
  Bold.Style.Include(TFontStyleEnum::fsBold);
  FTitle->SetFont(Bold);
  FTitle->OnClick = [this](TComponent*) { AnyClick(); };

  FMessage = new TLabel(this);
  FMessage->SetName("lbMessage");
  FMessage->SetParent(this);
  FMessage->SetWordWrap(true);
  // Holding the width at TEXT_WIDTH makes a long message grow downwards when ShowNotification
  // calls AdjustSize.
  FMessage->SetConstraints(TSizeConstraints{0, 0, S(TEXT_WIDTH), 0});
  FMessage->SetBounds(S(TEXT_LEFT), S(32), S(TEXT_WIDTH), S(40));
  FMessage->OnClick = [this](TComponent*) { AnyClick(); };

  FCloseTimer = new TTimer(this);
  FCloseTimer->SetInterval(1000);
  FCloseTimer->SetOnTimer([this](TComponent*) { CloseTimerTick(); });
  FCloseTimer->SetEnabled(true);
}

TfmNotification::~TfmNotification() {
  // A popup destroyed after a newer one was shown must not clear the newer one's entry, hence the
  // comparison.
  if (GActive == this) GActive = nullptr;
}

TColor TfmNotification::DotColor() const { return FDot->Color; }

void TfmNotification::PaintControl(TCanvas& Canvas) {
  Canvas.Brush.Color = Color();
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.FillRect(ClientRect());
}

void TfmNotification::ShowNotification(const TStatusChangeList& Changes) {
  if (Changes.empty()) return;
  if (GActive != nullptr) {
    TfmNotification* Old = GActive;
    // Cleared before the old popup goes, so Active never returns a form that is being destroyed.
    // The old form is deleted here directly and does not pass through its OnClose.
    GActive = nullptr;
    Old->FCloseTimer->SetEnabled(false);
    Old->HideForm();
    delete Old;
  }
  auto* Popup = new TfmNotification(Application);
  GActive = Popup;

  // Read anew for each popup, so a changed scheme shows from the next alert on. Only colour values
  // are taken from it, so it may end with this function.
  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  Popup->SetColor(Scheme->Back);
  TFont Font = Popup->FMessage->Font();
  Font.Color = Scheme->Text;
  Popup->FMessage->SetFont(Font);
  TFont Title = Popup->FTitle->Font();
  Title.Color = Scheme->Text;
  Popup->FTitle->SetFont(Title);

  // One lossy host is enough for the loss colour, whatever else is in the list; failed probes
  // alone get the latency colour.
  const bool Loss = std::any_of(Changes.begin(), Changes.end(), [](const TStatusChangeInfo& C) {
    return C.Kind == TStatusChangeKind::sckPacketLoss;
  });
  Popup->FDot->Color = Loss ? NOTIFY_LOSS_COLOR : NOTIFY_LATENCY_COLOR;
  Popup->FTitle->SetCaption(T("Host Status Change"));
  std::string Text = NotificationText(Changes);
  if (!Text.empty() && Text.back() == '\n') Text.pop_back();
  // The native label measures the text wrapped as it draws it; before it exists only the line
  // breaks would count, and a long name would be cut off below the first lines.
  Popup->FMessage->HandleNeeded();
  Popup->FMessage->SetCaption(Text);
  Popup->FMessage->AdjustSize();
  // At 96 dpi a message 60 high at top 32 gives 32 + 60 + 12 = 104, while one 16 high gives 60 and
  // is raised to the minimum of 80.
  Popup->SetHeight(std::max(Popup->Scale96ToForm(POPUP_MIN_HEIGHT),
                            Popup->FMessage->Top() + Popup->FMessage->Height() + Popup->Scale96ToForm(12)));
  Popup->PositionNearTopRight();
  Popup->ShowNoActivate();
}

void TfmNotification::PositionNearTopRight() {
  // On a work area 1920 wide at 96 dpi, a popup 320 wide goes to left 1920 - 320 - 8 = 1592. This
  // must run after the height is set, since it passes the current size on.
  const TRect Area = Application != nullptr ? Application->Screen().PrimaryWorkArea() : TRect{0, 0, 1024, 768};
  SetBounds(Area.Right - Width() - Scale96ToForm(SCREEN_GAP), Area.Top + Scale96ToForm(SCREEN_GAP), Width(),
            Height());
}

void TfmNotification::CloseTimerTick() {
  // Ticks one to four only count. The timer stops before Close so that no further tick closes the
  // form again.
  if (++FTickCount < LIFETIME_TICKS) return;
  FCloseTimer->SetEnabled(false);
  Close();
}

void TfmNotification::AnyClick() {
  FCloseTimer->SetEnabled(false);
  Close();
}
