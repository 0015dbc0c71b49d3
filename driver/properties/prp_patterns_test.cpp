// The hand-written matchers against std::regex with the expressions the file format is
// described by: the same inputs must give the same answers, on chosen cases and on many
// generated ones built from the characters each expression cares about.

#include "driver/properties/prp_patterns.h"

#include <gtest/gtest.h>

#include <random>
// libstdc++'s regex compiler trips GCC's uninitialised-use analysis inside std::function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

namespace rhvtl::prp {
namespace {

// These are the reference expressions, written as in the header but with every backslash doubled
// for the C++ literal. Each is compiled once for the whole test run.
const std::regex kHeader(
    "[Ii]-[Ll][Oo][Gg][Ii][Xx]-[Pp][Rr][Oo][Pp][Ee][Rr][Tt][Ii][Ee][Ss]-[Aa][Rr][Cc][Hh][Ii][Vv]"
    "[Ee][ \t]+[Vv][Ee][Rr][Ss][Ii][Oo][Nn][ \t]+[0-9]+(\\.[0-9]+)*",
    std::regex::ECMAScript);
const std::regex kFriend("<<[ \t]*[Ff][Rr][Ii][Ee][Nn][Dd][ \t]*>>", std::regex::ECMAScript);
const std::regex kIdentifier("[a-zA-Z_][0-9a-zA-Z_.+-]*", std::regex::ECMAScript);
const std::regex kPropertyName("[a-zA-Z_][0-9a-zA-Z_.+@-]*", std::regex::ECMAScript);
const std::regex kQuotedName("\"(\\\\.|[^\\\\\"])*\"", std::regex::ECMAScript);
const std::regex kEmptyName("^\"[ \t]*\"$", std::regex::ECMAScript);
// icase lets [a-z] take capitals as well, which IsAbsoluteIncludePath matches by lowering the byte
// before its range test.
const std::regex kAbsolute("^[ \t]*[a-z]\\:", std::regex::ECMAScript | std::regex::icase);
const std::regex kVariable("\\$[a-zA-Z_][a-zA-Z0-9_]*", std::regex::ECMAScript);

// The length of the regex's match at the start of the text, 0 for none.
size_t RegexMatchAtStart(const std::regex& expression, const std::string& text) {
    std::smatch match;
    // match_continuous keeps the search from sliding past the first character, so any match starts
    // at 0, as the hand-written matchers require.
    if (!std::regex_search(text, match, expression, std::regex_constants::match_continuous))
        return 0;
    return static_cast<size_t>(match.length(0));
}

// Returns the first match anywhere in the text, as FindVariable scans for it, or an empty range
// when there is none.
TextRange RegexFind(const std::regex& expression, const std::string& text) {
    std::smatch match;
    if (!std::regex_search(text, match, expression))
        return {};
    return {static_cast<size_t>(match.position(0)), static_cast<size_t>(match.length(0))};
}

void ExpectAgreement(const std::string& text) {
    // The trace adds the input to every failure message below, so a generated case that disagrees
    // can be read straight off the log.
    SCOPED_TRACE("input: \"" + text + "\"");
    EXPECT_EQ(MatchHeader(text), RegexMatchAtStart(kHeader, text));
    EXPECT_EQ(MatchFriendMarker(text), RegexMatchAtStart(kFriend, text));
    EXPECT_EQ(MatchIdentifier(text), RegexMatchAtStart(kIdentifier, text));
    EXPECT_EQ(MatchPropertyName(text), RegexMatchAtStart(kPropertyName, text));
    EXPECT_EQ(MatchQuotedIncludeName(text), RegexMatchAtStart(kQuotedName, text));
    // These two expressions carry their own ^ anchor, and the first also a $, so a plain search
    // answers yes or no for the text as a whole.
    EXPECT_EQ(IsEmptyIncludeName(text), std::regex_search(text, kEmptyName));
    EXPECT_EQ(IsAbsoluteIncludePath(text), std::regex_search(text, kAbsolute));
    TextRange found = FindVariable(text);
    TextRange expected = RegexFind(kVariable, text);
    EXPECT_EQ(found.length, expected.length);
    // Positions are compared only when a variable was found. Both sides report length 0 otherwise,
    // and the position of nothing means nothing.
    if (expected.length != 0) {
        EXPECT_EQ(found.position, expected.position);
    }
}

TEST(PrpPatterns, AgreeWithTheRegularExpressionsOnChosenInputs) {
    const std::vector<std::string> inputs = {
        "",
        "I-Logix-Properties-Archive version 8.4.0",
        "i-LOGIX-properties-ARCHIVE\t \tVERSION\t10",
        "I-Logix-Properties-Archive version 8.",
        "I-Logix-Properties-Archive version 8.4.x",
        "I-Logix-Properties-Archive version 8..4",
        "I-Logix-Properties-Archive version",
        "I-Logix-Properties-Archive  version x",
        "I-Logix-Properties-Archiv version 1",
        "I-Logix-Properties-Archive\nversion 1",
        "<<friend>>",
        "<< \tFRIEND\t >> Name",
        "<<friend>",
        "< <friend>>",
        "<<friends>>",
        "CPP_CG",
        "_x.y+z-1 rest",
        "9abc",
        "-abc",
        "a\xe9",
        "Font.Weight@Child.NameCompartment@Name Int",
        "@Name",
        "x@",
        "\"\"",
        "\"a\\\"b\" tail",
        "\"abc",
        "\"a\\",
        "\"a\\\nb\"",
        "\"a\\\rb\"",
        "\"a\nb\"",
        "\"a\\\\\"",
        "\" \t\"",
        "\" x \"",
        "\"",
        "\" \"\n",
        "C:\\x.prp",
        " \tc:/x.prp",
        "\\\\server\\x",
        "1:x",
        ":",
        "C",
        "$OMROOT/Properties/x.prp",
        "$$OMROOT",
        "a$1b$_c9",
        "$",
        "x$",
    };
    // Each chosen input runs through all eight matchers, so a case aimed at one also checks that
    // the other seven give the regex's answer there.
    for (const std::string& input : inputs)
        ExpectAgreement(input);
}

// Random texts from the characters that matter to the expressions, and prefixes of valid
// matches with a random tail, so that near misses are as common as matches.
TEST(PrpPatterns, AgreeWithTheRegularExpressionsOnGeneratedInputs) {
    // A fixed seed makes the generated inputs the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20200204);
    // The alphabet holds both cases of the header and friend letters, blanks, line ends, digits
    // and the punctuation the expressions test. It also holds bytes such as % that no expression
    // names.
    const std::string alphabet =
        "Ii-LlOoGgXxPpRrEeTtSsAaCcHhVvNnFfDd \t\n\r0123456789._+<>\"\\$:/%zZ@";
    const std::vector<std::string> seeds = {"I-Logix-Properties-Archive version 8.4",
                                            "<< friend >>",
                                            "\"a\\\"b\"",
                                            "\" \"",
                                            " c:",
                                            "$OMROOT",
                                            "Metaclass",
                                            "Font@Child.Name"};
    // The length is drawn from 0 through maxLength inclusive, so empty texts occur too.
    auto randomText = [&](size_t maxLength) {
        std::uniform_int_distribution<size_t> length(0, maxLength);
        std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
        std::string text;
        for (size_t n = length(random); n > 0; --n)
            text.push_back(alphabet[pick(random)]);
        return text;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            const std::string& seed = seeds[random() % seeds.size()];
            // The cut falls anywhere from 0 to the whole seed, so every prefix of a valid match
            // gets tried, each followed by a random tail of up to six characters.
            text = seed.substr(0, random() % (seed.size() + 1)) + randomText(6);
            // Now and then one character of the seed changed.
            if (!text.empty() && i % 3 == 0)
                text[random() % text.size()] = alphabet[random() % alphabet.size()];
        } else {
            // Odd rounds are wholly random, up to twelve characters long.
            text = randomText(12);
        }
        ExpectAgreement(text);
        // The loop stops at the first failing input, so the log shows that one case rather than a
        // flood of repeats.
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace rhvtl::prp
