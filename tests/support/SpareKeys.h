// TSpareKeys: binds key symbols the X server's keymap lacks (the Compose key, dead keys) to
// keycodes that carry no symbol, for as long as the object lives, so that xdotool presses them
// as real keys. Left to itself xdotool maps such a symbol to a scratch keycode only while it
// sends the press, and GTK, which reads the keymap later, then sees a key without a symbol.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>

#include <utility>
#include <vector>

class TSpareKeys {
 public:
  TSpareKeys(Display* D, const std::vector<KeySym>& Syms) : FDisplay(D) {
    if (D == nullptr) return;
    int Min = 0, Max = 0, PerCode = 0;
    XDisplayKeycodes(D, &Min, &Max);
    KeySym* Map = XGetKeyboardMapping(D, static_cast<KeyCode>(Min), Max - Min + 1, &PerCode);
    if (Map == nullptr) return;
    size_t Next = 0;
    // From the top down: the low keycodes are the ones keyboards really have.
    for (int Code = Max; Code >= Min && Next < Syms.size(); --Code) {
      bool Free = true;
      for (int I = 0; I < PerCode && Free; ++I) Free = Map[(Code - Min) * PerCode + I] == NoSymbol;
      if (!Free) continue;
      KeySym Sym = Syms[Next++];
      XChangeKeyboardMapping(D, Code, 1, &Sym, 1);
      FCodes.push_back(Code);
    }
    XFree(Map);
    XSync(D, False);
  }
  ~TSpareKeys() {
    if (FDisplay == nullptr) return;
    for (int Code : FCodes) {
      KeySym None_ = NoSymbol;
      XChangeKeyboardMapping(FDisplay, Code, 1, &None_, 1);
    }
    XSync(FDisplay, False);
  }
  TSpareKeys(const TSpareKeys&) = delete;
  TSpareKeys& operator=(const TSpareKeys&) = delete;

  // Whether every symbol found a keycode.
  bool Bound(size_t Wanted) const { return FCodes.size() == Wanted; }

 private:
  Display* FDisplay;
  std::vector<int> FCodes;
};

// Whether GTK's view of the keymap has a key for Keyval yet (it follows a change of the server's
// keymap only once the change's notice has come through the loop).
inline bool GdkKnowsKeyval(guint Keyval) {
  GdkKeymapKey* Found = nullptr;
  gint Count = 0;
  const bool Known = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), Keyval,
                                                       &Found, &Count);
  g_free(Found);
  return Known;
}
