// The whole text of a file named on a tool's command line, or of standard input for "-"; shared
// by the HTML test tools.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

// False, with a message naming Tool on standard error, when the file cannot be opened.
inline bool ReadToolInput(const std::string& Path, const char* Tool, std::string& Text) {
  if (Path == "-") {
    Text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "%s: cannot open '%s'\n", Tool, Path.c_str());
    return false;
  }
  std::ostringstream Buffer;
  Buffer << In.rdbuf();
  Text = Buffer.str();
  return true;
}
