/*
 * Builds properties text from a seeded mt19937, so one PrpShape always yields the same text.
 * Writer appends lines to text_, each ended by shape.lineEnd, and takes every random choice from
 * one generator, so the order of its calls fixes the output. GeneratePropertiesText writes one
 * self-contained file. WriteGeneratedProperties writes each included part with its own Writer and
 * derived seed, then the main file whose Include lines name them, and returns their paths and the
 * environments generated.
 */
#include "tests/support/prp_generator.h"

#include <filesystem>
#include <random>

#include "tests/support/temp_folder.h"

namespace rhvtl::test {

namespace {

// Holds a reference to the shape, so the shape must outlive the Writer; each helper appends its
// text through Line.
class Writer {
public:
    Writer(const PrpShape& shape) : shape_(shape), random_(shape.seed) {}

    // Moves the text out, leaving text_ valid but unspecified, so it is called once, after the
    // last line.
    std::string Take() { return std::move(text_); }

    void Line(const std::string& content) {
        text_ += content;
        text_ += shape_.lineEnd;
        // Blank lines, some with blanks on them, where users leave them.
        if (Chance(12))
            text_ += std::string(Chance(2) ? " \t" : "") + shape_.lineEnd;
    }

    // Each call uses one draw, so Chance(12) holds for about one draw in twelve; adding or
    // removing any call changes every later choice for the same seed.
    bool Chance(uint32_t oneIn) { return random_() % oneIn == 0; }
    uint32_t Below(uint32_t n) { return random_() % n; }

    // Six forms of quoted value: empty, doubled backslashes, escaped quotes, an $OMROOT path, a
    // comma list and a plain name. With Below(1000) giving 42, case 2 writes say \"42\" twice
    // inside quotes.
    std::string QuotedValue() {
        switch (Below(6)) {
            case 0:
                return "\"\"";
            case 1:
                return "\"C:\\\\Program Files\\\\Compiler " + std::to_string(Below(100)) + "\"";
            case 2:
                return "\"say \\\"" + std::to_string(Below(1000)) + "\\\" twice\"";
            case 3:
                return "\"$OMROOT/LangCpp/oxf/" + std::to_string(Below(50)) + ".lib\"";
            case 4:
                return "\"a, b, c\"";
            default:
                return "\"Value_" + std::to_string(Below(100000)) + "\"";
        }
    }

    // One to six lines inside one pair of quotes, joined by lineEnd so the breaks fall inside the
    // value; the inner lines do not pass through Line, so no blank line is ever inserted within a
    // value.
    std::string MultiLineValue() {
        std::string value = "\"";
        const int lines = 1 + static_cast<int>(Below(6));
        for (int i = 0; i < lines; ++i) {
            value += "\t$(OMROOT)\\\\Share\\\\x" + std::to_string(i) + " \\\"quoted\\\" %s";
            if (i + 1 < lines)
                value += shape_.lineEnd;
        }
        return value + "\"";
    }

    // Below(7) picks the kind, cases 5 and 6 both giving String. The friend marker is drawn before
    // the switch, so a draw is used even for kinds that never write it.
    void Property(const std::string& indent, int index) {
        const std::string name = "Prop" + std::to_string(index);
        const std::string friendMarker = Chance(20) ? "<< friend >> " : "";
        switch (Below(7)) {
            case 0:
                Line(indent + "Property " + friendMarker + name + " Bool " +
                     (Chance(2) ? "\"True\"" : "\"False\""));
                break;
            case 1:
                Line(indent + "Property " + name + " Enum \"Alpha,Beta,Gamma\"" +
                     (Chance(2) ? ", " : " ") + "\"Beta\"");
                break;
            case 2:
                // Both spellings of the kind appear, the lower-case one in about a third of cases.
                Line(indent + "Property " + name + (Chance(3) ? " Multiline " : " MultiLine ") +
                     MultiLineValue());
                break;
            case 3:
                Line(indent + "Property " + name + " Int \"" + std::to_string(Below(4096)) + "\"");
                break;
            case 4:
                Line(indent + "Property " + name + " File " + QuotedValue());
                break;
            default:
                Line(indent + "Property " + friendMarker + name + " String " + QuotedValue());
        }
    }

    void Metaclass(const std::string& name, int properties) {
        Line("\tMetaclass " + name);
        for (int p = 0; p < properties; ++p)
            Property("\t\t", p);
        Line("\tend");
    }

    // BuildInIDE is always written; HasIDEInterface and IDEInterfaceDLL each appear in about two
    // cases of three, and the Written flags record which lines appeared. Prop0 to Prop2 lie around
    // them. With a null environments the record is dropped.
    void Environment(int index, std::vector<GeneratedEnvironment>* environments) {
        GeneratedEnvironment environment;
        environment.name = "Env" + std::to_string(index) + (Chance(3) ? "_x86+gcc-4.8" : "");
        Line("\tMetaclass " + environment.name);
        Property("\t\t", 0);
        Line(std::string("\t\tProperty BuildInIDE Bool ") + (Chance(2) ? "\"True\"" : "\"False\""));
        if (!Chance(3)) {
            environment.hasIdeInterfaceWritten = true;
            environment.hasIdeInterface = Chance(2);
            Line(std::string("\t\tProperty HasIDEInterface Bool ") +
                 (environment.hasIdeInterface ? "\"True\"" : "\"False\""));
        }
        Property("\t\t", 1);
        if (!Chance(3)) {
            environment.ideInterfaceDllWritten = true;
            environment.ideInterfaceDll = Chance(2) ? "" : "$OMROOT/DLLs/Other.dll";
            Line("\t\tProperty IDEInterfaceDLL String \"" + environment.ideInterfaceDll + "\"");
        }
        Property("\t\t", 2);
        Line("\tend");
        if (environments != nullptr)
            environments->push_back(environment);
    }

    // Metaclasses get 2 to 7 properties. With withCodeGen the code-generation subject follows
    // subject subjects/2: with 4 subjects it comes after Subject2, and with none it is written
    // alone after the loop.
    void Subjects(std::vector<GeneratedEnvironment>* environments, bool withCodeGen) {
        for (int s = 0; s < shape_.subjects; ++s) {
            Line("Subject Subject" + std::to_string(s));
            for (int m = 0; m < shape_.metaclassesPerSubject; ++m)
                Metaclass("Metaclass" + std::to_string(m), 2 + static_cast<int>(Below(6)));
            Line("end");
            if (s == shape_.subjects / 2 && withCodeGen) {
                Line("Subject " + shape_.codeGenSubject);
                for (int e = 0; e < shape_.environments; ++e) {
                    Environment(e, environments);
                    // Metaclasses of the subject that are no environments.
                    if (Chance(3))
                        Metaclass("Configuration" + std::to_string(e), 2);
                }
                Line("end");
            }
        }
        if (shape_.subjects == 0 && withCodeGen) {
            Line("Subject " + shape_.codeGenSubject);
            for (int e = 0; e < shape_.environments; ++e)
                Environment(e, environments);
            Line("end");
        }
    }

private:
    const PrpShape& shape_;
    std::mt19937 random_;
    std::string text_;
};

}  // namespace

// shape.includes is not read here, so the file never includes another.
std::string GeneratePropertiesText(const PrpShape& shape,
                                   std::vector<GeneratedEnvironment>* environments) {
    Writer writer(shape);
    writer.Line("I-Logix-Properties-Archive version 8.4.0");
    writer.Subjects(environments, true);
    writer.Line("end");
    // After the last "end" nothing is parsed, but it must read as words.
    writer.Line("Notes \"kept as written, never parsed\" Done");
    return writer.Take();
}

// Creates folder/sub, then writes each part file before adding its Include line to the main text.
GeneratedProperties WriteGeneratedProperties(const std::string& folder, const std::string& name,
                                             const PrpShape& shape) {
    GeneratedProperties result;
    const std::filesystem::path root(folder);
    std::filesystem::create_directories(root / "sub");
    Writer writer(shape);
    writer.Line("I-Logix-Properties-Archive version 8.4.0");
    for (int i = 0; i < shape.includes; ++i) {
        // A bare name beside the file, then names in the sub folder with a leading separator.
        const std::string includeName =
            i % 2 == 0 ? name + ".part" + std::to_string(i) : "/sub/part" + std::to_string(i);
        // The file's place on disk for the same include; the Include line keeps its relative form.
        const std::string path = (i % 2 == 0 ? root / (name + ".part" + std::to_string(i))
                                             : root / "sub" / ("part" + std::to_string(i)))
                                     .string();
        writer.Line("Include \"" + includeName + "\"");
        PrpShape part = shape;
        // Seed 1 gives parts 32 and 33 for i 0 and 1, apart from the main writer's seed 1. Parts
        // have two subjects and no code-generation subject, so they add no environments.
        part.seed = shape.seed * 31 + static_cast<uint32_t>(i) + 1;
        part.subjects = 2;
        Writer partWriter(part);
        partWriter.Subjects(nullptr, false);
        WriteWholeFile(path, partWriter.Take());
        result.includedPaths.push_back(path);
    }
    // The Include lines already drew from writer's generator through Line, so the number of
    // includes shifts every later choice in the main file.
    writer.Subjects(&result.environments, true);
    writer.Line("end");
    writer.Line("Notes \"kept as written, never parsed\" Done");
    result.mainPath = (root / name).string();
    WriteWholeFile(result.mainPath, writer.Take());
    return result;
}

}  // namespace rhvtl::test
