// XmlJson.Json: the monitor's JSON library. A tree of nodes keeps every value in its JSON kind
// (numbers as their exact text); a strict RFC 8259 parser reports the first error with its line
// and column; the serializer writes a compact or a pretty form. Text inside is UTF-16 (std::u16string);
// UTF-8 goes in through LoadFromUTF8 and out through SaveToStream (XmlJson.Common).
// Parsing, serializing and freeing walk the tree without recursion, so depth never costs stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "core/XmlJson.Common.h"

enum class TJsonNodeKind : uint8_t { jnNull, jnBoolean, jnNumber, jnString, jnArray, jnObject };

// Misuse of the tree and values that cannot be written as JSON.
class EJsonError : public Exception {
 public:
  using Exception::Exception;
};

// Bad JSON text: "<text> at line <l>, column <c>". Position is the 1-based index of the UTF-16
// unit the error refers to; line and column count UTF-16 units from 1.
class EJsonParseError : public EJsonError {
 public:
  EJsonParseError(const std::string& Text, int32_t Position, int32_t Line, int32_t Column);
  int32_t Position() const { return FPosition; }
  int32_t Line() const { return FLine; }
  int32_t Column() const { return FColumn; }

 private:
  int32_t FPosition;
  int32_t FLine;
  int32_t FColumn;
};

// One value. A node owns its children (a doubly linked list in document order) and frees them
// with itself; an attached node is freed only through its parent or document. Object members
// keep their order, and duplicate names are kept (lookup finds the first).
class TJsonNode {
 public:
  explicit TJsonNode(TJsonNodeKind Kind);
  ~TJsonNode();
  TJsonNode(const TJsonNode&) = delete;
  TJsonNode& operator=(const TJsonNode&) = delete;

  TJsonNodeKind Kind() const { return FKind; }
  // The member name inside an object; empty inside an array and for a root.
  const std::u16string& Name() const { return FName; }
  TJsonNode* Parent() const { return FParent; }
  TJsonNode* FirstChild() const { return FFirstChild; }
  TJsonNode* LastChild() const { return FLastChild; }
  TJsonNode* PreviousSibling() const { return FPrevious; }
  TJsonNode* NextSibling() const { return FNext; }
  int32_t Count() const { return FCount; }

  // Attaches a detached node as the last child and takes it over; on failure (EJsonError)
  // Child is left with the caller. Objects need HasName (an empty name is allowed), arrays
  // refuse it, other kinds take no children.
  TJsonNode* AppendChild(std::unique_ptr<TJsonNode>&& Child, std::u16string_view Name, bool HasName);
  TJsonNode* AddChild(TJsonNodeKind Kind, std::u16string_view Name, bool HasName);
  // Array forms (no name) and object forms (with a name).
  TJsonNode* AddArray();
  TJsonNode* AddArray(std::u16string_view Name);
  TJsonNode* AddObject();
  TJsonNode* AddObject(std::u16string_view Name);
  TJsonNode* AddNull();
  TJsonNode* AddNull(std::u16string_view Name);
  TJsonNode* AddBoolean(bool Value);
  TJsonNode* AddBoolean(std::u16string_view Name, bool Value);
  TJsonNode* AddString(std::u16string_view Text);
  TJsonNode* AddString(std::u16string_view Name, std::u16string_view Text);
  // The text must be one JSON number, else "Invalid JSON number" (nothing is added).
  TJsonNode* AddNumberText(std::u16string_view Text);
  TJsonNode* AddNumberText(std::u16string_view Name, std::u16string_view Text);
  // A named member set with SetDoubleValue; NaN and the infinities raise (nothing is added).
  TJsonNode* AddNumber(std::u16string_view Name, double Value);

  // Value access; each raises EJsonError for the wrong kind.
  const std::u16string& GetStringValue() const;
  void SetStringValue(std::u16string_view Value);
  const std::u16string& GetNumberText() const;
  void SetNumberText(std::u16string_view Text);
  // 15 significant digits, "." whatever the locale: 8080, 0.5, 1E20.
  void SetDoubleValue(double Value);
  // The number text as a signed 64-bit integer; fractions, exponents and overflow raise.
  int64_t GetInt64Value() const;
  bool GetBooleanValue() const;
  void SetBooleanValue(bool Value);

  // The first member named exactly Name (code unit by code unit), or nullptr; objects only.
  TJsonNode* Find(std::u16string_view Name) const;
  bool TryFind(std::u16string_view Name, TJsonNode*& Node) const;
  // The child at the 0-based Index; arrays and objects only. Linear in Index.
  TJsonNode* GetChild(int32_t Index) const;

  // This node and everything under it as JSON (without this node's own member name).
  std::u16string ToJSON(bool Pretty = false, std::u16string_view Indent = u"  ",
                        std::u16string_view LineBreak = u"\n") const;

 private:
  friend class TJsonParser;
  void Link(TJsonNode* Child);  // attaches without checks (parser and checked paths)

  TJsonNodeKind FKind;
  std::u16string FName;
  // The number's exact text, "true"/"false" for a Boolean, the value of a string.
  std::u16string FText;
  TJsonNode* FParent = nullptr;
  TJsonNode* FFirstChild = nullptr;
  TJsonNode* FLastChild = nullptr;
  TJsonNode* FPrevious = nullptr;
  TJsonNode* FNext = nullptr;
  int32_t FCount = 0;
};

// Owns the root value. A failed load leaves the document unchanged.
class TJsonDocument {
 public:
  static constexpr int32_t DEFAULT_MAX_DEPTH = 256;

  TJsonNode* Root() const { return FRoot.get(); }
  // Nesting limit for parsing: arrays and objects count, scalars do not.
  int32_t MaxDepth = DEFAULT_MAX_DEPTH;

  // A new detached node of Kind replaces the root (the old one is freed).
  TJsonNode* CreateRoot(TJsonNodeKind Kind);
  void LoadFromJSON(std::u16string_view Text);
  // Strict UTF-8 (byte-order mark skipped); malformed bytes raise EXmlJsonUnicodeError.
  void LoadFromUTF8(std::string_view Bytes);
  std::u16string ToJSON(bool Pretty = false, std::u16string_view Indent = u"  ",
                        std::u16string_view LineBreak = u"\n") const;
  // The root as UTF-8 without a byte-order mark, pretty with two blanks and line feeds, in one
  // WriteBuffer call on Stream.
  void SaveToStream(TStream* Stream, bool Pretty) const;

 private:
  std::unique_ptr<TJsonNode> FRoot;
};

// One parse of one text (which must outlive the parser). Parse returns a new node the caller owns.
class TJsonParser {
 public:
  TJsonParser(std::u16string_view Text, int32_t MaxDepth);
  std::unique_ptr<TJsonNode> Parse();

 private:
  [[noreturn]] void FailAt(size_t Index, const char* Text) const;
  [[noreturn]] void FailAfter(size_t Index, const char* Text) const;
  void CheckNoRawNull() const;
  void SkipWhiteSpace();
  void ParseStringInto(std::u16string& Out);
  TJsonNode* ParseScalar(TJsonNode* Container, std::u16string&& Name);

  std::u16string_view FText;
  size_t FPos = 0;        // 0-based index of the next unit
  int32_t FLine = 1;
  size_t FLineStart = 0;  // index of the unit at column 1 of the current line
  int32_t FDepth = 0;
  int32_t FMaxDepth;
  std::u16string FScratch;  // string values with escapes are assembled here
};

// True when Text is exactly one number of the JSON grammar.
bool JsonIsValidNumber(std::u16string_view Text);
// The JSON string literal of Text; an unpaired surrogate raises EJsonError.
std::u16string JsonQuote(std::u16string_view Text);
