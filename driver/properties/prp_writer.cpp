// Writing properties files back: the changed values put into the bytes as read, a backup of
// each file before it is rewritten, and the lexer brought to what it wrote.
#include "driver/properties/prp_lexer.h"

#include <algorithm>
#include <cstring>

#include <memory>

#include "driver/platform/files.h"
#include "driver/platform/user_files.h"

namespace rhvtl {

namespace {

constexpr std::string_view kTrue = "\"True\"";
constexpr std::string_view kFalse = "\"False\"";

// Inserted lines end as the file's lines do: the first line end found decides.
std::string_view LineEndOf(std::string_view content) {
    size_t feed = content.find('\n');
    if (feed != std::string_view::npos && feed > 0 && content[feed - 1] == '\r')
        return "\r\n";
    return "\n";
}

std::string_view TypeKeywordText(PrpTokenKind type) {
    return type == PrpTokenKind::Bool ? "Bool" : "String";
}

// Whether the pieces joined are exactly these bytes.
bool SameBytes(const std::vector<std::string_view>& pieces, std::string_view bytes) {
    size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    if (size != bytes.size())
        return false;
    size_t at = 0;
    for (std::string_view piece : pieces) {
        if (bytes.compare(at, piece.size(), piece) != 0)
            return false;
        at += piece.size();
    }
    return true;
}

std::string Joined(const std::vector<std::string_view>& pieces) {
    std::string joined;
    for (std::string_view piece : pieces)
        joined += piece;
    return joined;
}

// Puts the edits (in the order of their offsets) into the content where it lies, without a
// second copy of a file of megabytes. When every edit up to each one adds bytes, the content
// grows first and is filled from its end; when every edit up to each one takes bytes away, it
// is filled from its front. Any other mix is built anew.
template <typename Edits>
void ApplyEdits(std::string& content, const Edits& edits) {
    int64_t added = 0;
    bool grows = true;
    bool shrinks = true;
    for (const auto& edit : edits) {
        added += static_cast<int64_t>(edit.text.size()) - static_cast<int64_t>(edit.length);
        grows = grows && added >= 0;
        shrinks = shrinks && added <= 0;
    }
    if (edits.empty())
        return;
    const size_t oldSize = content.size();
    if (grows) {
        content.resize(static_cast<size_t>(static_cast<int64_t>(oldSize) + added));
        char* data = content.data();
        size_t keptEnd = oldSize;  // the old bytes from here on are in place
        size_t to = content.size();
        for (size_t e = edits.size(); e-- > 0;) {
            const size_t keptFrom = edits[e].offset + edits[e].length;
            to -= keptEnd - keptFrom;
            std::memmove(data + to, data + keptFrom, keptEnd - keptFrom);
            to -= edits[e].text.size();
            std::memcpy(data + to, edits[e].text.data(), edits[e].text.size());
            keptEnd = edits[e].offset;
        }
        return;
    }
    if (shrinks) {
        char* data = content.data();
        size_t to = edits.front().offset;
        size_t from = to;
        for (const auto& edit : edits) {
            std::memmove(data + to, data + from, edit.offset - from);
            to += edit.offset - from;
            std::memcpy(data + to, edit.text.data(), edit.text.size());
            to += edit.text.size();
            from = edit.offset + edit.length;
        }
        std::memmove(data + to, data + from, oldSize - from);
        content.resize(to + oldSize - from);
        return;
    }
    std::string built;
    built.reserve(static_cast<size_t>(static_cast<int64_t>(oldSize) + added));
    size_t copied = 0;
    for (const auto& edit : edits) {
        built.append(content, copied, edit.offset - copied);
        built.append(edit.text);
        copied = edit.offset + edit.length;
    }
    built.append(content, copied);
    content = std::move(built);
}

}  // namespace

// One change of a file: a value replaced, or a property inserted before a metaclass's "end".
struct PrpLexer::Edit {
    struct Inserted {
        std::string_view name;
        PrpTokenKind type;     // Bool or String
        size_t lineEnd;        // its length
        int64_t* valueLexeme;  // where the environment keeps the lexeme of the value
    };
    uint32_t lexeme = 0;  // the value, or the "end"
    uint32_t offset = 0;
    uint32_t length = 0;  // of the replaced value; 0 for an insertion
    std::string value;    // quotes included
    std::string text;     // what goes into the file
    std::optional<Inserted> insertion;
};

bool PrpLexer::BackupFile(const std::string& path) {
    std::optional<std::string> content = ReadFileBytes(path);
    return !content || ReplaceFileAtomically(path + ".backup", *content);
}

void PrpLexer::Write() {
    // The edits of each file, in the order they were made.
    std::vector<std::vector<Edit>> edits(sources_.size());
    auto replace = [&](int64_t valueLexeme, std::string value) {
        const size_t index = static_cast<size_t>(valueLexeme);
        const PrpLexeme& lexeme = lexemes_[index];
        Edit edit;
        edit.lexeme = static_cast<uint32_t>(index);
        edit.offset = lexeme.offset();
        edit.length = static_cast<uint32_t>(Text(index).size());
        edit.value = std::move(value);
        edit.text = edit.value;
        edits[FileOf(index) - 1].push_back(std::move(edit));
    };
    for (const PrpEnvironment& environment : environments_) {
        if (environment.hasIdeInterfaceFound && environment.hasIdeInterfaceChanged)
            replace(environment.hasIdeInterfaceLexeme,
                    std::string(environment.hasIdeInterface ? kTrue : kFalse));
        if (environment.ideInterfaceDllFound && environment.ideInterfaceDllChanged)
            replace(environment.ideInterfaceDllLexeme, "\"" + environment.ideInterfaceDll + "\"");
    }
    // Missing properties go before the metaclass's "end", HasIDEInterface first.
    for (PrpEnvironment& environment : environments_) {
        const PrpLexeme& end = lexemes_[environment.endLexeme];
        const uint32_t file = FileOf(environment.endLexeme);
        const std::string_view lineEnd = LineEndOf(sources_[file - 1].content);
        auto insert = [&](std::string_view name, PrpTokenKind type, std::string value,
                          int64_t* valueLexeme) {
            Edit edit;
            edit.lexeme = environment.endLexeme;
            edit.offset = end.offset();
            edit.length = 0;
            edit.value = std::move(value);
            edit.insertion = Edit::Inserted{name, type, lineEnd.size(), valueLexeme};
            edit.text = "\tProperty " + std::string(name) + " " +
                        std::string(TypeKeywordText(type)) + " " + edit.value +
                        std::string(lineEnd) + "\t";
            edits[file - 1].push_back(std::move(edit));
        };
        if (!environment.hasIdeInterfaceFound && environment.hasIdeInterfaceChanged)
            insert("HasIDEInterface", PrpTokenKind::Bool,
                   std::string(environment.hasIdeInterface ? kTrue : kFalse),
                   &environment.hasIdeInterfaceLexeme);
        if (!environment.ideInterfaceDllFound && environment.ideInterfaceDllChanged)
            insert("IDEInterfaceDLL", PrpTokenKind::String,
                   "\"" + environment.ideInterfaceDll + "\"", &environment.ideInterfaceDllLexeme);
    }

    // What each modified file becomes, as the pieces to write one after the other: the bytes
    // kept from the file and the texts of its edits. A file of megabytes is not copied whole
    // for a change of a few bytes.
    std::vector<std::vector<std::string_view>> pieces(sources_.size());
    size_t firstModified = sources_.size();
    for (size_t f = 0; f < sources_.size(); ++f) {
        if (edits[f].empty())
            continue;
        firstModified = std::min(firstModified, f);
        sources_[f].modified = true;
        std::stable_sort(edits[f].begin(), edits[f].end(),
                         [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
        const std::string_view old = sources_[f].content;
        size_t copied = 0;
        for (const Edit& edit : edits[f]) {
            pieces[f].push_back(old.substr(copied, edit.offset - copied));
            pieces[f].push_back(edit.text);
            copied = edit.offset + edit.length;
        }
        pieces[f].push_back(old.substr(copied));
    }
    if (firstModified == sources_.size())
        return;

    // What is about to be written must read back as the same environments. It does when each
    // new value reads as one whole quoted value: after a quoted value the lexer goes on as it
    // did after the old one, and an inserted property is a whole statement before the "end"
    // of its metaclass, so the files read back as the same lexemes with these values and
    // properties in them. A value that would break the file (a quote restored from a
    // hand-edited settings file) is refused before any file is touched.
    // Nor is a file that would grow past what a read takes.
    for (size_t f = 0; f < sources_.size(); ++f) {
        size_t newSize = 0;
        for (std::string_view piece : pieces[f])
            newSize += piece.size();
        if (newSize >= PrpLexeme::kMaxFileSize)
            throw PrpLexerFileWriteException(sources_[f].path);
        for (const Edit& edit : edits[f]) {
            if (edit.value.empty() || edit.value.front() != '"' ||
                PrpQuotedValueEnd(edit.value, 0) != edit.value.size())
                throw PrpLexerFileWriteException(sources_[firstModified].path);
        }
    }

    // A file whose values went back to what they were is not touched. Nor is one that already
    // holds these bytes because an earlier Write put them there before it failed on a later
    // file: its ".backup" keeps the file as the user had it.
    std::vector<size_t> toWrite;
    for (size_t f = 0; f < sources_.size(); ++f) {
        if (pieces[f].empty() || SameBytes(pieces[f], sources_[f].content))
            continue;
        if (partlyWritten_ && FileHolds(sources_[f].path, Joined(pieces[f])))
            continue;
        toWrite.push_back(f);
    }
    // The values shown to the user were read from the files: one that another program changed
    // since is not written over with them.
    for (size_t f : toWrite) {
        if (!FileHolds(sources_[f].path, sources_[f].content))
            throw PrpLexerFileChangedException(sources_[f].path);
    }
    // Every new content is ready and every earlier one kept before any file changes; a file
    // whose earlier content cannot be kept is not written. The ".backup" beside the file is
    // the copy where its folder takes new files; where it does not, the file is written in
    // place and its earlier content is kept in the user's RhVTLDriver folder.
    std::vector<std::unique_ptr<UserFileWrite>> writes;
    for (size_t f : toWrite) {
        writes.push_back(std::make_unique<UserFileWrite>());
        if (writes.back()->Prepare(sources_[f].path, pieces[f]))
            throw PrpLexerFileWriteException(sources_[f].path, writes.back()->message());
    }
    for (size_t i = 0; i < toWrite.size(); ++i) {
        const PrpSourceFile& file = sources_[toWrite[i]];
        if (!writes[i]->inPlace() && ReplaceFileAtomically(file.path + ".backup", file.content))
            throw PrpLexerFileWriteException(file.path);
    }
    for (size_t i = 0; i < toWrite.size(); ++i) {
        if (writes[i]->Commit()) {
            partlyWritten_ = partlyWritten_ || i > 0;
            throw PrpLexerFileWriteException(sources_[toWrite[i]].path, writes[i]->message());
        }
    }

    HoldWritten(edits);
    partlyWritten_ = false;
}

void PrpLexer::HoldWritten(std::vector<std::vector<Edit>>& edits) {
    for (size_t f = 0; f < sources_.size(); ++f) {
        ApplyEdits(sources_[f].content, edits[f]);
        sources_[f].modified = false;
    }

    // The lexemes after each edit move by what the edit added; a replaced value reads its new
    // length from the new bytes. The lexemes of a file come in the order of their offsets.
    std::vector<size_t> next(sources_.size(), 0);
    std::vector<int64_t> moved(sources_.size(), 0);
    for (size_t r = 0; r < runs_.size(); ++r) {
        const size_t f = runs_[r].file - 1;
        const std::vector<Edit>& fileEdits = edits[f];
        if (fileEdits.empty())
            continue;
        const size_t last = r + 1 < runs_.size() ? runs_[r + 1].first : lexemes_.size();
        size_t& e = next[f];
        for (size_t i = runs_[r].first; i < last; ++i) {
            PrpLexeme& lexeme = lexemes_[i];
            while (e < fileEdits.size() &&
                   (fileEdits[e].offset < lexeme.offset() ||
                    (fileEdits[e].insertion && fileEdits[e].offset == lexeme.offset()))) {
                moved[f] += static_cast<int64_t>(fileEdits[e].text.size()) - fileEdits[e].length;
                ++e;
            }
            lexeme.MoveTo(static_cast<uint32_t>(lexeme.offset() + moved[f]));
        }
    }

    // The lexemes of the inserted properties, as a read of the file finds them.
    struct Insertion {
        uint32_t before;  // the "end"
        std::vector<PrpLexeme> lexemes;
        std::vector<std::pair<size_t, int64_t*>> values;  // position in `lexemes`, its holder
    };
    std::vector<Insertion> insertions;
    for (std::vector<Edit>& fileEdits : edits) {
        for (size_t e = 0; e < fileEdits.size();) {
            if (!fileEdits[e].insertion) {
                ++e;
                continue;
            }
            const uint32_t before = fileEdits[e].lexeme;
            size_t last = e;
            uint32_t length = 0;
            while (last < fileEdits.size() && fileEdits[last].insertion &&
                   fileEdits[last].lexeme == before)
                length += static_cast<uint32_t>(fileEdits[last++].text.size());
            Insertion insertion{before, {}, {}};
            // Each inserted text is a tab, the statement and a line end and tab.
            uint32_t at = lexemes_[before].offset() - length + 1;
            auto add = [&](PrpTokenKind kind, size_t size, size_t after) {
                insertion.lexemes.emplace_back(kind, at);
                at += static_cast<uint32_t>(size + after);
            };
            for (; e < last; ++e) {
                const Edit::Inserted& inserted = *fileEdits[e].insertion;
                add(PrpTokenKind::Property, 8, 1);
                add(PrpTokenKind::Identifier, inserted.name.size(), 1);
                add(inserted.type, TypeKeywordText(inserted.type).size(), 1);
                insertion.values.emplace_back(insertion.lexemes.size(), inserted.valueLexeme);
                add(PrpTokenKind::QuotedValue, fileEdits[e].value.size(), inserted.lineEnd + 2);
            }
            insertions.push_back(std::move(insertion));
        }
    }
    std::sort(insertions.begin(), insertions.end(),
              [](const Insertion& a, const Insertion& b) { return a.before < b.before; });

    // Put them in place, moving what follows each from the last one back, and number the
    // lexemes that the environments and runs hold anew.
    size_t added = 0;
    std::vector<size_t> addedThrough;  // lexemes inserted up to each insertion, its own included
    for (const Insertion& insertion : insertions) {
        added += insertion.lexemes.size();
        addedThrough.push_back(added);
    }
    const size_t oldCount = lexemes_.size();
    lexemes_.resize(oldCount + added);
    size_t moveEnd = oldCount;
    for (size_t i = insertions.size(); i-- > 0;) {
        const Insertion& insertion = insertions[i];
        std::move_backward(lexemes_.begin() + insertion.before, lexemes_.begin() + moveEnd,
                           lexemes_.begin() + moveEnd + addedThrough[i]);
        const size_t first = insertion.before + addedThrough[i] - insertion.lexemes.size();
        std::copy(insertion.lexemes.begin(), insertion.lexemes.end(), lexemes_.begin() + first);
        for (const auto& [position, holder] : insertion.values)
            *holder = static_cast<int64_t>(first + position);
        moveEnd = insertion.before;
    }
    // Old numbers only: the values inserted just now were numbered above. A lexeme moves by
    // what was inserted before it, its own "end"'s properties included; a run that begins at
    // an "end" takes in the properties inserted before it.
    auto renumbered = [&](size_t old, bool atItsEnd) {
        const auto after =
            atItsEnd ? std::upper_bound(
                           insertions.begin(), insertions.end(), old,
                           [](size_t index, const Insertion& x) { return index < x.before; })
                     : std::lower_bound(
                           insertions.begin(), insertions.end(), old,
                           [](const Insertion& x, size_t index) { return x.before < index; });
        const size_t i = static_cast<size_t>(after - insertions.begin());
        return old + (i == 0 ? 0 : addedThrough[i - 1]);
    };
    for (PrpLexemeRun& run : runs_)
        run.first = static_cast<uint32_t>(renumbered(run.first, false));

    for (PrpEnvironment& environment : environments_) {
        if (environment.hasIdeInterfaceFound)
            environment.hasIdeInterfaceLexeme = static_cast<int64_t>(
                renumbered(static_cast<size_t>(environment.hasIdeInterfaceLexeme), true));
        if (environment.ideInterfaceDllFound)
            environment.ideInterfaceDllLexeme = static_cast<int64_t>(
                renumbered(static_cast<size_t>(environment.ideInterfaceDllLexeme), true));
        environment.endLexeme = static_cast<uint32_t>(renumbered(environment.endLexeme, true));
    }
    // What a new read of the files would find.
    for (PrpEnvironment& environment : environments_) {
        environment.hasIdeInterfaceFound = environment.hasIdeInterfaceLexeme != kNoLexeme;
        environment.hasIdeInterface =
            environment.hasIdeInterfaceFound &&
            Text(static_cast<size_t>(environment.hasIdeInterfaceLexeme)) == kTrue;
        environment.hasIdeInterfaceChanged = false;
        environment.ideInterfaceDllFound = environment.ideInterfaceDllLexeme != kNoLexeme;
        environment.ideInterfaceDll.clear();
        if (environment.ideInterfaceDllFound) {
            const std::string_view quoted =
                Text(static_cast<size_t>(environment.ideInterfaceDllLexeme));
            environment.ideInterfaceDll = std::string(quoted.substr(1, quoted.size() - 2));
        }
        environment.ideInterfaceDllChanged = false;
    }
}

}  // namespace rhvtl
