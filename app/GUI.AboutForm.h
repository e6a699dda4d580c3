// TfmAbout: the modal about box: the logo, the program's name and version, the build year with
// the maker's name, a short invitation to send feedback (HTML) and the maker's web address as a
// link. A feedback text that needs more lines makes the box taller instead of covering the
// button. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/widgets/Widgets.Forms.h"

class TBriselSvgView;
class TButton;
class TLabel;
namespace FormHtmlView {
class TBriselHtmlView;
}

// The maker's web address, shown and opened by the about box.
inline constexpr const char* MAKER_WEB_ADDRESS = "https://www.quentara.com/hostwatch";
// The program's version ("" when the build gave none).
std::string ProductVersion();

class TfmAbout : public TForm {
 public:
  explicit TfmAbout(TComponent* AOwner);

  FormHtmlView::TBriselHtmlView& FeedbackView() const { return *hvFeedback; }
  TLabel& VersionLabel() const { return *lbVersion; }
  TLabel& WebsiteLabel() const { return *lbWebsite; }
  TButton& OKButton() const { return *btOK; }
  // Opens the maker's web address; what it ran is reported through OnOpenUrl when set (tests).
  std::function<void(const std::string& Url)> OnOpenUrl;

 private:
  void lbWebsiteClick();

  TBriselSvgView* pbLogo = nullptr;
  TLabel* lbAppName = nullptr;
  TLabel* lbVersion = nullptr;
  TLabel* lbCopyright = nullptr;
  FormHtmlView::TBriselHtmlView* hvFeedback = nullptr;
  TLabel* lbWebsite = nullptr;
  TButton* btOK = nullptr;
};

// Shows the about box modally over Owner and frees it.
void ShowAboutBox(TComponent* Owner);
