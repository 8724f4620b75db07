// The functions of GnuTLS and libjpeg that the program calls, as forwarders
// of the same names that load their library on first call (lazylib.h).
//
// qpdf is linked in statically (cmake/Dependencies.cmake): its crypto
// provider calls GnuTLS, and its DCT filter libjpeg, and the shared libqpdf
// would load both (and GnuTLS's own train of libraries) whenever the program
// starts.  The archive's calls resolve to these functions instead, and so do
// pdfimage.cpp's libjpeg calls, so a program loads GnuTLS only when qpdf
// first needs crypto (an encrypted PDF, a document ID) and libjpeg only for
// a JPEG picture.
//
// The library's own headers declare every function (C linkage): a
// forwarder whose signature differs from the declaration does not compile.
// The forwarders are hidden: the executable does not export them, so a
// library loaded with it that calls libjpeg or GnuTLS itself (the picture
// and PDF rendering libraries) reaches the real functions directly.
//
// This file is compiled on its own and its object linked into every program
// that links vellumix_core (vellumix/CMakeLists.txt): as an object it is
// always linked, wherever the static qpdf falls on the link line.
//
// Thread-safe: each forwarder looks its function up once (a function-local
// static), and LazyLibrary loads under its lock.
#include <cstddef>
#include <cstdio>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <jpeglib.h>

#include "vellumix/services/lazylib.h"

#define VX_FORWARDER extern "C" __attribute__((visibility("hidden")))
#define VX_GNUTLS(fn) VX_LAZY(::vellumix::gnutlsLibrary(), fn)
#define VX_JPEG(fn) VX_LAZY(::vellumix::jpegLibrary(), fn)

// GnuTLS: what qpdf's crypto provider calls.
VX_FORWARDER int gnutls_cipher_init(gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher,
                                    const gnutls_datum_t* key, const gnutls_datum_t* iv) {
  return VX_GNUTLS(gnutls_cipher_init)(handle, cipher, key, iv);
}

VX_FORWARDER int gnutls_cipher_encrypt2(gnutls_cipher_hd_t handle, const void* text, size_t textlen,
                                        void* ciphertext, size_t ciphertextlen) {
  return VX_GNUTLS(gnutls_cipher_encrypt2)(handle, text, textlen, ciphertext, ciphertextlen);
}

VX_FORWARDER int gnutls_cipher_decrypt2(gnutls_cipher_hd_t handle, const void* ciphertext, size_t ciphertextlen,
                                        void* text, size_t textlen) {
  return VX_GNUTLS(gnutls_cipher_decrypt2)(handle, ciphertext, ciphertextlen, text, textlen);
}

VX_FORWARDER void gnutls_cipher_deinit(gnutls_cipher_hd_t handle) { VX_GNUTLS(gnutls_cipher_deinit)(handle); }

VX_FORWARDER size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm) {
  return VX_GNUTLS(gnutls_cipher_get_key_size)(algorithm);
}

VX_FORWARDER int gnutls_hash_init(gnutls_hash_hd_t* dig, gnutls_digest_algorithm_t algorithm) {
  return VX_GNUTLS(gnutls_hash_init)(dig, algorithm);
}

VX_FORWARDER int gnutls_hash(gnutls_hash_hd_t handle, const void* text, size_t textlen) {
  return VX_GNUTLS(gnutls_hash)(handle, text, textlen);
}

VX_FORWARDER void gnutls_hash_deinit(gnutls_hash_hd_t handle, void* digest) {
  VX_GNUTLS(gnutls_hash_deinit)(handle, digest);
}

VX_FORWARDER int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t len) {
  return VX_GNUTLS(gnutls_rnd)(level, data, len);
}

VX_FORWARDER const char* gnutls_strerror(int error) { return VX_GNUTLS(gnutls_strerror)(error); }

// libjpeg: what qpdf's DCT filter and pdfimage.cpp call.
VX_FORWARDER struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  return VX_JPEG(jpeg_std_error)(err);
}

VX_FORWARDER void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize) {
  VX_JPEG(jpeg_CreateCompress)(cinfo, version, structsize);
}

VX_FORWARDER void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize) {
  VX_JPEG(jpeg_CreateDecompress)(cinfo, version, structsize);
}

VX_FORWARDER void jpeg_destroy_compress(j_compress_ptr cinfo) { VX_JPEG(jpeg_destroy_compress)(cinfo); }

VX_FORWARDER void jpeg_destroy_decompress(j_decompress_ptr cinfo) { VX_JPEG(jpeg_destroy_decompress)(cinfo); }

VX_FORWARDER void jpeg_mem_dest(j_compress_ptr cinfo, unsigned char** outbuffer, unsigned long* outsize) {
  VX_JPEG(jpeg_mem_dest)(cinfo, outbuffer, outsize);
}

VX_FORWARDER void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* inbuffer, unsigned long insize) {
  VX_JPEG(jpeg_mem_src)(cinfo, inbuffer, insize);
}

VX_FORWARDER void jpeg_set_defaults(j_compress_ptr cinfo) { VX_JPEG(jpeg_set_defaults)(cinfo); }

VX_FORWARDER void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline) {
  VX_JPEG(jpeg_set_quality)(cinfo, quality, force_baseline);
}

VX_FORWARDER void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
  VX_JPEG(jpeg_start_compress)(cinfo, write_all_tables);
}

VX_FORWARDER JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines) {
  return VX_JPEG(jpeg_write_scanlines)(cinfo, scanlines, num_lines);
}

VX_FORWARDER void jpeg_finish_compress(j_compress_ptr cinfo) { VX_JPEG(jpeg_finish_compress)(cinfo); }

VX_FORWARDER int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
  return VX_JPEG(jpeg_read_header)(cinfo, require_image);
}

VX_FORWARDER void jpeg_calc_output_dimensions(j_decompress_ptr cinfo) {
  VX_JPEG(jpeg_calc_output_dimensions)(cinfo);
}

VX_FORWARDER boolean jpeg_start_decompress(j_decompress_ptr cinfo) { return VX_JPEG(jpeg_start_decompress)(cinfo); }

VX_FORWARDER JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
  return VX_JPEG(jpeg_read_scanlines)(cinfo, scanlines, max_lines);
}

VX_FORWARDER boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
  return VX_JPEG(jpeg_finish_decompress)(cinfo);
}

// qpdf hands this one to libjpeg as the source's restart handler.
VX_FORWARDER boolean jpeg_resync_to_restart(j_decompress_ptr cinfo, int desired) {
  return VX_JPEG(jpeg_resync_to_restart)(cinfo, desired);
}
