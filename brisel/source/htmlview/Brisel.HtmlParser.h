// The HTML parser: TBriselTokenizer turns one HTML document, held whole in memory as UTF-8, into
// the token stream of the HTML standard's tokenization stage, one token per NextToken call;
// TBriselTreeBuilder runs the standard's tree construction over it and builds a TBriselHtmlNode
// tree (BriselParseHtml). Parse errors are not reported: wherever the standard names one, its
// recovery is taken silently. Any byte sequence gives a tree; the stack of open elements, the list
// of active formatting elements and the end-of-file reprocessing are bounded, so hostile nesting
// costs linear time and a tree about 512 elements deep at most.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

// The tokenizer states, in the standard's order (less the character reference states, the comment
// less-than sign states and the CDATA bracket states, which are done by lookahead).
enum class TBriselLexState : uint8_t {
  lsData, lsRcdata, lsRawtext, lsScriptData, lsPlaintext, lsTagOpen, lsEndTagOpen, lsTagName,
  lsRcdataLessThanSign, lsRcdataEndTagOpen, lsRcdataEndTagName, lsRawtextLessThanSign,
  lsRawtextEndTagOpen, lsRawtextEndTagName, lsScriptDataLessThanSign, lsScriptDataEndTagOpen,
  lsScriptDataEndTagName, lsScriptDataEscapeStart, lsScriptDataEscapeStartDash, lsScriptDataEscaped,
  lsScriptDataEscapedDash, lsScriptDataEscapedDashDash, lsScriptDataEscapedLessThanSign,
  lsScriptDataEscapedEndTagOpen, lsScriptDataEscapedEndTagName, lsScriptDataDoubleEscapeStart,
  lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDash, lsScriptDataDoubleEscapedDashDash,
  lsScriptDataDoubleEscapedLessThanSign, lsScriptDataDoubleEscapeEnd, lsBeforeAttributeName,
  lsAttributeName, lsAfterAttributeName, lsBeforeAttributeValue, lsAttributeValueDoubleQuoted,
  lsAttributeValueSingleQuoted, lsAttributeValueUnquoted, lsAfterAttributeValueQuoted,
  lsSelfClosingStartTag, lsBogusComment, lsMarkupDeclarationOpen, lsCommentStart, lsCommentStartDash,
  lsComment, lsCommentEndDash, lsCommentEnd, lsCommentEndBang, lsDoctype, lsBeforeDoctypeName,
  lsDoctypeName, lsAfterDoctypeName, lsAfterDoctypePublicKeyword, lsBeforeDoctypePublicIdentifier,
  lsDoctypePublicIdentifierDoubleQuoted, lsDoctypePublicIdentifierSingleQuoted,
  lsAfterDoctypePublicIdentifier, lsBetweenDoctypePublicAndSystemIdentifiers,
  lsAfterDoctypeSystemKeyword, lsBeforeDoctypeSystemIdentifier, lsDoctypeSystemIdentifierDoubleQuoted,
  lsDoctypeSystemIdentifierSingleQuoted, lsAfterDoctypeSystemIdentifier, lsBogusDoctype,
  lsCdataSection,
};

enum class TBriselTokenKind : uint8_t { tkDoctype = 0, tkStartTag = 1, tkEndTag = 2, tkComment = 3, tkCharacter = 4, tkEof = 5 };

class TBriselHtmlNodeArena;

// Also the attribute record of element nodes. Name is ASCII-lowercased; Value has its character
// references decoded. Both are views: into the tokenizer's storage for a token's attributes, into
// the storage of the tree for a parsed node's (see TBriselHtmlNode, Storage).
struct TBriselHtmlAttribute {
  std::string_view Name;
  std::string_view Value;
};

// Carves an arena's memory for the attribute arrays of its nodes; the memory goes when the arena
// does. A list with no arena (a node made with new) uses the heap.
void* BriselHtmlArenaAllocate(TBriselHtmlNodeArena* Arena, size_t Bytes);

template <typename T>
struct TBriselHtmlArenaAllocator {
  using value_type = T;
  // An element keeps its arena when another list is assigned or moved to it.
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  TBriselHtmlArenaAllocator() = default;
  explicit TBriselHtmlArenaAllocator(TBriselHtmlNodeArena* Arena) : Arena(Arena) {}
  template <typename U>
  TBriselHtmlArenaAllocator(const TBriselHtmlArenaAllocator<U>& Other) : Arena(Other.Arena) {}
  T* allocate(size_t Count) {
    if (!Arena) return std::allocator<T>().allocate(Count);
    return static_cast<T*>(BriselHtmlArenaAllocate(Arena, Count * sizeof(T)));
  }
  void deallocate(T* Memory, size_t Count) {
    if (!Arena) std::allocator<T>().deallocate(Memory, Count);
  }
  // A copy of a list belongs to whoever made it, so it lives on the heap.
  TBriselHtmlArenaAllocator select_on_container_copy_construction() const { return TBriselHtmlArenaAllocator(); }
  template <typename U>
  bool operator==(const TBriselHtmlArenaAllocator<U>& Other) const { return Arena == Other.Arena; }
  TBriselHtmlNodeArena* Arena = nullptr;
};

using TBriselHtmlAttributeList = std::vector<TBriselHtmlAttribute, TBriselHtmlArenaAllocator<TBriselHtmlAttribute>>;

// One token. A character token normally holds one character: CodePoint and its UTF-8 in Data.
// It holds more for a reference that expands to two code points, for "</" + the consumed name
// when a raw-text end tag turns out not to be one, for "<!" in script data and for "</" at the
// end of input. U+0000 from the data state or a CDATA section has CodePoint 0 and empty Data.
// PublicId and SystemId are empty both when missing and when given as empty quotes.
struct TBriselToken {
  TBriselTokenKind Kind = TBriselTokenKind::tkDoctype;
  std::string Name;  // tag or DOCTYPE name, ASCII-lowercased
  std::string PublicId;
  std::string SystemId;
  bool ForceQuirks = false;
  bool SelfClosing = false;
  std::vector<TBriselHtmlAttribute> Attributes;  // tags only: source order, first of a name wins
  std::string Data;                               // comment text, or the character token's text
  int32_t CodePoint = 0;
  // Tags: the tree builder's interned form of Name (see TBriselHtmlNode::Tag), 0 for a name it
  // has no rule for. Whoever changes Name sets it too.
  uint8_t Tag = 0;
};

// The tokenizer keeps the input and every string its tokens' attributes view in one storage
// arena, so that a tag's attribute names and values are views (into the input itself where the
// text needs no change) instead of strings of their own. The views stay valid while the
// tokenizer lives or, once the tree builder has taken the storage (ReleaseStorage), while the
// tree that owns it lives.
class TBriselTokenizer {
 public:
  explicit TBriselTokenizer(std::string Input);
  ~TBriselTokenizer();
  TBriselTokenizer(const TBriselTokenizer&) = delete;
  TBriselTokenizer& operator=(const TBriselTokenizer&) = delete;

  // Called by the tree builder right after inserting an element whose content is raw text, so
  // that the last start tag is that element's name.
  void SetState(TBriselLexState State) { FState = State; }
  // True exactly while the adjusted current node is an SVG or MathML element.
  void SetForeignContext(bool Value) { FForeignContext = Value; }
  // The start tag an end tag must match to close raw text, for a parse that starts inside an
  // element (a fragment whose context element holds raw text).
  void SetLastStartTag(std::string Name) {
    FLastStartTag = std::move(Name);
    FLastStartTagId = 0;
  }
  // Fills Token with exactly one token; always true. After the end every call gives tkEof.
  bool NextToken(TBriselToken& Token);
  // A shortcut for the tree builder, which treats a run of ordinary text as it treats each of
  // its characters: in the data, RCDATA, RAWTEXT, script data and PLAINTEXT states, the run of
  // ASCII text that NextToken would hand out as one character token per byte (no "<", "&", CR
  // or U+0000), which the tokenizer moves past. Empty in any other state or before other input.
  // The view stays valid while the tokenizer lives.
  std::string_view TakeTextRun();
  // Another shortcut of the same kind: in the data and RCDATA states at an "&", reads the
  // character reference there as NextToken would and returns the text of its character token
  // (the lone "&" when there is no reference), which the tokenizer moves past. Empty in any
  // other state or before other input. The view stays valid until the next call.
  std::string_view TakeCharRef();
  // In the data state, a run of whitespace (no CR) that a start or end tag follows, which the
  // tokenizer moves past; empty otherwise. Each of its bytes would be a character token.
  std::string_view TakeWhitespaceBeforeTag();
  // The whole input, and the offset of the next byte to read in it.
  std::string_view Input() const { return FInput; }
  size_t Position() const { return size_t(FPos); }
  // The storage arena (input, attribute strings), also where the tree builder makes its nodes.
  TBriselHtmlNodeArena* Storage() const { return FStorage; }
  // Hands the storage to the caller, which must keep it while this tokenizer runs.
  std::unique_ptr<TBriselHtmlNodeArena> ReleaseStorage();

 private:
  static constexpr size_t kAttrSetThreshold = 16;  // linear duplicate test up to this many

  void Advance();
  int32_t Peek() const;
  bool MatchAhead(std::string_view S, bool IgnoreCase) const;
  void ConsumeAhead(int32_t Count) { FPos += Count; }
  void StartNewTag(bool IsStart);
  void StartAttr();
  void FinishAttrName();
  void FinishAttr();
  // Adds the attribute Name = Value unless the tag has one of that name; the views may be
  // transient (they are kept in the storage when needed).
  void AddAttr(std::string_view Name, std::string_view Value);
  bool IsAppropriateEndTag() const;
  void ConsumeCharRef(bool InAttribute, int32_t& First, int32_t& Second);
  // Reads the reference after an "&" in an attribute value onto FAttrValue ("&" when none).
  void AppendAttrCharRef();
  void NewDoctype();
  void EmitChar(int32_t CodePoint, TBriselToken& Token);
  void EmitTag(TBriselToken& Token);
  void EmitComment(TBriselToken& Token);
  void EmitDoctype(TBriselToken& Token);
  void EmitEof(TBriselToken& Token);
  void LeaveStateAtEof();
  // Shared rules of the raw-text "</" states; Text is the state the text returns to.
  bool EndTagOpenRule(TBriselLexState NameState, TBriselLexState Text, TBriselToken& Token);
  bool EndTagNameRule(TBriselLexState Text, TBriselToken& Token);
  bool Step(TBriselToken& Token);  // runs one rule; true when it emitted a token
  // Reads a whole start or end tag from the "<" at FPos in bulk loops; false (and nothing done)
  // when the tag is not a plain one, true when it emitted the tag or left the rest of it to the
  // state machine in the state and with the data one step at a time would have reached.
  bool ScanTag(TBriselToken& Token);
  // S itself when it is a view into the input, else a copy of it in the storage.
  std::string_view Keep(std::string_view S);

  std::unique_ptr<TBriselHtmlNodeArena> FOwnedStorage;  // null after ReleaseStorage
  TBriselHtmlNodeArena* FStorage = nullptr;
  std::string_view FInput;  // held by FStorage
  int32_t FPos = 0;  // 0-based byte offset of the next unread byte
  TBriselLexState FState = TBriselLexState::lsData;
  bool FReconsume = false;
  int32_t FCurrent = 0;  // -1 at the end of input
  std::string FTagName;
  bool FIsStartTag = false;
  bool FSelfClosing = false;
  std::vector<TBriselHtmlAttribute> FAttrs;
  std::unordered_set<std::string_view> FAttrSet;  // names in FAttrs, built past kAttrSetThreshold
  std::string FAttrName;
  std::string FAttrValue;
  std::string FComment;
  std::string FDoctypeName;
  std::string FPublicId;
  std::string FSystemId;
  bool FForceQuirks = false;
  std::string FTempBuffer;
  char FRefText[8] = {};  // the text TakeCharRef returns
  std::string FLastStartTag;  // when FLastStartTagId is 0
  uint8_t FLastStartTagId = 0;  // the interned name of the last start tag, 0 for another name
  bool FForeignContext = false;
  // Set by the tree builder, which reads the name of a tag from its interned Tag: the bulk tag
  // reader then leaves Name empty in tag tokens whose Tag is not 0.
  bool FInternedNamesOnly = false;
  friend class TBriselTreeBuilder;
};

enum class TBriselHtmlNodeType : uint8_t { ntDocument = 0, ntElement = 1, ntText = 2, ntWhitespace = 3, ntComment = 4 };
enum class TBriselHtmlNamespace : uint8_t { nsHtml = 0, nsSvg = 1, nsMathML = 2 };
enum class TBriselQuirksMode : uint8_t { qmNoQuirks = 0, qmQuirks = 1, qmLimitedQuirks = 2 };

class TBriselHtmlNode;
class TBriselHtmlNodeArena;

// The child list of a node: linked through the children themselves, so that adding, moving and
// removing a child costs no allocation and no search. Iterating yields TBriselHtmlNode*.
// size() and operator[] walk the list.
class TBriselHtmlNodeList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TBriselHtmlNode*;
    using difference_type = std::ptrdiff_t;
    using pointer = TBriselHtmlNode* const*;
    using reference = TBriselHtmlNode*;
    iterator() = default;
    explicit iterator(TBriselHtmlNode* Node) : FNode(Node) {}
    TBriselHtmlNode* operator*() const { return FNode; }
    iterator& operator++();
    iterator operator++(int) {
      iterator Old = *this;
      ++*this;
      return Old;
    }
    bool operator==(const iterator&) const = default;

   private:
    TBriselHtmlNode* FNode = nullptr;
  };
  using const_iterator = iterator;

  iterator begin() const { return iterator(FFirst); }
  iterator end() const { return iterator(); }
  size_t size() const;
  bool empty() const { return !FFirst; }
  TBriselHtmlNode* front() const { return FFirst; }
  TBriselHtmlNode* back() const { return FLast; }
  TBriselHtmlNode* operator[](size_t Index) const;

 private:
  friend class TBriselHtmlNode;
  TBriselHtmlNode* FFirst = nullptr;
  TBriselHtmlNode* FLast = nullptr;
};

// One node of the parsed tree: a plain intermediate tree, not a DOM. The root is ntDocument; below
// it elements, text and comments exactly as tree construction leaves them. A DOCTYPE leaves no
// node (it only sets the root's DocumentMode); template contents are ordinary children; tag and
// attribute names are ASCII lower case (SVG names too), except the foreign attribute names the
// parser rewrites ("viewBox", "definitionURL"); attributes have no namespace.
// Ownership: a node owns its attribute list and children; Parent is a plain back reference.
// Detached nodes are held by whoever removed them (RemoveChild returns the owner).
// Storage: a node made with new (make_unique) lives on the heap and is freed by delete. The
// nodes of a parse live in an arena owned by the root that BriselParseHtml returns, together with
// the document text and every string of the tree: TagName, Text and the attribute names and
// values are views into that arena (or into static tables for known names). They are made and
// freed all together, deleting one of them does nothing, and a node or string taken out of a
// parsed tree stays valid until that root is destroyed; copy a string that must live longer.
// A heap node's views point wherever its maker set them (string literals in tests), and its
// maker keeps that text alive. One tree never mixes the two kinds.
class TBriselHtmlNode {
 public:
  explicit TBriselHtmlNode(TBriselHtmlNodeType Type) noexcept : NodeType(Type) {}
  // Destroys the whole subtree without recursion, so no tree depth can exhaust the stack.
  ~TBriselHtmlNode();
  TBriselHtmlNode(const TBriselHtmlNode&) = delete;
  TBriselHtmlNode& operator=(const TBriselHtmlNode&) = delete;
  // delete frees a heap node and leaves an arena node to its arena (see Storage above).
  static void* operator new(size_t Size) { return ::operator new(Size); }
  static void* operator new(size_t, void* At) noexcept { return At; }
  static void operator delete(void* Memory) { ::operator delete(Memory); }
  static void operator delete(void*, void*) noexcept {}
  static void operator delete(TBriselHtmlNode* Node, std::destroying_delete_t);

  std::string_view TagName;  // elements only
  std::string_view Text;     // text, or the data of a comment
  TBriselHtmlAttributeList Attributes;
  TBriselHtmlNodeList Children;
  TBriselHtmlNode* Parent = nullptr;

 private:
  friend class TBriselHtmlNodeList;
  friend class TBriselHtmlNodeArena;
  friend class TBriselTreeBuilder;
  // An arena node: its attribute list takes its memory from the arena too.
  TBriselHtmlNode(TBriselHtmlNodeType Type, TBriselHtmlNodeArena* Arena) noexcept
      : Attributes(TBriselHtmlArenaAllocator<TBriselHtmlAttribute>(Arena)), NodeType(Type) {}
  // The arena of this node's tree (its attribute list's, which holds it); null on the heap.
  TBriselHtmlNodeArena* Arena() const { return Attributes.get_allocator().Arena; }
  TBriselHtmlNode* FPrevSibling = nullptr;
  TBriselHtmlNode* FNextSibling = nullptr;

 public:
  TBriselHtmlNodeType NodeType;
  TBriselHtmlNamespace Namespace = TBriselHtmlNamespace::nsHtml;
  TBriselQuirksMode DocumentMode = TBriselQuirksMode::qmNoQuirks;  // the root only
  // The tree builder's interned form of TagName (0 for a name it has no rule for), so that its
  // category and scope tests compare small integers; always consistent with TagName.
  uint8_t Tag = 0;

 private:
  bool FOwnsArena = false;  // the root of a parse: frees its arena with itself
  // Text is an arena buffer the parser grows by doubling (see GrownTextCapacity), not a view of
  // other text.
  bool FTextGrown = false;

 public:
  // Appends a detached node; returns it.
  TBriselHtmlNode* AppendChild(std::unique_ptr<TBriselHtmlNode> Child);
  // Moves a node that has a parent (possibly this one: it moves to the end) to the end here.
  TBriselHtmlNode* AppendChild(TBriselHtmlNode* Child);
  // Inserts before Before, or appends when Before is not a child of this node.
  TBriselHtmlNode* InsertChildBefore(std::unique_ptr<TBriselHtmlNode> Child, const TBriselHtmlNode* Before);
  TBriselHtmlNode* InsertChildBefore(TBriselHtmlNode* Child, const TBriselHtmlNode* Before);
  // Unlinks Child (by identity) and hands it to the caller; null when it is not a child here.
  std::unique_ptr<TBriselHtmlNode> RemoveChild(TBriselHtmlNode* Child);
  // Moves every child of Source, in order, to the end here; Source stays where it is, empty.
  void AdoptAllChildrenFrom(TBriselHtmlNode* Source);
  // Exact (case-sensitive) name comparison; empty when absent.
  std::string_view GetAttribute(std::string_view Name) const;
  bool HasAttribute(std::string_view Name) const;
  // Same kind, names, text, namespace and a copy of the attributes; no children, no parent. The
  // clone of an arena node is made in the same arena.
  std::unique_ptr<TBriselHtmlNode> CloneShallow() const;

 private:
  // Links Child (detached first when it has a parent) before Before, or at the end when Before
  // is not a child here.
  TBriselHtmlNode* Link(TBriselHtmlNode* Child, const TBriselHtmlNode* Before);
  // Link at the end for a child that has no parent (nor siblings).
  TBriselHtmlNode* LinkLast(TBriselHtmlNode* Child) {
    assert(!Child->Parent && !Child->FNextSibling && "a detached node");
    Child->Parent = this;
    Child->FPrevSibling = Children.FLast;
    (Children.FLast ? Children.FLast->FNextSibling : Children.FFirst) = Child;
    Children.FLast = Child;
    return Child;
  }
  void Unlink(TBriselHtmlNode* Child);
  // A root that owns the arena of its tree (the root itself is on the heap).
  void OwnArena(std::unique_ptr<TBriselHtmlNodeArena> Arena);
};

inline TBriselHtmlNodeList::iterator& TBriselHtmlNodeList::iterator::operator++() {
  FNode = FNode->FNextSibling;
  return *this;
}

enum class TBriselInsertionMode : uint8_t {
  imInitial, imBeforeHtml, imBeforeHead, imInHead, imInHeadNoscript, imAfterHead, imInBody, imText,
  imInTable, imInTableText, imInCaption, imInColumnGroup, imInTableBody, imInRow, imInCell, imInSelect,
  imInSelectInTable, imInTemplate, imAfterBody, imInFrameset, imAfterFrameset, imAfterAfterBody,
  imAfterAfterFrameset,
};

// Parses a whole HTML document (no fragments, scripting off). Never null: even empty text gives a
// root with html, head and body elements. The caller owns the root.
std::unique_ptr<TBriselHtmlNode> BriselParseHtml(std::string Html);
// The storage of freed trees is kept for the next parse (up to 96 MiB), which then takes no page
// faults for it. A caller that goes on to need much memory of its own once its tree is freed (a
// document built from the tree, styled and laid out) gives that storage back here, where it would
// sit idle beside the caller's own allocations: every huge-page chunk of a large document, and
// the blocks beyond BriselHtmlKeptAfterTrim bytes, so that a page of ordinary size loaded again
// and again (a status line) still parses into kept storage.
void BriselHtmlTrimKeptStorage();
constexpr size_t BriselHtmlKeptAfterTrim = size_t(4) << 20;

// Limits that keep hostile input bounded.
constexpr size_t BriselHtmlMaxOpenElements = 512;        // ordinary start tags are dropped from here
constexpr size_t BriselHtmlMaxOpenElementsHard = 520;    // void and raw-text elements up to here
constexpr size_t BriselHtmlMaxActiveFormatting = 16;     // entries of the active formatting list
constexpr int32_t BriselHtmlMaxEofProcessings = 577;

// A set of interned tag names (TBriselHtmlNode::Tag values below 128).
struct TBriselHtmlTagSet {
  uint64_t Bits[2] = {0, 0};
  constexpr bool Has(uint8_t Tag) const { return Tag < 128 && (Bits[Tag >> 6] >> (Tag & 63) & 1) != 0; }
};

// Tree construction over one tokenizer: one builder per parse (create, Parse once, destroy).
// Rules not stated in these declarations follow the standard's tree construction stage.
class TBriselTreeBuilder {
 public:
  explicit TBriselTreeBuilder(std::string Html);
  ~TBriselTreeBuilder();
  TBriselTreeBuilder(const TBriselTreeBuilder&) = delete;
  TBriselTreeBuilder& operator=(const TBriselTreeBuilder&) = delete;
  // Runs the token loop and hands out the root; afterwards the builder holds no tree.
  std::unique_ptr<TBriselHtmlNode> Parse();

 private:
  using TNodeList = std::vector<TBriselHtmlNode*>;

  // Token loop and dispatch.
  void ProcessToken(TBriselToken& T);
  void ProcessByInsertionMode(TBriselToken& T);
  void ProcessInForeignContent(TBriselToken& T);
  bool DropAtDepthLimit(const TBriselToken& T);
  void UpdateForeignContext();
  // Inserts the plain text at the tokenizer's position (not at the end, not before a "<") when the
  // current mode takes it as a whole; false (nothing done) otherwise.
  bool InsertPlainText();

  // The insertion modes.
  void HandleInitial(TBriselToken& T);
  void HandleBeforeHtml(TBriselToken& T);
  void HandleBeforeHead(TBriselToken& T);
  void HandleInHead(TBriselToken& T);
  void HandleInHeadNoscript(TBriselToken& T);
  void HandleAfterHead(TBriselToken& T);
  void HandleInBody(TBriselToken& T);
  void HandleInBodyStartTag(TBriselToken& T);
  void HandleInBodyEndTag(TBriselToken& T);
  void HandleText(TBriselToken& T);
  void HandleInTable(TBriselToken& T);
  void HandleInTableText(TBriselToken& T);
  void HandleInCaption(TBriselToken& T);
  void HandleInColumnGroup(TBriselToken& T);
  void HandleInTableBody(TBriselToken& T);
  void HandleInRow(TBriselToken& T);
  void HandleInCell(TBriselToken& T);
  void HandleInSelect(TBriselToken& T);
  void HandleInSelectInTable(TBriselToken& T);
  void HandleInTemplate(TBriselToken& T);
  void HandleAfterBody(TBriselToken& T);
  void HandleInFrameset(TBriselToken& T);
  void HandleAfterFrameset(TBriselToken& T);
  void HandleAfterAfterBody(TBriselToken& T);
  void HandleAfterAfterFrameset(TBriselToken& T);

  // The stack of open elements.
  TBriselHtmlNode* CurrentNode() const { return FOpenElements.empty() ? nullptr : FOpenElements.back(); }
  TBriselHtmlNode* AdjustedCurrentNode() const { return CurrentNode(); }
  void PopCurrentNode();
  void PopUntil(uint8_t Tag);
  void PopUntilNode(const TBriselHtmlNode* Node);
  void PopUntilOneOf(TBriselHtmlTagSet TagSet);
  bool IsOnOpenStack(uint8_t Tag) const;
  int32_t OpenIndexOf(const TBriselHtmlNode* Node) const;
  bool HasElementInSpecificScope(uint8_t Tag, int Scope) const;
  bool HasElementInScope(uint8_t Tag) const;
  bool HasElementInButtonScope(uint8_t Tag) const;
  bool HasElementInListScope(uint8_t Tag) const;
  bool HasElementInTableScope(uint8_t Tag) const;
  bool HasElementInSelectScope(uint8_t Tag) const;
  void GenerateImpliedEndTags(uint8_t Except = 0);
  void GenerateAllImpliedEndTags();
  void ClearStackBackTo(TBriselHtmlTagSet TagSet);

  // Insertion.
  TBriselHtmlNode* NewNode(TBriselHtmlNodeType Type) const;  // in the document's arena, detached
  TBriselHtmlNode* CreateElement(std::string_view Name, uint8_t Tag, TBriselHtmlNamespace Ns) const;
  TBriselHtmlNode* InsertElement(TBriselToken& T, TBriselHtmlNamespace Ns = TBriselHtmlNamespace::nsHtml);
  TBriselHtmlNode* InsertElementNamed(std::string_view Name);
  TBriselHtmlNode* InsertNode(TBriselHtmlNode* Node);
  bool FosterTarget() const;
  void GetFosterParent(TBriselHtmlNode*& Parent, TBriselHtmlNode*& Before) const;
  void InsertText(std::string_view Text);
  // InsertText in two steps, for a run of pieces that all go to one place: where the text goes
  // (flushing pending text meant for another place), then each piece.
  void PlaceText();
  void AddText(std::string_view Text);
  void InsertCharacter(int32_t CodePoint);
  // Inserts the text run that follows the character token just inserted (TakeTextRun), for a
  // rule that treats every ordinary character alike.
  void InsertTextRun();
  void FlushTextBuffer() {
    if (HasPendingText()) FlushPendingText();
  }
  void FlushPendingText();
  bool HasPendingText() const { return FTextSize != 0; }
  // Copies Add to the end of the pending text, which moves to (or grows) its arena buffer.
  void AppendPendingText(std::string_view Add);
  void InsertComment(std::string_view Data);
  void InsertCommentAt(TBriselHtmlNode* Parent, std::string_view Data);
  // Appends Add to the text of a text node, growing its arena buffer by doubling so that text
  // merged into one node piece by piece costs linear time.
  void AppendNodeText(TBriselHtmlNode* Node, std::string_view Add);
  void InsertRawText(TBriselToken& T, TBriselLexState State);

  // The list of active formatting elements.
  void AddFormattingMarker() { FActiveFormatting.push_back(FMarker); }
  void AddFormattingElement(TBriselHtmlNode* Element);
  void ReconstructActiveFormatting() {
    if (!FActiveFormatting.empty() && FActiveFormatting.back() != FMarker && FActiveFormatting.back() != CurrentNode())
      ReconstructEntries();
  }
  // ReconstructActiveFormatting past its quick tests: the list is not empty.
  void ReconstructEntries();
  void ClearFormattingToLastMarker();
  int32_t NodeInActiveFormatting(const TBriselHtmlNode* Node) const;
  void AdoptionAgency(const TBriselToken& T);

  // Shared steps.
  void ClosePElement();
  void ClosePInButtonScope();
  void CloseCell(uint8_t Cell);  // Cell: CellInTableScope()
  // t_td or t_th when that cell is in table scope (td when both are), else 0.
  uint8_t CellInTableScope() const;
  void CloseCellAndReprocess();
  void ResetInsertionMode();
  static TBriselHtmlNode* FormattingMarker();
  static TBriselQuirksMode ComputeQuirksMode(const std::string& Name, const std::string& PublicId,
                                             const std::string& SystemId, bool ForceQuirks, bool HasSystemId);
  static bool IsMathMLIntegrationPoint(const TBriselHtmlNode* Node);
  static bool IsSvgIntegrationPoint(const TBriselHtmlNode* Node);

  TBriselTokenizer FTokenizer;
  std::unique_ptr<TBriselHtmlNode> FDocument;
  TBriselHtmlNodeArena* FArena = nullptr;  // FDocument's: the nodes and strings of the tree
  TBriselInsertionMode FMode = TBriselInsertionMode::imInitial;
  TBriselInsertionMode FOriginalMode = TBriselInsertionMode::imInitial;
  TNodeList FOpenElements;      // index 0 is the html element; back() is the current node
  TNodeList FActiveFormatting;  // FMarker entries are markers
  TBriselHtmlNode* const FMarker = FormattingMarker();
  std::vector<TBriselInsertionMode> FTemplateModes;
  TBriselHtmlNode* FHeadElement = nullptr;
  TBriselHtmlNode* FFormElement = nullptr;
  bool FReprocess = false;
  bool FFramesetOk = true;
  bool FSkipNextNewline = false;
  bool FFosterParenting = false;
  std::string FDroppedNames[64];  // start tags dropped at the depth limit, oldest first
  int32_t FDroppedCount = 0;
  std::string FPendingTableText;
  bool FPendingTableTextNonSpace = false;
  // Text inserted but not yet made into a node, FTextSize bytes at FTextData: a view of the input
  // while it is one run of it (FTextCapacity 0), else a buffer of FTextCapacity bytes in the
  // arena, which the text node takes over as it stands.
  const char* FTextData = nullptr;
  size_t FTextSize = 0;
  size_t FTextCapacity = 0;
  TBriselHtmlNode* FTextParent = nullptr;  // where the pending text goes: into this node,
  TBriselHtmlNode* FTextBefore = nullptr;  // before this child of it, or at its end when null
  uint8_t FTokenTag = 0;    // interned name of the tag token being processed
};

