/*
 * Tests the TestConductor helpers: command names by scope, support file lists by FDX and language,
 * and BuildTestConductor against temporary installation and project folders and a MemoryModel that
 * records each call. The fixture writes the three support sources under the installation's
 * TestConductor folder with the content "// name\n", leaves the project folder empty, and sets
 * both FDX and integration on. Build reaches the application and returns BuildTestConductor's
 * result, where true means failure. Report lines are captured through a scoped RecordingReport,
 * and the last test drives the same steps through the adapter registered for 18.
 */
#include "driver/rhapsody/test_conductor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/install/installations.h"
#include "driver/platform/files.h"
#include "driver/report/report.h"
#include "driver/rhapsody/adapter_registry.h"
#include "driver/rhapsody/memory_model.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

using Calls = std::vector<std::string>;

class TestConductorBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installation folder name contains a space, so paths built from it must cope with
        // one.
        installation = folder.File("Rhapsody 8.4");
        project = folder.File("project");
        std::filesystem::create_directories(JoinPath(installation, "TestConductor"));
        std::filesystem::create_directories(project);
        // Each source holds its own name, so the tests can tell which file was copied.
        for (const char* file : {"vtlfdx.c", "TestConductor_C_VTL.c", "TestConductorVTL.cpp"})
            WriteWholeFile(Source(file), std::string("// ") + file + "\n");
        // The registry value of an installation may lack the trailing separator.
        place = {installation, [this] { return project; }, true, true};
    }

    // Where BuildTestConductor looks for a support source.
    std::string Source(const std::string& file) {
        return JoinPath(JoinPath(installation, "TestConductor"), file);
    }
    std::string Target(const std::string& file) { return JoinPath(project, file); }
    // Defaults to C++, so with FDX on the files are vtlfdx.c and TestConductorVTL.cpp.
    bool Build(bool rebuild, int32_t scope, int32_t language = kLanguageCpp) {
        auto application = server.ReachApplication(server.runningClassId, server.runningFamily);
        return BuildTestConductor(*application, place, language, rebuild, scope);
    }

    // Members are initialized in declaration order: report exists before reportScope refers to it,
    // and model before server is built on it.
    RecordingReport report;
    ScopedDriverReport reportScope{report};
    TempFolder folder;
    std::string installation;
    std::string project;
    TestConductorBuildPlace place;
    MemoryModel model;
    MemoryAutomationServer server{model};
};

TEST_F(TestConductorBuildTest, CommandNamesFollowTheScope) {
    EXPECT_EQ(TestConductorCommandName(false, 0), "Build TestPackage");
    EXPECT_EQ(TestConductorCommandName(false, 1), "Build TestContext");
    EXPECT_EQ(TestConductorCommandName(true, 2), "Execute TestCase");
    // Scopes 3 and -1 are outside 0 to 2 and give an empty name.
    EXPECT_EQ(TestConductorCommandName(false, 3), "");
    EXPECT_EQ(TestConductorCommandName(true, -1), "");
}

TEST_F(TestConductorBuildTest, SupportFilesByFdxAndLanguage) {
    EXPECT_EQ(TestConductorSupportFiles(true, kLanguageCpp),
              (Calls{"vtlfdx.c", "TestConductorVTL.cpp"}));
    EXPECT_EQ(TestConductorSupportFiles(false, kLanguageC), Calls{"TestConductor_C_VTL.c"});
    // An unknown language adds no language file, leaving only the FDX source.
    EXPECT_EQ(TestConductorSupportFiles(true, kLanguageUnknown), Calls{"vtlfdx.c"});
}

TEST_F(TestConductorBuildTest, CppBuildCopiesBothFilesThenBuilds) {
    // false is success: the helper command runs, both files are copied, then build is requested.
    EXPECT_FALSE(Build(false, kScopeTestCase));
    EXPECT_EQ(model.calls, (Calls{"runHelper Build TestCase", "build"}));
    // Rhapsody's build gives no result; the log must not claim one.
    ASSERT_EQ(report.lines().size(), 1u);
    EXPECT_NE(report.lines()[0].find("does not tell whether it succeeded"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(Target("vtlfdx.c")), "// vtlfdx.c\n");
    EXPECT_EQ(ReadWholeFile(Target("TestConductorVTL.cpp")), "// TestConductorVTL.cpp\n");
    EXPECT_FALSE(FileExists(Target("TestConductor_C_VTL.c")));
}

TEST_F(TestConductorBuildTest, FilePresentInTheProjectIsNeitherLookedForNorOverwritten) {
    // The project already holds vtlfdx.c and its source is gone; the build still succeeds and the
    // user's file stays as it was.
    WriteWholeFile(Target("vtlfdx.c"), "// the user's own\n");
    std::filesystem::remove(Source("vtlfdx.c"));
    EXPECT_FALSE(Build(true, kScopeTestPackage));
    EXPECT_EQ(ReadWholeFile(Target("vtlfdx.c")), "// the user's own\n");
    EXPECT_EQ(model.calls, (Calls{"runHelper Build TestPackage", "rebuild"}));
}

TEST_F(TestConductorBuildTest, MissingSupportFileFailsBeforeTheBuild) {
    // vtlfdx.c is copied first, then the missing C++ source fails the build before Rhapsody is
    // asked to build.
    std::filesystem::remove(Source("TestConductorVTL.cpp"));
    EXPECT_TRUE(Build(false, kScopeTestContext));
    EXPECT_EQ(model.calls, Calls{"runHelper Build TestContext"});
    EXPECT_TRUE(FileExists(Target("vtlfdx.c"))) << "copied files stay";
}

TEST_F(TestConductorBuildTest, RefusedCommandCopiesNothingAndFailedBuildFails) {
    // A refused helper command fails before any copy; a failed build request fails afterwards.
    model.testConductorSucceeds = false;
    EXPECT_TRUE(Build(false, kScopeTestCase));
    EXPECT_FALSE(FileExists(Target("vtlfdx.c")));
    model.testConductorSucceeds = true;
    model.buildSucceeds = false;
    EXPECT_TRUE(Build(false, kScopeTestCase));
}

// Always so with the integration off, and so on the first click after each start with it on:
// the build goes on, so that TestConductor can go on to execute, and the log says why the files
// are missing.
TEST_F(TestConductorBuildTest, WithoutAProjectFolderTheBuildRunsWithoutTheFilesAndTheLogSaysWhy) {
    // Both runs expect two log lines: the reason the files were missing, then the line saying the
    // build was started.
    for (bool integration : {false, true}) {
        model.calls.clear();
        place.projectFolder = [] { return std::string(); };
        place.testConductorIntegration = integration;
        RecordingReport lines;
        // This scoped report takes the lines of this iteration instead of the fixture's report.
        ScopedDriverReport scope{lines};
        EXPECT_FALSE(Build(false, kScopeTestCase)) << integration;
        EXPECT_EQ(model.calls, (Calls{"runHelper Build TestCase", "build"})) << integration;
        ASSERT_EQ(lines.lines().size(), 2u) << integration;
        const std::string why = lines.lines()[0];
        EXPECT_EQ(why.rfind("TestConductor build of the TestCase: the target support files were "
                            "not copied into the project, since ",
                            0),
                  0u)
            << why;
        EXPECT_NE(why.find(integration ? "has not opened its project" : "\"Enable Integration\""),
                  std::string::npos)
            << why;
        EXPECT_TRUE(std::filesystem::is_empty(project));
    }
}

// The adapters of 8.2 and later reach the place through the driver's own records. The project
// folder is looked up once TestConductor's command has run: running it is what may have
// TestConductor open its project on the proxy port.
TEST_F(TestConductorBuildTest, AdapterOf84CopiesIntoTheFolderNamedWhileTestConductorsCommandRan) {
    // The model's C language picks the C source, and with FDX off vtlfdx.c is not copied.
    model.language = "C";
    server.runningClassId = server.Register("Rhapsody2.Application");
    RhapsodyInstallationList& list = GetRhapsodyInstallationList();
    const RhapsodyInstallationList saved = list;
    list.installations = {{"Rhapsody 8.4", installation, folder.File("user"), 18}};
    list.selectedIndex = 0;
    GetDriverSettings().EnableFDX = 0;
    TestProjectFolder::Instance().Set("");
    // The project folder is set only while the helper runs, so the copy into it shows the folder
    // is asked for after the command.
    model.onRunHelper = [this](const std::string&) { TestProjectFolder::Instance().Set(project); };

    std::unique_ptr<CRhapsodyBase> adapter = AdapterRegistry::Create(18, server);
    ASSERT_TRUE(adapter->InitClassId());
    ASSERT_TRUE(adapter->Attach());
    EXPECT_FALSE(adapter->BuildTestConductor(false, kScopeTestCase));
    EXPECT_FALSE(adapter->ExecuteTestConductor(kScopeTestCase));
    EXPECT_EQ(model.calls,
              (Calls{"runHelper Build TestCase", "build", "runHelper Execute TestCase"}));
    EXPECT_TRUE(FileExists(Target("TestConductor_C_VTL.c")));
    EXPECT_FALSE(FileExists(Target("vtlfdx.c")));

    // The folder and installation list are global, so they are restored for later tests.
    TestProjectFolder::Instance().Set("");
    list = saved;
}

}  // namespace
}  // namespace rhvtl
