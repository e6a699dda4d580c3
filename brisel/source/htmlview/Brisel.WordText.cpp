/*
 * Builds, reads and releases a 16-byte text value whose last byte tells which of two layouts the
 * other bytes have.
 */
#include "brisel/source/htmlview/Brisel.WordText.h"

#include <bit>
#include <cstring>

static_assert(sizeof(TBriselWordText) == 16);
static_assert(sizeof(char*) == 8 && std::endian::native == std::endian::little,
              "the heap form is a pointer and a size whose top byte is the last one");

TBriselWordText::TBriselWordText(std::string_view Text) {
  if (Text.size() <= kInlineBytes) {
    std::memcpy(FBytes, Text.data(), Text.size());
    // Five characters store 0x85 here, and an empty text stores 0x80, so even that is not mistaken
    // for a heap pointer of zero.
    FBytes[kInlineBytes] = static_cast<unsigned char>(kInlineFlag | Text.size());
    return;
  }
  char* Heap = new char[Text.size()];
  std::memcpy(Heap, Text.data(), Text.size());
  const uint64_t Size = Text.size();  // documents are far below 2^56 bytes
  std::memcpy(FBytes, &Heap, sizeof Heap);
  // The size's top byte lands in FBytes[15]; being zero, it makes IsInline false, which the
  // destructor relies on to free the block.
  std::memcpy(FBytes + 8, &Size, sizeof Size);
}

TBriselWordText::~TBriselWordText() {
  if (IsInline()) return;
  char* Heap = nullptr;
  std::memcpy(&Heap, FBytes, sizeof Heap);
  delete[] Heap;
}

std::string_view TBriselWordText::View() const {
  if (IsInline())
    return {reinterpret_cast<const char*>(FBytes), static_cast<size_t>(FBytes[kInlineBytes] & ~kInlineFlag)};
  const char* Heap = nullptr;
  uint64_t Size = 0;
  std::memcpy(&Heap, FBytes, sizeof Heap);
  std::memcpy(&Size, FBytes + 8, sizeof Size);
  return {Heap, static_cast<size_t>(Size)};
}
