/*
 * Keeps a list of file names, newest first, and shows it as menu items right after an anchor item,
 * with a separator in between. Edits of the list run through ChangeFiles, which calls FilesChanged
 * only when the list differs afterwards; the display settings call it directly. FilesChanged takes
 * the former items out and builds the block again, and FInserted counts the items of that block. A
 * click comes back as the entry's index in the item's Tag and reaches OnClick as a file name.
 */
#include "app/General.MRUFiles.h"

#include <algorithm>

#include "base/Base.Ascii.h"
#include "base/Base.Format.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Menus.h"

namespace {

// Only "/" separates: "/home/a/b.txt" gives "b.txt", and a path that ends in "/" gives an empty
// name.
std::string FileNameOnly(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Every "&" doubled, so the menu shows it and takes no accelerator from it.
std::string EscapeAmpersands(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    Out += C;
    if (C == '&') Out += '&';
  }
  return Out;
}

// Drops the first entry equal to Name ignoring ASCII letter case.
void EraseFirstSameName(std::vector<std::string>& Files, const std::string& Name) {
  const auto It = std::find_if(Files.begin(), Files.end(), [&](const std::string& F) { return AsciiSameText(F, Name); });
  if (It != Files.end()) Files.erase(It);
}

}  // namespace

TMRUFiles::TMRUFiles(TComponent* AOwner) : TComponent(AOwner) {}

TMRUFiles::~TMRUFiles() {
  MarkDestroying();
  if (FMenuItem != nullptr) RemoveFreeNotification(FMenuItem);
}

template <typename F>
void TMRUFiles::ChangeFiles(F&& Change) {
  // Compared by exact text: adding the name already on top rebuilds nothing, while the same name
  // in other letter case counts as a change.
  const std::vector<std::string> Before = FFiles;
  Change();
  if (FFiles != Before) FilesChanged();
}

void TMRUFiles::Add(const std::string& FileName) {
  if (FileName.empty()) return;
  ChangeFiles([&] {
    // Erased before the trimming, so a known name costs no other entry: with room for 3, adding
    // "B" to a, b, c gives B, a, c.
    EraseFirstSameName(FFiles, FileName);
    while (FFiles.size() >= FMaxEntries) FFiles.pop_back();
    FFiles.insert(FFiles.begin(), FileName);
  });
}

void TMRUFiles::Remove(const std::string& FileName) {
  if (FileName.empty()) return;
  ChangeFiles([&] { EraseFirstSameName(FFiles, FileName); });
}

void TMRUFiles::SetMenuItem(TMenuItem* Value) {
  if (Value == FMenuItem) return;
  // Must run while FMenuItem is still the former anchor, whose position is how the items are
  // found.
  ClearMenuItems();
  if (FMenuItem != nullptr) RemoveFreeNotification(FMenuItem);
  FMenuItem = Value;
  if (FMenuItem != nullptr) FreeNotification(FMenuItem);
  FilesChanged();
}

void TMRUFiles::SetMaxEntries(uint8_t Value) {
  // Zero is refused because the trimming loop in Add would then pop from an empty list.
  if (Value == 0 || Value == FMaxEntries) return;
  FMaxEntries = Value;
  ChangeFiles([&] {
    if (FFiles.size() > FMaxEntries) FFiles.resize(FMaxEntries);
  });
}

void TMRUFiles::SetFullPath(bool Value) {
  if (Value == FFullPath) return;
  FFullPath = Value;
  FilesChanged();
}

void TMRUFiles::SetNumbered(bool Value) {
  if (Value == FNumbered) return;
  FNumbered = Value;
  FilesChanged();
}

void TMRUFiles::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  FilesChanged();
}

void TMRUFiles::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FMenuItem) {
    // The anchor's menu frees the items after it with it.
    FMenuItem = nullptr;
    FInserted = 0;
  }
}

void TMRUFiles::ClearMenuItems() {
  if (FMenuItem != nullptr && FMenuItem->Parent() != nullptr) {
    TMenuItem* Parent = FMenuItem->Parent();
    for (; FInserted > 0; --FInserted) {
      // The same position each time round, as every deletion moves the following item up to it.
      const int32_t Next = Parent->IndexOf(FMenuItem) + 1;
      // Only items of this list are taken away, should the menu have changed behind it.
      if (Next >= Parent->Count() || Parent->Items(Next)->Owner() != this) break;
      Parent->Delete(Next);
    }
  }
  FInserted = 0;
}

void TMRUFiles::FilesChanged() {
  if (FMenuItem == nullptr || Destroying()) return;
  ClearMenuItems();
  TMenuItem* Parent = FMenuItem->Parent();
  if (Parent == nullptr) return;
  const int32_t At = Parent->IndexOf(FMenuItem) + 1;
  // Runs from the oldest entry to the newest because each insertion at At pushes the earlier ones
  // down: c, b, a go in and the menu reads a, b, c. The separator, inserted last, lands on top.
  for (int32_t N = static_cast<int32_t>(FFiles.size()) - 1; N >= 0; --N) {
    const std::string& Path = FFiles[static_cast<std::size_t>(N)];
    const std::string Text = EscapeAmpersands(FFullPath ? Path : FileNameOnly(Path));
    auto* Item = new TMenuItem(this);
    if (!FNumbered)
      Item->SetCaption(Text);
    else if (N <= 9)
      Item->SetCaption(Format("&%d %s", {N + 1, Text}));
    else
      Item->SetCaption("  " + Text);
    Item->Hint = Format(FHint, {Path});
    // The handler sees the finished caption and hint and may replace them; Tag and OnClick are set
    // afterwards, so the click stays tied to entry N.
    DoMenuItem(N, Item);
    Item->Tag = N;
    Item->OnClick = [this](TComponent* Sender) { MenuItemClicked(Sender); };
    Parent->Insert(At, Item);
    ++FInserted;
  }
  if (!FFiles.empty()) {
    auto* Separator = new TMenuItem(this);
    Separator->SetCaption("-");
    Parent->Insert(At, Separator);
    ++FInserted;
  }
  if (OnChanged) OnChanged(this);
}

void TMRUFiles::MenuItemClicked(TComponent* Sender) {
  auto* Item = dynamic_cast<TMenuItem*>(Sender);
  if (Item == nullptr) return;
  const int32_t Index = static_cast<int32_t>(Item->Tag);
  // The handler usually changes the list, which frees the clicked item: it runs once the
  // item's own click has returned.
  if (Application != nullptr)
    Application->QueueAsyncCall(this, [this, Index] { DoClick(Index); });
  else
    DoClick(Index);
}

void TMRUFiles::DoClick(int32_t Index) {
  // The index is checked here because the list may have shrunk while the call was queued.
  if (!OnClick || Index < 0 || Index >= static_cast<int32_t>(FFiles.size())) return;
  // A copy: the handler may remove the entry.
  const std::string FileName = FFiles[static_cast<std::size_t>(Index)];
  OnClick(this, FileName);
}

void TMRUFiles::DoMenuItem(int32_t Index, TMenuItem* Item) {
  if (OnMenuItem) OnMenuItem(this, Index, Item);
}
