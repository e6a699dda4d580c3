// The clipboard, plain text only (the desktop's CLIPBOARD selection). Main thread only; needs
// an initialised application.
#pragma once

#include <string>
#include <string_view>

class TClipboard {
 public:
  // Empty when the clipboard holds no text.
  std::string AsText() const;
  void SetAsText(std::string_view Text);
};

TClipboard& Clipboard();
