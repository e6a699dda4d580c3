/*
 * Hands text to and from the back end's clipboard through one shared object that holds no state.
 * Each call needs an initialised Application; the asserts check that.
 */
#include "platform/widgets/Widgets.Clipboard.h"

#include <cassert>

#include "platform/widgets/Widgets.Forms.h"

std::string TClipboard::AsText() const {
  assert(Application != nullptr && Application->Initialized() && "the clipboard needs the application");
  return Application->Backend().ClipboardText();
}

void TClipboard::SetAsText(std::string_view Text) {
  assert(Application != nullptr && Application->Initialized() && "the clipboard needs the application");
  Application->Backend().SetClipboardText(Text);
}

TClipboard& Clipboard() {
  static TClipboard C;
  return C;
}
