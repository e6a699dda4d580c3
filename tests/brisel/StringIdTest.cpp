/*
 * Checks the table that maps strings to integer ids and back. Fixed names have set numbers below
 * BriselFixedIdCount, which code can use as constants; another name gets its id when first
 * interned and keeps it. BriselId folds ASCII capitals except in custom properties, while the CS
 * variants compare exactly. The tests share one table, so the last one compares its size before
 * and after instead of expecting a number.
 */
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/common/Brisel.StringId.h"

namespace {

TEST(BriselStringId, FixedVocabulary) {
  EXPECT_EQ(bsid_div, 37);
  EXPECT_EQ(bsid_color, 268);
  EXPECT_EQ(bsid_media, 355);
  EXPECT_EQ(bsid_monochrome, 380);
  EXPECT_EQ(BriselStr(bsid__tag_before), "-tag-before");
  EXPECT_EQ(BriselStr(196), "-brisel-border-spacing-x");
  EXPECT_EQ(BriselStr(bsid_annotation_xml), "annotation-xml");
  EXPECT_EQ(BriselStr(bsid_foreignobject), "foreignobject");
  EXPECT_EQ(BriselStr(bsid_and), "and");
  EXPECT_EQ(BriselStr(BriselEmptyId), "");
  EXPECT_EQ(BriselStr(BriselStarId), "*");
  EXPECT_EQ(BriselId("*"), BriselStarId);
  EXPECT_EQ(BriselId(""), BriselEmptyId);
  // Each fixed string must lead back to its own id, which also proves that no string is listed
  // twice.
  for (int32_t Id = 0; Id < BriselFixedIdCount; ++Id) EXPECT_EQ(BriselIdCS(BriselStr(Id)), Id) << BriselStr(Id);
  EXPECT_EQ(BriselSvgPresentationPropIds[0], 331);
  EXPECT_EQ(BriselSvgPresentationPropIds[5], 336);
}

TEST(BriselStringId, InterningAndCase) {
  EXPECT_EQ(BriselId("DIV"), bsid_div);
  EXPECT_EQ(BriselId("div"), bsid_div);
  EXPECT_EQ(BriselIdCS("div"), bsid_div);
  const int32_t Mixed = BriselIdCS("Div");
  EXPECT_GE(Mixed, BriselFixedIdCount + 2);
  EXPECT_EQ(BriselIdCS("Div"), Mixed) << "interned once";
  EXPECT_EQ(BriselStr(Mixed), "Div");
  EXPECT_NE(BriselId("--Main"), BriselId("--main")) << "custom properties keep their case";
  EXPECT_EQ(BriselStr(BriselId("--")), "--");
  EXPECT_NE(BriselId("\xC3\x89t\xC3\xA9"), BriselId("\xC3\xA9t\xC3\xA9")) << "only ASCII letters fold";
  EXPECT_EQ(BriselStr(-1), "");
  // The ids just outside the table, -1 and the size itself, read as empty.
  EXPECT_EQ(BriselStr(BriselInternTableSize()), "");
}

TEST(BriselStringId, LookupsNeverAdd) {
  const int32_t Before = BriselInternTableSize();
  EXPECT_EQ(BriselFindId("never-interned-name-1"), -1);
  EXPECT_EQ(BriselFindId("COLOR"), bsid_color);
  EXPECT_EQ(BriselFindIdCS("COLOR"), -1);
  EXPECT_TRUE(BriselIsPropertyName("Color"));
  EXPECT_TRUE(BriselIsPropertyName("counter-increment"));
  EXPECT_TRUE(BriselIsPropertyName("background"));
  EXPECT_FALSE(BriselIsPropertyName("deg"));
  EXPECT_FALSE(BriselIsPropertyName("div"));
  EXPECT_FALSE(BriselIsPropertyName("colour"));
  EXPECT_TRUE(BriselIsPropertyName("--x"));
  EXPECT_FALSE(BriselIsPropertyName("--"));
  EXPECT_EQ(BriselInternTableSize(), Before) << "lookups and property tests do not intern";
}

}  // namespace
