#include "app/GUI.MessageBox.h"

#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.Forms.h"

void ShowError(const std::string& Msg, const std::string& Title) {
  MessageDlg(Title, Msg, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

void ShowInformation(const std::string& Msg, const std::string& Title) {
  MessageDlg(Title, Msg, TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

void ShowWarning(const std::string& Msg, const std::string& Title) {
  MessageDlg(Title, Msg, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

bool Confirm(const std::string& Msg, const std::string& Title) {
  return MessageDlg(Title, Msg, TMsgDlgType::mtConfirmation, TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) ==
         mrYes;
}
