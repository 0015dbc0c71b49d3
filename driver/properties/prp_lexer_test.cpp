/*
 * Tests for PrpLexer that run on properties files written into a temporary folder. Most tests
 * parse a file, set some environments' values and Changed flags, call Write, and compare the files
 * on disk byte for byte with the expected text. Joined rebuilds a file from its lexemes and the
 * raw text between them, and the lossless-read tests rely on it. ParseError reduces a syntax error
 * to its message and line, so the grammar cases fit in one table. The last tests compare the lexer
 * after a Write with a fresh Parse of the written files, and check include resolution, include
 * cycles and the line that each error names.
 */
#include "driver/properties/prp_lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/environment_variable.h"
#include "tests/support/prp_generator.h"
#include "tests/support/temp_folder.h"

namespace rhvtl {
namespace {

namespace fs = std::filesystem;

// A C++ factory file with one environment of each kind and a subject of another language.
constexpr const char* kFactory =
    "I-Logix-Properties-Archive version 8.4.0\n"
    "Subject General\n"
    "\tMetaclass Model\n"
    "\t\tProperty Name String \"x, \\\"y\\\"\"\n"
    "\t\tProperty <<friend>> Mode Enum \"A,B\", \"B\"\n"
    "\tend\n"
    "end\n"
    "Subject CPP_CG\n"
    "\tMetaclass Cygwin\n"
    "\t\tProperty BuildInIDE Bool \"False\"\n"
    "\t\tProperty HasIDEInterface Bool \"False\"\n"
    "\t\tProperty IDEInterfaceDLL String \"\"\n"
    "\tend\n"
    "\tMetaclass Vantrel_Target\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\t\tProperty MakeFileContent MultiLine \"all:\n\t$(CC) \\\"$<\\\"\"\n"
    "\tend\n"
    "\tMetaclass Configuration\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\n"
    "\tend\n"
    "\tMetaclass Linked\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\t\tProperty HasIDEInterface Bool \"True\"\n"
    "\t\tProperty IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n"
    "\tend\n"
    "end\n"
    "Subject C_CG\n"
    "\tMetaclass COnly\n"
    "\t\tProperty BuildInIDE Bool \"True\"\n"
    "\tend\n"
    "end\n"
    "end\n";

// The file's lexemes joined with the raw text between them, which must be blanks, line feeds
// and commas only; "" when a lexeme comes out of order or another byte lies between them.
std::string Joined(const PrpLexer& lexer, uint32_t file) {
    // Source files are 1-based, so file N is SourceFiles()[N - 1]. The loop walks the lexemes of
    // all files in read order and skips those of other files, because an included file's lexemes
    // lie inside its includer's sequence. `end` is the position just after the last lexeme of this
    // file seen so far, and it starts at 0.
    const std::string& content = lexer.SourceFiles()[file - 1].content;
    // True when the bytes in [from, to) are only blanks, tabs, CR, LF or commas. It is called only
    // with to >= from, so the size_t subtraction cannot wrap.
    auto raw = [&](size_t from, size_t to) {
        const std::string_view between = std::string_view(content).substr(from, to - from);
        return between.find_first_not_of(" \t\r\n,") == std::string_view::npos;
    };
    std::string joined;
    size_t end = 0;
    for (size_t i = 0; i < lexer.Lexemes().size(); ++i) {
        if (lexer.FileOf(i) != file)
            continue;
        const PrpLexeme& lexeme = lexer.Lexemes()[i];
        // An offset below `end` means this lexeme overlaps or comes before the previous one. That
        // check runs first, so raw() never gets a range that runs backwards. The function returns
        // "", which differs from any non-empty file content.
        if (lexeme.offset() < end || !raw(end, lexeme.offset()))
            return "";
        // The gap is appended first and then the lexeme's own bytes. A lexeme stores only its
        // offset and kind, so Text() is what gives it a length, and that length moves `end` past
        // it.
        joined += content.substr(end, lexeme.offset() - end);
        joined += lexer.Text(i);
        end = lexeme.offset() + lexer.Text(i).size();
    }
    // Bytes after the last lexeme must also be raw. For a file with no lexemes `end` is still 0,
    // so this check covers the whole content.
    if (!raw(end, content.size()))
        return "";
    return joined + content.substr(end);
}

// Replaces only the first occurrence, so expectations choose `from` text that first appears where
// the change belongs. When `from` is missing, the EXPECT records a failure that prints it, and
// replace at npos then throws std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The names are sorted so that comparisons with expected lists do not depend on directory order.
// The tests use this to show that exactly the expected files, backups included, are in the folder.
std::vector<std::string> FilesIn(const test::TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The exception text of parsing a file with this content, or "" when it parses.
std::string ParseError(const std::string& content, PrpLanguage language = PrpLanguage::Cpp) {
    test::TempFolder folder;
    const std::string path = folder.File("factoryC++.prp");
    test::WriteWholeFile(path, content);
    PrpLexer lexer(language);
    try {
        lexer.Parse(path);
    } catch (const PrpLexerSyntaxErrorException& error) {
        const std::string& text = error.text();
        EXPECT_EQ(text.substr(0, path.size() + 1), path + "\n");
        return text.substr(path.size() + 1);
    }
    return "";
}

// Each test gets its own TempFolder.
class PrpFiles : public ::testing::Test {
protected:
    // Parent folders are created so that names like "sub/general.prp" can be written. The returned
    // full path is the one the tests pass to Parse and compare with error paths.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = folder.File(name);
        fs::create_directories(fs::path(path).parent_path());
        test::WriteWholeFile(path, content);
        return path;
    }
    test::TempFolder folder;
};

// CPP_CG in kFactory has four metaclasses, but Configuration has no BuildInIDE property, so three
// environments are found, in file order. Cygwin has both properties, Vantrel_Target has neither,
// and Linked has them with "True" and a DLL path.
TEST_F(PrpFiles, FindsTheEnvironmentsOfTheCodeGenerationSubject) {
    const std::string path = Write("factoryC++.prp", kFactory);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    // Getting kFactory back checks that escaped quotes, the friend marker, the two-valued Enum and
    // the MultiLine value, with its tab and line feed, each lex without losing a byte.
    EXPECT_EQ(Joined(lexer, 1), kFactory);
    const auto& environments = lexer.Environments();
    ASSERT_EQ(environments.size(), 3u);
    EXPECT_EQ(environments[0].name, "Cygwin");
    EXPECT_FALSE(environments[0].hasIdeInterface);
    EXPECT_TRUE(environments[0].hasIdeInterfaceFound);
    // The lexeme's text keeps its quotes, while ideInterfaceDll holds the value without them, here
    // the empty string.
    EXPECT_EQ(lexer.Text(environments[0].hasIdeInterfaceLexeme), "\"False\"");
    EXPECT_TRUE(environments[0].ideInterfaceDllFound);
    EXPECT_EQ(environments[0].ideInterfaceDll, "");
    EXPECT_EQ(lexer.Text(environments[0].endLexeme), "end");
    EXPECT_EQ(environments[1].name, "Vantrel_Target");
    // A property that is absent has no lexeme: its Found flag is false and its index is kNoLexeme.
    EXPECT_FALSE(environments[1].hasIdeInterfaceFound);
    EXPECT_EQ(environments[1].hasIdeInterfaceLexeme, kNoLexeme);
    EXPECT_FALSE(environments[1].ideInterfaceDllFound);
    EXPECT_EQ(environments[2].name, "Linked");
    EXPECT_TRUE(environments[2].hasIdeInterface);
    EXPECT_EQ(environments[2].ideInterfaceDll, "$OMROOT/DLLs/ZiRUZOVA.dll");

    // The same file read for C finds only the metaclass of C_CG. The CPP_CG environments are not
    // reported.
    PrpLexer c(PrpLanguage::C);
    c.Parse(path);
    ASSERT_EQ(c.Environments().size(), 1u);
    EXPECT_EQ(c.Environments()[0].name, "COnly");
}

// Rhapsody's own files give properties the types Color and Font too, and name the properties
// of an element's compartments with "@".
TEST_F(PrpFiles, TypesBeyondTheSixAndCompartmentNamesReadAndComeBackAsWritten) {
    // Color and Font are types outside the six named kinds, and the names use dots and "@". No
    // Changed flag is set, so Write must leave the file alone.
    const std::string content =
        "Subject Format\n"
        "\tMetaclass Class\n"
        "\t\tProperty Fill.FillColor Color \"255,255,255\"\n"
        "\t\tProperty DefaultFont Font \"Tahoma,8\"\n"
        "\t\tProperty Font.Weight@Child.NameCompartment@Name Int \"700\"\n"
        "\tend\n"
        "end\n"
        "Subject CPP_CG\n"
        "\tMetaclass Vantrel_Target\n"
        "\t\tProperty Line.LineColor@Child.Label Color \"0,0,0\"\n"
        "\t\tProperty BuildInIDE Bool \"True\"\n"
        "\t\tProperty HasIDEInterface Bool \"True\"\n"
        "\tend\n"
        "end\n"
        "end\n";
    const std::string path = Write("siteC++.prp", content);
    // The write time is taken before Parse. An equal time after Write shows the file was not
    // rewritten, and the folder listing shows that no backup was made.
    const auto before = fs::last_write_time(path);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    EXPECT_EQ(Joined(lexer, 1), content);
    ASSERT_EQ(lexer.Environments().size(), 1u);
    EXPECT_EQ(lexer.Environments()[0].name, "Vantrel_Target");
    EXPECT_TRUE(lexer.Environments()[0].hasIdeInterface);
    lexer.Write();
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"siteC++.prp"});
    EXPECT_EQ(fs::last_write_time(path), before);
}

// Parse and then Write with no Changed flag set: nothing is written and no ".backup" appears.
TEST_F(PrpFiles, AnUnchangedWriteTouchesNoFile) {
    const std::string path = Write("factoryC++.prp", kFactory);
    const auto before = fs::last_write_time(path);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    lexer.Write();
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"factoryC++.prp"});
    EXPECT_EQ(fs::last_write_time(path), before);
}

// Cygwin comes first in kFactory, so the first "HasIDEInterface Bool \"False\"" is its value.
// Everything else in the file, including the other metaclasses, must come back as read.
TEST_F(PrpFiles, OneChangedValueRewritesOnlyThatValueAndKeepsABackup) {
    const std::string path = Write("factoryC++.prp", kFactory);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    PrpEnvironment& cygwin = lexer.Environments()[0];
    cygwin.hasIdeInterface = true;
    cygwin.hasIdeInterfaceChanged = true;
    lexer.Write();
    const std::string expected =
        Replaced(kFactory, "HasIDEInterface Bool \"False\"", "HasIDEInterface Bool \"True\"");
    EXPECT_EQ(test::ReadWholeFile(path), expected);
    // The backup holds the bytes as they were before the write.
    EXPECT_EQ(test::ReadWholeFile(path + ".backup"), kFactory);
    EXPECT_EQ(FilesIn(folder),
              (std::vector<std::string>{"factoryC++.prp", "factoryC++.prp.backup"}));

    // The lexer now holds what it wrote: the same values again write nothing.
    EXPECT_TRUE(lexer.Environments()[0].hasIdeInterface);
    // Write clears the Changed flags. The backup is removed so that the second Write can be seen
    // to make none, which shows that it wrote nothing.
    EXPECT_FALSE(lexer.Environments()[0].hasIdeInterfaceChanged);
    fs::remove(path + ".backup");
    lexer.Write();
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"factoryC++.prp"});
}

// A file another program changed after it was read (by as many bytes, or by a few more) is
// not written over with the values read before: Save refuses before any file is touched, and
// a new read writes.
TEST_F(PrpFiles, AFileChangedSinceItWasReadIsNotWrittenOver) {
    // "Generic" is as long as "General", so the change is caught even when the size matches.
    // "longer" adds one byte.
    const std::string sameLength = Replaced(kFactory, "Subject General", "Subject Generic");
    const std::string longer = std::string(kFactory) + "\n";
    for (const std::string& changed : {sameLength, longer}) {
        // Each round writes the original again and removes the backup left by the previous round's
        // successful write, so the existence check below sees only this round.
        const std::string path = Write("factoryC++.prp", kFactory);
        fs::remove(path + ".backup");
        PrpLexer lexer(PrpLanguage::Cpp);
        lexer.Parse(path);
        // Another program changes the file after Parse and before Write.
        test::WriteWholeFile(path, changed);
        lexer.Environments()[0].hasIdeInterface = true;
        lexer.Environments()[0].hasIdeInterfaceChanged = true;
        try {
            lexer.Write();
            FAIL() << "written over";
        } catch (const PrpLexerFileChangedException& error) {
            EXPECT_EQ(error.path(), path);
        }
        // Both the file content and the missing backup show that the check comes before any backup
        // or replacement.
        EXPECT_EQ(test::ReadWholeFile(path), changed);
        EXPECT_FALSE(fs::exists(path + ".backup"));

        // A new Parse of the same lexer reads the changed content. Write then succeeds and the
        // backup holds that changed content.
        lexer.Parse(path);
        lexer.Environments()[0].hasIdeInterface = true;
        lexer.Environments()[0].hasIdeInterfaceChanged = true;
        lexer.Write();
        EXPECT_EQ(test::ReadWholeFile(path + ".backup"), changed);
        EXPECT_EQ(test::ReadWholeFile(path), Replaced(changed, "HasIDEInterface Bool \"False\"",
                                                      "HasIDEInterface Bool \"True\""));
    }
}

// Every environment gets both values. Cygwin's existing values are replaced in place.
// Vantrel_Target has neither property, so both are inserted before its "end", HasIDEInterface
// first. Linked already holds exactly these values, so its text comes out as it was even with its
// Changed flags set.
TEST_F(PrpFiles, MissingPropertiesAreInsertedBeforeTheEndOnceAndInOrder) {
    const std::string path = Write("factoryC++.prp", kFactory);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    for (PrpEnvironment& environment : lexer.Environments()) {
        environment.hasIdeInterface = true;
        environment.hasIdeInterfaceChanged = true;
        environment.ideInterfaceDll = "$OMROOT/DLLs/ZiRUZOVA.dll";
        environment.ideInterfaceDllChanged = true;
    }
    lexer.Write();
    std::string expected = Replaced(
        kFactory, "HasIDEInterface Bool \"False\"\n\t\tProperty IDEInterfaceDLL String \"\"",
        "HasIDEInterface Bool \"True\"\n\t\tProperty IDEInterfaceDLL "
        "String \"$OMROOT/DLLs/ZiRUZOVA.dll\"");
    // The MultiLine value followed by "\n\tend" appears only at the close of Vantrel_Target. The
    // inserted lines take the file's indentation of two tabs and its LF line ends.
    expected = Replaced(expected, "\\\"$<\\\"\"\n\tend",
                        "\\\"$<\\\"\"\n\t\tProperty HasIDEInterface Bool \"True\"\n\t\tProperty "
                        "IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n\tend");
    EXPECT_EQ(test::ReadWholeFile(path), expected);

    // Found now, with their lexemes: a second Save inserts nothing, a new change lands in the
    // inserted property.
    PrpEnvironment& target = lexer.Environments()[1];
    EXPECT_TRUE(target.hasIdeInterfaceFound);
    EXPECT_TRUE(target.ideInterfaceDllFound);
    // The Changed flags are clear, so this Write leaves the file equal to `expected`.
    lexer.Write();
    EXPECT_EQ(test::ReadWholeFile(path), expected);
    // The new value must replace the inserted "True". The anchor below ends with "Metaclass
    // Configuration" so that it matches Vantrel_Target's inserted lines and not Linked's identical
    // ones.
    target.hasIdeInterface = false;
    target.hasIdeInterfaceChanged = true;
    lexer.Write();
    EXPECT_EQ(test::ReadWholeFile(path),
              Replaced(expected,
                       "\t\tProperty HasIDEInterface Bool \"True\"\n\t\tProperty "
                       "IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n\tend\n\tMetaclass "
                       "Configuration",
                       "\t\tProperty HasIDEInterface Bool \"False\"\n\t\tProperty "
                       "IDEInterfaceDLL String \"$OMROOT/DLLs/ZiRUZOVA.dll\"\n\tend\n\tMetaclass "
                       "Configuration"));
}

// Files keep their own line ends: a file written by Windows tools (CR LF), one that went
// through a Unix checkout (LF) and one with both are changed in the value only, inserted lines
// end as the file's first line does, and no line end is doubled.
TEST_F(PrpFiles, LineEndsStayAsTheFileHasThem) {
    // insertedLineEnd is the line end expected on inserted lines, which follows the file's first
    // line.
    struct Case {
        const char* name;
        std::string content;
        const char* insertedLineEnd;
    };
    const std::string lf = kFactory;
    // A CR goes before every LF, including the line feed inside the MultiLine value.
    std::string crlf;
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::string mixed = lf;
    // "end\nSubject CPP_CG\n" is 19 characters. Its two LFs become CRLF, and a leading empty CRLF
    // line is added. The first line then ends in CRLF while the lines around Vantrel_Target still
    // end in LF, so inserted lines get CRLF among LF lines.
    mixed.replace(mixed.find("end\nSubject CPP_CG\n"), 19, "end\r\nSubject CPP_CG\r\n");
    mixed.insert(0, "\r\n");
    const Case cases[] = {
        {"lf.prp", lf, "\n"}, {"crlf.prp", crlf, "\r\n"}, {"mixed.prp", mixed, "\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.content);
        PrpLexer lexer(PrpLanguage::Cpp);
        lexer.Parse(path);
        ASSERT_EQ(lexer.Environments().size(), 3u);
        // Cygwin's DLL value is replaced in place. Vantrel_Target has no HasIDEInterface, so that
        // property is inserted.
        lexer.Environments()[0].ideInterfaceDll = "x.dll";
        lexer.Environments()[0].ideInterfaceDllChanged = true;
        lexer.Environments()[1].hasIdeInterface = true;
        lexer.Environments()[1].hasIdeInterfaceChanged = true;
        lexer.Write();
        std::string expected =
            Replaced(c.content, "IDEInterfaceDLL String \"\"", "IDEInterfaceDLL String \"x.dll\"");
        // The anchor is the MultiLine value's end, the file's line end, then "\tend". substr drops
        // the 4 characters of "\tend" and keeps the line end before it, so the inserted line goes
        // between that line end and "\tend".
        const std::string end =
            std::string("\\\"$<\\\"\"") + (c.content == lf ? "\n" : "\r\n") + "\tend";
        // In `mixed` the lines near Vantrel_Target end in LF, so the anchor uses LF, but the
        // inserted line ends with CRLF like the first line.
        if (c.content != mixed)
            expected = Replaced(expected, end,
                                end.substr(0, end.size() - 4) +
                                    "\t\tProperty HasIDEInterface Bool \"True\"" +
                                    c.insertedLineEnd + "\tend");
        else
            expected =
                Replaced(expected, "\\\"$<\\\"\"\n\tend",
                         "\\\"$<\\\"\"\n\t\tProperty HasIDEInterface Bool \"True\"\r\n\tend");
        EXPECT_EQ(test::ReadWholeFile(path), expected);
        // An inserted CRLF placed after an existing CR would show up as "\r\r".
        EXPECT_EQ(test::ReadWholeFile(path).find("\r\r"), std::string::npos);
    }
}

// A file whose earlier content cannot be kept in its ".backup" copy is not rewritten, and
// neither is any other file of the same Save: every copy is made before any file is replaced.
TEST_F(PrpFiles, NoFileIsRewrittenWhenABackupCannotBeMade) {
    // The main file includes environments.prp first and then all of kFactory, which gives four
    // environments with Included first. A folder named environments.prp.backup means that file's
    // copy cannot be made.
    const std::string environmentsText =
        "Subject CPP_CG\n\tMetaclass Included\n\t\tProperty BuildInIDE Bool \"True\"\n\tend\nend\n";
    const std::string environments = Write("environments.prp", environmentsText);
    const std::string mainText = "Include \"environments.prp\"\n" + std::string(kFactory);
    const std::string main = Write("factoryC++.prp", mainText);
    fs::create_directories(environments + ".backup");

    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(main);
    ASSERT_EQ(lexer.Environments().size(), 4u);
    for (PrpEnvironment& environment : lexer.Environments()) {
        // Flipping every value gives both files a real change, so both would be rewritten.
        environment.hasIdeInterface = !environment.hasIdeInterface;
        environment.hasIdeInterfaceChanged = true;
    }
    try {
        lexer.Write();
        FAIL() << "written";
    } catch (const PrpLexerFileWriteException& error) {
        // The error names the included file, and the main file stays unchanged even though its own
        // copy could be made.
        EXPECT_EQ(error.path(), environments);
    }
    EXPECT_EQ(test::ReadWholeFile(main), mainText);
    EXPECT_EQ(test::ReadWholeFile(environments), environmentsText);

    // Once the copy can be made, the same Save writes both files.
    fs::remove(environments + ".backup");
    lexer.Write();
    EXPECT_EQ(test::ReadWholeFile(environments + ".backup"), environmentsText);
    EXPECT_EQ(test::ReadWholeFile(main + ".backup"), mainText);
    EXPECT_NE(test::ReadWholeFile(environments), environmentsText);
    EXPECT_NE(test::ReadWholeFile(main), mainText);
}

// Put between quotes, this value does not read back as one quoted value. Write throws before it
// makes a backup or changes the file.
TEST_F(PrpFiles, AValueThatWouldBreakTheFileIsNotWritten) {
    const std::string path = Write("factoryC++.prp", kFactory);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(path);
    lexer.Environments()[0].ideInterfaceDll = "C:\\x\" broken";
    lexer.Environments()[0].ideInterfaceDllChanged = true;
    EXPECT_THROW(lexer.Write(), PrpLexerFileWriteException);
    EXPECT_EQ(test::ReadWholeFile(path), kFactory);
    EXPECT_FALSE(fs::exists(path + ".backup"));
}

// Factory-shaped files of several shapes and line ends: every byte comes back from the
// lexemes, the environments are the generated ones, and a write with one change differs from
// the input in that value only.
TEST_F(PrpFiles, GeneratedFactoryFilesRoundTrip) {
    // Six seeds give LF and CRLF files in turn, 60 to 160 metaclasses per subject, and for seed 3
    // a C_CG file read by a C lexer. The generated description lists the files, including included
    // ones, and the environments with what each has written.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        test::PrpShape shape;
        shape.seed = seed;
        shape.lineEnd = seed % 2 == 0 ? "\r\n" : "\n";
        shape.metaclassesPerSubject = 40 + static_cast<int>(seed) * 20;
        shape.codeGenSubject = seed == 3 ? "C_CG" : "CPP_CG";
        const std::string name = "factory" + std::to_string(seed) + ".prp";
        test::GeneratedProperties generated =
            test::WriteGeneratedProperties(folder.path().string(), name, shape);
        PrpLexer lexer(seed == 3 ? PrpLanguage::C : PrpLanguage::Cpp);
        lexer.Parse(generated.mainPath);
        ASSERT_EQ(lexer.SourceFiles().size(), 1 + generated.includedPaths.size());
        // Every file read, included ones too, must come back from its lexemes as it is on disk.
        for (uint32_t file = 1; file <= lexer.SourceFiles().size(); ++file) {
            EXPECT_EQ(Joined(lexer, file), test::ReadWholeFile(lexer.SourceFiles()[file - 1].path));
        }
        ASSERT_EQ(lexer.Environments().size(), generated.environments.size());
        for (size_t e = 0; e < generated.environments.size(); ++e) {
            const test::GeneratedEnvironment& expected = generated.environments[e];
            const PrpEnvironment& found = lexer.Environments()[e];
            EXPECT_EQ(found.name, expected.name);
            EXPECT_EQ(found.hasIdeInterfaceFound, expected.hasIdeInterfaceWritten);
            EXPECT_EQ(found.hasIdeInterface, expected.hasIdeInterface);
            EXPECT_EQ(found.ideInterfaceDllFound, expected.ideInterfaceDllWritten);
            EXPECT_EQ(found.ideInterfaceDll, expected.ideInterfaceDll);
        }

        // One DLL value changed where the file has one.
        const std::string before = test::ReadWholeFile(generated.mainPath);
        // The test uses the first environment that has a DLL property. The expected text splices
        // the new quoted value over that lexeme's bytes at its offset in the main file's text. The
        // backup must hold the text from before.
        for (PrpEnvironment& environment : lexer.Environments()) {
            if (!environment.ideInterfaceDllFound)
                continue;
            const size_t value = static_cast<size_t>(environment.ideInterfaceDllLexeme);
            std::string expected = before;
            expected.replace(lexer.Lexemes()[value].offset(), lexer.Text(value).size(),
                             "\"$OMROOT/DLLs/ZiRUZOVA.dll\"");
            environment.ideInterfaceDll = "$OMROOT/DLLs/ZiRUZOVA.dll";
            environment.ideInterfaceDllChanged = true;
            lexer.Write();
            EXPECT_EQ(test::ReadWholeFile(generated.mainPath), expected);
            EXPECT_EQ(test::ReadWholeFile(generated.mainPath + ".backup"), before);
            break;
        }
    }
}

// After a write the lexer holds the written files as a new read of them finds them: the same
// lexemes and environments, so that a later write changes the right bytes. Values replaced
// (longer, shorter, with escaped quotes and a line feed) and properties inserted, in the main
// file and in an included one, over several writes in a row.
TEST_F(PrpFiles, AfterAWriteTheLexerHoldsWhatANewReadFinds) {
    // The first difference from a new read, or "".
    auto differenceFromNewRead = [](const PrpLexer& lexer, const std::string& path) {
        // A fresh lexer of the same language parses the files on disk. It is compared with the
        // held lexer on file contents, lexeme count, each lexeme's packed value, file and text,
        // the runs, and each environment field by field. The held Changed flags must be false. The
        // first difference is returned as text so that a failure names it.
        PrpLexer fresh(lexer.language());
        fresh.Parse(path);
        for (size_t f = 0; f < fresh.SourceFiles().size(); ++f) {
            if (lexer.SourceFiles()[f].content != fresh.SourceFiles()[f].content)
                return "content of " + fresh.SourceFiles()[f].path;
        }
        if (lexer.Lexemes().size() != fresh.Lexemes().size())
            return "lexeme count " + std::to_string(lexer.Lexemes().size()) + " for " +
                   std::to_string(fresh.Lexemes().size());
        for (size_t i = 0; i < fresh.Lexemes().size(); ++i) {
            if (lexer.Lexemes()[i] != fresh.Lexemes()[i] || lexer.FileOf(i) != fresh.FileOf(i) ||
                lexer.Text(i) != fresh.Text(i))
                return "lexeme " + std::to_string(i) + " \"" + std::string(lexer.Text(i)) +
                       "\" for \"" + std::string(fresh.Text(i)) + "\"";
        }
        if (lexer.LexemeRuns() != fresh.LexemeRuns())
            return std::string("runs of lexemes");
        if (lexer.Environments().size() != fresh.Environments().size())
            return std::string("environment count");
        for (size_t e = 0; e < fresh.Environments().size(); ++e) {
            const PrpEnvironment& held = lexer.Environments()[e];
            const PrpEnvironment& read = fresh.Environments()[e];
            if (held.name != read.name || held.hasIdeInterface != read.hasIdeInterface ||
                held.hasIdeInterfaceChanged ||
                held.hasIdeInterfaceFound != read.hasIdeInterfaceFound ||
                held.hasIdeInterfaceLexeme != read.hasIdeInterfaceLexeme ||
                held.ideInterfaceDll != read.ideInterfaceDll || held.ideInterfaceDllChanged ||
                held.ideInterfaceDllFound != read.ideInterfaceDllFound ||
                held.ideInterfaceDllLexeme != read.ideInterfaceDllLexeme ||
                held.endLexeme != read.endLexeme)
                return "environment " + read.name;
        }
        return std::string();
    };
    // The values are empty, a plain path, one with escaped backslashes and quotes, and one with a
    // line feed. Replacing one with another makes values longer and shorter, so the offsets of
    // every later lexeme move.
    const std::vector<std::string> dlls = {"", "$OMROOT/DLLs/ZiRUZOVA.dll",
                                           "C:\\\\Tools\\\\say \\\"x\\\".dll", "a\nb"};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        test::PrpShape shape;
        shape.seed = seed;
        shape.lineEnd = seed % 2 == 0 ? "\r\n" : "\n";
        shape.subjects = 2;
        shape.metaclassesPerSubject = 10;
        shape.environments = 16;
        const std::string name = "factory" + std::to_string(seed) + ".prp";
        std::string main;
        // Seeds 1 and 2 keep the environments in the main file. Seeds 3 and 4 put them in an
        // included file, so the writes and the kept offsets concern a file other than the one
        // parsed.
        if (seed <= 2) {
            main = test::WriteGeneratedProperties(folder.path().string(), name, shape).mainPath;
        } else {
            // The environments in an included file; its "end" ends the reading.
            Write("part" + name, test::GeneratePropertiesText(shape, nullptr));
            main = Write(name, "Include \"part" + name + "\"\n");
        }
        PrpLexer lexer(PrpLanguage::Cpp);
        lexer.Parse(main);
        // The generator is seeded, so each run makes the same changes. Three writes in a row on
        // one lexer check that what a write leaves behind is right for the next write.
        std::mt19937 random(seed);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", write " + std::to_string(round));
            for (PrpEnvironment& environment : lexer.Environments()) {
                if (random() % 2 == 0) {
                    environment.hasIdeInterface = !environment.hasIdeInterface;
                    environment.hasIdeInterfaceChanged = true;
                }
                if (random() % 2 == 0) {
                    environment.ideInterfaceDll = dlls[random() % dlls.size()];
                    environment.ideInterfaceDllChanged = true;
                }
            }
            lexer.Write();
            EXPECT_EQ(differenceFromNewRead(lexer, main), "");
        }
    }
}

TEST(PrpIncludes, ResolveAsRhapsodyFindsThem) {
    // OMROOT is set only for this test. ExpandVariables turns "$OMROOT" into "%OMROOT%" and then
    // expands it from the process environment.
    test::ScopedEnvironmentVariable omroot("OMROOT", "C:\\Rhapsody\\Share");
    const std::string including = "C:\\Rhapsody\\Share\\Properties\\factoryC++.prp";
    struct Case {
        const char* name;
        const char* resolved;
    };
    // In order: a bare name goes in the includer's folder. An expanded OMROOT gives a drive path,
    // kept as written with its slashes. Drive paths keep leading blanks. A leading separator, even
    // after blanks, goes below the folder. "\\" alone yields the folder with its separator. An
    // undefined variable stays "%NAME%" and resolves as a relative path.
    const Case cases[] = {
        {"x.prp", "C:\\Rhapsody\\Share\\Properties\\x.prp"},
        {"$OMROOT\\Properties\\x.prp", "C:\\Rhapsody\\Share\\Properties\\x.prp"},
        {"$OMROOT/Properties/x.prp", "C:\\Rhapsody\\Share/Properties/x.prp"},
        {"C:\\x.prp", "C:\\x.prp"},
        {"c:/x.prp", "c:/x.prp"},
        {" \tD:\\y\\x.prp", " \tD:\\y\\x.prp"},
        {"\\sub\\x.prp", "C:\\Rhapsody\\Share\\Properties\\sub\\x.prp"},
        {"  /sub/x.prp", "C:\\Rhapsody\\Share\\Properties\\sub/x.prp"},
        {"\\", "C:\\Rhapsody\\Share\\Properties\\"},
        {"sub\\x.prp", "C:\\Rhapsody\\Share\\Properties\\sub\\x.prp"},
        {"$UNDEFINED_RHVTL_NAME\\x.prp",
         "C:\\Rhapsody\\Share\\Properties\\%UNDEFINED_RHVTL_NAME%\\x.prp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveIncludePath(including, PrpLexer::ExpandVariables(c.name)), c.resolved)
            << c.name;
    }
    // An including path with no folder leaves the name as it is.
    EXPECT_EQ(ResolveIncludePath("factoryC++.prp", "x.prp"), "x.prp");
    // A file reached through a slash path has its includes beside it.
    EXPECT_EQ(ResolveIncludePath("C:\\Rhapsody\\Share/Properties/x.prp", "y.prp"),
              "C:\\Rhapsody\\Share/Properties/y.prp");
}

TEST_F(PrpFiles, IncludedFilesAreReadInPlaceOnceAndWrittenOnlyWhenChanged) {
    // RHVTL_TEST_PROPERTIES is "more", so "$RHVTL_TEST_PROPERTIES/extra.prp" resolves to
    // more/extra.prp beside the main file.
    test::ScopedEnvironmentVariable more("RHVTL_TEST_PROPERTIES", "more");
    const std::string environments = Write("environments.prp",
                                           "Subject CPP_CG\n\tMetaclass Included\n\t\tProperty "
                                           "BuildInIDE Bool \"True\"\n\tend\nend\n");
    // Reached a second time through the sub folder: read once.
    Write("sub/general.prp", "Subject General\nend\nInclude \"../environments.prp\"\n");
    Write("more/extra.prp", "Subject Extra\nend\n");
    // " /sub/general.prp", with a leading blank and slash, is read below the main file's folder.
    // general.prp reaches environments.prp again through "..", yet the expected count of four
    // files shows it is read once.
    const std::string mainText =
        "Include \"environments.prp\"\nInclude \" /sub/general.prp\"\n"
        "Include \"$RHVTL_TEST_PROPERTIES/extra.prp\"\nend\n";
    const std::string main = Write("factoryC++.prp", mainText);
    PrpLexer lexer(PrpLanguage::Cpp);
    lexer.Parse(main);
    ASSERT_EQ(lexer.SourceFiles().size(), 4u);
    EXPECT_EQ(lexer.SourceFiles()[1].path, environments);
    for (uint32_t file = 1; file <= 4; ++file) {
        EXPECT_EQ(Joined(lexer, file), test::ReadWholeFile(lexer.SourceFiles()[file - 1].path));
    }
    // The included file's lexemes follow its name.
    EXPECT_EQ(lexer.Text(1), "\"environments.prp\"");
    EXPECT_EQ(lexer.FileOf(1), 1u);
    EXPECT_EQ(lexer.FileOf(2), 2u);
    ASSERT_EQ(lexer.Environments().size(), 1u);

    // The one environment lives in environments.prp, so only that file is rewritten and backed up.
    // The main file keeps its bytes and gets no backup.
    lexer.Environments()[0].hasIdeInterface = true;
    lexer.Environments()[0].hasIdeInterfaceChanged = true;
    lexer.Write();
    EXPECT_EQ(test::ReadWholeFile(main), mainText);
    EXPECT_FALSE(fs::exists(main + ".backup"));
    EXPECT_EQ(test::ReadWholeFile(environments),
              "Subject CPP_CG\n\tMetaclass Included\n\t\tProperty BuildInIDE Bool \"True\"\n\t\t"
              "Property HasIDEInterface Bool \"True\"\n\tend\nend\n");
    EXPECT_TRUE(fs::exists(environments + ".backup"));
}

TEST_F(PrpFiles, AnErrorInAnIncludedFileNamesThatFileAndLine) {
    const std::string included = Write("broken.prp", "Subject General\n\n\tProperty X\n");
    const std::string main = Write("factoryC++.prp", "\nInclude \"broken.prp\"\nend\n");
    PrpLexer lexer(PrpLanguage::Cpp);
    try {
        lexer.Parse(main);
        FAIL() << "parsed";
    } catch (const PrpLexerSyntaxErrorException& error) {
        EXPECT_EQ(error.text(), included + "\nUnrecognized content (Line 3)");
    }
    // Nothing of the failed Parse is kept: no environments and no lexemes.
    EXPECT_TRUE(lexer.Environments().empty());
    EXPECT_TRUE(lexer.Lexemes().empty());
}

// A file that includes itself, directly or through another, is an error at the include that
// closes the circle, not a recursion without end.
TEST_F(PrpFiles, AnIncludeCycleIsASyntaxError) {
    // self.prp includes itself after its "end", so includes placed after the end are still read.
    // a.prp includes b.prp, which includes "A.prp".
    const std::string self = Write("self.prp", "end\nInclude \"self.prp\"\n");
    const std::string a = Write("a.prp", "Include \"b.prp\"\nend\n");
    const std::string b = Write("b.prp", "Subject X\nend\n\nInclude \"A.prp\"\n");
    // Where names ignore case "A.prp" already exists (it is a.prp), and copying a file onto
    // itself is an error even with skip_existing.
    if (!fs::exists(folder.File("A.prp")))
        fs::copy_file(a, folder.File("A.prp"));
    struct Case {
        std::string main;
        std::string text;
    };
    // "A.prp" is a.prp itself where names ignore case; elsewhere it is a copy that includes
    // b.prp again, which closes the circle one step later.
    const bool caseBlind = fs::equivalent(a, folder.File("A.prp"));
    const Case cases[] = {
        {self, self + "\nInclude leads back to a file that includes it: " + self + " (Line 2)"},
        {a, caseBlind ? b + "\nInclude leads back to a file that includes it: " +
                            folder.File("A.prp") + " (Line 4)"
                      : folder.File("A.prp") +
                            "\nInclude leads back to a file that includes "
                            "it: " +
                            b + " (Line 1)"},
    };
    // A fresh lexer per case, so no state from the previous failure carries over.
    for (const Case& c : cases) {
        PrpLexer lexer(PrpLanguage::Cpp);
        try {
            lexer.Parse(c.main);
            ADD_FAILURE() << c.main << " parsed";
        } catch (const PrpLexerSyntaxErrorException& error) {
            EXPECT_EQ(error.text(), c.text);
        }
    }
}

TEST_F(PrpFiles, AnEmptyIncludeNameAndAMissingFileFail) {
    for (const char* name : {"\"\"", "\" \t \""}) {
        EXPECT_EQ(ParseError(std::string("\nInclude ") + name + "\nend\n"),
                  "Include file name cannot be empty (Line 2)");
    }
    // A missing included file is a read error, not a syntax error, and it carries the resolved
    // path.
    const std::string main = Write("factoryC++.prp", "Include \"missing.prp\"\nend\n");
    PrpLexer lexer(PrpLanguage::Cpp);
    try {
        lexer.Parse(main);
        FAIL() << "parsed";
    } catch (const PrpLexerFileReadException& error) {
        EXPECT_EQ(error.path(), folder.File("missing.prp"));
    }
    try {
        // The same lexer, after a failed Parse, reports a missing main file the same way.
        lexer.Parse(folder.File("absent.prp"));
        FAIL() << "parsed";
    } catch (const PrpLexerFileReadException& error) {
        EXPECT_EQ(error.path(), folder.File("absent.prp"));
    }
}

TEST_F(PrpFiles, AnIncludeInsideASubjectIsReadButNotAllowed) {
    // x.prp exists and parses, so the failure comes from the grammar: an Include inside a Subject
    // is rejected at its own line.
    Write("x.prp", "Subject X\nend\n");
    const std::string main = Write("factoryC++.prp", "Subject S\n\tInclude \"x.prp\"\nend\nend\n");
    PrpLexer lexer(PrpLanguage::Cpp);
    try {
        lexer.Parse(main);
        FAIL() << "parsed";
    } catch (const PrpLexerSyntaxErrorException& error) {
        EXPECT_EQ(error.text(), main + "\nInclude cannot be nested (Line 2)");
    }
}

TEST(PrpGrammar, EveryErrorNamesItsLine) {
    struct Case {
        const char* content;
        const char* error;  // "" when the file parses
    };
    const Case cases[] = {
        {"I-Logix-Properties-Archive version 8.4\nend\n", ""},
        {"Subject S\nI-Logix-Properties-Archive version 8\nend\nend\n",
         "Header can be located only outside of Subject block (Line 2)"},
        {"Subject S\n Subject T\n", "Subject block cannot be nested (Line 2)"},
        {"\n\nSubject", "Unexpected end of file after Subject keyword (Line 3)"},
        {"Subject \"S\"\nend\nend", "Identifier of Subject is incorrect (Line 1)"},
        {"Metaclass M\nend\nend\n",
         "Metaclass cannot be nested in block other than Subject (Line 1)"},
        {"Subject S\nMetaclass", "Unexpected end of file after Metaclass keyword (Line 2)"},
        {"Subject S\nMetaclass end\n", "Identifier of Metaclass is incorrect (Line 2)"},
        {"Subject S\nProperty P Bool \"True\"\nend\nend\n",
         "Property cannot be nested in block other than Metaclass (Line 2)"},
        {"Subject S\nMetaclass M\nProperty P Bool\n",
         "Unexpected end of file after Property keyword (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P Bool \"x\"\nProperty Q Bool\n",
         "Unexpected end of file after Property keyword (Line 4)"},
        // A bare word where the value belongs.
        {"Subject S\nMetaclass M\nProperty P Bool True\nend\nend\nend\n",
         "Unrecognized type of Property value (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P MultiLine \"a\nb\" end end end\n", ""},
        {"Subject S\nMetaclass M\nProperty P String \"x\nAnd\" x\nend\nend\nend\n",
         "Unexpected token (Line 4)"},
        {"Subject S\nMetaclass M\nProperty P Enum \"A,B\" \"B\"\nProperty Q Enum \"A\"\n"
         "end\nend\nend\n",
         ""},
        {"Subject S\nMetaclass M\nProperty P Enum \"A,B\" \"B\" \"C\"\nend\nend\nend\n",
         "Unexpected token (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P\tMultiLine\t\"x\"\nend\nend\nend\n", ""},
        {"Subject S\nMetaclass M\nProperty P Multiline \"x\"\nend\nend\nend\n", ""},
        {"Subject S\nMetaclass M\nProperty P Multiline\t\"x\"\nend\nend\nend\n",
         "Unrecognized content (Line 3)"},
        // A type of its own takes one quoted value, as a String does.
        {"Subject S\nMetaclass M\nProperty P Integer \"1\"\nend\nend\nend\n", ""},
        {"Subject S\nMetaclass M\nProperty P Color white\nend\nend\nend\n",
         "Unrecognized type of Property value (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P Color \"1\" \"2\"\nend\nend\nend\n",
         "Unexpected token (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P Co@lor \"1\"\nend\nend\nend\n",
         "Unrecognized content (Line 3)"},
        // Only a property's name takes "@".
        {"Subject S\nMetaclass M@Child\nend\nend\nend\n", "Unrecognized content (Line 2)"},
        {"Subject S\nMetaclass M\nProperty P MultiLine x\n", "Unrecognized content (Line 3)"},
        {"Subject S\nMetaclass M\nProperty P MultiLine \"x\n\n", "Unexpected end of file (Line 5)"},
        {"Subject S\nMetaclass M\nProperty P MultiLine \"x\\", "Unrecognized content (Line 3)"},
        {"Subject S\nMetaclass M\nProperty \"P\" Bool \"x\"\n", "Unrecognized content (Line 3)"},
        {"Subject S\nMetaclass M\nProperty <<friend>> P Bool \"x\"\nend\nend\nend\n", ""},
        {"Subject S\nMetaclass M\nProperty <<foe>> P Bool \"x\"\nend\nend\nend\n",
         "Unrecognized content (Line 3)"},
        {"\nInclude\n", "Unexpected end of file after Include keyword (Line 2)"},
        {"\nInclude x\n", "Unrecognized content (Line 2)"},
        {"\"a\"\nend\n", "Unexpected token (Line 1)"},
        {"\n\"unclosed\nend\n", "Unrecognized content (Line 2)"},
        {"\n\"escaped line end\\\n\"\nend\n", "Unrecognized content (Line 2)"},
        {"Subject S\nend\n", "Keyword 'end' not found at the and of file (Line 0)"},
        {"", "Keyword 'end' not found at the and of file (Line 0)"},
        // After the last "end" nothing is parsed, but everything must still read as words.
        {"end\nSubject Subject Metaclass \"x\" end end end\n", ""},
        {"end\nnot ; parsed\n", "Unrecognized content (Line 2)"},
        // Line feeds in quoted and MultiLine values count, so later errors name their line.
        {"Subject S\nMetaclass M\nProperty P String \"a\nb\nc\"\nProperty Q Bool True\n",
         "Unrecognized type of Property value (Line 6)"},
    };
    // The content is printed with a failing case so that it can be told apart from the others.
    for (const Case& c : cases) {
        std::string error = ParseError(c.content);
        EXPECT_EQ(error, c.error) << c.content;
    }
}

// A backslash before a line feed in a MultiLine value keeps both in the value, as any escaped
// character is kept; the value goes on and the line feed counts.
TEST(PrpGrammar, ABackslashBeforeALineFeedInAMultiLineValueContinuesTheValue) {
    const std::string content =
        "Subject CPP_CG\nMetaclass M\nProperty P MultiLine \"a \\\n b \\\r\n c\"\n"
        "Property BuildInIDE Bool \"True\"\nend\nend\n\"x\"\n";
    EXPECT_EQ(ParseError(content), "Unexpected token (Line 9)");
    // The last 4 bytes are "\"x\"\n". Replacing them with "end\n" supplies the missing final
    // "end", and the file parses.
    EXPECT_EQ(ParseError(content.substr(0, content.size() - 4) + "end\n"), "");
}

}  // namespace
}  // namespace rhvtl
