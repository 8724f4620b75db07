// The image library (libvips) made fit for fuzzing: started once, its
// warnings dropped, no operation cache and no worker threads, so that one
// input leaves nothing of its own behind; its global state is made before
// the first input (a tiny image is decoded) and freed at exit, so that leak
// checking sees only what an input really loses.
#include <vips/vips.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "fuzzing.h"

namespace fuzzing {

namespace {

void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// An 8 × 8 grey PGM: decoding it makes the loaders' classes and tables.
constexpr char tinyImage[] = "P5 8 8 255\n";

}  // namespace

void quietImageLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("vellumix-fuzz") != 0) std::abort();
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                      dropMessage, nullptr);
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    std::string pgm(tinyImage);
    pgm.append(64, '\x80');
    if (VipsImage* img = vips_image_new_from_buffer(pgm.data(), pgm.size(), "", nullptr)) {
      std::size_t size = 0;
      void* mem = vips_image_write_to_memory(img, &size);
      g_free(mem);
      g_object_unref(img);
    }
    vips_error_clear();
    std::atexit([] { vips_shutdown(); });
  });
}

}  // namespace fuzzing
