/*
 * Adapts the tree to the program's lists: capabilities become tree and header options, and rows
 * become text for the clipboard or a file. GetStrings turns rows into lines, and CopyText and
 * SaveText differ only in how they join and trim them. The context menu is built on its first
 * request, and its actions lead back to these methods, with the column carried in the action's
 * Tag. The image cache works apart from the tree.
 */
#include "app/GUI.CommonTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>

#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Clipboard.h"
#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "platform/widgets/Widgets.Menus.h"

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
static char FoldAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// Bytes compare as unsigned, so non-ASCII ones sort after ASCII whatever the sign of char. If one
// text begins the other, the shorter comes first: "ab" before "ABC".
int32_t CompareTextAscii(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    const auto X = static_cast<unsigned char>(FoldAscii(A[I]));
    const auto Y = static_cast<unsigned char>(FoldAscii(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

const TCellImageCache::TImage& TCellImageCache::Get(uint64_t Key, const std::function<TImage()>& Make) {
  // Make runs only on a miss, and an empty image is kept too, so it is not made again. References
  // into a std::map survive later insertions, so the result stays valid until Clear or the end of
  // the cache.
  auto It = FImages.find(Key);
  if (It == FImages.end()) It = FImages.emplace(Key, Make()).first;
  return It->second;
}

void TCellImageCache::Draw(TBriselDrawingCanvas& Canvas, const TImage& Image, float X, float Y, float W, float H) {
  TBriselCanvas* C = Canvas.Canvas();
  if (C == nullptr || Image.Width <= 0 || Image.Height <= 0) return;
  const uint64_t Handle = C->LoadImageFromPixels(Image.Width, Image.Height, Image.Pixels.data(), Image.Width * 4);
  // A handle of 0 means there is no image to draw or to free.
  if (Handle == 0) return;
  Canvas.DrawImage(Handle, X, Y, W, H);
  C->FreeImage(Handle);
}

namespace CommonTree {

namespace {


// Blanks and control characters: every byte up to and including the space.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

// TAB counts as blank here, so a row whose last cells are empty loses its trailing TABs as well.
std::string TrimRight(std::string S) {
  while (!S.empty() && IsBlank(S.back())) S.pop_back();
  return S;
}

// For a text of blanks only, TrimRight leaves nothing and substr(0) of the empty string is valid.
std::string Trim(std::string S) {
  S = TrimRight(std::move(S));
  size_t First = 0;
  while (First < S.size() && IsBlank(S[First])) ++First;
  return S.substr(First);
}

}  // namespace

TArborlineStringTree::TArborlineStringTree(TComponent* AOwner) : ::TArborlineStringTree(AOwner) {
  SetNodeDataSize(static_cast<int32_t>(sizeof(TTreeItem)));
  Header().SetOptions(Header().Options() + TVTHeaderOptions{hoDblClickResize});
}

// The nodes go while this class is still whole; once the base destructor runs, calls no longer
// reach the overrides here.
TArborlineStringTree::~TArborlineStringTree() { Clear(); }

// Works on copies of both option sets and writes each back once. A second call with fewer
// capabilities does not switch off what the first switched on, though FCapabilities, which decides
// about the copy menu, is replaced.
void TArborlineStringTree::SetCapabilities(TTreeCapabilities Caps) {
  FCapabilities = Caps;
  TCustomVirtualTreeOptions O = TreeOptions();
  if (Caps.Contains(tcDragReorder)) {
    DragMode = dmAutomatic;
    O.AutoOptions.Exclude(toAutoDeleteMovedNodes);
    O.MiscOptions.Include(toFullRowDrag);
  }
  if (Caps.Contains(tcCheckBoxes)) O.MiscOptions.Include(toCheckSupport);
  if (!Caps.Contains(tcTreeLines)) O.PaintOptions.Exclude(toShowRoot);
  TVTHeaderOptions H = Header().Options();
  // Sorting needs a header to click, so this capability shows the header even without tcHeader.
  if (Caps.Contains(tcSortableHeader)) H += TVTHeaderOptions{hoVisible, hoHeaderClickAutoSort};
  if (Caps.Contains(tcHeader)) H.Include(hoVisible);
  if (Caps.Contains(tcMultiSelect)) {
    O.SelectionOptions.Include(toMultiSelect);
    O.SelectionOptions.Exclude(toRightClickSelect);
  }
  SetOptions(O);
  Header().SetOptions(H);
}

// Hides the base method of the same name. The size check keeps callers from reading past a node's
// data if NodeDataSize was set below one pointer.
PTreeItem TArborlineStringTree::GetNodeData(PVirtualNode Node) {
  if (Node == nullptr || NodeDataSize() < static_cast<int32_t>(sizeof(TTreeItem))) return nullptr;
  return static_cast<PTreeItem>(TBaseVirtualTree::GetNodeData(Node));
}

// Does nothing for a node without a slot. An earlier reference is overwritten, not freed, as the
// node does not own it.
void TArborlineStringTree::SetNodeData(PVirtualNode Node, TTreeItem Item) {
  if (PTreeItem Slot = GetNodeData(Node)) *Slot = Item;
}

// Null can mean no node, no slot or an empty slot; callers cannot tell these apart.
TTreeItem TArborlineStringTree::GetNodeItem(PVirtualNode Node) {
  PTreeItem Slot = GetNodeData(Node);
  return Slot != nullptr ? *Slot : nullptr;
}

int32_t TArborlineStringTree::DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column) {
  int32_t Result = 0;
  // A handler that leaves Result alone makes the rows equal. Without a handler numbers compare as
  // text, so "10" sorts before "9"; numeric columns need OnCompareNodes.
  if (OnCompareNodes)
    OnCompareNodes(this, Node1, Node2, Column, Result);
  else
    Result = CompareTextAscii(GetText(Node1, Column), GetText(Node2, Column));
  return Result;
}

void TArborlineStringTree::GetStrings(bool SelectedOnly, TStringList& Strings, TColumnIndex Column) {
  // At least one, so that a tree without columns still yields the text of column 0.
  const int32_t Count = std::max(1, Header().Columns().Count());
  auto AddRow = [&](PVirtualNode Node) {
    std::string Line;
    if (Column == -1) {
      for (int32_t C = 0; C < Count; ++C) {
        if (C > 0) Line += '\t';
        Line += GetText(Node, C);
      }
    } else {
      Line = GetText(Node, Column);
    }
    Strings.Add(TrimRight(std::move(Line)));
  };
  if (SelectedOnly) {
    for (PVirtualNode Node : SelectedNodes()) AddRow(Node);
  } else {
    for (PVirtualNode Node : VisibleNodes()) AddRow(Node);
  }
}

std::string TArborlineStringTree::CopyText(bool SelectedOnly, TColumnIndex Column) {
  TStringList Lines;
  GetStrings(SelectedOnly, Lines, Column);
  std::string Text;
  for (int I = 0; I < Lines.Count(); ++I) {
    if (I > 0) Text += '\n';
    Text += Lines[I];
  }
  // Trimming the joined text also drops empty rows at its start and end.
  return Trim(std::move(Text));
}

std::string TArborlineStringTree::SaveText() {
  TStringList Lines;
  GetStrings(false, Lines, -1);
  std::string Text;
  // Every row ends in a newline, the last too, and leading TABs stay, so an empty first cell keeps
  // its place in the file.
  for (int I = 0; I < Lines.Count(); ++I) Text += Lines[I] + '\n';
  return Text;
}

void TArborlineStringTree::CopyLineActionExecute(TComponent* Sender) {
  // The Tag of the action picks the column; without a sender the whole row is copied.
  Clipboard().SetAsText(CopyText(true, Sender != nullptr ? static_cast<TColumnIndex>(Sender->Tag) : -1));
}

void TArborlineStringTree::CopyLineActionUpdate(TComponent* Sender) {
  if (auto* A = dynamic_cast<TCustomAction*>(Sender)) A->SetEnabled(SelectedCount() > 0);
}

void TArborlineStringTree::CopyAllActionExecute(TComponent*) { Clipboard().SetAsText(CopyText(false, -1)); }

void TArborlineStringTree::CopyAllActionUpdate(TComponent* Sender) {
  if (auto* A = dynamic_cast<TCustomAction*>(Sender)) A->SetEnabled(RootNodeCount() > 0);
}

void TArborlineStringTree::SaveToFileActionExecute(TComponent*) {
  TSaveDialog Dialog(nullptr);
  Dialog.Filter = T("Text files (*.txt)|*.txt|All files (*.*)|*.*");
  Dialog.DefaultExt = ".txt";
  if (!Dialog.Execute()) return;
  // Binary mode keeps the line ends as SaveText wrote them on every platform.
  std::ofstream File(Dialog.FileName, std::ios::binary | std::ios::trunc);
  File << SaveText();
  // Closing first flushes the buffer, so the check below catches a failed open, a failed write and
  // a full disk alike.
  File.close();
  if (!File) throw Exception("cannot write '" + Dialog.FileName + "'");
}

void TArborlineStringTree::SaveToFileActionUpdate(TComponent* Sender) { CopyAllActionUpdate(Sender); }

void TArborlineStringTree::CreateCustomMenu(TPopupMenu& Menu) {
  // The flag belongs to the tree, not to the menu: once the entries are in one menu, a call with
  // another adds nothing. Column entries are those present at the first call.
  if (FMenuBuilt) return;
  FActionList = new TActionList(this);
  auto MakeAction = [&](const std::string& Caption, intptr_t Tag, void (TArborlineStringTree::*Execute)(TComponent*),
                        void (TArborlineStringTree::*Update)(TComponent*)) {
    auto* A = new TAction(FActionList);
    A->SetActionList(FActionList);
    A->SetCaption(Caption);
    A->Tag = Tag;
    // Execute is captured by value, because the action outlives this call.
    A->OnExecute = [this, Execute](TComponent* S) { (this->*Execute)(S); };
    A->OnUpdate = [this, Update](TComponent* S) { (this->*Update)(S); };
    return A;
  };
  auto AddItem = [&](TMenuItem& Parent, TBasicAction* Action, const std::string& Caption = {}) {
    auto* Item = new TMenuItem(&Menu);
    if (Action != nullptr) Item->SetAction(Action);
    if (!Caption.empty()) Item->SetCaption(Caption);
    Parent.Add(Item);
    return Item;
  };
  // A menu that already has entries gets a separator before the new ones.
  if (Menu.Items().Count() > 0) AddItem(Menu.Items(), nullptr, "-");
  TMenuItem* Copy = AddItem(Menu.Items(), MakeAction(T("Copy"), -1,
                                                     &TArborlineStringTree::CopyLineActionExecute,
                                                     &TArborlineStringTree::CopyLineActionUpdate));
  TCustomAction* CopyLine = MakeAction(T("Copy Line"), -1, &TArborlineStringTree::CopyLineActionExecute,
                                       &TArborlineStringTree::CopyLineActionUpdate);
  CopyLine->SetShortCut(ShortCut(VK_C, TShiftState{TShiftStateEnum::ssCtrl}));
  AddItem(*Copy, CopyLine);
  // With a single column its entry would copy the same text as Copy Line.
  if (Header().Columns().Count() > 1) {
    AddItem(*Copy, nullptr, "-");
    for (int32_t C = 0; C < Header().Columns().Count(); ++C)
      AddItem(*Copy, MakeAction(Header().Columns().GetItem(C)->GetText(), C,
                                &TArborlineStringTree::CopyLineActionExecute,
                                &TArborlineStringTree::CopyLineActionUpdate));
  }
  AddItem(Menu.Items(), MakeAction(T("Copy All"), 0, &TArborlineStringTree::CopyAllActionExecute,
                                   &TArborlineStringTree::CopyAllActionUpdate));
  AddItem(Menu.Items(), MakeAction(T("Save to File") + "...", 0,
                                   &TArborlineStringTree::SaveToFileActionExecute,
                                   &TArborlineStringTree::SaveToFileActionUpdate));
  FMenuBuilt = true;
}

TPopupMenu* TArborlineStringTree::DoGetPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position) {
  // The base is asked first, so a menu supplied there wins over the copy menu.
  TPopupMenu* Menu = ::TArborlineStringTree::DoGetPopupMenu(Node, Column, Position);
  if (Menu != nullptr || !FCapabilities.Contains(tcCopyMenu)) return Menu;
  if (FContextMenu == nullptr) FContextMenu = new TPopupMenu(this);
  CreateCustomMenu(*FContextMenu);
  return FContextMenu;
}

void TArborlineStringTree::ResizeColumns() {
  TVirtualTreeColumns& Columns = Header().Columns();
  if (Columns.Count() == 0) return;
  int32_t Sum = 0;
  for (int32_t C = 0; C < Columns.Count(); ++C)
    if (Columns.GetItem(C)->Visible()) Sum += Columns.GetItem(C)->Width();
  // The rows' area leaves room for a vertical scroll bar whether or not one shows, so the
  // columns do not jump when it comes and goes.
  const int32_t Target = ClientWidth() - Scale96ToFont(12);
  // The difference may be negative, which shrinks the columns. With a target of 600 and visible
  // columns of 200 and 300, 100 is spread over them. A tree too narrow for a positive target is
  // left alone.
  if (Sum != Target && Target > 0)
    Header().ResizeColumns(Target - Sum, 0, Columns.Count() - 1, TVTColumnOptions{coVisible});
}

void TArborlineStringTree::Resize() {
  ::TArborlineStringTree::Resize();
  ResizeColumns();
}

}  // namespace CommonTree
