/*
 * Turns HTML text into an element tree, runs the style cascade over it and keeps the box tree that
 * is laid out and drawn. The registry FElements owns the elements; the tree links, the selection
 * and hover references and the boxes are plain pointers, so boxes and references are dropped
 * before an element is freed. Creation goes from parse tree to elements, sheets, computed styles
 * and boxes. Rebuild repeats the cascade on the same elements, while a dirty render tree only gets
 * new boxes at the next Render. FInRebuild keeps the steps of a rebuild from starting another one
 * or freeing boxes.
 */
#include "brisel/source/htmlview/Brisel.Document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string>
#include <unordered_set>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.CssCompute.h"
#include "brisel/source/htmlview/Brisel.ElBeforeAfter.h"
#include "brisel/source/htmlview/Brisel.ElImage.h"
#include "brisel/source/htmlview/Brisel.ElInput.h"
#include "brisel/source/htmlview/Brisel.ElMisc.h"
#include "brisel/source/htmlview/Brisel.ElSvg.h"
#include "brisel/source/htmlview/Brisel.ElTable.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.ElTextInput.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.RenderTable.h"

namespace {

// Clears a flag when the scope ends, also when an exception passes.
struct TClearOnExit {
  // Held by reference, so the flag must outlive the scope object.
  bool& Flag;
  ~TClearOnExit() { Flag = false; }
};

// Tells an absent attribute from an empty one.
constexpr std::string_view AbsentAttr = "\x01";

// The anonymous elements the render tree made: block wrappers (no tag) and table wrappers
// (marked anonymous; an anonymous cell carries a tag name). Each build of the tree makes them
// anew, so a new build or a restyle deletes the old ones first.
bool IsAnonymousWrapper(const TBriselElement* E) {
  // Tag -1 alone does not decide it: the cast limits the test to TBriselHtmlTag, so an element of
  // another class with tag -1 is kept.
  return E->Anonymous() || (E->GetTag() == -1 && dynamic_cast<const TBriselHtmlTag*>(E));
}

}  // namespace

// The three sheets exist from the start, so later code uses them without a null test. Container
// may be null: texts then become one element each, and fonts get handle 0.
TBriselDocument::TBriselDocument(TBriselContainer* Container)
    : FContainer(Container),
      FAuthorSheet(std::make_unique<TBriselStylesheet>()),
      FMasterSheet(std::make_unique<TBriselStylesheet>()),
      FUserSheet(std::make_unique<TBriselStylesheet>()) {}

TBriselDocument::~TBriselDocument() {
  // The boxes point to elements: they go first.
  FRootRender.reset();
  // The elements are destroyed after this body, together with the members; clearing these first
  // leaves no reference to a dying element.
  for (TBriselElement** Ref : {&FOverElement, &FDownElement, &FFocusedElement, &FSelStart, &FSelEnd})
    *Ref = nullptr;
  // A handle goes back to the container only when the face was really installed and the handle is
  // not 0.
  if (FContainer)
    for (const auto& Face : FFontFaces.Entries)
      if (Face->Installed && Face->FontHandle != 0) FContainer->UninstallFont(Face->FontHandle);
}

// Takes ownership and returns a plain pointer that stays valid while the registry grows, because
// the vector moves the owning pointers and not the elements. The order of registration matters:
// the lookups by id and name return the first match in it.
TBriselElement* TBriselDocument::RegisterElement(std::unique_ptr<TBriselElement> Element) {
  FElements.push_back(std::move(Element));
  return FElements.back().get();
}

// Removes an element with its whole subtree. The order is boxes, link from the parent, outside
// references, then the memory, so that each pointer is gone before its target is. Afterwards the
// caller's pointer and pointers to registered descendants are dangling.
void TBriselDocument::UnregisterElement(TBriselElement* Element) {
  if (!Element) return;
  // Boxes point to elements: outside a rebuild the boxes go now and are made again at the next
  // layout, so that none outlives the element it stands for.
  if (!FInRebuild && FRootRender) {
    // Inside a rebuild this is skipped, because Rebuild and RebuildRenderTree free the boxes
    // themselves before they delete elements.
    FreeRenderTree();
    MarkRenderTreeDirty();
  }
  // Only the top element needs this; the links inside the subtree go with it.
  if (TBriselElement* Parent = Element->FParent) std::erase(Parent->FChildren, Element);

  // The subtree, each element once even if a broken tree links one twice.
  std::vector<TBriselElement*> Subtree;
  // The set finds repeats quickly, and the vector beside it keeps the order of visits.
  std::unordered_set<const TBriselElement*> InSubtree;
  // An explicit stack instead of recursion, so a deeply nested page cannot exhaust the call stack
  // here.
  std::vector<TBriselElement*> Pending{Element};
  while (!Pending.empty()) {
    TBriselElement* E = Pending.back();
    Pending.pop_back();
    // The insertion fails for an element already seen, which also ends the walk if the links form
    // a cycle.
    if (!InSubtree.insert(E).second) continue;
    Subtree.push_back(E);
    Pending.insert(Pending.end(), E->FChildren.begin(), E->FChildren.end());
  }
  // Done while the elements still exist; the references compared here include the root, so
  // removing the root leaves a document without one.
  for (TBriselElement* E : Subtree) ForgetElement(E);

  // Only what the registry owns is freed, so this set can be smaller than the subtree.
  std::unordered_set<const TBriselElement*> Freed;
  for (const auto& Registered : FElements)
    if (InSubtree.contains(Registered.get())) Freed.insert(Registered.get());
  // Elements of the subtree that the registry does not own survive; they must not keep
  // pointers to the ones about to be freed.
  for (TBriselElement* E : Subtree)
    if (!Freed.contains(E))
      std::erase_if(E->FChildren, [&](const TBriselElement* Child) { return Freed.contains(Child); });
  // One pass over the registry for the whole subtree. The test compares addresses and does not
  // look into an element, so it does not matter which ones are already destroyed.
  std::erase_if(FElements, [&](const std::unique_ptr<TBriselElement>& E) { return Freed.contains(E.get()); });
}

// Clears the document's own references to one element. It frees nothing and leaves the tree links
// and the children alone; UnregisterElement and DeleteAnonymous call it before the element dies.
void TBriselDocument::ForgetElement(TBriselElement* Element) {
  if (!Element) return;
  for (TBriselElement** Ref : {&FRoot, &FOverElement, &FDownElement, &FFocusedElement, &FSelStart, &FSelEnd,
                               &FWordAnchor, &FTitle})
    if (*Ref == Element) *Ref = nullptr;
  FSelected.erase(Element);
}

// Tells elements that the id and name lookups must pass over: those with tag -1 and the before and
// after boxes' elements.
bool TBriselDocument::IsGenerated(const TBriselElement* Element) {
  const int32_t Tag = Element->GetTag();
  return Tag == -1 || Tag == bsid__tag_before || Tag == bsid__tag_after;
}

// In quirks mode the wanted id is lower-cased first, so "Top" is looked up as "top"; in the other
// modes the case counts. With duplicate ids the element registered first wins.
TBriselElement* TBriselDocument::GetElementById(std::string_view Id) const {
  const std::string Key = FMode == TBriselDocumentMode::dmQuirks ? BriselLowerCase(std::string(Id)) : std::string(Id);
  // A name nobody interned is no element's id; looking it up must not grow the vocabulary.
  const int32_t IdValue = BriselFindIdCS(Key);
  // A negative number means the id is not in the vocabulary, which saves the walk over the
  // elements.
  if (IdValue < 0) return nullptr;
  for (const auto& E : FElements)
    if (E->GetId() == IdValue && !IsGenerated(E.get())) return E.get();
  return nullptr;
}

// An id wins over a name attribute, even when the element with the name comes earlier in the
// registry.
TBriselElement* TBriselDocument::FindAnchorTarget(std::string_view Name) const {
  if (TBriselElement* Target = GetElementById(Name)) return Target;
  // Without this test a Name equal to the marker would match the first element that has no name
  // attribute at all.
  if (Name == AbsentAttr) return nullptr;
  for (const auto& E : FElements)
    if (!IsGenerated(E.get()) && E->GetAttr("name", AbsentAttr) == Name) return E.get();
  return nullptr;
}

// Compares with the lang attribute of the root only. Lang must equal it or be a prefix that ends
// at a hyphen: for a root with "en-US", "en" and "EN-us" match, while "e" fails because the next
// character is "n" and not "-".
bool TBriselDocument::MatchLang(std::string_view Lang) const {
  if (!FRoot) return false;
  const std::string DocLang = FRoot->GetAttr("lang", "");
  if (DocLang.empty()) return false;
  if (DocLang.size() == Lang.size()) return BriselEqualI(DocLang, Lang);
  // The size test comes first, so the index Lang.size() lies inside DocLang.
  return Lang.size() < DocLang.size() && DocLang[Lang.size()] == '-' &&
         BriselEqualI(std::string_view(DocLang).substr(0, Lang.size()), Lang);
}

// --- document creation and the cascade driver ---

std::string_view BriselDefaultMasterCss() {
  // One rule per line; the text is the rules concatenated with nothing between them.
  static constexpr std::string_view Css =
    R"css(html {  display: block;  color: black;})css"
    R"css(head {  display: none})css"
    R"css(meta {  display: none})css"
    R"css(template {  display: none})css"
    R"css(title {  display: none})css"
    R"css(link {  display: none})css"
    R"css(style {  display: none})css"
    R"css(script {  display: none})css"
    R"css(body {  display:block;  margin:8px;})css"
    R"css(p {  display:block;  margin-top:1em;  margin-bottom:1em;})css"
    R"css(b, strong {  display:inline;  font-weight:bold;})css"
    R"css(i, em, cite {  display:inline;  font-style:italic;})css"
    R"css(ins, u {  text-decoration:underline})css"
    R"css(del, s, strike {  text-decoration:line-through})css"
    R"css(center {  text-align:-webkit-center;  display:block;})css"
    R"css(a:link {  text-decoration: underline;  color: #00f;  cursor: pointer;})css"
    R"css(h1, h2, h3, h4, h5, h6, div {  display:block;})css"
    R"css(h1 {  font-weight:bold;  margin-top:0.67em;  margin-bottom:0.67em;  font-size: 2em;})css"
    R"css(h2 {  font-weight:bold;  margin-top:0.83em;  margin-bottom:0.83em;  font-size: 1.5em;})css"
    R"css(h3 {  font-weight:bold;  margin-top:1em;  margin-bottom:1em;  font-size:1.17em;})css"
    R"css(h4 {  font-weight:bold;  margin-top:1.33em;  margin-bottom:1.33em})css"
    R"css(h5 {  font-weight:bold;  margin-top:1.67em;  margin-bottom:1.67em;  font-size:.83em;})css"
    R"css(h6 {  font-weight:bold;  margin-top:2.33em;  margin-bottom:2.33em;  font-size:.67em;})css"
    R"css(br {  display:inline-block;})css"
    R"css(br[clear="all"] {  clear:both;})css"
    R"css(br[clear="left"] {  clear:left;})css"
    R"css(br[clear="right"] {  clear:right;})css"
    R"css(span {  display:inline})css"
    R"css(img {  display: inline-block;})css"
    R"css(img[align="right"] {  float: right;})css"
    R"css(img[align="left"] {  float: left;})css"
    R"css(hr {  display: block;  margin-top: 0.5em;  margin-bottom: 0.5em;  margin-left: auto;  margin-right: auto;  border-style: inset;  border-width: 1px})css"
    R"css(table {  display: table;  border-collapse: separate;  border-spacing: 2px;  border-top-color:gray;  border-left-color:gray;  border-bottom-color:black;  border-right-color:black;})css"
    R"css(tbody {  display:table-row-group;  vertical-align:middle;})css"
    R"css(thead {  display:table-header-group;  vertical-align:middle;})css"
    R"css(tfoot {  display:table-footer-group;  vertical-align:middle;})css"
    R"css(tr {  display: table-row;  vertical-align: inherit;  border-color: inherit;})css"
    R"css(td, th {  display: table-cell;  vertical-align: inherit;  border-width:1px;  padding:1px;})css"
    R"css(th {  font-weight: bold;})css"
    R"css(table[border] {  border-style:outset;})css"
    R"css(table[border^="0"] {  border-style:none;})css"
    R"css(table[border] td, table[border] th {  border-style:inset;})css"
    R"css(table[border^="0"] td, table[border^="0"] th {  border-style:none;})css"
    R"css(table[align=left] {  float: left;})css"
    R"css(table[align=right] {  float: right;})css"
    R"css(table[align=center] {  margin-left: auto;  margin-right: auto;})css"
    R"css(colgroup {  display: table-column-group;})css"
    R"css(col {  display: table-column;})css"
    R"css(caption {  display: table-caption;  text-align: center;})css"
    R"css(td[nowrap], th[nowrap] {  white-space:nowrap;})css"
    R"css(tt, code, kbd, samp {  font-family: monospace})css"
    R"css(pre, xmp, plaintext, listing {  display: block;  font-family: monospace;  white-space: pre;  margin: 1em 0})css"
    R"css(ul, menu, dir {  display: block;  list-style-type: disc;  margin-top: 1em;  margin-bottom: 1em;  margin-left: 0;  margin-right: 0;  padding-left: 40px})css"
    R"css(ol {  display: block;  list-style-type: decimal;  margin-top: 1em;  margin-bottom: 1em;  margin-left: 0;  margin-right: 0;  padding-left: 40px})css"
    R"css(li {  display: list-item;})css"
    R"css(ul ul, ol ul {  list-style-type: circle;})css"
    R"css(ol ol ul, ol ul ul, ul ol ul, ul ul ul {  list-style-type: square;})css"
    R"css(dd {  display: block;  margin-left: 40px;})css"
    R"css(dl {  display: block;  margin-top: 1em;  margin-bottom: 1em;  margin-left: 0;  margin-right: 0;})css"
    R"css(dt {  display: block;})css"
    R"css(ol ul, ul ol, ul ul, ol ol {  margin-top: 0;  margin-bottom: 0})css"
    R"css(blockquote {  display: block;  margin-top: 1em;  margin-bottom: 1em;  margin-left: 40px;  margin-right: 40px;})css"
    R"css(fieldset {  display: block;  margin-left: 2px;  margin-right: 2px;  padding-top: 0.35em;  padding-bottom: 0.625em;  padding-left: 0.75em;  padding-right: 0.75em;  border: 2px groove #c0c0c0;})css"
    R"css(legend {  display: block;  padding-left: 2px;  padding-right: 2px;})css"
    R"css(form {  display: block;  margin-top: 0em;})css"
    R"css(option, datalist {  display: none;})css"
    R"css(input, textarea, keygen, select, button, isindex {  font-family: sans-serif;  font-size: 13.333px;  margin: 0em;  color: initial;  line-height: normal;  text-transform: none;  text-indent: 0;  text-shadow: none;  display: inline-block;  box-sizing: border-box;})css"
    R"css(input[type="hidden"] {  display: none;})css"
    R"css(input[type="checkbox"], input[type="radio"] {  vertical-align: middle;})css"
    R"css(progress, meter {  display: inline-block;  vertical-align: -0.2em;})css"
    R"css(button, input[type="submit"], input[type="button"], input[type="reset"] {  padding: 4px 14px;  cursor: default;  vertical-align: middle;})css"
    R"css(input[type="text"], input[type="password"] {  padding: 2px 4px;  cursor: text;  vertical-align: middle;})css"
    R"css(textarea {  padding: 4px;  cursor: text;  vertical-align: middle;})css"
    R"css(address {  display: block;  font-style: italic;})css"
    R"css(article, aside, footer, header, hgroup, nav, section {  display: block;})css"
    R"css(sub {  vertical-align: sub;  font-size: smaller;})css"
    R"css(sup {  vertical-align: super;  font-size: smaller;})css"
    R"css(small {  font-size: smaller;})css"
    R"css(dfn, var {  font-style: italic;})css"
    R"css(abbr[title] {  text-decoration: underline dotted;})css"
    R"css(mark {  background-color: yellow;  color: black;})css"
    R"css(q::before {  content: "\201C";})css"
    R"css(q::after {  content: "\201D";})css"
    R"css(figure {  display: block;  margin-top: 1em;  margin-bottom: 1em;  margin-left: 40px;  margin-right: 40px;})css"
    R"css(figcaption {  display: block;})css"
    R"css(details {  display: block;})css"
    R"css(summary {  display: block;  cursor: pointer;})css"
    R"css(summary::before {  content: "\25B8 ";})css"
    R"css(details[open] > summary::before {  content: "\25BE ";})css";
  // The view points to a string literal, so it stays valid for the whole run of the program.
  return Css;
}

namespace {

// What the text splitter hands back through its untyped data pointer. The callers keep it on their
// stack, so SplitText has to finish its callbacks before it returns.
struct TTextSplitContext {
  TBriselDocument* Document;
  std::vector<TBriselElement*>* Output;
  size_t* Pieces;    // the document's count, held to BriselMaxTextPieces
  bool Cut = false;  // a piece was left out
};

// Called once for each piece. The splitter gets no answer back and cannot be stopped, so beyond
// the limit each further piece is dropped here and only Cut records it.
void TextSplitCallback(std::string_view Piece, TBriselTextPieceKind Kind, void* Data) {
  auto& Context = *static_cast<TTextSplitContext*>(Data);
  if (*Context.Pieces >= BriselMaxTextPieces) {
    Context.Cut = true;
    return;
  }
  // Counted in the document and not per call, so the limit holds for the sum of the page's text
  // nodes.
  ++*Context.Pieces;
  std::unique_ptr<TBriselElement> Element;
  if (Kind == TBriselTextPieceKind::tpkWord)
    Element = std::make_unique<TBriselElText>(Piece, Context.Document);
  else if (Kind == TBriselTextPieceKind::tpkWhiteSpace)
    Element = std::make_unique<TBriselElSpace>(Piece, Context.Document);
  else
    return;
  // The document owns the new element; Output holds plain pointers in the order of the text.
  Context.Output->push_back(Context.Document->RegisterElement(std::move(Element)));
}

// Starts at the parent, so the node itself does not count as its own ancestor.
bool HasSvgAncestor(const TBriselHtmlNode& Node) {
  for (const TBriselHtmlNode* N = Node.Parent; N; N = N->Parent)
    if (N->NodeType == TBriselHtmlNodeType::ntElement && N->TagName == "svg") return true;
  return false;
}

// For texts that do not come from the page: they get an empty base URL and no media condition
// around them.
void ParseSheet(TBriselStylesheet& Sheet, std::string_view Text, TBriselDocumentMode Mode) {
  Sheet.ParseCssStylesheet(Text, "", Mode, nullptr, true);
}

// The master text parsed for a document mode, the quirks rules added in quirks mode.
std::shared_ptr<TBriselStylesheet> ParseMasterSheet(std::string_view Css, TBriselDocumentMode Mode) {
  // Sorted once, after both texts are in, so that the quirks rules take their place among the
  // master rules.
  auto Sheet = std::make_shared<TBriselStylesheet>();
  ParseSheet(*Sheet, Css, Mode);
  if (Mode == TBriselDocumentMode::dmQuirks) ParseSheet(*Sheet, BriselQuirksCss, Mode);
  Sheet->SortSelectors();
  return Sheet;
}

// Parsing the built-in sheet is about half the cost of loading a small page, so it is parsed
// once per document mode and shared. Matching only reads a sheet; what a document would write
// into one is the outcome of its @media groups, so a sheet with such groups is not shared.
std::shared_ptr<TBriselStylesheet> DefaultMasterSheet(TBriselDocumentMode Mode) {
  // Guards the table below, because documents may be created on several threads. It is held while
  // parsing too, so two threads do not parse the same mode twice.
  static std::mutex Lock;
  // One slot per document mode, filled at first use. The access with at() raises an exception for
  // a mode outside 0 to 2 instead of reading past the array.
  static std::array<std::shared_ptr<TBriselStylesheet>, 3> Shared;
  const std::lock_guard Guard(Lock);
  std::shared_ptr<TBriselStylesheet>& Sheet = Shared.at(static_cast<size_t>(Mode));
  if (!Sheet) Sheet = ParseMasterSheet(BriselDefaultMasterCss(), Mode);
  // With @media groups the shared copy only shows that there are some, and each document gets a
  // parse of its own to write the outcomes into.
  if (!Sheet->MediaGroups.empty()) return ParseMasterSheet(BriselDefaultMasterCss(), Mode);
  return Sheet;
}

}  // namespace

// Builds a document in one go; the order of the steps matters. The mode is needed by the elements
// and the sheets, attributes must be read before the page's sheets can be parsed, and styles must
// be computed before boxes are made. Empty MasterCss means the built-in sheet, empty UserCss no
// user rules.
std::unique_ptr<TBriselDocument> TBriselDocument::CreateFromString(std::string_view Text,
                                                                   TBriselContainer* Container,
                                                                   std::string_view MasterCss,
                                                                   std::string_view UserCss) {
  auto Doc = std::make_unique<TBriselDocument>(Container);
  {
    // The tree lives only in this block, so it is gone before the parser's storage is trimmed
    // below. The elements take copies of what they need as they are made.
    const std::unique_ptr<TBriselHtmlNode> Tree = BriselParseHtml(std::string(Text));
    // Set before the first node is created, since the sheet parsers and the id lookup depend on
    // it.
    Doc->FMode = static_cast<TBriselDocumentMode>(Tree->DocumentMode);
    std::vector<TBriselElement*> TopLevel;
    for (const TBriselHtmlNode* Node : Tree->Children)
      if (Node->NodeType == TBriselHtmlNodeType::ntElement) Doc->CreateNode(*Node, TopLevel, true);
    // With several elements at the top level the last one becomes the root; the others stay
    // registered but are not part of its tree.
    if (!TopLevel.empty()) Doc->FRoot = TopLevel.back();
  }
  // The elements, styles and boxes still to come take several times what the parse took, from
  // the heap: the parser's kept storage would only sit beside them.
  BriselHtmlTrimKeptStorage();

  // The built-in text, named or left out, takes the shared sheet.
  if (MasterCss.empty() || MasterCss == BriselDefaultMasterCss())
    Doc->FMasterSheet = DefaultMasterSheet(Doc->FMode);
  else
    Doc->FMasterSheet = ParseMasterSheet(MasterCss, Doc->FMode);
  if (!UserCss.empty()) {
    ParseSheet(*Doc->FUserSheet, UserCss, Doc->FMode);
    Doc->FUserSheet->SortSelectors();
  }

  TBriselElement* Root = Doc->FRoot;
  // A text without any element gives a valid document without a root: Render returns 0 for it and
  // Draw does nothing.
  if (!Root) return Doc;
  if (Container) Container->GetMediaFeatures(Doc->FMediaFeatures);
  // Set before the first sheet is applied, because rules for :root could not match otherwise.
  Root->SetPseudoClass(bsid_root, true);
  // Media conditions are settled before the sheet is applied; the author and user sheets follow
  // the same order further down.
  Doc->FMasterSheet->ApplyMediaFeatures(Doc->FMediaFeatures);
  Root->ApplyStylesheet(*Doc->FMasterSheet);
  // The page's elements hand their sheet texts to the document here, so ParseCssTexts has to come
  // after it.
  Root->ParseAttributes();
  // The font-face rules of the first build are registered; rebuilds keep them.
  Doc->FAuthorSheet->FontFaces = &Doc->FFontFaces.Entries;
  // The target for font-face rules is set only around this call and is null again afterwards, so a
  // later parse into this sheet registers no faces.
  Doc->ParseCssTexts();
  Doc->FAuthorSheet->FontFaces = nullptr;
  Doc->FAuthorSheet->SortSelectors();
  Doc->FAuthorSheet->ApplyMediaFeatures(Doc->FMediaFeatures);
  Doc->FUserSheet->ApplyMediaFeatures(Doc->FMediaFeatures);
  Root->ApplyStylesheet(*Doc->FAuthorSheet);
  Root->ApplyStylesheet(*Doc->FUserSheet);
  // Computing comes after the last sheet, so each element is resolved once, with the rules of all
  // three sheets on it.
  Root->ComputeStyles(true);
  Doc->RebuildRenderItems();
  Doc->FRenderTreeDirty = false;
  return Doc;
}

// Makes the element for one parsed node and appends it to Output; text may give several elements
// or none. An element is registered before its children, which puts the registry in document
// order, and that is what "first match" means in the lookups.
void TBriselDocument::CreateNode(const TBriselHtmlNode& Node, std::vector<TBriselElement*>& Output, bool SplitText) {
  switch (Node.NodeType) {
    case TBriselHtmlNodeType::ntElement: {
      TBriselAttributeMap Attributes;
      // When an attribute occurs twice in the list, the later value replaces the earlier one.
      for (const TBriselHtmlAttribute& Attr : Node.Attributes)
        Attributes.insert_or_assign(std::string(Attr.Name), std::string(Attr.Value));
      const bool IsTitle = Node.TagName == "title";
      // CreateElement reads this flag. A title counts as nested when the document already has one
      // or when it stands inside an svg, so a drawing's title does not become the page title.
      if (IsTitle) FInNestedTitle = FTitle != nullptr || HasSvgAncestor(Node);
      TBriselElement* Element = CreateElement(Node.TagName, &Attributes);
      if (IsTitle && !FInNestedTitle) FTitle = Element;
      // Cleared before the children are built, so the flag does not carry over to them.
      FInNestedTitle = false;
      // Text in script, style and title stays in one element instead of being cut into words. The
      // setting is handed down, so it holds for the whole subtree.
      const bool SplitChildren = SplitText && Node.TagName != "script" && Node.TagName != "style" && !IsTitle;
      std::vector<TBriselElement*> Built;
      for (const TBriselHtmlNode* Child : Node.Children) {
        // The vector is reused for each child; without clearing it, earlier children would be
        // appended again.
        Built.clear();
        CreateNode(*Child, Built, SplitChildren);
        for (TBriselElement* E : Built) Element->AppendChild(E);
      }
      Output.push_back(Element);
      break;
    }
    case TBriselHtmlNodeType::ntText:
    case TBriselHtmlNodeType::ntWhitespace:
      // Without a container there is nobody to split the text, so a node becomes one text or space
      // element. Those do not count towards the piece limit.
      if (SplitText && FContainer) {
        TTextSplitContext Context{this, &Output, &FTextPieces};
        FContainer->SplitText(Node.Text, TextSplitCallback, &Context);
        // The first load error is kept; a page with many cut nodes reports it once.
        if (Context.Cut && FLoadError.empty())
          FLoadError = "the page's text was cut after " + std::to_string(BriselMaxTextPieces) +
                       " words and spaces: the rest is not shown";
      } else if (Node.NodeType == TBriselHtmlNodeType::ntText) {
        Output.push_back(RegisterElement(std::make_unique<TBriselElText>(Node.Text, this)));
      } else {
        Output.push_back(RegisterElement(std::make_unique<TBriselElSpace>(Node.Text, this)));
      }
      break;
    case TBriselHtmlNodeType::ntComment: {
      auto Comment = std::make_unique<TBriselElComment>(this);
      Comment->SetData(Node.Text);
      Output.push_back(RegisterElement(std::move(Comment)));
      break;
    }
    // Nodes of other kinds give no element, and their children are not visited.
    default:
      break;
  }
}

namespace {
// The lower-cased type attribute of an input; empty when it is missing.
std::string InputTypeOf(const TBriselAttributeMap* Attributes) {
  std::string Type;
  if (!Attributes) return Type;
  if (const auto It = Attributes->find("type"); It != Attributes->end()) Type = It->second;
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 may be. "TEXT" becomes "text".
  std::transform(Type.begin(), Type.end(), Type.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Type;
}
}  // namespace

// Asks in order the container, the structural elements, the form controls and then the tag names
// below; the first that gives an element wins. TBriselHtmlTag takes whatever is left, so the
// result is never null.
TBriselElement* TBriselDocument::CreateElement(std::string_view TagName, const TBriselAttributeMap* Attributes) {
  std::unique_ptr<TBriselElement> Element;
  // First in line, so a host can replace the element for any tag, the built-in ones included.
  if (FContainer) Element = FContainer->CreateElement(TagName, Attributes, this);
  if (!Element) Element = BriselCreateStructuralElement(TagName, FInNestedTitle, this);
  if (!Element) Element = BriselCreateFormControl(TagName, Attributes, this);
  if (!Element) {
    // Element kinds without a class of their own are plain HTML elements.
    if (TagName == "style")
      Element = std::make_unique<TBriselElStyle>(this);
    else if (TagName == "img")
      Element = std::make_unique<TBriselElImage>(this);
    else if (TagName == "video" || TagName == "audio")
      Element = std::make_unique<TBriselElVideo>(this);
    else if (TagName == "svg")
      Element = std::make_unique<TBriselElSvg>(this);
    else if (TagName == "table")
      Element = std::make_unique<TBriselElTable>(this);
    else if (TagName == "td" || TagName == "th")
      Element = std::make_unique<TBriselElTd>(this);
    else if (TagName == "tr")
      Element = std::make_unique<TBriselElTr>(this);
    else if (TagName == "textarea")
      Element = std::make_unique<TBriselElTextArea>(this);
    else if (TagName == "input" && TBriselElTextInput::IsTextType(InputTypeOf(Attributes)))
      Element = std::make_unique<TBriselElTextInput>(this);
    else
      Element = std::make_unique<TBriselHtmlTag>(this);
  }
  // The tag name is set before the attributes, and both also reach elements that the container
  // made.
  Element->SetTagName(TagName);
  if (Attributes)
    for (const auto& [Name, Value] : *Attributes) Element->SetAttr(Name, Value);
  return RegisterElement(std::move(Element));
}

// Only stores the text. It takes effect when ParseCssTexts runs next, so a sheet added after the
// first build shows after a Rebuild. Empty texts are dropped.
void TBriselDocument::AddStylesheet(std::string_view Text, std::string_view BaseUrl, std::string_view Media) {
  if (Text.empty()) return;
  FCssTexts.push_back({std::string(Text), std::string(BaseUrl), std::string(Media)});
}

// Adds the stored texts to the author sheet in the order they were added. It appends, so the sheet
// must be new or the rules would be in it twice; the caller sorts it afterwards.
void TBriselDocument::ParseCssTexts() {
  for (const TBriselCssText& Css : FCssTexts) {
    // Stays null for a text without a media condition. The group is made anew for each parse,
    // because the sheet takes it over.
    std::unique_ptr<TBriselMediaQueryListList> Group;
    if (!Css.Media.empty()) {
      Group = std::make_unique<TBriselMediaQueryListList>();
      Group->Add(TBriselMediaQueryList::ParseFromString(Css.Media));
    }
    FAuthorSheet->ParseCssStylesheet(Css.Text, Css.BaseUrl, FMode, std::move(Group), true);
  }
}

void TBriselDocument::ApplyMediaFeatures() {
  FMasterSheet->ApplyMediaFeatures(FMediaFeatures);
  FAuthorSheet->ApplyMediaFeatures(FMediaFeatures);
  FUserSheet->ApplyMediaFeatures(FMediaFeatures);
}

// Only compares: the stored features stay as they are until Rebuild fetches the new ones, so the
// answer remains true until then. Without a container there is nothing to compare with.
bool TBriselDocument::CheckMediaChanged() {
  if (!FContainer) return false;
  TBriselMediaFeatures Current;
  FContainer->GetMediaFeatures(Current);
  return FAuthorSheet->WouldMediaChange(FMediaFeatures, Current) ||
         FMasterSheet->WouldMediaChange(FMediaFeatures, Current) ||
         FUserSheet->WouldMediaChange(FMediaFeatures, Current);
}

// Runs the cascade again on the existing elements and makes new boxes. It is the full and costly
// way; when styles are still right, MarkRenderTreeDirty is enough.
void TBriselDocument::Rebuild() {
  if (!FRoot) return;
  // From here on Changed and MarkRenderTreeDirty do nothing, and UnregisterElement leaves the
  // boxes alone.
  FInRebuild = true;
  const TClearOnExit ClearInRebuild{FInRebuild};

  // Boxes and selection point to elements, some of which are deleted next, so both go first.
  FreeRenderTree();
  ClearSelection();

  // Generated content and anonymous wrappers are made again by the cascade and the render
  // tree; keeping them would duplicate them.
  for (size_t I = FElements.size(); I-- > 0;) {
    if (I >= FElements.size()) continue;  // unregistering a subtree may have removed several
    TBriselElement* E = FElements[I].get();
    const int32_t Tag = E->GetTag();
    if (Tag == bsid__tag_before || Tag == bsid__tag_after) {
      // Taken out of the parent before it is freed.
      if (TBriselElement* Parent = E->Parent()) Parent->RemoveChild(E);
      UnregisterElement(E);
    } else if (IsAnonymousWrapper(E)) {
      DeleteAnonymous(I);
    }
  }

  // Each element drops the outcome of the last cascade, since applying the sheets below would
  // otherwise add to it.
  for (const auto& E : FElements) {
    E->ClearUsedStyles();
    E->ResetStyle();
    E->ClearCounterValues();
  }
  // The page's sheet texts stay: elements take their attributes (and hand over their sheets)
  // once in their life, so the texts collected by the first build are the page's sheets.
  FAuthorSheet = std::make_unique<TBriselStylesheet>();

  FRoot->SetPseudoClass(bsid_root, true);
  FRoot->ApplyStylesheet(*FMasterSheet);
  FRoot->ParseAttributes();
  ParseCssTexts();
  FAuthorSheet->SortSelectors();
  // Fetched after the page's sheets are parsed and before they are applied, so the new groups are
  // judged by the current window.
  if (FContainer) FContainer->GetMediaFeatures(FMediaFeatures);
  ApplyMediaFeatures();
  FRoot->ApplyStylesheet(*FAuthorSheet);
  FRoot->ApplyStylesheet(*FUserSheet);
  FRoot->ComputeStyles(true);
  RebuildRenderItems();
  FRenderTreeDirty = false;
  // FInRebuild is still set while the handler runs, so a call of Changed from it is ignored and
  // cannot start an endless chain of rebuilds.
  if (OnChange) OnChange(this);
}

// Deletes one wrapper and leaves its children alive without a parent, unlike UnregisterElement,
// which takes the subtree along. No box may point to the wrapper any more. Exactly one entry
// leaves the registry, so callers walk the indexes downwards.
void TBriselDocument::DeleteAnonymous(size_t Index) {
  TBriselElement* E = FElements[Index].get();
  ForgetElement(E);
  if (TBriselElement* Parent = E->FParent) std::erase(Parent->FChildren, E);
  for (TBriselElement* Child : E->FChildren)
    if (Child->FParent == E) Child->FParent = nullptr;
  FElements.erase(FElements.begin() + static_cast<ptrdiff_t>(Index));
}

// Swaps the text of an element whose children are all text pieces, without a new cascade over the
// page. It returns false and changes nothing for a null element, an empty text, an element without
// children or one with a child of another kind.
bool TBriselDocument::ReplaceText(TBriselElement* Element, std::string_view Text) {
  if (!Element || Text.empty() || Element->FChildren.empty()) return false;
  for (const TBriselElement* Child : Element->FChildren)
    if (!Child->IsText()) return false;
  // A copy, because each UnregisterElement below erases its piece from FChildren.
  const std::vector<TBriselElement*> Old = Element->FChildren;
  for (const TBriselElement* Piece : Old)
    if (Piece == FSelStart || Piece == FSelEnd || Piece == FWordAnchor || FSelected.contains(Piece)) {
      ClearSelection();
      break;
    }
  // Hover and press move up to the element that stays; unregistering the pieces would otherwise
  // set them to null and the state would be lost.
  for (TBriselElement** Ref : {&FOverElement, &FDownElement})
    if (std::find(Old.begin(), Old.end(), *Ref) != Old.end()) *Ref = Element;

  // The old pieces leave the count, or a text replaced every second would use the budget up.
  const int32_t At = IndexOfElement(Old.front());
  // The minimum keeps the unsigned count from wrapping. Pieces made without a container were never
  // counted: with a count of 0 and 3 old pieces, 0 is taken off.
  FTextPieces -= std::min(FTextPieces, Old.size());
  for (TBriselElement* Piece : Old) UnregisterElement(Piece);

  std::vector<TBriselElement*> Pieces;
  if (FContainer) {
    TTextSplitContext Context{this, &Pieces, &FTextPieces};
    FContainer->SplitText(Text, TextSplitCallback, &Context);
    if (Context.Cut && FLoadError.empty())
      FLoadError = "the page's text was cut after " + std::to_string(BriselMaxTextPieces) +
                   " words and spaces: the rest is not shown";
  } else if (Text.find_first_not_of(" \t\n\f\r") != std::string_view::npos) {
    Pieces.push_back(RegisterElement(std::make_unique<TBriselElText>(Text, this)));
  } else {
    Pieces.push_back(RegisterElement(std::make_unique<TBriselElSpace>(Text, this)));
  }
  // Registered at the end: moved to where the old pieces stood.
  if (At >= 0 && !Pieces.empty()) {
    // Example: in the registry a, x, y, b the pieces x and y (At is 1) are replaced by p. After
    // the removal it reads a, b, after registering a, b, p; First points to p, and the rotation
    // gives a, p, b.
    const auto First = FElements.end() - static_cast<ptrdiff_t>(Pieces.size());
    std::rotate(FElements.begin() + At, First, FElements.end());
  }
  for (TBriselElement* Piece : Pieces) {
    Element->AppendChild(Piece);
    // After AppendChild, since inherited values come from the parent.
    Piece->ComputeStyles(false);
  }
  if (FRootRender) FreeRenderTree();
  MarkRenderTreeDirty();
  return true;
}

// For changes that can alter which rules match. Works at once and not at the next Render; calls
// during a rebuild are ignored.
void TBriselDocument::Changed() {
  if (!FInRebuild) Rebuild();
}

// Asks for new boxes at the next Render, with the computed styles kept. OnChange is called only
// when the state turns from clean to dirty, so many changes in a row cause one notice.
void TBriselDocument::MarkRenderTreeDirty() {
  if (FInRebuild || FRenderTreeDirty) return;
  FRenderTreeDirty = true;
  if (OnChange) OnChange(this);
}

// --- font cache ---

TBriselFontCache::~TBriselFontCache() {
  // The handles belong to the container, which therefore has to outlive the cache. A handle of 0
  // stands for no font and is not given back.
  if (!FContainer) return;
  for (const auto& [Key, Item] : FItems)
    if (Item.Font != 0) FContainer->DeleteFont(Item.Font);
}

// Looks the font up by the text that Hash makes of the description and creates it on a miss. Equal
// descriptions therefore share one handle, which the cache owns and the caller must not delete.
uint64_t TBriselDocument::GetFont(const TBriselFontDescription& Description, TBriselFontMetrics& Metrics) {
  // Size 0 needs no font: the metrics are reset, the result is 0, and nothing is cached.
  if (Description.Size == 0) {
    Metrics = TBriselFontMetrics{};
    return 0;
  }
  const auto It = FFonts.FItems.find(Description.Hash());
  if (It == FFonts.FItems.end()) return AddFont(Description, Metrics);
  Metrics = It->second.Metrics;
  return It->second.Font;
}

uint64_t TBriselDocument::AddFont(const TBriselFontDescription& Description, TBriselFontMetrics& Metrics) {
  std::string Key = Description.Hash();
  // For a key that is present already the result is 0 and Metrics stays untouched; GetFont calls
  // this only after a failed lookup.
  if (FFonts.FItems.contains(Key)) return 0;
  TBriselFontItem Item;
  // Without a container the item keeps its defaults and is cached all the same, so the next lookup
  // finds it.
  if (FContainer) Item.Font = FContainer->CreateFont(Description, this, Item.Metrics);
  FFonts.FItems.emplace(std::move(Key), Item);
  Metrics = Item.Metrics;
  return Item.Font;
}

// Percentages are taken of Base, 50% of 200 being 100. Other units go through a context with the
// media features and the root's font size, so the result depends on the root's styles being
// computed.
float TBriselDocument::ToPixels(const TBriselCssLength& Length, const TBriselFontMetrics& Metrics, float Base) const {
  // Keywords are ruled out first, so that a predefined value is not read as a percentage.
  if (!Length.IsPredefined() && Length.Units() == TBriselCssUnits::cssUnitsPercentage)
    return SanitizePixels(Length.CalcPercent(Base));
  TComputeContext Context;
  Context.Container = FContainer;
  Context.Media = FMediaFeatures;
  // Without a root the context keeps its default root font size.
  if (FRoot) Context.RootFontSize = FRoot->Css().GetFontSize();
  return CtxToPixels(Length, Metrics, Context);
}

// --- render tree, layout and drawing ---

namespace {

// A box without an element counts as a block, so the table repair treats it as ordinary content.
uint8_t DisplayOf(const TBriselRenderItem* Box) {
  return Box->Element ? Box->Element->Css().Display : uint8_t{cdBlock};
}

// Header and footer groups are row groups too.
bool HasDisplay(const TBriselRenderItem* Box, uint8_t Wanted) {
  const uint8_t D = DisplayOf(Box);
  // Works one way only: a header group passes where a row group is wanted, but a plain row group
  // does not pass for a header group.
  return D == Wanted || (Wanted == cdTableRowGroup && (D == cdTableHeaderGroup || D == cdTableFooterGroup));
}

bool IsTableSkip(const TBriselRenderItem* Box) { return Box->Element && Box->Element->IsTableSkip(); }

bool IsRowGroup(uint8_t D) { return D == cdTableRowGroup || D == cdTableHeaderGroup || D == cdTableFooterGroup; }

}  // namespace

// The elements let go of their boxes before the tree is destroyed, and the two lists of plain box
// pointers are emptied with it. The elements and their styles stay.
void TBriselDocument::FreeRenderTree() {
  for (const auto& E : FElements) E->ClearRenders();
  FRootRender.reset();
  FFixedBoxes.clear();
  FTabular.clear();
}

void TBriselDocument::RebuildRenderItems() {
  // A tree built before is replaced: no element may keep a box of it.
  if (FRootRender) FreeRenderTree();
  FTabular.clear();
  if (!FRoot) return;
  // The boxes that FixTablesLayout works through are listed while the tree is made, which is why
  // the list is emptied just before.
  FRootRender = FRoot->CreateRenderItem(nullptr);
  // Repairs the table structure before Init, so Init sees the wrappers in place.
  FixTablesLayout();
  // Init may give back another box that takes the place of the root; null means the present one
  // stays. A root that makes no box leaves FRootRender null.
  if (FRootRender)
    if (std::unique_ptr<TBriselRenderItem> Replacement = FRootRender->Init()) FRootRender = std::move(Replacement);
}

// New boxes for styles that are already computed; the cheap counterpart of Rebuild. It does not
// call OnChange, as it runs from within Render.
void TBriselDocument::RebuildRenderTree() {
  FRenderTreeDirty = false;
  if (!FRoot) return;
  FInRebuild = true;
  const TClearOnExit ClearInRebuild{FInRebuild};

  // Has to come before the deletions below, because the boxes still point to the wrapper elements.
  FreeRenderTree();
  // No box points to content that generated elements replaced any more.
  for (const auto& E : FElements)
    if (auto* Generated = dynamic_cast<TBriselElBeforeAfterBase*>(E.get())) Generated->FlushRetired();
  // DeleteAnonymous removes just the entry at I, so going down needs no second bounds test here.
  for (size_t I = FElements.size(); I-- > 0;)
    if (IsAnonymousWrapper(FElements[I].get())) DeleteAnonymous(I);
  RebuildRenderItems();
}

void TBriselDocument::FixTablesLayout() {
  // A wrapper made in one round may itself sit in the wrong place (a row made around a stray
  // cell needs a row group, which needs a table): repeat until a round makes none. Each pass
  // looks at the boxes listed when it starts.
  size_t Count = 0;
  do {
    // A wrapper is added to this list when it is made, so an unchanged size at the end of the
    // round means that nothing was wrapped. A cell directly in a div takes four rounds: the first
    // makes a row, the second a row group, the third a table, the fourth finds nothing to do.
    Count = FTabular.size();
    // N is fixed and the list is read by index, because wrappers are appended during the loop and
    // the storage may move.
    for (size_t I = 0, N = FTabular.size(); I < N; ++I) {
      TBriselRenderItem* Box = FTabular[I];
      const uint8_t D = DisplayOf(Box);
      if (D == cdTable || D == cdInlineTable) FixTableChildren(Box, cdTableRowGroup, "table-row-group");
    }
    for (size_t I = 0, N = FTabular.size(); I < N; ++I) {
      TBriselRenderItem* Box = FTabular[I];
      if (!IsRowGroup(DisplayOf(Box))) continue;
      // A row group is also at home in an inline table; only the plain table is tested by
      // FixTableParent, so that case is left out here.
      if (Box->Parent && DisplayOf(Box->Parent) != cdInlineTable) FixTableParent(Box, cdTable, "table");
      FixTableChildren(Box, cdTableRow, "table-row");
    }
    for (size_t I = 0, N = FTabular.size(); I < N; ++I) {
      TBriselRenderItem* Box = FTabular[I];
      if (DisplayOf(Box) != cdTableRow) continue;
      FixTableParent(Box, cdTableRowGroup, "table-row-group");
      FixTableChildren(Box, cdTableCell, "table-cell");
    }
    for (size_t I = 0, N = FTabular.size(); I < N; ++I) {
      TBriselRenderItem* Box = FTabular[I];
      if (DisplayOf(Box) == cdTableCell) FixTableParent(Box, cdTableRow, "table-row");
    }
  } while (FTabular.size() != Count);
}

// The display is given as style text, and callers read the computed value back to choose the box
// class. The document owns the element like any other until IsAnonymousWrapper finds it at the
// next build.
TBriselElement* TBriselDocument::CreateTableWrapper(TBriselElement* Parent, std::string_view WrapperDisplay) {
  std::unique_ptr<TBriselHtmlTag> Wrapper =
      TBriselHtmlTag::CreateAnonymous(Parent, "display:" + std::string(WrapperDisplay));
  static_cast<TBriselElement*>(Wrapper.get())->FAnonymous = true;  // the table layout reads it
  return RegisterElement(std::move(Wrapper));
}

// Wraps each run of children that do not fit. In a table with caption, row, blank, row, tbody the
// run starts at 1 and holds three boxes; at the tbody it is flushed, which leaves caption,
// wrapper, tbody and returns 2, the new index of the tbody.
void TBriselDocument::FixTableChildren(TBriselRenderItem* Box, uint8_t Wanted, std::string_view WrapperDisplay) {
  if (!Box->Element) return;
  std::vector<TBriselRenderItem*> Run;
  size_t RunStart = 0;
  for (size_t I = 0; I < Box->Children.size();) {
    TBriselRenderItem* Child = Box->Children[I].get();
    if (HasDisplay(Child, Wanted)) {
      // The run ends before a child that fits; the scan goes on with that child.
      I = Run.empty() ? I + 1 : FlushElements(Box, Run, RunStart, WrapperDisplay);
      continue;
    }
    const uint8_t D = DisplayOf(Child);
    // Captions and columns belong directly in a table. They do not end a run either: row, caption,
    // row becomes a wrapper with both rows, followed by the caption.
    const bool StaysOutside =
        Wanted == cdTableRowGroup && (D == cdTableCaption || D == cdTableColumn || D == cdTableColumnGroup);
    if (IsTableSkip(Child)) {
      // White space and comments only join a run that has begun.
      if (!Run.empty()) Run.push_back(Child);
    } else if (!StaysOutside) {
      // Only a run's first box sets the start, so blanks before it stay where they are.
      if (Run.empty()) RunStart = I;
      Run.push_back(Child);
    }
    ++I;
  }
  if (!Run.empty()) FlushElements(Box, Run, RunStart, WrapperDisplay);
}

// Moves the run's boxes into a new wrapper at the place of the first one, empties Run and returns
// the index just after the wrapper. Run must not be empty and must follow the order of the
// children.
size_t TBriselDocument::FlushElements(TBriselRenderItem* Box, std::vector<TBriselRenderItem*>& Run, size_t RunStart,
                                      std::string_view WrapperDisplay) {
  TBriselElement* Wrapper = CreateTableWrapper(Box->Element, WrapperDisplay);
  std::unique_ptr<TBriselRenderItem> WrapperBox;
  // Chosen by the computed display, so the box class always suits the style the wrapper really
  // has.
  switch (Wrapper->Css().Display) {
    case cdTableCell:
      WrapperBox = std::make_unique<TBriselRenderBlock>(Wrapper);
      Wrapper->SetTagName("table_cell");
      break;
    case cdTableRow: WrapperBox = std::make_unique<TBriselRenderTableRow>(Wrapper); break;
    default: WrapperBox = std::make_unique<TBriselRenderTablePart>(Wrapper); break;
  }

  // The run's boxes are children of Box from RunStart on, in order, with boxes that stayed
  // outside the run between them.
  TBriselRenderItemList& Children = Box->Children;
  size_t Next = 0;
  for (size_t I = RunStart; I < Children.size() && Next < Run.size(); ++I)
    if (Children[I].get() == Run[Next]) {
      // Leaves a null entry behind, so the indexes stay valid until the loop is over; the nulls
      // are erased after it.
      WrapperBox->AddChild(std::move(Children[I]));
      ++Next;
    }
  std::erase(Children, nullptr);
  Run.clear();

  // Listed so that the next round checks whether the wrapper itself sits in the right place.
  AddTabular(WrapperBox.get());
  WrapperBox->Parent = Box;
  const size_t At = std::min(RunStart, Children.size());
  // The wrapper goes into the list directly and not through AddChild, which is why its parent is
  // set by hand above.
  Children.insert(Children.begin() + static_cast<ptrdiff_t>(At), std::move(WrapperBox));
  return RunStart + 1;
}

// Wraps a box whose parent is of the wrong kind. Nothing happens for a box without a parent, for a
// parent without an element, or when the parent already fits, which is also how neighbours wrapped
// together with an earlier box are passed over.
void TBriselDocument::FixTableParent(TBriselRenderItem* Box, uint8_t WantedParent, std::string_view WrapperDisplay) {
  TBriselRenderItem* Parent = Box->Parent;
  if (!Parent || !Parent->Element || HasDisplay(Parent, WantedParent)) return;
  TBriselRenderItemList& Siblings = Parent->Children;
  const auto It = std::find_if(Siblings.begin(), Siblings.end(), [&](const auto& S) { return S.get() == Box; });
  if (It == Siblings.end()) return;

  // The wrapper takes the box's neighbours of the same display with it, and the white space
  // between and around them.
  const uint8_t D = DisplayOf(Box);
  const auto Joins = [&](const TBriselRenderItem* S) { return IsTableSkip(S) || DisplayOf(S) == D; };
  // Grows the range in both directions. With siblings div, cell, blank, cell, div and the second
  // cell as Box, First goes from 3 to 1 and Last stays 3, so one row takes both cells and the
  // blank between them.
  size_t First = static_cast<size_t>(It - Siblings.begin());
  size_t Last = First;
  while (First > 0 && Joins(Siblings[First - 1].get())) --First;
  while (Last + 1 < Siblings.size() && Joins(Siblings[Last + 1].get())) ++Last;

  TBriselElement* Wrapper = CreateTableWrapper(Parent->Element, WrapperDisplay);
  std::unique_ptr<TBriselRenderItem> WrapperBox;
  switch (Wrapper->Css().Display) {
    case cdTable: case cdInlineTable: WrapperBox = std::make_unique<TBriselRenderTable>(Wrapper); break;
    case cdTableRow: WrapperBox = std::make_unique<TBriselRenderTableRow>(Wrapper); break;
    default: WrapperBox = std::make_unique<TBriselRenderTablePart>(Wrapper); break;
  }
  for (size_t I = First; I <= Last; ++I) WrapperBox->AddChild(std::move(Siblings[I]));
  // Last belongs to the range, hence the + 1. The moved entries are null by now and are erased
  // before the wrapper takes their place at First.
  Siblings.erase(Siblings.begin() + static_cast<ptrdiff_t>(First), Siblings.begin() + static_cast<ptrdiff_t>(Last) + 1);
  AddTabular(WrapperBox.get());
  WrapperBox->Parent = Parent;
  Siblings.insert(Siblings.begin() + static_cast<ptrdiff_t>(First), std::move(WrapperBox));
}

// Lays the page out for MaxWidth and stores the document's size. Box changes made since the last
// call are caught up with here, so any number of them costs one new tree.
float TBriselDocument::Render(float MaxWidth) {
  if (!FRoot) return 0;
  if (FRenderTreeDirty) RebuildRenderTree();
  // The root may have made no box, for example when it is not displayed.
  if (!FRootRender) return 0;
  TBriselPosition Viewport;
  if (FContainer) FContainer->GetViewport(Viewport);
  TBriselContainingBlockContext Cb;
  Cb.Init();
  Cb.Width = TBriselTypedPixel::Create(MaxWidth, cbcFixed);
  // Percentage heights at the top refer to the viewport and not to the page; without a container
  // the height is that of a default position.
  Cb.Height = TBriselTypedPixel::Create(Viewport.Height, cbcFixed);
  const float Result = FRootRender->Render(0, 0, Cb, nullptr, false);
  // Positioned boxes are laid out in a second pass, because they depend on the sizes that the
  // normal flow has just given their containing blocks.
  if (FRootRender->FetchPositioned()) {
    FFixedBoxes.clear();
    FRootRender->RenderPositioned(TBriselRenderType::rtAll);
  }
  // CalcDocumentSize gets this by reference; starting from an empty size keeps a larger earlier
  // layout from showing through.
  FSize = TBriselSize{};
  FRootRender->CalcDocumentSize(FSize, 0, 0);
  return Result;
}

void TBriselDocument::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip) {
  // Nothing is laid out here. After the boxes were freed, Draw paints nothing until Render has run
  // again.
  if (!FRoot || !FRootRender) return;
  // The root's own drawing comes first, so the stacking context with the page's content is painted
  // over it.
  FRoot->Draw(Surface, X, Y, Clip, FRootRender.get());
  FRootRender->DrawStackingContext(Surface, Clip, true, X, Y);
}
