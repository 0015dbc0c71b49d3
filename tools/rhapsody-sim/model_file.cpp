/*
 * Parses model-file text into a MemoryModel in two passes. The first reads line by line. It
 * applies settings to the model at once and holds element lines, with ids_ mapping each file id to
 * its position among them. The second appends all elements, so a model index is first_ plus that
 * position. It then resolves key=value pairs, fills missing paths from owner chains, fills guids
 * and class operation lists, and applies select last. A failure returns at once, and settings and
 * elements added so far stay in the model.
 */
#include "tools/rhapsody-sim/model_file.h"

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

namespace rhapsody_sim {
namespace {

using rhvtl::kNoElement;
using rhvtl::MemoryElement;
using rhvtl::MemoryModel;

// Splits on whitespace, so runs of blanks or tabs separate words and leading blanks vanish.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Succeeds only when the whole text is a number: "12" passes, while "12x", "yes" and the empty
// text fail.
bool ToNumber(const std::string& text, int32_t& value) {
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size();
}

struct PendingElement {
    int line;
    std::vector<std::string> words;
};

class Loader {
public:
    Loader(MemoryModel& model, std::string& error) : model_(model), error_(error) {}

    bool Load(std::string_view text) {
        std::istringstream in{std::string(text)};
        std::vector<PendingElement> elements;
        std::string selected;
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            // A "#" anywhere drops the rest of the line, including after an element's pairs.
            if (auto comment = line.find('#'); comment != std::string::npos) {
                line.erase(comment);
            }
            auto words = Words(line);
            if (words.empty()) {
                continue;
            }
            const std::string& keyword = words[0];
            if (keyword == "element") {
                // Fewer than four words, or an id already used by an earlier element line, is
                // refused.
                if (words.size() < 4 || ids_.contains(words[1])) {
                    return Fail(lineNumber, "element needs a new id, a metaclass and a name");
                }
                ids_[words[1]] = static_cast<int>(elements.size());
                elements.push_back({lineNumber, std::move(words)});
            } else if (words.size() != 2) {
                return Fail(lineNumber, "expected: " + keyword + " <value>");
            } else if (keyword == "language") {
                model_.language = words[1];
            } else if (keyword == "version") {
                model_.version = words[1];
            } else if (keyword == "statechartImplementation") {
                model_.statechartImplementation = words[1];
            } else if (keyword == "project" && words[1] == "none") {
                model_.hasProject = false;
            } else if (keyword == "configuration" && words[1] == "none") {
                model_.hasConfiguration = false;
            } else if (keyword == "testConductor" && (words[1] == "ok" || words[1] == "fail")) {
                model_.testConductorSucceeds = words[1] == "ok";
            } else if (keyword == "build" && (words[1] == "ok" || words[1] == "fail")) {
                model_.buildSucceeds = words[1] == "ok";
            } else if (keyword == "select") {
                selected = words[1];
            } else {
                return Fail(lineNumber, "unknown statement " + keyword);
            }
        }
        // Every element exists before any reference is resolved, so ids may point forward.
        first_ = model_.Count();
        const int first = first_;
        for (const auto& pending : elements) {
            MemoryElement element;
            element.metaclass = pending.words[2];
            element.name = pending.words[3];
            model_.Add(std::move(element));
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            if (!Resolve(first + static_cast<int>(i), elements[i])) {
                return false;
            }
        }
        std::vector<bool> done(elements.size(), false);
        for (size_t i = 0; i < elements.size(); ++i) {
            // All paths are complete before Complete runs, since default guids are built from full
            // paths.
            CompletePath(first + static_cast<int>(i), done, 0);
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            Complete(first + static_cast<int>(i));
        }
        if (!selected.empty()) {
            if (!ids_.contains(selected)) {
                return Fail(0, "select names no element: " + selected);
            }
            model_.selected = first + ids_[selected];
        }
        return true;
    }

private:
    bool Fail(int line, const std::string& message) {
        error_ = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    bool Resolve(int id, const PendingElement& pending) {
        MemoryElement& element = model_.At(id);
        const int first = first_;
        // Words 0 to 3 are keyword, id, metaclass and name; pairs start at word 4 and apply in
        // order, so a later key overrides an earlier one.
        for (size_t i = 4; i < pending.words.size(); ++i) {
            const std::string& word = pending.words[i];
            auto equals = word.find('=');
            if (equals == std::string::npos) {
                return Fail(pending.line, "expected key=value: " + word);
            }
            const std::string key = word.substr(0, equals);
            // Only the first '=' splits, so a value may itself contain '='.
            const std::string value = word.substr(equals + 1);
            auto reference = [&](int& field) {
                auto found = ids_.find(value);
                if (found == ids_.end()) {
                    return Fail(pending.line, key + " names no element: " + value);
                }
                // Reference fields therefore always hold indices of this file's elements.
                field = first + found->second;
                return true;
            };
            auto number = [&](int32_t& field) {
                // Fail returns false, so a bad number yields false with the message set.
                return ToNumber(value, field) || Fail(pending.line, key + " needs a number");
            };
            bool ok = true;
            if (key == "owner") {
                ok = reference(element.owner);
            } else if (key == "path") {
                element.fullPath = value;
            } else if (key == "guid") {
                element.guid = value;
            } else if (key == "visibility") {
                element.visibility = value;
            } else if (key == "ctor") {
                ok = number(element.isConstructor);
            } else if (key == "dtor") {
                ok = number(element.isDestructor);
            } else if (key == "triggered") {
                ok = number(element.isTriggered);
            } else if (key == "event") {
                ok = reference(element.event);
            } else if (key == "source") {
                ok = reference(element.source);
            } else if (key == "target") {
                ok = reference(element.target);
            } else if (key == "trigger") {
                element.hasTrigger = true;
                // trigger sets the kind to 1 when read, so triggerKind=0 before trigger is
                // overwritten, while triggerKind after trigger wins.
                element.triggerIsEventOrOperation = 1;
                ok = reference(element.triggerItem);
            } else if (key == "triggerKind") {
                element.hasTrigger = true;
                ok = number(element.triggerIsEventOrOperation);
            } else if (key == "timeout") {
                element.hasTrigger = true;
                ok = number(element.triggerIsTimeout);
            } else if (key == "statechart") {
                ok = reference(element.statechart);
            } else if (key == "class") {
                ok = reference(element.owningClass);
            } else if (key == "linked") {
                ok = reference(element.linked);
            } else if (key == "overridden") {
                ok = number(element.overridden);
            } else if (key == "fail") {
                std::istringstream names(value);
                // Names split at commas into a set; repeated fail= keys add more names.
                for (std::string name; std::getline(names, name, ',');) {
                    element.failing.insert(name);
                }
            } else {
                return Fail(pending.line, "unknown key " + key);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // Gives the element a full path from its owner chain unless the file gave one.
    void CompletePath(int id, std::vector<bool>& done, int depth) {
        // done is indexed by file position; owners come only from reference, so they lie within
        // this file's range.
        if (done[static_cast<size_t>(id - first_)]) {
            return;
        }
        // Marking before recursing ends owner cycles. If A and B own each other, B meets A again,
        // takes an empty owner path and becomes "B", and A becomes "B::A". depth bounds long
        // chains.
        done[static_cast<size_t>(id - first_)] = true;
        MemoryElement& element = model_.At(id);
        if (!element.fullPath.empty()) {
            return;
        }
        std::string ownerPath;
        if (element.owner != kNoElement && depth < 64) {
            // A given owner path is used as is: Run has path=Elsewhere::Run, so tm, owned by Run,
            // becomes Elsewhere::Run::tm.
            CompletePath(element.owner, done, depth + 1);
            ownerPath = model_.At(element.owner).fullPath;
        }
        // Idle, owned by chart, owned by Motor, owned by Pkg, gives
        // Pkg::Motor::statechart_0::Idle.
        element.fullPath = ownerPath.empty() ? element.name : ownerPath + "::" + element.name;
    }

    void Complete(int id) {
        MemoryElement& element = model_.At(id);
        if (element.guid.empty()) {
            element.guid = "GUID " + element.fullPath;
        }
        const bool isOperation = element.metaclass == "Operation" ||
                                 element.metaclass == "CleanUp" ||
                                 element.metaclass == "Initializer";
        // Only owners whose metaclass is exactly "Class" collect; Load calls Complete in file
        // order, so the lists keep file order.
        if (isOperation && element.owner != kNoElement &&
            model_.At(element.owner).metaclass == "Class") {
            model_.At(element.owner).operations.push_back(id);
        }
    }

    MemoryModel& model_;
    std::string& error_;
    std::map<std::string, int> ids_;
    int first_ = 0;
};

}  // namespace

// A fresh Loader per call starts ids_ empty, so ids are local to one text.
bool LoadModelText(std::string_view text, MemoryModel& model, std::string& error) {
    return Loader(model, error).Load(text);
}

}  // namespace rhapsody_sim
