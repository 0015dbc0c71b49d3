#pragma once
// The automation objects rhapsody-sim serves: Rhapsody's application and model objects over a
// MemoryModel, and a control object through which tests select elements and read back calls.

#include <oaidl.h>

#include "driver/platform/com_ptr_win32.h"
#include "driver/rhapsody/memory_model.h"

namespace rhapsody_sim {

// The application object; it answers QueryInterface for family's interfaces only.
rhvtl::ComPtr<IDispatch> MakeApplication(rhvtl::MemoryModel& model, rhvtl::InterfaceFamily family);

class AnimationPort;

// Members: select(fullPath) sets the selection ("" for none), calls() gives the recorded calls
// one per line, clearCalls(), quit() ends the simulator, setStatechartImplementation(text)
// changes the active configuration's setting; with an animation port (else they
// fail): animationConnected(), animationMessages() one per line, sendAnimation(payload),
// sendAnimationHeader(number), sendAnimationInPieces(payload) in three pieces 200 ms apart.
rhvtl::ComPtr<IDispatch> MakeControl(rhvtl::MemoryModel& model, AnimationPort* animation);

}  // namespace rhapsody_sim
