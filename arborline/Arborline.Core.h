// TBaseVirtualTree: the node store of the tree and grid control. Nodes are single blocks (header,
// internal areas, user data) created by count and described through events when first needed;
// the tree keeps per-node sums (TotalCount, TotalHeight) so row positions are never stored.
// The control half (painting, scroll bars, window timers) joins through the "control seam"
// below: small virtual hooks with inert defaults that the control layer overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Set.h"

class TBaseVirtualTree;
class TBriselDrawingCanvas;

// ---- Node record ------------------------------------------------------------------------------

enum class TVirtualNodeState : uint8_t {
  vsInitialized, vsChecking, vsDisabled, vsDeleting, vsExpanded, vsHasChildren, vsVisible,
  vsSelected, vsOnFreeNodeCallRequired, vsAllChildrenHidden, vsClearing, vsMultiline,
  vsHeightMeasured, vsToggling, vsFiltered
};
using enum TVirtualNodeState;
using TVirtualNodeStates = TSet<TVirtualNodeState, uint16_t>;

enum class TCheckState : uint8_t {
  csUncheckedNormal, csUncheckedPressed, csCheckedNormal, csCheckedPressed, csMixedNormal, csMixedPressed
};
using enum TCheckState;
enum class TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };
using enum TCheckType;

struct TVirtualNode;
using PVirtualNode = TVirtualNode*;

// The fixed header of every node block; internal data areas and then the user data follow it.
struct TVirtualNode {
  uint32_t Index;       // position among its siblings, from 0
  uint32_t ChildCount;  // child records that exist
  uint16_t NodeHeight;  // height of the node's own row
  TVirtualNodeStates States;
  uint8_t Align;  // vertical anchor of button, lines and images in the row (percent)
  TCheckState CheckState;
  TCheckType CheckType;
  uint8_t Reserved;
  uint32_t TotalCount;   // nodes in the subtree, the node included
  uint32_t TotalHeight;  // NodeHeight plus the TotalHeight of visible children while expanded
  PVirtualNode Parent;   // the hidden root node for root nodes; the tree itself for the root node
  PVirtualNode PreviousSibling;
  PVirtualNode NextSibling;  // the root node points to itself here
  PVirtualNode FirstChild;
  PVirtualNode LastChild;
};
static_assert(sizeof(TVirtualNode) % 8 == 0, "data areas after the header stay 8-byte aligned");

using TNodeArray = std::vector<PVirtualNode>;

// ---- Tree-wide enumerations -------------------------------------------------------------------

enum class TVirtualNodeInitState : uint8_t {
  ivsDisabled, ivsExpanded, ivsHasChildren, ivsMultiline, ivsSelected, ivsFiltered, ivsReInit
};
using enum TVirtualNodeInitState;
using TVirtualNodeInitStates = TSet<TVirtualNodeInitState, uint8_t>;

enum class TVirtualTreeState : uint8_t {
  tsCancelHintAnimation, tsChangePending, tsCheckPropagation, tsCollapsing, tsToggleFocusedSelection,
  tsClearPending, tsDrawSelPending, tsDrawSelecting, tsExpanding, tsNodeHeightTracking,
  tsNodeHeightTrackPending, tsHint, tsInAnimation, tsIncrementalSearching, tsIncrementalSearchPending,
  tsIterating, tsKeyCheckPending, tsLeftButtonDown, tsLeftDblClick, tsMouseCheckPending,
  tsMiddleButtonDown, tsMiddleDblClick, tsNeedRootCountUpdate, tsPainting, tsRightButtonDown,
  tsRightDblClick, tsPopupMenuShown, tsScrolling, tsScrollPending, tsSizing, tsStopValidation,
  tsStructureChangePending, tsSynchMode, tsThumbTracking, tsWheelScrolling, tsToggling,
  tsUpdateHiddenChildrenNeeded, tsUpdating, tsUseCache, tsUserDragObject, tsUseThemes, tsValidating,
  tsPreviouslySelectedLocked, tsValidationNeeded, tsDragging, tsDragPending, tsDragFinished,
  tsWindowCreating
};
using enum TVirtualTreeState;
using TVirtualTreeStates = TSet<TVirtualTreeState>;

enum class TChangeReason : uint8_t {
  crIgnore, crAccumulated, crChildAdded, crChildDeleted, crNodeAdded, crNodeCopied, crNodeMoved
};
using enum TChangeReason;
enum class TVTUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };
using enum TVTUpdateState;
enum class TVTOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };
using enum TVTOperationKind;
enum class TVTNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
using enum TVTNodeAttachMode;
enum class TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };
using enum TSortDirection;
enum class TVTDensity : uint8_t { vdCompact, vdStandard, vdExpanded };
using enum TVTDensity;

using TColumnIndex = int32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

// Window timers of the tree (delivered through WMTimer).
enum : uint32_t { ExpandTimer = 1, ScrollTimer = 4, ChangeTimer = 5, StructureChangeTimer = 6, SearchTimer = 7 };

// ---- Options ----------------------------------------------------------------------------------

enum class TVTPaintOption : uint8_t {
  toHideFocusRect, toHideSelection, toHotTrack, toPopupMode, toShowButtons, toShowDropmark,
  toShowHorzGridLines, toShowRoot, toShowRootTreeLines, toShowTreeLines, toShowVertGridLines,
  toThemeAware, toUseBlendedImages, toGhostedIfUnfocused, toFullVertGridLines, toAlwaysHideSelection,
  toUseBlendedSelection, toChildrenAbove, toFixedIndent, toShowFilteredNodes
};
using enum TVTPaintOption;
using TVTPaintOptions = TSet<TVTPaintOption, uint32_t>;
enum class TVTAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
using enum TVTAnimationOption;
using TVTAnimationOptions = TSet<TVTAnimationOption, uint8_t>;
enum class TVTAutoOption : uint8_t {
  toAutoDropExpand, toAutoExpand, toAutoScroll, toAutoScrollOnExpand, toAutoSort, toAutoSpanColumns,
  toAutoTristateTracking, toAutoHideButtons, toAutoDeleteMovedNodes, toAutoChangeScale,
  toAutoFreeOnCollapse, toAutoBidiColumnOrdering
};
using enum TVTAutoOption;
using TVTAutoOptions = TSet<TVTAutoOption, uint16_t>;
enum class TVTSelectionOption : uint8_t {
  toDisableDrawSelection, toExtendedFocus, toFullRowSelect, toLevelSelectConstraint, toMiddleClickSelect,
  toMultiSelect, toRightClickSelect, toSiblingSelectConstraint, toCenterScrollIntoView,
  toSimpleDrawSelection, toAlwaysSelectNode, toRestoreSelection
};
using enum TVTSelectionOption;
using TVTSelectionOptions = TSet<TVTSelectionOption, uint16_t>;
enum class TVTMiscOption : uint8_t {
  toCheckSupport, toFullRepaintOnResize, toGridExtensions, toToggleOnDblClick, toReadOnly,
  toVariableNodeHeight, toFullRowDrag, toNodeHeightResize, toNodeHeightDblClickResize,
  toReverseFullExpandHotKey
};
using enum TVTMiscOption;
using TVTMiscOptions = TSet<TVTMiscOption, uint16_t>;

// The tree's option sets with the defaults a new tree starts with.
struct TCustomVirtualTreeOptions {
  TVTPaintOptions PaintOptions{toHideFocusRect, toShowButtons,  toShowDropmark,     toShowRoot,
                               toShowTreeLines, toThemeAware,   toUseBlendedImages};
  TVTAnimationOptions AnimationOptions{};
  TVTAutoOptions AutoOptions{toAutoDropExpand,       toAutoScrollOnExpand,   toAutoSort,
                             toAutoTristateTracking, toAutoDeleteMovedNodes, toAutoChangeScale};
  TVTSelectionOptions SelectionOptions{toFullRowSelect, toRightClickSelect, toSimpleDrawSelection};
  TVTMiscOptions MiscOptions{toFullRepaintOnResize, toToggleOnDblClick};
};

class EVirtualTreeError : public Exception {
 public:
  using Exception::Exception;
};

// Walks up from a node to the hidden root node and answers the tree that owns it; null for null.
TBaseVirtualTree* TreeFromNode(PVirtualNode Node);

// Sorts node references in place by address (unsigned), First..Last inclusive.
void QuickSortNodesByAddress(TNodeArray& Nodes, int32_t First, int32_t Last);

// ---- Enumerations (for-in over nodes) ---------------------------------------------------------

enum class TVTEnumerationKind : uint8_t {
  ekAll, ekChecked, ekChildren, ekInitialized, ekLeaves, ekLevel, ekNoInit, ekSelected, ekVisible,
  ekVisibleChildren, ekVisibleChildrenNoInit, ekVisibleNoInit
};
using enum TVTEnumerationKind;

struct TVTVirtualNodeEnumeration;

struct TVTVirtualNodeEnumerator {
  PVirtualNode Current = nullptr;
  bool CanMoveNext = true;
  const TVTVirtualNodeEnumeration* Enumeration = nullptr;
  bool MoveNext();
};

// A walk of one kind; usable in range-for: for (PVirtualNode N : Tree.VisibleNodes()) ...
struct TVTVirtualNodeEnumeration {
  TVTEnumerationKind Kind = ekAll;
  TBaseVirtualTree* Tree = nullptr;
  bool ConsiderChildrenAbove = false;
  PVirtualNode StartNode = nullptr;
  uint32_t Level = 0;
  TCheckState State = csUncheckedNormal;
  bool IncludeFiltered = false;

  PVirtualNode GetNext(PVirtualNode Node) const;
  TVTVirtualNodeEnumerator GetEnumerator() const { return TVTVirtualNodeEnumerator{nullptr, true, this}; }

  struct Iterator {
    TVTVirtualNodeEnumerator E;
    PVirtualNode operator*() const { return E.Current; }
    Iterator& operator++() { E.MoveNext(); return *this; }
    bool operator!=(std::nullptr_t) const { return E.CanMoveNext; }
  };
  Iterator begin() const { Iterator I{GetEnumerator()}; I.E.MoveNext(); return I; }
  std::nullptr_t end() const { return nullptr; }
};

// ---- The tree ---------------------------------------------------------------------------------

class TBaseVirtualTree {
 public:
  // Events: Sender is the tree; in-out parameters are how handlers answer.
  std::function<void(TBaseVirtualTree*, PVirtualNode ParentNode, PVirtualNode Node, TVirtualNodeInitStates&)> OnInitNode;
  std::function<void(TBaseVirtualTree*, PVirtualNode, uint32_t& ChildCount)> OnInitChildren;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnResetNode;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnFreeNode;
  std::function<void(TBaseVirtualTree*, int32_t& NodeDataSize)> OnGetNodeDataSize;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnChange;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TChangeReason)> OnStructureChange;
  std::function<void(TBaseVirtualTree*, TVirtualTreeStates Enter, TVirtualTreeStates Leave)> OnStateChange;
  std::function<void(TBaseVirtualTree*, TVTUpdateState)> OnUpdating;
  std::function<void(TBaseVirtualTree*, TVTOperationKind)> OnStartOperation;
  std::function<void(TBaseVirtualTree*, TVTOperationKind)> OnEndOperation;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, int32_t& NodeHeight)> OnMeasureItem;
  std::function<void(TBaseVirtualTree*, PVirtualNode, bool& Allowed)> OnExpanding;
  std::function<void(TBaseVirtualTree*, PVirtualNode, bool& Allowed)> OnCollapsing;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnExpanded;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnCollapsed;
  std::function<void(TBaseVirtualTree*, PVirtualNode, PVirtualNode, TColumnIndex, int32_t& Result)> OnCompareNodes;
  std::function<void(TBaseVirtualTree*, PVirtualNode Node, PVirtualNode Target, bool& Allowed)> OnNodeMoving;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnNodeMoved;
  std::function<void(TBaseVirtualTree*, PVirtualNode Node, PVirtualNode Target, bool& Allowed)> OnNodeCopying;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnNodeCopied;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnAddToSelection;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnRemoveFromSelection;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex)> OnFocusChanged;

  TBaseVirtualTree();
  // Frees every node with OnFreeNode. Subclasses that override DoFreeNode must call Clear in
  // their own destructor: by the time this one runs, their override is gone.
  virtual ~TBaseVirtualTree();
  TBaseVirtualTree(const TBaseVirtualTree&) = delete;
  TBaseVirtualTree& operator=(const TBaseVirtualTree&) = delete;

  // Structure.
  PVirtualNode RootNode() const { return FRoot; }
  uint32_t RootNodeCount() const { return FRoot->ChildCount; }
  void SetRootNodeCount(uint32_t Count);
  uint32_t GetChildCount(PVirtualNode Node) const;
  void SetChildCount(PVirtualNode Node, uint32_t NewChildCount);
  int32_t NodeDataSize() const { return FNodeDataSize; }
  void SetNodeDataSize(int32_t Value);
  uint32_t InternalDataSize() const { return FInternalDataSize; }
  void* GetNodeData(PVirtualNode Node);
  template <typename T> T* GetNodeData(PVirtualNode Node) { return static_cast<T*>(GetNodeData(Node)); }
  virtual PVirtualNode AddChild(PVirtualNode Parent, void* UserData = nullptr);
  void DeleteNode(PVirtualNode Node, bool Reindex = true);
  void DeleteChildren(PVirtualNode Node, bool ResetHasChildren = false);
  virtual void Clear();
  PVirtualNode GetNodeParent(PVirtualNode Node) const;
  uint32_t GetNodeLevel(PVirtualNode Node) const;
  virtual int32_t CountLevelDifference(PVirtualNode Node1, PVirtualNode Node2) const;
  bool HasAsParent(PVirtualNode Node, PVirtualNode PotentialParent) const;

  // Initialisation and validation.
  void ValidateNode(PVirtualNode Node, bool Recursive);
  void ValidateChildren(PVirtualNode Node, bool Recursive);
  virtual void ReinitNode(PVirtualNode Node, bool Recursive);
  virtual void ReinitChildren(PVirtualNode Node, bool Recursive);
  virtual void ResetNode(PVirtualNode Node);

  // Update batches, notification and the tree state set.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  uint32_t UpdateCount() const { return FUpdateCount; }
  uint32_t ChangeDelay() const { return FChangeDelay; }
  void SetChangeDelay(uint32_t Value) { FChangeDelay = Value; }
  TVirtualTreeStates TreeStates() const { return FStates; }
  bool OperationCanceled() const { return FOperationCount > 0 && FOperationCanceled; }
  // Asks a running operation (a tree sort) to stop at its next check.
  void CancelOperation() { if (FOperationCount > 0) FOperationCanceled = true; }
  PVirtualNode LastChangedNode() const { return FLastChangedNode; }
  PVirtualNode LastStructureChangeNode() const { return FLastStructureChangeNode; }
  TChangeReason LastStructureChangeReason() const { return FLastStructureChangeReason; }
  // Window timer tick; the control layer forwards its timer messages here.
  void WMTimer(uint32_t TimerId);

  // Totals and heights.
  uint32_t VisibleCount() const { return FVisibleCount; }
  uint32_t TotalHeight() const { return FRoot->TotalHeight; }
  uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(uint32_t Value);
  bool IsDefaultNodeHeightStored() { return FDefaultNodeHeight != static_cast<uint32_t>(Scale96ToFont(25)); }
  TVTDensity Density() const { return FDensity; }
  void SetDensity(TVTDensity Value);
  uint32_t GetNodeHeight(PVirtualNode Node);
  void SetNodeHeight(PVirtualNode Node, uint32_t Value);
  virtual void MeasureItemHeight(TBriselDrawingCanvas* Canvas, PVirtualNode Node);
  int32_t CompareNodePositions(PVirtualNode Node1, PVirtualNode Node2, bool ConsiderChildrenAbove = false);
  uint32_t GetVisibleRootNodeIndex(PVirtualNode Node);
  // The node whose row covers pixel Y (absolute content coordinates unless Relative, where the
  // vertical offset is taken into account); NodeTop receives its top. Null below the last row.
  PVirtualNode InternalGetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);
  // Pixel offset of a node's row from the top of the content (0 for nodes not shown).
  uint32_t GetNodeTop(PVirtualNode Node);

  // Position cache.
  void InvalidateCache();
  virtual void ValidateCache();
  void InterruptValidation();
  uint32_t CalculateCacheEntryCount() const;
  PVirtualNode FindInPositionCache(PVirtualNode Node, uint32_t& CurrentPos);
  PVirtualNode FindInPositionCache(uint32_t Position, uint32_t& CurrentPos);
  struct TCacheEntry { PVirtualNode Node; uint32_t AbsoluteTop; };
  const std::vector<TCacheEntry>& PositionCache() const { return FPositionCache; }

  // Traversal: every walk over nodes goes through these. "NoInit" forms fire no events.
  PVirtualNode GetFirst(bool ConsiderChildrenAbove = false);
  PVirtualNode GetNext(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode GetPrevious(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode GetLast(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PVirtualNode GetFirstNoInit(bool ConsiderChildrenAbove = false);
  PVirtualNode GetNextNoInit(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode GetPreviousNoInit(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode GetLastNoInit(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PVirtualNode GetFirstChild(PVirtualNode Node);
  PVirtualNode GetLastChild(PVirtualNode Node);
  PVirtualNode GetFirstChildNoInit(PVirtualNode Node) const;
  PVirtualNode GetLastChildNoInit(PVirtualNode Node) const;
  PVirtualNode GetNextSibling(PVirtualNode Node);
  PVirtualNode GetPreviousSibling(PVirtualNode Node);
  PVirtualNode GetFirstInitialized(bool ConsiderChildrenAbove = false);
  PVirtualNode GetNextInitialized(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode GetFirstLeaf();
  PVirtualNode GetNextLeaf(PVirtualNode Node);
  PVirtualNode GetFirstLevel(uint32_t Level);
  PVirtualNode GetNextLevel(PVirtualNode Node, uint32_t Level);
  PVirtualNode GetFirstChecked(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  PVirtualNode GetNextChecked(PVirtualNode Node, TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  PVirtualNode GetFirstVisible(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true, bool IncludeFiltered = false);
  PVirtualNode GetNextVisible(PVirtualNode Node, bool ConsiderChildrenAbove = true);
  PVirtualNode GetPreviousVisible(PVirtualNode Node, bool ConsiderChildrenAbove = true);
  PVirtualNode GetLastVisible(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true, bool IncludeFiltered = false);
  PVirtualNode GetFirstVisibleNoInit(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true, bool IncludeFiltered = false);
  PVirtualNode GetNextVisibleNoInit(PVirtualNode Node, bool ConsiderChildrenAbove = true);
  PVirtualNode GetPreviousVisibleNoInit(PVirtualNode Node, bool ConsiderChildrenAbove = true);
  PVirtualNode GetLastVisibleNoInit(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true, bool IncludeFiltered = false);
  PVirtualNode GetFirstVisibleChild(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetFirstVisibleChildNoInit(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetNextVisibleSibling(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetNextVisibleSiblingNoInit(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetPreviousVisibleSibling(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetPreviousVisibleSiblingNoInit(PVirtualNode Node, bool IncludeFiltered = false);
  PVirtualNode GetVisibleParent(PVirtualNode Node, bool IncludeFiltered = false);
  TVTVirtualNodeEnumeration Nodes(bool ConsiderChildrenAbove = false);
  TVTVirtualNodeEnumeration VisibleNodes(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                         bool IncludeFiltered = false);
  TVTVirtualNodeEnumeration NoInitNodes(bool ConsiderChildrenAbove = false);
  TVTVirtualNodeEnumeration InitializedNodes(bool ConsiderChildrenAbove = false);
  TVTVirtualNodeEnumeration LeafNodes();
  TVTVirtualNodeEnumeration LevelNodes(uint32_t Level);
  TVTVirtualNodeEnumeration CheckedNodes(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  TVTVirtualNodeEnumeration ChildNodes(PVirtualNode Node);
  TVTVirtualNodeEnumeration VisibleChildNodes(PVirtualNode Node, bool IncludeFiltered = false);
  TVTVirtualNodeEnumeration VisibleChildNoInitNodes(PVirtualNode Node, bool IncludeFiltered = false);
  TVTVirtualNodeEnumeration VisibleNoInitNodes(PVirtualNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                               bool IncludeFiltered = false);
  TVTVirtualNodeEnumeration SelectedNodes(bool ConsiderChildrenAbove = false);

  // Visibility, expanding and filtering.
  bool GetVisible(PVirtualNode Node);
  bool GetExpanded(PVirtualNode Node) const;
  bool GetVisiblePath(PVirtualNode Node) const;
  bool GetFullyVisible(PVirtualNode Node) const;
  bool GetEffectivelyFiltered(PVirtualNode Node) const;
  bool GetEffectivelyVisible(PVirtualNode Node) const;
  bool GetFiltered(PVirtualNode Node) const { return Node && Node->States.Contains(vsFiltered); }
  void SetFiltered(PVirtualNode Node, bool Value);
  bool HasAnyFilteredNodes();
  bool HasVisibleNextSibling(PVirtualNode Node) const;
  bool HasVisiblePreviousSibling(PVirtualNode Node) const;
  bool IsFirstVisibleChild(PVirtualNode Parent, PVirtualNode Node) const;
  bool IsLastVisibleChild(PVirtualNode Parent, PVirtualNode Node) const;
  virtual uint32_t CountVisibleChildren(PVirtualNode Node) const;
  void ToggleNode(PVirtualNode Node);
  void SetExpanded(PVirtualNode Node, bool Value);
  virtual void FullExpand(PVirtualNode Node = nullptr);
  virtual void FullCollapse(PVirtualNode Node = nullptr);
  virtual void DetermineHiddenChildrenFlag(PVirtualNode Node);
  virtual void DetermineHiddenChildrenFlagAllNodes();
  uint32_t AnimationDuration() const { return FAnimationDuration; }
  void SetAnimationDuration(uint32_t Value);

  // Sorting and moving.
  virtual void Sort(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  virtual void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  void MoveTo(PVirtualNode Source, PVirtualNode Target, TVTNodeAttachMode Mode, bool ChildrenOnly);
  // The header's sort column and direction; the header joins here later.
  virtual TColumnIndex SortColumn() const { return FSortColumn; }
  virtual TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortColumn(TColumnIndex Value) { FSortColumn = Value; }
  void SetSortDirection(TSortDirection Value) { FSortDirection = Value; }

  // Selection store (the selection rules of mouse and keyboard build on it).
  bool Selected(PVirtualNode Node) const { return Node && Node->States.Contains(vsSelected); }
  int32_t SelectedCount() const { return FSelectionCount; }
  const TNodeArray& SelectionArray() const { return FSelection; }
  virtual bool AddToSelection(PVirtualNode Node);
  virtual bool AddToSelection(const TNodeArray& NewItems, int32_t NewLength, bool ForceInsert = false);
  virtual void RemoveFromSelection(PVirtualNode Node);
  void ClearSelection();
  PVirtualNode GetFirstSelected(bool ConsiderChildrenAbove = false);
  PVirtualNode GetNextSelected(PVirtualNode Node, bool ConsiderChildrenAbove = false);
  PVirtualNode FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(PVirtualNode Node);
  TColumnIndex FocusedColumn() const { return FFocusedColumn; }

  TCustomVirtualTreeOptions& TreeOptions() { return FOptions; }
  const TCustomVirtualTreeOptions& TreeOptions() const { return FOptions; }

 protected:
  // ---- Control seam. The control layer overrides these; the defaults do nothing (no window).
  virtual bool HandleAllocated() const { return false; }
  virtual bool IsControlVisible() const { return false; }
  virtual void Invalidate() {}
  virtual void InvalidateNode(PVirtualNode) {}
  virtual void InvalidateToBottom(PVirtualNode) {}
  virtual void UpdateScrollBars(bool /*DoRepaint*/) {}
  virtual void UpdateVerticalRange() {}
  virtual void UpdateRanges() {}
  virtual void UpdateVerticalScrollBar(bool /*DoRepaint*/) {}
  // Switches the window's drawing off (false) or on; the WM_SETREDRAW of the window system.
  virtual void SendRedraw(bool /*Redraw*/) {}
  // Starts a window timer; false when the tree has no window to own it.
  virtual bool SetTimer(uint32_t /*TimerId*/, uint32_t /*Milliseconds*/) { return false; }
  virtual void KillTimer(uint32_t /*TimerId*/) {}
  virtual void CancelHint() {}
  virtual int32_t Scale96ToFont(int32_t Value) const { return Value; }
  // The drawing canvas with the tree's font, for measuring rows outside a paint.
  virtual TBriselDrawingCanvas* MeasureCanvas() { return nullptr; }
  // Places and repaints the view after a node with children was expanded or collapsed outside
  // an update batch (auto-scroll on expand, children above); the default repaints everything.
  virtual void ScrollAfterToggle(PVirtualNode /*Node*/, bool /*Expanded*/, int64_t /*HeightDelta*/) { Invalidate(); }
  // The new row height of the density, for the header (2 x Height with group view).
  virtual void DensityChanged(uint32_t /*Height*/) {}
  virtual void ScrollFocusedIntoView() {}
  virtual void UpdateDesigner() {}
  virtual bool IsMainThread() const { return true; }

  // ---- Node storage.
  PVirtualNode MakeNewNode();
  // Asks for the user data size once, when it is not known yet (-1).
  void SettleNodeDataSize();
  uint32_t AllocateInternalDataArea(uint32_t Size);
  void InitRootNode(uint32_t OldSize);
  virtual void ValidateNodeDataSize(int32_t& Size);
  virtual void InternalConnectNode(PVirtualNode Node, PVirtualNode Destination, TBaseVirtualTree* Target,
                                   TVTNodeAttachMode Mode);
  virtual void InternalDisconnectNode(PVirtualNode Node, bool KeepFocus, bool Reindex = true);
  virtual void DoFreeNode(PVirtualNode Node);
  void AdjustTotalCount(PVirtualNode Node, int64_t Value, bool Relative = false);
  void AdjustTotalHeight(PVirtualNode Node, int64_t Value, bool Relative = false);

  // ---- Initialisation and notification.
  virtual void InitNode(PVirtualNode Node);
  virtual void InitChildren(PVirtualNode Node);
  virtual void DoInitNode(PVirtualNode Parent, PVirtualNode Node, TVirtualNodeInitStates& InitStates);
  virtual bool DoInitChildren(PVirtualNode Node, uint32_t& ChildCount);
  virtual void DoReset(PVirtualNode Node);
  virtual void DoUpdating(TVTUpdateState State);
  void SetUpdateState(bool Updating);
  virtual void Change(PVirtualNode Node);
  virtual void DoChange(PVirtualNode Node);
  virtual void StructureChange(PVirtualNode Node, TChangeReason Reason);
  virtual void DoStructureChange(PVirtualNode Node, TChangeReason Reason);
  virtual void AdviseChangeEvent(bool StructureChange, PVirtualNode Node, TChangeReason Reason);
  virtual void DoStateChange(TVirtualTreeStates Enter, TVirtualTreeStates Leave = {});
  void StopTimer(uint32_t TimerId);
  void StartOperation(TVTOperationKind Kind);
  void EndOperation(TVTOperationKind Kind);
  virtual void DoStartOperation(TVTOperationKind Kind);
  virtual void DoEndOperation(TVTOperationKind Kind);
  virtual void DoMeasureItem(TBriselDrawingCanvas* Canvas, PVirtualNode Node, int32_t& NodeHeight);
  virtual bool DoValidateCache();
  void InvalidateRootNodeIndicesCache() { FRootIndexCacheInvalid = true; }
  void RebuildRootNodeIndicesCache();
  virtual void InternalCacheNode(PVirtualNode Node);
  virtual void ClearTempCache();

  // ---- Expanding, sorting, moving.
  virtual bool DoExpanding(PVirtualNode Node);
  virtual void DoExpanded(PVirtualNode Node);
  virtual bool DoCollapsing(PVirtualNode Node);
  virtual void DoCollapsed(PVirtualNode Node);
  virtual void Animate(uint32_t /*Steps*/, uint32_t /*Duration*/) {}
  virtual int32_t DoCompare(PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column);
  virtual bool DoNodeMoving(PVirtualNode Node, PVirtualNode Target);
  virtual void DoNodeMoved(PVirtualNode Node);
  virtual bool DoNodeCopying(PVirtualNode Node, PVirtualNode Target);
  virtual void DoNodeCopied(PVirtualNode Node);

  // ---- Selection and focus primitives.
  bool InternalAddToSelection(TNodeArray NewItems, int32_t NewLength, bool ForceInsert);
  virtual void InternalRemoveFromSelection(PVirtualNode Node);
  virtual void InternalClearSelection();
  bool FindNodeInSelection(PVirtualNode P, int32_t& Index, int32_t LowBound, int32_t HighBound) const;
  static int32_t PackArray(TNodeArray& Array, int32_t Count);
  void PackSelection();
  virtual void ResetRangeAnchor();
  virtual void UpdateNextNodeToSelect(PVirtualNode Node);
  virtual void DoRemoveFromSelection(PVirtualNode Node);
  virtual void DoFocusNode(PVirtualNode Node, bool Ask);
  virtual void DoFocusChange(PVirtualNode Node, TColumnIndex Column);
  virtual void EnsureNodeSelected() {}

  bool IsReadOnly() const { return FOptions.MiscOptions.Contains(toReadOnly); }
  bool IsUpdating() const { return FUpdateCount > 0; }

  TCustomVirtualTreeOptions FOptions;
  TVirtualTreeStates FStates;
  bool FDestroying = false;
  int32_t FOffsetX = 0;  // horizontal scroll offset (zero or negative), kept by the scrolling code
  int32_t FOffsetY = 0;  // vertical scroll offset (zero or negative)
  PVirtualNode FFocusedNode = nullptr;
  TColumnIndex FFocusedColumn = NoColumn;
  PVirtualNode FRangeAnchor = nullptr;
  PVirtualNode FCurrentHotNode = nullptr;
  PVirtualNode FDropTargetNode = nullptr;
  PVirtualNode FNextNodeToSelect = nullptr;
  int32_t FLastSelectionLevel = -1;
  bool FSelectionLocked = false;
  TNodeArray FTempNodeCache;
  uint32_t FTempNodeCount = 0;
  TNodeArray FSingletonNodeArray{nullptr};

 private:
  PVirtualNode FirstVisibleImpl(PVirtualNode Node, bool CCA, bool IncludeFiltered, bool Init);
  PVirtualNode StepVisible(PVirtualNode Node, bool CCA, bool Forward, bool Init);
  PVirtualNode NextVisibleImpl(PVirtualNode Node, bool CCA, bool Forward, bool Init);
  PVirtualNode LastVisibleImpl(PVirtualNode Node, bool CCA, bool IncludeFiltered, bool Init);
  PVirtualNode VisibleSiblingImpl(PVirtualNode Node, bool Forward, bool IncludeFiltered, bool Init);
  PVirtualNode StepNode(PVirtualNode Node, bool CCA, bool Forward, bool Init);
  PVirtualNode LastImpl(PVirtualNode Node, bool CCA, bool Init);
  void EnsureInitialized(PVirtualNode Node);
  void EnsureChildren(PVirtualNode Node);
  bool ChildrenAbove(bool CCA) const { return CCA && FOptions.PaintOptions.Contains(toChildrenAbove); }
  void SortChildren(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction);
  void SortLevel(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit);
  bool AutoSortActive() const;

  PVirtualNode FRoot = nullptr;
  int32_t FNodeDataSize = -1;
  uint32_t FInternalDataSize = 0;
  uint32_t FDefaultNodeHeight = 25;
  TVTDensity FDensity = vdStandard;
  uint32_t FVisibleCount = 0;
  uint32_t FUpdateCount = 0;
  uint32_t FChangeDelay = 0;
  PVirtualNode FLastChangedNode = nullptr;
  PVirtualNode FLastStructureChangeNode = nullptr;
  TChangeReason FLastStructureChangeReason = crIgnore;
  int32_t FOperationCount = 0;
  bool FOperationCanceled = false;
  uint32_t FAnimationDuration = 200;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = sdAscending;
  std::vector<TCacheEntry> FPositionCache;
  uint32_t FStartIndex = 0;
  std::unordered_map<PVirtualNode, uint32_t> FRootIndexCache;
  bool FRootIndexCacheInvalid = true;
  TNodeArray FSelection;
  int32_t FSelectionCount = 0;
};
