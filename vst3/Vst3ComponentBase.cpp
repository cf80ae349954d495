/*
 * Implements the reference counting, interface lookup and initialize nesting shared by
 * Vst3ComponentBase. queryInterface maps each supported identifier to the matching base sub-object
 * and adds a reference. The atomic count deletes the object when it reaches zero. A nesting
 * counter lets only the first successful initialize and the last terminate reach the hooks.
 */
#include "vst3/Vst3ComponentBase.h"

namespace ondrell {

using namespace vst3;

tresult Vst3ComponentBase::queryInterface(const TUID iid, void** obj) {
  // A null obj is rejected before anything is written.
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  // Both the component and the controller are an IPluginBase; the component answers for the object.
  if (FUnknown::iid.Is(iid) || IPluginBase::iid.Is(iid) || IComponent::iid.Is(iid))
    found = static_cast<IComponent*>(this);
  else if (IAudioProcessor::iid.Is(iid))
    found = static_cast<IAudioProcessor*>(this);
  else if (IEditController::iid.Is(iid))
    found = static_cast<IEditController*>(this);
  else if (IEditControllerHostEditing::iid.Is(iid))
    found = static_cast<IEditControllerHostEditing*>(this);
  else if (IProcessContextRequirements::iid.Is(iid))
    found = static_cast<IProcessContextRequirements*>(this);
  *obj = found;
  // *obj has already been set to null here, so a failed query never leaves an old pointer in
  // place.
  if (found == nullptr) return kNoInterface;
  // A successful query hands the caller a reference it must release.
  addRef();
  return kResultOk;
}

uint32_t Vst3ComponentBase::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3ComponentBase::release() {
  // acq_rel ordering makes writes made by other threads before their releases visible to the
  // thread that deletes the object.
  const uint32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult Vst3ComponentBase::initialize(FUnknown* context) {
  if (mInitCount > 0) {
    ++mInitCount;
    return kResultOk;
  }
  const tresult result = OnInitialize(context);
  // After a failed OnInitialize the count stays 0, so a later initialize calls OnInitialize again.
  if (result == kResultOk) mInitCount = 1;
  return result;
}

tresult Vst3ComponentBase::terminate() {
  // terminate without a matching initialize returns kResultFalse and calls no hook.
  if (mInitCount == 0) return kResultFalse;
  if (--mInitCount == 0) OnTerminate();
  return kResultOk;
}

}  // namespace ondrell
