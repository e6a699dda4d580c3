// The text of a word or space: held in place up to 15 bytes, on the heap beyond, and read back
// byte for byte either way (the leak checker sees a heap copy left behind).
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/htmlview/Brisel.WordText.h"
#include "support/AllocatedBytes.h"

namespace {

TEST(BriselWordText, ReadsBackEveryLengthAroundTheInlineLimit) {
  const struct {
    std::string Text;
    bool OnHeap;
    const char* Why;
  } Rows[] = {
      {"", false, "empty"},
      {" ", false, "a space"},
      {"latency", false, "a word"},
      {std::string("a\0b", 3), false, "a zero byte is text like any other"},
      {"fifteen bytes!!", false, "the longest text held in place"},
      {"sixteen bytes!!!", true, "the shortest text on the heap"},
      {"gr\xC3\xBC\xC3\x9F" "e-und-auf-wiedersehen", true, "UTF-8 on the heap"},
      {std::string(70000, 'x'), true, "longer than 16 bits of length"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const size_t Before = AllocatedBytes();
    const TBriselWordText Text(Row.Text);
    EXPECT_EQ(AllocatedBytes() > Before, Row.OnHeap);
    EXPECT_EQ(Text.View(), Row.Text);
    EXPECT_EQ(Text.size(), Row.Text.size());
    EXPECT_EQ(Text.empty(), Row.Text.empty());
    EXPECT_TRUE(Text == Row.Text);
    EXPECT_FALSE(Text == Row.Text + "x");
  }
}

}  // namespace
