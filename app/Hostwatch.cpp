// The program's entry: the command line goes to the program body, which creates the main window
// through TProgramOptions::CreateMainWindow.
#include <vector>

#include "app/GUI.Main.h"
#include "app/Program.h"

int main(int argc, char** argv) {
  // Command-line arguments are UTF-8 bytes as they come; nothing converts them.
  std::vector<std::string> Args(argv, argv + argc);
  TProgramOptions Options;
  Options.CreateMainWindow = CreateMainWindow;
  return HostwatchMain(Args, std::move(Options));
}
