/*
 * Implements the adapter that all Rhapsody releases share. It resolves the ProgID to a class id,
 * reaches the running application anew for each request, and learns its language and version once.
 * Symbol collection, show-in-model and the TestConductor steps are handed to the rhvtl free
 * functions, which get the learned language. InitClassId must succeed before anything is reached.
 * Attach then fills language and reportedVersionId, which other threads read through the atomics
 * of CRhapsodyBase. The base class alone supplies the fallback for releases without TestConductor
 * support, which does nothing and reports failure.
 */
#include "driver/rhapsody/rhapsody_base.h"

#include "driver/report/report.h"
#include "driver/rhapsody/automation_members.h"
#include "driver/rhapsody/test_conductor.h"

namespace rhvtl {

int32_t CRhapsodyBase::GetReportedVersionId() {
    return reportedVersionId.load();
}

int32_t CRhapsodyBase::GetLanguage() {
    return language.load();
}

// Returns true, the failure value, after logging that TestConductor needs a later release; only
// the build step logs, so a build followed by an execute gives one report line.
bool CRhapsodyBase::BuildTestConductor(bool, int32_t) {
    GetDriverReport().Log(kTestConductorNeedsLaterReleaseLine);
    return true;
}

// Reports failure without logging anything.
bool CRhapsodyBase::ExecuteTestConductor(int32_t) {
    return true;
}

// Empty by default, so callers can tell that the release names no ProgID.
std::string CRhapsodyBase::GetProgId() const {
    return {};
}

bool CRhapsodyAdapter::InitClassId() {
    auto found = server_.FindClassId(binding_.progId);
    if (!found) {
        return false;
    }
    // classId is written before the release store of classIdKnown, so a thread whose acquire load
    // in ReachApplication sees the flag also sees the whole id; storing the flag first could let a
    // reach use a partly written id.
    classId = *found;
    classIdKnown.store(true, std::memory_order_release);
    return true;
}

std::unique_ptr<ModelApplication> CRhapsodyAdapter::ReachApplication() {
    // Until InitClassId has succeeded nothing is asked of the server, so Attach and the collectors
    // fail without a reach.
    if (!classIdKnown.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return server_.ReachApplication(classId, binding_.family);
}

bool CRhapsodyAdapter::Attach() {
    auto application = ReachApplication();
    if (!application) {
        return false;
    }
    // The language is read only while it is unknown: once C or C++ is learned, a later change in
    // Rhapsody is not read again.
    if (language == kLanguageUnknown) {
        auto text = application->LanguageText();
        if (!text) {
            return false;
        }
        // Any other text leaves the language open: a project opened later is still learned.
        if (*text == "C++") {
            language = kLanguageCpp;
        } else if (*text == "C") {
            language = kLanguageC;
        }
    }
    // A failed language read above returns before the version is asked, but a language learned
    // above stays when the version read here fails.
    if (!versionKnown) {
        auto text = application->VersionText();
        if (!text) {
            return false;
        }
        // For example "8.3.1" gives 17; a text that names no release gives 0, and versionKnown
        // still becomes true, so that text is not asked for again.
        reportedVersionId = VersionIdFromText(*text);
        GetRefusedMemberReport().NoteVersion(*text);
        versionKnown = true;
    }
    // Once both are known, Attach only reaches the application, which makes it a check of whether
    // Rhapsody still runs.
    return true;
}

ElementRecords CRhapsodyAdapter::CollectSelectedSymbols(bool firstOnly) {
    auto application = ReachApplication();
    if (!application) {
        // Empty when Rhapsody cannot be reached or InitClassId has not succeeded.
        return {};
    }
    // The language is taken as it stands now: before Attach it is kLanguageUnknown and the rules
    // give the C forms, such as Motor_foo instead of Motor::foo.
    return rhvtl::CollectSelectedSymbols(*application, language, firstOnly);
}

void CRhapsodyAdapter::CollectClassSymbols(ModelClass* modelClass, ElementRecords& records,
                                           bool firstOnly) {
    rhvtl::CollectClassSymbols(modelClass, language, records, firstOnly);
}

void CRhapsodyAdapter::AddOperationSymbol(ModelOperation* operation, ElementRecords& records) {
    rhvtl::AddOperationSymbol(operation, language, records);
}

// Cleanups and initializers are mapped without the language, unlike the other symbol rules.
void CRhapsodyAdapter::AddCleanupSymbol(ModelOperation* operation, ElementRecords& records) {
    rhvtl::AddCleanupSymbol(operation, records);
}

void CRhapsodyAdapter::AddInitializerSymbol(ModelOperation* operation, ElementRecords& records) {
    rhvtl::AddInitializerSymbol(operation, records);
}

void CRhapsodyAdapter::AddEventSymbol(ModelEvent* event, ElementRecords& records) {
    rhvtl::AddEventSymbol(event, language, records);
}

void CRhapsodyAdapter::AddTransitionSymbol(ModelTransition* transition, ElementRecords& records,
                                           bool reusable) {
    rhvtl::AddTransitionSymbol(transition, language, records, reusable);
}

void CRhapsodyAdapter::AddDefaultTransitionSymbol(ModelTransition* transition,
                                                  ElementRecords& records, bool reusable) {
    rhvtl::AddDefaultTransitionSymbol(transition, language, records, reusable);
}

void CRhapsodyAdapter::AddStateSymbol(ModelState* state, ElementRecords& records, bool reusable) {
    rhvtl::AddStateSymbol(state, language, records, reusable);
}

void CRhapsodyAdapter::ShowInRhapsody(const std::string& text, int32_t code) {
    // The worker thread that calls this owns no apartment of its own; the scope outlives
    // every interface the request touches.
    AutomationThreadScope thread(server_);
    auto application = ReachApplication();
    if (!application) {
        // Returning here still ends the thread use, through the scope's destructor.
        return;
    }
    rhvtl::ShowInRhapsody(*application, text, code);
}

bool CRhapsodyTestConductorAdapter::BuildTestConductor(bool rebuild, int32_t scope) {
    auto application = ReachApplication();
    if (!application) {
        // An unreachable Rhapsody is reported as failure (true) with nothing run, as the base
        // class does for older releases.
        return true;
    }
    return rhvtl::BuildTestConductor(*application, CurrentTestConductorBuildPlace(), language,
                                     rebuild, scope);
}

bool CRhapsodyTestConductorAdapter::ExecuteTestConductor(int32_t scope) {
    auto application = ReachApplication();
    if (!application) {
        return true;
    }
    return rhvtl::ExecuteTestConductor(*application, scope);
}

}  // namespace rhvtl
