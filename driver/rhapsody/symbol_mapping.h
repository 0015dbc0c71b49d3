#pragma once

// Turns model elements into the code symbols Rhapsody's code generator produces for them, and
// asks Rhapsody to show the element behind a symbol. Everything here reads the model through
// the object-model interfaces only; a failed read or an absent object ends the branch it was
// in and keeps the records already made.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/rhapsody/element_record.h"
#include "driver/rhapsody/object_model.h"

namespace rhvtl {

// Project language as the adapter learned it.
constexpr int32_t kLanguageUnknown = 0;
constexpr int32_t kLanguageC = 1;
constexpr int32_t kLanguageCpp = 2;

// The code the Breakpoints window sends its show requests with.
constexpr int32_t kShowByTextCode = 0x11111111;

using ElementRecords = std::vector<ElementRecord>;

// The records for the element selected in Rhapsody, in the order they were produced.
ElementRecords CollectSelectedSymbols(ModelApplication& application, int32_t language,
                                      bool firstOnly);

// Each of these appends to records and does nothing when its element is null.
void CollectClassSymbols(ModelClass* modelClass, int32_t language, ElementRecords& records,
                         bool firstOnly);
void AddOperationSymbol(ModelOperation* operation, int32_t language, ElementRecords& records);
void AddCleanupSymbol(ModelOperation* operation, ElementRecords& records);
void AddInitializerSymbol(ModelOperation* operation, ElementRecords& records);
void AddEventSymbol(ModelEvent* event, int32_t language, ElementRecords& records);
void AddTransitionSymbol(ModelTransition* transition, int32_t language, ElementRecords& records,
                         bool reusable);
void AddDefaultTransitionSymbol(ModelTransition* transition, int32_t language,
                                ElementRecords& records, bool reusable);
void AddStateSymbol(ModelState* state, int32_t language, ElementRecords& records, bool reusable);

// Makes Rhapsody show the model element that text names: the project finds it by its GUID, else
// by its full path name, and the element shows itself in Rhapsody's browser. Every failure is
// ignored.
void ShowInRhapsody(ModelApplication& application, const std::string& text, int32_t code);

}  // namespace rhvtl
