/*
 * Looks up what an LV2 host hands over at instantiation. FindFeature scans the host's
 * null-terminated feature list by URI. The option readers get the URID map and the options array
 * through it, map the key URI, and take the first instance-context option with that key. They then
 * compare the option's type URID and byte size against the accepted atom types before copying the
 * value out.
 */
#include "lv2/Lv2Features.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace ondrell::lv2 {

namespace {

// The option of this key in the host's list, with the map that names its type; null when there is none.
const LV2_Options_Option* FindOption(const LV2_Feature* const* features, const char* keyUri, const LV2_URID_Map*& map)
{
  map = static_cast<const LV2_URID_Map*>(FindFeature(features, LV2_URID__map));
  const auto* options = static_cast<const LV2_Options_Option*>(FindFeature(features, LV2_OPTIONS__options));
  if (map == nullptr || map->map == nullptr || options == nullptr)
    return nullptr;
  const LV2_URID key = map->map(map->handle, keyUri);
  // The options array ends at an entry whose key is 0 and whose value is null. Entries of other
  // contexts, or with a null value, are skipped.
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
    if (o->context == LV2_OPTIONS_INSTANCE && o->key == key && o->value != nullptr)
      return o;
  return nullptr;
}

} // namespace

const void* FindFeature(const LV2_Feature* const* features, const char* uri)
{
  if (features == nullptr || uri == nullptr)
    return nullptr;
  // The first entry with a matching URI wins. Its data is returned as it is and may itself be
  // null, which callers cannot tell from a missing feature.
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0)
      return (*f)->data;
  return nullptr;
}

bool ReadIntOption(const LV2_Feature* const* features, const char* keyUri, int& value)
{
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* option = FindOption(features, keyUri, map);
  if (option == nullptr)
    return false;
  // The size has to match the type exactly. memcpy reads the value whatever its alignment.
  if (option->type == map->map(map->handle, LV2_ATOM__Int) && option->size == sizeof(int32_t))
  {
    int32_t v = 0;
    std::memcpy(&v, option->value, sizeof v);
    value = v;
    return true;
  }
  if (option->type == map->map(map->handle, LV2_ATOM__Long) && option->size == sizeof(int64_t))
  {
    int64_t v = 0;
    std::memcpy(&v, option->value, sizeof v);
    // A Long beyond int range, such as 3000000000, gives false and leaves value untouched.
    if (v < INT_MIN || v > INT_MAX)
      return false;
    value = static_cast<int>(v);
    return true;
  }
  return false;
}

bool ReadFloatOption(const LV2_Feature* const* features, const char* keyUri, float& value)
{
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* option = FindOption(features, keyUri, map);
  if (option == nullptr)
    return false;
  if (option->type == map->map(map->handle, LV2_ATOM__Float) && option->size == sizeof(float))
  {
    std::memcpy(&value, option->value, sizeof value);
    return true;
  }
  if (option->type == map->map(map->handle, LV2_ATOM__Double) && option->size == sizeof(double))
  {
    double v = 0.0;
    std::memcpy(&v, option->value, sizeof v);
    // A Double is narrowed to float and may lose precision.
    value = static_cast<float>(v);
    return true;
  }
  return false;
}

} // namespace ondrell::lv2
