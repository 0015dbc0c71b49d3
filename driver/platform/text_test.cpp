#include "driver/platform/text.h"

#include <gtest/gtest.h>

namespace rhvtl {
namespace {

TEST(Text, AsciiSurvivesTheRoundTrip) {
    const std::string text = "C:\\Rhapsody\\8.4\\rhapsody.ini = fdxToTarget";
    EXPECT_EQ(Narrow(Widen(text)), text);
    EXPECT_EQ(Widen(text).size(), text.size());
}

TEST(Text, CharacterWithoutNarrowFormBecomesQuestionMark) {
    // U+4E2D has no form in a Western code page; on a UTF-8 system it round-trips whole.
    const std::string narrow = Narrow(L"a\u4E2Db");
    EXPECT_TRUE(narrow == "a?b" || narrow ==
                                       "a\xE4\xB8\xAD"
                                       "b")
        << narrow;
    // A lone surrogate has no narrow form anywhere.
    EXPECT_EQ(Narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "?");
}

}  // namespace
}  // namespace rhvtl
