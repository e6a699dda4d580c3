#include "platform/widgets/Widgets.Menus.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Widgets.Forms.h"

namespace {

TWidgetBackend* BackendIfAny() {
  return Application != nullptr && Application->Initialized() ? &Application->Backend() : nullptr;
}

// The code point of the UTF-8 sequence at Text[At] and its length in bytes (a broken sequence
// counts as one byte with code point 0).
char32_t DecodeAt(std::string_view Text, size_t At, size_t& Length) {
  const auto B = static_cast<unsigned char>(Text[At]);
  Length = 1;
  if (B < 0x80) return B;
  const size_t Need = B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 0;
  if (Need == 0 || At + Need > Text.size()) return 0;
  char32_t C = B & (0x7F >> Need);
  for (size_t I = 1; I < Need; ++I) {
    const auto Next = static_cast<unsigned char>(Text[At + I]);
    if ((Next & 0xC0) != 0x80) return 0;
    C = C << 6 | (Next & 0x3F);
  }
  Length = Need;
  return C;
}

// The key a letter is typed with, letter case folded; 0 for characters that are no access key.
// Upper and lower case lie 32 apart in ASCII, Latin-1, Greek and the main Cyrillic block; the
// Cyrillic letters U+0400..U+040F lie 80 apart, and Latin Extended-A holds its letters in pairs.
char32_t AccessKeyOf(char32_t C) {
  if ((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9')) return C;
  if (C >= 'A' && C <= 'Z') return C + 32;
  if (C >= 0xDF && C <= 0xFF && C != 0xF7) return C;
  if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return C + 32;
  if ((C >= 0x100 && C <= 0x137) || (C >= 0x14A && C <= 0x177)) return C | 1;
  if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return C + (C & 1);
  if (C >= 0x3B1 && C <= 0x3C9) return C;
  if (C >= 0x391 && C <= 0x3A9) return C + 32;
  if (C >= 0x430 && C <= 0x45F) return C;
  if (C >= 0x410 && C <= 0x42F) return C + 32;
  if (C >= 0x400 && C <= 0x40F) return C + 80;
  return 0;
}

// The key the caption marks itself ("&" before a character other than "&"), or 0.
char32_t MarkedKey(std::string_view Caption, bool& Marked) {
  Marked = false;
  for (size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] != '&') continue;
    if (I + 1 < Caption.size() && Caption[I + 1] == '&') {
      ++I;
      continue;
    }
    if (I + 1 >= Caption.size()) return 0;
    Marked = true;
    size_t Length = 0;
    return AccessKeyOf(DecodeAt(Caption, I + 1, Length));
  }
  return 0;
}

// Where in Caption the first free key lies (word starts first), or npos; the key in Key.
size_t FreeKeyAt(std::string_view Caption, const std::vector<char32_t>& Taken, char32_t& Key) {
  for (const bool WordStartsOnly : {true, false}) {
    bool WordStart = true;
    for (size_t I = 0; I < Caption.size();) {
      size_t Length = 0;
      const char32_t C = DecodeAt(Caption, I, Length);
      // "&&" is a literal ampersand: neither a key nor a word break.
      if (C == '&') {
        I += I + 1 < Caption.size() && Caption[I + 1] == '&' ? 2 : 1;
        continue;
      }
      const char32_t K = AccessKeyOf(C);
      if (K != 0 && (WordStart || !WordStartsOnly) && std::find(Taken.begin(), Taken.end(), K) == Taken.end()) {
        Key = K;
        return I;
      }
      WordStart = C == ' ' || C == '-' || C == '/' || C == '(';
      I += Length;
    }
  }
  return std::string_view::npos;
}

// The key an unmarked Caption gets while the keys Taken are gone: its first free character (word
// starts first; At is where it stands), else, for a caption written without such characters
// (Chinese, Japanese, Korean, Thai), the first free Latin letter or digit, to be shown after the
// caption in brackets as those desktops do (At is npos). 0 when every key is taken.
char32_t ChooseKey(std::string_view Caption, const std::vector<char32_t>& Taken, size_t& At) {
  char32_t Key = 0;
  At = FreeKeyAt(Caption, Taken, Key);
  if (At != std::string_view::npos) return Key;
  for (char32_t C : std::u32string_view(U"abcdefghijklmnopqrstuvwxyz0123456789"))
    if (std::find(Taken.begin(), Taken.end(), C) == Taken.end()) return C;
  return 0;
}

}  // namespace

std::string AccessKeyCaption(const TMenuItem& Item) {
  const std::string& Caption = Item.Caption();
  bool Marked = false;
  MarkedKey(Caption, Marked);
  if (Item.IsLine() || Marked) return Caption;
  const TMenuItem* Parent = Item.Parent();
  std::vector<char32_t> Taken;
  if (Parent != nullptr) {
    for (int32_t I = 0; I < Parent->Count(); ++I) {
      bool Own = false;
      if (const char32_t K = MarkedKey(Parent->Items(I)->Caption(), Own); Own && K != 0) Taken.push_back(K);
    }
    // The siblings above choose first, in menu order.
    for (int32_t I = 0; I < Parent->Count() && Parent->Items(I) != &Item; ++I) {
      const TMenuItem& Above = *Parent->Items(I);
      bool Own = false;
      MarkedKey(Above.Caption(), Own);
      if (Above.IsLine() || Own) continue;
      size_t At = 0;
      if (const char32_t K = ChooseKey(Above.Caption(), Taken, At); K != 0) Taken.push_back(K);
    }
  }
  size_t At = 0;
  const char32_t Key = ChooseKey(Caption, Taken, At);
  if (Key == 0) return Caption;
  if (At != std::string_view::npos) return Caption.substr(0, At) + "&" + Caption.substr(At);
  // The bracketed key goes before a closing ellipsis: "設定(&B)...".
  const bool Ellipsis = Caption.ends_with("...");
  const std::string Before = Ellipsis ? Caption.substr(0, Caption.size() - 3) : Caption;
  const char Shown = Key >= 'a' && Key <= 'z' ? static_cast<char>(Key - 32) : static_cast<char>(Key);
  return Before + "(&" + Shown + ")" + (Ellipsis ? "..." : "");
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  MarkDestroying();
  FLink.SetAction(nullptr);
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->MenuItemDestroyed(*this);
  Clear();
  if (FParent != nullptr) FParent->Remove(this);
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  const bool WasLine = IsLine();
  FCaption = Value;
  // A separator and an item are different native widgets.
  if (WasLine != IsLine())
    StructureChanged();
  else
    Changed();
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed();
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Changed();
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && FRadioItem && FParent != nullptr) {
    for (TMenuItem* Sibling : FParent->FItems)
      if (Sibling != this && Sibling->FRadioItem && Sibling->GroupIndex == GroupIndex) Sibling->SetChecked(false);
  }
  Changed();
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == FRadioItem) return;
  FRadioItem = Value;
  StructureChanged();
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  FShortCut = Value;
  Changed();
}

int32_t TMenuItem::MenuIndex() const { return FParent != nullptr ? FParent->IndexOf(this) : -1; }

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  const auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  assert(Item != nullptr && Item != this && "a menu item cannot hold itself");
  if (Item->FParent != nullptr) Item->FParent->Remove(Item);
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  StructureChanged();
}

void TMenuItem::Remove(TMenuItem* Item) {
  const int32_t I = IndexOf(Item);
  if (I < 0) return;
  FItems.erase(FItems.begin() + I);
  Item->FParent = nullptr;
  StructureChanged();
}

void TMenuItem::Delete(int32_t Index) { delete FItems.at(static_cast<size_t>(Index)); }

void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* Root = this;
  while (Root->FParent != nullptr) Root = Root->FParent;
  return Root->FMenu;
}

void TMenuItem::Changed() {
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->MenuItemChanged(*this);
}

void TMenuItem::StructureChanged() {
  if (TMenu* M = GetParentMenu(); M != nullptr && !M->Destroying()) M->StructureChanged();
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  const auto* A = dynamic_cast<const TCustomAction*>(Action());
  // An auto-check action checks its items itself.
  if (AutoCheck && (A == nullptr || !A->AutoCheck)) SetChecked(FRadioItem ? true : !FChecked);
  if (OnClick)
    OnClick(this);
  else
    FLink.Execute();
}

bool TMenuItem::IsShortCut(uint16_t Key, TShiftState Shift) {
  if (!FEnabled || !FVisible) return false;
  if (FItems.empty()) {
    if (!ShortCutMatches(FShortCut, Key, Shift)) return false;
    // The state may depend on the selection: bring the action up to date before deciding.
    if (Action() != nullptr) Action()->Update();
    if (!FEnabled) return false;
    Click();
    return true;
  }
  const std::vector<TMenuItem*> Copy = FItems;
  for (TMenuItem* I : Copy)
    if (I->IsShortCut(Key, Shift)) return true;
  return false;
}

// ---- TMenu ----

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FMenu = this;
}

TMenu::~TMenu() {
  MarkDestroying();
  FItems->FMenu = nullptr;
  FItems.reset();
}

TMainMenu::~TMainMenu() { MarkDestroying(); }

void TMainMenu::StructureChanged() {
  if (FForm == nullptr || FRebuildQueued || Application == nullptr) return;
  FRebuildQueued = true;
  Application->QueueAsyncCall(this, [this] {
    FRebuildQueued = false;
    if (FForm != nullptr) FForm->MenuChanged();
  });
}

// ---- TPopupMenu ----

namespace {

// Brings the actions of Menu's items up to date, submenus included.
void UpdateItemActions(TMenuItem& Menu) {
  for (int32_t I = 0; I < Menu.Count(); ++I) {
    TMenuItem& Item = *Menu.Items(I);
    if (Item.Action() != nullptr) Item.Action()->Update();
    UpdateItemActions(Item);
  }
}

}  // namespace

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  if (OnPopup) OnPopup(this);
  // The items show the state of now, not of the last idle moment: the press that opens the menu
  // may just have changed what its actions apply to (a right click selecting a row).
  UpdateItemActions(Items());
  // The menu takes the pointer: a drag in progress ends here.
  ReleaseCapture();
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->PopupMenu(Items(), TPoint{X, Y});
}
