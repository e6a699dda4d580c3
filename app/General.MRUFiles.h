// TMRUFiles: a short most-recently-used list of file paths, mirrored as menu items right after
// an anchor item of a menu (a separator, then one item per file, most recent first). The main
// window keeps the configuration files it exported or imported in one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/Widgets.Component.h"

class TMenuItem;

class TMRUFiles : public TComponent {
 public:
  using TMRUClickEvent = std::function<void(TComponent* Sender, const std::string& FileName)>;
  using TMRUMenuItemEvent = std::function<void(TComponent* Sender, int32_t Index, TMenuItem* Item)>;
  using TMRUNotifyEvent = std::function<void(TComponent* Sender)>;

  explicit TMRUFiles(TComponent* AOwner);
  // The inserted items go with the component as their owner.
  ~TMRUFiles() override;

  // Makes FileName the most recent entry (an entry equal ignoring ASCII letter case moves up
  // and takes the new spelling); the oldest entries go when the list is full. Empty: nothing.
  void Add(const std::string& FileName);
  // Drops the first entry equal ignoring ASCII letter case; empty or unknown: nothing.
  void Remove(const std::string& FileName);
  // The entries, most recent first.
  const std::vector<std::string>& Files() const { return FFiles; }

  TMenuItem* MenuItem() const { return FMenuItem; }
  void SetMenuItem(TMenuItem* Value);
  uint8_t MaxEntries() const { return FMaxEntries; }
  // 0 is not a valid setting and is ignored; lowering drops the oldest entries.
  void SetMaxEntries(uint8_t Value);
  bool FullPath() const { return FFullPath; }
  void SetFullPath(bool Value);
  bool Numbered() const { return FNumbered; }
  void SetNumbered(bool Value);
  // Formatted with the item's full path.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  // Kept for whoever stores the list; nothing here reads it.
  std::string Prefix = "File";

  TMRUClickEvent OnClick;
  TMRUMenuItemEvent OnMenuItem;
  TMRUNotifyEvent OnChanged;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void DoClick(int32_t Index);
  virtual void DoMenuItem(int32_t Index, TMenuItem* Item);

 private:
  // Removes the items inserted after the anchor.
  void ClearMenuItems();
  // Rebuilds the items after a change of the list or of a property shown in them.
  void FilesChanged();
  void MenuItemClicked(TComponent* Sender);
  // Runs Change on the list and rebuilds the menu once, when it changed anything.
  template <typename F>
  void ChangeFiles(F&& Change);

  std::vector<std::string> FFiles;
  TMenuItem* FMenuItem = nullptr;
  int32_t FInserted = 0;
  uint8_t FMaxEntries = 9;
  bool FFullPath = true;
  bool FNumbered = true;
  std::string FHint = "Opens %s";
};
