// The program's entry: the command line goes to the program body, which the main window joins
// through TProgramOptions::CreateMainWindow.
#include <vector>

#include "app/Program.h"

int main(int argc, char** argv) {
  // Command-line arguments are UTF-8 bytes as they come; nothing converts them.
  std::vector<std::string> Args(argv, argv + argc);
  return HostwatchMain(Args, TProgramOptions{});
}
