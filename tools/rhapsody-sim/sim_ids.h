#pragma once
// Class identities rhapsody-sim registers. Real Rhapsody releases register their own; the
// driver never sees these texts, only what CLSIDFromProgID answers for the ProgIDs.

namespace rhapsody_sim {

// Class registered for "Rhapsody.Application".
constexpr const wchar_t* kRhapsodyClassId = L"{5E6B1C70-3A2D-4F1B-9C1E-0A1B2C3D4E51}";
// Class registered for "Rhapsody2.Application".
constexpr const wchar_t* kRhapsody2ClassId = L"{5E6B1C70-3A2D-4F1B-9C1E-0A1B2C3D4E52}";
// The control object a test reaches in the running object table.
constexpr const wchar_t* kControlClassId = L"{5E6B1C70-3A2D-4F1B-9C1E-0A1B2C3D4E53}";
// The type library that describes Rhapsody's interfaces so that they marshal between
// processes.
constexpr const wchar_t* kTypeLibraryId = L"{5E6B1C70-3A2D-4F1B-9C1E-0A1B2C3D4E54}";

}  // namespace rhapsody_sim
