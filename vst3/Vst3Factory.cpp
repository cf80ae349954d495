/*
 * Answers a host's factory queries from one constant class description: the vendor's data, class
 * info in three layouts for index 0 only, and new objects through the description's create
 * function. The reference count is kept but never frees anything, and release stops at zero.
 * createInstance gives the caller the reference that queryInterface adds and drops the one
 * creation returned, so the caller ends up holding the only one.
 */
#include "vst3/Vst3Factory.h"

#include "vst3/Vst3Text.h"

namespace ondrell {

using namespace vst3;

// Every accepted ID gets the same IPluginFactory3 pointer, with one reference added for the
// caller; any other ID leaves *obj null.
tresult Vst3Factory::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::iid.Is(iid) || IPluginFactory::iid.Is(iid) || IPluginFactory2::iid.Is(iid) ||
      IPluginFactory3::iid.Is(iid)) {
    *obj = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32_t Vst3Factory::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Vst3Factory::release() {
  // On a failed exchange count is reloaded and tried again: with a count of 3 it stores 2 and
  // returns 2, and with 0 the loop never runs and 0 is returned.
  uint32_t count = mRefCount.load(std::memory_order_relaxed);
  // A host releasing more often than it was given references cannot wrap the count.
  while (count > 0 && !mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  return count > 0 ? count - 1 : 0;
}

tresult Vst3Factory::getFactoryInfo(PFactoryInfo* info) {
  // The struct is zero-filled first, so any field left uncopied reads as empty, terminated text.
  if (info == nullptr) return kInvalidArgument;
  *info = PFactoryInfo{};
  CopyText(info->vendor, mDescription.vendor);
  CopyText(info->url, mDescription.url);
  CopyText(info->email, mDescription.email);
  info->flags = kUnicode;
  return kResultOk;
}

tresult Vst3Factory::getClassInfo(int32_t index, PClassInfo* info) {
  // Only index 0 exists, matching countClasses; any other index, negative ones included, is
  // rejected.
  if (info == nullptr || index != 0) return kInvalidArgument;
  *info = PClassInfo{};
  mDescription.classId.CopyTo(info->cid);
  info->cardinality = kManyInstances;
  CopyText(info->category, kVstAudioEffectClass);
  CopyText(info->name, mDescription.name);
  return kResultOk;
}

// Same class as getClassInfo, plus subcategories, vendor, version and SDK version as 8-bit text.
tresult Vst3Factory::getClassInfo2(int32_t index, PClassInfo2* info) {
  if (info == nullptr || index != 0) return kInvalidArgument;
  *info = PClassInfo2{};
  mDescription.classId.CopyTo(info->cid);
  info->cardinality = kManyInstances;
  CopyText(info->category, kVstAudioEffectClass);
  CopyText(info->name, mDescription.name);
  info->classFlags = 0;
  CopyText(info->subCategories, mDescription.subCategories);
  CopyText(info->vendor, mDescription.vendor);
  CopyText(info->version, mDescription.version);
  CopyText(info->sdkVersion, kSdkVersion);
  return kResultOk;
}

// The Unicode layout keeps category and subCategories 8-bit; name, vendor, version and SDK version
// go through CopyUtf16.
tresult Vst3Factory::getClassInfoUnicode(int32_t index, PClassInfoW* info) {
  if (info == nullptr || index != 0) return kInvalidArgument;
  *info = PClassInfoW{};
  mDescription.classId.CopyTo(info->cid);
  info->cardinality = kManyInstances;
  CopyText(info->category, kVstAudioEffectClass);
  CopyUtf16(info->name, mDescription.name);
  info->classFlags = 0;
  CopyText(info->subCategories, mDescription.subCategories);
  CopyUtf16(info->vendor, mDescription.vendor);
  CopyUtf16(info->version, mDescription.version);
  CopyUtf16(info->sdkVersion, kSdkVersion);
  return kResultOk;
}

tresult Vst3Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  // A foreign class ID, a missing interface ID or a description without a create function all
  // report kNoInterface.
  if (!mDescription.classId.Is(cid) || iid == nullptr || mDescription.create == nullptr) return kNoInterface;
  FUnknown* object = mDescription.create();
  if (object == nullptr) return kOutOfMemory;
  // The caller gets the reference queryInterface adds; the creation's own goes.
  const tresult result = object->queryInterface(iid, obj);
  // Traced: 1 reference after create, 2 after a successful query, 1 after this release, held by
  // the caller; if the query fails, this release drops the object's only reference.
  object->release();
  return result == kResultOk ? kResultOk : kNoInterface;
}

// The context is ignored and the call still reports success.
tresult Vst3Factory::setHostContext(FUnknown* /*context*/) { return kResultOk; }

}  // namespace ondrell
