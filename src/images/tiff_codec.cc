// TIFF through libtiff, read from and written to memory. Every handle gets
// silent error and warning handlers of its own, so a broken file costs no
// output and other libtiff users in the process keep their handlers.
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <limits>

#include "images/raster_image.h"
#include "platform/lazy_library.h"

namespace qr {
namespace {

// clang-format off
#define QR_TIFF_CALLS(X) \
  X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree)                                     \
  X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR)      \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFClientOpenExt) X(TIFFClose)           \
  X(TIFFRGBAImageOK) X(TIFFRGBAImageBegin) X(TIFFRGBAImageGet) X(TIFFRGBAImageEnd)   \
  X(TIFFSetField) X(TIFFDefaultStripSize) X(TIFFWriteScanline) X(TIFFWriteDirectory)
// clang-format on

QR_LAZY_LIBRARY(Tiff, tiffLibrary, QUARRIN_TIFF_SONAME, QR_TIFF_CALLS)

// The largest output accepted: the raw pixels at the size limit, with room.
constexpr size_t kMaxEncodedSize = size_t(kMaxImagePixels) * 4 + (size_t(16) << 20);

// A file in memory: read-only over the input bytes, or a growing buffer.
struct MemoryFile {
  // input is set only for reading and output only for writing. size is the input length or the end
  // of the furthest write, and offset is the position that reads, writes and seeks start from.
  const uint8_t* input = nullptr;
  std::vector<uint8_t>* output = nullptr;
  uint64_t size = 0;
  uint64_t offset = 0;
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

// Copies what is left after offset, so a read at or past the end returns 0: size 100, offset 90
// and count 32 copy 10 bytes. In write mode it reads back from the output buffer.
tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& f = fileOf(handle);
  if (count < 0) return -1;
  uint64_t available = f.offset < f.size ? f.size - f.offset : 0;
  uint64_t n = std::min<uint64_t>(uint64_t(count), available);
  const uint8_t* source = f.input ? f.input : f.output->data();
  if (n) std::memcpy(buffer, source + f.offset, n);
  f.offset += n;
  return tmsize_t(n);
}

// Fails in read mode and past kMaxEncodedSize. The offset is tested first so that the subtraction
// cannot wrap. A write beyond the end after a seek zero-fills the gap: offset 10 on a 4-byte file
// with count 2 leaves size 12.
tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& f = fileOf(handle);
  if (!f.output || count < 0 || f.offset > kMaxEncodedSize ||
      uint64_t(count) > kMaxEncodedSize - f.offset)
    return -1;
  uint64_t end = f.offset + uint64_t(count);
  if (end > f.output->size()) f.output->resize(end);
  if (count) std::memcpy(f.output->data() + f.offset, buffer, size_t(count));
  f.offset = end;
  f.size = std::max<uint64_t>(f.size, end);
  return count;
}

// Unsigned addition wraps, so base 100 with offset -30 gives 70, while -130 would fall before the
// start and is refused. Targets past the end are allowed up to 2^62.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& f = fileOf(handle);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.offset : f.size;
  // libtiff passes negative relative offsets as their two's complement.
  uint64_t target = base + offset;
  if (whence != SEEK_SET && int64_t(offset) < 0 && uint64_t(-int64_t(offset)) > base)
    return toff_t(-1);
  if (target > (uint64_t(1) << 62)) return toff_t(-1);
  f.offset = target;
  return target;
}

// The caller owns the MemoryFile, so closing frees nothing. Mapping reports failure, so libtiff
// reads through readMemory.
int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return fileOf(handle).size; }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// A nonzero return marks the message as handled, so libtiff does not pass it on to the
// process-wide handlers.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The options are freed right after opening, whether or not it succeeded. The cap bounds each
// single allocation libtiff makes. file must outlive the returned handle.
TIFF* openMemory(const Tiff& lib, MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = lib.TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  lib.TIFFOpenOptionsSetErrorHandlerExtR(options, ignoreMessage, nullptr);
  lib.TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreMessage, nullptr);
  lib.TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxEncodedSize));
  TIFF* tiff = lib.TIFFClientOpenExt("image", mode, &file, readMemory, writeMemory, seekMemory,
                                     closeMemory, sizeOfMemory, mapNothing, unmapNothing, options);
  lib.TIFFOpenOptionsFree(options);
  return tiff;
}

// libtiff's RGBA reader premultiplies colour by alpha for RGB images with
// unassociated alpha and passes associated alpha through; grey with
// unassociated alpha and unspecified extra samples come out as stored.
bool comesOutPremultiplied(const TIFFRGBAImage& image) {
  if (image.alpha == EXTRASAMPLE_ASSOCALPHA) return true;
  bool grey =
      image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE;
  return image.alpha == EXTRASAMPLE_UNASSALPHA && !grey;
}

// Undoes premultiplication with rounding: alpha 128 and colour 64 give (64*255+64)/128 = 128.
// Colour above alpha is clamped to 255, and fully transparent pixels get colour 0.
void unpackPixels(const uint32_t* raster, bool premultiplied, RasterImage& out) {
  uint8_t* p = out.rgba.get();
  size_t pixels = size_t(out.width) * out.height;
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    uint32_t v = raster[i];
    unsigned r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v), a = TIFFGetA(v);
    if (premultiplied && a != 255) {
      auto unmultiply = [a](unsigned c) {
        return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
      };
      r = unmultiply(r);
      g = unmultiply(g);
      b = unmultiply(b);
    }
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
    p[3] = uint8_t(a);
  }
}

// End runs on every path once Begin has succeeded. Top-left orientation makes raster row 0 the top
// row, as in out; libtiff's default would put the bottom row first.
bool readFirstImage(const Tiff& lib, TIFF* tiff, RasterImage& out) {
  char message[1024];
  if (!lib.TIFFRGBAImageOK(tiff, message)) return false;
  TIFFRGBAImage image;
  if (!lib.TIFFRGBAImageBegin(&image, tiff, 1, message)) return false;
  bool ok = out.allocate(image.width, image.height);
  std::unique_ptr<uint32_t[]> raster;
  if (ok) {
    raster.reset(new (std::nothrow) uint32_t[size_t(image.width) * image.height]);
    ok = raster != nullptr;
  }
  if (ok) {
    image.req_orientation = ORIENTATION_TOPLEFT;
    ok = lib.TIFFRGBAImageGet(&image, raster.get(), image.width, image.height) != 0;
  }
  if (ok) unpackPixels(raster.get(), comesOutPremultiplied(image), out);
  lib.TIFFRGBAImageEnd(&image);
  return ok;
}

}  // namespace

// Every limit is checked before anything changes, so a refused size leaves the image as it was.
bool RasterImage::allocate(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
    return false;
  rgba.reset(new (std::nothrow) uint8_t[w * h * 4]);
  if (!rgba) return false;
  width = uint32_t(w);
  height = uint32_t(h);
  return true;
}

// Only the first image in the file is decoded. The handle is closed before file leaves scope.
bool decodeTIFF(std::span<const uint8_t> bytes, RasterImage& out) {
  const Tiff* lib = tiffLibrary();
  if (!lib) return false;
  MemoryFile file;
  file.input = bytes.data();
  file.size = bytes.size();
  // "m": no memory mapping; the bytes are already in memory.
  TIFF* tiff = openMemory(*lib, file, "rm");
  if (!tiff) return false;
  bool ok = readFirstImage(*lib, tiff, out);
  lib->TIFFClose(tiff);
  return ok;
}

// Writes 8-bit contiguous RGBA with the alpha declared unassociated, so colour is stored as given
// rather than multiplied by alpha, and LZW-compressed with horizontal prediction. The first
// failing tag or row stops the rest.
std::optional<std::vector<uint8_t>> encodeTIFF(const RasterImage& image) {
  const Tiff* lib = tiffLibrary();
  if (!lib) return std::nullopt;
  std::vector<uint8_t> bytes;
  MemoryFile file;
  file.output = &bytes;
  TIFF* tiff = openMemory(*lib, file, "w");
  if (!tiff) return std::nullopt;
  uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  bool ok = lib->TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width) &&
            lib->TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height) &&
            lib->TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
            lib->TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) &&
            lib->TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) &&
            lib->TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            lib->TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            lib->TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            lib->TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            lib->TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            lib->TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, lib->TIFFDefaultStripSize(tiff, 0));
  for (uint32_t y = 0; ok && y < image.height; ++y)
    ok = lib->TIFFWriteScanline(tiff, image.row(y), y, 0) == 1;
  // TIFFClose returns nothing, so the directory is written here, where a failure can still be
  // seen.
  ok = ok && lib->TIFFWriteDirectory(tiff);
  lib->TIFFClose(tiff);
  if (!ok) return std::nullopt;
  bytes.resize(file.size);
  return bytes;
}

}  // namespace qr
