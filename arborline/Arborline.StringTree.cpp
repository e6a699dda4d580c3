/*
 * Turns the text that event handlers supply into measured, painted, filtered and searched tree
 * cells. Reading a cell goes through GetText, which starts from the default text and lets
 * DoGetText raise OnGetText; measuring and painting then set the tree font, raise OnPaintText and
 * lay the text out on a canvas. The main column's width is remembered inside each node until
 * InvalidateNode, ReinitNode, a font change or a change of main column zeroes it. Selection
 * changes also maintain a set of selected texts, which AddChild consults to select a re-added node
 * again.
 */
#include "arborline/Arborline.StringTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"

namespace {

float F(int32_t V) { return static_cast<float>(V); }

char FoldAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// True when Text contains Part, ASCII letters compared without case.
bool ContainsTextNoCase(std::string_view Text, std::string_view Part) {
  if (Part.empty()) return true;
  if (Part.size() > Text.size()) return false;
  // The size check above and this bound keep Text[I + K] inside Text. With "Report" and "PO" the
  // first two positions fail at once and I = 2 matches.
  for (size_t I = 0; I + Part.size() <= Text.size(); ++I) {
    size_t K = 0;
    while (K < Part.size() && FoldAscii(Text[I + K]) == FoldAscii(Part[K])) ++K;
    if (K == Part.size()) return true;
  }
  return false;
}

// Rounds up so that a fractional extent still fits: 12.2 becomes 13. Negative values and NaN
// become 0, because std::max returns its first argument when the comparison is false.
int32_t CeilToInt(float V) { return static_cast<int32_t>(std::ceil(std::max(0.0f, V))); }

}  // namespace

bool TTextLessNoCase::operator()(const std::string& A, const std::string& B) const {
  // Bytes are compared unsigned, so UTF-8 lead and continuation bytes sort after ASCII whether or
  // not plain char is signed. "Alpha" and "ALPHA" are equivalent here and share one set entry.
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return static_cast<unsigned char>(FoldAscii(X)) < static_cast<unsigned char>(FoldAscii(Y));
  });
}

// ---- Creation and properties ------------------------------------------------------------------

TCustomVirtualStringTree::TCustomVirtualStringTree(TComponent* AOwner) : TBaseVirtualTree(AOwner) {
  // Reserves four bytes in each node for the cached width. TextWidthCache adds this offset to the
  // node's address, so nothing may touch the cache before this line has run.
  FTextWidthOffset = AllocateInternalDataArea(sizeof(uint32_t));
  if (AOwner == nullptr || AOwner->ComponentState().Contains(TComponentStateEnum::csDesigning)) FDefaultText = "Node";
}

TCustomVirtualStringTree::~TCustomVirtualStringTree() {
  // The base destructor frees the nodes; the texts of the selection restore go first.
  FPreviouslySelected.reset();
}

void TCustomVirtualStringTree::SetDefaultText(const std::string& Value) {
  if (Value == FDefaultText) return;
  FDefaultText = Value;
  if (!IsLoading()) Invalidate();
}

void TCustomVirtualStringTree::SetStringOptions(TVTStringOptions Value) {
  // Only toShowStaticText changes what is drawn, so switching toAutoAcceptEditChange alone causes
  // no repaint.
  const bool StaticChanged = Value.Contains(toShowStaticText) != FStringOptions.Contains(toShowStaticText);
  FStringOptions = Value;
  if (StaticChanged && HandleAllocated() && !IsLoading()) Invalidate();
}

uint32_t& TCustomVirtualStringTree::TextWidthCache(PVirtualNode Node) const {
  // Gives a writable reference into the node's own memory, even from a const method. Node must not
  // be null; CachedTextWidth makes that check for outside callers.
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(Node) + FTextWidthOffset);
}

uint32_t TCustomVirtualStringTree::CachedTextWidth(PVirtualNode Node) const {
  return Node == nullptr ? 0 : TextWidthCache(Node);
}

void TCustomVirtualStringTree::ClearTextWidthCache() {
  // Walks with the NoInit variants so that dropping the widths does not itself initialise nodes.
  for (PVirtualNode N = GetFirstNoInit(); N; N = GetNextNoInit(N)) TextWidthCache(N) = 0;
}

// ---- Texts ------------------------------------------------------------------------------------

void TCustomVirtualStringTree::DoGetText(PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                                         std::string& Text) {
  if (OnGetText) OnGetText(this, Node, Column, TextType, Text);
}

std::string TCustomVirtualStringTree::GetText(PVirtualNode Node, TColumnIndex Column) {
  // The root node has no cell of its own, so it gives an empty text without OnGetText being
  // raised.
  if (Node == nullptr || Node == RootNode()) return {};
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  std::string Text = FDefaultText;
  DoGetText(Node, Column, ttNormal, Text);
  return Text;
}

std::string TCustomVirtualStringTree::GetStaticText(PVirtualNode Node, TColumnIndex Column) {
  if (Node == nullptr || Node == RootNode()) return {};
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  // A handler that fills the text without looking at TextType returns the same string here as for
  // ttNormal, and the cell then shows it twice once toShowStaticText is on.
  std::string Text;
  DoGetText(Node, Column, ttStatic, Text);
  return Text;
}

void TCustomVirtualStringTree::DoNewText(PVirtualNode Node, TColumnIndex Column, const std::string& Text) {
  if (OnNewText) OnNewText(this, Node, Column, Text);
  // Between BeginUpdate and EndUpdate the scroll bar is left alone, so a batch of edits does not
  // recompute it for each text.
  if (UpdateCount() == 0) UpdateHorizontalScrollBar(false);
}

void TCustomVirtualStringTree::DoPaintText(PVirtualNode Node, TBriselDrawingCanvas& Canvas, TColumnIndex Column,
                                           TVSTTextType TextType) {
  // Raised before measuring as well as before painting, because a handler may change the canvas
  // font. A handler that sets a different font in the two cases makes the measured width disagree
  // with the drawn text.
  if (OnPaintText) OnPaintText(this, &Canvas, Node, Column, TextType);
}

bool TCustomVirtualStringTree::ColumnIsEmpty(PVirtualNode Node, TColumnIndex Column) {
  // A non-empty default text makes a column count as filled unless the handler clears it. Only
  // when the text is empty does the base class decide.
  if (!GetText(Node, Column).empty()) return false;
  return TBaseVirtualTree::ColumnIsEmpty(Node, Column);
}

// ---- Measuring --------------------------------------------------------------------------------

TSize TCustomVirtualStringTree::DoTextMeasuring(TBriselDrawingCanvas& Canvas, PVirtualNode Node, TColumnIndex Column,
                                                const std::string& Text) {
  const TBriselTextLayoutOptions Options =
      TreeTextOptions(Alignment(), bdLeftToRight, Node != nullptr && Node->States.Contains(vsMultiline));
  // No width or height is imposed here, so the result is the natural extent of the text. The two
  // events below receive the rounded extents and may replace either one.
  const TBriselTextLayout Layout = Canvas.TextLayout(Text, Options, 0, 0);
  TSize Result{CeilToInt(Layout.Width), CeilToInt(Layout.Height)};
  if (OnMeasureTextWidth) OnMeasureTextWidth(this, &Canvas, Node, Column, Text, Result.cx);
  if (OnMeasureTextHeight) OnMeasureTextHeight(this, &Canvas, Node, Column, Text, Result.cy);
  return Result;
}

int32_t TCustomVirtualStringTree::CalculateTextWidth(TBriselDrawingCanvas& Canvas, PVirtualNode Node,
                                                     TColumnIndex Column, const std::string& Text) {
  // The margins count even for an empty text. With a margin of 4 and a text 50 wide the result is
  // 58, and an empty text gives 8.
  int32_t Result = 2 * TextMargin();
  if (!Text.empty()) {
    TreeFont(Canvas, Font(), FontPixelsPerInch());
    DoPaintText(Node, Canvas, Column, ttNormal);
    Result += DoTextMeasuring(Canvas, Node, Column, Text).cx;
  }
  return Result;
}

int32_t TCustomVirtualStringTree::CalculateStaticTextWidth(TBriselDrawingCanvas& Canvas, PVirtualNode Node,
                                                           TColumnIndex Column, const std::string& Text) {
  // These are the conditions under which DoPaintNode draws static text; keep the two in step, or
  // room is reserved for text that is not drawn. Only one margin is added, since the normal text's
  // width already holds two.
  if (Text.empty() || Alignment() == taCenter || Node->States.Contains(vsMultiline) ||
      !FStringOptions.Contains(toShowStaticText))
    return 0;
  TreeFont(Canvas, Font(), FontPixelsPerInch());
  DoPaintText(Node, Canvas, Column, ttStatic);
  return DoTextMeasuring(Canvas, Node, Column, Text).cx + TextMargin();
}

int32_t TCustomVirtualStringTree::DoGetNodeWidth(PVirtualNode Node, TColumnIndex Column,
                                                 TBriselDrawingCanvas* Canvas) {
  // Wrapped text fills its column, so the column width is the answer and the per-node cache is
  // neither read nor written.
  if (Node->States.Contains(vsMultiline) && Column > NoColumn && Header().Columns().IsValidColumn(Column))
    return Header().Columns().GetItem(Column)->Width();
  if (Canvas == nullptr) Canvas = MeasureCanvas();
  if (Column == Header().MainColumn()) {
    uint32_t& Cached = TextWidthCache(Node);
    // The slot holds one width, that of the main column; other columns are measured on every call.
    // Zero means unmeasured, so a width that really is 0 is simply computed again.
    if (Cached == 0) Cached = static_cast<uint32_t>(CalculateTextWidth(*Canvas, Node, Column, GetText(Node, Column)));
    return static_cast<int32_t>(Cached);
  }
  return CalculateTextWidth(*Canvas, Node, Column, GetText(Node, Column));
}

int32_t TCustomVirtualStringTree::DoGetNodeExtraWidth(PVirtualNode Node, TColumnIndex Column,
                                                      TBriselDrawingCanvas* Canvas) {
  if (Canvas == nullptr) Canvas = MeasureCanvas();
  return CalculateStaticTextWidth(*Canvas, Node, Column, GetStaticText(Node, Column));
}

int32_t TCustomVirtualStringTree::ComputeNodeHeight(TBriselDrawingCanvas* Canvas, PVirtualNode Node,
                                                    TColumnIndex Column, std::string Text) {
  if (Text.empty()) Text = GetText(Node, Column);
  if (Canvas == nullptr) Canvas = MeasureCanvas();
  // The font must be set before OnPaintText is raised, so that the handler adjusts the tree font
  // and the layout below uses the result.
  TreeFont(*Canvas, Font(), FontPixelsPerInch());
  DoPaintText(Node, *Canvas, Column, ttNormal);
  const bool RealColumn = Header().Columns().IsValidColumn(Column);
  TVirtualTreeColumn* C = RealColumn ? Header().Columns().GetItem(Column) : nullptr;
  const TBiDiMode BidiMode = C != nullptr ? C->BiDiMode() : bdLeftToRight;
  TAlignment Align = C != nullptr ? C->Alignment() : Alignment();
  if (BidiMode != bdLeftToRight) Align = ChangeBiDiModeAlignment(Align);
  TVTPaintInfo Info;
  Info.Node = Node;
  Info.Column = Column;
  Info.BidiMode = BidiMode;
  if (C == nullptr) {
    Info.CellRect = TRect{0, 0, ClientWidth(), 0};
  } else {
    // The cell's left edge moves in by both margins and, in the main column, by one indent per
    // level. For a column 100 wide, both margins 4, an indent of 18 and two levels, the text runs
    // from 8 + 36 = 44 to 96, which leaves 52.
    Info.CellRect = TRect{TextMargin() + Margin(), 0, C->Width() - TextMargin(), 0};
    if (Column == Header().MainColumn()) {
      int32_t Levels = 1;
      if (!TreeOptions().PaintOptions.Contains(toFixedIndent)) {
        TLineImage LineImage;
        DetermineLineImageAndSelectLevel(Node, LineImage);
        Levels = static_cast<int32_t>(LineImage.size());
      }
      Info.CellRect.Left += static_cast<int32_t>(Indent()) * Levels;
    }
  }
  TColumnIndex Next = InvalidColumn;
  // Lets the cell grow over empty neighbours as AdjustPaintCellRect defines it, so the text wraps
  // at the spanned width. Next is needed only for the call.
  if (C != nullptr) AdjustPaintCellRect(Info, Next);
  TBriselTextLayoutOptions Options = TreeTextOptions(Align, BidiMode, true);
  Options.Ellipsis = false;
  // Deep indentation can use up a narrow column; the lower bound of 1 keeps the wrap width
  // positive.
  const float Width = F(std::max(1, Info.CellRect.Right - Info.CellRect.Left));
  const TBriselTextLayout Layout = Canvas->TextLayout(Text, Options, Width, 0);
  int32_t Result = CeilToInt(Layout.Height);
  if (TreeOptions().PaintOptions.Contains(toShowHorzGridLines)) ++Result;
  return Result;
}

// ---- Painting ---------------------------------------------------------------------------------

void TCustomVirtualStringTree::InitializeTextProperties(TVTPaintInfo& Info) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  TreeFont(C, Font(), FontPixelsPerInch());
  TColor Color = Enabled() ? Colors().NodeFontColor() : Colors().DisabledColor();
  // Hot tracking comes first, so the selection colour below can replace the hot colour while the
  // underline stays.
  if (TreeOptions().PaintOptions.Contains(toHotTrack) && Info.Node == HotNode()) {
    C.Font.Style.Include(TBriselFontStyle::bfsUnderline);
    Color = Colors().HotColor();
  }
  const TVTSelectionOptions Sel = TreeOptions().SelectionOptions;
  if (Info.PaintOptions.Contains(ipoSelection) &&
      (Info.Column == FocusedColumn() || Sel.Contains(toFullRowSelect))) {
    // A drop target takes the selection colour only when the drop would land on the node itself or
    // the node is selected. Any other selected node needs the focused look as well.
    if (Info.Node == DropTargetNode()) {
      if (FLastDropMode == dmOnNode || Info.Node->States.Contains(vsSelected)) Color = Colors().SelectionTextColor();
    } else if (Info.Node->States.Contains(vsSelected) && IsFocusedPaint()) {
      Color = Colors().SelectionTextColor();
    }
  }
  // clDefault is no drawable colour, so a colour set left at it falls back to the system's window
  // text colour.
  if (Color == clDefault) Color = clWindowText;
  C.Font.Color = TreeColor(Color, 255);
}

void TCustomVirtualStringTree::DoTextDrawing(TVTPaintInfo& Info, const std::string& Text, const TRect& R,
                                             const TBriselTextLayoutOptions& Options) {
  bool DefaultDraw = true;
  // The event is raised even for an empty rectangle. A handler that draws the text itself clears
  // DefaultDraw, which stops the drawing below.
  if (OnDrawText) OnDrawText(this, Info.Canvas, Info.Node, Info.Column, Text, R, DefaultDraw);
  if (!DefaultDraw || R.IsEmpty()) return;
  TBriselTextLayout Layout;
  Info.Canvas->DrawTextLayout(Layout, Text, Options, F(R.Left), F(R.Top), F(R.Width()), F(R.Height()));
}

std::string TCustomVirtualStringTree::DoShortenString(TBriselDrawingCanvas& Canvas, PVirtualNode Node,
                                                      TColumnIndex Column, const std::string& S, int32_t Width) {
  std::string Result;
  bool Done = false;
  if (OnShortenString) OnShortenString(this, &Canvas, Node, Column, S, Width, Result, Done);
  // The handler's Result counts only if it also sets Done; otherwise it is overwritten here.
  if (!Done) Result = Canvas.FitText(S, F(Width));
  return Result;
}

void TCustomVirtualStringTree::PaintNormalText(TVTPaintInfo& Info, std::string Text) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  InitializeTextProperties(Info);
  DoPaintText(Info.Node, C, Info.Column, ttNormal);
  // Applied after OnPaintText, so a handler cannot give a disabled node another colour.
  if (Info.Node->States.Contains(vsDisabled) || !Enabled()) C.Font.Color = TreeColor(Colors().DisabledColor(), 255);
  // PaintStaticText relies on this width to place its text, so it is set from the full text,
  // before any shortening.
  Info.NodeWidth = DoTextMeasuring(C, Info.Node, Info.Column, Text).cx + 2 * TextMargin();
  TRect R = Info.ContentRect;
  R.Left += TextMargin();
  R.Right -= TextMargin();
  const bool WordWrap = Info.Node->States.Contains(vsMultiline);
  TBriselTextLayoutOptions Options = TreeTextOptions(Info.Alignment, Info.BidiMode, WordWrap);
  // Compares the bare text width with the room between the margins. With a content width of 60 and
  // margins of 4 there is room for 52, so a text 70 wide is shortened. Cells without a column and
  // wrapped cells are left whole.
  if (!WordWrap && Info.Column > NoColumn && Info.NodeWidth - 2 * TextMargin() > R.Width()) {
    Text = DoShortenString(C, Info.Node, Info.Column, Text, R.Width());
    // The string has already been cut to fit, so the layout must not add an ellipsis of its own.
    Options.Ellipsis = false;
    if (Info.Alignment != taRightJustify) Options.HorzAlign = 0;
  }
  DoTextDrawing(Info, Text, R, Options);
}

void TCustomVirtualStringTree::PaintStaticText(const TVTPaintInfo& Info, const std::string& Text) {
  TBriselDrawingCanvas& C = *Info.Canvas;
  TreeFont(C, Font(), FontPixelsPerInch());
  TColor Color = Colors().NodeFontColor();
  if (Info.PaintOptions.Contains(ipoSelection) && Info.Node->States.Contains(vsSelected) &&
      TreeOptions().SelectionOptions.Contains(toFullRowSelect) && IsFocusedPaint())
    Color = Colors().SelectionTextColor();
  C.Font.Color = TreeColor(Color, 255);
  DoPaintText(Info.Node, C, Info.Column, ttStatic);
  if (Info.Node->States.Contains(vsDisabled) || !Enabled()) C.Font.Color = TreeColor(Colors().DisabledColor(), 255);
  TRect R = Info.ContentRect;
  // Static text takes the space the normal text left over. With the content starting at 20, a
  // margin of 4 and a NodeWidth of 58 it starts at 82; in right-justified cells the right edge
  // moves in instead.
  if (Info.Alignment == taRightJustify) R.Right -= TextMargin() + Info.NodeWidth;
  else R.Left += TextMargin() + Info.NodeWidth;
  if (R.IsEmpty()) return;
  TBriselTextLayout Layout;
  C.DrawTextLayout(Layout, Text, TreeTextOptions(Info.Alignment, Info.BidiMode, false), F(R.Left), F(R.Top),
                   F(R.Width()), F(R.Height()));
}

void TCustomVirtualStringTree::DoPaintNode(TVTPaintInfo& Info) {
  const std::string Text = GetText(Info.Node, Info.Column);
  if (!Text.empty()) PaintNormalText(Info, Text);
  if (Alignment() != taCenter && !Info.Node->States.Contains(vsMultiline) &&
      FStringOptions.Contains(toShowStaticText)) {
    std::string Static;
    // GetText above has already initialised the node, so the handler can be asked directly.
    DoGetText(Info.Node, Info.Column, ttStatic, Static);
    if (!Static.empty()) PaintStaticText(Info, Static);
  }
}

void TCustomVirtualStringTree::AdjustPaintCellRect(TVTPaintInfo& Info, TColumnIndex& NextNonEmpty) {
  // Spanning works for left-to-right cells only, because the cell grows by moving its right edge.
  // In the other cases the base class sets the rectangle and the next column.
  if (!TreeOptions().AutoOptions.Contains(toAutoSpanColumns) || !Header().UseColumns() ||
      Info.BidiMode != bdLeftToRight) {
    TBaseVirtualTree::AdjustPaintCellRect(Info, NextNonEmpty);
    return;
  }
  const TVirtualTreeColumns& Columns = Header().Columns();
  NextNonEmpty = Columns.GetNextVisibleColumn(Info.Column);
  // The first test guards the other two, which need a valid column. If a cell is followed by an
  // empty column 60 wide and then a filled one, its right edge moves by 60 and NextNonEmpty names
  // the filled column.
  while (NextNonEmpty > NoColumn && ColumnIsEmpty(Info.Node, NextNonEmpty) &&
         Columns.GetItem(NextNonEmpty)->BiDiMode() == bdLeftToRight) {
    Info.CellRect.Right += Columns.GetItem(NextNonEmpty)->Width();
    NextNonEmpty = Columns.GetNextVisibleColumn(NextNonEmpty);
  }
}

// ---- Cache upkeep -----------------------------------------------------------------------------

TRect TCustomVirtualStringTree::InvalidateNode(PVirtualNode Node) {
  const TRect R = TBaseVirtualTree::InvalidateNode(Node);
  if (Node != nullptr && Node != RootNode()) {
    // An invalidated node may have a new text, so both its width and its measured height are taken
    // again on next use.
    TextWidthCache(Node) = 0;
    Node->States.Exclude(vsHeightMeasured);
  }
  return R;
}

void TCustomVirtualStringTree::ReinitNode(PVirtualNode Node, bool Recursive) {
  TBaseVirtualTree::ReinitNode(Node, Recursive);
  if (Node != nullptr && Node != RootNode()) TextWidthCache(Node) = 0;
}

void TCustomVirtualStringTree::MainColumnChanged() {
  TBaseVirtualTree::MainColumnChanged();
  // The slot in each node belongs to whichever column is the main one, so after a change it would
  // hold the old column's width.
  ClearTextWidthCache();
}

void TCustomVirtualStringTree::FontChanged() {
  TBaseVirtualTree::FontChanged();
  MeasureCanvas();
  ClearTextWidthCache();
}

// ---- Hints and search -------------------------------------------------------------------------

std::string TCustomVirtualStringTree::DoGetNodeHint(PVirtualNode Node, TColumnIndex Column,
                                                    TVTTooltipLineBreakStyle& LineBreakStyle) {
  std::string Result = Hint;
  LineBreakStyle = hlbDefault;
  if (OnGetHint) OnGetHint(this, Node, Column, LineBreakStyle, Result);
  return Result;
}

std::string TCustomVirtualStringTree::DoGetNodeTooltip(PVirtualNode Node, TColumnIndex Column,
                                                       TVTTooltipLineBreakStyle& LineBreakStyle) {
  std::string Result = Hint;
  LineBreakStyle = hlbDefault;
  // Without a handler a tooltip shows the cell's text, whereas DoGetNodeHint keeps the control's
  // own Hint.
  if (OnGetHint) OnGetHint(this, Node, Column, LineBreakStyle, Result);
  else Result = GetText(Node, Column);
  return Result;
}

int32_t TCustomVirtualStringTree::DoIncrementalSearch(PVirtualNode Node, const std::string& SearchText) {
  if (OnIncrementalSearch) {
    // Starts as a match, so a handler that leaves Result alone accepts the node.
    int32_t Result = 0;
    OnIncrementalSearch(this, Node, SearchText, Result);
    return Result;
  }
  const std::string Text = GetText(Node, FocusedColumn());
  // Matches a prefix, with letter case significant. A text shorter than SearchText does not match,
  // and an empty SearchText matches every text.
  return Text.compare(0, SearchText.size(), SearchText) == 0 ? 0 : 1;
}

// ---- Selection restore by text ----------------------------------------------------------------

std::string TCustomVirtualStringTree::SelectionKeyText(PVirtualNode Node) {
  std::string Text;
  // Starts from an empty string instead of the default text and does not initialise the node,
  // unlike GetText. The same call builds the key when storing, erasing and looking up, so the keys
  // agree.
  if (OnGetText) OnGetText(this, Node, 0, ttNormal, Text);
  return Text;
}

bool TCustomVirtualStringTree::AddToSelection(PVirtualNode Node) {
  const bool Result = TBaseVirtualTree::AddToSelection(Node);
  // The base class runs first, and Selected tells whether it really took the node. The lock is set
  // while AddChild restores a selection, so restoring does not rewrite the remembered texts.
  if (TreeOptions().SelectionOptions.Contains(toRestoreSelection) && OnGetText && Selected(Node) &&
      !TreeStates().Contains(tsPreviouslySelectedLocked)) {
    if (!FPreviouslySelected) FPreviouslySelected = std::make_unique<std::set<std::string, TTextLessNoCase>>();
    // A count of 1 means this node is the whole selection, so texts of an earlier selection are
    // dropped before its own is added.
    if (SelectedCount() == 1) FPreviouslySelected->clear();
    FPreviouslySelected->insert(SelectionKeyText(Node));
  }
  if (Node != nullptr) UpdateNextNodeToSelect(Node);
  return Result;
}

void TCustomVirtualStringTree::RemoveFromSelection(PVirtualNode Node) {
  TBaseVirtualTree::RemoveFromSelection(Node);
  if (!FPreviouslySelected || Node == nullptr || Selected(Node) ||
      !TreeOptions().SelectionOptions.Contains(toRestoreSelection) || !OnGetText)
    return;
  // Removing the last selected node empties the whole set, including texts whose nodes are not in
  // the tree at present.
  if (SelectedCount() > 0) FPreviouslySelected->erase(SelectionKeyText(Node));
  else FPreviouslySelected->clear();
}

PVirtualNode TCustomVirtualStringTree::AddChild(PVirtualNode Parent, void* UserData) {
  PVirtualNode Node = TBaseVirtualTree::AddChild(Parent, UserData);
  if (Node == nullptr || !FPreviouslySelected || !OnGetText ||
      !TreeOptions().SelectionOptions.Contains(toRestoreSelection))
    return Node;
  if (FPreviouslySelected->count(SelectionKeyText(Node)) != 0) {
    // Without the lock the first restored node would bring the selected count to 1, and
    // AddToSelection would clear the texts still waiting for their nodes. TUnlock releases it even
    // if an exception is thrown.
    DoStateChange({tsPreviouslySelectedLocked});
    struct TUnlock {
      TCustomVirtualStringTree& T;
      ~TUnlock() { T.DoStateChange({}, {tsPreviouslySelectedLocked}); }
    } Unlock{*this};
    AddToSelection(Node);
  }
  return Node;
}

// ---- The published string tree ----------------------------------------------------------------

void TArborlineStringTree::SetFilter(std::string_view Filter) {
  BeginUpdate();
  // Calls EndUpdate on every way out, including the early return for an empty filter and an
  // exception from a handler.
  struct TEnd {
    TBaseVirtualTree& T;
    ~TEnd() { T.EndUpdate(); }
  } End{*this};
  if (Filter.empty()) {
    for (PVirtualNode N = GetFirst(); N; N = GetNext(N))
      if (N->States.Contains(vsFiltered)) SetFiltered(N, false);
    return;
  }
  // A tree without columns gives 0 here, so column 0 is still asked once per node.
  const TColumnIndex Columns = std::max(Header().Columns().Count() - 1, 0);
  for (PVirtualNode N = GetFirst(); N; N = GetNext(N)) {
    bool Match = false;
    for (TColumnIndex Column = 0; Column <= Columns && !Match; ++Column) {
      // Every column asks from a fresh default text: a handler that leaves the text alone must
      // not match on what the previous column or node said.
      std::string Text = DefaultText();
      DoGetText(N, Column, ttNormal, Text);
      Match = ContainsTextNoCase(Text, Filter);
    }
    // A parent that did not match may have been hidden earlier in the walk, so a match shows the
    // node and each ancestor below the root again.
    if (Match) {
      for (PVirtualNode Run = N; Run != RootNode(); Run = Run->Parent)
        if (Run->States.Contains(vsFiltered)) SetFiltered(Run, false);
    } else if (!N->States.Contains(vsFiltered)) {
      SetFiltered(N, true);
    }
  }
}

TStringTreeOptions TArborlineStringTree::GetOptions() const {
  TStringTreeOptions Result;
  // Copies the common part through the base type; the string options are kept separately in this
  // class and are added after it.
  static_cast<TCustomVirtualTreeOptions&>(Result) = TreeOptions();
  Result.StringOptions = StringOptions();
  return Result;
}

void TArborlineStringTree::SetOptions(const TStringTreeOptions& Value) {
  SetStringOptions(Value.StringOptions);
  TBaseVirtualTree::SetOptions(Value);
}
