/*
 * Turns each ElementKind into the name written to the breakpoint file.
 */
#include "driver/rhapsody/element_record.h"

namespace rhvtl {

std::string_view ElementKindName(ElementKind kind) {
    switch (kind) {
        case ElementKind::State:
            return "State";
        case ElementKind::Event:
            return "Event";
        case ElementKind::Transition:
            return "Transition";
        case ElementKind::TransitionDefault:
            return "TransitionDefault";
        case ElementKind::TriggeredOperation:
            return "TriggeredOperation";
        case ElementKind::Constructor:
            return "Constructor";
        case ElementKind::Destructor:
            return "Destructor";
        case ElementKind::PrimitiveOperation:
            return "PrimitiveOperation";
    }
    // The switch has no default case, so each named kind returns inside it; any other value, such
    // as 8 read back from a file, falls through to the empty view.
    return {};
}

}  // namespace rhvtl
