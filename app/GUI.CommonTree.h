// The tree class every list of the program uses (host table, hop list, probe list): the tree
// library's string tree under the same name, in this unit's namespace. It turns the tree's many
// option sets into a few program-level capabilities, holds one object reference per node (never
// owned by the node), compares rows by their texts when the owner gives no comparison, keeps the
// visible columns filling the width and offers Copy, Copy All and Save to File of its rows as
// tab-separated text. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "arborline/Arborline.StringTree.h"
#include "base/Base.Set.h"
#include "base/Base.StringList.h"

class TPopupMenu;
class TActionList;
class TCustomImageList;

enum class TTreeCapability : uint8_t {
  tcDragReorder, tcSortableHeader, tcCopyMenu, tcTreeLines, tcCheckBoxes, tcMultiSelect, tcHeader
};
using enum TTreeCapability;
using TTreeCapabilities = TSet<TTreeCapability, uint8_t>;

// The node's object reference: the slot of NodeDataSize 8 bytes.
using TTreeItem = void*;
using PTreeItem = TTreeItem*;

// Compares two texts with ASCII letters folded: negative, zero or positive.
int32_t CompareTextAscii(std::string_view A, std::string_view B);

// Premultiplied pixels of small images a list draws in many rows (status images, quality
// meters), kept once per key and drawn onto whatever canvas paints the row: image handles
// belong to a canvas, which may be replaced between paints, so each draw makes and frees its
// own handle from the kept pixels.
class TCellImageCache {
 public:
  struct TImage {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // premultiplied, Width * 4 bytes a row
  };
  // The image of Key, made by Make on first use (an empty image draws nothing).
  const TImage& Get(uint64_t Key, const std::function<TImage()>& Make);
  void Clear() { FImages.clear(); }
  // Draws Image into the rectangle (X, Y, W, H) of Canvas's logical pixels.
  static void Draw(TBriselDrawingCanvas& Canvas, const TImage& Image, float X, float Y, float W, float H);

 private:
  std::map<uint64_t, TImage> FImages;
};

namespace CommonTree {

class TArborlineStringTree : public ::TArborlineStringTree {
 public:
  // Node data size 8 (one reference per node) and double-clicking a column divider fits it.
  explicit TArborlineStringTree(TComponent* AOwner);
  ~TArborlineStringTree() override;

  // Applies the capabilities (options are only added or removed, never reset; without
  // tcTreeLines the list is flat).
  void SetCapabilities(TTreeCapabilities Caps);
  TTreeCapabilities Capabilities() const { return FCapabilities; }

  // The node's reference slot, null when the node has no data area.
  PTreeItem GetNodeData(PVirtualNode Node);
  void SetNodeData(PVirtualNode Node, TTreeItem Item);
  TTreeItem GetNodeItem(PVirtualNode Node);

  // One line per row (the selected rows, or every visible row), display order: the cells of
  // every column joined by TABs (Column -1) or the one column's text, trailing blanks and
  // control characters cut.
  void GetStrings(bool SelectedOnly, TStringList& Strings, TColumnIndex Column);
  // The copy and save entries, added once per tree.
  void CreateCustomMenu(TPopupMenu& Menu);
  // Spreads the difference between the visible columns' widths and the client width over them.
  void ResizeColumns();

  // The menu for a right click over Node (OnGetPopupMenu first, else the copy menu with
  // tcCopyMenu, else null).
  TPopupMenu* DoGetPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position) override;

  // The menu's actions (tag -1: every column; else the column's index).
  void CopyLineActionExecute(TComponent* Sender);
  void CopyLineActionUpdate(TComponent* Sender);
  void CopyAllActionExecute(TComponent* Sender);
  void CopyAllActionUpdate(TComponent* Sender);
  void SaveToFileActionExecute(TComponent* Sender);
  void SaveToFileActionUpdate(TComponent* Sender);
  // The text Copy Line puts on the clipboard for that column (-1: all), and Save to File's text.
  std::string CopyText(bool SelectedOnly, TColumnIndex Column);
  std::string SaveText();

 protected:
  int32_t DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column) override;
  void Resize() override;

 private:

  bool FMenuBuilt = false;
  TPopupMenu* FContextMenu = nullptr;  // owned as a component
  TActionList* FActionList = nullptr;  // owned as a component
  TTreeCapabilities FCapabilities;
};

}  // namespace CommonTree
