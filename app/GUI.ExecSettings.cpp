/*
 * Starts the user's alert program and edits its path and argument line. RunAlertProgram checks the
 * path, splits the line into an argument vector, builds the environment with a host list cut to
 * size, and hands all three to SpawnDetached. The dialog's Test button takes the same route with
 * the texts currently in the fields, so they can be tried before they are accepted. The dialog
 * only returns the new texts; storing them is up to the caller.
 */
#include "app/GUI.ExecSettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/GUI.DialogKit.h"
#include "app/GUI.MessageBox.h"
#include "core/Common.Lang.h"
#include "core/Core.Settings.h"
#include "platform/system/System.Process.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.StdCtrls.h"

using namespace DialogKit;

namespace {

// Each name includes its "=", so that it serves both to build the entry and to find inherited ones
// without matching a longer name such as HOSTWATCH_HOSTS_OLD.
constexpr const char* ENV_HOSTS = "HOSTWATCH_HOSTS=";
constexpr const char* ENV_KIND = "HOSTWATCH_KIND=";
constexpr const char* ENV_COUNT = "HOSTWATCH_COUNT=";

bool StartsWith(std::string_view S, std::string_view Prefix) { return S.substr(0, Prefix.size()) == Prefix; }

// The kernel refuses to start a program when one argument or variable (with its name, "=" and
// the closing NUL) is longer than 32 pages: 128 KiB with the smallest pages.
constexpr size_t MAX_VARIABLE_BYTES = 32 * 4096;

}  // namespace

std::string FitAlertHostList(const std::string& Hosts) {
  // 131072 bytes less the closing NUL and the 16 bytes of "HOSTWATCH_HOSTS=" leave 131055 for the
  // list.
  const size_t Room = MAX_VARIABLE_BYTES - 1 - std::string_view(ENV_HOSTS).size();
  if (Hosts.size() <= Room) return Hosts;
  // Whole names only: cut before the last separator that leaves the list within the room.
  const size_t Cut = Hosts.rfind(", ", Room - 1);
  // The separator goes with the names after it. If none is found, the first name alone is too long
  // and the list becomes empty.
  return Hosts.substr(0, Cut == std::string::npos ? 0 : Cut);
}

// Collects characters in Cur and ends an argument at each separator outside quotes. The line -m "a
// b" x='c d' gives three arguments: -m, then a b without its quotes, then x='c d' with them,
// because it does not begin with a quote. A backslash has no special meaning.
std::vector<std::string> SplitArguments(std::string_view Line) {
  std::vector<std::string> Out;
  std::string Cur;
  bool Have = false;
  char Quote = 0;
  const auto Flush = [&] {
    if (Have && !Cur.empty()) {
      // The size test keeps a lone quote character from counting as both the opening and the
      // closing one.
      if (Cur.size() >= 2 && (Cur.front() == '"' || Cur.front() == '\'') && Cur.back() == Cur.front())
        Cur = Cur.substr(1, Cur.size() - 2);
      // Tested again, because a quoted empty argument ("") has nothing left once its quotes are
      // gone.
      if (!Cur.empty()) Out.push_back(Cur);
    }
    Cur.clear();
    Have = false;
  };
  for (char C : Line) {
    // Only the character that opened the stretch closes it, so "it's" stays one argument. A quote
    // that is never closed runs to the end of the line and is kept.
    if (Quote != 0) {
      Cur += C;
      if (C == Quote) Quote = 0;
      continue;
    }
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n') {
      Flush();
      continue;
    }
    if (C == '"' || C == '\'') Quote = C;
    Cur += C;
    Have = true;
  }
  // The last argument has no separator after it to end it.
  Flush();
  return Out;
}

bool ExecConfigured() { return !Settings().GetString("EXEC_PROGRAM", "").empty(); }

bool RunAlertProgram(const std::string& Program, const std::string& Args, const std::string& Hosts,
                     const std::string& Kind, int32_t Count, std::string& Error) {
  Error.clear();
  if (Program.empty()) {
    Error = "no program is set";
    return false;
  }
  struct stat St{};
  // Tests only that the path exists, not that it can be executed. No PATH search is made: a bare
  // name such as "sh" is looked up in the current directory.
  if (::stat(Program.c_str(), &St) != 0) {
    Error = "cannot start '" + Program + "': " + std::strerror(errno);
    return false;
  }
  try {
    // By convention the first argument is the program itself.
    std::vector<std::string> Argv{Program};
    for (std::string& A : SplitArguments(Args)) Argv.push_back(std::move(A));
    // The program's own three variables replace any inherited ones of the same name, so that it
    // never sees two values.
    std::vector<std::string> Env;
    for (std::string& E : CurrentEnvironment())
      if (!StartsWith(E, ENV_HOSTS) && !StartsWith(E, ENV_KIND) && !StartsWith(E, ENV_COUNT)) Env.push_back(std::move(E));
    Env.push_back(ENV_HOSTS + FitAlertHostList(Hosts));
    Env.push_back(ENV_KIND + Kind);
    Env.push_back(ENV_COUNT + std::to_string(Count));
    return SpawnDetached(Program, Argv, Env, Error);
  } catch (const std::exception& E) {
    // Exceptions are turned into the same false and Error text as other failures, so callers have
    // one case to handle.
    Error = "cannot start '" + Program + "': " + E.what();
    return false;
  }
}

bool ShowExecSettingsDialog(TComponent* Owner, std::string& Program, std::string& Args) {
  // In 96-dpi units the fields start at 12 + 90 + 12 = 114 and are 500 - 114 - 12 = 374 wide.
  constexpr int32_t WIDTH = 500, LABEL_WIDTH = 90, FIELD_LEFT = MARGIN + LABEL_WIDTH + CAPTION_GAP;
  constexpr int32_t FIELD_WIDTH = WIDTH - FIELD_LEFT - MARGIN;
  TForm Form(Owner);
  Form.SetName("fmExecSettings");
  Form.SetCaption(T("Execute Settings"));
  int32_t Y = MARGIN;
  TEdit* File = NewFileField(Form, Form, "feProgram", FIELD_LEFT, Y, FIELD_WIDTH, T("Program:"), T("All files") + " (*)|*");
  File->SetText(Program);
  NewCaption(Form, Form, WithMnemonic(T("Program:"), 'P'), MARGIN, Y, LABEL_WIDTH, BUTTON_HEIGHT, File);
  Y += BUTTON_HEIGHT + MARGIN;
  auto* ArgsEdit = new TEdit(&Form);
  ArgsEdit->SetName("leArgs");
  ArgsEdit->SetParent(&Form);
  ArgsEdit->TabStop = true;
  ArgsEdit->SetText(Args);
  ArgsEdit->SetBounds(Form.Scale96ToForm(FIELD_LEFT), Form.Scale96ToForm(Y), Form.Scale96ToForm(FIELD_WIDTH),
                      Form.Scale96ToForm(BUTTON_HEIGHT));
  NewCaption(Form, Form, WithMnemonic(T("Arguments:"), 'A'), MARGIN, Y, LABEL_WIDTH, BUTTON_HEIGHT, ArgsEdit);
  Y += BUTTON_HEIGHT + MARGIN / 2;
  auto* Hint = new TLabel(&Form);
  Hint->SetName("lbHint");
  Hint->SetParent(&Form);
  Hint->SetWordWrap(true);
  TFont Italic = Hint->Font();
  Italic.Style.Include(TFontStyleEnum::fsItalic);
  Hint->SetFont(Italic);
  Hint->SetConstraints(TSizeConstraints{0, 0, Form.Scale96ToForm(FIELD_WIDTH), 0});
  Hint->SetCaption(T("Sets HOSTWATCH_HOSTS, HOSTWATCH_KIND and HOSTWATCH_COUNT."));
  Hint->SetBounds(Form.Scale96ToForm(FIELD_LEFT), Form.Scale96ToForm(Y), Form.Scale96ToForm(FIELD_WIDTH),
                  Form.Scale96ToForm(20));
  // The height is read only after font, caption and width are set, since all three decide the
  // wrapping. It is in device pixels while Y counts 96-dpi units, so it is converted back: 60
  // pixels at 144 per inch count as 40.
  Hint->AdjustSize();
  // A translation that wraps to more lines moves the buttons down.
  Y += std::max(20, Hint->Height() * 96 / Form.PixelsPerInch()) + MARGIN;
  TButton *OK = nullptr, *Cancel = nullptr;
  NewDialogButtons(Form, T("OK"), WIDTH, Y, OK, Cancel);
  OK->ModalResult = mrOK;
  TButton* Test = NewButton(Form, Form, "btTest", T("Test"), MARGIN + 100, Y, 100);
  Test->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akBottom});
  // Really starts the program, with a made-up latency alert for one host. Only a failure is
  // reported. The captured controls belong to Form, which outlives the modal loop.
  Test->OnClick = [File, ArgsEdit](TComponent*) {
    std::string Error;
    if (!RunAlertProgram(File->Text(), ArgsEdit->Text(), T("Test host"), "latency", 1, Error))
      ShowError(T("Could not start the program.") + "\n" + Error, "");
  };
  Y += BUTTON_HEIGHT + MARGIN;
  // Comes last because the height is known only now: 176 with a hint of one line, more when it
  // wraps.
  PlaceDialog(Form, Owner, WIDTH, Y, true);
  Form.SetActiveControl(File);
  // Anything but OK leaves the caller's Program and Args unchanged.
  if (Form.ShowModal() != mrOK) return false;
  Program = File->Text();
  Args = ArgsEdit->Text();
  return true;
}
