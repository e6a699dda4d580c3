// The desktop's standard dialogs, run modally (timers, queued and synchronised calls keep
// running): choosing a file to open or to save (GtkFileChooserDialog under GTK) and the
// standard message dialog with an icon for its kind and a row of buttons (GtkMessageDialog).
// A file filter is written "Name (*.a;*.b)|*.a;*.b|Other|*.c": name and pattern list in turns.
// The save dialog replaces an existing file without asking; a chosen name without an extension
// gets DefaultExt. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Base.Set.h"
#include "platform/widgets/Widgets.Controls.h"

using TModalResult = int32_t;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Title;
  std::string Filter;
  // 1-based: the filter shown first, and after Execute the one in force.
  int32_t FilterIndex = 1;
  std::string InitialDir;
  // The proposed name before Execute, the chosen path after it.
  std::string FileName;
  // Without a leading dot ("cfg"); empty for none.
  std::string DefaultExt;
  // True when a file was chosen.
  bool Execute();

 protected:
  virtual TFileDialogKind Kind() const { return TFileDialogKind::fdOpen; }
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;

 protected:
  TFileDialogKind Kind() const override { return TFileDialogKind::fdSave; }
};

// The desktop's colour chooser, run modally; Color is an RGB colour (not a system colour).
class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Title;
  // The colour shown first, and after Execute the one chosen.
  TColor Color = clBlack;
  // True when a colour was chosen.
  bool Execute();
};

// Splits "Name|patterns|Name|patterns" into its pairs; a name without patterns is dropped.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& Filter);

enum class TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// Shows Msg with the icon of DlgType and the buttons (in the order of TMsgDlgBtn); returns the
// modal result of the button pressed (mrYes for mbYes, ...). OK or Yes is the default button;
// closing the dialog by its title bar answers Cancel, No or OK, the first present. The title
// is Application.Title, or the kind's name ("Warning", "Error", "Information", "Confirm").
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx);
TModalResult MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int32_t HelpCtx);
