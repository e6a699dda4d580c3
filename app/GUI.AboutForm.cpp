/*
 * Builds the about box in one constructor and runs it modally. The controls are created at 96 dpi
 * positions and the form is placed; only then is the feedback HTML shown, because its measured
 * height decides whether the box must grow. A click on the web address goes to the OnOpenUrl hook
 * when one is set, else to the system's default program. ShowAboutBox holds the form for a single
 * run.
 */
#include "app/GUI.AboutForm.h"

#include <memory>

#include "app/GUI.DialogKit.h"
#include "app/GUI.FormHtmlView.h"
#include "app/GUI.HtmlText.h"
#include "app/GUI.SharedStyle.h"
#include "brisel/source/svgview/Brisel.SvgView.h"
#include "core/Common.Lang.h"
#include "platform/desktop/Desktop.Open.h"
#include "platform/widgets/Widgets.Resources.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

constexpr int32_t CLIENT_WIDTH = 450;
constexpr int32_t CLIENT_HEIGHT = 220;

// The year of the build, from the compiler's date ("Mmm dd yyyy").
std::string BuildYear() { return std::string(__DATE__).substr(7, 4); }

}  // namespace

std::string ProductVersion() {
#ifdef HW_PRODUCT_VERSION
  return HW_PRODUCT_VERSION;
#else
  return {};
#endif
}

TfmAbout::TfmAbout(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmAbout");
  SetCaption(T("About") + " Quentara Network Hostwatch");
  const auto S = [this](int32_t V) { return Scale96ToForm(V); };
  const auto NewLabel = [this, &S](const char* Name, const std::string& Caption, int32_t X, int32_t Y, int32_t W) {
    auto* L = new TLabel(this);
    L->SetName(Name);
    L->SetParent(this);
    L->SetCaption(Caption);
    L->SetBounds(S(X), S(Y), S(W), S(22));
    return L;
  };

  pbLogo = new TBriselSvgView(this);
  pbLogo->SetName("pbLogo");
  pbLogo->SetParent(this);
  pbLogo->SetBounds(S(15), S(15), S(64), S(64));
  pbLogo->SetColor(clDefault);
  // Only a missing resource is tolerated; any other exception leaves the constructor.
  try {
    pbLogo->LoadFromResource("MAIN_ICON");
  } catch (const EResNotFound&) {
    // The box shows without its logo.
  }

  lbAppName = NewLabel("lbAppName", "Quentara Network Hostwatch", 96, 15, CLIENT_WIDTH - 96 - 15);
  // The font is copied here, so the label changes only when the copy is set back.
  TFont Bold = lbAppName->Font();
  Bold.Style.Include(TFontStyleEnum::fsBold);
  lbAppName->SetFont(Bold);
  lbVersion = NewLabel("lbVersion", T("Version") + " " + ProductVersion(), 96, 40, CLIENT_WIDTH - 96 - 15);
  lbCopyright = NewLabel("lbCopyright", "\u00A9 " + BuildYear() + " Quentara", 96, 64, CLIENT_WIDTH - 96 - 15);

  hvFeedback = new FormHtmlView::TBriselHtmlView(this);
  hvFeedback->SetName("hvFeedback");
  hvFeedback->SetParent(this);
  hvFeedback->SetBounds(S(15), S(100), S(417), S(54));

  lbWebsite = NewLabel("lbWebsite", MAKER_WEB_ADDRESS, 15, 182, 320);
  TFont Link = lbWebsite->Font();
  Link.Style.Include(TFontStyleEnum::fsBold);
  Link.Style.Include(TFontStyleEnum::fsUnderline);
  lbWebsite->SetFont(Link);
  lbWebsite->SetCursor(crHandPoint);
  lbWebsite->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akBottom});
  lbWebsite->OnClick = [this](TComponent*) { lbWebsiteClick(); };

  btOK = DialogKit::NewButton(*this, *this, "btOK", T("OK"), 352 + 80, 175, 80);
  btOK->SetDefault(true);
  // Together with SetDefault this lets Enter and Escape both press the button, so either key
  // closes the box with mrOK.
  btOK->Cancel = true;
  btOK->ModalResult = mrOK;
  btOK->TabOrder = 0;
  btOK->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});

  DialogKit::PlaceDialog(*this, AOwner, CLIENT_WIDTH, CLIENT_HEIGHT, false);

  // The feedback text decides the height: a text of more lines moves the link and the button
  // down instead of running under them.
  hvFeedback->ShowBody(
      "<div class=\"text\">" +
          HtmlText(T("\U0001F4AC Questions? \U0001F4A1 Ideas? \U0001F41B Bugs? Your feedback shapes this app \u2014 we "
                     "read every message and love hearing from you.")) +
          "</div>",
      std::string(BaseCSS()) + ".text{margin:0;padding-top:3px;line-height:1.4}");
  // At 96 dpi, with the view at 100 and the button at 175, a text 54 high gives 100 + 54 + 12 -
  // 175 = -9 and nothing moves; one 80 high gives 17, so the box grows by 17 and its top rises by
  // 8, which keeps its middle about where it was.
  const int32_t Overlap = hvFeedback->Top() + hvFeedback->Height() + S(12) - btOK->Top();
  if (Overlap > 0) {
    // The link and the button are anchored to the bottom: they move down with it.
    const int32_t H = Height() + Overlap;
    // The same size serves as lower and upper limit, and is set first so that the new height is
    // within the limits when the bounds change.
    SetConstraints(TSizeConstraints{Width(), H, Width(), H});
    SetBounds(Left(), Top() - Overlap / 2, Width(), H);
  }
  SetActiveControl(btOK);
}

void TfmAbout::lbWebsiteClick() {
  // A set hook replaces the opening: it gets the address and nothing is launched.
  if (OnOpenUrl) {
    OnOpenUrl(MAKER_WEB_ADDRESS);
    return;
  }
  std::string Error;
  OpenUriWithDefaultApp(MAKER_WEB_ADDRESS, Error);
}

void ShowAboutBox(TComponent* Owner) {
  const auto Form = std::make_unique<TfmAbout>(Owner);
  Form->ShowModal();
}
