#include "app/GUI.Notification.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/Common.Types.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"

namespace {

constexpr int32_t POPUP_WIDTH = 320;
constexpr int32_t POPUP_MIN_HEIGHT = 80;
constexpr int32_t TEXT_LEFT = 36;
constexpr int32_t TEXT_WIDTH = 272;
// From the work area's top right corner.
constexpr int32_t SCREEN_GAP = 8;
// The timer ticks once a second; the popup closes on the fifth.
constexpr int32_t LIFETIME_TICKS = 5;
// Below the text.
constexpr int32_t BOTTOM_MARGIN = 12;
// Host names per kind of problem, before "... and N more".
constexpr int32_t MAX_NAMES = 3;

TfmNotification* GActive = nullptr;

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
    TGraphicsContext* G = Canvas().Context();
    if (G == nullptr) return;
    G->BeginPath();
    G->AddEllipseInRect(0, 0, Width(), Height());
    G->FillPath(TGraphicsColor{Red(Color) / 255.0, Green(Color) / 255.0, Blue(Color) / 255.0, 1.0},
                TGraphicsFillRule::frWinding);
  }
};

std::string NotificationText(const TStatusChangeList& Changes, int32_t MaxNames) {
  const TLanguage& L = Lang();
  std::string Text;
  for (const TStatusChangeKind Kind : KINDS) {
    std::vector<const TStatusChangeInfo*> OfKind;
    for (const TStatusChangeInfo& C : Changes)
      if (C.Kind == Kind) OfKind.push_back(&C);
    const auto Count = static_cast<int32_t>(OfKind.size());
    if (Count == 0) continue;
    const TStatusChangeInfo* First = OfKind.front();
    // A host alone is always named: its line reads "name: problem".
    const int32_t Named = Count == 1 ? 1 : std::min(Count, std::max(MaxNames, 0));
    std::string Names;
    for (int32_t I = 0; I < Named; ++I)
      Names += (I > 0 ? ", " : "") + BoundedText(OfKind[static_cast<size_t>(I)]->HostName, NOTIFY_MAX_NAME_CHARS);
    if (Count > Named) Names += L.PluralFmt("... and %d more", "... and %d more", Count - Named);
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
        if (Count > 1)
          Line = L.PluralFmt("%d host: probe failed: %s", "%d hosts: probe failed: %s", Count, {Count, Names});
        else if (!First->Detail.empty())
          Line = Format(T("%s: %s"), {Names, BoundedText(First->Detail, NOTIFY_MAX_NAME_CHARS)});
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
  // A title longer than the line in some language wraps; the message moves down below it.
  FTitle->SetWordWrap(true);
  FTitle->SetConstraints(TSizeConstraints{0, S(20), S(TEXT_WIDTH), 0});
  FTitle->SetBounds(S(TEXT_LEFT), S(10), S(TEXT_WIDTH), S(20));
  TFont Bold = FTitle->Font();
  Bold.Style.Include(TFontStyleEnum::fsBold);
  FTitle->SetFont(Bold);
  FTitle->OnClick = [this](TComponent*) { AnyClick(); };

  FMessage = new TLabel(this);
  FMessage->SetName("lbMessage");
  FMessage->SetParent(this);
  FMessage->SetWordWrap(true);
  FMessage->SetConstraints(TSizeConstraints{0, 0, S(TEXT_WIDTH), 0});
  FMessage->SetBounds(S(TEXT_LEFT), S(32), S(TEXT_WIDTH), S(40));
  FMessage->OnClick = [this](TComponent*) { AnyClick(); };

  FCloseTimer = new TTimer(this);
  FCloseTimer->SetInterval(1000);
  FCloseTimer->SetOnTimer([this](TComponent*) { CloseTimerTick(); });
  FCloseTimer->SetEnabled(true);
}

TfmNotification::~TfmNotification() {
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
    GActive = nullptr;
    Old->FCloseTimer->SetEnabled(false);
    Old->HideForm();
    delete Old;
  }
  auto* Popup = new TfmNotification(Application);
  GActive = Popup;

  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  Popup->SetColor(Scheme->Back);
  TFont Font = Popup->FMessage->Font();
  Font.Color = Scheme->Text;
  Popup->FMessage->SetFont(Font);
  TFont Title = Popup->FTitle->Font();
  Title.Color = Scheme->Text;
  Popup->FTitle->SetFont(Title);

  const bool Loss = std::any_of(Changes.begin(), Changes.end(), [](const TStatusChangeInfo& C) {
    return C.Kind == TStatusChangeKind::sckPacketLoss;
  });
  Popup->FDot->Color = Loss ? NOTIFY_LOSS_COLOR : NOTIFY_LATENCY_COLOR;
  Popup->FTitle->SetCaption(T("Host Status Change"));
  Popup->FitMessage(Changes);
  Popup->PositionNearTopRight();
  Popup->ShowNoActivate();
}

void TfmNotification::FitMessage(const TStatusChangeList& Changes) {
  // The labels measure their wrapped text as the desktop lays it out, which needs their windows.
  HandleNeeded();
  const TRect Area = Application != nullptr ? Application->Screen().PrimaryWorkArea() : TRect{0, 0, 1024, 768};
  const int32_t MaxHeight = std::max(Scale96ToForm(POPUP_MIN_HEIGHT), Area.Height() - 2 * Scale96ToForm(SCREEN_GAP));
  FTitle->AdjustSize();
  FMessage->SetTop(std::max(Scale96ToForm(32), FTitle->Top() + FTitle->Height() + Scale96ToForm(2)));
  // Fewer names per line until the popup fits the screen; the counts always show.
  for (int32_t Names = MAX_NAMES; Names >= 0; --Names) {
    std::string Text = NotificationText(Changes, Names);
    if (!Text.empty() && Text.back() == '\n') Text.pop_back();
    FMessage->SetCaption(Text);
    FMessage->AdjustSize();
    const int32_t Needed = FMessage->Top() + FMessage->Height() + Scale96ToForm(BOTTOM_MARGIN);
    SetHeight(std::clamp(Needed, Scale96ToForm(POPUP_MIN_HEIGHT), MaxHeight));
    if (Needed <= MaxHeight) break;
  }
}

void TfmNotification::PositionNearTopRight() {
  const TRect Area = Application != nullptr ? Application->Screen().PrimaryWorkArea() : TRect{0, 0, 1024, 768};
  SetBounds(Area.Right - Width() - Scale96ToForm(SCREEN_GAP), Area.Top + Scale96ToForm(SCREEN_GAP), Width(),
            Height());
}

void TfmNotification::CloseTimerTick() {
  if (++FTickCount < LIFETIME_TICKS) return;
  FCloseTimer->SetEnabled(false);
  Close();
}

void TfmNotification::AnyClick() {
  FCloseTimer->SetEnabled(false);
  Close();
}
