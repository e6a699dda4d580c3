/*
 * Builds a modal form for choosing one sound file and hands the choice back through FileName on
 * OK. Test plays what the field holds at that moment, so a choice can be heard before it is
 * accepted.
 */
#include "app/GUI.SoundSettings.h"

#include <sys/stat.h>

#include "app/GUI.DialogKit.h"
#include "core/Common.Lang.h"
#include "core/OSUtil.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

bool IsUsableSoundFile(const std::string& FileName) {
  struct stat St{};
  // A directory passes stat too, so S_ISREG is what turns it down.
  return !FileName.empty() && ::stat(FileName.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool ShowSoundSettingsDialog(TComponent* Owner, std::string& FileName) {
  constexpr int32_t WIDTH = 460, LABEL_WIDTH = 90, FIELD_LEFT = MARGIN + LABEL_WIDTH + CAPTION_GAP;
  TForm Form(Owner);
  Form.SetName("fmSoundSettings");
  Form.SetCaption(T("Sound Settings"));
  int32_t Y = MARGIN;
  TEdit* File = NewFileField(Form, Form, "feFile", FIELD_LEFT, Y, WIDTH - FIELD_LEFT - MARGIN, T("Sound file:"),
                             T("Sound files") + " (*.wav;*.mp3)|*.wav;*.mp3|" + T("All files") + " (*.*)|*.*");
  File->SetText(FileName);
  NewCaption(Form, Form, WithMnemonic(T("Sound file:"), 'S'), MARGIN, Y, LABEL_WIDTH, BUTTON_HEIGHT, File);
  Y += BUTTON_HEIGHT + 2 * MARGIN;
  TButton *OK = nullptr, *Cancel = nullptr;
  NewDialogButtons(Form, T("OK"), WIDTH, Y, OK, Cancel);
  OK->ModalResult = mrOK;
  TButton* Test = NewButton(Form, Form, "btTest", T("Test"), MARGIN + 100, Y, 100);
  Test->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akBottom});
  // The lambda holds the control, not its text, so each click reads the current entry; an unusable
  // name makes the click do nothing.
  Test->OnClick = [File](TComponent*) {
    if (IsUsableSoundFile(File->Text())) GOSUtil().PlaySound(File->Text());
  };
  Y += BUTTON_HEIGHT + MARGIN;
  PlaceDialog(Form, Owner, WIDTH, Y, true);
  Form.SetActiveControl(File);
  // Any other result leaves before the assignment, so the caller keeps the old name.
  if (Form.ShowModal() != mrOK) return false;
  FileName = File->Text();
  return true;
}
