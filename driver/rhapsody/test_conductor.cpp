#include "driver/rhapsody/test_conductor.h"

#include "driver/install/installations.h"
#include "driver/platform/files.h"
#include "driver/platform/user_files.h"
#include "driver/report/report.h"
#include "driver/rhapsody/object_model.h"
#include "driver/rhapsody/symbol_mapping.h"
#include "driver/rhapsody/test_project.h"
#include "driver/settings/settings.h"

namespace rhvtl {

namespace {

constexpr const char* kScopeNames[] = {"TestPackage", "TestContext", "TestCase"};
// Below the installation directory: the sources the test application is built with.
constexpr const char* kSupportFolder = "TestConductor";
constexpr const char* kFdxSupportFile = "vtlfdx.c";
constexpr const char* kCSupportFile = "TestConductor_C_VTL.c";
constexpr const char* kCppSupportFile = "TestConductorVTL.cpp";

}  // namespace

TestConductorBuildPlace CurrentTestConductorBuildPlace() {
    TestConductorBuildPlace place;
    if (const RhapsodyInstallation* selected = GetRhapsodyInstallationList().Selected())
        place.installationDirectory = selected->installationDirectory;
    place.projectFolder = [] { return TestProjectFolder::Instance().Get(); };
    place.enableFdx = GetDriverSettings().EnableFDX != 0;
    place.testConductorIntegration = GetDriverSettings().EnableTestConductor != 0;
    return place;
}

std::string TestConductorCommandName(bool execute, int32_t scope) {
    if (scope < 0 || scope > 2)
        return std::string();
    return std::string(execute ? "Execute " : "Build ") + kScopeNames[scope];
}

std::vector<std::string> TestConductorSupportFiles(bool enableFdx, int32_t language) {
    std::vector<std::string> files;
    if (enableFdx)
        files.push_back(kFdxSupportFile);
    if (language == kLanguageC)
        files.push_back(kCSupportFile);
    else if (language == kLanguageCpp)
        files.push_back(kCppSupportFile);
    return files;
}

bool BuildTestConductor(ModelApplication& application, const TestConductorBuildPlace& place,
                        int32_t language, bool rebuild, int32_t scope) {
    const std::vector<std::string> files = TestConductorSupportFiles(place.enableFdx, language);
    // TestConductor's own commands are helpers of rhapsody.ini, run by their names there.
    if (!application.RunHelper(TestConductorCommandName(false, scope)))
        return true;
    const std::string what = std::string("TestConductor ") + (rebuild ? "rebuild" : "build") +
                             " of the " + (scope >= 0 && scope <= 2 ? kScopeNames[scope] : "test");
    const std::string projectFolder = place.projectFolder ? place.projectFolder() : std::string();
    if (!files.empty() && projectFolder.empty()) {
        // Without a folder the files would land in the root of the current drive. The build
        // still runs: an Execute item goes on only after it, and executing is what has
        // TestConductor name the folder.
        GetDriverReport().Log(
            what + ": the target support files were not copied into the project, since " +
            (place.testConductorIntegration
                 ? "TestConductor has not opened its project on the Test Conductor port in this "
                   "run yet. The build goes on without them; build again after a test has run."
                 : "TestConductor names its project only on the Test Conductor port, which is "
                   "not served while \"Enable Integration\" is off in \"Integration "
                   "Parameters\". The build goes on without them."));
    } else {
        const std::string source = JoinPath(place.installationDirectory, kSupportFolder);
        for (const std::string& file : files) {
            const std::string target = JoinPath(projectFolder, file);
            if (FileExists(target))
                continue;
            const std::string from = JoinPath(source, file);
            if (place.installationDirectory.empty() || !FileExists(from) ||
                CopyFileIntoPlace(from, target, false)) {
                return true;
            }
        }
    }
    if (!(rebuild ? application.Rebuild() : application.Build()))
        return true;
    // Rhapsody answers a build request without a result: the driver knows the build was
    // started, not whether the code compiled.
    GetDriverReport().Log(what +
                          ": Rhapsody started it but does not tell whether it succeeded; see "
                          "Rhapsody's output window.");
    return false;
}

bool ExecuteTestConductor(ModelApplication& application, int32_t scope) {
    return !application.RunHelper(TestConductorCommandName(true, scope));
}

}  // namespace rhvtl
