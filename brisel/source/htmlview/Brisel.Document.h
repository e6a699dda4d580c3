// TBriselDocument: one HTML page. Its element registry owns every element of the page, parsed or
// created later (generated content, anonymous table wrappers); an element's parent never owns
// it. The registry keeps registration order, which is document order for the parsed page, and
// it is the only way an element leaves the document: unregistering frees the element with its
// subtree after every reference the document holds to them has been dropped.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselContainer;
class TBriselElement;
class TBriselHtmlNode;

// --- document creation and the cascade driver ---

// One style sheet text of the page: its text, the URL its relative references resolve against
// and its media query text (empty for all media).
struct TBriselCssText {
  std::string Text;
  std::string BaseUrl;
  std::string Media;
};

// The built-in user-agent style sheet (89 rules), used when a document is given no master text.
std::string_view BriselDefaultMasterCss();
// The most words and spaces a page's text is cut into. Every one becomes an element and a box,
// some hundreds of bytes together, so this bounds what a page of text may hold (about 3 MB of
// ordinary text); the text beyond it is left out and the document says so (LoadError). Tests
// lower it.
inline size_t BriselMaxTextPieces = size_t{1} << 20;

// Parsed into the master sheet after the user-agent sheet in quirks mode only.
inline constexpr std::string_view BriselQuirksCss = "table, td, th, caption {  font-size: medium;}";

// --- font cache ---
// One font of the document's cache: the container's handle (0 for none) and its metrics.
struct TBriselFontItem {
  uint64_t Font = 0;
  TBriselFontMetrics Metrics;
};

// The fonts a document asked its container for, one per description key
// (TBriselFontDescription::Hash). The handles belong to the container; the cache gives every
// one of them back through the container's DeleteFont when it goes, with the document.
class TBriselFontCache {
 public:
  explicit TBriselFontCache(TBriselContainer* Container) : FContainer(Container) {}
  ~TBriselFontCache();
  TBriselFontCache(const TBriselFontCache&) = delete;
  TBriselFontCache& operator=(const TBriselFontCache&) = delete;

  TBriselContainer* const FContainer;
  std::unordered_map<std::string, TBriselFontItem> FItems;
};
class TBriselRenderItem;

class TBriselDocument {
 public:
  // Container may be none; the document never frees it.
  explicit TBriselDocument(TBriselContainer* Container);
  ~TBriselDocument();
  TBriselDocument(const TBriselDocument&) = delete;
  TBriselDocument& operator=(const TBriselDocument&) = delete;

  // Appends the element to the registry, which owns it from then on; returns it.
  TBriselElement* RegisterElement(std::unique_ptr<TBriselElement> Element);
  // Removes the element and its whole subtree from the document and frees the registered ones;
  // the element is also dropped from its parent's child list. An element that is not
  // registered is forgotten and its registered descendants freed; the caller still owns it.
  void UnregisterElement(TBriselElement* Element);
  // Drops every reference the document holds to the element, without freeing it.
  void ForgetElement(TBriselElement* Element);
  // The first registered element, not a generated one, with that id attribute; in quirks mode
  // the id is compared lower-cased, as the parser stores it.
  TBriselElement* GetElementById(std::string_view Id) const;
  // GetElementById, else the first registered element, not a generated one, whose name
  // attribute equals Name exactly.
  TBriselElement* FindAnchorTarget(std::string_view Name) const;
  // Whether the document language (the root's lang attribute) matches the language range:
  // en matches en and en-US but not eng; en-US does not match en. ASCII case is ignored.
  bool MatchLang(std::string_view Lang) const;

  TBriselElement* Root() const { return FRoot; }
  TBriselContainer* Container() const { return FContainer; }
  TBriselDocumentMode Mode() const { return FMode; }
  const std::vector<std::unique_ptr<TBriselElement>>& Elements() const { return FElements; }

  // --- lengths and the render tree, for layout ---
  // A CSS length in pixels: percentages of Base, font-relative units by Metrics, rem by the
  // root's font size (16 without a root), viewport units by FMediaFeatures; keywords give 0.
  float ToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, float Base) const;
  // The root box; none before the render tree is built and when there is no root element.
  TBriselRenderItem* RootRender() const { return FRootRender.get(); }
  // Records the screen area of a fixed box (the list is cleared before each positioned layout).
  void AddFixedBox(const TBriselPosition& Box) { FFixedBoxes.push_back(Box); }
  std::unique_ptr<TBriselRenderItem> FRootRender;
  std::vector<TBriselPosition> FFixedBoxes;

  // --- computed-style sharing ---
  // Offers an element's freshly computed record to the document's record cache: the element
  // then shares an equal record computed before, or its own is kept for sharing.
  void ShareCssRecord(TBriselCssRecordRef& Record) { FCssRecords.Share(Record); }
  // The same for an element's declared store once its cascade and compute are done.
  void ShareDeclaredStyle(TBriselStyleRef& Style) { FDeclaredStyles.Share(Style); }

  // --- render tree, layout and drawing ---
  // The laid-out size of the page at the last Render (0 by 0 before the first one).
  float Width() const { return FSize.Width; }
  float Height() const { return FSize.Height; }
  // Builds the render tree from the root element: the elements' boxes, the anonymous boxes the
  // table model needs, then the normalisation that may replace the root box.
  void RebuildRenderItems();
  // Throws every box and every anonymous wrapper element away and builds the tree again.
  void RebuildRenderTree();
  // Wraps table parts whose parent or children do not fit the table model into anonymous
  // tables, row groups, rows and cells, until a round adds no wrapper.
  void FixTablesLayout();
  // Registers a box with a table display (table, inline-table or a table-internal one) for
  // FixTablesLayout; the box is not owned.
  void AddTabular(TBriselRenderItem* Item) { FTabular.push_back(Item); }
  // Lays the document out for a view MaxWidth wide (rebuilding the render tree first when it
  // was marked dirty) and records the page size; returns the width the root box reports. 0, and
  // the size left alone, when there is no root element or no root box. The viewport height
  // comes from the container; without one it is 0.
  float Render(float MaxWidth);
  // Paints the laid-out document with its top-left corner at (X, Y); Clip may be none. Nothing
  // without a root element or a root box.
  void Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip);

  // Text runs, spaces, comments and anonymous wrappers (no tag) and ::before / ::after.
  static bool IsGenerated(const TBriselElement* Element);

  // --- document creation and the cascade driver ---
  // Parses and styles a document: the element tree from the HTML parser, the master sheet
  // (MasterCss, or the built-in one when it is empty; the quirks sheet added in quirks mode),
  // the user sheet, the page's own sheets collected from its style and link elements, the
  // cascade and the compute pass. Anything thrown on the way frees the half-built document.
  static std::unique_ptr<TBriselDocument> CreateFromString(std::string_view Text, TBriselContainer* Container,
                                                           std::string_view MasterCss, std::string_view UserCss);
  // The element factory: the container's own element when it makes one, else the class for
  // the tag; named, given its attributes and registered. Attributes may be none.
  TBriselElement* CreateElement(std::string_view TagName, const TBriselAttributeMap* Attributes);
  // Queues a page style sheet for the author sheet; an empty text adds nothing.
  void AddStylesheet(std::string_view Text, std::string_view BaseUrl, std::string_view Media);
  // Whether a media query of the author, master or user sheet would evaluate differently under
  // the container's current media features; false without a container.
  bool CheckMediaChanged();
  // Restyles the whole tree: generated and anonymous elements are dropped (the cascade makes
  // them again), the page's sheet texts are parsed anew, the media features are read again and
  // every element is cascaded and computed. Nothing without a root.
  void Rebuild();
  // An element changed the structure; rebuilds unless a rebuild is running.
  void Changed();
  // Replaces the text of Element, whose children are all words and spaces, with Text cut into
  // words and spaces as a page's text is and styled from Element; nothing is parsed or
  // cascaded. The new pieces take the old ones' place in the registry, so that it stays in
  // document order. A selection that holds an old piece is cleared; the pointer over or pressed
  // on one is taken to be on Element. The render tree is rebuilt at the next layout. False, and
  // nothing changed, when Element has no children or a child that is not a word or a space, or
  // when Text is empty.
  bool ReplaceText(TBriselElement* Element, std::string_view Text);
  // The render tree must be rebuilt before the next layout; tells OnChange once per request.
  void MarkRenderTreeDirty();

  // --- input dispatch and focus ---
  // Pointer operations take the document point (view point divided by the scale, plus the
  // vertical scroll offset) and the view point (for fixed boxes). Those that can change
  // pseudo-class state append the boxes to repaint to Redraw; each answers whether anything
  // visible changed.
  bool OnMouseOver(std::vector<TBriselPosition>& Redraw, float X, float Y, float ClientX, float ClientY);
  bool OnMouseLeave(std::vector<TBriselPosition>& Redraw);
  bool OnLButtonDown(std::vector<TBriselPosition>& Redraw, bool IsDouble, float X, float Y, float ClientX,
                     float ClientY);
  bool OnLButtonUp(std::vector<TBriselPosition>& Redraw, float X, float Y, float ClientX, float ClientY);
  // The press ends without a click (it became a drag selection): the pressed element loses its
  // active state. True when a restyle changed something.
  bool CancelPress(std::vector<TBriselPosition>& Redraw);
  // Deliver to the focused element; false when nothing is focused.
  bool DispatchDblClick();
  bool DispatchMouseDrag(float X, float Y);
  // Scrolls the innermost scroll view under the point that can move (40 px per notch of 120);
  // false when none can, so that the view scrolls as a whole.
  bool DispatchMouseWheel(float X, float Y, int32_t Delta);
  bool DispatchKeyDown(uint16_t Key, TShiftState Shift);
  bool DispatchUtf8KeyPress(std::string_view Text);
  void SetFocus(TBriselElement* Element);
  TBriselElement* FocusedElement() const { return FFocusedElement; }
  // The document point of the last press (text fields place their caret by it).
  float MouseDownX() const { return FMouseDownX; }
  float MouseDownY() const { return FMouseDownY; }
  // Moves the focus in registry order to the next (previous) element that can take it.
  bool FocusNext(bool Wrap);
  bool FocusPrev(bool Wrap);
  // The focused text field's caret in document coordinates; false when no text field has focus.
  bool GetFocusedCaretPos(float& X, float& Y, float& Height);

  // --- text selection ---
  // The selection is two end points, each a text element with a byte offset into its display
  // text, and the selectable text elements between them. A drag takes the text under the point,
  // else the nearest text. SelectionStart only places the start: a plain click selects nothing.
  void SelectionStart(float X, float Y, float ClientX, float ClientY);
  // Moves the end of a running drag; true when it moved.
  bool SelectionMove(float X, float Y, float ClientX, float ClientY);
  // Selects the word under the point (not white space, not unselectable text); true when it did.
  bool SelectWord(float X, float Y);
  // Extends a word selection to whole words up to the word under (or nearest to) the point.
  bool SelectionMoveWord(float X, float Y, float ClientX, float ClientY);
  // The drag is over; the selection stays.
  void SelectionEnd();
  // From the first text element to the end of the last; nothing without text.
  void SelectAll();
  void ClearSelection();
  // Whether some text is selected: a range that starts and ends at the same place is none.
  bool HasSelection() const;
  // Whether the text element is selected, and which byte range of its display text (clamped
  // to the text as it is now).
  bool IsSelectedPartial(const TBriselElement* Element, int32_t& Start, int32_t& End) const;
  // The selection as plain text: a line feed between blocks and per line break, collapsing
  // white space as single blanks, preserved white space as it is, whole words as written.
  std::string GetSelectedText();

  const TBriselMediaFeatures& MediaFeatures() const { return FMediaFeatures; }
  TBriselElement* Title() const { return FTitle; }
  const std::vector<TBriselCssText>& CssTexts() const { return FCssTexts; }
  // Why the page was not taken in whole (its text was cut at BriselMaxTextPieces); empty when
  // it was.
  const std::string& LoadError() const { return FLoadError; }
  const TBriselStylesheet& MasterSheet() const { return *FMasterSheet; }
  const TBriselStylesheet& AuthorSheet() const { return *FAuthorSheet; }
  const TBriselStylesheet& UserSheet() const { return *FUserSheet; }
  TBriselFontFaceRegistry& FontFaces() { return FFontFaces; }
  bool RenderTreeDirty() const { return FRenderTreeDirty; }
  bool InRebuild() const { return FInRebuild; }
  std::function<void(TBriselDocument* Sender)> OnChange;

  // The fields below are set by the tree builder, input dispatch and text selection.
  TBriselElement* FRoot = nullptr;
  TBriselContainer* const FContainer;
  TBriselDocumentMode FMode = TBriselDocumentMode::dmNoQuirks;
  // References that must never dangle: ForgetElement clears them.
  TBriselElement* FOverElement = nullptr;
  TBriselElement* FDownElement = nullptr;
  TBriselElement* FFocusedElement = nullptr;
  TBriselElement* FSelStart = nullptr;
  TBriselElement* FSelEnd = nullptr;
  TBriselElement* FWordAnchor = nullptr;
  TBriselElement* FTitle = nullptr;
  std::unordered_map<const TBriselElement*, bool> FSelected;  // the selected text elements
  // The document point of the last press; text fields place their caret by it.
  float FMouseDownX = 0;
  float FMouseDownY = 0;
  // Byte offsets into the display texts of FSelStart and FSelEnd, and the registry indexes of
  // both at the last BuildSelectedElements (-1 for none); the end comes before the start after
  // a backward drag.
  int32_t FSelStartOffset = 0;
  int32_t FSelEndOffset = 0;
  int32_t FSelStartIndex = -1;
  int32_t FSelEndIndex = -1;
  bool FSelecting = false;  // a drag or word-drag selection is running

 private:
  std::vector<std::unique_ptr<TBriselElement>> FElements;
  size_t FTextPieces = 0;  // words and spaces cut from the page's text so far
  std::string FLoadError;

  // --- input dispatch, focus and text selection ---
  // The element or an ancestor computes to display none.
  static bool InUndisplayedSubtree(const TBriselElement* Element);
  // Focusable and displayed.
  static bool CanTakeFocus(const TBriselElement* Element);
  // The registry index of the element; -1 when it is not registered.
  int32_t IndexOfElement(const TBriselElement* Element) const;
  // The text element under a document point, else the nearest one; none without text.
  TBriselElement* TextAtPoint(float X, float Y) const;
  // The box's left edge in document coordinates, scroll offsets of its ancestors taken off.
  static float RenderAbsoluteX(const TBriselRenderItem* Item);
  // The byte offset in the element's display text nearest to the document point; 0 without a
  // box, a parent or a parent font. A word broken across lines is measured in its part nearest
  // to the point.
  int32_t ComputeTextOffset(TBriselElement* Element, float X, float Y) const;
  // Whether a text element may be selected: user-select is not none, its parent is visible and
  // displayed.
  static bool IsSelectableText(const TBriselElement* Element);
  // Fills the selected set with the selectable text elements between the two end points.
  void BuildSelectedElements();
  // Restyles what the pseudo-class changes affect.
  void RestyleChanged(std::vector<TBriselPosition>& Redraw);

  // --- document creation and the cascade driver ---
  // Builds the elements of a parser node and its subtree onto Output (top-level elements of
  // the node); text is cut into words and spaces while SplitText is on.
  void CreateNode(const TBriselHtmlNode& Node, std::vector<TBriselElement*>& Output, bool SplitText);
  // Parses every collected text into the author sheet, each under its media list.
  void ParseCssTexts();
  void ApplyMediaFeatures();

  // --- render tree ---
  // Frees the render tree and forgets the boxes listed for it (tabular and fixed boxes).
  void FreeRenderTree();
  // Wraps every run of Box's children that lack the wanted display in one anonymous wrapper.
  void FixTableChildren(TBriselRenderItem* Box, uint8_t Wanted, std::string_view WrapperDisplay);
  // Wraps Box, with its neighbours of the same display, in an anonymous wrapper when its
  // parent box does not have the wanted display.
  void FixTableParent(TBriselRenderItem* Box, uint8_t WantedParent, std::string_view WrapperDisplay);
  // Moves the boxes of Run (children of Box, in order) into a new anonymous wrapper that takes
  // the place RunStart in Box's children; returns the index after the wrapper.
  size_t FlushElements(TBriselRenderItem* Box, std::vector<TBriselRenderItem*>& Run, size_t RunStart,
                       std::string_view WrapperDisplay);
  // A registered anonymous element under Parent with the given display, marked as a wrapper.
  TBriselElement* CreateTableWrapper(TBriselElement* Parent, std::string_view WrapperDisplay);
  // Frees the anonymous element at Index of the registry after dropping every link to it.
  void DeleteAnonymous(size_t Index);

  std::vector<TBriselRenderItem*> FTabular;  // boxes with a table display; not owned
  TBriselSize FSize;

  std::vector<TBriselCssText> FCssTexts;
  std::unique_ptr<TBriselStylesheet> FAuthorSheet;
  // The built-in sheet is shared by the documents of one mode (see CreateFromString).
  std::shared_ptr<TBriselStylesheet> FMasterSheet;
  std::unique_ptr<TBriselStylesheet> FUserSheet;
  TBriselFontFaceRegistry FFontFaces;
  TBriselMediaFeatures FMediaFeatures;
  bool FInRebuild = false;
  bool FRenderTreeDirty = false;
  bool FInNestedTitle = false;  // the title element being built is not the document's title
  TBriselCssRecordCache FCssRecords;
  TBriselStyleCache FDeclaredStyles;

  // --- font cache ---
 public:
  // The font for the description with its metrics, created through the container on the first
  // request for its key and reused for the document's life. A description of size 0 gives
  // handle 0 and zeroed metrics and is not cached; without a container every font is cached
  // with handle 0 and zeroed metrics.
  uint64_t GetFont(const TBriselFontDescription& Description, TBriselFontMetrics& Metrics);
  // Creates and caches the font of a key not cached yet; for a cached key it returns 0 and
  // changes nothing (Metrics included).
  uint64_t AddFont(const TBriselFontDescription& Description, TBriselFontMetrics& Metrics);

 private:
  // Declared after the element registry so that it goes first: the fonts are given back
  // before the elements that used them are freed.
  TBriselFontCache FFonts{FContainer};
};
