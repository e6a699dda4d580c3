/*
 * Builds a node tree from HTML text with a tokenizer state machine and a tree builder that run in
 * step. The builder pulls one token at a time, hands it to the rules of its current insertion
 * mode, and in return switches the tokenizer's state for raw-text elements and tells it when
 * foreign content is current, so tokens cannot be read ahead of the tree. Text, nodes and strings
 * live in one arena, which the tokenizer creates and the document node ends up owning; names,
 * values and text are views into it where the input bytes serve as they stand. ScanTag,
 * TakeTextRun and InsertPlainText skip the character-by-character path and must leave the same
 * state behind as that path would.
 */
#include "brisel/source/htmlview/Brisel.HtmlParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <limits>
#include <mutex>

#include <sys/mman.h>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.HtmlEntities.h"

namespace {

using enum TBriselLexState;

// Negative, so that it differs from every decoded character, U+0000 included, which is real input
// with rules of its own.
constexpr int32_t kEof = -1;
constexpr int32_t kReplacement = 0xFFFD;
// Offsets are 32-bit; a longer text is read up to this length (no document comes near it).
constexpr size_t kMaxInput = size_t(std::numeric_limits<int32_t>::max()) - 16;
// A reference name is never scanned past this many characters (the longest name, with ";", is 32).
constexpr size_t kMaxRefScan = 32;

bool IsWhitespace(int32_t C) { return C == '\t' || C == '\n' || C == '\f' || C == ' '; }
constexpr bool IsUpper(int32_t C) { return C >= 'A' && C <= 'Z'; }
constexpr bool IsLower(int32_t C) { return C >= 'a' && C <= 'z'; }
constexpr bool IsAlpha(int32_t C) { return IsUpper(C) || IsLower(C); }
constexpr bool IsDigit(int32_t C) { return C >= '0' && C <= '9'; }
constexpr bool IsAlnum(int32_t C) { return IsAlpha(C) || IsDigit(C); }
int32_t ToLower(int32_t C) { return IsUpper(C) ? C + 32 : C; }
char LowerByte(char C) { return C >= 'A' && C <= 'Z' ? char(C + 32) : C; }
// The -1 for anything else is what ends the digit loop in ConsumeCharRef.
int HexValue(int32_t C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Every tag name a rule of the tree builder tests. Other names intern to tNone and are compared
// as strings where a rule needs it (end tags matched by name).
#define BRISEL_HTML_TAGS(X)                                                                                   \
  X(a, "a") X(address, "address") X(annotation_xml, "annotation-xml") X(applet, "applet") X(area, "area")     \
  X(article, "article") X(aside, "aside") X(b, "b") X(base, "base") X(basefont, "basefont")                   \
  X(bgsound, "bgsound") X(big, "big") X(blockquote, "blockquote") X(body, "body") X(br, "br")                 \
  X(button, "button") X(caption, "caption") X(center, "center") X(code, "code") X(col, "col")                 \
  X(colgroup, "colgroup") X(dd, "dd") X(desc, "desc") X(details, "details") X(dialog, "dialog")               \
  X(dir, "dir") X(div, "div") X(dl, "dl") X(dt, "dt") X(em, "em") X(embed, "embed") X(fieldset, "fieldset")   \
  X(figcaption, "figcaption") X(figure, "figure") X(font, "font") X(footer, "footer")                        \
  X(foreignobject, "foreignobject") X(form, "form") X(frame, "frame") X(frameset, "frameset") X(h1, "h1")     \
  X(h2, "h2") X(h3, "h3") X(h4, "h4") X(h5, "h5") X(h6, "h6") X(head, "head") X(header, "header")             \
  X(hgroup, "hgroup") X(hr, "hr") X(html, "html") X(i, "i") X(iframe, "iframe") X(image, "image")            \
  X(img, "img") X(input, "input") X(keygen, "keygen") X(li, "li") X(link, "link") X(listing, "listing")      \
  X(main, "main") X(malignmark, "malignmark") X(marquee, "marquee") X(math, "math") X(menu, "menu")           \
  X(meta, "meta") X(mglyph, "mglyph") X(mi, "mi") X(mn, "mn") X(mo, "mo") X(ms, "ms") X(mtext, "mtext")       \
  X(nav, "nav") X(nobr, "nobr") X(noembed, "noembed") X(noframes, "noframes") X(noscript, "noscript")         \
  X(object, "object") X(ol, "ol") X(optgroup, "optgroup") X(option, "option") X(p, "p") X(param, "param")     \
  X(plaintext, "plaintext") X(pre, "pre") X(rb, "rb") X(rp, "rp") X(rt, "rt") X(rtc, "rtc") X(ruby, "ruby")   \
  X(s, "s") X(script, "script") X(search, "search") X(section, "section") X(select, "select")                 \
  X(small, "small") X(source, "source") X(span, "span") X(strike, "strike") X(strong, "strong")               \
  X(style, "style") X(sub, "sub") X(summary, "summary") X(sup, "sup") X(svg, "svg") X(table, "table")         \
  X(tbody, "tbody") X(td, "td") X(template_, "template") X(textarea, "textarea") X(tfoot, "tfoot")            \
  X(th, "th") X(thead, "thead") X(title, "title") X(tr, "tr") X(track, "track") X(tt, "tt") X(u, "u")         \
  X(ul, "ul") X(var, "var") X(wbr, "wbr") X(xmp, "xmp")

// The enum and TagNames expand the same list, so a tag's value is also its index in TagNames.
// Adding a name there updates both, the packed table and the hash slots.
enum TTag : uint8_t {
  tNone = 0,
#define BRISEL_TAG_ENUM(Id, Name) t_##Id,
  BRISEL_HTML_TAGS(BRISEL_TAG_ENUM)
#undef BRISEL_TAG_ENUM
      tCount
};
// A set finds its bit as word T >> 6, bit T & 63, so two 64-bit words reach up to value 127.
static_assert(tCount <= 128, "tag sets hold 128 names");

constexpr std::string_view TagNames[tCount] = {
    "",
#define BRISEL_TAG_NAME(Id, Name) Name,
    BRISEL_HTML_TAGS(BRISEL_TAG_NAME)
#undef BRISEL_TAG_NAME
};

// Every tag token is looked up, so a name (at most 14 bytes) is packed into two words: a
// multiplicative hash of them picks a slot of an open-addressing table, and a known name is told
// by comparing two words, mostly in the first probe; an unknown one mostly ends at an empty slot.
constexpr size_t kMaxTagLength = 14;
// Must stay a power of two, since probing wraps with a mask, and must match the shift in TagHash,
// which leaves nine bits, 0 to 511.
constexpr size_t kTagSlots = 512;
struct TPackedTag {
  uint64_t Low = 0, High = 0;
};
// Puts the first eight bytes into Low and the next seven into High, lowest byte first. For "br"
// Low is 0x7262 and High holds only the length, 2 << 56.
constexpr TPackedTag PackTag(const char* Name, size_t Size) {
  TPackedTag P;
  for (size_t I = 0; I < Size && I < 8; ++I) P.Low |= uint64_t(uint8_t(Name[I])) << (8 * I);
  for (size_t I = 8; I < Size && I < 15; ++I) P.High |= uint64_t(uint8_t(Name[I])) << (8 * (I - 8));
  P.High |= uint64_t(Size) << 56;  // so that no padding byte can pass for a name byte
  return P;
}
constexpr size_t TagHash(TPackedTag P) {
  return size_t(((P.Low ^ (P.High * 0x2545F4914F6CDD1Dull)) * 0x9E3779B97F4A7C15ull) >> 55) & (kTagSlots - 1);
}
constexpr std::array<TPackedTag, tCount> PackedTagNames = [] {
  std::array<TPackedTag, tCount> Packed{};
  for (uint8_t T = 1; T < tCount; ++T) Packed[T] = PackTag(TagNames[T].data(), TagNames[T].size());
  return Packed;
}();
// Linear probing: a taken slot sends the name on to the next one. tNone marks an empty slot, which
// is why filling starts at 1.
constexpr std::array<uint8_t, kTagSlots> TagSlots = [] {
  std::array<uint8_t, kTagSlots> Slots{};
  for (uint8_t T = 1; T < tCount; ++T) {
    size_t H = TagHash(PackedTagNames[T]);
    while (Slots[H] != tNone) H = (H + 1) & (kTagSlots - 1);
    Slots[H] = T;
  }
  return Slots;
}();

uint8_t FindPackedTag(TPackedTag P) {
  // The loop has no counter: with fewer than 128 names in 512 slots an empty slot turns up, and
  // its value tNone is then the answer for an unknown name.
  for (size_t H = TagHash(P);; H = (H + 1) & (kTagSlots - 1)) {
    const uint8_t T = TagSlots[H];
    if (T == tNone || (PackedTagNames[T].Low == P.Low && PackedTagNames[T].High == P.High)) return T;
  }
}

uint8_t LookupTag(std::string_view Name) {
  if (Name.empty() || Name.size() > kMaxTagLength) return tNone;
  return FindPackedTag(PackTag(Name.data(), Name.size()));
}

// The packed form of the Size name bytes at Name (at most 15) read as two whole words, on a
// little-endian machine, from a buffer that has 16 readable bytes at Name: the bytes past the
// name are masked off and the length goes into the top byte, as PackTag does.
TPackedTag PackTagWords(const char* Name, size_t Size) {
  TPackedTag P;
  std::memcpy(&P.Low, Name, 8);
  std::memcpy(&P.High, Name + 8, 8);
  // Size 8 belongs to the second branch, where the mask becomes (1 << 0) - 1 = 0 and clears High.
  // In the first branch it would need a shift by 64, which is undefined.
  if (Size < 8) {
    P.Low &= (uint64_t(1) << (8 * Size)) - 1;
    P.High = 0;
  } else {
    P.High &= (uint64_t(1) << (8 * (Size - 8))) - 1;
  }
  P.High |= uint64_t(Size) << 56;
  return P;
}

// LookupTag for the name a string holds, read as two whole words: the buffer of a std::string
// always has room for 15 characters and its terminator, and the bytes past the name are masked.
uint8_t LookupTag(const std::string& Name) {
  const size_t Size = Name.size();
  // Sixteen bytes are read whatever the name's length, so a buffer with less room takes the
  // bytewise way.
  if (Size == 0 || Size > kMaxTagLength || Name.capacity() < 15) return LookupTag(std::string_view(Name));
  if constexpr (std::endian::native != std::endian::little) return LookupTag(std::string_view(Name));
  return FindPackedTag(PackTagWords(Name.data(), Size));
}

// Writes the UTF-8 of C to Out (room for 4 bytes) and returns its length: 0 for surrogates and
// values above U+10FFFF, as AppendUtf8Char.
size_t EncodeUtf8(int32_t C, char* Out) {
  // The cast turns a negative value such as kEof into one far above 0x10FFFF, so nothing is
  // written for it. U+00E9 comes out as the two bytes C3 A9.
  const uint32_t CP = uint32_t(C);
  if (CP < 0x80) {
    Out[0] = char(CP);
    return 1;
  }
  if (CP < 0x800) {
    Out[0] = char(0xC0 | (CP >> 6));
    Out[1] = char(0x80 | (CP & 0x3F));
    return 2;
  }
  if (CP <= 0xFFFF) {
    if (CP >= 0xD800 && CP <= 0xDFFF) return 0;
    Out[0] = char(0xE0 | (CP >> 12));
    Out[1] = char(0x80 | ((CP >> 6) & 0x3F));
    Out[2] = char(0x80 | (CP & 0x3F));
    return 3;
  }
  if (CP > 0x10FFFF) return 0;
  Out[0] = char(0xF0 | (CP >> 18));
  Out[1] = char(0x80 | ((CP >> 12) & 0x3F));
  Out[2] = char(0x80 | ((CP >> 6) & 0x3F));
  Out[3] = char(0x80 | (CP & 0x3F));
  return 4;
}

// A surrogate or out-of-range value adds no bytes, since EncodeUtf8 reports length 0.
void Append(std::string& S, int32_t C) {
  char Bytes[4];
  S.append(Bytes, EncodeUtf8(C, Bytes));
}

void LowerInPlace(std::string& S) {
  for (char& C : S) C = LowerByte(C);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro, Clang through __has_feature, so both are asked.
#define BRISEL_HTML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISEL_HTML_ASAN 1
#endif
#endif
#ifndef BRISEL_HTML_ASAN
#define BRISEL_HTML_ASAN 0
#endif

// Free storage blocks kept for the next parse. Memory that a parse maps afresh costs a fault (and
// on some machines far more) for every page it touches, so the blocks of a document that is done
// go back here instead of to the system, up to kMaxKept blocks (96 MiB); the rest are freed.
class TBriselHtmlNodeBlockPool {
 public:
  // The size of a block is that of 512 nodes. The same blocks also serve as byte storage for
  // strings and arrays, which is why both kinds can share one pool.
  static constexpr uint32_t kBlockNodes = 512;
  static constexpr size_t kBlockBytes = kBlockNodes * sizeof(TBriselHtmlNode);
#if BRISEL_HTML_ASAN
  // Under AddressSanitizer every block goes back to the heap, so that a node used after its
  // document is reported.
  static constexpr size_t kMaxKept = 0;
#else
  static constexpr size_t kMaxKept = (size_t(96) << 20) / kBlockBytes;
#endif

  // Never destroyed, so that a document that outlives static destruction can still give back.
  static TBriselHtmlNodeBlockPool& Instance() {
    static TBriselHtmlNodeBlockPool* const Pool = new TBriselHtmlNodeBlockPool;
    return *Pool;
  }
  // The lock covers only the list. A fresh block is allocated after it is released, so a slow
  // allocation does not hold up parses on other threads.
  void* Take() {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (!FFree.empty()) {
        void* Block = FFree.back();
        FFree.pop_back();
        return Block;
      }
    }
    return ::operator new(kBlockBytes);
  }
  // Block must come from Take: past the limit it is freed with the operator delete that matches
  // the allocation there. This too happens outside the lock.
  void Give(void* Block) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FFree.size() < kMaxKept) {
        FFree.push_back(Block);
        return;
      }
    }
    ::operator delete(Block);
  }
  // Frees the kept blocks beyond Keep.
  void Trim(size_t Keep) {
    // The surplus is moved to a local list under the lock and freed after it. The first Keep
    // blocks stay, and with no more than that kept nothing happens.
    std::vector<void*> Free;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FFree.size() <= Keep) return;
      Free.assign(FFree.begin() + static_cast<std::ptrdiff_t>(Keep), FFree.end());
      FFree.resize(Keep);
    }
    for (void* Block : Free) ::operator delete(Block);
  }

 private:
  std::mutex FLock;  // guards FFree: documents may be parsed on any thread
  std::vector<void*> FFree;
};

// Free 2 MiB chunks, each mapped on a 2 MiB boundary and marked for huge pages, in which a large
// document carves its storage blocks. Its tens of megabytes of nodes then cost a page fault per
// 2 MiB instead of one per 4 KiB (a first parse of a 5 MB document took faults for most of its
// time). Small documents keep to the block pool, so that they do not each hold 2 MiB.
class TBriselHtmlChunkPool {
 public:
  static constexpr size_t kChunkBytes = size_t(2) << 20;
  static constexpr size_t kMaxKept = 48;  // 96 MiB, as the block pool

  static TBriselHtmlChunkPool& Instance() {
    static TBriselHtmlChunkPool* const Pool = new TBriselHtmlChunkPool;
    return *Pool;
  }
  // Null when the system has no memory to map.
  char* Take() {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (!FFree.empty()) {
        char* Chunk = FFree.back();
        FFree.pop_back();
        return Chunk;
      }
    }
    // Twice the size, so that an aligned chunk lies inside; the ends outside it are unmapped.
    void* Mapped = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapped == MAP_FAILED) return nullptr;
    const uintptr_t From = reinterpret_cast<uintptr_t>(Mapped);
    // Rounds up to the next 2 MiB boundary. A mapping of 4 MiB that starts at 3 MiB gives a chunk
    // from 4 to 6 MiB; the parts from 3 to 4 and from 6 to 7 are unmapped again.
    const uintptr_t At = (From + kChunkBytes - 1) & ~uintptr_t(kChunkBytes - 1);
    if (At > From) munmap(Mapped, At - From);
    if (From + 2 * kChunkBytes > At + kChunkBytes)
      munmap(reinterpret_cast<void*>(At + kChunkBytes), From + 2 * kChunkBytes - (At + kChunkBytes));
    char* Chunk = reinterpret_cast<char*>(At);
    madvise(Chunk, kChunkBytes, MADV_HUGEPAGE);  // a hint: without huge pages the chunk still works
    return Chunk;
  }
  void Give(char* Chunk) {
    {
      // What lies beyond the limit is returned to the system with munmap, matching the mmap in
      // Take; a chunk must never reach operator delete.
      std::lock_guard<std::mutex> Guard(FLock);
      if (FFree.size() < kMaxKept) {
        FFree.push_back(Chunk);
        return;
      }
    }
    munmap(Chunk, kChunkBytes);
  }
  // Unmaps every kept chunk.
  void Release() {
    // Swapping leaves the pool empty at once, so other threads can go on while the chunks are
    // unmapped.
    std::vector<char*> Free;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      Free.swap(FFree);
    }
    for (char* Chunk : Free) munmap(Chunk, kChunkBytes);
  }

 private:
  std::mutex FLock;  // guards FFree
  std::vector<char*> FFree;
};

// The storage of one parse: the document text, the nodes and every string and attribute array
// of the tree, made in pooled blocks and freed together. Nodes are never freed one by one (a
// node the tree builder drops stays in its block until the end), and none is destroyed: an arena
// node holds nothing outside the arena.
class TBriselHtmlNodeArena {
 public:
  // Documents from this size on take their blocks from huge-page chunks (not under
  // AddressSanitizer, where blocks go back to the heap to catch late use).
  static constexpr size_t kChunkedInputBytes = size_t(1) << 20;

  // The choice between chunks and pool blocks is made from the moved-in text: a document of 1 MiB
  // or more uses chunks, unless AddressSanitizer is on.
  explicit TBriselHtmlNodeArena(std::string Input)
      : FInput(std::move(Input)), FChunked(!BRISEL_HTML_ASAN && FInput.size() >= kChunkedInputBytes) {}
  TBriselHtmlNodeArena(const TBriselHtmlNodeArena&) = delete;
  TBriselHtmlNodeArena& operator=(const TBriselHtmlNodeArena&) = delete;
  // Only blocks and chunks are returned here, each to its own pool. Views and node pointers into
  // the arena are dead from this point on.
  ~TBriselHtmlNodeArena() {
    for (void* Block : FBlocks) TBriselHtmlNodeBlockPool::Instance().Give(Block);
    for (char* Chunk : FChunks) TBriselHtmlChunkPool::Instance().Give(Chunk);
  }

  std::string_view Input() const { return FInput; }

  // Nodes fill a block of their own, front to back; strings and arrays use another one. A full
  // block is simply left behind, and the arena's lists remember it for the end.
  TBriselHtmlNode* Make(TBriselHtmlNodeType Type) {
    if (!FNodes || FUsed == TBriselHtmlNodeBlockPool::kBlockNodes) {
      FNodes = static_cast<TBriselHtmlNode*>(NewBlock());
      FUsed = 0;
    }
    return new (&FNodes[FUsed++]) TBriselHtmlNode(Type, this);
  }

  // Size bytes aligned to 16 when Aligned is set; strings take them unaligned.
  char* Allocate(size_t Size, bool Aligned) {
    constexpr size_t kBlockBytes = TBriselHtmlNodeBlockPool::kBlockBytes;
    // Rounds up to a multiple of 16: with 21 bytes used an aligned request starts at 32, an
    // unaligned one at 21.
    size_t At = Aligned ? (FBytesUsed + 15) & ~size_t(15) : FBytesUsed;
    if (!FBytes || At + Size > kBlockBytes) {
      // A request above a quarter of a block gets its own array when it does not fit, and the
      // current block stays in use for small ones. Smaller requests start a new block, so the tail
      // given up is no more than about a quarter.
      if (Size > kBlockBytes / 4) {
        FLarge.emplace_back(new char[Size]);  // not zeroed: the caller fills it
        return FLarge.back().get();
      }
      FBytes = static_cast<char*>(NewBlock());
      At = 0;
    }
    FBytesUsed = At + Size;
    return FBytes + At;
  }

  // Hands back the end of the last Size bytes taken (Aligned or not), keeping Used of them; does
  // nothing when other memory was taken after them.
  void GiveBack(const char* Taken, size_t Size, size_t Used) {
    // The test holds only if the piece ends exactly where the used bytes end. Keeping 10 of 64
    // bytes then frees 54 for the next string; a piece with an array of its own fails it and keeps
    // its size.
    if (FBytes && Taken >= FBytes && Taken + Size == FBytes + FBytesUsed) FBytesUsed -= Size - Used;
  }

  // Copies S into the arena, so the result lives as long as the tree. An empty view takes no
  // storage.
  std::string_view Store(std::string_view S) {
    if (S.empty()) return {};
    char* At = Allocate(S.size(), false);
    std::memcpy(At, S.data(), S.size());
    return {At, S.size()};
  }

 private:
  void* NewBlock() {
    constexpr size_t kBlockBytes = TBriselHtmlNodeBlockPool::kBlockBytes;
    if (FChunked && (FChunks.empty() || FChunkUsed + kBlockBytes > TBriselHtmlChunkPool::kChunkBytes)) {
      // Room is made in the list before the chunk is taken, so that push_back cannot throw and
      // leave the chunk without an owner.
      FChunks.reserve(FChunks.size() + 1);
      if (char* Chunk = TBriselHtmlChunkPool::Instance().Take()) {
        FChunks.push_back(Chunk);
        FChunkUsed = 0;
      } else {
        // From here on blocks come from the pool. Chunks already carved stay in FChunks and go
        // back in the destructor.
        FChunked = false;  // no memory to map: the heap may still have some
      }
    }
    if (FChunked) {
      char* Block = FChunks.back() + FChunkUsed;
      FChunkUsed += kBlockBytes;
      return Block;
    }
    FBlocks.push_back(TBriselHtmlNodeBlockPool::Instance().Take());
    return FBlocks.back();
  }

  // Comes before FChunked because the constructor reads its size for that member, and members are
  // initialized in order of declaration. The text must not change later: nodes, attributes and the
  // tokenizer hold views of it.
  std::string FInput;
  std::vector<void*> FBlocks;  // pooled blocks of nodes and of bytes
  bool FChunked;               // blocks are carved from FChunks
  std::vector<char*> FChunks;  // pooled huge-page chunks, the last one being carved
  size_t FChunkUsed = 0;       // bytes carved from the last chunk
  std::vector<std::unique_ptr<char[]>> FLarge;  // strings too long to share a block
  TBriselHtmlNode* FNodes = nullptr;  // the block nodes are made in
  uint32_t FUsed = 0;                 // nodes made in it
  char* FBytes = nullptr;             // the block strings and arrays are taken from
  size_t FBytesUsed = 0;              // bytes taken from it
};

// Arrays hold objects, so they ask for the 16-byte alignment that strings do without.
void* BriselHtmlArenaAllocate(TBriselHtmlNodeArena* Arena, size_t Bytes) { return Arena->Allocate(Bytes, true); }

TBriselTokenizer::TBriselTokenizer(std::string Input) {
  // Offsets are kept in int32_t, so the text is cut before anything is read from it.
  if (Input.size() > kMaxInput) Input.resize(kMaxInput);
  FOwnedStorage = std::make_unique<TBriselHtmlNodeArena>(std::move(Input));
  // The raw pointer stays usable after ReleaseStorage has given ownership away; the new owner then
  // has to keep the arena alive while the tokenizer runs.
  FStorage = FOwnedStorage.get();
  FInput = FStorage->Input();
}

TBriselTokenizer::~TBriselTokenizer() = default;

std::unique_ptr<TBriselHtmlNodeArena> TBriselTokenizer::ReleaseStorage() { return std::move(FOwnedStorage); }

inline std::string_view TBriselTokenizer::Keep(std::string_view S) {
  // The addresses are compared as integers, because ordering pointers of unrelated buffers is not
  // defined. A view inside the input is returned as it is; anything else, such as a name folded in
  // FAttrName, is copied to the arena.
  const uintptr_t At = uintptr_t(S.data()), Input = uintptr_t(FInput.data());
  if (At >= Input && At + S.size() <= Input + FInput.size()) return S;
  return FStorage->Store(S);
}

void TBriselTokenizer::Advance() {
  // The position does not move at the end, so further calls keep giving kEof.
  if (size_t(FPos) >= FInput.size()) {
    FCurrent = kEof;
    return;
  }
  const uint8_t B = uint8_t(FInput[FPos]);
  if (B < 0x80 && B != '\r') {
    FCurrent = B;
    ++FPos;
    return;
  }
  // CR LF and a lone CR both read as one LF: "\r\n" moves the position by two but yields a single
  // character.
  if (B == '\r') {
    ++FPos;
    if (size_t(FPos) < FInput.size() && FInput[FPos] == '\n') ++FPos;
    FCurrent = '\n';
    return;
  }
  FCurrent = int32_t(ReadUtf8Char(FInput, FPos));
}

// Appends to S the run of bytes from Pos on that Plain accepts (ASCII bytes a state treats as
// ordinary text, never CR), folded to lower case when Lower is set, and moves Pos past them.
// The run gives the same result as stepping through those characters one by one.
template <typename TPlain>
static void TakeRun(std::string_view Input, int32_t& Pos, std::string& S, bool Lower, TPlain Plain) {
  // Pos is expected to stand behind the character just handled, so a state can process one
  // character by its rule and then take the ordinary ones after it in bulk.
  const size_t Start = size_t(Pos);
  size_t End = Start;
  while (End < Input.size() && Plain(uint8_t(Input[End]))) ++End;
  if (End == Start) return;
  const size_t At = S.size();
  S.append(Input.data() + Start, End - Start);
  if (Lower)
    for (size_t I = At; I < S.size(); ++I) S[I] = LowerByte(S[I]);
  Pos = int32_t(End);
}

// Shows the character that Advance would deliver, CR as LF included, but decodes from a copy of
// the position, so nothing is consumed.
int32_t TBriselTokenizer::Peek() const {
  if (size_t(FPos) >= FInput.size()) return kEof;
  const uint8_t B = uint8_t(FInput[FPos]);
  if (B < 0x80) return B == '\r' ? '\n' : B;
  int32_t P = FPos;
  return int32_t(ReadUtf8Char(FInput, P));
}

// Compares raw input bytes from FPos on, which lies behind FCurrent. A caller that already holds
// "P" therefore asks for "UBLIC".
bool TBriselTokenizer::MatchAhead(std::string_view S, bool IgnoreCase) const {
  if (FInput.size() - size_t(FPos) < S.size()) return false;
  for (size_t I = 0; I < S.size(); ++I) {
    const char A = FInput[FPos + I];
    if (IgnoreCase ? LowerByte(A) != LowerByte(S[I]) : A != S[I]) return false;
  }
  return true;
}

// Everything left from a previous tag must go, including attributes of a tag that was never
// emitted because the text ended inside it.
void TBriselTokenizer::StartNewTag(bool IsStart) {
  FTagName.clear();
  FAttrName.clear();
  FAttrValue.clear();
  FIsStartTag = IsStart;
  FSelfClosing = false;
  FAttrs.clear();
  if (!FAttrSet.empty()) FAttrSet.clear();
}

void TBriselTokenizer::StartAttr() {
  FAttrName.clear();
  FAttrValue.clear();
}

void TBriselTokenizer::FinishAttrName() { LowerInPlace(FAttrName); }

void TBriselTokenizer::FinishAttr() {
  LowerInPlace(FAttrName);
  // The name is empty when a tag goes from its name straight to "/" or ">", and no attribute is
  // added then.
  if (!FAttrName.empty()) AddAttr(FAttrName, FAttrValue);
  FAttrName.clear();
  FAttrValue.clear();
}

// Byte comparison in line: attribute names are a few bytes long, shorter than a call costs.
static bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) return false;
  return true;
}

// The first of several attributes with one name wins: x=1 followed by x=2 keeps 1. Name and Value
// may point into scratch buffers, hence the Keep on both.
void TBriselTokenizer::AddAttr(std::string_view Name, std::string_view Value) {
  if (FAttrs.size() <= kAttrSetThreshold) {
    for (const TBriselHtmlAttribute& A : FAttrs)
      if (SameText(A.Name, Name)) return;
    FAttrs.push_back({Keep(Name), Keep(Value)});
    return;
  }
  // Past the threshold a set keeps the test linear over the whole tag.
  if (FAttrSet.empty())
    for (const TBriselHtmlAttribute& A : FAttrs) FAttrSet.insert(A.Name);
  if (FAttrSet.contains(Name)) return;
  FAttrs.push_back({Keep(Name), Keep(Value)});
  // The set gets the stored name, not the parameter, whose buffer is reused for the next
  // attribute.
  FAttrSet.insert(FAttrs.back().Name);
}

// In raw-text states only the end tag that matches the last start tag counts; inside a title,
// "</b>" is text. A known name is compared through its id, because FLastStartTag is only updated
// for unknown ones.
bool TBriselTokenizer::IsAppropriateEndTag() const {
  if (FLastStartTagId != tNone) return TagNames[FLastStartTagId] == FTagName;
  return !FLastStartTag.empty() && FLastStartTag == FTagName;
}

// Called with the "&" already consumed. On success First holds a code point, Second another one or
// -1, and FPos stands behind the reference. Otherwise First is -1 and FPos is where it was, so the
// caller emits "&" and the rest is read as ordinary text.
void TBriselTokenizer::ConsumeCharRef(bool InAttribute, int32_t& First, int32_t& Second) {
  First = -1;
  Second = -1;
  const int32_t Next = Peek();
  if (Next == '#') {
    const int32_t Start = FPos;
    ++FPos;
    bool Hex = false;
    if (Peek() == 'x' || Peek() == 'X') {
      Hex = true;
      ++FPos;
    }
    auto DigitOf = [&](int32_t C) { return Hex ? HexValue(C) : (IsDigit(C) ? C - '0' : -1); };
    if (DigitOf(Peek()) < 0) {
      // No digit follows, so even the "#" and "x" are given back: "&#x;" stays as four characters
      // of text.
      FPos = Start;
      return;
    }
    uint32_t Value = 0;
    for (int D; (D = DigitOf(Peek())) >= 0; ++FPos) {
      // Value is at most 0x110000 before the step, and 16 times that plus 15 still fits into 32
      // bits.
      Value = Value * (Hex ? 16 : 10) + uint32_t(D);
      if (Value > 0x10FFFF) Value = 0x110000;  // saturate: any number of digits, no overflow
    }
    // The semicolon is optional after a number: "&#65 " gives "A" and leaves the space.
    if (Peek() == ';') ++FPos;
    First = int32_t(BriselDecodeNumericRef(Value));
    return;
  }
  if (!IsAlnum(Next)) return;
  // Named: a name closed by ";" wins, else the longest legacy name that starts the text. The
  // name is read up to kMaxRefScan + 1 characters; ";" only counts within kMaxRefScan.
  const int32_t Start = FPos;
  size_t Len = 0;
  static constexpr auto Alnum = [] {
    std::array<bool, 256> Table{};
    for (int B = 0; B < 256; ++B) Table[size_t(B)] = IsAlnum(B);
    return Table;
  }();
  const size_t Limit = std::min(FInput.size() - size_t(FPos), kMaxRefScan + 1);
  const char* const From = FInput.data() + FPos;
  while (Len < Limit && Alnum[uint8_t(From[Len])]) ++Len;
  const std::string_view Name = FInput.substr(size_t(FPos), Len);
  int32_t BestLen = 0;
  bool BestHasSemicolon = false;
  TBriselEntityData Data;
  if (Len <= kMaxRefScan && size_t(FPos) + Len < FInput.size() && FInput[size_t(FPos) + Len] == ';' &&
      BriselLookupEntity(Name, Data)) {
    BestLen = int32_t(Len) + 1;
    BestHasSemicolon = true;
  } else {
    // Tries prefixes from the longest down, at most six characters. "&notit;" is no name as a
    // whole, so "not" matches and "it;" remains as text.
    for (size_t L = std::min(Len, BriselMaxLegacyEntityLength); L > 0 && BestLen == 0; --L)
      if (BriselIsLegacyEntity(Name.substr(0, L)) && BriselLookupEntity(Name.substr(0, L), Data)) BestLen = int32_t(L);
  }
  if (BestLen > 0) {
    First = int32_t(Data.First);
    Second = Data.Second ? int32_t(Data.Second) : -1;
  }
  if (BestLen == 0) {
    FPos = Start;
    return;
  }
  FPos = Start + BestLen;
  // The attribute rule keeps query strings whole: in "?a=1&copy=2" the "=" after "copy" turns the
  // match down and the text stays. With a semicolon the reference is expanded whatever follows.
  if (InAttribute && !BestHasSemicolon) {
    const int32_t After = Peek();
    if (After == '=' || IsAlnum(After)) {
      FPos = Start;
      First = -1;
      Second = -1;
    }
  }
}

void TBriselTokenizer::AppendAttrCharRef() {
  int32_t First, Second;
  ConsumeCharRef(true, First, Second);
  if (First < 0) {
    // Only the "&" is added; the characters behind it are still unread and reach the value as
    // plain ones.
    FAttrValue += '&';
    return;
  }
  Append(FAttrValue, First);
  if (Second >= 0) Append(FAttrValue, Second);
}

void TBriselTokenizer::NewDoctype() {
  // A fresh doctype has empty identifiers and no quirks flag, so later states only need to record
  // what they find.
  FDoctypeName.clear();
  FPublicId.clear();
  FSystemId.clear();
  FForceQuirks = false;
}

// Empties Token for the next emission, keeping the capacity of its strings.
static void ResetToken(TBriselToken& Token) {
  Token.Kind = TBriselTokenKind::tkDoctype;
  Token.Name.clear();
  Token.PublicId.clear();
  Token.SystemId.clear();
  Token.ForceQuirks = false;
  Token.SelfClosing = false;
  Token.Attributes.clear();
  Token.Data.clear();
  Token.CodePoint = 0;
  Token.Tag = tNone;
}

void TBriselTokenizer::EmitChar(int32_t CodePoint, TBriselToken& Token) {
  ResetToken(Token);
  Token.Kind = TBriselTokenKind::tkCharacter;
  Token.CodePoint = CodePoint;
  // U+0000 leaves Data empty and shows only in CodePoint, where the tree builder drops or replaces
  // it. Some callers overwrite Data with a longer piece such as "</"; CodePoint is then its first
  // character.
  if (CodePoint != 0) Append(Token.Data, CodePoint);
}

// Only NextToken's rules emit tags, and NextToken has reset the token already.
void TBriselTokenizer::EmitTag(TBriselToken& Token) {
  Token.Name.assign(FTagName);
  Token.Tag = LookupTag(FTagName);
  if (FIsStartTag) {
    Token.Kind = TBriselTokenKind::tkStartTag;
    // A known name is kept as its interned form; only other names are copied.
    FLastStartTagId = Token.Tag;
    // IsAppropriateEndTag consults this string only while FLastStartTagId is tNone, so it may go
    // stale behind a known name.
    if (Token.Tag == tNone) FLastStartTag = FTagName;
  } else {
    Token.Kind = TBriselTokenKind::tkEndTag;
  }
  // The token takes the attribute list; the tag being built starts empty (with the token's old
  // buffer) at the next StartNewTag.
  Token.SelfClosing = FSelfClosing;
  Token.Attributes.swap(FAttrs);
  FAttrs.clear();
  if (!FAttrSet.empty()) FAttrSet.clear();
}

void TBriselTokenizer::EmitComment(TBriselToken& Token) {
  ResetToken(Token);
  Token.Kind = TBriselTokenKind::tkComment;
  Token.Data = std::move(FComment);
  // A moved-from string has no specified content, so it is cleared before the next comment is
  // collected.
  FComment.clear();
  LeaveStateAtEof();
}

void TBriselTokenizer::EmitDoctype(TBriselToken& Token) {
  ResetToken(Token);
  Token.Kind = TBriselTokenKind::tkDoctype;
  Token.Name = FDoctypeName;
  Token.PublicId = FPublicId;
  Token.SystemId = FSystemId;
  Token.ForceQuirks = FForceQuirks;
  LeaveStateAtEof();
}

void TBriselTokenizer::EmitEof(TBriselToken& Token) {
  ResetToken(Token);
  Token.Kind = TBriselTokenKind::tkEof;
}

// A comment or doctype cut off by the end of the text is emitted first; the same end is then read
// again in the data state and becomes the end-of-file token. Without the change of state the same
// token would be emitted again and again.
void TBriselTokenizer::LeaveStateAtEof() {
  if (FCurrent == kEof) {
    FState = lsData;
    FReconsume = true;
  }
}

// Two shortcuts come before the state machine. Both read from FPos, so they are skipped while
// FReconsume says that FCurrent is still to be handled.
bool TBriselTokenizer::NextToken(TBriselToken& Token) {
  ResetToken(Token);
  // Plain ASCII text in the data state: one character token straight away.
  if (!FReconsume && FState == lsData && size_t(FPos) < FInput.size()) {
    const uint8_t B = uint8_t(FInput[FPos]);
    if (B < 0x80 && B != '<' && B != '&' && B != '\r' && B != 0) {
      ++FPos;
      FCurrent = B;
      Token.Kind = TBriselTokenKind::tkCharacter;
      Token.CodePoint = B;
      Token.Data.assign(1, char(B));
      return true;
    }
  }
  // When ScanTag returns false it has either touched nothing, or set the state and position at
  // which the loop below goes on.
  if (!FReconsume && FState == lsData && size_t(FPos) < FInput.size() && FInput[FPos] == '<' && ScanTag(Token))
    return true;
  for (;;) {
    if (FReconsume)
      FReconsume = false;
    else
      Advance();
    // A step that returns false has only consumed or reconsumed a character; the token is not
    // complete yet.
    if (Step(Token)) return true;
  }
}

namespace {

// Byte classes of the bulk tag reader. A tag byte is one that the tag states take one by one
// without a rule of their own; a value byte likewise in an attribute value. CR counts as
// whitespace between names (it reads as LF there); NUL, CR inside values and every non-ASCII
// byte (which needs decoding) are left to the state machine.
enum : uint8_t { cbName = 1, cbSpace = 2, cbQuotedValue = 4, cbUnquotedValue = 8, cbUpper = 16 };
// NUL and the bytes from 0x80 up keep class 0, so every bulk loop stops there without a test of
// its own.
constexpr std::array<uint8_t, 256> TagByteClasses = [] {
  std::array<uint8_t, 256> Table{};
  for (int B = 1; B < 0x80; ++B) {
    const bool Space = B == '\t' || B == '\n' || B == '\f' || B == ' ' || B == '\r';
    uint8_t Class = 0;
    if (Space) Class |= cbSpace;
    // Quotes and "<" may be part of a name, as in the name states. "=" ends an attribute name;
    // after a tag name it makes ScanTag hand over to lsTagName.
    if (!Space && B != '/' && B != '>' && B != '=') Class |= cbName;
    // Both quote characters are left out because one class serves both kinds of quoted value;
    // ScanTag adds the one that is not the delimiter by itself.
    if (B != '"' && B != '\'' && B != '&' && B != '\r') Class |= cbQuotedValue;
    if (!Space && B != '&' && B != '>') Class |= cbUnquotedValue;
    if (B >= 'A' && B <= 'Z') Class |= cbUpper;
    Table[size_t(B)] = Class;
  }
  return Table;
}();

bool IsTagByte(char C, uint8_t Class) { return (TagByteClasses[uint8_t(C)] & Class) != 0; }

// ASCII upper-case letters of W folded to lower case; every byte of W must be below 0x80. A byte
// gains 0x20 when it is at least 'A' (adding 0x3F sets its top bit) and not above 'Z' (adding 0x25
// leaves it clear); no sum carries into the next byte.
constexpr uint64_t LowerAsciiWord(uint64_t W) {
  constexpr uint64_t Ones = 0x0101010101010101ull;
  // "A" is 0x41 + 0x3F = 0x80, top bit set; "Z" is 0x5A + 0x25 = 0x7F, still clear, while "["
  // reaches 0x80 and drops out. Shifting the marks right by two turns 0x80 into the 0x20 to add.
  const uint64_t Upper = (W + 0x3F * Ones) & ~(W + 0x25 * Ones) & (0x80 * Ones);
  return W | (Upper >> 2);
}

// LookupTag for the Size name bytes at Name (ASCII, as the bulk reader takes them), folded to
// lower case when Lower is set. When 16 bytes from Name lie in the buffer (Avail of them), the
// name is read as two whole words and the bytes past it are masked.
uint8_t LookupTagBytes(const char* Name, size_t Size, size_t Avail, bool Lower) {
  if (Size == 0 || Size > kMaxTagLength) return tNone;
  // Close to the end of the input fewer than 16 bytes remain, and the bytewise packing is used so
  // that no read passes the buffer.
  TPackedTag P = std::endian::native == std::endian::little && Avail >= 16 ? PackTagWords(Name, Size)
                                                                            : PackTag(Name, Size);
  if (Lower) {
    P.Low = LowerAsciiWord(P.Low);
    P.High = LowerAsciiWord(P.High & ~(uint64_t(0xFF) << 56)) | (uint64_t(Size) << 56);
  }
  return FindPackedTag(P);
}

}  // namespace

// Reads a tag as the tag states would, a run of bytes at a time. Names and values that need no
// change stay views into the input. At any byte the bulk loops do not handle, the partial tag
// goes to the state machine: FState, FPos and the pending name and value are then exactly what
// stepping through the same bytes would have left.
bool TBriselTokenizer::ScanTag(TBriselToken& Token) {
  const char* const In = FInput.data();
  const size_t Size = FInput.size();
  // P is a local position; FPos moves only on success or when the tag is handed over.
  size_t P = size_t(FPos) + 1;
  bool IsStart = true;
  if (P < Size && In[P] == '/') {
    IsStart = false;
    ++P;
  }
  // Comments, doctypes, "</>" and a stray "<" end here before any member is changed, so the state
  // machine starts at the "<" as if this had not run.
  if (P >= Size || !IsAlpha(uint8_t(In[P]))) return false;
  // StartNewTag, less the strings that this reader sets before it reads them.
  FIsStartTag = IsStart;
  FSelfClosing = false;
  FAttrs.clear();
  if (!FAttrSet.empty()) FAttrSet.clear();
  size_t Start = P;
  uint8_t NameClasses = 0;
  // The classes of all name bytes are ored together, so one test afterwards tells whether the name
  // needs folding at all.
  for (uint8_t Class; P < Size && ((Class = TagByteClasses[uint8_t(In[P])]) & cbName) != 0; ++P) NameClasses |= Class;
  const bool UpperName = (NameClasses & cbUpper) != 0;
  const std::string_view TagName(In + Start, P - Start);
  const uint8_t NameTag = LookupTagBytes(TagName.data(), TagName.size(), Size - Start, UpperName);

  std::string_view Name;  // the pending attribute
  std::string_view Value;
  // Hands the rest of the tag to the state machine in State at byte At.
  auto Leave = [&](TBriselLexState State, size_t At, bool Pending) {
    FTagName.assign(TagName);
    if (UpperName) LowerInPlace(FTagName);
    if (!Pending) {
      FAttrName.clear();
      FAttrValue.clear();
    } else {
      if (Name.data() != FAttrName.data()) FAttrName.assign(Name);
      if (Value.data() != FAttrValue.data()) FAttrValue.assign(Value);
    }
    FState = State;
    FPos = int32_t(At);
    return false;
  };
  // A value with character references is built in FAttrValue; ConsumeCharRef reads from FPos.
  auto CharRef = [&](size_t& At) {
    if (Value.data() != FAttrValue.data()) FAttrValue.assign(Value);
    FPos = int32_t(At + 1);
    AppendAttrCharRef();
    At = size_t(FPos);
    Value = FAttrValue;
  };
  // As long as no reference occurred the value is one stretch of input from Start, so it is enough
  // to extend the view to To. Once the value lives in FAttrValue, each run has to be appended
  // there.
  auto AppendRun = [&](size_t From, size_t To) {
    if (Value.data() == FAttrValue.data()) {
      FAttrValue.append(In + From, To - From);
      Value = FAttrValue;
    } else {
      Value = std::string_view(In + Start, To - Start);
    }
  };

  // End of input, "=", NUL or a non-ASCII byte after the name: the tag name state carries on with
  // the name read so far.
  if (P >= Size || !(IsTagByte(In[P], cbSpace) || In[P] == '/' || In[P] == '>')) return Leave(lsTagName, P, false);
  size_t After;  // the tag ends before this byte
  bool SelfClosing = false;
  for (;;) {
    // Before an attribute name.
    while (P < Size && IsTagByte(In[P], cbSpace)) ++P;
    // The text ends inside the tag. The state machine reports the end of file from there, and the
    // tag is never emitted.
    if (P >= Size) return Leave(lsBeforeAttributeName, P, false);
    if (In[P] == '>') {
      After = P + 1;
      break;
    }
    if (In[P] == '/') {
      if (P + 1 < Size && In[P + 1] == '>') {
        After = P + 2;
        SelfClosing = true;
        break;
      }
      ++P;  // the self-closing state reconsumes anything else before an attribute name
      continue;
    }
    // A leading "=" needs the rule that makes it part of a name. For NUL and non-ASCII bytes the
    // name state can start directly, as the cleared name equals what the state before it would
    // leave.
    if (!IsTagByte(In[P], cbName)) return Leave(In[P] == '=' ? lsBeforeAttributeName : lsAttributeName, P, false);
    // The attribute name.
    Start = P;
    uint8_t Classes = 0;
    for (uint8_t Class; P < Size && ((Class = TagByteClasses[uint8_t(In[P])]) & cbName) != 0; ++P) Classes |= Class;
    Name = std::string_view(In + Start, P - Start);
    if ((Classes & cbUpper) != 0) {
      // Folded names live in FAttrName until AddAttr copies them to the arena; a name without
      // capitals stays a view of the input.
      FAttrName.assign(Name);
      LowerInPlace(FAttrName);
      Name = FAttrName;
    }
    FAttrValue.clear();
    Value = {};
    if (P < Size && IsTagByte(In[P], cbSpace)) {
      while (P < Size && IsTagByte(In[P], cbSpace)) ++P;
      if (P >= Size) return Leave(lsAfterAttributeName, P, true);
      // Something other than "=" follows the blanks, so the attribute has no value: in "<a x y=1>"
      // x gets an empty one and y is read in the next round.
      if (In[P] != '=') {
        AddAttr(Name, Value);
        continue;  // "/", ">" or the next name
      }
    }
    if (P >= Size) return Leave(lsAttributeName, P, true);
    if (In[P] == '/' || In[P] == '>') {
      AddAttr(Name, Value);
      continue;
    }
    if (In[P] != '=') return Leave(lsAttributeName, P, true);
    // Before the value.
    ++P;
    while (P < Size && IsTagByte(In[P], cbSpace)) ++P;
    if (P >= Size) return Leave(lsBeforeAttributeValue, P, true);
    // "<a x=>" ends the tag with an empty value.
    if (In[P] == '>') {
      AddAttr(Name, Value);
      After = P + 1;
      break;
    }
    if (In[P] == '"' || In[P] == '\'') {
      const char Quote = In[P];
      const TBriselLexState State = Quote == '"' ? lsAttributeValueDoubleQuoted : lsAttributeValueSingleQuoted;
      Start = ++P;
      for (;;) {
        // A quoted value is read in runs that stop at a reference, at the other kind of quote or
        // at the end of the loop's business: the delimiter, CR, NUL, a non-ASCII byte or the end
        // of the input.
        const size_t RunStart = P;
        while (P < Size && IsTagByte(In[P], cbQuotedValue)) ++P;
        AppendRun(RunStart, P);
        if (P < Size && In[P] == '&') {
          CharRef(P);
          continue;
        }
        if (P < Size && In[P] == (Quote == '"' ? '\'' : '"')) {
          AppendRun(P, P + 1);
          ++P;
          continue;
        }
        break;
      }
      // Only the delimiter closes the value here. At anything else the quoted state takes over
      // with the value so far pending.
      if (P >= Size || In[P] != Quote) return Leave(State, P, true);
      ++P;
      AddAttr(Name, Value);
      // After the closing quote.
      if (P >= Size) return Leave(lsAfterAttributeValueQuoted, P, false);
      continue;  // whitespace, "/" and ">" are read before the next name; anything else starts one
    }
    // Start moves to the first byte of the value, because AppendRun measures its view from there.
    Start = P;
    for (;;) {
      const size_t RunStart = P;
      while (P < Size && IsTagByte(In[P], cbUnquotedValue)) ++P;
      AppendRun(RunStart, P);
      if (P < Size && In[P] == '&') {
        CharRef(P);
        continue;
      }
      break;
    }
    // An unquoted value ends at whitespace or ">" only; a "/" belongs to it, so in "<a x=b/>" the
    // value is "b/" and the tag is not self-closing.
    if (P >= Size || !(IsTagByte(In[P], cbSpace) || In[P] == '>')) return Leave(lsAttributeValueUnquoted, P, true);
    AddAttr(Name, Value);
    if (In[P] == '>') {
      After = P + 1;
      break;
    }
  }
  FState = lsData;
  FPos = int32_t(After);
  // Leaves FCurrent as the last step of the state machine would have.
  FCurrent = '>';
  Token.Kind = IsStart ? TBriselTokenKind::tkStartTag : TBriselTokenKind::tkEndTag;
  Token.Tag = NameTag;
  // The token is empty since NextToken reset it.
  if (NameTag == tNone || !FInternedNamesOnly) {
    Token.Name.append(TagName);
    if (UpperName) LowerInPlace(Token.Name);
  }
  if (IsStart) {
    FLastStartTagId = NameTag;
    if (NameTag == tNone) FLastStartTag = Token.Name;
  }
  Token.SelfClosing = SelfClosing;
  // The two lists trade buffers, so the capacity of the token's old list serves the next tag.
  Token.Attributes.swap(FAttrs);
  FAttrs.clear();
  if (!FAttrSet.empty()) FAttrSet.clear();
  return true;
}

std::string_view TBriselTokenizer::TakeTextRun() {
  // The escaped script states are not in this list, because a "-" has a meaning there. A character
  // waiting to be reconsumed would be skipped by a run, so it rules the shortcut out too.
  if (FReconsume || (FState != lsData && FState != lsRcdata && FState != lsRawtext && FState != lsScriptData &&
                     FState != lsPlaintext))
    return {};
  // In each of these states such a byte is emitted as it is and the state stays.
  static constexpr auto Plain = [] {
    std::array<bool, 256> Table{};
    for (int B = 1; B < 0x80; ++B) Table[size_t(B)] = B != '<' && B != '&' && B != '\r';
    return Table;
  }();
  const size_t Start = size_t(FPos);
  size_t End = Start;
  while (End < FInput.size() && Plain[uint8_t(FInput[End])]) ++End;
  if (End == Start) return {};
  FPos = int32_t(End);
  // Keeps FCurrent at the last byte taken, as stepping would.
  FCurrent = uint8_t(FInput[End - 1]);
  return FInput.substr(Start, End - Start);
}

// The result is a view of the input or of FRefText, which the next call overwrites, so it has to
// be used before then. Only data and RCDATA know references; elsewhere the result is empty.
std::string_view TBriselTokenizer::TakeCharRef() {
  if (FReconsume || (FState != lsData && FState != lsRcdata) || size_t(FPos) >= FInput.size() || FInput[FPos] != '&')
    return {};
  const int32_t At = FPos++;
  FCurrent = '&';
  int32_t First, Second;
  ConsumeCharRef(false, First, Second);
  // Not a reference: the "&" itself is the text, taken as a view of the input, and the characters
  // behind it are still unread.
  if (First < 0) return FInput.substr(size_t(At), 1);
  size_t Size = EncodeUtf8(First, FRefText);
  if (Second >= 0) Size += EncodeUtf8(Second, FRefText + Size);
  return {FRefText, Size};
}

std::string_view TBriselTokenizer::TakeWhitespaceBeforeTag() {
  if (FReconsume || FState != lsData) return {};
  const size_t Start = size_t(FPos), Size = FInput.size();
  size_t End = Start;
  while (End < Size && (FInput[End] == ' ' || FInput[End] == '\n' || FInput[End] == '\t' || FInput[End] == '\f')) ++End;
  if (End == Start || End + 2 >= Size || FInput[End] != '<') return {};
  const size_t Name = FInput[End + 1] == '/' ? End + 2 : End + 1;
  // The "<" must be followed by a letter, or by "/" and a letter. A comment or a stray "<" would
  // not produce a tag, and table text would go on after it.
  if (Name >= Size || !IsAlpha(uint8_t(FInput[Name]))) return {};
  FPos = int32_t(End);
  FCurrent = uint8_t(FInput[End - 1]);
  return FInput.substr(Start, End - Start);
}

// Shared by RCDATA, raw text and both kinds of script text. A letter after "</" starts a candidate
// end tag; otherwise "</" is emitted as text and the current character is read again in the Text
// state.
bool TBriselTokenizer::EndTagOpenRule(TBriselLexState NameState, TBriselLexState Text, TBriselToken& Token) {
  if (IsAlpha(FCurrent)) {
    StartNewTag(false);
    FState = NameState;
    FReconsume = true;
    return false;
  }
  EmitChar('<', Token);
  Token.Data = "</";
  FState = Text;
  FReconsume = true;
  return true;
}

// The name is collected twice: in lower case for the comparison and as written in FTempBuffer. If
// the tag turns out not to match, the text comes back unchanged: in a title "</B>" yields "</B",
// and ">" is read again as text.
bool TBriselTokenizer::EndTagNameRule(TBriselLexState Text, TBriselToken& Token) {
  const int32_t C = FCurrent;
  if (IsWhitespace(C) && IsAppropriateEndTag()) {
    FState = lsBeforeAttributeName;
    return false;
  }
  if (C == '/' && IsAppropriateEndTag()) {
    FState = lsSelfClosingStartTag;
    return false;
  }
  if (C == '>' && IsAppropriateEndTag()) {
    FState = lsData;
    EmitTag(Token);
    return true;
  }
  if (IsAlpha(C)) {
    FTagName += char(ToLower(C));
    FTempBuffer += char(C);
    return false;
  }
  EmitChar('<', Token);
  // One character token carries the whole rejected piece, with "<" as its CodePoint.
  Token.Data = "</" + FTempBuffer;
  FState = Text;
  FReconsume = true;
  return true;
}

// One rule of the current state for FCurrent. Each case follows the standard's state of the same
// name; "reconsume" sets FReconsume so the next step sees the same character in the new state.
bool TBriselTokenizer::Step(TBriselToken& Token) {
  const int32_t C = FCurrent;
  auto Reconsume = [&](TBriselLexState S) {
    FState = S;
    FReconsume = true;
    return false;
  };
  // Go consumes the current character, while Reconsume keeps it for the next state. Both return
  // false, as no token is ready.
  auto Go = [&](TBriselLexState S) {
    FState = S;
    return false;
  };
  auto Char = [&](int32_t Cp) {
    EmitChar(Cp, Token);
    return true;
  };
  auto GoChar = [&](TBriselLexState S, int32_t Cp) {
    FState = S;
    EmitChar(Cp, Token);
    return true;
  };
  auto Eof = [&] {
    EmitEof(Token);
    return true;
  };
  auto Tag = [&] {
    FState = lsData;
    EmitTag(Token);
    return true;
  };
  // At the end of the text the state is left alone here, since EmitComment sets it through
  // LeaveStateAtEof; on any other ending the data state follows.
  auto Comment = [&] {
    if (C != kEof) FState = lsData;
    EmitComment(Token);
    return true;
  };
  auto Doctype = [&] {
    if (C != kEof) FState = lsData;
    EmitDoctype(Token);
    return true;
  };
  auto QuirkyDoctype = [&] {
    FForceQuirks = true;
    return Doctype();
  };
  // A reference to two code points still makes one token: CodePoint holds the first, Data the
  // bytes of both.
  auto CharRef = [&] {
    int32_t First, Second;
    ConsumeCharRef(false, First, Second);
    if (First < 0) return Char('&');
    EmitChar(First, Token);
    if (Second >= 0) Append(Token.Data, Second);
    return true;
  };
  auto AttrCharRef = [&] {
    AppendAttrCharRef();
    return false;
  };
  // U+0000 becomes U+FFFD in names, values, comments and identifiers, so none of them contains a
  // NUL.
  auto AppendNulSafe = [](std::string& S, int32_t Cp) { Append(S, Cp == 0 ? kReplacement : Cp); };
  auto NulSafe = [](int32_t Cp) { return Cp == 0 ? kReplacement : Cp; };
  // Text states with nothing but "<" (and "&" for RCDATA) special.
  auto RawText = [&](TBriselLexState LessThan) {
    if (C == '<') return Go(LessThan);
    if (C == kEof) return Eof();
    return Char(NulSafe(C));
  };
  auto DoctypeQuote = [&](std::string& Id, TBriselLexState DoubleQ, TBriselLexState SingleQ) {
    Id.clear();
    return Go(C == '"' ? DoubleQ : SingleQ);
  };
  // A ">" inside an open identifier ends the doctype early with the quirks flag set, and so does
  // the end of the text.
  auto DoctypeId = [&](std::string& Id, int32_t Quote, TBriselLexState After) {
    if (C == Quote) return Go(After);
    if (C == '>') return QuirkyDoctype();
    if (C == kEof) return QuirkyDoctype();
    AppendNulSafe(Id, C);
    return false;
  };
  auto AttrValueQuoted = [&](int32_t Quote) {
    if (C == Quote) {
      FinishAttr();
      return Go(lsAfterAttributeValueQuoted);
    }
    if (C == '&') return AttrCharRef();
    if (C == kEof) return Eof();
    // The current character goes through the general rule, and the run behind it is taken in bulk.
    // The run stops before CR, NUL and non-ASCII bytes, which need Advance to normalize or decode
    // them.
    AppendNulSafe(FAttrValue, C);
    TakeRun(FInput, FPos, FAttrValue, false,
            [Quote](uint8_t B) { return B < 0x80 && B != Quote && B != '&' && B != '\r' && B != 0; });
    return false;
  };
  // In plain escaped text the "<" is held back until the next character shows what it starts. In
  // double-escaped text it can go out at once (EmitLessThan), because there it is text in any
  // case.
  auto ScriptEscapedText = [&](TBriselLexState Text, TBriselLexState Dash, TBriselLexState LessThan, bool EmitLessThan) {
    if (C == '-') return GoChar(Dash, '-');
    if (C == '<') {
      if (EmitLessThan) return GoChar(LessThan, '<');
      return Go(LessThan);
    }
    if (C == kEof) return Eof();
    return GoChar(Text, NulSafe(C));
  };
  auto ScriptEscapedDashDash = [&](TBriselLexState Text, TBriselLexState LessThan, bool EmitLessThan) {
    if (C == '-') return Char('-');
    if (C == '>') return GoChar(lsScriptData, '>');
    // FState stands in for the dash state, which is not reached here since "-" has been handled
    // above.
    return ScriptEscapedText(Text, FState, LessThan, EmitLessThan);
  };
  // The double-escape start and end states: "script" as the word switches between escaped and
  // double-escaped script text.
  auto DoubleEscapeSwitch = [&](TBriselLexState IfScript, TBriselLexState Otherwise) {
    if (IsWhitespace(C) || C == '/' || C == '>') {
      // The word is compared in lower case on a copy, so "SCRIPT" counts as well. Its characters
      // have been emitted one by one while it was collected.
      std::string Word = FTempBuffer;
      LowerInPlace(Word);
      return GoChar(Word == "script" ? IfScript : Otherwise, C);
    }
    if (IsAlpha(C)) {
      FTempBuffer += char(C);
      return Char(C);
    }
    return Reconsume(Otherwise);
  };

  switch (FState) {
    case lsData:
      if (C == '&') return CharRef();
      if (C == '<') return Go(lsTagOpen);
      if (C == kEof) return Eof();
      // U+0000 passes through as it is in the data state: body rules drop it and foreign content
      // replaces it. The raw-text states replace it here.
      return Char(C);
    case lsRcdata:
      if (C == '&') return CharRef();
      return RawText(lsRcdataLessThanSign);
    case lsRawtext:
      return RawText(lsRawtextLessThanSign);
    case lsScriptData:
      return RawText(lsScriptDataLessThanSign);
    case lsPlaintext:
      if (C == kEof) return Eof();
      return Char(NulSafe(C));
    case lsTagOpen:
      // The "!" is not part of what follows: the next state ignores FCurrent and looks at the
      // input behind it.
      if (C == '!') return Reconsume(lsMarkupDeclarationOpen);
      if (C == '/') return Go(lsEndTagOpen);
      if (IsAlpha(C)) {
        StartNewTag(true);
        return Reconsume(lsTagName);
      }
      // Reconsumed, so that the "?" becomes the first character of the comment.
      if (C == '?') {
        FComment.clear();
        return Reconsume(lsBogusComment);
      }
      // "a < b" arrives here: "<" is emitted as text, and the blank is read again in the data
      // state.
      FState = lsData;
      FReconsume = true;
      return Char('<');
    case lsEndTagOpen:
      if (IsAlpha(C)) {
        StartNewTag(false);
        return Reconsume(lsTagName);
      }
      // "</>" disappears without a token.
      if (C == '>') return Go(lsData);
      if (C == kEof) {
        EmitChar('<', Token);
        Token.Data = "</";
        LeaveStateAtEof();
        return true;
      }
      FComment.clear();
      return Reconsume(lsBogusComment);
    case lsTagName:
      if (IsWhitespace(C)) return Go(lsBeforeAttributeName);
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      if (C == kEof) return Eof();
      AppendNulSafe(FTagName, ToLower(C));
      // The set is deliberately narrow (letters, digits, "-", ":", "_"); other name characters
      // just take another step each.
      TakeRun(FInput, FPos, FTagName, true, [](uint8_t B) { return IsAlnum(B) || B == '-' || B == ':' || B == '_'; });
      return false;
    case lsRcdataLessThanSign:
    case lsRawtextLessThanSign: {
      // Read before the state changes; both kinds share the rule and differ only in the states
      // they go to.
      const bool Rc = FState == lsRcdataLessThanSign;
      if (C == '/') {
        FTempBuffer.clear();
        return Go(Rc ? lsRcdataEndTagOpen : lsRawtextEndTagOpen);
      }
      FState = Rc ? lsRcdata : lsRawtext;
      FReconsume = true;
      return Char('<');
    }
    case lsRcdataEndTagOpen: return EndTagOpenRule(lsRcdataEndTagName, lsRcdata, Token);
    case lsRcdataEndTagName: return EndTagNameRule(lsRcdata, Token);
    case lsRawtextEndTagOpen: return EndTagOpenRule(lsRawtextEndTagName, lsRawtext, Token);
    case lsRawtextEndTagName: return EndTagNameRule(lsRawtext, Token);
    case lsScriptDataLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return Go(lsScriptDataEndTagOpen);
      }
      // "<!" may open an escaped section, which needs "--" right behind it; the next two states
      // test the dashes and fall back to plain script text.
      if (C == '!') {
        FState = lsScriptDataEscapeStart;
        EmitChar('<', Token);
        Token.Data = "<!";
        return true;
      }
      FState = lsScriptData;
      FReconsume = true;
      return Char('<');
    case lsScriptDataEndTagOpen: return EndTagOpenRule(lsScriptDataEndTagName, lsScriptData, Token);
    case lsScriptDataEndTagName: return EndTagNameRule(lsScriptData, Token);
    case lsScriptDataEscapeStart:
      if (C == '-') return GoChar(lsScriptDataEscapeStartDash, '-');
      return Reconsume(lsScriptData);
    case lsScriptDataEscapeStartDash:
      if (C == '-') return GoChar(lsScriptDataEscapedDashDash, '-');
      return Reconsume(lsScriptData);
    case lsScriptDataEscaped:
      return ScriptEscapedText(lsScriptDataEscaped, lsScriptDataEscapedDash, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedDash:
      return ScriptEscapedText(lsScriptDataEscaped, lsScriptDataEscapedDashDash, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedDashDash:
      return ScriptEscapedDashDash(lsScriptDataEscaped, lsScriptDataEscapedLessThanSign, false);
    case lsScriptDataEscapedLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return Go(lsScriptDataEscapedEndTagOpen);
      }
      // A letter after "<" in escaped text may spell "script". After "<!-- <script" an end tag no
      // longer closes the element until the inner "</script" has been passed.
      if (IsAlpha(C)) {
        FTempBuffer.clear();
        FState = lsScriptDataDoubleEscapeStart;
        FReconsume = true;
        return Char('<');
      }
      FState = lsScriptDataEscaped;
      FReconsume = true;
      return Char('<');
    case lsScriptDataEscapedEndTagOpen:
      return EndTagOpenRule(lsScriptDataEscapedEndTagName, lsScriptDataEscaped, Token);
    case lsScriptDataEscapedEndTagName: return EndTagNameRule(lsScriptDataEscaped, Token);
    case lsScriptDataDoubleEscapeStart: return DoubleEscapeSwitch(lsScriptDataDoubleEscaped, lsScriptDataEscaped);
    case lsScriptDataDoubleEscaped:
      return ScriptEscapedText(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDash,
                               lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedDash:
      return ScriptEscapedText(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDashDash,
                               lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedDashDash:
      return ScriptEscapedDashDash(lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedLessThanSign, true);
    case lsScriptDataDoubleEscapedLessThanSign:
      if (C == '/') {
        FTempBuffer.clear();
        return GoChar(lsScriptDataDoubleEscapeEnd, '/');
      }
      // A "<" without a "/" needs no further action: it was already emitted when this state was
      // entered.
      return Reconsume(lsScriptDataDoubleEscaped);
    case lsScriptDataDoubleEscapeEnd: return DoubleEscapeSwitch(lsScriptDataEscaped, lsScriptDataDoubleEscaped);
    case lsBeforeAttributeName:
      if (IsWhitespace(C)) return false;
      // Reached with no name pending, FinishAttr adds nothing there, so the next state only
      // decides how the tag goes on.
      if (C == '/' || C == '>' || C == kEof) return Reconsume(lsAfterAttributeName);
      StartAttr();
      // A "=" in first place belongs to the name: "<a =x>" has an attribute called "=x".
      if (C == '=') {
        FAttrName = "=";
        return Go(lsAttributeName);
      }
      return Reconsume(lsAttributeName);
    case lsAttributeName:
      if (IsWhitespace(C) || C == '/' || C == '>' || C == kEof) {
        FinishAttrName();
        return Reconsume(lsAfterAttributeName);
      }
      if (C == '=') {
        FinishAttrName();
        return Go(lsBeforeAttributeValue);
      }
      AppendNulSafe(FAttrName, ToLower(C));
      TakeRun(FInput, FPos, FAttrName, true, [](uint8_t B) { return IsAlnum(B) || B == '-' || B == ':' || B == '_'; });
      return false;
    case lsAfterAttributeName:
      if (IsWhitespace(C)) return false;
      if (C == '=') return Go(lsBeforeAttributeValue);
      if (C == kEof) return Eof();
      // Another character than "=" settles that the attribute has no value, so it is stored before
      // the next one starts.
      FinishAttr();
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      StartAttr();
      return Reconsume(lsAttributeName);
    case lsBeforeAttributeValue:
      if (IsWhitespace(C)) return false;
      if (C == '"') return Go(lsAttributeValueDoubleQuoted);
      if (C == '\'') return Go(lsAttributeValueSingleQuoted);
      // "x=" directly before ">" stores an empty value and still emits the tag.
      if (C == '>') {
        FinishAttr();
        return Tag();
      }
      return Reconsume(lsAttributeValueUnquoted);
    case lsAttributeValueDoubleQuoted: return AttrValueQuoted('"');
    case lsAttributeValueSingleQuoted: return AttrValueQuoted('\'');
    case lsAttributeValueUnquoted:
      if (IsWhitespace(C)) {
        FinishAttr();
        return Go(lsBeforeAttributeName);
      }
      if (C == '&') return AttrCharRef();
      if (C == '>') {
        FinishAttr();
        return Tag();
      }
      if (C == kEof) return Eof();
      AppendNulSafe(FAttrValue, C);
      TakeRun(FInput, FPos, FAttrValue, false, [](uint8_t B) {
        return B < 0x80 && !IsWhitespace(B) && B != '&' && B != '>' && B != '\r' && B != 0;
      });
      return false;
    case lsAfterAttributeValueQuoted:
      if (IsWhitespace(C)) return Go(lsBeforeAttributeName);
      if (C == '/') return Go(lsSelfClosingStartTag);
      if (C == '>') return Tag();
      if (C == kEof) return Eof();
      // No blank between a closing quote and the next name: the character is read again as the
      // start of an attribute.
      return Reconsume(lsBeforeAttributeName);
    case lsSelfClosingStartTag:
      if (C == '>') {
        FSelfClosing = true;
        return Tag();
      }
      if (C == kEof) return Eof();
      // A "/" that is not followed by ">" has no effect, and the attributes go on after it.
      return Reconsume(lsBeforeAttributeName);
    case lsBogusComment:
      if (C == '>' || C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      return false;
    case lsMarkupDeclarationOpen:
      FComment.clear();
      // "--", "DOCTYPE" in any case and "[CDATA[" are looked up behind the "!". Whatever else
      // follows is collected as a comment.
      if (MatchAhead("--", false)) {
        ConsumeAhead(2);
        return Go(lsCommentStart);
      }
      if (MatchAhead("DOCTYPE", true)) {
        ConsumeAhead(7);
        return Go(lsDoctype);
      }
      // Depends on the flag the tree builder sets after each token. In HTML content the same
      // characters become a comment that begins with "[CDATA[".
      if (FForeignContext && MatchAhead("[CDATA[", false)) {
        ConsumeAhead(7);
        return Go(lsCdataSection);
      }
      return Go(lsBogusComment);
    case lsCommentStart:
      if (C == '-') return Go(lsCommentStartDash);
      if (C == '>' || C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      return Go(lsComment);
    case lsCommentStartDash:
    case lsCommentEndDash:
      if (C == '-') return Go(lsCommentEnd);
      // "<!-->" and "<!--->" are complete, empty comments. Later on a single dash before ">" does
      // not end the comment, hence the test of the state.
      if ((C == '>' && FState == lsCommentStartDash) || C == kEof) return Comment();
      FComment += '-';
      return Reconsume(lsComment);
    case lsComment:
      if (C == '-') return Go(lsCommentEndDash);
      if (C == kEof) return Comment();
      AppendNulSafe(FComment, C);
      TakeRun(FInput, FPos, FComment, false, [](uint8_t B) { return B < 0x80 && B != '-' && B != '\r' && B != 0; });
      return false;
    case lsCommentEnd:
      if (C == '>' || C == kEof) return Comment();
      if (C == '!') return Go(lsCommentEndBang);
      if (C == '-') {
        // With three dashes or more, each further one belongs to the text: "<!--a--->" gives "a-".
        FComment += '-';
        return false;
      }
      FComment += "--";
      return Reconsume(lsComment);
    case lsCommentEndBang:
      if (C == '>' || C == kEof) return Comment();
      // "--!" without ">" was ordinary text after all, so it is put back before going on.
      FComment += "--!";
      if (C == '-') return Go(lsCommentEndDash);
      return Reconsume(lsComment);
    case lsDoctype:
      if (IsWhitespace(C)) return Go(lsBeforeDoctypeName);
      if (C == kEof) {
        // The text ended right after the keyword, so the fields of an earlier doctype are cleared
        // before the token is filled.
        NewDoctype();
        return QuirkyDoctype();
      }
      return Reconsume(lsBeforeDoctypeName);
    case lsBeforeDoctypeName:
      if (IsWhitespace(C)) return false;
      NewDoctype();
      if (C == '>' || C == kEof) return QuirkyDoctype();
      AppendNulSafe(FDoctypeName, ToLower(C));
      return Go(lsDoctypeName);
    case lsDoctypeName:
      if (IsWhitespace(C)) return Go(lsAfterDoctypeName);
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      AppendNulSafe(FDoctypeName, ToLower(C));
      return false;
    case lsAfterDoctypeName:
      if (IsWhitespace(C)) return false;
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      // FCurrent already holds the first letter, so the rest of the keyword is matched behind it.
      if ((C == 'p' || C == 'P') && MatchAhead("UBLIC", true)) {
        ConsumeAhead(5);
        return Go(lsAfterDoctypePublicKeyword);
      }
      if ((C == 's' || C == 'S') && MatchAhead("YSTEM", true)) {
        ConsumeAhead(5);
        return Go(lsAfterDoctypeSystemKeyword);
      }
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsAfterDoctypePublicKeyword:
    case lsBeforeDoctypePublicIdentifier:
      // The two states differ only in whether a blank has been seen; blanks after the first change
      // nothing.
      if (IsWhitespace(C))
        return FState == lsAfterDoctypePublicKeyword ? Go(lsBeforeDoctypePublicIdentifier) : false;
      if (C == '"' || C == '\'')
        return DoctypeQuote(FPublicId, lsDoctypePublicIdentifierDoubleQuoted, lsDoctypePublicIdentifierSingleQuoted);
      if (C == '>' || C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsDoctypePublicIdentifierDoubleQuoted: return DoctypeId(FPublicId, '"', lsAfterDoctypePublicIdentifier);
    case lsDoctypePublicIdentifierSingleQuoted: return DoctypeId(FPublicId, '\'', lsAfterDoctypePublicIdentifier);
    case lsAfterDoctypePublicIdentifier:
    case lsBetweenDoctypePublicAndSystemIdentifiers:
      if (IsWhitespace(C))
        return FState == lsAfterDoctypePublicIdentifier ? Go(lsBetweenDoctypePublicAndSystemIdentifiers) : false;
      if (C == '>') return Doctype();
      if (C == '"' || C == '\'')
        return DoctypeQuote(FSystemId, lsDoctypeSystemIdentifierDoubleQuoted, lsDoctypeSystemIdentifierSingleQuoted);
      if (C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsAfterDoctypeSystemKeyword:
    case lsBeforeDoctypeSystemIdentifier:
      if (IsWhitespace(C))
        return FState == lsAfterDoctypeSystemKeyword ? Go(lsBeforeDoctypeSystemIdentifier) : false;
      if (C == '"' || C == '\'')
        return DoctypeQuote(FSystemId, lsDoctypeSystemIdentifierDoubleQuoted, lsDoctypeSystemIdentifierSingleQuoted);
      if (C == '>' || C == kEof) return QuirkyDoctype();
      FForceQuirks = true;
      return Go(lsBogusDoctype);
    case lsDoctypeSystemIdentifierDoubleQuoted: return DoctypeId(FSystemId, '"', lsAfterDoctypeSystemIdentifier);
    case lsDoctypeSystemIdentifierSingleQuoted: return DoctypeId(FSystemId, '\'', lsAfterDoctypeSystemIdentifier);
    case lsAfterDoctypeSystemIdentifier:
      if (IsWhitespace(C)) return false;
      if (C == '>') return Doctype();
      if (C == kEof) return QuirkyDoctype();
      // Trailing characters after a complete system identifier are skipped without setting the
      // quirks flag, unlike the other ways into lsBogusDoctype.
      return Go(lsBogusDoctype);
    case lsBogusDoctype:
      if (C == '>' || C == kEof) return Doctype();
      return false;
    case lsCdataSection:
      if (C == kEof) {
        FState = lsData;
        return Eof();
      }
      // Tested at every "]": in "a]]]>" the first one sees "]]" ahead and is text, the second one
      // sees "]>" and closes the section.
      if (C == ']' && MatchAhead("]>", false)) {
        ConsumeAhead(2);
        return Go(lsData);
      }
      return Char(C);
  }
  return Eof();
}

// ---------------------------------------------------------------------------------------------
// Node tree

size_t TBriselHtmlNodeList::size() const {
  // Counted by walking the siblings, so a loop that asks for it each round is quadratic.
  size_t Count = 0;
  for (const TBriselHtmlNode* N = FFirst; N; N = N->FNextSibling) ++Count;
  return Count;
}

// Walks from the first child, so going through all children by index costs quadratic time;
// following the sibling links does not.
TBriselHtmlNode* TBriselHtmlNodeList::operator[](size_t Index) const {
  TBriselHtmlNode* N = FFirst;
  for (; Index > 0 && N; --Index) N = N->FNextSibling;
  assert(N && "child index in range");
  return N;
}

void TBriselHtmlNode::operator delete(TBriselHtmlNode* Node, std::destroying_delete_t) {
  // Lets unique_ptr hold arena nodes: deleting one does nothing. Only heap nodes and the root that
  // owns an arena get past this line.
  if (Node->Arena() && !Node->FOwnsArena) return;  // the arena frees it with the rest of its tree
  Node->~TBriselHtmlNode();
  ::operator delete(static_cast<void*>(Node));
}

TBriselHtmlNode::~TBriselHtmlNode() {
  if (FOwnsArena) {
    // The nodes below are in the arena and hold nothing outside it, so they go with it and the
    // tree is not walked.
    delete Arena();
    return;
  }
  if (Arena()) return;
  // A heap tree: the children are taken one by one off a work list threaded through the sibling
  // links, each handing its own children to the list before it is deleted.
  TBriselHtmlNode* Pending = Children.FFirst;
  Children = TBriselHtmlNodeList();
  while (Pending) {
    TBriselHtmlNode* Node = Pending;
    Pending = Node->FNextSibling;
    // The children of Node go to the front of the work list, ahead of its remaining siblings. Its
    // own list is emptied, so its destructor finds nothing to do and the depth of the tree never
    // shows up as recursion.
    if (Node->Children.FLast) {
      Node->Children.FLast->FNextSibling = Pending;
      Pending = Node->Children.FFirst;
      Node->Children = TBriselHtmlNodeList();
    }
    delete Node;
  }
}

void TBriselHtmlNode::OwnArena(std::unique_ptr<TBriselHtmlNodeArena> Arena) {
  // The attribute list is rebuilt below, so it must be empty, and nodes linked earlier would not
  // belong to the new arena.
  assert(!this->Arena() && Children.empty() && Attributes.empty() && "a root takes an arena before it has children");
  // The arena is kept by the (empty) attribute list, as on every node of the tree.
  Attributes.~TBriselHtmlAttributeList();
  new (&Attributes) TBriselHtmlAttributeList(TBriselHtmlArenaAllocator<TBriselHtmlAttribute>(Arena.release()));
  FOwnsArena = true;
}

// Closes the gap in the sibling chain, or moves the list's end when Child was first or last. The
// node itself is not freed; it has no parent afterwards.
void TBriselHtmlNode::Unlink(TBriselHtmlNode* Child) {
  assert(Child->Parent == this && "unlinking a child of this node");
  (Child->FPrevSibling ? Child->FPrevSibling->FNextSibling : Children.FFirst) = Child->FNextSibling;
  (Child->FNextSibling ? Child->FNextSibling->FPrevSibling : Children.FLast) = Child->FPrevSibling;
  Child->FPrevSibling = Child->FNextSibling = nullptr;
  Child->Parent = nullptr;
}

TBriselHtmlNode* TBriselHtmlNode::Link(TBriselHtmlNode* Child, const TBriselHtmlNode* Before) {
  assert(Child->Arena() == Arena() && "one tree never mixes heap and arena nodes, nor two arenas");
  // Must come before the neighbours are looked up. If Child stood right before Before, reading its
  // previous sibling first would make Child its own neighbour.
  if (Child->Parent) Child->Parent->Unlink(Child);
  // A Before that is null or belongs to another parent means appending.
  TBriselHtmlNode* Next = Before && Before->Parent == this ? const_cast<TBriselHtmlNode*>(Before) : nullptr;
  TBriselHtmlNode* Prev = Next ? Next->FPrevSibling : Children.FLast;
  Child->FPrevSibling = Prev;
  Child->FNextSibling = Next;
  (Prev ? Prev->FNextSibling : Children.FFirst) = Child;
  (Next ? Next->FPrevSibling : Children.FLast) = Child;
  Child->Parent = this;
  return Child;
}

// Ownership passes to the tree here; the pointer returned only refers to the node.
TBriselHtmlNode* TBriselHtmlNode::AppendChild(std::unique_ptr<TBriselHtmlNode> Child) {
  return Link(Child.release(), nullptr);
}

TBriselHtmlNode* TBriselHtmlNode::AppendChild(TBriselHtmlNode* Child) {
  assert(Child->Parent && "a node without a parent is appended through its owner");
  return Link(Child, nullptr);
}

TBriselHtmlNode* TBriselHtmlNode::InsertChildBefore(std::unique_ptr<TBriselHtmlNode> Child, const TBriselHtmlNode* Before) {
  return Link(Child.release(), Before);
}

TBriselHtmlNode* TBriselHtmlNode::InsertChildBefore(TBriselHtmlNode* Child, const TBriselHtmlNode* Before) {
  assert(Child->Parent && "a node without a parent is inserted through its owner");
  return Link(Child, Before);
}

// Returns null and changes nothing when Child is null or not a child of this node. For an arena
// node the pointer returned frees nothing when it goes.
std::unique_ptr<TBriselHtmlNode> TBriselHtmlNode::RemoveChild(TBriselHtmlNode* Child) {
  if (!Child || Child->Parent != this) return nullptr;
  Unlink(Child);
  return std::unique_ptr<TBriselHtmlNode>(Child);
}

void TBriselHtmlNode::AdoptAllChildrenFrom(TBriselHtmlNode* Source) {
  if (!Source || Source == this || Source->Children.empty()) return;
  assert(Source->Arena() == Arena() && "one tree never mixes heap and arena nodes, nor two arenas");
  // Each child needs its new parent, so the cost grows with their number; the chain itself is then
  // joined as one piece behind the children already here.
  for (TBriselHtmlNode* Child : Source->Children) Child->Parent = this;
  TBriselHtmlNode* First = Source->Children.FFirst;
  First->FPrevSibling = Children.FLast;
  (Children.FLast ? Children.FLast->FNextSibling : Children.FFirst) = First;
  Children.FLast = Source->Children.FLast;
  Source->Children = TBriselHtmlNodeList();
}

// An absent attribute and one with an empty value look the same here; HasAttribute tells them
// apart. Names are compared exactly, so a caller passes them as stored.
std::string_view TBriselHtmlNode::GetAttribute(std::string_view Name) const {
  for (const TBriselHtmlAttribute& A : Attributes)
    if (A.Name == Name) return A.Value;
  return {};
}

bool TBriselHtmlNode::HasAttribute(std::string_view Name) const {
  for (const TBriselHtmlAttribute& A : Attributes)
    if (A.Name == Name) return true;
  return false;
}

std::unique_ptr<TBriselHtmlNode> TBriselHtmlNode::CloneShallow() const {
  // The copy is made in the same arena as the original, as Link demands. Names, values and text
  // are copied as views and share their bytes; children are left out.
  std::unique_ptr<TBriselHtmlNode> Clone(Arena() ? Arena()->Make(NodeType) : new TBriselHtmlNode(NodeType));
  Clone->TagName = TagName;
  Clone->Text = Text;
  Clone->Namespace = Namespace;
  Clone->Attributes.assign(Attributes.begin(), Attributes.end());
  Clone->Tag = Tag;
  return Clone;
}

// ---------------------------------------------------------------------------------------------
// Tree construction

namespace {

using enum TBriselHtmlNamespace;
using enum TBriselInsertionMode;
using enum TBriselTokenKind;

constexpr TBriselHtmlTagSet Tags(std::initializer_list<uint8_t> List) {
  TBriselHtmlTagSet S;
  // Value 70, for example, is bit 6 of word 1.
  for (const uint8_t T : List) S.Bits[T >> 6] |= uint64_t(1) << (T & 63);
  return S;
}

// Elements that stop the search of an ordinary end tag and serve as the furthest block in the
// adoption agency. It is tested by tag alone, so the MathML and SVG names at the end count without
// a look at the namespace.
constexpr TBriselHtmlTagSet SpecialTags = Tags({
    t_address, t_applet, t_area, t_article, t_aside, t_base, t_basefont, t_bgsound, t_blockquote, t_body, t_br,
    t_button, t_caption, t_center, t_col, t_colgroup, t_dd, t_details, t_dir, t_div, t_dl, t_dt, t_embed,
    t_fieldset, t_figcaption, t_figure, t_footer, t_form, t_frame, t_frameset, t_h1, t_h2, t_h3, t_h4, t_h5, t_h6,
    t_head, t_header, t_hgroup, t_hr, t_html, t_iframe, t_img, t_input, t_keygen, t_li, t_link, t_listing, t_main,
    t_marquee, t_menu, t_meta, t_nav, t_noembed, t_noframes, t_noscript, t_object, t_ol, t_p, t_param,
    t_plaintext, t_pre, t_script, t_search, t_section, t_select, t_source, t_style, t_summary, t_table, t_tbody,
    t_td, t_template_, t_textarea, t_tfoot, t_th, t_thead, t_title, t_tr, t_track, t_ul, t_wbr, t_xmp, t_mi,
    t_mo, t_mn, t_ms, t_mtext, t_annotation_xml, t_foreignobject, t_desc});
constexpr TBriselHtmlTagSet FormattingTags =
    Tags({t_a, t_b, t_big, t_code, t_em, t_font, t_i, t_nobr, t_s, t_small, t_strike, t_strong, t_tt, t_u});
constexpr TBriselHtmlTagSet HeadingTags = Tags({t_h1, t_h2, t_h3, t_h4, t_h5, t_h6});
constexpr TBriselHtmlTagSet ImpliedEndTags =
    Tags({t_dd, t_dt, t_li, t_optgroup, t_option, t_p, t_rb, t_rp, t_rt, t_rtc});
// Used only for closing a template, where table parts may be left open as well.
constexpr TBriselHtmlTagSet AllImpliedEndTags =
    Tags({t_caption, t_colgroup, t_dd, t_dt, t_li, t_optgroup, t_option, t_p, t_rb, t_rp, t_rt, t_rtc, t_tbody,
          t_td, t_tfoot, t_th, t_thead, t_tr});
// While one of these is the current node, text and most elements do not belong inside it and are
// moved out in front of the table.
constexpr TBriselHtmlTagSet TableFosterTags = Tags({t_table, t_tbody, t_tfoot, t_thead, t_tr});
// The three context sets are where ClearStackBackTo stops. Each contains template and html, so
// clearing for a table part does not leave the template it is in.
constexpr TBriselHtmlTagSet TableContext = Tags({t_table, t_template_, t_html});
constexpr TBriselHtmlTagSet TableBodyContext = Tags({t_tbody, t_tfoot, t_thead, t_template_, t_html});
constexpr TBriselHtmlTagSet RowContext = Tags({t_tr, t_template_, t_html});
constexpr TBriselHtmlTagSet TableSections = Tags({t_tbody, t_tfoot, t_thead});
constexpr TBriselHtmlTagSet DefaultScope =
    Tags({t_applet, t_caption, t_html, t_table, t_td, t_th, t_marquee, t_object, t_template_, t_mi, t_mo, t_mn,
          t_ms, t_mtext, t_annotation_xml, t_foreignobject, t_desc, t_title});
// Start tags still processed at the depth limit: no content, or raw text that ends at its end tag.
constexpr TBriselHtmlTagSet KeptAtDepthLimit =
    Tags({t_area, t_base, t_basefont, t_bgsound, t_br, t_col, t_embed, t_hr, t_img, t_image, t_input, t_keygen,
          t_link, t_meta, t_param, t_source, t_track, t_wbr, t_style, t_script, t_textarea, t_title, t_xmp,
          t_iframe, t_noembed, t_noframes, t_plaintext});
// Start tags that leave foreign content.
constexpr TBriselHtmlTagSet ForeignBreakout =
    Tags({t_b, t_big, t_blockquote, t_body, t_br, t_center, t_code, t_dd, t_div, t_dl, t_dt, t_em, t_embed, t_h1,
          t_h2, t_h3, t_h4, t_h5, t_h6, t_head, t_hr, t_i, t_img, t_li, t_listing, t_menu, t_meta, t_nobr, t_ol, t_p,
          t_pre, t_ruby, t_s, t_small, t_span, t_strong, t_strike, t_sub, t_sup, t_table, t_tt, t_u, t_ul, t_var});

// The values index HtmlScopeBoundaries, so both must keep the same order.
enum TScope : int { scDefault, scButton, scList, scTable };

// The HTML elements that bound each scope (IsScopeBoundary for the HTML namespace).
constexpr TBriselHtmlTagSet HtmlScopeBoundaries[] = {
    Tags({t_applet, t_caption, t_html, t_table, t_td, t_th, t_marquee, t_object, t_template_}),
    Tags({t_applet, t_caption, t_html, t_table, t_td, t_th, t_marquee, t_object, t_template_, t_button}),
    Tags({t_applet, t_caption, t_html, t_table, t_td, t_th, t_marquee, t_object, t_template_, t_ol, t_ul}),
    Tags({t_html, t_table, t_template_}),
};

// The namespace the standard gives a scope-boundary name.
TBriselHtmlNamespace BoundaryNamespace(uint8_t Tag) {
  // An HTML title is no boundary although the name is in DefaultScope; only the SVG one is, and
  // this is where the two are told apart.
  switch (Tag) {
    case t_mi: case t_mo: case t_mn: case t_ms: case t_mtext: case t_annotation_xml: return nsMathML;
    case t_foreignobject: case t_desc: case t_title: return nsSvg;
    default: return nsHtml;
  }
}

bool IsScopeBoundary(const TBriselHtmlNode* N, int Scope) {
  const uint8_t T = N->Tag;
  switch (Scope) {
    // Table scope is bounded by HTML elements alone, so it returns here instead of going on to the
    // default set.
    case scTable: return N->Namespace == nsHtml && (T == t_html || T == t_table || T == t_template_);
    case scButton: if (T == t_button && N->Namespace == nsHtml) return true; break;
    case scList: if ((T == t_ol || T == t_ul) && N->Namespace == nsHtml) return true; break;
    default: break;
  }
  return DefaultScope.Has(T) && N->Namespace == BoundaryNamespace(T);
}

// A tag token's name: the tree builder's tokenizer leaves Name empty where Tag is interned.
std::string_view TokenName(const TBriselToken& T) { return T.Tag != tNone ? TagNames[T.Tag] : std::string_view(T.Name); }

bool IsHtml(const TBriselHtmlNode* N, uint8_t Tag) { return N && N->Tag == Tag && N->Namespace == nsHtml; }

bool IsWhitespaceToken(const TBriselToken& T) {
  const int32_t C = T.CodePoint;
  return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

bool IsWhitespaceByte(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

// Whether the bytes at At are those of S; the pieces of text compared are mostly a byte or two.
bool SameBytes(const char* At, std::string_view S) {
  // There is no length check: the caller makes sure that S.size() bytes can be read at At.
  for (size_t I = 0; I < S.size(); ++I)
    if (At[I] != S[I]) return false;
  return true;
}

bool AllWhitespace(std::string_view S) {
  for (const char C : S)
    if (!IsWhitespaceByte(C)) return false;
  return true;
}

bool StrEqI(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if ((A[I] | 0x20) != (B[I] | 0x20)) return false;
  return true;
}

std::string LowerStr(std::string_view S) {
  std::string Out(S);
  LowerInPlace(Out);
  return Out;
}

std::string_view TokenGetAttribute(const TBriselToken& T, std::string_view Name) {
  for (const TBriselHtmlAttribute& A : T.Attributes)
    if (A.Name == Name) return A.Value;
  return {};
}

bool AllAttributesMatch(const TBriselHtmlNode* A, const TBriselHtmlNode* B) {
  // The order does not matter. Equal counts and a partner for each of A's attributes are enough,
  // because a tag holds each name once.
  if (A->Attributes.size() != B->Attributes.size()) return false;
  for (const TBriselHtmlAttribute& X : A->Attributes) {
    bool Found = false;
    for (const TBriselHtmlAttribute& Y : B->Attributes)
      if (X.Name == Y.Name && X.Value == Y.Value) {
        Found = true;
        break;
      }
    if (!Found) return false;
  }
  return true;
}

// The standard's SVG attribute adjustments, less the last four rows (viewtarget,
// xchannelselector, ychannelselector, zoomandpan keep their lower-case names).
constexpr std::string_view SvgAttributeNames[] = {
    "attributeName", "attributeType", "baseFrequency", "baseProfile", "calcMode", "clipPathUnits",
    "diffuseConstant", "edgeMode", "filterUnits", "glyphRef", "gradientTransform", "gradientUnits",
    "kernelMatrix", "kernelUnitLength", "keyPoints", "keySplines", "keyTimes", "lengthAdjust",
    "limitingConeAngle", "markerHeight", "markerUnits", "markerWidth", "maskContentUnits", "maskUnits",
    "numOctaves", "pathLength", "patternContentUnits", "patternTransform", "patternUnits", "pointsAtX",
    "pointsAtY", "pointsAtZ", "preserveAlpha", "preserveAspectRatio", "primitiveUnits", "refX", "refY",
    "repeatCount", "repeatDur", "requiredExtensions", "requiredFeatures", "specularConstant",
    "specularExponent", "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "surfaceScale",
    "systemLanguage", "tableValues", "targetX", "targetY", "textLength", "viewBox"};
static_assert(std::size(SvgAttributeNames) == 54);

// Name equals Mixed with Mixed's ASCII letters lower-cased.
bool EqualsLowered(std::string_view Name, std::string_view Mixed) {
  if (Name.size() != Mixed.size()) return false;
  for (size_t I = 0; I < Name.size(); ++I)
    if (Name[I] != LowerByte(Mixed[I])) return false;
  return true;
}

void AdjustSvgAttributes(std::vector<TBriselHtmlAttribute>& Attributes) {
  for (TBriselHtmlAttribute& A : Attributes)
    for (const std::string_view Adjusted : SvgAttributeNames)
      if (EqualsLowered(A.Name, Adjusted)) {
        // Token names are lower case, so "viewbox" matches "viewBox" and now refers to the
        // constant, which needs no storage in the arena.
        A.Name = Adjusted;
        break;
      }
}

void AdjustMathMLAttributes(std::vector<TBriselHtmlAttribute>& Attributes) {
  for (TBriselHtmlAttribute& A : Attributes)
    if (A.Name == "definitionurl") A.Name = "definitionURL";
}

// Foreign attributes keep their whole prefixed names and get no namespace.
void AdjustForeignAttributes(std::vector<TBriselHtmlAttribute>&) {}

bool HasFontColorSizeOrFace(const TBriselToken& T) {
  for (const TBriselHtmlAttribute& A : T.Attributes)
    if (A.Name == "color" || A.Name == "face" || A.Name == "size") return true;
  return false;
}

// Written in lower case because ComputeQuirksMode folds the public identifier before comparing.
constexpr std::string_view QuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//", "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html 2.0", "-//ietf//dtd html 3.",
    "-//ietf//dtd html level", "-//ietf//dtd html strict", "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//", "-//microsoft//dtd internet explorer",
    "-//netscape comm. corp.//dtd", "-//o'reilly and associates//dtd html", "-//softquad software//dtd hotmetal pro",
    "-//softquad//dtd hotmetal pro", "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//", "-//sun microsystems corp.//dtd hotjava",
    "-//w3c//dtd html 3 1995-03-24//", "-//w3c//dtd html 3.2 draft//", "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//", "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//", "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html"};
static_assert(std::size(QuirksPublicPrefixes) == 29);

}  // namespace

TBriselTreeBuilder::TBriselTreeBuilder(std::string Html)
    : FTokenizer(std::move(Html)), FDocument(std::make_unique<TBriselHtmlNode>(TBriselHtmlNodeType::ntDocument)) {
  FArena = FTokenizer.Storage();
  // The document node owns the arena from here on, so the tree and all its views outlive the
  // builder. The builder and the tokenizer go on with plain pointers to it.
  FDocument->OwnArena(FTokenizer.ReleaseStorage());
  FTokenizer.FInternedNamesOnly = true;
}

TBriselHtmlNode* TBriselTreeBuilder::NewNode(TBriselHtmlNodeType Type) const { return FArena->Make(Type); }

inline bool TBriselTreeBuilder::FosterTarget() const {
  // Both conditions are needed: the flag is raised only while a table mode borrows the body rules,
  // and inside an element already moved out of the table, insertion is normal again.
  return FFosterParenting && CurrentNode() && TableFosterTags.Has(CurrentNode()->Tag);
}

TBriselTreeBuilder::~TBriselTreeBuilder() = default;

TBriselHtmlNode* TBriselTreeBuilder::FormattingMarker() {
  // A single node for all builders, recognized by its address. It stands in the formatting list
  // and is never linked into a tree.
  static const std::unique_ptr<TBriselHtmlNode> Marker = [] {
    auto M = std::make_unique<TBriselHtmlNode>(TBriselHtmlNodeType::ntComment);
    M->TagName = "#marker";
    return M;
  }();
  return Marker.get();
}

std::unique_ptr<TBriselHtmlNode> BriselParseHtml(std::string Html) {
  TBriselTreeBuilder Builder(std::move(Html));
  return Builder.Parse();
}

void BriselHtmlTrimKeptStorage() {
  // Keeps a limited number of blocks for the next parse, while the kept chunks are all released.
  TBriselHtmlNodeBlockPool::Instance().Trim(BriselHtmlKeptAfterTrim / TBriselHtmlNodeBlockPool::kBlockBytes);
  TBriselHtmlChunkPool::Instance().Release();
}

std::unique_ptr<TBriselHtmlNode> TBriselTreeBuilder::Parse() {
  TBriselToken T;
  int32_t EofCount = 0;
  for (;;) {
    // When a rule has set FReprocess, the same token goes round again under the new mode and
    // nothing is read.
    if (!FReprocess) {
      // Most tokens are tags: the text shortcut is only tried before other input.
      if (!FSkipNextNewline && FTokenizer.Position() < FTokenizer.Input().size() &&
          FTokenizer.Input()[FTokenizer.Position()] != '<' && InsertPlainText())
        continue;
      FTokenizer.NextToken(T);
    }
    FReprocess = false;
    if (T.Kind == tkStartTag || T.Kind == tkEndTag) {
      // Dropped names only matter while the stack is full; once it has room again they are
      // forgotten.
      if (FOpenElements.size() < BriselHtmlMaxOpenElements)
        FDroppedCount = 0;
      else if (DropAtDepthLimit(T))
        continue;
    }
    // Drops the one newline right after pre, listing or textarea. Any other token clears the flag
    // just below, so a later newline stays.
    if (FSkipNextNewline && T.Kind == tkCharacter && T.CodePoint == '\n') {
      FSkipNextNewline = false;
      continue;
    }
    FSkipNextNewline = false;
    ProcessToken(T);
    // Has to run before the next token is read, since the tokenizer decides about CDATA sections
    // by this flag.
    UpdateForeignContext();
    if (T.Kind == tkEof) {
      // Closing what is open may take several rounds with the same end-of-file token, as each mode
      // hands it on to the next. The count guarantees that this ends.
      ++EofCount;
      if (!FReprocess || EofCount >= BriselHtmlMaxEofProcessings) break;
    }
  }
  FReprocess = false;
  // Text still pending must get its node before the document is handed out.
  FlushTextBuffer();
  FOpenElements.clear();
  FActiveFormatting.clear();
  return std::move(FDocument);
}

// A run of plain ASCII text (TakeTextRun) or a character reference (TakeCharRef) in a mode that
// would take each of its character tokens the same way, inserted in one step instead of token by
// token: in body, cell, caption, template and raw-text content, and whitespace in a table, row or
// section that a tag follows.
bool TBriselTreeBuilder::InsertPlainText() {
  const std::string_view Input = FTokenizer.Input();
  const TBriselHtmlNode* N = CurrentNode();
  // Foreign content has rules of its own for text, so it keeps the token path.
  if (!N || N->Namespace != nsHtml) return false;
  switch (FMode) {
    case imText: {
      std::string_view Run = FTokenizer.TakeTextRun();
      // Works for RCDATA, in a title for instance. In raw text and script the call returns an
      // empty view, and an "&" goes through the token path.
      if (Run.empty()) Run = FTokenizer.TakeCharRef();
      if (Run.empty()) return false;
      InsertText(Run);
      return true;
    }
    case imInBody: case imInCell: case imInCaption: case imInTemplate: {
      // A character reference is one character token (two for a few names), never U+0000. The
      // text up to the next tag goes in at once: after the first piece the reconstruction finds
      // nothing left to do.
      auto NextPiece = [&] {
        const size_t At = FTokenizer.Position();
        // The piece may also come back empty at CR, NUL or a non-ASCII byte, which ends the run in
        // the same way and leaves that character to the tokenizer.
        if (At >= Input.size() || Input[At] == '<') return std::string_view();
        return Input[At] == '&' ? FTokenizer.TakeCharRef() : FTokenizer.TakeTextRun();
      };
      std::string_view Run = NextPiece();
      if (Run.empty()) return false;
      ReconstructActiveFormatting();
      // The place is fixed once for all pieces: nothing in the loop changes the stack.
      PlaceText();
      do {
        AddText(Run);
        if (FFramesetOk && !AllWhitespace(Run)) FFramesetOk = false;
        Run = NextPiece();
      } while (!Run.empty());
      return true;
    }
    case imInTable: case imInTableBody: case imInRow: {
      // Table text that is all whitespace and ends at a tag goes in as it stands. A tag dropped at
      // the depth limit would not end the table text, so that case keeps the token path.
      if (!TableFosterTags.Has(N->Tag) || FOpenElements.size() >= BriselHtmlMaxOpenElements) return false;
      const std::string_view Run = FTokenizer.TakeWhitespaceBeforeTag();
      if (Run.empty()) return false;
      // Sets what HandleInTable would have set on the way into table text mode.
      FOriginalMode = FMode;
      InsertText(Run);
      return true;
    }
    default: return false;
  }
}

// Tree construction dispatcher: tokens for HTML content (or an integration point) go to the
// insertion mode, the rest to the foreign content rules.
void TBriselTreeBuilder::ProcessToken(TBriselToken& T) {
  // A tag may change where text goes, so pending text is settled first. Character tokens may
  // extend it, and InsertCommentAt flushes for itself.
  if (T.Kind != tkCharacter && T.Kind != tkComment) FlushTextBuffer();
  // The rules read this copy of the tag; ProcessToken refreshes it each time, also when a rule has
  // changed T before reprocessing.
  FTokenTag = T.Tag;
  const TBriselHtmlNode* N = AdjustedCurrentNode();
  const bool Start = T.Kind == tkStartTag;
  const bool Char = T.Kind == tkCharacter;
  // Foreign rules apply only inside a non-HTML node. The exceptions are end of file, start tags
  // and text at an integration point (mglyph and malignmark stay MathML), and svg directly in
  // annotation-xml.
  if (!N || N->Namespace == nsHtml || T.Kind == tkEof ||
      (Start && IsMathMLIntegrationPoint(N) && FTokenTag != t_mglyph && FTokenTag != t_malignmark) ||
      (Start && FTokenTag == t_svg && N->Namespace == nsMathML && N->Tag == t_annotation_xml) ||
      ((Start || Char) && IsSvgIntegrationPoint(N)) || (Char && IsMathMLIntegrationPoint(N)))
    ProcessByInsertionMode(T);
  else
    ProcessInForeignContent(T);
}

void TBriselTreeBuilder::ProcessByInsertionMode(TBriselToken& T) {
  switch (FMode) {
    case imInitial: return HandleInitial(T);
    case imBeforeHtml: return HandleBeforeHtml(T);
    case imBeforeHead: return HandleBeforeHead(T);
    case imInHead: return HandleInHead(T);
    case imInHeadNoscript: return HandleInHeadNoscript(T);
    case imAfterHead: return HandleAfterHead(T);
    case imInBody: return HandleInBody(T);
    case imText: return HandleText(T);
    case imInTable: return HandleInTable(T);
    case imInTableText: return HandleInTableText(T);
    case imInCaption: return HandleInCaption(T);
    case imInColumnGroup: return HandleInColumnGroup(T);
    case imInTableBody: return HandleInTableBody(T);
    case imInRow: return HandleInRow(T);
    case imInCell: return HandleInCell(T);
    case imInSelect: return HandleInSelect(T);
    case imInSelectInTable: return HandleInSelectInTable(T);
    case imInTemplate: return HandleInTemplate(T);
    case imAfterBody: return HandleAfterBody(T);
    case imInFrameset: return HandleInFrameset(T);
    case imAfterFrameset: return HandleAfterFrameset(T);
    case imAfterAfterBody: return HandleAfterAfterBody(T);
    case imAfterAfterFrameset: return HandleAfterAfterFrameset(T);
  }
}

bool TBriselTreeBuilder::IsMathMLIntegrationPoint(const TBriselHtmlNode* Node) {
  if (Node->Namespace != nsMathML) return false;
  const uint8_t T = Node->Tag;
  return T == t_mi || T == t_mo || T == t_mn || T == t_ms || T == t_mtext;
}

bool TBriselTreeBuilder::IsSvgIntegrationPoint(const TBriselHtmlNode* Node) {
  if (Node->Namespace == nsSvg) return Node->Tag == t_foreignobject || Node->Tag == t_desc || Node->Tag == t_title;
  // annotation-xml holds HTML only when its encoding says so; the value is compared without regard
  // to case.
  if (Node->Namespace == nsMathML && Node->Tag == t_annotation_xml) {
    const std::string Encoding = LowerStr(Node->GetAttribute("encoding"));
    return Encoding == "text/html" || Encoding == "application/xhtml+xml";
  }
  return false;
}

void TBriselTreeBuilder::UpdateForeignContext() {
  const TBriselHtmlNode* N = AdjustedCurrentNode();
  FTokenizer.SetForeignContext(N && N->Namespace != nsHtml);
}

void TBriselTreeBuilder::ProcessInForeignContent(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      if (T.CodePoint == 0) {
        InsertCharacter(kReplacement);
      } else {
        InsertText(T.Data);
        // Looking at the first byte is enough to tell whitespace from other text here: the run
        // behind the character does its own test in InsertTextRun.
        if (!T.Data.empty() && !IsWhitespaceByte(T.Data[0])) FFramesetOk = false;
        InsertTextRun();
      }
      break;
    case tkComment: InsertComment(T.Data); break;
    case tkDoctype: break;
    case tkStartTag: {
      if (ForeignBreakout.Has(FTokenTag) || (FTokenTag == t_font && HasFontColorSizeOrFace(T))) {
        // An HTML tag such as div inside an svg closes the foreign elements: the stack is popped
        // to an HTML element or integration point, and the tag is processed again there.
        while (CurrentNode() && CurrentNode()->Namespace != nsHtml && !IsMathMLIntegrationPoint(CurrentNode()) &&
               !IsSvgIntegrationPoint(CurrentNode()))
          PopCurrentNode();
        FReprocess = true;
        break;
      }
      // The new element takes the namespace around it. Attribute names get their mixed-case
      // spelling before the element is made from them.
      const TBriselHtmlNamespace Ns = AdjustedCurrentNode()->Namespace;
      if (Ns == nsMathML) AdjustMathMLAttributes(T.Attributes);
      if (Ns == nsSvg) AdjustSvgAttributes(T.Attributes);
      AdjustForeignAttributes(T.Attributes);
      InsertElement(T, Ns);
      // In foreign content "/>" really closes: the element is taken off the stack at once and gets
      // no children.
      if (T.SelfClosing) PopCurrentNode();
      break;
    }
    case tkEndTag: {
      if (StrEqI(CurrentNode()->TagName, TokenName(T))) {
        PopCurrentNode();
        break;
      }
      // Begins one below the top, which has just been compared. An HTML element on the way down
      // means the end tag is meant for the normal rules.
      for (size_t I = FOpenElements.size() - 1; I-- > 0;) {
        const TBriselHtmlNode* N = FOpenElements[I];
        if (N->Namespace == nsHtml) {
          ProcessByInsertionMode(T);
          break;
        }
        if (StrEqI(N->TagName, TokenName(T))) {
          // Closes the matching element together with everything opened inside it.
          FOpenElements.resize(I);
          break;
        }
      }
      break;
    }
    case tkEof: break;
  }
  UpdateForeignContext();
}

bool TBriselTreeBuilder::DropAtDepthLimit(const TBriselToken& T) {
  const size_t Depth = FOpenElements.size();
  if (Depth < BriselHtmlMaxOpenElements) {
    FDroppedCount = 0;
    return false;
  }
  if (T.Kind == tkStartTag) {
    // Elements of this set hold no nested elements, so they may go a little deeper, up to the hard
    // limit.
    if (Depth < BriselHtmlMaxOpenElementsHard && KeptAtDepthLimit.Has(T.Tag)) return false;
    // The name is remembered so that the matching end tag is dropped too and does not close an
    // element further out. Beyond the size of the array the start tag is dropped without being
    // noted.
    if (FDroppedCount < int32_t(std::size(FDroppedNames))) FDroppedNames[FDroppedCount++] = TokenName(T);
    return true;
  }
  for (int32_t I = FDroppedCount; I-- > 0;)
    if (FDroppedNames[I] == TokenName(T)) {
      FDroppedCount = I;
      return true;
    }
  return false;
}

TBriselQuirksMode TBriselTreeBuilder::ComputeQuirksMode(const std::string& Name, const std::string& PublicId,
                                                        const std::string& SystemId, bool ForceQuirks,
                                                        bool HasSystemId) {
  using enum TBriselQuirksMode;
  // All comparisons below are made in lower case, so the spelling in the document does not matter.
  const std::string Public = LowerStr(PublicId);
  const std::string System = LowerStr(SystemId);
  auto StartsWith = [&](std::string_view Prefix) { return std::string_view(Public).starts_with(Prefix); };
  if (ForceQuirks || LowerStr(Name) != "html") return qmQuirks;
  for (const std::string_view Prefix : QuirksPublicPrefixes)
    if (StartsWith(Prefix)) return qmQuirks;
  if (Public == "-//w3o//dtd w3 html strict 3.0//en//" || Public == "-/w3c/dtd html 4.0 transitional/en" ||
      Public == "html")
    return qmQuirks;
  if (System == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return qmQuirks;
  if (StartsWith("-//w3c//dtd xhtml 1.0 frameset//") || StartsWith("-//w3c//dtd xhtml 1.0 transitional//"))
    return qmLimitedQuirks;
  // For the HTML 4.01 transitional and frameset identifiers the system identifier decides: with
  // one the mode is limited quirks, without it full quirks.
  if (StartsWith("-//w3c//dtd html 4.01 frameset//") || StartsWith("-//w3c//dtd html 4.01 transitional//"))
    return HasSystemId ? qmLimitedQuirks : qmQuirks;
  return qmNoQuirks;
}

// --- the stack of open elements

void TBriselTreeBuilder::PopCurrentNode() {
  if (!FOpenElements.empty()) FOpenElements.pop_back();
}

// Takes the matching element off as well. If none is open the whole stack is emptied, which is why
// the scope tests before the calls matter.
void TBriselTreeBuilder::PopUntil(uint8_t Tag) {
  while (!FOpenElements.empty()) {
    const TBriselHtmlNode* N = FOpenElements.back();
    FOpenElements.pop_back();
    if (IsHtml(N, Tag)) return;
  }
}

void TBriselTreeBuilder::PopUntilNode(const TBriselHtmlNode* Node) {
  while (!FOpenElements.empty()) {
    const TBriselHtmlNode* N = FOpenElements.back();
    FOpenElements.pop_back();
    if (N == Node) return;
  }
}

// Unlike PopUntil this leaves the element it finds on the stack, and the caller removes it.
void TBriselTreeBuilder::PopUntilOneOf(TBriselHtmlTagSet TagSet) {
  while (!FOpenElements.empty() &&
         !(FOpenElements.back()->Namespace == nsHtml && TagSet.Has(FOpenElements.back()->Tag)))
    FOpenElements.pop_back();
}

bool TBriselTreeBuilder::IsOnOpenStack(uint8_t Tag) const {
  for (const TBriselHtmlNode* N : FOpenElements)
    if (IsHtml(N, Tag)) return true;
  return false;
}

// Searches from the top, where most lookups end soon, and gives -1 for a node that is not open.
int32_t TBriselTreeBuilder::OpenIndexOf(const TBriselHtmlNode* Node) const {
  for (size_t I = FOpenElements.size(); I-- > 0;)
    if (FOpenElements[I] == Node) return int32_t(I);
  return -1;
}

bool TBriselTreeBuilder::HasElementInSpecificScope(uint8_t Tag, int Scope) const {
  const TBriselHtmlTagSet Boundary = HtmlScopeBoundaries[Scope];
  for (size_t I = FOpenElements.size(); I-- > 0;) {
    const TBriselHtmlNode* N = FOpenElements[I];
    if (N->Namespace == nsHtml) {
      // The name is tested before the boundary, so a search for table finds a table although it
      // also bounds the scope.
      if (N->Tag == Tag) return true;
      if (Boundary.Has(N->Tag)) return false;
    } else if (Scope != scTable && IsScopeBoundary(N, Scope)) {
      return false;
    }
  }
  return false;
}

bool TBriselTreeBuilder::HasElementInScope(uint8_t Tag) const { return HasElementInSpecificScope(Tag, scDefault); }
bool TBriselTreeBuilder::HasElementInButtonScope(uint8_t Tag) const { return HasElementInSpecificScope(Tag, scButton); }
bool TBriselTreeBuilder::HasElementInListScope(uint8_t Tag) const { return HasElementInSpecificScope(Tag, scList); }
bool TBriselTreeBuilder::HasElementInTableScope(uint8_t Tag) const { return HasElementInSpecificScope(Tag, scTable); }

bool TBriselTreeBuilder::HasElementInSelectScope(uint8_t Tag) const {
  for (size_t I = FOpenElements.size(); I-- > 0;) {
    const TBriselHtmlNode* N = FOpenElements[I];
    if (IsHtml(N, Tag)) return true;
    // This scope works the other way round: every element ends the search except optgroup and
    // option.
    if (!IsHtml(N, t_optgroup) && !IsHtml(N, t_option)) return false;
  }
  return false;
}

void TBriselTreeBuilder::GenerateImpliedEndTags(uint8_t Except) {
  while (!FOpenElements.empty()) {
    const uint8_t T = FOpenElements.back()->Tag;
    // An element of the Except kind stops the loop although its end tag could be implied: closing
    // an li must leave that li for PopUntil.
    if (!ImpliedEndTags.Has(T) || (Except != tNone && T == Except)) return;
    FOpenElements.pop_back();
  }
}

void TBriselTreeBuilder::GenerateAllImpliedEndTags() {
  while (!FOpenElements.empty() && AllImpliedEndTags.Has(FOpenElements.back()->Tag)) FOpenElements.pop_back();
}

void TBriselTreeBuilder::ClearStackBackTo(TBriselHtmlTagSet TagSet) {
  // The root stays on the stack whatever TagSet holds.
  while (FOpenElements.size() > 1 &&
         !(FOpenElements.back()->Namespace == nsHtml && TagSet.Has(FOpenElements.back()->Tag)))
    FOpenElements.pop_back();
}

// --- insertion

inline TBriselHtmlNode* TBriselTreeBuilder::CreateElement(std::string_view Name, uint8_t Tag,
                                                          TBriselHtmlNamespace Ns) const {
  TBriselHtmlNode* E = NewNode(TBriselHtmlNodeType::ntElement);
  // A known name refers to the constant table; another one is copied, as the token's string is
  // reused for the next tag.
  E->TagName = Tag != tNone ? TagNames[Tag] : FArena->Store(Name);
  E->Namespace = Ns;
  E->Tag = Tag;
  return E;
}


void TBriselTreeBuilder::GetFosterParent(TBriselHtmlNode*& Parent, TBriselHtmlNode*& Before) const {
  int32_t Table = -1, Template = -1;
  for (size_t I = FOpenElements.size(); I-- > 0;) {
    const uint8_t T = FOpenElements[I]->Tag;
    // The walk goes down from the top and keeps the first hit of each, that is the innermost table
    // and the innermost template.
    if (T == t_table && Table < 0) Table = int32_t(I);
    if (T == t_template_ && Template < 0) Template = int32_t(I);
  }
  Before = nullptr;
  // A template opened inside the table takes the content itself, appended at its end.
  if (Template >= 0 && Template > Table) {
    Parent = FOpenElements[size_t(Template)];
  } else if (Table >= 0) {
    TBriselHtmlNode* TableNode = FOpenElements[size_t(Table)];
    // The usual case: the content goes right in front of the table, under the table's parent. When
    // the table is not in the tree, it is appended to the element below the table on the stack.
    if (TableNode->Parent) {
      Parent = TableNode->Parent;
      Before = TableNode;
    } else {
      Parent = FOpenElements[size_t(std::max(Table - 1, 0))];
    }
  } else {
    // Without a table or template on the stack the root element takes the content. The stack must
    // not be empty here.
    Parent = FOpenElements.front();
  }
}

inline TBriselHtmlNode* TBriselTreeBuilder::InsertNode(TBriselHtmlNode* Node) {
  TBriselHtmlNode* E;
  if (FOpenElements.empty()) {
    E = FDocument->Link(Node, nullptr);
  } else if (FosterTarget()) {
    TBriselHtmlNode *Parent, *Before;
    GetFosterParent(Parent, Before);
    E = Parent->Link(Node, Before);
  } else {
    // A new node is in no tree yet, so the shorter LinkLast does.
    E = CurrentNode()->LinkLast(Node);
  }
  FOpenElements.push_back(E);
  return E;
}

// The token's attributes move to the element: no rule reads them after the insertion.
TBriselHtmlNode* TBriselTreeBuilder::InsertElement(TBriselToken& T, TBriselHtmlNamespace Ns) {
  // Text collected so far belongs in front of the new element.
  FlushTextBuffer();
  TBriselHtmlNode* E = CreateElement(TokenName(T), FTokenTag, Ns);
  if (!T.Attributes.empty()) {
    // Assigned to a list that allocates in the arena, while the token keeps its own buffer for
    // later tags.
    E->Attributes.assign(T.Attributes.begin(), T.Attributes.end());
    T.Attributes.clear();
  }
  return InsertNode(E);
}

TBriselHtmlNode* TBriselTreeBuilder::InsertElementNamed(std::string_view Name) {
  FlushTextBuffer();
  // Serves elements that the markup only implies. FTokenTag belongs to the token at hand, so the
  // tag is looked up from Name.
  return InsertNode(CreateElement(Name, LookupTag(Name), nsHtml));
}

// The capacity of a text buffer the parser grew: a power of two, at least 64 bytes. Every append
// that outgrows it moves the text to a buffer of the capacity for the new size, so the capacity
// of a grown buffer always follows from the size of its text.
static size_t GrownTextCapacity(size_t Size) { return std::max<size_t>(std::bit_ceil(Size), 64); }

// Text goes where the rules inserted it: the place is taken when the buffer starts, and text for
// another place (the stack changed in between, say a colgroup or head element was popped) first
// flushes the buffer to the place it was meant for.
void TBriselTreeBuilder::InsertText(std::string_view Text) {
  if (Text.empty()) return;
  PlaceText();
  AddText(Text);
}

void TBriselTreeBuilder::PlaceText() {
  TBriselHtmlNode* Parent;
  TBriselHtmlNode* Before = nullptr;
  if (FOpenElements.empty())
    Parent = FDocument.get();
  else if (FosterTarget())
    GetFosterParent(Parent, Before);
  else
    Parent = CurrentNode();
  // A different place ends the pending text, which is flushed to its old place before the new one
  // is noted.
  if (HasPendingText() && (Parent != FTextParent || Before != FTextBefore)) FlushTextBuffer();
  FTextParent = Parent;
  FTextBefore = Before;
}

// Most text is a run of the input as it stands: it stays a view of the input while every piece
// that follows is the same bytes as the input right after it. Only the bytes count, so a piece
// that was copied out of the input (a character token) extends the view as well.
void TBriselTreeBuilder::AddText(std::string_view Text) {
  const std::string_view Input = FTokenizer.Input();
  // Three states follow from two fields: size 0 means nothing pending, capacity 0 a view of the
  // input, and a larger capacity a buffer in the arena.
  if (FTextSize == 0) {
    const size_t Pos = FTokenizer.Position();
    const uintptr_t At = uintptr_t(Text.data()), From = uintptr_t(Input.data());
    if (At >= From && At + Text.size() <= From + Input.size()) {
      FTextData = Text.data();
      FTextSize = Text.size();
      return;
    }
    // A character token carries its bytes in a string of its own. If the input just before the
    // read position has the same bytes, the view is taken there; for "&amp;" the input has ";" and
    // the text is copied.
    if (Pos >= Text.size() && SameBytes(Input.data() + Pos - Text.size(), Text)) {
      FTextData = Input.data() + Pos - Text.size();
      FTextSize = Text.size();
      return;
    }
  } else if (FTextCapacity == 0) {
    const char* End = FTextData + FTextSize;
    // The view grows as long as the next piece equals the input behind it. The first length test
    // keeps the comparison inside the input.
    if (Text.data() == End ||
        (size_t(Input.data() + Input.size() - End) >= Text.size() && SameBytes(End, Text))) {
      FTextSize += Text.size();
      return;
    }
  }
  AppendPendingText(Text);
}

void TBriselTreeBuilder::AppendPendingText(std::string_view Add) {
  const size_t Size = FTextSize + Add.size();
  // A view has capacity 0, so this branch is taken and the text moves to a buffer before anything
  // is written. The const_cast below thus never touches the input.
  if (Size > FTextCapacity) {
    // Doubling keeps text merged piece by piece linear; the buffer outgrown stays in the arena.
    const size_t Capacity = GrownTextCapacity(Size);
    char* Buffer = FArena->Allocate(Capacity, false);
    if (FTextSize != 0) std::memcpy(Buffer, FTextData, FTextSize);
    FTextData = Buffer;
    FTextCapacity = Capacity;
  }
  char* To = const_cast<char*>(FTextData) + FTextSize;
  if (Add.size() <= 8) {
    // The pieces are mostly a character or two (a reference): no call for them.
    for (size_t I = 0; I < Add.size(); ++I) To[I] = Add[I];
  } else {
    std::memcpy(To, Add.data(), Add.size());
  }
  FTextSize = Size;
}

void TBriselTreeBuilder::InsertTextRun() {
  const std::string_view Run = FTokenizer.TakeTextRun();
  // Nothing plain follows, so the next token decides.
  if (Run.empty()) return;
  InsertText(Run);
  if (FFramesetOk && !AllWhitespace(Run)) FFramesetOk = false;
}

void TBriselTreeBuilder::InsertCharacter(int32_t CodePoint) {
  std::string Text;
  Append(Text, CodePoint);
  InsertText(Text);
}

void TBriselTreeBuilder::FlushPendingText() {
  const std::string_view Text(FTextData, FTextSize);
  TBriselHtmlNode* Parent = FTextParent;
  TBriselHtmlNode* Before = FTextBefore;
  // With Before set the text goes in front of a table and gets a node of its own; otherwise it may
  // join a text node at the end of the parent.
  TBriselHtmlNode* Last = Before ? nullptr : Parent->Children.back();
  if (Last && (Last->NodeType == TBriselHtmlNodeType::ntText || Last->NodeType == TBriselHtmlNodeType::ntWhitespace)) {
    // A whitespace node that receives other characters becomes a text node, so the type keeps
    // telling what the node holds.
    if (Last->NodeType == TBriselHtmlNodeType::ntWhitespace && !AllWhitespace(Text))
      Last->NodeType = TBriselHtmlNodeType::ntText;
    AppendNodeText(Last, Text);
  } else {
    TBriselHtmlNode* Node = NewNode(AllWhitespace(Text) ? TBriselHtmlNodeType::ntWhitespace
                                                        : TBriselHtmlNodeType::ntText);
    // The input lives in the arena as long as the tree, and so does the buffer: the node's text is
    // the one or the other as it stands.
    Node->Text = Text;
    if (Before)
      Parent->Link(Node, Before);
    else
      Parent->LinkLast(Node);
    // The unused end of the buffer goes back to the arena: 10 bytes of text in a buffer of 64 free
    // the other 54, unless something was allocated behind it.
    if (FTextCapacity != 0) FArena->GiveBack(FTextData, FTextCapacity, FTextSize);
  }
  // Clearing all three marks the text as placed; a capacity left behind would make the next view
  // look like a buffer.
  FTextData = nullptr;
  FTextSize = 0;
  FTextCapacity = 0;
}

void TBriselTreeBuilder::AppendNodeText(TBriselHtmlNode* Node, std::string_view Add) {
  const size_t Old = Node->Text.size(), Size = Old + Add.size();
  char* Data = const_cast<char*>(Node->Text.data());  // the arena buffer this builder made
  // Only a buffer made here may be written to, and FTextGrown marks it. Otherwise the text is a
  // view of the input or a buffer whose end was given back, and it is copied first. Growing from
  // 60 to 70 bytes moves it from 64 to 128.
  if (!Node->FTextGrown || Size > GrownTextCapacity(Old)) {
    char* Grown = FArena->Allocate(GrownTextCapacity(Size), false);
    std::memcpy(Grown, Node->Text.data(), Old);
    Data = Grown;
    Node->FTextGrown = true;
  }
  std::memcpy(Data + Old, Add.data(), Add.size());
  Node->Text = std::string_view(Data, Size);
}

void TBriselTreeBuilder::InsertComment(std::string_view Data) {
  // Before the html element exists a comment becomes a child of the document.
  InsertCommentAt(FOpenElements.empty() ? FDocument.get() : CurrentNode(), Data);
}

void TBriselTreeBuilder::InsertCommentAt(TBriselHtmlNode* Parent, std::string_view Data) {
  // Keeps the order: text that came before the comment must be in the tree first.
  FlushTextBuffer();
  TBriselHtmlNode* Node = NewNode(TBriselHtmlNodeType::ntComment);
  Node->Text = FArena->Store(Data);
  Parent->Link(Node, nullptr);
}

void TBriselTreeBuilder::InsertRawText(TBriselToken& T, TBriselLexState State) {
  InsertElement(T);
  // Takes effect with the next character, as the tokenizer has read no further than this start
  // tag.
  FTokenizer.SetState(State);
  // HandleText returns to this mode when the element ends.
  FOriginalMode = FMode;
  FMode = imText;
}

// --- the list of active formatting elements

void TBriselTreeBuilder::AddFormattingElement(TBriselHtmlNode* Element) {
  // Allows three equal entries since the last marker. The walk goes backwards, so Earliest ends up
  // as the oldest of them and makes room for the new one.
  int32_t Same = 0, Earliest = -1;
  for (size_t I = FActiveFormatting.size(); I-- > 0;) {
    const TBriselHtmlNode* E = FActiveFormatting[I];
    if (E == FMarker) break;
    if (E->TagName == Element->TagName && E->Namespace == Element->Namespace && AllAttributesMatch(E, Element)) {
      ++Same;
      Earliest = int32_t(I);
    }
  }
  if (Same >= 3) FActiveFormatting.erase(FActiveFormatting.begin() + Earliest);
  // Bounds the list for documents that open formatting elements without end; the oldest entry goes
  // first.
  if (FActiveFormatting.size() >= BriselHtmlMaxActiveFormatting) FActiveFormatting.erase(FActiveFormatting.begin());
  FActiveFormatting.push_back(Element);
}

// Reopens formatting elements that were closed by the structure around them: in "<p><b>x</p><p>y"
// the second paragraph gets a new b around y. The list must not be empty, as its last entry is
// read at once.
void TBriselTreeBuilder::ReconstructEntries() {
  auto OpenOrMarker = [&](const TBriselHtmlNode* E) { return E == FMarker || OpenIndexOf(E) >= 0; };
  if (OpenOrMarker(FActiveFormatting.back())) return;
  // Goes back to the entry behind the last one that is still open or a marker, then forward again,
  // so the clones nest in their original order.
  size_t I = FActiveFormatting.size() - 1;
  while (I > 0 && !OpenOrMarker(FActiveFormatting[I - 1])) --I;
  for (; I < FActiveFormatting.size() && FOpenElements.size() < BriselHtmlMaxOpenElements; ++I) {
    FlushTextBuffer();
    TBriselHtmlNode* Clone = CurrentNode()->Link(FActiveFormatting[I]->CloneShallow().release(), nullptr);
    FOpenElements.push_back(Clone);
    // The clone replaces the closed original, so a later end tag finds the element that is open
    // now.
    FActiveFormatting[I] = Clone;
  }
}

// Removes the marker as well. Without a marker the whole list goes.
void TBriselTreeBuilder::ClearFormattingToLastMarker() {
  while (!FActiveFormatting.empty()) {
    const TBriselHtmlNode* E = FActiveFormatting.back();
    FActiveFormatting.pop_back();
    if (E == FMarker) return;
  }
}

int32_t TBriselTreeBuilder::NodeInActiveFormatting(const TBriselHtmlNode* Node) const {
  for (size_t I = FActiveFormatting.size(); I-- > 0;)
    if (FActiveFormatting[I] == Node) return int32_t(I);
  return -1;
}

// The adoption agency algorithm for the end tag of a formatting element. When no formatting
// element of the name is in the list the end tag has no effect (there is no fallback to the
// rule for any other end tag).
void TBriselTreeBuilder::AdoptionAgency(const TBriselToken& T) {
  // The subject is always an interned name (a formatting element's), and an element's name is
  // the subject exactly when its interned name is the subject's.
  assert(T.Tag != tNone && "the adoption agency runs for formatting elements");
  const uint8_t SubjectTag = T.Tag;
  TBriselHtmlNode* Current = CurrentNode();
  // An open element that is no longer in the list needs no rearranging.
  if (Current && Current->Tag == SubjectTag && NodeInActiveFormatting(Current) < 0) {
    PopCurrentNode();
    return;
  }
  // Each round handles one formatting element; the limit bounds the work on deeply nested input.
  for (int Outer = 0; Outer < 8; ++Outer) {
    TBriselHtmlNode* Formatting = nullptr;
    int32_t FormattingIndex = -1;
    for (size_t I = FActiveFormatting.size(); I-- > 0;) {
      TBriselHtmlNode* E = FActiveFormatting[I];
      if (E == FMarker) break;
      if (E->Tag == SubjectTag) {
        Formatting = E;
        FormattingIndex = int32_t(I);
        break;
      }
    }
    if (!Formatting) return;
    const int32_t StackIndex = OpenIndexOf(Formatting);
    // The entry is stale: the element was closed some other way, so only the list is put right.
    if (StackIndex < 0) {
      FActiveFormatting.erase(FActiveFormatting.begin() + FormattingIndex);
      return;
    }
    if (!HasElementInScope(Formatting->Tag)) return;
    // Looks for the first special element opened inside the formatting element, that is the
    // outermost block it wrongly surrounds.
    int32_t FurthestIndex = -1;
    for (size_t I = size_t(StackIndex) + 1; I < FOpenElements.size(); ++I)
      if (SpecialTags.Has(FOpenElements[I]->Tag)) {
        FurthestIndex = int32_t(I);
        break;
      }
    // No block is involved, as in "<b>x</b>": the element and all above it are closed, and it
    // leaves the list.
    if (FurthestIndex < 0) {
      FOpenElements.resize(size_t(StackIndex));
      FActiveFormatting.erase(FActiveFormatting.begin() + FormattingIndex);
      return;
    }
    TBriselHtmlNode* Furthest = FOpenElements[size_t(FurthestIndex)];
    TBriselHtmlNode* CommonAncestor = FOpenElements[size_t(StackIndex - 1 >= 0 ? StackIndex - 1 : 0)];
    // The place in the list where the replacement will go. Each removal in front of it has to move
    // it down by one.
    int32_t Bookmark = FormattingIndex;
    TBriselHtmlNode* LastNode = Furthest;
    int32_t NodeIndex = FurthestIndex;
    for (int Inner = 1;; ++Inner) {
      // Walks down the stack from the furthest block to the formatting element. Erasing at
      // NodeIndex moves only entries above it, so the index stays right for the next round.
      --NodeIndex;
      if (NodeIndex < 0) break;
      TBriselHtmlNode* Node = FOpenElements[size_t(NodeIndex)];
      if (Node == Formatting) break;
      int32_t ListIndex = NodeInActiveFormatting(Node);
      // After three steps the elements in between are given up instead of cloned, which keeps the
      // number of copies small.
      if (Inner > 3 && ListIndex >= 0) {
        FActiveFormatting.erase(FActiveFormatting.begin() + ListIndex);
        if (ListIndex < Bookmark) --Bookmark;
        ListIndex = -1;
      }
      if (ListIndex < 0) {
        FOpenElements.erase(FOpenElements.begin() + NodeIndex);
        continue;
      }
      // Clones are made in the document's arena; Link moves the last node out of its old place.
      TBriselHtmlNode* Clone = Node->CloneShallow().release();
      FActiveFormatting[size_t(ListIndex)] = Clone;
      FOpenElements[size_t(NodeIndex)] = Clone;
      // The first clone sits directly around the furthest block, so the replacement goes right
      // behind it in the list.
      if (LastNode == Furthest) Bookmark = ListIndex + 1;
      Clone->Link(LastNode, nullptr);
      LastNode = Clone;
    }
    // Moves the chain built so far, or the block alone, out of the formatting element and to the
    // end of the element around it.
    CommonAncestor->Link(LastNode, nullptr);
    TBriselHtmlNode* NewElement = Formatting->CloneShallow().release();
    // The copy takes over all that was in the block and then becomes its only child, so the
    // formatting now lies inside the block.
    NewElement->AdoptAllChildrenFrom(Furthest);
    Furthest->Link(NewElement, nullptr);
    // The index is looked up again because the inner loop may have removed entries in front of it.
    const int32_t OldIndex = NodeInActiveFormatting(Formatting);
    if (OldIndex >= 0) {
      FActiveFormatting.erase(FActiveFormatting.begin() + OldIndex);
      if (OldIndex < Bookmark) --Bookmark;
    }
    Bookmark = std::clamp(Bookmark, 0, int32_t(FActiveFormatting.size()));
    FActiveFormatting.insert(FActiveFormatting.begin() + Bookmark, NewElement);
    const int32_t OldStack = OpenIndexOf(Formatting);
    if (OldStack >= 0) FOpenElements.erase(FOpenElements.begin() + OldStack);
    const int32_t FurthestNow = OpenIndexOf(Furthest);
    if (FurthestNow >= 0)
      FOpenElements.insert(FOpenElements.begin() + FurthestNow + 1, NewElement);
    else
      FOpenElements.push_back(NewElement);
  }
}

// --- shared steps

void TBriselTreeBuilder::ClosePElement() {
  // Leaves the p itself to PopUntil, which also closes whatever else is open inside it.
  GenerateImpliedEndTags(t_p);
  PopUntil(t_p);
}

void TBriselTreeBuilder::ClosePInButtonScope() {
  if (HasElementInButtonScope(t_p)) ClosePElement();
}

uint8_t TBriselTreeBuilder::CellInTableScope() const {
  // One walk answers both: the td and the th walks stop at the same boundary.
  bool Td = false, Th = false;
  // Foreign elements are passed over. When both kinds of cell are open before the boundary, td is
  // returned.
  for (size_t I = FOpenElements.size(); I-- > 0;) {
    const TBriselHtmlNode* N = FOpenElements[I];
    if (N->Namespace != nsHtml) continue;
    if (N->Tag == t_td) Td = true;
    else if (N->Tag == t_th) Th = true;
    else if (HtmlScopeBoundaries[scTable].Has(N->Tag)) break;
  }
  return Td ? t_td : Th ? t_th : tNone;
}

void TBriselTreeBuilder::CloseCell(uint8_t Cell) {
  if (Cell == tNone) return;
  GenerateImpliedEndTags();
  PopUntil(Cell);
  // Drops the formatting elements opened in the cell along with the marker that HandleInRow set at
  // its start.
  ClearFormattingToLastMarker();
  FMode = imInRow;
}

void TBriselTreeBuilder::CloseCellAndReprocess() {
  if (const uint8_t Cell = CellInTableScope(); Cell != tNone) {
    CloseCell(Cell);
    FReprocess = true;
    return;
  }
  // With no cell open the mode does not fit the stack and is worked out anew. If it is the cell
  // mode again, the token is not repeated, since that would never end.
  ResetInsertionMode();
  FReprocess = FMode != imInCell;
}

// Derives the mode from the innermost open element that implies one. It is needed after steps that
// close several levels at once, such as the end of a table, select or template.
void TBriselTreeBuilder::ResetInsertionMode() {
  for (size_t I = FOpenElements.size(); I-- > 0;) {
    const TBriselHtmlNode* N = FOpenElements[I];
    const bool Last = I == 0;
    if (N->Namespace != nsHtml) continue;
    switch (N->Tag) {
      case t_select:
        if (Last) break;
        // A select inside a table needs the variant that reacts to table tags, unless a template
        // lies between the two.
        for (size_t K = I; K-- > 0;) {
          if (IsHtml(FOpenElements[K], t_template_)) break;
          if (IsHtml(FOpenElements[K], t_table)) {
            FMode = imInSelectInTable;
            return;
          }
        }
        FMode = imInSelect;
        return;
      case t_td:
      case t_th:
        if (Last) break;
        FMode = imInCell;
        return;
      case t_tr: FMode = imInRow; return;
      case t_tbody: case t_thead: case t_tfoot: FMode = imInTableBody; return;
      case t_caption: FMode = imInCaption; return;
      case t_colgroup: FMode = imInColumnGroup; return;
      case t_table: FMode = imInTable; return;
      // The template's own mode is on top of FTemplateModes; it changes with the first tags seen
      // in the template.
      case t_template_: FMode = FTemplateModes.empty() ? imInTemplate : FTemplateModes.back(); return;
      case t_head: FMode = Last ? imInBody : imInHead; return;
      case t_body: FMode = imInBody; return;
      case t_frameset: FMode = imInFrameset; return;
      // Once the head element has been made, the parser must be past it.
      case t_html: FMode = FHeadElement ? imAfterHead : imBeforeHead; return;
      default: break;
    }
    if (Last) break;
  }
  FMode = imInBody;
}

// --- the insertion modes

void TBriselTreeBuilder::HandleInitial(TBriselToken& T) {
  if (T.Kind == tkCharacter && IsWhitespaceToken(T)) return;
  if (T.Kind == tkComment) {
    InsertComment(T.Data);
    return;
  }
  if (T.Kind == tkDoctype) {
    FDocument->DocumentMode = ComputeQuirksMode(T.Name, T.PublicId, T.SystemId, T.ForceQuirks, !T.SystemId.empty());
    FMode = imBeforeHtml;
    return;
  }
  // No doctype came first: the document is put into quirks mode, and the token is handled again as
  // the start of the content.
  FDocument->DocumentMode = TBriselQuirksMode::qmQuirks;
  FMode = imBeforeHtml;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleBeforeHtml(TBriselToken& T) {
  // The pattern of the following modes: "return" means the token is used up or ignored, "break"
  // means it implies the missing element, which is made below the switch before the token is
  // processed again.
  switch (T.Kind) {
    case tkDoctype: return;
    case tkComment: InsertComment(T.Data); return;
    case tkCharacter: if (IsWhitespaceToken(T)) return; break;
    case tkStartTag:
      if (FTokenTag == t_html) {
        InsertElement(T);
        FMode = imBeforeHead;
        return;
      }
      break;
    case tkEndTag:
      // Only these four end tags imply the html element; any other is ignored.
      if (FTokenTag != t_head && FTokenTag != t_body && FTokenTag != t_html && FTokenTag != t_br) return;
      break;
    case tkEof: break;
  }
  InsertElementNamed("html");
  FMode = imBeforeHead;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleBeforeHead(TBriselToken& T) {
  switch (T.Kind) {
    case tkDoctype: return;
    case tkComment: InsertComment(T.Data); return;
    case tkCharacter: if (IsWhitespaceToken(T)) return; break;
    case tkStartTag:
      if (FTokenTag == t_html) return HandleInBody(T);
      if (FTokenTag == t_head) {
        // Remembered because elements that belong in the head may still turn up after it is
        // closed.
        FHeadElement = InsertElement(T);
        FMode = imInHead;
        return;
      }
      break;
    case tkEndTag:
      if (FTokenTag != t_head && FTokenTag != t_body && FTokenTag != t_html && FTokenTag != t_br) return;
      break;
    case tkEof: break;
  }
  FHeadElement = InsertElementNamed("head");
  FMode = imInHead;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInHead(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      if (IsWhitespaceToken(T)) {
        InsertText(T.Data);
        return;
      }
      break;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkStartTag:
      switch (FTokenTag) {
        case t_html: return HandleInBody(T);
        case t_base: case t_basefont: case t_bgsound: case t_link: case t_meta:
          InsertElement(T);
          // These elements have no content, so they leave the stack as soon as they are inserted.
          PopCurrentNode();
          return;
        case t_title: return InsertRawText(T, TBriselLexState::lsRcdata);
        case t_noscript:
          InsertElement(T);
          // The content of noscript is parsed as markup here, not as raw text.
          FMode = imInHeadNoscript;
          return;
        case t_noframes: case t_style: return InsertRawText(T, TBriselLexState::lsRawtext);
        case t_script: return InsertRawText(T, TBriselLexState::lsScriptData);
        case t_template_:
          InsertElement(T);
          // The marker keeps formatting elements from outside from being reopened in the template,
          // and its end tag clears the list back to it.
          AddFormattingMarker();
          FFramesetOk = false;
          FMode = imInTemplate;
          FTemplateModes.push_back(imInTemplate);
          return;
        case t_head: return;
        default: break;
      }
      break;
    case tkEndTag:
      switch (FTokenTag) {
        case t_head:
          PopCurrentNode();
          FMode = imAfterHead;
          return;
        case t_body: case t_html: case t_br: break;
        case t_template_:
          if (!IsOnOpenStack(t_template_)) return;
          GenerateAllImpliedEndTags();
          PopUntil(t_template_);
          ClearFormattingToLastMarker();
          // The mode of the closed template has to go before the reset, which would otherwise read
          // it for a template further out.
          if (!FTemplateModes.empty()) FTemplateModes.pop_back();
          ResetInsertionMode();
          return;
        default: return;
      }
      break;
    case tkEof: break;
  }
  // Any other token ends the head and is handled again after it.
  PopCurrentNode();
  FMode = imAfterHead;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInHeadNoscript(TBriselToken& T) {
  switch (T.Kind) {
    case tkDoctype: return;
    case tkCharacter: if (IsWhitespaceToken(T)) return HandleInHead(T); break;
    case tkComment: return HandleInHead(T);
    case tkStartTag:
      switch (FTokenTag) {
        case t_basefont: case t_bgsound: case t_link: case t_meta: case t_noframes: case t_style:
          return HandleInHead(T);
        case t_head: case t_noscript: return;
        default: break;
      }
      break;
    case tkEndTag:
      if (FTokenTag == t_noscript) {
        PopCurrentNode();
        FMode = imInHead;
        return;
      }
      if (FTokenTag != t_br) return;
      break;
    case tkEof: break;
  }
  // Something that does not belong in a head noscript closes it and is handled again in the head.
  PopCurrentNode();
  FMode = imInHead;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleAfterHead(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      if (IsWhitespaceToken(T)) {
        InsertText(T.Data);
        return;
      }
      break;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkStartTag:
      switch (FTokenTag) {
        case t_html: return HandleInBody(T);
        case t_body:
          InsertElement(T);
          FFramesetOk = false;
          FMode = imInBody;
          return;
        case t_frameset:
          InsertElement(T);
          FMode = imInFrameset;
          return;
        case t_base: case t_basefont: case t_bgsound: case t_link: case t_meta: case t_noframes: case t_script:
        case t_style: case t_template_: case t_title: {
          if (!FHeadElement) break;
          // The head is closed already; putting it back on the stack for one token makes the
          // element its child.
          FOpenElements.push_back(FHeadElement);
          HandleInHead(T);
          const int32_t At = OpenIndexOf(FHeadElement);
          // Removed by its position, not by popping: style, script or template leave their own
          // element open above it.
          if (At >= 0) FOpenElements.erase(FOpenElements.begin() + At);
          return;
        }
        case t_head: return;
        default: break;
      }
      break;
    case tkEndTag:
      if (FTokenTag == t_template_) return HandleInHead(T);
      if (FTokenTag != t_body && FTokenTag != t_html && FTokenTag != t_br) return;
      break;
    case tkEof: break;
  }
  // Content without a body tag creates the body and is then processed inside it.
  InsertElementNamed("body");
  FMode = imInBody;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInBody(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      if (T.CodePoint == 0) return;
      // Comes before the text is inserted, so that the text lands inside the reopened elements.
      ReconstructActiveFormatting();
      InsertText(T.Data);
      if (!IsWhitespaceToken(T)) FFramesetOk = false;
      // The modes that hand characters to these rules would do the same with each character
      // of the text that follows; other callers decide per character.
      if (FMode == imInBody || FMode == imInCell || FMode == imInCaption || FMode == imInTemplate)
        InsertTextRun();
      return;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkEof:
      // Open templates are closed one by one (each a reprocessing of the end of file), so
      // that the body element is still made after a template left open in the head.
      if (!FTemplateModes.empty()) return HandleInTemplate(T);
      FlushTextBuffer();
      return;
    case tkStartTag: return HandleInBodyStartTag(T);
    case tkEndTag: return HandleInBodyEndTag(T);
  }
}

void TBriselTreeBuilder::HandleInBodyStartTag(TBriselToken& T) {
  auto CopyMissingAttributes = [&](TBriselHtmlNode* Target) {
    // Attributes already on the element keep their values; a repeated html or body tag can only
    // add new ones.
    for (const TBriselHtmlAttribute& A : T.Attributes)
      if (!Target->HasAttribute(A.Name)) Target->Attributes.push_back(A);
  };
  switch (FTokenTag) {
    case t_html:
      if (!FOpenElements.empty()) CopyMissingAttributes(FOpenElements.front());
      return;
    case t_base: case t_basefont: case t_bgsound: case t_link: case t_meta: case t_noframes: case t_script:
    case t_style: case t_template_: case t_title:
      return HandleInHead(T);
    case t_body:
      if (FOpenElements.size() < 2 || !IsHtml(FOpenElements[1], t_body)) return;
      FFramesetOk = false;
      CopyMissingAttributes(FOpenElements[1]);
      return;
    case t_frameset: {
      // A frameset may replace the body only while nothing has cleared FFramesetOk, as visible
      // text or a table does.
      if (!FFramesetOk || FOpenElements.size() < 2 || !IsHtml(FOpenElements[1], t_body)) return;
      TBriselHtmlNode* Body = FOpenElements[1];
      // The body leaves the tree; its nodes stay in the arena until the document goes.
      if (Body->Parent) Body->Parent->Unlink(Body);
      // Leaves html alone on the stack, and the list and form pointer are cleared because they
      // refer to nodes of the removed body.
      FOpenElements.resize(1);
      FActiveFormatting.clear();
      FFormElement = nullptr;
      InsertElement(T);
      FMode = imInFrameset;
      return;
    }
    case t_address: case t_article: case t_aside: case t_blockquote: case t_center: case t_details:
    case t_dialog: case t_dir: case t_div: case t_dl: case t_fieldset: case t_figcaption: case t_figure:
    case t_footer: case t_header: case t_hgroup: case t_main: case t_menu: case t_nav: case t_ol: case t_p:
    case t_search: case t_section: case t_summary: case t_ul:
      // A block closes an open paragraph: "<p>a<div>" makes the two siblings.
      ClosePInButtonScope();
      InsertElement(T);
      return;
    case t_h1: case t_h2: case t_h3: case t_h4: case t_h5: case t_h6:
      ClosePInButtonScope();
      // Headings do not nest: an h2 directly inside an open h1 closes the h1 first.
      if (CurrentNode() && HeadingTags.Has(CurrentNode()->Tag)) PopCurrentNode();
      InsertElement(T);
      return;
    case t_pre: case t_listing:
      ClosePInButtonScope();
      InsertElement(T);
      FSkipNextNewline = true;
      FFramesetOk = false;
      return;
    case t_form: {
      const bool Template = IsOnOpenStack(t_template_);
      // Forms do not nest either, so the inner start tag is ignored. Inside a template a form is
      // allowed and does not become the current form.
      if (FFormElement && !Template) return;
      ClosePInButtonScope();
      TBriselHtmlNode* Form = InsertElement(T);
      if (!Template) FFormElement = Form;
      return;
    }
    case t_li: case t_dd: case t_dt: {
      FFramesetOk = false;
      for (size_t I = FOpenElements.size(); I-- > 0;) {
        const TBriselHtmlNode* N = FOpenElements[I];
        const bool Match = N->Namespace == nsHtml &&
                           (FTokenTag == t_li ? N->Tag == t_li : (N->Tag == t_dd || N->Tag == t_dt));
        if (Match) {
          const uint8_t Name = N->Tag;
          GenerateImpliedEndTags(Name);
          PopUntil(Name);
          break;
        }
        if (N->Namespace == nsHtml) {
          // "<li>a<li>b" finds the open li and closes it. In a nested list the ul is met first and
          // ends the search, so the outer item stays open; address, div and p are looked through.
          if (SpecialTags.Has(N->Tag) && N->Tag != t_address && N->Tag != t_div && N->Tag != t_p) break;
        } else if (IsScopeBoundary(N, scDefault)) {
          break;
        }
      }
      ClosePInButtonScope();
      InsertElement(T);
      return;
    }
    case t_plaintext:
      ClosePInButtonScope();
      InsertElement(T);
      // From this state no character leads out, so the rest of the input is text.
      FTokenizer.SetState(TBriselLexState::lsPlaintext);
      return;
    case t_button:
      // A button inside a button closes the outer one.
      if (HasElementInScope(t_button)) {
        GenerateImpliedEndTags();
        PopUntil(t_button);
      }
      ReconstructActiveFormatting();
      InsertElement(T);
      FFramesetOk = false;
      return;
    case t_a: {
      for (size_t I = FActiveFormatting.size(); I-- > 0;) {
        TBriselHtmlNode* E = FActiveFormatting[I];
        if (E == FMarker) break;
        if (IsHtml(E, t_a)) {
          // Links do not nest. The adoption agency may return without closing the old one, when it
          // is out of scope for instance, so what is left of it is taken from both lists by hand.
          AdoptionAgency(T);
          const int32_t ListIndex = NodeInActiveFormatting(E);
          if (ListIndex >= 0) FActiveFormatting.erase(FActiveFormatting.begin() + ListIndex);
          const int32_t StackIndex = OpenIndexOf(E);
          if (StackIndex >= 0) FOpenElements.erase(FOpenElements.begin() + StackIndex);
          break;
        }
      }
      ReconstructActiveFormatting();
      AddFormattingElement(InsertElement(T));
      return;
    }
    case t_nobr:
      ReconstructActiveFormatting();
      // nobr closes an open nobr in the same way; reopening is repeated because the adoption may
      // have closed other elements.
      if (HasElementInScope(t_nobr)) {
        AdoptionAgency(T);
        ReconstructActiveFormatting();
      }
      AddFormattingElement(InsertElement(T));
      return;
    case t_b: case t_big: case t_code: case t_em: case t_font: case t_i: case t_s: case t_small: case t_strike:
    case t_strong: case t_tt: case t_u:
      ReconstructActiveFormatting();
      AddFormattingElement(InsertElement(T));
      return;
    case t_applet: case t_marquee: case t_object:
      ReconstructActiveFormatting();
      InsertElement(T);
      AddFormattingMarker();
      FFramesetOk = false;
      return;
    case t_table:
      // In quirks mode a table may stay inside an open paragraph.
      if (FDocument->DocumentMode != TBriselQuirksMode::qmQuirks) ClosePInButtonScope();
      InsertElement(T);
      FFramesetOk = false;
      FMode = imInTable;
      return;
    case t_area: case t_br: case t_embed: case t_img: case t_keygen: case t_wbr:
      ReconstructActiveFormatting();
      InsertElement(T);
      PopCurrentNode();
      FFramesetOk = false;
      return;
    case t_input: {
      const bool Hidden = LowerStr(TokenGetAttribute(T, "type")) == "hidden";
      ReconstructActiveFormatting();
      InsertElement(T);
      PopCurrentNode();
      // A hidden input shows nothing and thus leaves a later frameset possible.
      if (!Hidden) FFramesetOk = false;
      return;
    }
    case t_param: case t_source: case t_track:
      InsertElement(T);
      PopCurrentNode();
      return;
    case t_hr:
      ClosePInButtonScope();
      InsertElement(T);
      PopCurrentNode();
      FFramesetOk = false;
      return;
    case t_image:
      T.Name = "img";
      // TokenName goes by Tag, so the tag must change along with the name. The token then runs
      // through the img rule.
      T.Tag = t_img;
      FReprocess = true;
      return;
    case t_textarea:
      InsertElement(T);
      FSkipNextNewline = true;
      FTokenizer.SetState(TBriselLexState::lsRcdata);
      FOriginalMode = FMode;
      FFramesetOk = false;
      FMode = imText;
      return;
    case t_xmp:
      ClosePInButtonScope();
      ReconstructActiveFormatting();
      FFramesetOk = false;
      return InsertRawText(T, TBriselLexState::lsRawtext);
    case t_iframe:
      FFramesetOk = false;
      return InsertRawText(T, TBriselLexState::lsRawtext);
    case t_noembed: return InsertRawText(T, TBriselLexState::lsRawtext);
    case t_select:
      ReconstructActiveFormatting();
      InsertElement(T);
      FFramesetOk = false;
      // Chosen from the mode in which the select was met, because FMode is overwritten here.
      FMode = FMode == imInTable || FMode == imInCaption || FMode == imInTableBody || FMode == imInRow ||
                      FMode == imInCell
                  ? imInSelectInTable
                  : imInSelect;
      return;
    case t_optgroup: case t_option:
      if (IsHtml(CurrentNode(), t_option)) PopCurrentNode();
      ReconstructActiveFormatting();
      InsertElement(T);
      return;
    case t_rb: case t_rtc:
      if (HasElementInScope(t_ruby)) GenerateImpliedEndTags();
      InsertElement(T);
      return;
    case t_rp: case t_rt:
      // An open rtc is kept, since an rt or rp may stand inside it.
      if (HasElementInScope(t_ruby)) GenerateImpliedEndTags(t_rtc);
      InsertElement(T);
      return;
    case t_math: case t_svg:
      ReconstructActiveFormatting();
      if (FTokenTag == t_math)
        AdjustMathMLAttributes(T.Attributes);
      else
        AdjustSvgAttributes(T.Attributes);
      AdjustForeignAttributes(T.Attributes);
      InsertElement(T, FTokenTag == t_math ? nsMathML : nsSvg);
      // An empty svg or math element written with "/>" holds nothing, so the parser stays in HTML
      // content.
      if (T.SelfClosing) PopCurrentNode();
      UpdateForeignContext();
      return;
    case t_caption: case t_col: case t_colgroup: case t_frame: case t_head: case t_tbody: case t_td: case t_tfoot:
    case t_th: case t_thead: case t_tr:
      return;
    default:
      ReconstructActiveFormatting();
      InsertElement(T);
      return;
  }
}

void TBriselTreeBuilder::HandleInBodyEndTag(TBriselToken& T) {
  switch (FTokenTag) {
    case t_template_: return HandleInHead(T);
    case t_body:
      // The body stays on the stack, so anything that follows its end tag can still be put into
      // it.
      if (HasElementInScope(t_body)) FMode = imAfterBody;
      return;
    case t_html:
      if (!HasElementInScope(t_body)) return;
      FMode = imAfterBody;
      FReprocess = true;
      return;
    case t_address: case t_article: case t_aside: case t_blockquote: case t_button: case t_center:
    case t_details: case t_dialog: case t_dir: case t_div: case t_dl: case t_fieldset: case t_figcaption:
    case t_figure: case t_footer: case t_header: case t_hgroup: case t_listing: case t_main: case t_menu:
    case t_nav: case t_ol: case t_pre: case t_search: case t_section: case t_summary: case t_ul:
      if (!HasElementInScope(FTokenTag)) return;
      GenerateImpliedEndTags();
      PopUntil(FTokenTag);
      return;
    case t_form:
      if (!IsOnOpenStack(t_template_)) {
        TBriselHtmlNode* Form = FFormElement;
        FFormElement = nullptr;
        if (!Form || !HasElementInScope(t_form)) return;
        GenerateImpliedEndTags();
        const int32_t At = OpenIndexOf(Form);
        // The form is taken out of the middle of the stack; elements opened inside it stay open.
        // After "<form><div></form>x" the x still goes into the div.
        if (At >= 0) FOpenElements.erase(FOpenElements.begin() + At);
      } else if (HasElementInScope(t_form)) {
        GenerateImpliedEndTags();
        PopUntil(t_form);
      }
      return;
    case t_p:
      // A "</p>" without an open paragraph makes an empty one, which is closed at once.
      if (!HasElementInButtonScope(t_p)) InsertElementNamed("p");
      ClosePElement();
      return;
    case t_li:
      // List scope ends at ol and ul, so an end tag in a nested list cannot close an item of the
      // outer one.
      if (!HasElementInListScope(t_li)) return;
      GenerateImpliedEndTags(t_li);
      PopUntil(t_li);
      return;
    case t_dd: case t_dt:
      if (!HasElementInScope(FTokenTag)) return;
      GenerateImpliedEndTags(FTokenTag);
      PopUntil(FTokenTag);
      return;
    case t_h1: case t_h2: case t_h3: case t_h4: case t_h5: case t_h6: {
      bool Any = false;
      // Any heading end tag closes any open heading: "<h1>a</h2>" ends the h1.
      for (const uint8_t H : {t_h1, t_h2, t_h3, t_h4, t_h5, t_h6}) Any = Any || HasElementInScope(H);
      if (!Any) return;
      GenerateImpliedEndTags();
      PopUntilOneOf(HeadingTags);
      PopCurrentNode();
      return;
    }
    case t_a: case t_b: case t_big: case t_code: case t_em: case t_font: case t_i: case t_nobr: case t_s:
    case t_small: case t_strike: case t_strong: case t_tt: case t_u:
      return AdoptionAgency(T);
    case t_applet: case t_marquee: case t_object:
      if (!HasElementInScope(FTokenTag)) return;
      GenerateImpliedEndTags();
      PopUntil(FTokenTag);
      ClearFormattingToLastMarker();
      return;
    case t_br:
      // "</br>" is treated as "<br>", without the attributes it may carry.
      T.Attributes.clear();
      ReconstructActiveFormatting();
      InsertElement(T);
      PopCurrentNode();
      FFramesetOk = false;
      return;
    default:
      for (size_t I = FOpenElements.size(); I-- > 0;) {
        const TBriselHtmlNode* N = FOpenElements[I];
        // Names are compared as text here, because unknown elements all share the tag tNone.
        if (N->TagName == TokenName(T)) {
          GenerateImpliedEndTags(N->Tag == tNone ? uint8_t(tCount) : N->Tag);
          PopUntilNode(N);
          return;
        }
        // A special element shields those outside it: an unknown end tag inside a div cannot close
        // anything beyond the div.
        if (SpecialTags.Has(N->Tag)) return;
      }
      return;
  }
}

void TBriselTreeBuilder::HandleText(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      InsertText(T.Data);
      InsertTextRun();
      return;
    case tkEof:
      FlushTextBuffer();
      PopCurrentNode();
      FMode = FOriginalMode;
      // The text ended inside the element: it is closed, and the end of file is handled again in
      // the mode before it.
      FReprocess = true;
      return;
    // The name needs no check, as in these states the tokenizer makes an end tag only when it
    // matches the start tag.
    case tkEndTag:
      FlushTextBuffer();
      PopCurrentNode();
      FMode = FOriginalMode;
      return;
    default: return;
  }
}

void TBriselTreeBuilder::HandleInTable(TBriselToken& T) {
  auto AnythingElse = [&] {
    // The flag is up only for this call. Whatever the body rules insert while a table part is
    // current goes in front of the table.
    FFosterParenting = true;
    HandleInBody(T);
    FFosterParenting = false;
  };
  switch (T.Kind) {
    case tkCharacter:
      if (CurrentNode() && TableFosterTags.Has(CurrentNode()->Tag)) {
        // Characters are collected first, because one that is no whitespace decides for all of
        // them. This character is handled again in the new mode.
        FPendingTableText.clear();
        FPendingTableTextNonSpace = false;
        FOriginalMode = FMode;
        FMode = imInTableText;
        FReprocess = true;
        return;
      }
      return AnythingElse();
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkEof: return HandleInBody(T);
    case tkStartTag:
      switch (FTokenTag) {
        case t_caption:
          ClearStackBackTo(TableContext);
          AddFormattingMarker();
          InsertElement(T);
          FMode = imInCaption;
          return;
        case t_colgroup:
          ClearStackBackTo(TableContext);
          InsertElement(T);
          FMode = imInColumnGroup;
          return;
        case t_col:
          ClearStackBackTo(TableContext);
          // A col needs a colgroup around it, so one is implied and the col is handled again
          // inside it.
          InsertElementNamed("colgroup");
          FMode = imInColumnGroup;
          FReprocess = true;
          return;
        case t_tbody: case t_tfoot: case t_thead:
          ClearStackBackTo(TableContext);
          InsertElement(T);
          FMode = imInTableBody;
          return;
        case t_td: case t_th: case t_tr:
          ClearStackBackTo(TableContext);
          // "<table><td>" goes through three rounds: tbody is implied here, tr by
          // HandleInTableBody, and HandleInRow then inserts the cell.
          InsertElementNamed("tbody");
          FMode = imInTableBody;
          FReprocess = true;
          return;
        case t_table:
          // A table directly inside a table closes the first one and starts after it.
          if (!HasElementInTableScope(t_table)) return;
          PopUntil(t_table);
          ResetInsertionMode();
          FReprocess = true;
          return;
        case t_style: case t_script: case t_template_: return HandleInHead(T);
        case t_input:
          if (LowerStr(TokenGetAttribute(T, "type")) != "hidden") return AnythingElse();
          InsertElement(T);
          PopCurrentNode();
          return;
        case t_form:
          if (IsOnOpenStack(t_template_) || FFormElement) return;
          // A form in a table becomes the current form but is closed at once, so it does not
          // enclose the rows.
          FFormElement = InsertElement(T);
          PopCurrentNode();
          return;
        default: return AnythingElse();
      }
    case tkEndTag:
      switch (FTokenTag) {
        case t_table:
          if (!HasElementInTableScope(t_table)) return;
          PopUntil(t_table);
          ResetInsertionMode();
          return;
        case t_body: case t_caption: case t_col: case t_colgroup: case t_html: case t_tbody: case t_td:
        case t_tfoot: case t_th: case t_thead: case t_tr:
          return;
        case t_template_: return HandleInHead(T);
        default: return AnythingElse();
      }
  }
}

void TBriselTreeBuilder::HandleInTableText(TBriselToken& T) {
  if (T.Kind == tkCharacter) {
    if (T.CodePoint == 0) return;
    FPendingTableText += T.Data;
    if (!IsWhitespaceToken(T)) FPendingTableTextNonSpace = true;
    return;
  }
  // A single character other than whitespace sends the entire text, blanks included, in front of
  // the table.
  if (FPendingTableTextNonSpace) {
    FFosterParenting = true;
    InsertText(FPendingTableText);
    FlushTextBuffer();
    FFosterParenting = false;
  } else {
    InsertText(FPendingTableText);
  }
  FPendingTableText.clear();
  FMode = FOriginalMode;
  // The token that ended the text has not been used yet and goes to the mode the text interrupted.
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInCaption(TBriselToken& T) {
  auto CloseCaption = [&] {
    // False means that no caption is open in this table; the callers then ignore the token instead
    // of repeating it.
    if (!HasElementInTableScope(t_caption)) return false;
    GenerateImpliedEndTags();
    PopUntil(t_caption);
    ClearFormattingToLastMarker();
    FMode = imInTable;
    return true;
  };
  if (T.Kind == tkEndTag && FTokenTag == t_caption) {
    CloseCaption();
    return;
  }
  if ((T.Kind == tkStartTag && (FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
                                TableSections.Has(FTokenTag) || FTokenTag == t_td || FTokenTag == t_th ||
                                FTokenTag == t_tr)) ||
      (T.Kind == tkEndTag && FTokenTag == t_table)) {
    // The tag shows that the caption has ended and is processed again as part of the table.
    if (CloseCaption()) FReprocess = true;
    return;
  }
  if (T.Kind == tkEndTag &&
      (FTokenTag == t_body || FTokenTag == t_col || FTokenTag == t_colgroup || FTokenTag == t_html ||
       TableSections.Has(FTokenTag) || FTokenTag == t_td || FTokenTag == t_th || FTokenTag == t_tr))
    return;
  HandleInBody(T);
}

void TBriselTreeBuilder::HandleInColumnGroup(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter:
      if (IsWhitespaceToken(T)) {
        InsertText(T.Data);
        return;
      }
      break;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkStartTag:
      if (FTokenTag == t_html) return HandleInBody(T);
      if (FTokenTag == t_col) {
        InsertElement(T);
        PopCurrentNode();
        return;
      }
      if (FTokenTag == t_template_) return HandleInHead(T);
      break;
    case tkEndTag:
      if (FTokenTag == t_colgroup) {
        if (!IsHtml(CurrentNode(), t_colgroup)) return;
        PopCurrentNode();
        FMode = imInTable;
        return;
      }
      if (FTokenTag == t_col) return;
      if (FTokenTag == t_template_) return HandleInHead(T);
      break;
    case tkEof: return HandleInBody(T);
  }
  // In a template this mode can run without a colgroup on the stack, and the token is ignored
  // then.
  if (!IsHtml(CurrentNode(), t_colgroup)) return;
  PopCurrentNode();
  FMode = imInTable;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInTableBody(TBriselToken& T) {
  const bool Start = T.Kind == tkStartTag, End = T.Kind == tkEndTag;
  if (Start && FTokenTag == t_tr) {
    ClearStackBackTo(TableBodyContext);
    InsertElement(T);
    FMode = imInRow;
    return;
  }
  if (Start && (FTokenTag == t_th || FTokenTag == t_td)) {
    ClearStackBackTo(TableBodyContext);
    // A cell without a row gets an implied tr and is handled again inside it.
    InsertElementNamed("tr");
    FMode = imInRow;
    FReprocess = true;
    return;
  }
  if (End && TableSections.Has(FTokenTag)) {
    if (!HasElementInTableScope(FTokenTag)) return;
    // First closes what is open inside the section, then the section itself with the pop.
    ClearStackBackTo(TableBodyContext);
    PopCurrentNode();
    FMode = imInTable;
    return;
  }
  if ((Start && (FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
                 TableSections.Has(FTokenTag))) ||
      (End && FTokenTag == t_table)) {
    if (!HasElementInTableScope(t_tbody) && !HasElementInTableScope(t_thead) && !HasElementInTableScope(t_tfoot))
      return;
    ClearStackBackTo(TableBodyContext);
    PopCurrentNode();
    FMode = imInTable;
    // The tag belongs to the table, so it is repeated there once the section is closed.
    FReprocess = true;
    return;
  }
  if (End && (FTokenTag == t_body || FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
              FTokenTag == t_html || FTokenTag == t_td || FTokenTag == t_th || FTokenTag == t_tr))
    return;
  HandleInTable(T);
}

void TBriselTreeBuilder::HandleInRow(TBriselToken& T) {
  const bool Start = T.Kind == tkStartTag, End = T.Kind == tkEndTag;
  auto CloseRow = [&] {
    if (!HasElementInTableScope(t_tr)) return false;
    // Brings the row to the top of the stack, so that the pop removes exactly the row.
    ClearStackBackTo(RowContext);
    PopCurrentNode();
    FMode = imInTableBody;
    return true;
  };
  if (Start && (FTokenTag == t_th || FTokenTag == t_td)) {
    ClearStackBackTo(RowContext);
    InsertElement(T);
    FMode = imInCell;
    // Keeps formatting elements from outside the cell from being reopened in it.
    AddFormattingMarker();
    return;
  }
  if (End && FTokenTag == t_tr) {
    CloseRow();
    return;
  }
  if ((Start && (FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
                 TableSections.Has(FTokenTag) || FTokenTag == t_tr)) ||
      (End && FTokenTag == t_table)) {
    if (CloseRow()) FReprocess = true;
    return;
  }
  if (End && TableSections.Has(FTokenTag)) {
    // The section named by the end tag must be open; if it is, the row is closed first and the tag
    // repeated in the section.
    if (!HasElementInTableScope(FTokenTag)) return;
    if (CloseRow()) FReprocess = true;
    return;
  }
  if (End && (FTokenTag == t_body || FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
              FTokenTag == t_html || FTokenTag == t_td || FTokenTag == t_th))
    return;
  HandleInTable(T);
}

void TBriselTreeBuilder::HandleInCell(TBriselToken& T) {
  const bool Start = T.Kind == tkStartTag, End = T.Kind == tkEndTag;
  if (End && (FTokenTag == t_td || FTokenTag == t_th)) {
    if (!HasElementInTableScope(FTokenTag)) return;
    GenerateImpliedEndTags();
    PopUntil(FTokenTag);
    ClearFormattingToLastMarker();
    FMode = imInRow;
    return;
  }
  // A new cell, row or section closes the current cell without an end tag, then is handled again.
  if (Start && (FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
                TableSections.Has(FTokenTag) || FTokenTag == t_td || FTokenTag == t_th || FTokenTag == t_tr))
    return CloseCellAndReprocess();
  if (End && (FTokenTag == t_body || FTokenTag == t_caption || FTokenTag == t_col || FTokenTag == t_colgroup ||
              FTokenTag == t_html))
    return;
  if (End && (FTokenTag == t_table || TableSections.Has(FTokenTag) || FTokenTag == t_tr)) {
    // An end tag for a table part that is not open must not close the cell.
    if (!HasElementInTableScope(FTokenTag)) return;
    return CloseCellAndReprocess();
  }
  HandleInBody(T);
}

void TBriselTreeBuilder::HandleInSelect(TBriselToken& T) {
  auto CloseSelect = [&] {
    if (!HasElementInSelectScope(t_select)) return false;
    PopUntil(t_select);
    ResetInsertionMode();
    return true;
  };
  switch (T.Kind) {
    case tkCharacter:
      // Text goes in without reopening formatting elements, unlike in the body rules.
      if (T.CodePoint != 0) InsertText(T.Data);
      return;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkEof: return HandleInBody(T);
    case tkStartTag:
      switch (FTokenTag) {
        case t_html: return HandleInBody(T);
        case t_option:
          if (IsHtml(CurrentNode(), t_option)) PopCurrentNode();
          InsertElement(T);
          return;
        case t_optgroup:
          if (IsHtml(CurrentNode(), t_option)) PopCurrentNode();
          if (IsHtml(CurrentNode(), t_optgroup)) PopCurrentNode();
          InsertElement(T);
          return;
        // A second select tag works as an end tag.
        case t_select: CloseSelect(); return;
        case t_input: case t_keygen: case t_textarea:
          // These fields cannot stand in a select: it is closed and the tag handled again behind
          // it. If no select is in scope, the tag is ignored.
          if (CloseSelect()) FReprocess = true;
          return;
        case t_script: case t_template_: return HandleInHead(T);
        default: return;
      }
    case tkEndTag:
      switch (FTokenTag) {
        case t_optgroup:
          // An option left open inside the optgroup is closed first, so that the optgroup comes to
          // the top.
          if (IsHtml(CurrentNode(), t_option) && FOpenElements.size() >= 2 &&
              IsHtml(FOpenElements[FOpenElements.size() - 2], t_optgroup))
            PopCurrentNode();
          if (IsHtml(CurrentNode(), t_optgroup)) PopCurrentNode();
          return;
        case t_option:
          if (IsHtml(CurrentNode(), t_option)) PopCurrentNode();
          return;
        case t_select: CloseSelect(); return;
        case t_template_: return HandleInHead(T);
        default: return;
      }
  }
}

void TBriselTreeBuilder::HandleInSelectInTable(TBriselToken& T) {
  const bool TableTag = FTokenTag == t_caption || FTokenTag == t_table || TableSections.Has(FTokenTag) ||
                        FTokenTag == t_tr || FTokenTag == t_td || FTokenTag == t_th;
  if (T.Kind == tkStartTag && TableTag) {
    // A table tag means that the select was never closed; it is closed here, and the tag goes to
    // the table mode found by the reset.
    PopUntil(t_select);
    ResetInsertionMode();
    FReprocess = true;
    return;
  }
  if (T.Kind == tkEndTag && TableTag) {
    // An end tag has this effect only if its element is open outside the select; otherwise it is
    // ignored.
    if (!HasElementInTableScope(FTokenTag)) return;
    PopUntil(t_select);
    ResetInsertionMode();
    FReprocess = true;
    return;
  }
  HandleInSelect(T);
}

void TBriselTreeBuilder::HandleInTemplate(TBriselToken& T) {
  auto Switch = [&](TBriselInsertionMode M) {
    // Replaces the top entry, so that ResetInsertionMode finds the right mode again after an inner
    // table is closed. For "<template><tr>" the mode becomes that of a table body.
    if (!FTemplateModes.empty()) FTemplateModes.pop_back();
    FTemplateModes.push_back(M);
    FMode = M;
    FReprocess = true;
  };
  switch (T.Kind) {
    case tkCharacter: case tkComment: case tkDoctype: return HandleInBody(T);
    case tkStartTag:
      switch (FTokenTag) {
        case t_base: case t_basefont: case t_bgsound: case t_link: case t_meta: case t_noframes: case t_script:
        case t_style: case t_template_: case t_title:
          return HandleInHead(T);
        case t_caption: case t_colgroup: case t_tbody: case t_tfoot: case t_thead: return Switch(imInTable);
        case t_col: return Switch(imInColumnGroup);
        case t_tr: return Switch(imInTableBody);
        case t_td: case t_th: return Switch(imInRow);
        default: return Switch(imInBody);
      }
    case tkEndTag:
      if (FTokenTag == t_template_) return HandleInHead(T);
      return;
    case tkEof:
      // Closes one template for each round of the end-of-file token, and with none open the parse
      // can finish.
      if (!IsOnOpenStack(t_template_)) return;
      PopUntil(t_template_);
      ClearFormattingToLastMarker();
      if (!FTemplateModes.empty()) FTemplateModes.pop_back();
      ResetInsertionMode();
      FReprocess = true;
      return;
  }
}

void TBriselTreeBuilder::HandleAfterBody(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter: if (IsWhitespaceToken(T)) return HandleInBody(T); break;
    // The body has been closed, so the comment goes to the html element, behind the body.
    case tkComment: InsertCommentAt(FOpenElements.empty() ? FDocument.get() : FOpenElements.front(), T.Data); return;
    case tkDoctype: return;
    case tkStartTag: if (FTokenTag == t_html) return HandleInBody(T); break;
    case tkEndTag:
      if (FTokenTag == t_html) {
        FMode = imAfterAfterBody;
        return;
      }
      break;
    case tkEof: return;
  }
  // Content after "</body>" is put into the body after all, which is still on the stack.
  FMode = imInBody;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleInFrameset(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter: if (IsWhitespaceToken(T)) InsertText(T.Data); return;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkEof: return;
    case tkStartTag:
      switch (FTokenTag) {
        case t_html: return HandleInBody(T);
        case t_frameset: InsertElement(T); return;
        case t_frame:
          InsertElement(T);
          PopCurrentNode();
          return;
        case t_noframes: return HandleInHead(T);
        default: return;
      }
    case tkEndTag:
      if (FTokenTag == t_frameset) {
        // Only html is left, so there is no frameset to close.
        if (FOpenElements.size() <= 1) return;
        PopCurrentNode();
        // With an outer frameset still open the mode stays.
        if (!IsHtml(CurrentNode(), t_frameset)) FMode = imAfterFrameset;
      }
      return;
  }
}

void TBriselTreeBuilder::HandleAfterFrameset(TBriselToken& T) {
  switch (T.Kind) {
    case tkCharacter: if (IsWhitespaceToken(T)) InsertText(T.Data); return;
    case tkComment: InsertComment(T.Data); return;
    case tkDoctype: return;
    case tkEof: return;
    case tkStartTag:
      if (FTokenTag == t_html) return HandleInBody(T);
      if (FTokenTag == t_noframes) return HandleInHead(T);
      return;
    case tkEndTag:
      if (FTokenTag == t_html) FMode = imAfterAfterFrameset;
      return;
  }
}

void TBriselTreeBuilder::HandleAfterAfterBody(TBriselToken& T) {
  switch (T.Kind) {
    // Everything is closed at this point, and a comment becomes a child of the document itself.
    case tkComment: InsertCommentAt(FDocument.get(), T.Data); return;
    case tkDoctype: return;
    case tkCharacter: if (IsWhitespaceToken(T)) return HandleInBody(T); break;
    case tkStartTag: if (FTokenTag == t_html) return HandleInBody(T); break;
    case tkEof: return;
    case tkEndTag: break;
  }
  // Anything else reopens the body, as in HandleAfterBody.
  FMode = imInBody;
  FReprocess = true;
}

void TBriselTreeBuilder::HandleAfterAfterFrameset(TBriselToken& T) {
  switch (T.Kind) {
    case tkComment: InsertCommentAt(FDocument.get(), T.Data); return;
    case tkDoctype: return;
    // Whitespace goes through the body rules, while other characters are dropped, as there is no
    // body to hold them.
    case tkCharacter: if (IsWhitespaceToken(T)) return HandleInBody(T); return;
    case tkStartTag:
      if (FTokenTag == t_html) return HandleInBody(T);
      if (FTokenTag == t_noframes) return HandleInHead(T);
      return;
    case tkEof: case tkEndTag: return;
  }
}
