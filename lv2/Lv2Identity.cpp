/*
 * Finds a bundle variant by exact URI comparison, giving null for a null or unknown URI.
 */
#include "lv2/Lv2Identity.h"

#include <cstring>

namespace ondrell::lv2 {

const Lv2Variant* FindVariant(const char* uri)
{
  if (uri == nullptr)
    return nullptr;
  for (const Lv2Variant& variant : kVariants)
    if (std::strcmp(variant.uri, uri) == 0)
      return &variant;
  return nullptr;
}

} // namespace ondrell::lv2
