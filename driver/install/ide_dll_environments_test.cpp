/*
 * Exercises IdeDllEnvironments with gtest against properties files written into a temporary
 * folder. Each test writes factory and site text, loads it for a test installation, toggles rows
 * and saves, then checks the rows, the values kept in the settings ini, the written text and its
 * backup. The fixture gives one installation whose folders exist before any file is written, and
 * Kept reads a value back under the same per-installation key the class writes. SiteRefused,
 * installed through SetFileStepsForTesting, makes one file's replacement fail so that a Save
 * stopping part way can be checked.
 */
#include "driver/install/ide_dll_environments.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/install/installations.h"
#include "driver/platform/files.h"
#include "driver/platform/ini.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

namespace fs = std::filesystem;

// Four factory environments, one for each starting state: Cygwin with the interface off and an
// empty DLL, Linked already on the driver's DLL, Other on with another DLL, and Bare with neither
// property.
constexpr const char* kFactory =
    "Subject CPP_CG\n"
    "\tMetaclass Cygwin\n"
    "\t\tProperty BuildInIDE Bool \"False\"\n"
    "\t\tProperty HasIDEInterface Bool \"False\"\n"
    "\t\tProperty IDEInterfaceDLL String \"\"\n"
    "\tend\n"
    "\tMetaclass Linked\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\n"
    "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n"
    "\tend\n"
    "\tMetaclass Other\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\n"
    "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/Other.dll\"\n"
    "\tend\n"
    "\tMetaclass Bare\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\tend\n"
    "end\n"
    "end\n";

// A site file with one environment and no IDE properties, so it becomes row 4 after the factory's
// four rows.
constexpr const char* kSite =
    "Subject CPP_CG\n"
    "\tMetaclass SiteTarget\n"
    "\t\tProperty BuildInIDE Bool \"False\"\n"
    "\tend\n"
    "end\n"
    "end\n";

class IdeDllEnvironmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        installation.displayName = "Rhapsody 8.4 (x64)";
        installation.userDirectory = folder.File("R84") + "\\";
        installation.versionId = 18;
        fs::create_directories(folder.File("R84"));
        // In the Windows build the names below are folders; elsewhere backslashes are part
        // of one file name, which serves the same.
        fs::create_directories(fs::path(FactoryCppPropertiesPath(installation)).parent_path());
    }

    std::string factory() const { return FactoryCppPropertiesPath(installation); }
    std::string site() const { return SiteCppPropertiesPath(installation); }
    // The value kept for an environment of this installation, or "missing".
    std::string Kept(const std::string& section, const std::string& environment) const {
        // A capacity of 256 is ample for the short values these tests keep.
        return ReadIniString(section, environment + " in " + installation.displayName, "missing",
                             256, settings);
    }

    test::TempFolder folder;
    RhapsodyInstallation installation;
    std::string settings = folder.File("RhVTLDriver.ini");
};

TEST_F(IdeDllEnvironmentsTest, RowsShowWhichEnvironmentsUseTheDriversDll) {
    test::WriteWholeFile(factory(), kFactory);
    test::WriteWholeFile(site(), kSite);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    EXPECT_TRUE(environments.Load(installation).empty());
    EXPECT_EQ(environments.SelectLabel(), "Select C++ environments for VANTREL Integration:");
    // Five rows: the factory's four in file order, then the site's one.
    ASSERT_EQ(environments.RowCount(), 5u);
    const char* names[] = {"Cygwin", "Linked", "Other", "Bare", "SiteTarget"};
    // Only Linked starts ticked; Other has the interface on but names another DLL.
    const bool ticked[] = {false, true, false, false, false};
    for (size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(environments.Row(row).name, names[row]);
        EXPECT_EQ(environments.Ticked(row), ticked[row]) << names[row];
    }
    EXPECT_EQ(IdeDllEnvironments::RowTop(0), 55);
    // 55 plus four steps of 20 is 135, and RowsBottom is RowTop(5), which is 155.
    EXPECT_EQ(IdeDllEnvironments::RowTop(4), 135);
    EXPECT_EQ(environments.RowsBottom(), 155);
}

TEST_F(IdeDllEnvironmentsTest, LoadFailuresNameTheFileAndLeaveItsSlotEmpty) {
    struct Case {
        IdeDllMode mode;
        std::string factory;  // nothing written when empty
        std::string site;
        std::vector<std::string> messages;
        size_t rows;
    };
    const std::string cFactory = FactoryCPropertiesPath(installation);
    const std::string cSite = SiteCPropertiesPath(installation);
    // "Subject " is 8 characters and CPP_CG is 6, so this turns the subject into C_CG.
    const std::string cText = std::string(kFactory).replace(8, 6, "C_CG");
    // The first case has a site subject with no environment, the second no site file, and the
    // third a factory file cut short, so only the site row remains. The last case, in C mode, has
    // no factory file and a site whose Metaclass sits outside any Subject, so nothing loads and
    // both messages appear, factory first.
    const Case cases[] = {
        {IdeDllMode::Cpp,
         kFactory,
         "Subject General\nend\nend\n",
         {"No Environments defined in Rhapsody C++ Properties file.\n" + site()},
         4},
        {IdeDllMode::Cpp,
         kFactory,
         "",
         {"Cannot open Rhapsody C++ Properties file for reading.\n" + site()},
         4},
        {IdeDllMode::Cpp,
         "Subject CPP_CG\n",
         kSite,
         {"Syntax error in Rhapsody C++ Properties file.\n" + factory() +
          "\nKeyword 'end' not found at the and of file (Line 0)"},
         1},
        {IdeDllMode::C,
         "",
         cText,
         {"Cannot open Rhapsody C Properties file for reading.\n" + cFactory,
          "Syntax error in Rhapsody C Properties file.\n" + cSite +
              "\nMetaclass cannot be nested in block other than Subject (Line 1)"},
         0},
    };
    for (const Case& c : cases) {
        const bool cpp = c.mode == IdeDllMode::Cpp;
        // All four files are removed so that each case starts from only what it writes.
        fs::remove(factory());
        fs::remove(site());
        fs::remove(cFactory);
        fs::remove(cSite);
        if (!c.factory.empty())
            test::WriteWholeFile(cpp ? factory() : cFactory, c.factory);
        if (!c.site.empty())
            test::WriteWholeFile(cpp ? site() : cSite, cpp ? c.site : "\tMetaclass X\n");
        IdeDllEnvironments environments(c.mode, settings);
        EXPECT_EQ(environments.Load(installation), c.messages);
        EXPECT_EQ(environments.RowCount(), c.rows);
    }
}

TEST_F(IdeDllEnvironmentsTest, TickingKeepsTheEarlierValuesAndSaveWritesThemOnce) {
    test::WriteWholeFile(factory(), kFactory);
    test::WriteWholeFile(site(), kSite);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    ASSERT_TRUE(environments.Load(installation).empty());

    EXPECT_EQ(environments.Toggle(0), std::nullopt);  // Cygwin: "False" and empty
    EXPECT_EQ(environments.Toggle(3), std::nullopt);  // Bare: neither property
    EXPECT_EQ(environments.Toggle(4), std::nullopt);  // SiteTarget, in the site file
    EXPECT_TRUE(environments.Ticked(0));
    // Cygwin's empty DLL path is kept as an empty value, which Kept tells apart from "missing".
    EXPECT_EQ(Kept("SavedIDEDllPaths", "Cygwin"), "");
    EXPECT_EQ(Kept("SavedHasIDEInterface", "Cygwin"), "False");
    EXPECT_EQ(Kept("SavedHasIDEInterface", "Bare"), "False");
    // The site environment's values go to the Site sections.
    EXPECT_EQ(Kept("SavedHasIDEInterfaceSite", "SiteTarget"), "False");
    EXPECT_EQ(environments.Row(0).ideInterfaceDll, kDriverIdeDll);

    ASSERT_EQ(environments.Save(), std::nullopt);
    std::string expected = kFactory;
    // The 49 characters from Cygwin's Bool "False" through its empty DLL value become True and the
    // driver's DLL.
    expected.replace(expected.find("Bool \"False\"\n\t\tProperty IDEInterfaceDLL String \"\""), 49,
                     "Bool \"True\"\n\t\tProperty IDEInterfaceDLL String "
                     "\"$OMROOT/DLLs/ZiRUZOVA.dll\"");
    // The 16 characters of "True", tab end and end first match at Bare's close, where Save inserts
    // both properties.
    expected.replace(expected.find("\"True\"\n\tend\nend\n"), 16,
                     "\"True\"\n\t\tProperty HasIDEInterface Bool \"True\"\n\t\tProperty "
                     "IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n\tend\nend\n");
    EXPECT_EQ(test::ReadWholeFile(factory()), expected);
    // Each written file gets a .backup holding the text read at Load.
    EXPECT_EQ(test::ReadWholeFile(factory() + ".backup"), kFactory);
    EXPECT_EQ(test::ReadWholeFile(site() + ".backup"), kSite);

    // A second Save inserts nothing and keeps the copy of the file as it was before.
    ASSERT_EQ(environments.Save(), std::nullopt);
    EXPECT_EQ(test::ReadWholeFile(factory()), expected);
    EXPECT_EQ(test::ReadWholeFile(factory() + ".backup"), kFactory);

    // Unticking restores the kept values; saved, the file is as it was but for the inserted
    // properties, which now carry those values.
    EXPECT_EQ(environments.Toggle(0), std::nullopt);
    EXPECT_EQ(environments.Toggle(3), std::nullopt);
    EXPECT_FALSE(environments.Ticked(0));
    // Cygwin's kept empty DLL path comes back.
    EXPECT_EQ(environments.Row(0).ideInterfaceDll, "");
    // Bare was kept as "False" because it had no HasIDEInterface at all.
    EXPECT_FALSE(environments.Row(3).hasIdeInterface);
    ASSERT_EQ(environments.Save(), std::nullopt);
    std::string restored = kFactory;
    // Cygwin's text is back as it was; Bare keeps the two inserted properties, now with False and
    // an empty DLL.
    restored.replace(restored.find("\"True\"\n\tend\nend\n"), 16,
                     "\"True\"\n\t\tProperty HasIDEInterface Bool \"False\"\n\t\tProperty "
                     "IDEInterfaceDLL String \"\"\n\tend\nend\n");
    EXPECT_EQ(test::ReadWholeFile(factory()), restored);
}

// One Color property in a site file used to make the whole file a syntax error.
TEST_F(IdeDllEnvironmentsTest, ASiteFileAsRhapsodyWritesItCanBeTicked) {
    // Color, Font and Int properties, and names with dots and @, come before the environment; the
    // file must still parse and change only by the insertion.
    const std::string siteText =
        "Subject Format\n"
        "\tMetaclass Class\n"
        "\t\tProperty Fill.FillColor Color \"255,255,255\"\n"
        "\t\tProperty DefaultFont Font \"Tahoma,8\"\n"
        "\t\tProperty Font.Weight@Child.NameCompartment@Name Int \"700\"\n"
        "\tend\n"
        "end\n"
        "Subject CPP_CG\n"
        "\tMetaclass SiteTarget\n"
        "\t\tProperty Line.LineColor@Child.Label Color \"0,0,0\"\n"
        "\t\tProperty BuildInIDE Bool \"True\"\n"
        "\tend\n"
        "end\n"
        "end\n";
    test::WriteWholeFile(factory(), kFactory);
    test::WriteWholeFile(site(), siteText);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    ASSERT_TRUE(environments.Load(installation).empty());
    ASSERT_EQ(environments.RowCount(), 5u);
    ASSERT_EQ(environments.Row(4).name, "SiteTarget");
    EXPECT_EQ(environments.Toggle(4), std::nullopt);
    ASSERT_EQ(environments.Save(), std::nullopt);
    std::string expected = siteText;
    // The first tab end, end, end closes SiteTarget; its first 5 characters, tab end and newline,
    // become the two inserted properties followed by tab end again.
    expected.replace(expected.find("\tend\nend\nend\n"), 5,
                     "\t\tProperty HasIDEInterface Bool \"True\"\n\t\tProperty IDEInterfaceDLL "
                     "String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n\tend\n");
    EXPECT_EQ(test::ReadWholeFile(site()), expected);
    // Nothing in the factory file was toggled, so it stays as written.
    EXPECT_EQ(test::ReadWholeFile(factory()), kFactory);
}

// The site file cannot be put in place: the factory file is written, the site file is not.
ReplaceStepOutcome SiteRefused(const std::string& path, const std::string& replacement) {
    // Refuses only a path ending in siteC++.prp and hands every other path to the system step.
    const std::string name = "siteC++.prp";
    if (path.size() >= name.size() &&
        path.compare(path.size() - name.size(), name.size(), name) == 0)
        return ReplaceStepOutcome::Failed;
    return SystemReplaceStep(path, replacement);
}

// A Save that failed part way reads the files again, so that unticking afterwards compares
// against what the factory file now holds and really switches the environment back.
TEST_F(IdeDllEnvironmentsTest, AfterASaveThatFailedPartWayTheFilesAreReadAgain) {
    test::WriteWholeFile(factory(), kFactory);
    test::WriteWholeFile(site(), kSite);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    ASSERT_TRUE(environments.Load(installation).empty());
    environments.Toggle(0);  // Cygwin, in the factory file
    environments.Toggle(4);  // SiteTarget, in the site file
    // Only the third file step is replaced; the empty set that follows Save resets the steps
    // before any ASSERT could end the test early.
    SetFileStepsForTesting({nullptr, nullptr, SiteRefused});
    const std::optional<std::string> message = environments.Save();
    SetFileStepsForTesting({});
    ASSERT_TRUE(message.has_value());
    // rfind at position 0 checks that the message starts with the site file's write error; load
    // messages may follow it.
    EXPECT_EQ(message->rfind("Cannot open Rhapsody C++ Properties file for writing.\n" + site(), 0),
              0u)
        << *message;
    // The factory file was written before the site write failed.
    EXPECT_NE(test::ReadWholeFile(factory()), kFactory);
    EXPECT_EQ(test::ReadWholeFile(site()), kSite);

    // Read again: Cygwin shows as the file now has it, SiteTarget as its file still has it.
    ASSERT_EQ(environments.RowCount(), 5u);
    // Cygwin is ticked because the factory file read again now names the driver's DLL, and
    // SiteTarget is not because its file kept the old text.
    EXPECT_TRUE(environments.Ticked(0));
    EXPECT_FALSE(environments.Ticked(4));
    // A fresh parse carries no changed flags.
    EXPECT_FALSE(environments.Row(0).hasIdeInterfaceChanged);
    // The untick restores the values kept at Cygwin's first tick, so the saved factory file equals
    // the original.
    environments.Toggle(0);
    ASSERT_EQ(environments.Save(), std::nullopt);
    EXPECT_EQ(test::ReadWholeFile(factory()), kFactory);
}

// Another program (or a second copy of the driver) changed the file after the dialog read it:
// its change is not lost under the values read before.
TEST_F(IdeDllEnvironmentsTest, SaveRefusesAFileChangedSinceItWasRead) {
    test::WriteWholeFile(factory(), kFactory);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    environments.Load(installation);
    environments.Toggle(0);
    // One extra newline is enough for Save to see the file as changed since it was read.
    const std::string changed = std::string(kFactory) + "\n";
    test::WriteWholeFile(factory(), changed);
    const std::optional<std::string> message = environments.Save();
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find(factory()), std::string::npos) << *message;
    EXPECT_NE(message->find("open it again"), std::string::npos) << *message;
    // The other program's text is left in place.
    EXPECT_EQ(test::ReadWholeFile(factory()), changed);
}

TEST_F(IdeDllEnvironmentsTest, TickAndUntickBeforeSaveLeavesTheFileAsItWas) {
    test::WriteWholeFile(factory(), kFactory);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    environments.Load(installation);
    // Other starts unticked because its DLL is not the driver's.
    EXPECT_EQ(environments.Toggle(2), std::nullopt);  // Other: "True" and another DLL
    EXPECT_EQ(environments.Row(2).ideInterfaceDll, kDriverIdeDll);
    EXPECT_EQ(environments.Toggle(2), std::nullopt);
    EXPECT_EQ(environments.Row(2).ideInterfaceDll, "$OMROOT/DLLs/Other.dll");
    EXPECT_TRUE(environments.Row(2).hasIdeInterface);
    // Tick and untick set the changed flags along the way, yet Save must leave the file as it was
    // and write no backup.
    ASSERT_EQ(environments.Save(), std::nullopt);
    EXPECT_EQ(test::ReadWholeFile(factory()), kFactory);
    EXPECT_FALSE(fs::exists(factory() + ".backup"));
}

TEST_F(IdeDllEnvironmentsTest, UntickingWithoutKeptValuesEmptiesTheDllAndSwitchesOff) {
    test::WriteWholeFile(factory(), kFactory);
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    environments.Load(installation);
    // Linked starts ticked and nothing was kept for it, so the untick falls back to an empty DLL
    // and the interface off, both marked changed.
    ASSERT_TRUE(environments.Ticked(1));
    EXPECT_EQ(environments.Toggle(1), std::nullopt);
    EXPECT_EQ(environments.Row(1).ideInterfaceDll, "");
    EXPECT_FALSE(environments.Row(1).hasIdeInterface);
    EXPECT_TRUE(environments.Row(1).ideInterfaceDllChanged);
    EXPECT_TRUE(environments.Row(1).hasIdeInterfaceChanged);
}

// Without the kept values an untick would later restore nothing: a box that cannot keep them
// is not ticked.
TEST_F(IdeDllEnvironmentsTest, TickingFailsWhenTheEarlierValuesCannotBeKept) {
    test::WriteWholeFile(factory(), kFactory);
    // A settings file inside a folder that does not exist cannot be written, so keeping the first
    // value fails.
    const std::string unwritable = folder.File("missing") + "/RhVTLDriver.ini";
    IdeDllEnvironments environments(IdeDllMode::Cpp, unwritable);
    environments.Load(installation);
    std::optional<std::string> error = environments.Toggle(0);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The values of Cygwin could not be kept in " + unwritable +
                          ", so the environment is left as it is.");
    EXPECT_FALSE(environments.Ticked(0));
    EXPECT_EQ(environments.Row(0).ideInterfaceDll, "");
    EXPECT_FALSE(environments.Row(0).hasIdeInterfaceChanged);
    // The row was never touched, so Save succeeds and the file is unchanged.
    EXPECT_EQ(environments.Save(), std::nullopt);
    EXPECT_EQ(test::ReadWholeFile(factory()), kFactory);
}

// Two installations with an environment of one name: each gets back its own values.
TEST_F(IdeDllEnvironmentsTest, KeptValuesBelongToTheInstallationTheyCameFrom) {
    test::WriteWholeFile(factory(), kFactory);
    RhapsodyInstallation other;
    other.displayName = "Rhapsody 8.3 (x64)";
    other.userDirectory = folder.File("R83") + "\\";
    fs::create_directories(folder.File("R83"));
    fs::create_directories(fs::path(FactoryCppPropertiesPath(other)).parent_path());
    std::string otherFactory = kFactory;
    // Other.dll is 9 characters; the second installation's Other names Mine.dll instead.
    otherFactory.replace(otherFactory.find("Other.dll"), 9, "Mine.dll");
    test::WriteWholeFile(FactoryCppPropertiesPath(other), otherFactory);

    IdeDllEnvironments here(IdeDllMode::Cpp, settings);
    // A count of 2 keeps both objects on per-installation keys alone.
    here.Load(installation, 2);
    IdeDllEnvironments there(IdeDllMode::Cpp, settings);
    there.Load(other, 2);
    // Both tick before either unticks, so both kept sets sit in the one settings file at the same
    // time.
    EXPECT_EQ(here.Toggle(2), std::nullopt);  // Other: "True" and another DLL
    EXPECT_EQ(there.Toggle(2), std::nullopt);
    EXPECT_EQ(here.Toggle(2), std::nullopt);
    EXPECT_EQ(here.Row(2).ideInterfaceDll, "$OMROOT/DLLs/Other.dll");
    EXPECT_EQ(there.Toggle(2), std::nullopt);
    EXPECT_EQ(there.Row(2).ideInterfaceDll, "$OMROOT/DLLs/Mine.dll");
    EXPECT_EQ(ReadIniString("SavedIDEDllPaths", "Other in Rhapsody 8.3 (x64)", "", 256, settings),
              "$OMROOT/DLLs/Mine.dll");
}

// Earlier drivers kept the values under the environment's name alone, for every installation.
TEST_F(IdeDllEnvironmentsTest, ValuesKeptUnderTheNameAloneComeBackOnlyWithOneInstallation) {
    test::WriteWholeFile(factory(), kFactory);
    // Values written under the bare environment name, with no installation in the key.
    WriteIniString("SavedIDEDllPaths", "Linked", "$OMROOT/DLLs/Earlier.dll", settings);
    WriteIniString("SavedHasIDEInterface", "Linked", "True", settings);
    // A copy of the settings text, to show that the untick below writes nothing.
    const std::string before = test::ReadWholeFile(settings);
    {
        IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
        // With one installation, the bare-name values are restored on untick.
        environments.Load(installation, 1);
        ASSERT_TRUE(environments.Ticked(1));
        EXPECT_EQ(environments.Toggle(1), std::nullopt);
        EXPECT_EQ(environments.Row(1).ideInterfaceDll, "$OMROOT/DLLs/Earlier.dll");
        EXPECT_TRUE(environments.Row(1).hasIdeInterface);
    }
    IdeDllEnvironments environments(IdeDllMode::Cpp, settings);
    // With two installations, the same values are passed over with a note, and the row is cleared.
    environments.Load(installation, 2);
    const std::optional<std::string> note = environments.Toggle(1);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("The values Linked had before it was ticked were kept by an earlier "
                          "driver for every Rhapsody installation alike",
                          0),
              0u)
        << *note;
    EXPECT_EQ(environments.Row(1).ideInterfaceDll, "");
    EXPECT_FALSE(environments.Row(1).hasIdeInterface);
    EXPECT_EQ(test::ReadWholeFile(settings), before) << "the earlier values stay in the file";
}

TEST_F(IdeDllEnvironmentsTest, CModeUsesItsFilesAndSections) {
    std::string cFactory = kFactory;
    cFactory.replace(8, 6, "C_CG");
    test::WriteWholeFile(FactoryCPropertiesPath(installation), cFactory);
    test::WriteWholeFile(factory(), kFactory);
    IdeDllEnvironments environments(IdeDllMode::C, settings);
    EXPECT_EQ(environments.Load(installation),
              std::vector<std::string>{"Cannot open Rhapsody C Properties file for reading.\n" +
                                       SiteCPropertiesPath(installation)});
    EXPECT_EQ(environments.SelectLabel(), "Select C environments for VANTREL Integration:");
    ASSERT_EQ(environments.RowCount(), 4u);
    EXPECT_EQ(environments.Toggle(0), std::nullopt);
    EXPECT_EQ(Kept("C_SavedHasIDEInterface", "Cygwin"), "False");
    EXPECT_EQ(Kept("C_SavedIDEDllPaths", "Cygwin"), "");
    EXPECT_EQ(Kept("SavedHasIDEInterface", "Cygwin"), "missing");
    // A folder where the factory's backup would go makes the factory write fail.
    fs::create_directories(FactoryCPropertiesPath(installation) + ".backup");
    // The failed Save reads the files again, and says what that read found.
    EXPECT_EQ(environments.Save(), "Cannot open Rhapsody C Properties file for writing.\n" +
                                       FactoryCPropertiesPath(installation) +
                                       "\n\nCannot open Rhapsody C Properties file for reading.\n" +
                                       SiteCPropertiesPath(installation));
    // The failed Save left the C factory text unchanged.
    EXPECT_EQ(test::ReadWholeFile(FactoryCPropertiesPath(installation)), cFactory);
}

}  // namespace
}  // namespace rhvtl
