// Rhapsody properties files are hand-edited: any bytes must lex or fail with a syntax error,
// a file that is accepted must come back byte for byte from its lexemes, and a write with one
// change must differ from the input in that change only.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/properties/prp_lexer.h"

namespace {

std::string ReadBack(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A folder of its own, so that a fuzzed include name finds nothing of other programs'; removed
// when the run ends.
struct FuzzFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rhvtl-prp-fuzz-" + std::to_string(getpid()));
    FuzzFolder() { std::filesystem::create_directories(path); }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder;
    static const std::string path = (folder.path / "factoryC++.prp").string();
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << input;
    }
    std::filesystem::remove(path + ".backup");

    rhvtl::PrpLexer lexer(rhvtl::PrpLanguage::Cpp);
    try {
        lexer.Parse(path);
    } catch (const rhvtl::PrpLexerSyntaxErrorException&) {
        return 0;
    } catch (const rhvtl::PrpLexerFileReadException&) {
        return 0;
    }

    // The lexemes in order, with nothing but raw text between them.
    auto raw = [&](size_t from, size_t to) {
        return to >= from && input.find_first_not_of(" \t\r\n,", from) >= to;
    };
    std::string joined;
    size_t end = 0;
    for (size_t i = 0; i < lexer.Lexemes().size(); ++i) {
        if (lexer.FileOf(i) != 1)
            continue;
        const rhvtl::PrpLexeme& lexeme = lexer.Lexemes()[i];
        Check(raw(end, lexeme.offset()));
        joined += input.substr(end, lexeme.offset() - end);
        joined += lexer.Text(i);
        end = lexeme.offset() + lexer.Text(i).size();
    }
    Check(raw(end, input.size()));
    joined += input.substr(end);
    Check(joined == input);

    // One change in this file: a value replaced where the property exists, else inserted
    // before the metaclass's "end".
    for (rhvtl::PrpEnvironment& environment : lexer.Environments()) {
        if (lexer.FileOf(environment.endLexeme) != 1)
            continue;
        const rhvtl::PrpLexeme& end = lexer.Lexemes()[environment.endLexeme];
        std::string expected = input;
        if (environment.hasIdeInterfaceFound) {
            const size_t valueLexeme = static_cast<size_t>(environment.hasIdeInterfaceLexeme);
            if (lexer.FileOf(valueLexeme) != 1)
                continue;
            const bool now = !environment.hasIdeInterface;
            expected.replace(lexer.Lexemes()[valueLexeme].offset(), lexer.Text(valueLexeme).size(),
                             now ? "\"True\"" : "\"False\"");
            environment.hasIdeInterface = now;
        } else {
            const size_t feed = input.find('\n');
            const bool crlf = feed != std::string::npos && feed > 0 && input[feed - 1] == '\r';
            expected.insert(end.offset(), std::string("\tProperty HasIDEInterface Bool \"True\"") +
                                              (crlf ? "\r\n" : "\n") + "\t");
            environment.hasIdeInterface = true;
        }
        environment.hasIdeInterfaceChanged = true;
        try {
            lexer.Write();
        } catch (const rhvtl::PrpLexerFileWriteException&) {
            // Refused before anything was touched.
            Check(ReadBack(path) == input);
            return 0;
        }
        Check(ReadBack(path) == expected);
        Check(ReadBack(path + ".backup") == input);
        // Written once: the same Save again changes nothing.
        std::filesystem::remove(path + ".backup");
        lexer.Write();
        Check(ReadBack(path) == expected);
        Check(!std::filesystem::exists(path + ".backup"));
        break;
    }
    return 0;
}
