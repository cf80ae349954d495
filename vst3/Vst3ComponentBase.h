#pragma once
// The object side of a single-component VST 3 plug-in: one object that is the component, its audio processor and
// its edit controller. This base answers queryInterface and counts the references all those interfaces share,
// pairs the initialize/terminate calls a host makes through both IPluginBase sub-objects, and gives the two state
// pairs that IComponent and IEditController declare with the same signature (setState, getState) separate
// implementations. Everything else is left to the adapter, under the interface's own method names.
// Threads: queryInterface, addRef and release on any thread; initialize and terminate on the host's main thread.
// Owns the reference count; the last release deletes the object.

#include <atomic>
#include <cstdint>

#include "vst3/Vst3Abi.h"

namespace ondrell {
namespace vst3_detail {

// IComponent with its state methods renamed.
class ComponentStateSide : public vst3::IComponent {
 public:
  vst3::tresult setState(vst3::IBStream* state) final { return SetComponentState(state); }
  vst3::tresult getState(vst3::IBStream* state) final { return GetComponentState(state); }

 protected:
  ~ComponentStateSide() = default;
  virtual vst3::tresult SetComponentState(vst3::IBStream* state) = 0;
  virtual vst3::tresult GetComponentState(vst3::IBStream* state) = 0;
};

// IEditController with its (controller-only) state methods renamed.
class ControllerStateSide : public vst3::IEditController {
 public:
  vst3::tresult setState(vst3::IBStream* state) final { return SetControllerState(state); }
  vst3::tresult getState(vst3::IBStream* state) final { return GetControllerState(state); }

 protected:
  ~ControllerStateSide() = default;
  virtual vst3::tresult SetControllerState(vst3::IBStream* state) = 0;
  virtual vst3::tresult GetControllerState(vst3::IBStream* state) = 0;
};

}  // namespace vst3_detail

class Vst3ComponentBase : public vst3_detail::ComponentStateSide,
                          public vst3::IAudioProcessor,
                          public vst3_detail::ControllerStateSide,
                          public vst3::IEditControllerHostEditing,
                          public vst3::IProcessContextRequirements {
 public:
  Vst3ComponentBase() = default;
  virtual ~Vst3ComponentBase() = default;
  Vst3ComponentBase(const Vst3ComponentBase&) = delete;
  Vst3ComponentBase& operator=(const Vst3ComponentBase&) = delete;

  // FUnknown, shared by every interface of the object. The object starts with one reference, its creator's.
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  uint32_t addRef() override;
  uint32_t release() override;

  // IPluginBase, reached through the component and through the controller: a host that initializes both (as one
  // object) initializes it twice and terminates it twice. Only the first initialize and the last terminate act.
  vst3::tresult initialize(vst3::FUnknown* context) final;
  vst3::tresult terminate() final;

  // The object as the one FUnknown hosts compare and keep.
  vst3::FUnknown* Unknown() { return static_cast<vst3::IComponent*>(this); }
  bool IsInitialized() const { return mInitCount > 0; }

 protected:
  // The first initialize, with the host's context (its IHostApplication); a failure leaves the object
  // uninitialized. The last terminate.
  virtual vst3::tresult OnInitialize(vst3::FUnknown* context) = 0;
  virtual void OnTerminate() = 0;

 private:
  std::atomic<uint32_t> mRefCount{1};
  int mInitCount = 0;
};

}  // namespace ondrell
