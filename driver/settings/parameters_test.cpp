/*
 * Tests the Parameters logic against real files in a temporary folder. It covers reading stored
 * values into fields, the defaults, every check rule and their order, and saving into
 * RhVTLDriver.ini and a test installation's rhapsody.ini. The fixture writes a settings file and
 * an installation whose rhapsody.ini holds animation port 6423, so a fresh read equals
 * ValidFields. Each check case changes one field of ValidFields, so the only failure is the one
 * under test.
 */
#include "driver/settings/parameters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/install/installations.h"
#include "driver/platform/ini.h"
#include "driver/platform/text.h"
#include "tests/support/host_quirks.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

class Parameters : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteShippedSettings(settings);
        // Created so that rhapsody.ini can be written inside it.
        std::filesystem::create_directories(folder.path() / "R84");
        installation.userDirectory = folder.File("R84") + "/";
        // 6423 is the port ValidFields uses, so the fresh read compares equal.
        WriteIniString("General", "AnimationPortNumber", "6423", RhapsodyIni());
    }
    std::string RhapsodyIni() const { return RhapsodyIniPath(installation); }

    // Declared before settings, whose initialiser uses it; members are initialised in declaration
    // order.
    TempFolder folder;
    std::string settings = folder.File("RhVTLDriver.ini");
    RhapsodyInstallation installation;
};

// Defaults built from empty fields leave AnimationPort empty, which fails its check, so a valid
// port is filled in.
ParameterFields ValidFields() {
    ParameterFields fields = DefaultParameterFields({});
    fields[ParameterText::AnimationPort] = L"6423";
    return fields;
}

TEST_F(Parameters, FieldsShowTheStoredValuesThatFitThem) {
    ParameterFields shipped = ReadParameterFields(settings, &installation);
    // The stored values read back exactly as the defaults plus the animation port.
    EXPECT_EQ(shipped, ValidFields());

    // 65536 is one past the port range, so the field goes empty.
    WriteIniString("IDE", "IDEToDriverPort", "65536", settings);
    // The expected result shows the parser skipping the blank, sign, leading zeros and trailing
    // word, and the field showing the bare number 20006.
    WriteIniString("Helpers", "HelpersToDriverPort", " +0020006 trailing", settings);
    // Not a number, so the field goes empty.
    WriteIniString("Vantrel", "APIPort", "port", settings);
    WriteIniString("Vantrel", "PacketLength", "-1", settings);  // what a missing key reads as
    // A negative value parses as its 32-bit wraparound, 4294967291, and a Number fill accepts any
    // parsed value.
    WriteIniString("Animation", "FDXPooling", "-5", settings);
    // Too large for 32 bits, it reads back as 4294967295.
    WriteIniString("Animation", "FDXBufferLength", "99999999999", settings);
    // Deleted, so the read returns kMissing and this name field goes empty instead of showing
    // stored text.
    DeleteIniKey("Animation", "RhapsodyToTargetChannelName", settings);
    WriteIniString("Animation", "TargetToRhapsodyChannelName", " spaced", settings);
    // One below the Test Conductor minimum of 1024.
    WriteIniString("TestConductor", "TestConductorPort", "1023", settings);
    WriteIniString("General", "DisableVersionCheck", "1", settings);
    // Only exactly 1 ticks a box, so 2 here and x below both leave their boxes unticked.
    WriteIniString("TestConductor", "EnableTestConductor", "2", settings);
    WriteIniString("TestConductor", "EnableFDX", "x", settings);
    // Out of port range in rhapsody.ini, so the animation port field goes empty.
    WriteIniString("General", "AnimationPortNumber", "70000", RhapsodyIni());

    ParameterFields fields = ReadParameterFields(settings, &installation);
    EXPECT_EQ(fields[ParameterText::IdePort], L"");
    EXPECT_EQ(fields[ParameterText::HelpersPort], L"20006");
    EXPECT_EQ(fields[ParameterText::ApiPort], L"");
    EXPECT_EQ(fields[ParameterText::PacketLength], L"");
    EXPECT_EQ(fields[ParameterText::FdxPooling], L"4294967291");
    EXPECT_EQ(fields[ParameterText::FdxBufferLength], L"4294967295");
    EXPECT_EQ(fields[ParameterText::ToTargetChannel], L"");
    // The profile functions trim what they read; the blank does not survive the file.
    EXPECT_EQ(fields[ParameterText::ToRhapsodyChannel], L"spaced");
    EXPECT_EQ(fields[ParameterText::TestConductorPort], L"");
    EXPECT_EQ(fields[ParameterText::AnimationPort], L"");
    EXPECT_TRUE(fields[ParameterCheck::DisableVersionCheck]);
    EXPECT_FALSE(fields[ParameterCheck::EnableTestConductor]);
    EXPECT_FALSE(fields[ParameterCheck::EnableFdx]);

    // Without a selected installation the animation port has nowhere to come from.
    EXPECT_EQ(ReadParameterFields(settings, nullptr)[ParameterText::AnimationPort], L"");
}

// Only the typed animation port survives the reset, and the defaults plus a valid port pass every
// rule.
TEST_F(Parameters, DefaultsKeepTheAnimationPort) {
    ParameterFields typed;
    typed[ParameterText::AnimationPort] = L"7000";
    typed[ParameterText::IdePort] = L"1";
    typed[ParameterCheck::DisableVersionCheck] = true;
    typed[ParameterCheck::EnableTestConductor] = true;
    ParameterFields defaults = DefaultParameterFields(typed);
    EXPECT_EQ(defaults[ParameterText::AnimationPort], L"7000");
    EXPECT_EQ(defaults[ParameterText::IdePort], L"20005");
    EXPECT_EQ(defaults[ParameterText::ToRhapsodyChannel], L"fdxToRhapsody");
    EXPECT_EQ(defaults[ParameterText::ToTargetChannel], L"fdxToTarget");
    EXPECT_FALSE(defaults[ParameterCheck::DisableVersionCheck]);
    EXPECT_FALSE(defaults[ParameterCheck::EnableTestConductor]);
    EXPECT_TRUE(defaults[ParameterCheck::EnableFdx]);
    EXPECT_EQ(CheckParameterFields(ValidFields()), std::nullopt);
}

struct CheckCase {
    ParameterText field;
    const wchar_t* text;
    const char* message;  // null: accepted
};

class ParameterCheckTable : public ::testing::TestWithParam<CheckCase> {};

// Starting from ValidFields isolates the rule: any problem found must come from the changed field.
TEST_P(ParameterCheckTable, FirstFailingCheckNamesItsField) {
    const CheckCase& c = GetParam();
    ParameterFields fields = ValidFields();
    fields[c.field] = c.text;
    std::optional<ParameterProblem> problem = CheckParameterFields(fields);
    if (c.message == nullptr) {
        // The streamed message is evaluated only when the expectation fails, which is when a
        // problem exists.
        EXPECT_EQ(problem, std::nullopt) << problem->message;
        return;
    }
    // Stops the test so the dereferences below never see an empty optional.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, c.message);
    EXPECT_EQ(problem->field, c.field);
}

using P = ParameterText;
// Each rule's boundaries: a failing value next to its limit and, where listed, the limit accepted.
// A leading blank before a number is accepted. A TC port of -5 reads as out of range rather than
// invalid, since it parses as a wrapped number. A TC port equal to the IDE port passes.
INSTANTIATE_TEST_SUITE_P(
    EachRule, ParameterCheckTable,
    ::testing::Values(
        CheckCase{P::IdePort, L"", "IDE DLL to driver port is invalid."},
        CheckCase{P::IdePort, L"65536", "IDE DLL to driver port is out of range (0-65535)."},
        CheckCase{P::IdePort, L"0", "IDE DLL to driver port must not be 0."},
        CheckCase{P::IdePort, L" 65535", nullptr},
        CheckCase{P::HelpersPort, L"x1",
                  "Rhapsody Helpers (local menu) to driver port is invalid."},
        CheckCase{P::HelpersPort, L"99999999999",
                  "Rhapsody Helpers (local menu) to driver port is out of range (0-65535)."},
        CheckCase{P::HelpersPort, L"20005",
                  "Rhapsody Helpers (local menu) to driver port must differ from IDE DLL to "
                  "driver port."},
        CheckCase{P::ApiPort, L"\t", "VANTREL API port is invalid."},
        CheckCase{P::ApiPort, L"70000", "VANTREL API port is out of range (0-65535)."},
        CheckCase{P::ApiPort, L"0", "VANTREL API port must not be 0."},
        CheckCase{P::PacketLength, L"", "VANTREL API packet length is invalid."},
        CheckCase{P::PacketLength, L"15", "VANTREL API packet length is out of range (16-65507)."},
        CheckCase{P::PacketLength, L"65508",
                  "VANTREL API packet length is out of range (16-65507)."},
        CheckCase{P::PacketLength, L"16", nullptr},
        CheckCase{P::AnimationPort, L"", "Rhapsody animation port is invalid."},
        CheckCase{P::AnimationPort, L"65536", "Rhapsody animation port is out of range (0-65535)."},
        CheckCase{P::AnimationPort, L"0", "Rhapsody animation port must not be 0."},
        CheckCase{P::TestConductorPort, L"port", "Test Conductor port is invalid."},
        CheckCase{P::TestConductorPort, L"1023",
                  "Test conductor port is out of range (1024-65535)."},
        CheckCase{P::TestConductorPort, L"-5", "Test conductor port is out of range (1024-65535)."},
        CheckCase{P::TestConductorPort, L"20006",
                  "Test Conductor port must differ from Rhapsody Helpers (local menu) to driver "
                  "port."},
        CheckCase{P::TestConductorPort, L"20005", nullptr},  // the IDE DLL's port
        CheckCase{P::TestConductorPort, L"1024", nullptr},
        CheckCase{P::ToRhapsodyChannel, L"   ", "To Rhapsody FDX Channel name must be specified."},
        CheckCase{P::ToRhapsodyChannel, L" fdx", nullptr},
        CheckCase{P::ToTargetChannel, L" \t", "To Target FDX Channel name must be specified."},
        CheckCase{P::FdxBufferLength, L"", "Animation FDX buffer length is invalid."},
        CheckCase{P::FdxBufferLength, L"67108865",
                  "Animation FDX buffer length is out of range (67 108 864)."},
        CheckCase{P::FdxBufferLength, L"67108864", nullptr},
        CheckCase{P::FdxBufferLength, L"6",
                  "Animation FDX buffer length must be at least 7 bytes."},
        CheckCase{P::FdxPooling, L"ms", "Animation FDX pooling interval is invalid."},
        CheckCase{P::FdxPooling, L"0", "Animation FDX pooling interval is out of range (1-10000)."},
        CheckCase{P::FdxPooling, L"10001",
                  "Animation FDX pooling interval is out of range (1-10000)."},
        CheckCase{P::TestConductorChannel, L"",
                  "Test Conductor FDX Channel name must be specified."},
        CheckCase{P::TestConductorBufferLength, L"-",
                  "Test Conductor FDX buffer length is invalid."},
        CheckCase{P::TestConductorBufferLength, L"67108865",
                  "Test Conductor FDX buffer length is out of range (67 108 864 )."},
        CheckCase{P::TestConductorBufferLength, L"23",
                  "Test Conductor FDX buffer length must be at least 24 bytes."},
        CheckCase{P::TestConductorBufferLength, L"24", nullptr}));

// Four fields fail at once; fixing each reported field in turn shows the rules reach packet
// length, animation port, the To Rhapsody channel, then the Test Conductor buffer.
TEST(ParameterCheckOrder, TheEarliestFieldInTheOrderIsReported) {
    ParameterFields fields = ValidFields();
    fields[P::TestConductorBufferLength] = L"";
    fields[P::ToRhapsodyChannel] = L"";
    fields[P::AnimationPort] = L"";
    fields[P::PacketLength] = L"";
    EXPECT_EQ(CheckParameterFields(fields)->field, P::PacketLength);
    fields[P::PacketLength] = L"1024";
    EXPECT_EQ(CheckParameterFields(fields)->field, P::AnimationPort);
    fields[P::AnimationPort] = L"1";
    EXPECT_EQ(CheckParameterFields(fields)->field, P::ToRhapsodyChannel);
    fields[P::ToRhapsodyChannel] = L"c";
    EXPECT_EQ(CheckParameterFields(fields)->field, P::TestConductorBufferLength);
}

// Leading blanks in the typed fields show that the save writes texts as they stand, without
// checking or trimming them.
TEST_F(Parameters, SaveWritesEachTextAsItStandsIntoBothFiles) {
    ParameterFields fields = ValidFields();
    fields[P::ToTargetChannel] = L" toTarget";
    fields[P::PacketLength] = L"2048";
    // Stored with its blank; reading it back through the profile functions and FieldText both
    // yield plain 7000.
    fields[P::TestConductorPort] = L" 7000";
    fields[P::AnimationPort] = L"6500";
    fields[ParameterCheck::EnableTestConductor] = true;
    fields[ParameterCheck::EnableFdx] = false;
    ASSERT_EQ(SaveParameterFields(fields, settings, &installation), std::nullopt);

    EXPECT_EQ(ReadIniString("Vantrel", "PacketLength", "", 256, settings), "2048");
    EXPECT_EQ(ReadIniString("TestConductor", "TestConductorPort", "", 256, settings), "7000");
    EXPECT_EQ(ReadIniString("TestConductor", "EnableTestConductor", "", 256, settings), "1");
    EXPECT_EQ(ReadIniString("TestConductor", "EnableFDX", "", 256, settings), "0");
    // The blank goes to the file as typed (Wine's profile functions drop it when they rewrite).
    if (!test::HostNormalisesProfileFiles()) {
        EXPECT_NE(ReadWholeFile(settings).find("RhapsodyToTargetChannelName= toTarget"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, RhapsodyIni()), "6500");
    EXPECT_EQ(ReadParameterFields(settings, &installation)[P::TestConductorPort], L"7000");
    // Only RhVTLDriver.ini and the R84 folder should remain, so the whole-file edits must leave no
    // working copy behind.
    EXPECT_EQ(folder.EntryCount(), 2u) << "a temporary file was left behind";
}

// Without the file every key is new, so each key's position in the text follows the order in which
// the save writes them.
TEST_F(Parameters, SaveIntoAFreshFileAddsTheKeysInTheirOrder) {
    std::filesystem::remove(settings);
    ASSERT_EQ(SaveParameterFields(ValidFields(), settings, nullptr), std::nullopt);
    const std::string text = ReadWholeFile(settings);
    std::vector<size_t> at;
    for (const char* key :
         {"HelpersToDriverPort", "IDEToDriverPort", "APIPort", "PacketLength", "FDXBufferLength",
          "FDXPooling", "RhapsodyToTargetChannelName", "TargetToRhapsodyChannelName",
          "DisableVersionCheck", "EnableTestConductor", "EnableFDX", "TestConductorPort",
          "TestConductorFdxBufferLength", "TestConductorFdxChannelName"}) {
        at.push_back(text.find(key));
        EXPECT_NE(at.back(), std::string::npos) << key;
    }
    // Sorted positions mean each key appears after the one listed before it.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

// Reading and then saving unchanged values must rewrite nothing: the content and both modification
// times stay as they were.
TEST_F(Parameters, SavingTheStoredValuesLeavesBothFilesUntouched) {
    const auto settingsTime = std::filesystem::last_write_time(settings);
    const auto rhapsodyTime = std::filesystem::last_write_time(RhapsodyIni());
    const std::string before = ReadWholeFile(settings);
    ASSERT_EQ(
        SaveParameterFields(ReadParameterFields(settings, &installation), settings, &installation),
        std::nullopt);
    EXPECT_EQ(ReadWholeFile(settings), before);
    EXPECT_EQ(std::filesystem::last_write_time(settings), settingsTime);
    EXPECT_EQ(std::filesystem::last_write_time(RhapsodyIni()), rhapsodyTime);
}

TEST_F(Parameters, AFileThatCannotBeWrittenIsNamed) {
    RhapsodyInstallation gone;
    // This folder is never created, so writing its rhapsody.ini fails.
    gone.userDirectory = folder.File("missing") + "/";
    const std::string before = ReadWholeFile(settings);
    ParameterFields fields = ValidFields();
    fields[P::FdxPooling] = L"20";
    std::optional<std::string> problem = SaveParameterFields(fields, settings, &gone);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "The Rhapsody animation port could not be saved to " +
                            RhapsodyIniPath(gone) + ". The other parameters have been saved to " +
                            settings + ".");
    // The driver settings were saved before the rhapsody.ini write failed.
    EXPECT_EQ(ReadIniString("Animation", "FDXPooling", "", 256, settings), "20");

    const std::string unwritable = folder.File("missing") + "/RhVTLDriver.ini";
    // The settings write fails first, so the real installation's rhapsody.ini is never touched and
    // keeps 6423.
    problem = SaveParameterFields(fields, unwritable, &installation);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem,
              "The parameters could not be saved to " + unwritable + ". Nothing has been changed.");
    EXPECT_EQ(ReadIniString("General", "AnimationPortNumber", "", 256, RhapsodyIni()), "6423");
}

}  // namespace
}  // namespace rhvtl
