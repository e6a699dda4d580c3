// Stand-in program body until the main window is built: it says so plainly.
#include <cstdio>

int main() {
  std::puts("Hostwatch: the libraries are built; the main window is not built yet.");
  return 0;
}
