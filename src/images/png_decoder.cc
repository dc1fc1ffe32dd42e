// PNG through libpng. Palette, grey, low bit depths and tRNS are expanded and
// 16-bit samples scaled, so every image comes out as 8-bit RGBA.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "images/raster_image.h"
#include "platform/lazy_library.h"

namespace qr {
namespace {

// clang-format off
#define QR_PNG_CALLS(X) \
  X(png_create_read_struct) X(png_create_info_struct) X(png_destroy_read_struct)                 \
  X(png_set_read_fn) X(png_set_user_limits) X(png_set_longjmp_fn) X(png_longjmp) X(png_error)    \
  X(png_get_io_ptr) X(png_read_info) X(png_get_bit_depth) X(png_get_color_type) X(png_get_valid) \
  X(png_set_scale_16) X(png_set_expand) X(png_set_gray_to_rgb) X(png_set_add_alpha)              \
  X(png_set_interlace_handling) X(png_read_update_info) X(png_get_image_width)                   \
  X(png_get_image_height) X(png_get_rowbytes) X(png_read_image)
// clang-format on

QR_LAZY_LIBRARY(Png, pngLibrary, QUARRIN_PNG_SONAME, QR_PNG_CALLS)

// What png_jmpbuf() does, through the table.
std::jmp_buf& jumpBuffer(const Png& lib, png_structp png) {
  return *lib.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void readInput(png_structp png, png_bytep out, size_t count) {
  const Png& lib = *pngLibrary();
  auto* in = static_cast<PngInput*>(lib.png_get_io_ptr(png));
  if (count > in->size - in->offset) lib.png_error(png, "truncated");
  std::memcpy(out, in->data + in->offset, count);
  in->offset += count;
}

[[noreturn]] void onError(png_structp png, png_const_charp) {
  pngLibrary()->png_longjmp(png, 1);
  std::abort();  // not reached: png_longjmp never returns, but its pointer cannot say so
}
void onWarning(png_structp, png_const_charp) {}

// The two stages below run under setjmp and hold nothing with a destructor,
// so a longjmp out of libpng skips no cleanup.
bool readHeader(const Png& lib, png_structp png, png_infop info, png_uint_32* width,
                png_uint_32* height) {
  if (setjmp(jumpBuffer(lib, png))) return false;
  lib.png_read_info(png, info);
  int depth = lib.png_get_bit_depth(png, info);
  int colorType = lib.png_get_color_type(png, info);
  bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || lib.png_get_valid(png, info, PNG_INFO_tRNS);
  if (depth == 16) lib.png_set_scale_16(png);
  lib.png_set_expand(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) lib.png_set_gray_to_rgb(png);
  if (!hasAlpha) lib.png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  *width = lib.png_get_image_width(png, info);
  *height = lib.png_get_image_height(png, info);
  return lib.png_get_rowbytes(png, info) == size_t(*width) * 4;
}

bool readRows(const Png& lib, png_structp png, png_bytepp rows) {
  if (setjmp(jumpBuffer(lib, png))) return false;
  lib.png_read_image(png, rows);
  return true;
}

}  // namespace

bool decodePNG(std::span<const uint8_t> bytes, RasterImage& out) {
  const Png* lib = pngLibrary();
  if (!lib) return false;
  png_structp png = lib->png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = lib->png_create_info_struct(png);
  if (!info) {
    lib->png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngInput input{bytes.data(), bytes.size(), 0};
  lib->png_set_read_fn(png, &input, readInput);
  lib->png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_uint_32 width = 0, height = 0;
  bool ok = readHeader(*lib, png, info, &width, &height) && out.allocate(width, height);
  if (ok) {
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.row(y);
    ok = readRows(*lib, png, rows.data());
  }
  lib->png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace qr
