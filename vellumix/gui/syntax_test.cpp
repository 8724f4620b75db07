// The text views' own language definitions and colour scheme: each loads from
// the data folder without a complaint from GtkSourceView, and highlights a
// small sample as its format reads.
#include "vellumix/gui/syntax.h"

#include <gtest/gtest.h>
#include <gtksourceview/gtksource.h>

#include <string>
#include <vector>

namespace vellumix {
namespace {

// Each row runs one name through syntaxLanguageFor(). The ".SFM" and ".INI" rows hold it to
// ignoring letter case, two rows put folders before the name, and the last three must give an
// empty string: two extensions without a language and a name with no dot. A failing row prints its
// file name.
TEST(Syntax, LanguageByExtension) {
  struct Case {
    const char* file;
    std::string_view lang;
  };
  for (const Case& c : std::vector<Case>{{"41MATabc-Default.SFM", kUsfmLanguage},
                                         {"FRTlocal.sfm", kUsfmLanguage},
                                         {"/p/book.usfm", kUsfmLanguage},
                                         {"custom.sty", kUsfmLanguage},
                                         {"print/job.tex", kTexLanguage},
                                         {"vellumix.cfg", kIniLanguage},
                                         {"settings.INI", kIniLanguage},
                                         {"job.log", ""},
                                         {"changes.txt", ""},
                                         {"noextension", ""}})
    EXPECT_EQ(syntaxLanguageFor(c.file), c.lang) << c.file;
}

// Collects the warnings GtkSourceView gives while a test runs (a language
// file it cannot read, a pattern that does not compile).
class SourceWarnings {
 public:
  // The handler writes through the address of messages_, so that vector must exist before the
  // handler is set: members are built in the order they are declared, and messages_ stands before
  // id_. G_LOG_FLAG_FATAL is in the mask because GLib passes a message flagged fatal only to a
  // handler that asks for it.
  SourceWarnings()
      : id_(g_log_set_handler("GtkSourceView",
                              GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                              &SourceWarnings::collect, &messages_)) {}
  // Runs before messages_ is destroyed, so a later message cannot be written to a vector that is
  // gone.
  ~SourceWarnings() { g_log_remove_handler("GtkSourceView", id_); }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static void collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back(message);
  }
  std::vector<std::string> messages_;
  guint id_;
};

// The colour a highlighted character is drawn in ("" when no tag colours
// it): the foreground of its highest tag that sets one.
std::string colourAt(GtkTextBuffer* buffer, int offset) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(buffer, &it, offset);
  std::string colour;
  GSList* tags = gtk_text_iter_get_tags(&it);
  // GTK lists the tags in ascending order of priority, so each tag that sets a foreground
  // overwrites the one before and the highest wins. A tag without one leaves the colour found so
  // far.
  for (GSList* t = tags; t; t = t->next) {
    gboolean set = FALSE;
    GdkRGBA* rgba = nullptr;
    g_object_get(t->data, "foreground-set", &set, "foreground-rgba", &rgba, nullptr);
    if (set && rgba) {
      gchar* s = gdk_rgba_to_string(rgba);
      colour = s;
      g_free(s);
    }
    // g_object_get() hands out a copy of the colour, which is freed here whether or not it was
    // used.
    if (rgba) gdk_rgba_free(rgba);
  }
  g_slist_free(tags);
  return colour;
}

// The colour the scheme gives a style of a language.
std::string schemeColour(GtkSourceStyleScheme* scheme, const std::string& style) {
  GtkSourceStyle* s = gtk_source_style_scheme_get_style(scheme, style.c_str());
  // A missing style gives a text that no drawn colour equals, so the check fails and names the
  // style instead of passing as plain text.
  if (!s) return "no style " + style;
  gchar* fg = nullptr;
  g_object_get(s, "foreground", &fg, nullptr);
  GdkRGBA rgba;
  std::string colour;
  // Parsing the scheme's colour and printing it again gives the form colourAt() returns, so the
  // two compare as strings: "#ff0000" becomes "rgb(255,0,0)".
  if (fg && gdk_rgba_parse(&rgba, fg)) {
    gchar* s = gdk_rgba_to_string(&rgba);
    colour = s;
    g_free(s);
  }
  g_free(fg);
  return colour;
}

// One text in one language with the places to check in it. In the USFM sample "\c 12" starts at
// offset 20, so a skip of 3 looks at offset 23, the "1" of the chapter number. As the search stops
// at the first occurrence, `at` must be long enough to be found first at the place meant: "\v 9"
// and not just "\v".
struct Sample {
  std::string_view lang;
  std::string text;
  // Where to look: the first occurrence of `at`, moved on by `skip`
  // characters (ASCII samples), and the style expected there ("" for
  // plain text).
  struct Check {
    std::string at;
    int skip;
    std::string style;
  };
  std::vector<Check> checks;
};

TEST(Syntax, EachLanguageHighlightsItsSample) {
  // Set up before the managers, so that complaints from loading the definitions are collected too.
  SourceWarnings warnings;
  // New managers have loaded nothing yet, as useSyntaxFolder() needs, and they leave the process's
  // default ones alone.
  GtkSourceLanguageManager* languages = gtk_source_language_manager_new();
  GtkSourceStyleSchemeManager* schemes = gtk_source_style_scheme_manager_new();
  useSyntaxFolder(languages, schemes);

  const gchar* const* ids = gtk_source_language_manager_get_language_ids(languages);
  std::vector<std::string> found;
  for (; ids && *ids; ++ids) found.emplace_back(*ids);
  // Comparing the whole list also fails on an extra language, such as one found in a system
  // folder.
  EXPECT_EQ(found, (std::vector<std::string>{"ini", "tex", "usfm"}));
  GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(schemes, std::string(kSyntaxScheme).c_str());
  ASSERT_TRUE(scheme);

  // Several checks sit where one rule could wrongly win over another: "\v 9" inside a \rem line
  // stays a remark, "\c" after a TeX "%" stays a comment, and "\%" is a command that starts no
  // comment, so the "off" behind it is plain. In the ini sample a comment may be indented, and a
  // reference stands out from the value around it.
  const std::vector<Sample> samples{
      {kUsfmLanguage,
       "\\id GEN Sample text\n\\c 12\n\\p\n\\v 3-4 In the \\w beginning|lemma=\"start\"\\w* God~made\n"
       "\\rem checked \\v 9\n\\q1 \\+nd Lord\\+nd* //\n",
       {{"\\id", 0, "usfm:marker"},
        {"\\c 12", 3, "usfm:chapter"},
        {"\\p", 0, "usfm:marker"},
        {"\\v 3", 0, "usfm:marker"},
        {"3-4", 2, "usfm:verse"},
        {"In the", 0, ""},
        {"|lemma", 0, "usfm:attribute"},
        {"\\w*", 2, "usfm:marker"},
        {"~", 0, "usfm:special"},
        {"\\v 9", 3, "usfm:remark"},
        {"\\q1", 2, "usfm:marker"},
        {"\\+nd*", 4, "usfm:marker"},
        {"Lord", 0, ""},
        {"//", 1, "usfm:special"}}},
      {kTexLanguage,
       "\\def\\a#1{\\b{#1}} % sets \\c here\n50\\% off $x^2$ \\@tmp\n",
       {{"\\def", 1, "tex:command"},
        {"#1", 1, "tex:parameter"},
        {"{\\b", 0, "tex:group"},
        {"% sets", 0, "tex:comment"},
        {"\\c here", 1, "tex:comment"},
        {"\\%", 1, "tex:command"},
        {"off", 0, ""},
        {"x^2", 1, "tex:math"},
        {"\\@tmp", 3, "tex:command"}}},
      {kIniLanguage,
       "# first\n[paper]\nheight = 210mm\nfolder: %(home)s/out\n  ; indented\nwidth=148\n",
       {{"# first", 2, "ini:comment"},
        {"[paper]", 1, "ini:section"},
        {"height", 0, "ini:key"},
        {"210mm", 0, "ini:value"},
        {"folder", 5, "ini:key"},
        {"%(home)s", 2, "ini:reference"},
        {"/out", 1, "ini:value"},
        {"; indented", 3, "ini:comment"},
        {"width", 0, "ini:key"},
        {"148", 0, "ini:value"}}},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(std::string(sample.lang));
    GtkSourceLanguage* lang = gtk_source_language_manager_get_language(languages, std::string(sample.lang).c_str());
    ASSERT_TRUE(lang);
    GtkSourceBuffer* buffer = gtk_source_buffer_new_with_language(lang);
    gtk_source_buffer_set_style_scheme(buffer, scheme);
    auto* text = GTK_TEXT_BUFFER(buffer);
    gtk_text_buffer_set_text(text, sample.text.c_str(), -1);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(text, &start, &end);
    // GtkSourceView otherwise highlights from the main loop, which does not run here; without this
    // call the tags might not be set yet when colourAt() reads them.
    gtk_source_buffer_ensure_highlight(buffer, &start, &end);
    for (const auto& c : sample.checks) {
      auto pos = sample.text.find(c.at);
      ASSERT_NE(pos, std::string::npos) << c.at;
      int offset = static_cast<int>(pos) + c.skip;
      EXPECT_EQ(colourAt(text, offset), c.style.empty() ? "" : schemeColour(scheme, c.style))
          << c.at << " +" << c.skip << " should be " << (c.style.empty() ? "plain" : c.style);
    }
    g_object_unref(buffer);
  }
  // Read only after the last sample, so that it covers loading and highlighting alike.
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
  g_object_unref(schemes);
  g_object_unref(languages);
}

// The window's path: the default managers find only the data folder's files,
// and a buffer named by its file gets language and scheme (or, for a log, no
// language).
TEST(Syntax, BufferTakesLanguageFromItsFile) {
  SourceWarnings warnings;
  GtkSourceBuffer* buffer = gtk_source_buffer_new(nullptr);
  highlightAs(buffer, "print/41MATabc-Default.SFM");
  // ASSERT and not EXPECT, because the next line passes the language on to read its id.
  ASSERT_TRUE(gtk_source_buffer_get_language(buffer));
  EXPECT_STREQ(gtk_source_language_get_id(gtk_source_buffer_get_language(buffer)), "usfm");
  ASSERT_TRUE(gtk_source_buffer_get_style_scheme(buffer));
  EXPECT_STREQ(gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(buffer)), "vellumix");
  // The same buffer is used again on purpose: the language set by the first call must be taken
  // away, not merely left unset on a new buffer.
  highlightAs(buffer, "print/job.log");
  EXPECT_FALSE(gtk_source_buffer_get_language(buffer));
  EXPECT_FALSE(gtk_source_buffer_get_highlight_syntax(buffer));
  // Asks the default manager itself, so a scheme from any other folder would show up as a second
  // id.
  const gchar* const* schemeIds = gtk_source_style_scheme_manager_get_scheme_ids(syntaxSchemes());
  std::vector<std::string> ids;
  for (; schemeIds && *schemeIds; ++schemeIds) ids.emplace_back(*schemeIds);
  EXPECT_EQ(ids, std::vector<std::string>{"vellumix"});
  g_object_unref(buffer);
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix
