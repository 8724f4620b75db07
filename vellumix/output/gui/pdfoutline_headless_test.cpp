// The preview's contents rows from a made-up PDF whose outline mixes web
// links, named and explicit destinations and nested items.
#include "vellumix/output/gui/pdfoutline.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <poppler.h>

#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Four pages; "ch2" names a place on page 3.
void writePdf(const fs::path& file) {
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 200, 200);
  cairo_t* cr = cairo_create(s);
  // The id returned for an item is the parent to give for the items under it, so a parent has to
  // be added before its children.
  int ruth = cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "Ruth", "page=2", cairo_pdf_outline_flags_t(0));
  cairo_pdf_surface_add_outline(s, ruth, "Chapter 2", "dest='ch2'", cairo_pdf_outline_flags_t(0));
  // A link below a kept item, with a child of its own: both must be missing from the rows although
  // the child goes to a page.
  int site = cairo_pdf_surface_add_outline(s, ruth, "Web site", "uri='https://example.invalid/'",
                                           cairo_pdf_outline_flags_t(0));
  cairo_pdf_surface_add_outline(s, site, "Under the link", "page=1", cairo_pdf_outline_flags_t(0));
  int help = cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "Help", "uri='https://example.invalid/help'",
                                           cairo_pdf_outline_flags_t(0));
  cairo_pdf_surface_add_outline(s, help, "Help page", "page=1", cairo_pdf_outline_flags_t(0));
  cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "Jonah", "page=4", cairo_pdf_outline_flags_t(0));
  for (int i = 1; i <= 4; ++i) {
    if (i == 3) {
      // The tag marks a place on the page being drawn, so it has to come before the third
      // cairo_show_page.
      cairo_tag_begin(cr, CAIRO_TAG_DEST, "name='ch2' x=10 y=20");
      cairo_tag_end(cr, CAIRO_TAG_DEST);
    }
    cairo_rectangle(cr, 10, 10, 20, 20);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // The last reference goes here, which finishes the PDF and writes it out; the file can't be read
  // before.
  cairo_surface_destroy(s);
}

// The caller owns the document and gives it up with g_object_unref; null means that it could not
// be opened.
PopplerDocument* open(const fs::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  return doc;
}

TEST(PdfOutline, KeepsGoToItemsUnderTheirParentsAndLooksUpNames) {
  testsupport::TempDir dir;
  writePdf(dir.path() / "mixed.pdf");
  PopplerDocument* doc = open(dir.path() / "mixed.pdf");
  ASSERT_TRUE(doc);
  // Ruth keeps one child of two, with 'ch2' resolved to page 3; Help and its page are gone, so
  // Jonah is the second row.
  std::vector<OutlineRow> want{{"Ruth", 2, {{"Chapter 2", 3, {}}}}, {"Jonah", 4, {}}};
  EXPECT_EQ(outlineRows(doc), want);
  g_object_unref(doc);
}

TEST(PdfOutline, NoDocumentOrNoOutlineGivesNoRows) {
  EXPECT_TRUE(outlineRows(nullptr).empty());
  testsupport::TempDir dir;
  cairo_surface_t* s = cairo_pdf_surface_create((dir.path() / "plain.pdf").c_str(), 100, 100);
  cairo_surface_destroy(s);
  PopplerDocument* doc = open(dir.path() / "plain.pdf");
  ASSERT_TRUE(doc);
  // Poppler gives no index iterator for a document without an outline, which is another way to no
  // rows than the null document above.
  EXPECT_TRUE(outlineRows(doc).empty());
  g_object_unref(doc);
}

}  // namespace
}  // namespace vellumix
