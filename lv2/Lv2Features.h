#pragma once

// Reading what an LV2 host hands over at instantiation: its features, and the options of the options feature
// (looked up through the host's URID map). Instantiation threads only.

#include <lv2/core/lv2.h>

namespace ondrell::lv2 {

// The data of the feature with this URI, or null (also for a null list).
const void* FindFeature(const LV2_Feature* const* features, const char* uri);

// An instance option of this key with an atom:Int value (an atom:Long that fits an int is taken too); false when
// the host gives none, gives another type or offers no URID map.
bool ReadIntOption(const LV2_Feature* const* features, const char* keyUri, int& value);

// An instance option of this key with an atom:Float value (or atom:Double); false as above.
bool ReadFloatOption(const LV2_Feature* const* features, const char* keyUri, float& value);

} // namespace ondrell::lv2
