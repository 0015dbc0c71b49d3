#pragma once

// The model file rhapsody-sim serves: one statement per line, "#" starts a comment.
//
//   language C++                      the application's language text
//   version 8.4                       the application's version text
//   statechartImplementation flat     the active configuration's text
//   project none | configuration none no active project / configuration
//   select <id>                       the element selected at start
//   testConductor ok | fail           status of every TestConductor command (default ok)
//   build ok | fail                   status of build and rebuild (default ok)
//   element <id> <metaclass> <name> [key=value ...]
//
// Element keys (ids refer to other elements of the file, in any order):
//   owner=<id> path=<full path> guid=<text> visibility=<text> ctor=<n> dtor=<n> triggered=<n>
//   event=<id> source=<id> target=<id> trigger=<id> triggerKind=<n> timeout=<n>
//   statechart=<id> class=<id> linked=<id> overridden=<n> fail=<Operation>,<Operation>
// linked names the base element a transition or state is inherited from, overridden=1 says it
// overrides it. fail=Linked makes that link fail to read, fail=IsOverridden the override flag.
// Without path the full path is the owner's path, "::" and the name. Operations, cleanups and
// initializers whose owner is a class join that class's operations in file order. trigger or
// timeout gives a transition a trigger; triggerKind defaults to 1 when trigger names an item.

#include <string>
#include <string_view>

#include "driver/rhapsody/memory_model.h"

namespace rhapsody_sim {

// Fills model from text; false with a message naming the line when the text is malformed.
bool LoadModelText(std::string_view text, rhvtl::MemoryModel& model, std::string& error);

}  // namespace rhapsody_sim
