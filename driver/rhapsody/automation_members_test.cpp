/*
 * Checks the driver's member table against Rhapsody's published type library, which it reads as
 * text from a facts file. ReadFacts loads the file, and ParseFacts turns its "== dispatch" headers
 * and member lines into interfaces with their identifiers and members. Problem then judges one
 * binding against that map by role, declaring interface, name, call kind and input argument types,
 * in that order. The fixture parses the facts once per suite; its tests require every real binding
 * to pass, known wrong bindings to fail and the classic identifiers to match. A separate test
 * checks that RefusedMemberReport writes one line per member.
 */
#include "driver/rhapsody/automation_members.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/platform/text.h"
#include "driver/report/report.h"

namespace rhvtl {
namespace {

// One member as Rhapsody's type library declares it.
struct PublishedMember {
    std::string kind;       // "propget", "propput" or "method"
    std::string arguments;  // the types of the arguments that are not [out], comma-separated
};

// One interface can be declared by several header lines of the same name; they all land in one
// entry.
struct PublishedInterface {
    std::string iid;
    // A multimap, because one name can be declared more than once, for example as both propget and
    // propput.
    std::multimap<std::string, PublishedMember> members;
};

using PublishedInterfaces = std::map<std::string, PublishedInterface>;

// The shared facts file is tried first and the committed one second. If neither opens, the result
// is empty, which parses to no interfaces, and the first test then stops with its "could not be
// read" message.
std::string ReadFacts() {
    for (const char* path : {RHVTL_SHARED_FACTS, RHVTL_COMMITTED_FACTS}) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
    }
    return {};
}

// Only spaces are trimmed, not tabs. A text made only of spaces gives an empty string.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// "([in] BSTR name, [out,retval] IRPModelElement** pVal)" gives "BSTR".
std::string InputTypes(const std::string& parameters) {
    std::string types;
    std::stringstream list(parameters);
    for (std::string parameter; std::getline(list, parameter, ',');) {
        parameter = Trim(parameter);
        if (parameter.empty() || parameter.front() != '[') {
            // The second half of "[out,retval]" split at its comma.
            continue;
        }
        const size_t close = parameter.find(']');
        // The first half of "[out,retval]", read as "[out", has no closing bracket and is dropped
        // here.
        if (close == std::string::npos) {
            continue;
        }
        // For "[in] BSTR name", attributes is "in" and the stream after the bracket yields "BSTR".
        const std::string attributes = parameter.substr(1, close - 1);
        std::stringstream rest(parameter.substr(close + 1));
        std::string type;
        rest >> type;
        // Any attribute list that contains "out" is skipped, so "[in,out]" parameters do not count
        // as inputs.
        if (attributes.find("out") != std::string::npos || type.empty()) {
            continue;
        }
        types += (types.empty() ? "" : ",") + type;
    }
    return types;
}

// Reads the "== dispatch IRPx {iid}" blocks and their member lines.
PublishedInterfaces ParseFacts(const std::string& text) {
    PublishedInterfaces interfaces;
    PublishedInterface* current = nullptr;
    std::stringstream lines(text);
    // Member lines that come before the first "==" header are ignored, because current is still
    // null.
    for (std::string line; std::getline(lines, line);) {
        std::stringstream words(line);
        std::string first;
        words >> first;
        if (first == "==") {
            std::string dispatch;
            std::string name;
            std::string iid;
            words >> dispatch >> name >> iid;
            // A repeated header for the same name reuses the existing entry: the iid is
            // overwritten and the members accumulate.
            current = &interfaces[name];
            current->iid = iid;
            continue;
        }
        if (current == nullptr || (first != "propget" && first != "propput" && first != "method")) {
            continue;
        }
        std::string name;
        words >> name;
        // The parameters lie between "HRESULT (" and ")  //", with two spaces before the slashes.
        // A member line without that trailing comment is skipped.
        const size_t open = line.find("HRESULT (");
        const size_t close = line.find(")  //");
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // 9 is the length of "HRESULT (", so from points just past the opening parenthesis.
        const size_t from = open + 9;
        current->members.emplace(name, PublishedMember{first, InputTypes(line.substr(from, close - from))});
    }
    return interfaces;
}

// The published interfaces an object of each role answers: its own and those it derives from.
// A project is a package and so a unit and a model element, as Rhapsody's projects are.
const std::map<AutomationRole, std::set<std::string>> kRoleInterfaces{
    {AutomationRole::Application, {"IRPApplication"}},
    {AutomationRole::Project, {"IRPProject", "IRPPackage", "IRPUnit", "IRPModelElement"}},
    {AutomationRole::Configuration, {"IRPConfiguration", "IRPModelElement"}},
    {AutomationRole::Element, {"IRPModelElement"}},
    {AutomationRole::Class, {"IRPClass", "IRPClassifier", "IRPUnit", "IRPModelElement"}},
    {AutomationRole::Operation, {"IRPOperation", "IRPInterfaceItem", "IRPModelElement"}},
    {AutomationRole::Event, {"IRPEvent", "IRPModelElement"}},
    {AutomationRole::EventReception, {"IRPEventReception", "IRPInterfaceItem", "IRPModelElement"}},
    {AutomationRole::Transition, {"IRPTransition", "IRPModelElement"}},
    {AutomationRole::Trigger, {"IRPTrigger", "IRPModelElement"}},
    {AutomationRole::State, {"IRPState", "IRPStateVertex", "IRPModelElement"}},
    {AutomationRole::Statechart, {"IRPStatechart", "IRPModelElement"}},
    {AutomationRole::Collection, {"IRPCollection"}},
};

// What is wrong with calling binding on a real Rhapsody; empty when nothing is.
std::string Problem(const PublishedInterfaces& published, const AutomationMemberBinding& binding) {
    const std::string name = Narrow(binding.name);
    const auto role = kRoleInterfaces.find(binding.role);
    // A binding whose role does not answer its declaring interface fails here before the facts are
    // consulted. For example, a Transition role declared by IRPClassifier fails this check.
    if (role == kRoleInterfaces.end() || !role->second.contains(binding.declaredBy)) {
        return name + ": objects of its role do not answer " + binding.declaredBy;
    }
    const auto declaring = published.find(binding.declaredBy);
    if (declaring == published.end()) {
        return name + ": " + binding.declaredBy + " is not published";
    }
    const std::string kind = binding.kind == MemberKind::PropertyGet ? "propget" : "method";
    auto [first, last] = declaring->second.members.equal_range(name);
    if (first == last) {
        return name + ": " + binding.declaredBy + " declares no member of that name";
    }
    // The first entry of the called kind decides. Its arguments must equal the binding's text
    // exactly, so "I4" and "BSTR" differ, and so do "BSTR,BSTR" and "BSTR, BSTR".
    for (auto it = first; it != last; ++it) {
        if (it->second.kind == kind) {
            if (it->second.arguments != binding.arguments) {
                return name + ": takes (" + it->second.arguments + "), called with (" +
                       binding.arguments + ")";
            }
            return {};
        }
    }
    // Reached when the name exists only under other kinds. The message names the kind of the first
    // such entry.
    return name + ": published as " + first->second.kind + ", called as " + kind;
}

class PublishedInterfaceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { published_ = ParseFacts(ReadFacts()); }
    static PublishedInterfaces published_;
};
PublishedInterfaces PublishedInterfaceTest::published_;

TEST_F(PublishedInterfaceTest, EveryMemberTheDriverCallsIsPublishedAsItIsCalled) {
    // More than ten interfaces shows the facts were read; an empty map would otherwise let no
    // check run at all.
    ASSERT_GT(published_.size(), 10u) << "the published facts could not be read";
    for (const AutomationMemberBinding& binding : AllMemberBindings()) {
        EXPECT_EQ(Problem(published_, binding), "") << binding.purpose;
    }
}

// The check itself must see the mistakes the driver once made.
TEST_F(PublishedInterfaceTest, MistakenBindingsAreCaught) {
    // Each row is meant to break one of Problem's checks. For example, activeConfiguration is
    // called as a method where the table reads it as a property, Item takes "BSTR" where the table
    // passes "I4", and operations is declared by an interface that transitions do not answer.
    const AutomationMemberBinding mistakes[] = {
        {AutomationMember::ActiveConfiguration, AutomationRole::Project, "", "IRPProject",
         L"getActiveConfiguration", MemberKind::Method, ""},
        {AutomationMember::ActiveConfiguration, AutomationRole::Project, "", "IRPProject",
         L"activeConfiguration", MemberKind::Method, ""},
        {AutomationMember::TransitionIsOverridden, AutomationRole::Transition, "",
         "IRPTransition", L"isInherited", MemberKind::PropertyGet, ""},
        {AutomationMember::Trigger, AutomationRole::Transition, "", "IRPTransition",
         L"itsTrigger", MemberKind::PropertyGet, ""},
        {AutomationMember::RunHelper, AutomationRole::Application, "", "IRPApplication",
         L"runHelper", MemberKind::Method, ""},
        {AutomationMember::Item, AutomationRole::Collection, "", "IRPCollection", L"Item",
         MemberKind::PropertyGet, "BSTR"},
        {AutomationMember::Operations, AutomationRole::Transition, "", "IRPClassifier",
         L"operations", MemberKind::PropertyGet, ""},
    };
    for (const AutomationMemberBinding& mistake : mistakes) {
        EXPECT_NE(Problem(published_, mistake), "") << Narrow(mistake.name);
    }
}

// The classic family's identifiers are those of the published library; otherwise the members
// above would belong to another interface.
TEST_F(PublishedInterfaceTest, ClassicInterfaceIdentifiersAreThePublishedOnes) {
    // Only these eight roles have identifiers. The comparison is of the exact text, braces and
    // letter case included.
    const std::pair<AutomationRole, const char*> roles[] = {
        {AutomationRole::Application, "IRPApplication"},
        {AutomationRole::Element, "IRPModelElement"},
        {AutomationRole::Class, "IRPClass"},
        {AutomationRole::Operation, "IRPOperation"},
        {AutomationRole::Event, "IRPEvent"},
        {AutomationRole::EventReception, "IRPEventReception"},
        {AutomationRole::Transition, "IRPTransition"},
        {AutomationRole::State, "IRPState"},
    };
    for (const auto& [role, name] : roles) {
        ASSERT_TRUE(published_.contains(name)) << name;
        EXPECT_EQ(Narrow(InterfaceIdText(InterfaceFamily::Classic, role)), published_.at(name).iid)
            << name;
    }
}

TEST(RefusedMemberReportTest, SaysOncePerMemberWhichMemberAndRelease) {
    RecordingReport lines;
    ScopedDriverReport scope(lines);
    RefusedMemberReport report;
    report.NoteVersion("8.4");
    // Unknown name, so the line says "does not offer". The second identical call adds nothing.
    report.Refused(AutomationMember::Trigger, true, 0x80020006u);
    report.Refused(AutomationMember::Trigger, true, 0x80020006u);
    // Still suppressed: the report is once per member, whatever the flag or status.
    report.Refused(AutomationMember::Trigger, false, 0x80004005u);
    report.Refused(AutomationMember::RunHelper, false, 0x80004005u);
    // Two lines, from the first Trigger call and the RunHelper call. rfind(..., 0) == 0 tests that
    // a line starts with the given text.
    ASSERT_EQ(lines.lines().size(), 2u);
    EXPECT_EQ(lines.lines()[0].rfind("Rhapsody 8.4 does not offer getItsTrigger;", 0), 0u)
        << lines.lines()[0];
    EXPECT_EQ(lines.lines()[1].rfind("Rhapsody 8.4 refused runHelper (", 0), 0u)
        << lines.lines()[1];
    EXPECT_NE(lines.lines()[1].find("0x80004005"), std::string::npos);
}

}  // namespace
}  // namespace rhvtl
