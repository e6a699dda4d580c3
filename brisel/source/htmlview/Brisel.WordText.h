// TBriselWordText: the text of one word or space of a page (Brisel.ElText). A page holds one for
// every word and every space, and nearly all of them are short, so text of up to 15 bytes is held
// in place and longer text on the heap: 16 bytes where a std::string takes 32. It reads as a
// std::string_view; it is made once and never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBriselWordText {
 public:
  static constexpr size_t kInlineBytes = 15;

  explicit TBriselWordText(std::string_view Text);
  ~TBriselWordText();
  TBriselWordText(const TBriselWordText&) = delete;
  TBriselWordText& operator=(const TBriselWordText&) = delete;

  std::string_view View() const;
  operator std::string_view() const { return View(); }
  size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }
  const char* data() const { return View().data(); }
  size_t find(std::string_view S, size_t Pos = 0) const { return View().find(S, Pos); }
  size_t find(char C, size_t Pos = 0) const { return View().find(C, Pos); }
  friend bool operator==(const TBriselWordText& A, std::string_view B) { return A.View() == B; }

 private:
  bool IsInline() const { return (FBytes[kInlineBytes] & kInlineFlag) != 0; }

  // The last byte holds kInlineFlag and the length of text held in place; text on the heap keeps
  // its pointer and its size in the two words, the size below 2^56 so that the flag bit is clear.
  static constexpr unsigned char kInlineFlag = 0x80;
  alignas(8) unsigned char FBytes[16] = {};
};
