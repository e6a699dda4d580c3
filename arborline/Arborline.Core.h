// TBaseVirtualTree: the node store of the tree and grid control. Nodes are single blocks (header,
// internal areas, user data) created by count and described through events when first needed;
// the tree keeps per-node sums (TotalCount, TotalHeight) so row positions are never stored.
// The control half (painting, scroll bars, window timers) joins through the "control seam"
// below: small virtual hooks with inert defaults that the control layer overrides.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "arborline/Arborline.Header.h"
#include "arborline/Arborline.Painting.h"
#include "arborline/Arborline.Rendering.h"
#include "base/Base.Exception.h"
#include "base/Base.Set.h"
#include "platform/widgets/Widgets.Controls.h"

class TBaseVirtualTree;
class TBriselBitmap;
class TPopupMenu;
class TCustomImageList;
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

// ---- Painting vocabulary ----------------------------------------------------------------------

enum class TVTNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
using enum TVTNodeAlignment;
enum class TVTLineMode : uint8_t { lmNormal, lmBands };
using enum TVTLineMode;
enum class TVTLineType : uint8_t { ltNone, ltBottomRight, ltTopDown, ltTopDownRight, ltRight, ltTopRight, ltLeft, ltLeftBottom };
using enum TVTLineType;
using TLineImage = std::vector<TVTLineType>;
enum class TCheckImageKind : uint8_t { ckLight, ckDark, ckSystem };
using enum TCheckImageKind;
enum class TVTDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
using enum TVTDrawSelectionMode;
enum class TVTHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
using enum TVTHintMode;
enum class TVTHintKind : uint8_t { vhkText, vhkOwnerDraw };
using enum TVTHintKind;
enum class TVTTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
using enum TVTTooltipLineBreakStyle;
enum class TVTIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
using enum TVTIncrementalSearch;
enum class TVTSearchDirection : uint8_t { sdForward, sdBackward };
using enum TVTSearchDirection;
enum class TVTSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
using enum TVTSearchStart;
enum class TBorderStyle : uint8_t { bsNone, bsSingle };
using enum TBorderStyle;
enum class TItemEraseAction : uint8_t { eaColor, eaDefault, eaNone };
using enum TItemEraseAction;
enum class TVTCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
using enum TVTCellPaintMode;
enum class TVTCellContentMarginType : uint8_t { ccmtAllSides, ccmtTopLeftOnly, ccmtBottomRightOnly };
using enum TVTCellContentMarginType;
enum class TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
using enum TDropMode;
enum class TVTImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
using enum TVTImageKind;
enum class TVTImageInfoIndex : uint8_t { ixNormal, ixState, ixCheck, ixOverlay };
using enum TVTImageInfoIndex;

enum class TVTInternalPaintOption : uint8_t {
  ipoColumnColor, ipoFocusRect, ipoSelection, ipoDropMark, ipoGridLines, ipoMainOnly, ipoSelectedOnly
};
using enum TVTInternalPaintOption;
using TVTInternalPaintOptions = TSet<TVTInternalPaintOption, uint8_t>;

struct TVTImageInfo {
  int32_t Index = -1;
  int32_t XPos = 0, YPos = 0;
  bool Ghosted = false;
  TCustomImageList* Images = nullptr;  // the list the image comes from
};

// The cell being painted: handed by reference to every hook of one cell.
struct TVTPaintInfo {
  TBriselDrawingCanvas* Canvas = nullptr;
  TVTInternalPaintOptions PaintOptions;
  PVirtualNode Node = nullptr;
  int32_t Column = -1;
  uint32_t Position = 0;
  TRect CellRect, ContentRect;
  int32_t NodeWidth = 0;
  TAlignment Alignment = taLeftJustify;
  TBiDiMode BidiMode = bdLeftToRight;
  TPoint BrushOrigin;
  TVTImageInfo ImageInfo[4];
};

// ---- Hit testing, scrolling --------------------------------------------------------------------

// Where a point lies relative to the rows and the parts of a cell (bit N of the set is value N).
enum class THitPosition : uint8_t {
  hiAbove, hiBelow, hiNowhere, hiOnItem, hiOnItemButton, hiOnItemButtonExact, hiOnItemCheckbox, hiOnItemIndent,
  hiOnItemLabel, hiOnItemLeft, hiOnItemRight, hiOnNormalIcon, hiOnStateIcon, hiToLeft, hiToRight,
  hiUpperSplitter, hiLowerSplitter
};
using enum THitPosition;
using THitPositions = TSet<THitPosition, uint32_t>;

// The answer of a hit test; HitPoint is the tested point in absolute tree coordinates.
struct THitInfo {
  PVirtualNode HitNode = nullptr;
  THitPositions HitPositions;
  TColumnIndex HitColumn = NoColumn;
  TPoint HitPoint;
};

enum class TScrollUpdateOption : uint8_t { soRepaintHeader, soRepaintScrollBars, soScrollClientArea, soUpdateScrollBars };
using enum TScrollUpdateOption;
using TScrollUpdateOptions = TSet<TScrollUpdateOption, uint8_t>;
inline constexpr TScrollUpdateOptions AllScrollUpdateOptions{soRepaintHeader, soRepaintScrollBars, soScrollClientArea,
                                                            soUpdateScrollBars};
enum class TScrollDirection : uint8_t { sdLeft, sdUp, sdRight, sdDown };
using enum TScrollDirection;
using TScrollDirections = TSet<TScrollDirection, uint8_t>;
// Which scroll bars the tree may show.
enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;
enum class TVTScrollBarStyle : uint8_t { sbmRegular, sbm3D };
using enum TVTScrollBarStyle;

// The scroll bar settings of a tree (its ScrollBarOptions). Changing which bars exist or
// whether they always show recreates the tree's window, as a change of window style would.
// What the tree's hint is about; kept while the hint shows.
struct TVTHintData {
  TBaseVirtualTree* Tree = nullptr;
  PVirtualNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TVTHintKind HintKind = vhkText;
  TRect HintRect;        // size of an owner-drawn hint
  std::string HintText;  // header hint text (empty for node hints)
};

class TScrollBarOptions {
 public:
  explicit TScrollBarOptions(TBaseVirtualTree* Owner) : FOwner(Owner) {}
  TBaseVirtualTree* GetOwner() const { return FOwner; }
  bool AlwaysVisible() const { return FAlwaysVisible; }
  void SetAlwaysVisible(bool Value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  // Line steps of the bars and of auto-scroll, 1 .. 10000 pixels.
  uint16_t HorizontalIncrement() const { return FHorizontalIncrement; }
  void SetHorizontalIncrement(uint16_t Value) { FHorizontalIncrement = std::clamp<uint16_t>(Value, 1, 10000); }
  uint16_t VerticalIncrement() const { return FVerticalIncrement; }
  void SetVerticalIncrement(uint16_t Value) { FVerticalIncrement = std::clamp<uint16_t>(Value, 1, 10000); }
  TVTScrollBarStyle ScrollBarStyle = sbmRegular;
  void Assign(const TScrollBarOptions& Source);
  bool HasVertical() const { return FScrollBars == ssVertical || FScrollBars == ssBoth; }
  bool HasHorizontal() const { return FScrollBars == ssHorizontal || FScrollBars == ssBoth; }

 private:
  void Changed();
  TBaseVirtualTree* FOwner;
  bool FAlwaysVisible = false;
  TScrollStyle FScrollBars = ssBoth;
  uint16_t FHorizontalIncrement = 20, FVerticalIncrement = 20;
};

// ---- The tree ---------------------------------------------------------------------------------

class TBaseVirtualTree : public TCustomControl {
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

  explicit TBaseVirtualTree(TComponent* AOwner = nullptr);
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
  // The header's sort column and direction.
  virtual TColumnIndex SortColumn() const;
  virtual TSortDirection SortDirection() const;
  void SetSortColumn(TColumnIndex Value);
  void SetSortDirection(TSortDirection Value);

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

  // ---- Hit testing, selection, focus, keyboard and mouse (Arborline.Core.Input.cpp) ----------

  std::function<void(TBaseVirtualTree*, PVirtualNode OldNode, PVirtualNode NewNode, TColumnIndex OldColumn,
                     TColumnIndex NewColumn, bool& Allowed)>
      OnFocusChanging;
  std::function<void(TBaseVirtualTree*, const THitInfo&)> OnNodeClick, OnNodeDblClick;
  std::function<void(TBaseVirtualTree*, PVirtualNode OldNode, PVirtualNode NewNode)> OnHotChange;
  std::function<void(TBaseVirtualTree*, TCursor& Cursor)> OnGetCursor;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TPoint P, bool& AskParent, TPopupMenu*& PopupMenu)>
      OnGetPopupMenu;
  std::function<void(TBaseVirtualTree*, TPoint P, PVirtualNode, TColumnIndex, bool& Allowed)> OnCanSplitterResizeNode;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TShiftState, TPoint& TrackPoint, TPoint P,
                     bool& Allowed)>
      OnNodeHeightTracking;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TShiftState, TPoint P, bool& Allowed)>
      OnNodeHeightDblClickResize;
  std::function<void(TBaseVirtualTree*, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)> OnKeyAction;

  // Hit testing: Relative points are client coordinates (header included).
  virtual void GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo);
  PVirtualNode GetNodeAt(int32_t X, int32_t Y);
  PVirtualNode GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);
  // The node's cell (Column, or the whole row for NoColumn) in client coordinates, header
  // included; with TextOnly the part from the text's start to its end. Empty for hidden nodes.
  // Unclipped: the text's whole width, even past the cell's end.
  TRect GetDisplayRect(PVirtualNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped = false);

  void SetSelected(PVirtualNode Node, bool Value);
  void SelectAll(bool VisibleOnly);
  TNodeArray GetSortedSelection(bool TrimOverlapped);
  void DeleteSelectedNodes();
  void SetFocusedNodeAndColumn(PVirtualNode Node, TColumnIndex Column);
  void EnsureNodeFocused();
  bool IsMouseSelecting() const {
    return FStates.Contains(tsDrawSelPending) || FStates.Contains(tsDrawSelecting);
  }
  PVirtualNode RangeAnchor() const { return FRangeAnchor; }
  bool SelectionLocked() const { return FSelectionLocked; }
  void SetSelectionLocked(bool Value) { FSelectionLocked = Value; }
  TColumnIndex HotColumn() const { return FHotColumn; }
  TCursor HotCursor = crDefault;
  int32_t DragThreshold = 5;  // pixels a rubber band must grow before it selects
  // The desktop's lines per wheel notch; -1 scrolls a page per notch.
  int32_t WheelScrollLines = 3;

  // ---- Scrolling (Arborline.Core.Scroll.cpp) -------------------------------------------------

  std::function<void(TBaseVirtualTree*, int32_t DeltaX, int32_t DeltaY)> OnScroll;
  std::function<void(TBaseVirtualTree*, TScrollBarKind Bar, bool Show)> OnShowScrollBar;

  // Offsets are clamped to the scrollable range: 0 down to client size - range.
  void SetOffsetX(int32_t Value);
  void SetOffsetY(int32_t Value);
  void SetOffsetXY(TPoint Value) { DoSetOffsetXY(Value, AllScrollUpdateOptions, nullptr); }
  virtual bool DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect);
  TScrollBarOptions& ScrollBarOptions() { return FScrollBarOptions; }
  void SetScrollBarOptions(const TScrollBarOptions& Value) { FScrollBarOptions.Assign(Value); }
  bool ScrollIntoView(PVirtualNode Node, bool Center, bool Horizontally = false);
  bool ScrollIntoView(TColumnIndex Column, bool Center);
  PVirtualNode GetTopNode();
  void SetTopNode(PVirtualNode Node);
  PVirtualNode GetBottomNode();
  void SetBottomNode(PVirtualNode Node);
  void SetBottomSpace(uint32_t Value);
  TScrollDirections ScrollDirections() const { return FScrollDirections; }

  // ---- The control: window, properties and painting (Arborline.Core.Control.cpp) ----------

  // Events of the header and its columns (Sender: the header unless stated).
  std::function<void(TVTHeader*, const TVTHeaderHitInfo&)> OnHeaderClick, OnHeaderDblClick;
  std::function<void(TVTHeader*, TMouseButton, TShiftState, int32_t X, int32_t Y)> OnHeaderMouseDown, OnHeaderMouseUp;
  std::function<void(TVTHeader*, TShiftState, int32_t X, int32_t Y)> OnHeaderMouseMove;
  std::function<void(TVTHeader*, TColumnIndex, bool& Allowed)> OnHeaderDragging;
  std::function<void(TVTHeader*, TColumnIndex, int32_t OldPosition)> OnHeaderDragged;
  std::function<void(TVTHeader*, TColumnIndex, TPoint DropPosition)> OnHeaderDraggedOut;
  std::function<void(TVTHeader*, TColumnIndex, TShiftState)> OnBeforeColumnWidthTracking;
  std::function<void(TVTHeader*, TColumnIndex, TShiftState, TPoint& TrackPoint, TPoint P, bool& Allowed)>
      OnColumnWidthTracking;
  std::function<void(TVTHeader*, TColumnIndex)> OnAfterColumnWidthTracking;
  std::function<void(TVTHeader*, TColumnIndex, TShiftState, TPoint P, bool& Allowed)> OnColumnWidthDblClickResize;
  std::function<void(TVTHeader*, TShiftState)> OnBeforeHeaderHeightTracking;
  std::function<void(TVTHeader*, TPoint& P, TShiftState, bool& Allowed)> OnHeaderHeightTracking;
  std::function<void(TVTHeader*)> OnAfterHeaderHeightTracking;
  std::function<void(TVTHeader*, TPoint& P, TShiftState, bool& Allowed)> OnHeaderHeightDblClickResize;
  std::function<void(TVTHeader*, TPoint P, TColumnIndex, bool& Allowed)> OnCanSplitterResizeColumn;
  std::function<void(TVTHeader*, TPoint P, bool& Allowed)> OnCanSplitterResizeHeader;
  std::function<void(TVTHeader*, TCursor& Cursor)> OnGetHeaderCursor;
  std::function<void(TVTHeader*, TColumnIndex)> OnColumnResize;
  std::function<void(TBaseVirtualTree*, TColumnIndex, TShiftState)> OnColumnClick, OnColumnDblClick;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& IsEmpty)> OnGetCellIsEmpty;
  std::function<void(TVTHeader*, TBriselDrawingCanvas*, TVirtualTreeColumn*, const TRect&, bool Hover, bool Pressed,
                     TVTDropMarkMode)>
      OnHeaderDraw;
  std::function<void(TVTHeader*, THeaderPaintInfo&, THeaderPaintElements&)> OnHeaderDrawQueryElements;
  std::function<void(TVTHeader*, THeaderPaintInfo&, THeaderPaintElements)> OnAdvancedHeaderDraw;

  // Paint events (Sender: the tree).
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*)> OnBeforePaint, OnAfterPaint;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, const TRect&, bool& CustomDraw)>
      OnBeforeItemPaint;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, const TRect&)> OnAfterItemPaint;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, const TRect&, TColor& ItemColor,
                     TItemEraseAction& EraseAction)>
      OnBeforeItemErase;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, const TRect&)> OnAfterItemErase;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, TVTCellPaintMode,
                     const TRect& CellRect, TRect& ContentRect)>
      OnBeforeCellPaint;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, PVirtualNode, TColumnIndex, const TRect&)>
      OnAfterCellPaint;
  std::function<void(TBaseVirtualTree*, TBriselDrawingCanvas*, const TRect&, bool& Handled)> OnPaintBackground;

  // Window and seam steps the header and the colours reach.
  virtual bool HandleAllocated() const;
  void Invalidate();
  virtual TRect InvalidateNode(PVirtualNode Node);
  void InvalidateColumn(TColumnIndex Column);
  // Repaints the window frame (the border colour changed).
  void RedrawFrame();
  virtual int32_t Scale96ToFont(int32_t Value) const;
  int32_t FontPixelsPerInch() const;
  bool IsLoading() const { return ComponentState().Contains(TComponentStateEnum::csLoading); }

  // Header and colours.
  TVTHeader& Header() const { return *FHeader; }
  void SetHeader(const TVTHeader& Value);
  TVTColors& Colors() const { return *FColors; }
  void SetColors(const TVTColors& Value) { FColors->Assign(Value); }
  const TRect& HeaderRect() const { return FHeaderRect; }
  virtual void UpdateHeaderRect();
  // The height of the rows' area: the client height less the visible header.
  int32_t RowsClientHeight() const;
  int32_t EffectiveOffsetX() const { return -FOffsetX; }
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  int32_t RangeX() const { return FRangeX; }
  int32_t RangeY() const { return FRangeY; }
  void UpdateHorizontalRange();
  void UpdateHorizontalScrollBar(bool DoRepaint);
  int32_t ComputeRTLOffset(bool ExcludeScrollBar = false) const;
  TColumnIndex FocusedColumnIndex() const { return FFocusedColumn; }
  void SetFocusedColumn(TColumnIndex Value);

  // Option sets; each setter reacts to what changed.
  void SetPaintOptions(TVTPaintOptions Value);
  void SetAnimationOptions(TVTAnimationOptions Value) { FOptions.AnimationOptions = Value; }
  void SetAutoOptions(TVTAutoOptions Value);
  void SetSelectionOptions(TVTSelectionOptions Value);
  void SetMiscOptions(TVTMiscOptions Value);
  // Writes all five sets through their setters (paint, animation, auto, selection, misc).
  void SetOptions(const TCustomVirtualTreeOptions& Value);

  // Properties with the defaults a new tree gets (pixel values at 96 dpi, scaled to the font).
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TVTNodeAlignment NodeAlignment() const { return FNodeAlignment; }
  void SetNodeAlignment(TVTNodeAlignment Value);
  uint32_t Indent() const { return FIndent; }
  void SetIndent(uint32_t Value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  // While a paint runs, for its handlers: the bitmap the rows are drawn into (its pixels read
  // through GetBits hold everything drawn so far), its drawing canvas, and where the origin of
  // the row being painted lies in it, in logical pixels (the canvas has Scale device pixels to
  // one). Bitmap and Canvas are null outside a paint.
  struct TPaintTarget {
    TBriselBitmap* Bitmap = nullptr;
    TBriselDrawingCanvas* Canvas = nullptr;
    TPoint RowOrigin;
  };
  const TPaintTarget& PaintTarget() const { return FPaintTarget; }
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t Value);
  TVTButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TVTButtonStyle Value);
  TVTLineMode LineMode() const { return FLineMode; }
  void SetLineMode(TVTLineMode Value);
  TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
  void SetCheckImageKind(TCheckImageKind Value);
  const std::string& EmptyListMessage() const { return FEmptyListMessage; }
  void SetEmptyListMessage(const std::string& Value);
  uint32_t SelectionCurveRadius() const { return FSelectionCurveRadius; }
  void SetSelectionCurveRadius(uint32_t Value);
  uint8_t SelectionBlendFactor = 128;
  TVTDrawSelectionMode DrawSelectionMode = smDottedRectangle;
  uint32_t AutoExpandDelay = 1000;
  uint32_t AutoScrollDelay = 1000;
  uint32_t AutoScrollInterval = 1;
  uint32_t IncrementalSearchTimeout = 1000;
  uint32_t BottomSpace = 0;
  TVTHintMode HintMode = hmTooltip;
  TVTNodeAttachMode DefaultPasteMode = amAddChildLast;
  TBorderStyle BorderStyle = bsSingle;
  bool WantTabs = false;
  int32_t DragHeight() const { return FDragHeight; }
  void SetDragHeight(int32_t Value) { FDragHeight = Value; }
  int32_t DragWidth() const { return FDragWidth; }
  void SetDragWidth(int32_t Value) { FDragWidth = Value; }
  bool IsDragHeightStored() const { return FDragHeight != Scale96ToFont(350); }
  bool IsDragWidthStored() const { return FDragWidth != Scale96ToFont(200); }
  // Rows the tree has measured as hot (the string tree draws them in HotColor).
  PVirtualNode HotNode() const { return FCurrentHotNode; }
  PVirtualNode DropTargetNode() const { return FDropTargetNode; }
  TTreeRenderer& Renderer() { return FRenderer; }

  // Lifecycle.
  void Loaded() override;
  // Copies the settings of another tree (not its nodes); a read-only tree copies nothing.
  virtual void Assign(const TBaseVirtualTree& Source);
  void DestroyHandle() override;
  virtual void ChangeScale(int32_t M, int32_t D);
  virtual void AutoScale();
  virtual void DoAutoAdjustLayout(int32_t Policy, double XProportion, double YProportion);

  // Painting.
  // Paints Window (content coordinates) into TargetCanvas with its corner at Target.
  virtual void PaintTree(TCanvas& TargetCanvas, const TRect& Window, TPoint Target, TVTInternalPaintOptions Options);
  TSize GetButtonSize() const;
  uint32_t GetMaxRightExtend();
  virtual int32_t GetRealCheckImagesWidth() const { return Scale96ToFont(16); }
  virtual int32_t GetRealCheckImagesHeight() const { return Scale96ToFont(16); }
  virtual int32_t GetCheckImage(PVirtualNode Node, TCheckType ImgCheckType = ctNone,
                                TCheckState ImgCheckState = csUncheckedNormal, bool ImgEnabled = true) const;
  virtual void PaintCheckImage(TBriselDrawingCanvas& Canvas, const TVTImageInfo& ImageInfo, bool Selected);
  // Check image Index drawn by the desktop theme into R; false when no theme draws it.
  bool PaintThemedCheck(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Index);
  virtual void DrawColumnDropMark(TBriselDrawingCanvas& Canvas, const TRect& R, TVTDropMarkMode Mark);
  virtual bool ColumnIsEmpty(PVirtualNode Node, TColumnIndex Column);
  virtual int32_t DetermineLineImageAndSelectLevel(PVirtualNode Node, TLineImage& LineImage);
  virtual void UpdateColumnCheckState(TVirtualTreeColumn* Column);

  // Header events reach the application through these.
  virtual void DoHeaderClick(const TVTHeaderHitInfo& HitInfo);
  virtual void DoHeaderDblClick(const TVTHeaderHitInfo& HitInfo);
  virtual void DoHeaderMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual bool DoHeaderDragging(TColumnIndex Column);
  virtual void DoHeaderDragged(TColumnIndex Column, int32_t OldPosition);
  virtual void DoHeaderDraggedOut(TColumnIndex Column, TPoint DropPosition);
  virtual void DoGetHeaderCursor(TCursor& Cursor);
  virtual void DoColumnResize(TColumnIndex Column);
  virtual void DoColumnClick(TColumnIndex Column, TShiftState Shift);
  virtual void DoColumnDblClick(TColumnIndex Column, TShiftState Shift);
  virtual void MainColumnChanged() {}

  // ---- Images in cells (Arborline.Core.Paint.cpp).
  std::function<void(TBaseVirtualTree*, PVirtualNode, TVTImageKind, TColumnIndex, bool& Ghosted, int32_t& ImageIndex)>
      OnGetImageIndex;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TVTImageKind, TColumnIndex, bool& Ghosted, int32_t& ImageIndex,
                     TCustomImageList*& ImageList)>
      OnGetImageIndexEx;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TVTImageKind, TColumnIndex, std::string& ImageText)>
      OnGetImageText;
  // The lists are not owned; the tree forgets a list that is destroyed.
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  TCustomImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* Value);
  // The width asked of the lists (0: the list's own width), at 96 dpi.
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  int32_t StateImagesWidth() const { return FStateImagesWidth; }
  void SetStateImagesWidth(int32_t Value);
  // ImagesWidth for Images, StateImagesWidth for StateImages, else 0.
  int32_t GetImagesWidth(const TCustomImageList* List) const;
  // The size images are drawn at, at the font's resolution; 0 without a list.
  int32_t GetRealImagesWidth() const;
  int32_t GetRealImagesHeight() const;
  int32_t GetRealStateImagesWidth() const;
  int32_t GetRealStateImagesHeight() const;
  TSize GetNodeImageSize(PVirtualNode Node) const;
  virtual bool HasImage(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column);
  TTreeImageCache& ImageCache();

  // ---- Column auto-fit (Arborline.Core.Paint.cpp): the widest content of a column.
  std::function<void(TVTHeader*, TArborlineAutoFitType&)> OnBeforeAutoFitColumns;
  std::function<void(TVTHeader*, TColumnIndex, TArborlineAutoFitType&, bool& Allowed)> OnBeforeAutoFitColumn;
  std::function<void(TVTHeader*, TColumnIndex)> OnAfterAutoFitColumn;
  std::function<void(TVTHeader*)> OnAfterAutoFitColumns;
  std::function<void(TVTHeader*, TColumnIndex, bool& UseSmartColumnWidth)> OnBeforeGetMaxColumnWidth;
  std::function<void(TVTHeader*, TColumnIndex, int32_t& MaxWidth)> OnAfterGetMaxColumnWidth;
  // With UseSmartColumnWidth only the rows in view are measured, else every visible row.
  virtual int32_t GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth = false);

  // ---- Check states (Arborline.Core.Check.cpp) ----------------------------------------------

  std::function<void(TBaseVirtualTree*, PVirtualNode, TCheckState& NewState, bool& Allowed)> OnChecking;
  std::function<void(TBaseVirtualTree*, PVirtualNode)> OnChecked;
  TCheckState GetCheckState(PVirtualNode Node) const { return Node->CheckState; }
  // The node's check state as the user would set it: asks OnChecking, then propagates.
  void SetCheckState(PVirtualNode Node, TCheckState Value);
  // Applies Value with its propagation to the children and parents of tri-state boxes and to
  // radio siblings; true when applied and the parent accepted its recalculated state.
  bool ChangeCheckState(PVirtualNode Node, TCheckState Value);
  // The state a click moves a box of CheckType in CheckState to.
  virtual TCheckState DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const;
  // The node whose box is held down by mouse or key, or null.
  PVirtualNode CheckNode() const { return FCheckNode; }

  // ---- Incremental search, hints, drag and drop (Arborline.Core.Drag.cpp) --------------------

  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TVTHintKind& Kind)> OnGetHintKind;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, TRect& R)> OnGetHintSize;
  std::function<void(TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& Allowed)> OnDragAllowed;
  std::function<void(TBaseVirtualTree*, TComponent* Source, TShiftState, TDragState, TPoint Pt, TDropMode Mode,
                     bool& Accept)>
      OnDragOver;
  std::function<void(TBaseVirtualTree*, TComponent* Source, TShiftState, TPoint Pt, TDropMode Mode)> OnDragDrop;

  TVTIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
  void SetIncrementalSearch(TVTIncrementalSearch Value);
  TVTSearchDirection IncrementalSearchDirection = sdForward;
  TVTSearchStart IncrementalSearchStart = ssFocusedNode;
  const std::string& SearchText() const { return FSearchBuffer; }
  PVirtualNode LastSearchNode() const { return FLastSearchNode; }
  // Ends a running search: the text and the last found node are forgotten.
  void StopIncrementalSearch();

  // The hint-show message: answers true (and fills Info) when a hint shows at Info.CursorPos.
  bool CMHintShow(THintInfo& Info) override;
  const TVTHintData& HintData() const { return FHintData; }
  // The hint for a node (control's Hint unless a subclass knows better) and the tooltip of a
  // cut-off text.
  virtual std::string DoGetNodeHint(PVirtualNode Node, TColumnIndex Column, TVTTooltipLineBreakStyle& LineBreakStyle);
  virtual std::string DoGetNodeTooltip(PVirtualNode Node, TColumnIndex Column,
                                       TVTTooltipLineBreakStyle& LineBreakStyle);
  // 0 when Node matches Text; without a handler every node matches.
  virtual int32_t DoIncrementalSearch(PVirtualNode Node, const std::string& Text);

  // Drag and drop: the drag-over core (0, or E_UNEXPECTED when a handler raised) and the drop
  // mode of a point over a row.
  virtual int64_t DragOver(TComponent* Source, TShiftState KeyState, TDragState State, TPoint Pt);
  virtual TDropMode DetermineDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect);
  int64_t DoDragMsg(TDragMessage Msg, TPoint ScreenPos, TDragObject* Source, TControl* Target, bool Docking) override;
  TDropMode LastDropMode() const { return FLastDropMode; }
  // Runs a complete drag of the selection from the point P (client coordinates).
  virtual void DoDragging(TPoint P);
  const TNodeArray& DragSelection() const { return FDragSelection; }

 protected:
  friend class TVTHeader;
  friend class TVirtualTreeColumns;
  friend class TVirtualTreeColumn;
  friend class TVTColors;

  void Paint() override;
  // With BorderStyle bsSingle, a one-pixel frame along the client area's edges, over the header
  // and the rows' outer pixels; nothing with bsNone.
  void PaintBorder(TCanvas& C);
  void CreateWnd() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void UTF8KeyPress(std::string& UTF8Key) override;
  void DoEnter() override;
  void DoExit() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void WMScroll(TScrollBarKind Bar, TScrollCode Code, int32_t Pos) override;
  void WMHScroll(TScrollCode Code);
  void WMVScroll(TScrollCode Code);

  // Hit testing within one cell; Offset is x from the cell's left edge, Right the cell width.
  virtual void DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment);
  virtual void DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment);

  // Selection rules of mouse and keyboard.
  virtual bool DoFocusChanging(PVirtualNode OldNode, PVirtualNode NewNode, TColumnIndex OldColumn,
                               TColumnIndex NewColumn);
  void SelectNodes(PVirtualNode StartNode, PVirtualNode EndNode, bool AddOnly);
  void ToggleSelection(PVirtualNode StartNode, PVirtualNode EndNode);
  void UnselectNodes(PVirtualNode StartNode, PVirtualNode EndNode);
  void HandleClickSelection(PVirtualNode LastFocused, PVirtualNode NewNode, TShiftState Shift, bool DragPending);
  virtual bool CalculateSelectionRect(int32_t X, int32_t Y);
  bool HandleDrawSelection(int32_t X, int32_t Y);
  bool CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight, TAlignment Alignment,
                               const TRect& OldRect, const TRect& NewRect);
  bool CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight, TAlignment Alignment,
                               const TRect& OldRect, const TRect& NewRect);

  // Keyboard.
  virtual bool DoKeyAction(uint16_t& CharCode, TShiftState& Shift);
  // One incremental-search step for a typed character (UTF-16 code unit; 8 is Backspace).
  virtual void HandleIncrementalSearch(uint16_t CharCode);

  // Mouse.
  virtual void HandleMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y, THitInfo& HitInfo);
  virtual void HandleMouseUp(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo);
  virtual void HandleMouseDblClick(TMouseButton Button, TShiftState Shift, const THitInfo& HitInfo);
  virtual void HandleHotTrack(int32_t X, int32_t Y);
  virtual void DoHotChange(PVirtualNode OldNode, PVirtualNode NewNode);
  virtual void DoNodeClick(const THitInfo& HitInfo);
  virtual void DoNodeDblClick(const THitInfo& HitInfo);
  virtual void DoGetCursor(TCursor& Cursor);
  virtual TPopupMenu* DoGetPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position);
  virtual void DoPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position);
  bool HasPopupMenu(PVirtualNode Node, TColumnIndex Column, TPoint Position);
  virtual bool CanSplitterResizeNode(TPoint P, PVirtualNode Node, TColumnIndex Column);
  virtual bool DoNodeHeightTracking(PVirtualNode Node, TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint,
                                    TPoint P);
  virtual bool DoNodeHeightDblClickResize(PVirtualNode Node, TColumnIndex Column, TShiftState Shift, TPoint P);
  // Whether a press on Node may start a drag (DragMode manual): OnDragAllowed, False without it.
  virtual bool DoBeforeDrag(PVirtualNode Node, TColumnIndex Column);

  // Scrolling and auto-scroll.
  virtual bool CanAutoScroll() const;
  TScrollDirections DetermineScrollDirections(int32_t X, int32_t Y);
  virtual void DoAutoScroll(int32_t X, int32_t Y);
  virtual void DoTimerScroll();
  virtual void DoScroll(int32_t DeltaX, int32_t DeltaY);
  virtual void DoShowScrollBar(TScrollBarKind Bar, bool Show);
  void SyncScrollBarVisibility(TScrollBarKind Bar, bool Show, uint8_t& ShownFlag);
  // Shows Bar with the range, page and position of its direction (or hides it when the
  // content fits); answers the position the bar reports afterwards.
  int32_t SyncScrollBar(TScrollBarKind Bar, uint8_t& ShownFlag);
  // The rubber band's walk over the rows between the two bands: each row whose being inside
  // (as Inside answers for a band) differs between them is selected, deselected or, with
  // Command held at the start, toggled. True when any row changed.
  bool CollectRows(const TRect& OldRect, const TRect& NewRect,
                   const std::function<bool(PVirtualNode Node, int32_t Level, int32_t Top, int32_t NextTop,
                                            const TRect& Band)>& Inside);
  // The mouse pointer in client coordinates.
  virtual TPoint CursorClientPos() const;
  void FontChanged() override;
  // Hands a mouse or focus event to the header first; true when it took it.
  bool HeaderHandles(TVTHeaderMessageKind Kind, TPoint P, TShiftState Shift);
  // The header is tracking, dragging or sizing something with the mouse.
  bool HeaderBusy() const;
  void WMCancelMode();

  // Paint steps.
  virtual void DoPaintNode(TVTPaintInfo& PaintInfo);
  virtual int32_t DoGetNodeWidth(PVirtualNode Node, TColumnIndex Column, TBriselDrawingCanvas* Canvas);
  virtual int32_t DoGetNodeExtraWidth(PVirtualNode Node, TColumnIndex Column, TBriselDrawingCanvas* Canvas);
  virtual void AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty);
  virtual void PrepareCell(TVTPaintInfo& PaintInfo);
  void ClearNodeBackground(TVTPaintInfo& PaintInfo, bool UseBackground, TRect R);
  void CalculateVerticalAlignments(PVirtualNode Node, int32_t& VAlign, int32_t& VButtonAlign);
  void AdjustCoordinatesByIndent(TVTPaintInfo& PaintInfo, int32_t Indent);
  void AdjustImageBorder(int32_t ImageWidth, int32_t ImageHeight, TBiDiMode BidiMode, int32_t VAlign, TRect& R,
                         TVTImageInfo& ImageInfo);
  virtual void PaintTreeLines(TVTPaintInfo& PaintInfo, int32_t VAlign, int32_t IndentSize, const TLineImage& LineImage);
  void DrawLineImage(TVTPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign, TVTLineType Type,
                     bool Reverse);
  virtual void PaintNodeButton(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                               const TRect& R, int32_t ButtonX, int32_t ButtonY, TBiDiMode BidiMode);
  virtual void DoPaintDropMark(TBriselDrawingCanvas& Canvas, PVirtualNode Node, const TRect& R);
  // The rubber band over a row or the area below the rows (R in its coordinates, so each draws
  // its own clipped piece): blended in SelectionRectangleBlendColor with a solid frame, or with
  // themes on; otherwise a dotted grey frame only. Empty rectangles draw nothing.
  virtual void PaintSelectionRectangle(TBriselDrawingCanvas& Canvas, const TRect& R);
  virtual void DoBeforeDrawLineImage(PVirtualNode Node, int32_t Level, int32_t& PosX);
  void DrawDottedHLine(const TVTPaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top);
  void DrawDottedVLine(const TVTPaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left, bool Reverse = false);
  bool DoPaintBackground(TBriselDrawingCanvas& Canvas, const TRect& R);
  TPoint DoGetCellContentMargin(PVirtualNode Node, TColumnIndex Column, TVTCellContentMarginType Kind,
                                TBriselDrawingCanvas* Canvas);
  bool IsFocusedPaint() const;
  // A double-click on a column splitter fits that column; the string tree measures its text.
  virtual void AutoFitColumn(TColumnIndex Column);
  bool FHotButton = false;  // the mouse is over the hot node's button
  // The last drop mode (drag and drop sets it); dmNowhere outside a drag.
  TDropMode FLastDropMode = dmNowhere;

  // Check states.
  virtual bool CheckParentCheckState(PVirtualNode Node, TCheckState NewCheckState);
  // False (without an event) while read-only; else OnChecking may change the state or refuse.
  virtual bool DoChecking(PVirtualNode Node, TCheckState& NewCheckState);
  virtual void DoChecked(PVirtualNode Node);
  virtual void DoCheckClick(PVirtualNode Node, TCheckState NewCheckState);
  // A press on Node's box (mouse or Space): shows it pressed and remembers the state it goes to.
  bool PressCheckBox(PVirtualNode Node);
  // The box held down goes back to its normal look (the press was abandoned).
  void ReleaseCheckBox();
  PVirtualNode FCheckNode = nullptr;
  TCheckState FPendingCheckState = csUncheckedNormal;
  int32_t FCheckPropagationCount = 0;

  // Incremental search, hints, drag and drop.
  virtual TVTHintKind GetDefaultHintKind() const { return vhkText; }
  virtual void DoGetHintKind(PVirtualNode Node, TColumnIndex Column, TVTHintKind& Kind);
  virtual void DoGetHintSize(PVirtualNode Node, TColumnIndex Column, TRect& R);
  // Whether the application may show a hint now (the form or the application is active).
  virtual bool HintAllowed() const;
  // The desktop's alert sound (a search that found nothing).
  virtual void Beep();
  virtual bool DoDragOver(TComponent* Source, TShiftState Shift, TDragState State, TPoint Pt, TDropMode Mode);
  virtual void DoDragDrop(TComponent* Source, TShiftState Shift, TPoint Pt, TDropMode Mode);
  virtual void DoDragExpand();
  virtual void DragFinished();
  virtual void DragLeave();
  void DoStartDrag(TDragObject*& DragObject) override;
  void DragOver(TComponent* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) override;
  void DragDrop(TComponent* Source, int32_t X, int32_t Y) override;
  void DoEndDrag(TComponent* Target, int32_t X, int32_t Y) override;
  void DragCanceled() override;
  // The Shift and Control keys held now (the drag's key state), from the window system.
  virtual TShiftState DragKeyState() const;
  PVirtualNode SearchStartNode();
  TVTIncrementalSearch FIncrementalSearch = isNone;
  std::string FSearchBuffer;
  PVirtualNode FLastSearchNode = nullptr;
  TVTHintData FHintData;
  TRect FLastHintRect;
  PVirtualNode FSavedDropTarget = nullptr;
  TNodeArray FDragSelection;
  TPoint FDragEndPos;  // where the drag ended, while DoEndDrag runs
  bool FHasDragEndPos = false;
  // Rubber band: the current and the previous rectangle in absolute tree coordinates (the
  // first corner is where the press was; the rectangles are not normalised).
  TRect FNewSelRect, FLastSelRect;
  TShiftState FDrawSelShiftState;
  TScrollBarOptions FScrollBarOptions{this};
  uint8_t FHorizontalScrollBarShown = 0, FVerticalScrollBarShown = 0;  // 0 unset, 1 hidden, 2 shown
  TScrollDirections FScrollDirections;
  TColumnIndex FHotColumn = NoColumn;
  PVirtualNode FLastHintNode = nullptr;  // the cell under the pointer when a hint last counted
  TColumnIndex FLastHintColumn = NoColumn;
  PVirtualNode FHeightTrackNode = nullptr;
  TColumnIndex FHeightTrackColumn = NoColumn;
  TPoint FHeightTrackPoint;
  TPoint FLastClickPos;
  int32_t FRangeX = 0, FRangeY = 0;
  double FBackingScale = 1.0;
  TRect FUpdateRect;
  TRect FHeaderRect;
  // Images of a cell: the index and list of one kind (from the handlers), the text of an image,
  // and drawing one image of the cell through the image cache.
  virtual TCustomImageList* DoGetImageIndex(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column, bool& Ghosted,
                                            int32_t& Index);
  virtual void DoGetImageText(PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column, std::string& ImageText);
  virtual void GetImageIndex(TVTPaintInfo& PaintInfo, TVTImageKind Kind, TVTImageInfoIndex InfoIndex,
                             TCustomImageList* DefaultImages);
  virtual void PaintImage(TVTPaintInfo& PaintInfo, TVTImageInfoIndex InfoIndex, bool DoOverlay);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // A watched image list changed: repaint.
  void ImageListChange();
  void ReplaceImageList(TCustomImageList*& Field, TCustomImageList* Value, const void* LinkOwner);
  // Width × proportional height of List's images asked at Width (0: the list's own) at 96 dpi,
  // at the font's resolution; (0, 0) without a list.
  TSize ImageSizeOf(const TCustomImageList* List, int32_t Width) const;

 private:
  void ConstructControl();
  bool ClipPaintWindow(TRect& R) const;

  std::unique_ptr<TVTHeader> FHeader;
  std::unique_ptr<TVTColors> FColors;
  std::unique_ptr<TBriselBitmap> FPaintBitmap;
  TPaintTarget FPaintTarget;  // set by PaintTree while it runs
  std::unique_ptr<TBriselDrawingCanvas> FMeasureCanvas;
  TTreeRenderer FRenderer{bsRectangle};
  TAlignment FAlignment = taLeftJustify;
  TVTNodeAlignment FNodeAlignment = naProportional;
  uint32_t FIndent = 18;
  int32_t FMargin = 4, FTextMargin = 4;
  TVTButtonStyle FButtonStyle = bsRectangle;
  TVTLineMode FLineMode = lmNormal;
  TCheckImageKind FCheckImageKind = ckSystem;
  std::string FEmptyListMessage;
  uint32_t FSelectionCurveRadius = 0;
  int32_t FDragHeight = 350, FDragWidth = 200;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
  int32_t FImagesWidth = 0, FStateImagesWidth = 0;
  std::unique_ptr<TTreeImageCache> FImageCache;

 public:

 protected:
  // ---- Control seam: the window-facing steps the node store calls (Arborline.Core.Control).
  virtual bool IsControlVisible() const;
  virtual void InvalidateToBottom(PVirtualNode Node);
  virtual void UpdateScrollBars(bool DoRepaint);
  virtual void UpdateVerticalRange();
  virtual void UpdateRanges();
  virtual void UpdateVerticalScrollBar(bool DoRepaint);
  // Switches the window's drawing off (false) or on; the WM_SETREDRAW of the window system.
  virtual void SendRedraw(bool Redraw);
  // Starts a window timer; false when the tree has no window to own it.
  virtual bool SetTimer(uint32_t TimerId, uint32_t Milliseconds);
  virtual void KillTimer(uint32_t TimerId);
  // Hides the hint the window shows.
  virtual void CancelHint();
  // The drawing canvas with the tree's font, for measuring rows outside a paint.
  virtual TBriselDrawingCanvas* MeasureCanvas();
  // Places and repaints the view after a node with children was expanded or collapsed outside
  // an update batch. With toAutoScrollOnExpand an expansion brings the new rows into view; with
  // toChildrenAbove the rows that appear or go lie above the node, so the offset moves by them
  // and the node's row stays where it was.
  virtual void ScrollAfterToggle(PVirtualNode Node, bool Expanded, int64_t HeightDelta);
  // The new row height of the density, for the header (2 x Height with group view).
  virtual void DensityChanged(uint32_t /*Height*/) {}
  virtual void ScrollFocusedIntoView();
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
  virtual void EnsureNodeSelected();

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
  // Sorts Node's children; false when they were in order already (nothing was relinked).
  bool SortChildren(PVirtualNode Node, TColumnIndex Column, TSortDirection Direction);
  // Counts the sorts that moved nodes, so a tree sort knows whether positions changed.
  uint64_t FSortMoves = 0;
  void KeepPositionCache(bool WasInUse);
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
  std::vector<TCacheEntry> FPositionCache;
  uint32_t FStartIndex = 0;
  std::unordered_map<PVirtualNode, uint32_t> FRootIndexCache;
  bool FRootIndexCacheInvalid = true;
  TNodeArray FSelection;
  int32_t FSelectionCount = 0;
};
