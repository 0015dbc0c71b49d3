/*
 * Table-driven tests run each IniCase as one read, write or delete against a fresh file. They
 * check the value read back and, where the case gives one, the file's exact bytes afterwards.
 * Further tests cover the wide forms and the whole-section functions.
 */
#include "driver/platform/ini.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/host_quirks.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {

// Lets gtest print an IniEntry as key=value in failure messages; it sits in the type's namespace
// so that argument-dependent lookup finds it.
void PrintTo(const IniEntry& entry, std::ostream* out) {
    *out << entry.key << "=" << entry.value;
}

namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// One table runs against the Win32 profile functions under Wine and against the POSIX
// implementation natively, so that both give the program the same answers.
struct IniCase {
    const char* name;
    std::optional<std::string> fileBefore;  // no file at all when empty
    enum class Op { Read, Write, Delete } op;
    const char* section;
    const char* key;
    const char* valueOrDefault;  // value to write, or default to read with
    size_t capacity;
    const char* expectedRead;              // what reading the key gives afterwards
    std::optional<std::string> fileAfter;  // whole file after a write
    bool normalisedByWine = false;         // Wine rewrites the untouched lines of this file
};

// A file of the kind users have, with a comment line and blank lines between sections, so that
// write cases can show that untouched lines keep their bytes.
const std::string kUserIni =
    "; Rhapsody user settings\r\n"
    "[General]\r\n"
    "AnimationPortNumber=6423\r\n"
    "\r\n"
    "[Helpers]\r\n"
    "numberOfElements=2\r\n"
    "name1=Tool\r\n"
    "\r\n"
    "[Tail]\r\n"
    "x=1\r\n";

// Read cases compare only the value read. Write and delete cases also give the whole expected
// file, which cases marked true in the last field skip on hosts that rewrite untouched lines.
const IniCase kCases[] = {
    {"SectionAndKeyIgnoreCase", kUserIni, IniCase::Op::Read, "general", "ANIMATIONPORTNUMBER", "-1",
     256, "6423", std::nullopt},
    {"FirstDuplicateKeyWins", "[A]\r\nk=1\r\nk=2\r\n", IniCase::Op::Read, "A", "k", "-1", 256, "1",
     std::nullopt},
    {"FirstDuplicateSectionWins", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", IniCase::Op::Read, "A", "k", "-1",
     256, "1", std::nullopt},
    {"ValueIsTrimmed", "[A]\r\n  k  =   v a l  \t\r\n", IniCase::Op::Read, "A", "k", "-1", 256,
     "v a l", std::nullopt},
    {"MatchingQuotesAreRemoved", "[A]\r\nk=\"C:\\Rhapsody 8.4\\\"\r\n", IniCase::Op::Read, "A", "k",
     "-1", 256, "C:\\Rhapsody 8.4\\", std::nullopt},
    {"UnmatchedQuoteStays", "[A]\r\nk=\"open\r\n", IniCase::Op::Read, "A", "k", "-1", 256, "\"open",
     std::nullopt},
    {"EmptyValueIsNotTheDefault", "[A]\r\nk=\r\n", IniCase::Op::Read, "A", "k", "-1", 256, "",
     std::nullopt},
    {"MissingKeyGivesDefault", "[A]\r\nk=1\r\n", IniCase::Op::Read, "A", "j", "-1", 256, "-1",
     std::nullopt},
    {"DefaultLosesTrailingBlanks", "[A]\r\n", IniCase::Op::Read, "A", "j", "dflt  ", 256, "dflt",
     std::nullopt},
    {"MissingFileGivesDefault", std::nullopt, IniCase::Op::Read, "A", "k", "-1", 256, "-1",
     std::nullopt},
    {"LongValueIsCutToCapacity", "[A]\r\nk=0123456789\r\n", IniCase::Op::Read, "A", "k", "-1", 5,
     "0123", std::nullopt},
    {"LineFeedOnlyFileReads", "[A]\nk=7\n", IniCase::Op::Read, "A", "k", "-1", 256, "7",
     std::nullopt},

    {"ExistingKeyIsReplacedInPlace", kUserIni, IniCase::Op::Write, "HELPERS", "NumberOfElements",
     "21", 256, "21",
     "; Rhapsody user settings\r\n[General]\r\nAnimationPortNumber=6423\r\n\r\n[Helpers]\r\n"
     "numberOfElements=21\r\nname1=Tool\r\n\r\n[Tail]\r\nx=1\r\n",
     true},
    {"NewKeyFollowsTheLastEntryOfItsSection", kUserIni, IniCase::Op::Write, "Helpers", "name2",
     "Show In VANTREL", 256, "Show In VANTREL",
     "; Rhapsody user settings\r\n[General]\r\nAnimationPortNumber=6423\r\n\r\n[Helpers]\r\n"
     "numberOfElements=2\r\nname1=Tool\r\nname2=Show In VANTREL\r\n\r\n[Tail]\r\nx=1\r\n",
     true},
    {"UnchangedValueLeavesTheFileAlone", kUserIni, IniCase::Op::Write, "General",
     "AnimationPortNumber", "6423", 256, "6423", kUserIni},
    {"NewSectionGoesAtTheEnd", "[A]\r\nk=1\r\n", IniCase::Op::Write, "B", "x", "2", 256, "2",
     "[A]\r\nk=1\r\n[B]\r\nx=2\r\n"},
    {"UnterminatedLastLineIsEnded", "[A]\r\nk=1", IniCase::Op::Write, "A", "j", "2", 256, "2",
     "[A]\r\nk=1\r\nj=2\r\n"},
    {"MissingFileIsCreated", std::nullopt, IniCase::Op::Write, "IDE", "IDEToDriverPort", "20005",
     256, "20005", "[IDE]\r\nIDEToDriverPort=20005\r\n"},
    {"KeyKeepsItsSpellingInTheFile", "[Pos]\r\nX = 1\r\n", IniCase::Op::Write, "pos", "x", "40",
     256, "40", "[Pos]\r\nX=40\r\n"},
    {"LineFeedOnlyFileKeepsItsLineEnds", "[A]\nk=1\n\n[B]\n", IniCase::Op::Write, "A", "k", "2",
     256, "2", "[A]\nk=2\n\n[B]\n", true},
    {"DeletedKeyTakesItsLine", "[A]\r\nk=1\r\nj=2\r\n", IniCase::Op::Delete, "a", "K", "-1", 256,
     "-1", "[A]\r\nj=2\r\n"},
};

class IniCaseTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniCaseTest, BehavesLikeTheProfileFunctions) {
    const IniCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.File("case.ini");
    if (c.fileBefore)
        WriteWholeFile(path, *c.fileBefore);

    // A write must report success; its effect is then checked by reading back and in the file's
    // bytes.
    if (c.op == IniCase::Op::Write) {
        EXPECT_FALSE(WriteIniString(c.section, c.key, c.valueOrDefault, path));
    } else if (c.op == IniCase::Op::Delete) {
        // Only the delete's effect is checked, not its result.
        DeleteIniKey(c.section, c.key, path);
    }
    // Write and delete cases read with "-1" as the default, so a deleted key reads "-1".
    const char* readDefault = c.op == IniCase::Op::Read ? c.valueOrDefault : "-1";
    EXPECT_EQ(ReadIniString(c.section, c.key, readDefault, c.capacity, path), c.expectedRead);

    // Without fileAfter, as in every read case, the file is not compared.
    if (c.fileAfter && !(c.normalisedByWine && test::HostNormalisesProfileFiles())) {
        EXPECT_EQ(ReadWholeFile(path), *c.fileAfter);
    }
}

// Each case's name becomes its test name, so names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Profile, IniCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniWide, WideFormsReadAndWriteTheSameFile) {
    TempFolder folder;
    const std::string path = folder.File("RhVTLDriver.ini");
    // A wide write and a narrow read in a different case meet in one file, so both forms share the
    // file and the case-insensitive matching.
    EXPECT_FALSE(
        WriteIniStringW(L"Animation", L"RhapsodyToTargetChannelName", L"fdxToTarget", path));
    EXPECT_EQ(ReadIniString("animation", "rhapsodytotargetchannelname", "-1", 256, path),
              "fdxToTarget");
    // Capacity 6 leaves room for five wide characters: "fdxTo".
    EXPECT_EQ(ReadIniStringW(L"Animation", L"RhapsodyToTargetChannelName", L"-1", 6, path),
              L"fdxTo");
    EXPECT_EQ(ReadIniStringW(L"Animation", L"Missing", L"-1", 256, path), L"-1");
}

TEST(IniSection, ReadGivesWhatReadingEachKeyGives) {
    TempFolder folder;
    const std::string path = folder.File("section.ini");
    // Section A exercises the section reader with a quoted, padded value, a comment, a duplicate
    // key in another case, an empty value, and a key without '=' followed by the same key with
    // one.
    WriteWholeFile(path,
                   "[Other]\r\nk=0\r\n"
                   "[A]\r\n k = \"v 1\" \r\n;note\r\nK=2\r\nempty=\r\nbare\r\nbare=3\r\n\r\n"
                   "[B]\r\nx=9\r\n");
    // Only the first k survives, unquoted and trimmed; ";note", "K=2" and both "bare" lines are
    // absent, and "empty" stays with an empty value.
    const std::vector<IniEntry> expected = {{"k", "v 1"}, {"empty", ""}};
    EXPECT_EQ(ReadIniSection("a", path), expected);
    for (const IniEntry& entry : expected)
        EXPECT_EQ(ReadIniString("A", entry.key, "-1", 256, path), entry.value);
    // A key without "=" has no value and hides the same key further down.
    EXPECT_EQ(ReadIniString("A", "bare", "-1", 256, path), "-1");
    EXPECT_TRUE(ReadIniSection("Missing", path).empty());
    EXPECT_TRUE(ReadIniSection("A", folder.File("none.ini")).empty());
}

TEST(IniSection, WriteReplacesTheEntriesAndLeavesTheRest) {
    TempFolder folder;
    const std::string path = folder.File("section.ini");
    WriteWholeFile(path, "[A]\r\nold=1\r\n;c\r\n\r\n[B]\r\nx=9\r\n");
    // The section is named "a", but its header keeps the file's spelling "[A]".
    EXPECT_FALSE(WriteIniSection("a", {{"k", "1"}, {"j", "C:\\x y"}}, path));
    EXPECT_EQ(ReadIniSection("A", path), (std::vector<IniEntry>{{"k", "1"}, {"j", "C:\\x y"}}));
    EXPECT_EQ(ReadIniString("A", "old", "-1", 256, path), "-1");
    EXPECT_EQ(ReadIniString("B", "x", "-1", 256, path), "9");
    if (!test::HostNormalisesProfileFiles()) {
        // The comment ";c" went with the old entries, while the blank line before [B] stayed.
        EXPECT_EQ(ReadWholeFile(path), "[A]\r\nk=1\r\nj=C:\\x y\r\n\r\n[B]\r\nx=9\r\n");
    }

    // An empty list leaves the header with no entries; the section then reads as empty and [B] is
    // untouched.
    EXPECT_FALSE(WriteIniSection("A", {}, path));
    EXPECT_TRUE(ReadIniSection("A", path).empty());
    EXPECT_EQ(ReadIniString("B", "x", "-1", 256, path), "9");
}

TEST(IniSection, WriteCreatesTheFileAndTheSection) {
    TempFolder folder;
    const std::string path = folder.File("new.ini");
    EXPECT_FALSE(WriteIniSection("A", {{"k", "1"}}, path));
    // The second call finds the file created by the first and appends [B] after the entry of [A].
    EXPECT_FALSE(WriteIniSection("B", {{"j", "2"}}, path));
    EXPECT_EQ(ReadIniString("A", "k", "-1", 256, path), "1");
    EXPECT_EQ(ReadIniString("B", "j", "-1", 256, path), "2");
}

}  // namespace
}  // namespace rhvtl
