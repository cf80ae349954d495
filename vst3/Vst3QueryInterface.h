#pragma once

#include "vst3/Vst3Abi.h"

namespace ondrell::vst3 {

// queryInterface of an object that implements one interface: FUnknown and that interface are answered with the
// object itself (one reference added), anything else with kNoInterface and a null pointer.
template <typename Interface>
tresult QueryOwnInterface(Interface* self, const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.Is(iid) || Interface::iid.Is(iid)) {
    *obj = self;
    self->addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace ondrell::vst3
