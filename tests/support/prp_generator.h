#pragma once
// Properties files shaped like Rhapsody's factory and site files, generated for tests and
// benchmarks: several subjects, many metaclasses, MultiLine values with escapes, Enum
// properties with two values, friend markers, blank lines in odd places and includes. No file
// of a real installation is needed or kept.

#include <cstdint>
#include <string>
#include <vector>

namespace rhvtl::test {

struct PrpShape {
    uint32_t seed = 1;
    int subjects = 4;  // besides the code-generation subject
    int metaclassesPerSubject = 60;
    int environments = 12;  // metaclasses of the code-generation subject
    std::string codeGenSubject = "CPP_CG";
    int includes = 2;  // files included by the main file
    const char* lineEnd = "\n";
};

// One environment as generated, for checking what a reader finds.
struct GeneratedEnvironment {
    std::string name;
    bool hasIdeInterfaceWritten = false;
    bool hasIdeInterface = false;
    bool ideInterfaceDllWritten = false;
    std::string ideInterfaceDll;
};

struct GeneratedProperties {
    std::string mainPath;
    std::vector<std::string> includedPaths;
    std::vector<GeneratedEnvironment> environments;  // in file order
};

// Writes the main file under `name` in `folder`, and its included files beside it or in a
// sub folder "sub".
GeneratedProperties WriteGeneratedProperties(const std::string& folder, const std::string& name,
                                             const PrpShape& shape);

// The text of one file of the given shape without includes (the environments are appended).
std::string GeneratePropertiesText(const PrpShape& shape,
                                   std::vector<GeneratedEnvironment>* environments);

}  // namespace rhvtl::test
