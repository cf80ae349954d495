#include "graphics/Typeface.h"

#include "graphics/GraphicsCaches.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace ondrell::graphics {

namespace {

// What the Cairo face needs alive for as long as Cairo holds it, which may outlast the Typeface (Cairo keeps
// recently used faces): the FreeType library and face, and the owner of the bytes the face reads from.
struct FreeTypeHolder
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::shared_ptr<const void> owner;

  FreeTypeHolder() = default;
  FreeTypeHolder(const FreeTypeHolder&) = delete;
  FreeTypeHolder& operator=(const FreeTypeHolder&) = delete;
  ~FreeTypeHolder()
  {
    if (face != nullptr)
      FT_Done_Face(face);
    if (library != nullptr)
      FT_Done_FreeType(library);
  }
};

const cairo_user_data_key_t kHolderKey{};

void DestroyHolder(void* holder)
{
  delete static_cast<FreeTypeHolder*>(holder);
}

// A new Cairo face of the data's chosen face, which owns its FreeType library and face and shares the data's owner;
// null when FreeType or Cairo refuse the data.
cairo_font_face_t* MakeFace(const PlatformFontData& data)
{
  if (!data.IsUsable() || data.bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()))
    return nullptr;

  auto holder = std::make_unique<FreeTypeHolder>();
  holder->owner = data.owner;
  // A library per typeface: FreeType faces of one library must not be created or used from several threads.
  if (FT_Init_FreeType(&holder->library) != 0)
  {
    holder->library = nullptr;
    return nullptr;
  }
  if (FT_New_Memory_Face(holder->library, data.bytes.data(), static_cast<FT_Long>(data.bytes.size()),
                         data.faceIndex, &holder->face) != 0)
  {
    holder->face = nullptr;
    return nullptr;
  }

  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(holder->face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  if (cairo_font_face_set_user_data(face, &kHolderKey, holder.get(), DestroyHolder) != CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  holder.release(); // now owned by the Cairo face
  return face;
}

// Cairo keeps the scaled fonts it made for a while after their last use, and each of them keeps its face alive. A
// typeface made again for the same font (an editor opened again after the last one closed) therefore gets the face
// made the first time, and Cairo finds its earlier fonts again; a new face each time would leave another FreeType
// face and another set of fonts behind at every opening. One face per font identifier.
// Threads: any thread; every method takes the store's lock. Holds a reference to each face.
class KeptFaces
{
public:
  KeptFaces() = default;
  KeptFaces(const KeptFaces&) = delete;
  KeptFaces& operator=(const KeptFaces&) = delete;
  ~KeptFaces() { Release(); }

  // A reference to the face kept for fontID when it reads the same bytes and face index, or else to a new face of
  // the data, which is then kept for fontID in place of the earlier one; null when no face can be made.
  cairo_font_face_t* Get(std::string_view fontID, const PlatformFontData& data)
  {
    cairo_font_face_t* replaced = nullptr;
    cairo_font_face_t* face = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mLock);
      auto kept = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return e.fontID == fontID; });
      if (kept != mEntries.end() && kept->faceIndex == data.faceIndex &&
          std::equal(data.bytes.begin(), data.bytes.end(), kept->bytes.begin(), kept->bytes.end()))
        return cairo_font_face_reference(kept->face);
      face = MakeFace(data);
      if (face == nullptr)
        return nullptr;
      if (kept == mEntries.end())
        kept = mEntries.insert(mEntries.end(), Entry{std::string(fontID), {}, 0, nullptr});
      replaced = kept->face;
      *kept = Entry{std::string(fontID), data.bytes, data.faceIndex, cairo_font_face_reference(face)};
    }
    if (replaced != nullptr)
      cairo_font_face_destroy(replaced);
    return face;
  }

  void Release()
  {
    std::vector<Entry> released;
    {
      const std::lock_guard<std::mutex> lock(mLock);
      released.swap(mEntries);
    }
    for (const Entry& entry : released)
      cairo_font_face_destroy(entry.face);
  }

private:
  struct Entry
  {
    std::string fontID;
    std::span<const unsigned char> bytes; // kept alive by the face's FreeType holder, or the module's own
    int faceIndex;
    cairo_font_face_t* face;
  };

  std::mutex mLock;
  std::vector<Entry> mEntries;
};

KeptFaces& Kept()
{
  static KeptFaces kept;
  return kept;
}

} // namespace

std::unique_ptr<Typeface> Typeface::Create(PlatformFontData data)
{
  cairo_font_face_t* face = MakeFace(data);
  if (face == nullptr)
    return nullptr;
  return std::unique_ptr<Typeface>(new Typeface(std::move(data), face));
}

std::unique_ptr<Typeface> Typeface::CreateKept(std::string_view fontID, PlatformFontData data)
{
  cairo_font_face_t* face = Kept().Get(fontID, data);
  if (face == nullptr)
    return nullptr;
  return std::unique_ptr<Typeface>(new Typeface(std::move(data), face));
}

void ReleaseKeptTypefaceFaces()
{
  Kept().Release();
}

Typeface::Typeface(PlatformFontData data, cairo_font_face_t* face) : mData(std::move(data)), mCairoFace(face) {}

Typeface::~Typeface()
{
  cairo_font_face_destroy(mCairoFace);
}

bool LoadTypeface(std::string_view fontID, const PlatformFont& font)
{
  SharedCache<Typeface>& cache = TypefaceCache();
  const auto lock = cache.Acquire();
  if (cache.Find(fontID, 1.0) != nullptr)
    return true;
  std::unique_ptr<Typeface> typeface = Typeface::CreateKept(fontID, font.GetFontData());
  if (!typeface)
    return false;
  cache.Add(std::move(typeface), fontID, 1.0);
  return true;
}

bool LoadFont(std::string_view fontID, std::string_view fileNameOrResID)
{
  const std::unique_ptr<PlatformFont> font = LoadPlatformFont(fontID, fileNameOrResID);
  if (!font || !LoadTypeface(fontID, *font))
    return false;
  CacheNativeFont(fontID, *font);
  return true;
}

} // namespace ondrell::graphics
