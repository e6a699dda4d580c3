/*
 * Runs the standard dialogs through the application's backend. A dialog call first requires an
 * initialised application, then gathers the caller's settings, releases the mouse capture and
 * hands control to the backend. The file and colour dialogs write their properties back only after
 * a confirmed choice, while MessageDlg builds its buttons from ButtonTable and returns the
 * backend's answer.
 */
#include "platform/widgets/Widgets.Dialogs.h"

#include <cassert>

#include "platform/widgets/Widgets.Forms.h"

// Collects the parts between bars, then pairs them two by two. "A|*.a|B" gives three parts, so B
// has no partner and is left out; an empty Filter gives one empty part and no pairs.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& Filter) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Filter.size()) {
    const size_t Bar = Filter.find('|', Start);
    Parts.push_back(Filter.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> Result;
  for (size_t I = 0; I + 1 < Parts.size(); I += 2)
    if (!Parts[I + 1].empty()) Result.emplace_back(Parts[I], Parts[I + 1]);
  return Result;
}

bool TColorDialog::Execute() {
  assert(Application != nullptr && Application->Initialized() && "dialogs run in the application's loop");
  // A system colour becomes plain RGB in a local, so Color keeps its old value when the dialog is
  // cancelled.
  TColor Chosen = ColorToRGB(Color);
  // The dialog takes the pointer: a drag in progress ends here.
  ReleaseCapture();
  if (!Application->Backend().RunColorDialog(Title, Chosen)) return false;
  Color = Chosen;
  return true;
}

bool TOpenDialog::Execute() {
  assert(Application != nullptr && Application->Initialized() && "dialogs run in the application's loop");
  TFileDialogRequest R;
  R.Kind = Kind();
  R.Title = Title;
  R.Filters = ParseDialogFilter(Filter);
  // The request counts from 0 among the pairs that survived parsing, and values out of range are
  // pulled in: with two filters, FilterIndex 5 becomes 1.
  R.FilterIndex = R.Filters.empty() ? 0 : std::clamp(FilterIndex - 1, 0, static_cast<int32_t>(R.Filters.size()) - 1);
  R.InitialDir = InitialDir;
  R.FileName = FileName;
  // The dialog takes the pointer: a drag in progress ends here.
  ReleaseCapture();
  if (!Application->Backend().RunFileDialog(R) || R.FileName.empty()) return false;
  FileName = R.FileName;
  FilterIndex = R.FilterIndex + 1;
  if (Kind() == TFileDialogKind::fdSave && !DefaultExt.empty()) {
    const size_t Slash = FileName.rfind('/');
    const size_t Dot = FileName.rfind('.');
    // The dot must lie past the first character of the last path part. In "/a.b/report" the dot is
    // at 2 and the slash at 4, so DefaultExt is added.
    const bool HasExt = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash + 1);
    if (!HasExt) FileName += (DefaultExt.front() == '.' ? "" : ".") + DefaultExt;
  }
  return true;
}

namespace {

struct TButtonInfo {
  TMsgDlgBtn Button;
  const char* Caption;
  TModalResult Result;
};

constexpr TButtonInfo ButtonTable[] = {
    {TMsgDlgBtn::mbYes, "&Yes", mrYes},           {TMsgDlgBtn::mbNo, "&No", mrNo},
    {TMsgDlgBtn::mbOK, "&OK", mrOK},              {TMsgDlgBtn::mbCancel, "Cancel", mrCancel},
    {TMsgDlgBtn::mbAbort, "Abort", mrAbort},      {TMsgDlgBtn::mbRetry, "&Retry", mrRetry},
    {TMsgDlgBtn::mbIgnore, "&Ignore", mrIgnore},  {TMsgDlgBtn::mbAll, "&All", mrAll},
    {TMsgDlgBtn::mbNoToAll, "No to all", mrNoToAll}, {TMsgDlgBtn::mbYesToAll, "Yes to &All", mrYesToAll},
    {TMsgDlgBtn::mbHelp, "&Help", 0},             {TMsgDlgBtn::mbClose, "&Close", mrClose},
};

const char* KindTitle(TMsgDlgType Kind) {
  switch (Kind) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    default: return "";
  }
}

}  // namespace

TModalResult MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int32_t) {
  assert(Application != nullptr && Application->Initialized() && "dialogs run in the application's loop");
  if (Buttons.Empty()) Buttons.Include(TMsgDlgBtn::mbOK);
  TMessageDialogRequest R;
  R.Title = Caption;
  R.Message = Msg;
  R.Kind = DlgType;
  for (const TButtonInfo& B : ButtonTable)
    if (Buttons.Contains(B.Button) && B.Result != 0) R.Buttons.emplace_back(B.Caption, B.Result);
  // A set holding just mbHelp ends up here, since its zero result skips it above; front() and
  // back() below need at least one entry.
  if (R.Buttons.empty()) R.Buttons.emplace_back("&OK", mrOK);
  const auto Has = [&](TModalResult M) {
    for (const auto& B : R.Buttons)
      if (B.second == M) return true;
    return false;
  };
  // Abort, Retry and Ignore contain none of the preferred answers, so Abort becomes the default
  // and Ignore the answer to closing.
  R.DefaultResult = Has(mrOK) ? mrOK : Has(mrYes) ? mrYes : R.Buttons.front().second;
  R.CancelResult = Has(mrCancel) ? mrCancel : Has(mrNo) ? mrNo : Has(mrOK) ? mrOK : R.Buttons.back().second;
  // The dialog takes the pointer: a drag in progress ends here.
  ReleaseCapture();
  return Application->Backend().RunMessageDialog(R);
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx) {
  // Application is tested for null here because this line runs before the other overload's
  // assertion.
  const std::string Title = Application != nullptr && !Application->Title.empty() ? Application->Title : KindTitle(DlgType);
  return MessageDlg(Title, Msg, DlgType, Buttons, HelpCtx);
}
