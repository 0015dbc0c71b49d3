#include "driver/platform/environment.h"

#include <gtest/gtest.h>

#include "tests/support/environment_variable.h"
#include "tests/support/host_quirks.h"

namespace rhvtl {
namespace {

struct ExpansionCase {
    const char* text;
    const char* expanded;
};

TEST(ExpandEnvironmentText, ReplacesDefinedNamesAndKeepsTheOthers) {
    test::ScopedEnvironmentVariable root("RHVTL_TEST_ROOT", "C:\\Rhapsody\\Share");
    test::ScopedEnvironmentVariable empty("RHVTL_TEST_EMPTY", "x");
    const ExpansionCase cases[] = {
        {"", ""},
        {"no references", "no references"},
        {"%RHVTL_TEST_ROOT%/DLLs/x.dll", "C:\\Rhapsody\\Share/DLLs/x.dll"},
        {"%rhvtl_test_undefined%\\x", "%rhvtl_test_undefined%\\x"},
        {"a%RHVTL_TEST_ROOT", "a%RHVTL_TEST_ROOT"},
        // On Windows the closing sign of an undefined name opens the next reference.
        {"%RHVTL_TEST_UNDEFINED%RHVTL_TEST_EMPTY%", test::HostKeepsUndefinedEnvironmentNamesWhole()
                                                        ? "%RHVTL_TEST_UNDEFINED%RHVTL_TEST_EMPTY%"
                                                        : "%RHVTL_TEST_UNDEFINEDx"},
        {"%RHVTL_TEST_EMPTY%%RHVTL_TEST_EMPTY%", "xx"},
    };
    for (const ExpansionCase& c : cases) {
        std::optional<std::string> expanded = ExpandEnvironmentText(c.text);
        ASSERT_TRUE(expanded) << c.text;
        EXPECT_EQ(*expanded, c.expanded) << c.text;
    }
}

TEST(ExpandEnvironmentText, ALongValueIsExpandedWhole) {
    const std::string value(5000, 'v');
    test::ScopedEnvironmentVariable longValue("RHVTL_TEST_LONG", value);
    EXPECT_EQ(ExpandEnvironmentText("<%RHVTL_TEST_LONG%>"), "<" + value + ">");
}

}  // namespace
}  // namespace rhvtl
