#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rhvtl {

// What a code symbol stands for. The names are written to the breakpoint file, so a value
// read back from it may be one that has no name here.
enum class ElementKind : int32_t {
    State = 0,
    Event = 1,
    Transition = 2,
    TransitionDefault = 3,
    TriggeredOperation = 4,
    Constructor = 5,
    Destructor = 6,
    PrimitiveOperation = 7,
};

// "State", "Event", ...; the empty text for a value without a name.
std::string_view ElementKindName(ElementKind kind);

// A model element reduced to the code symbol Rhapsody's generator made for it and the texts
// the Breakpoints window shows and stores. Texts are in the system code page.
struct ElementRecord {
    ElementKind kind = ElementKind::State;
    std::string symbol;
    std::string name;
    std::string ownerName;
    std::string fullPath;
    std::string GUID;
    std::string metaclass;

    bool operator==(const ElementRecord&) const = default;
};

}  // namespace rhvtl
