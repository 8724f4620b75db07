// The help table of the key map and the page made from both.  Keep a row
// per key, in the key map's order; the page lists the keys in that order.
#include "vellumix/model/modelmap_help.h"

#include <algorithm>
#include <map>
#include <vector>

#include "vellumix/model/initvalues.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"
#include "vellumix/model/widgetid.h"

namespace vellumix {

namespace {

// Each row: key, what it does, values, default.
const std::vector<SettingHelp>& helpRows() {
  // A row is key, text, values and default; an empty values or default means there is nothing
  // special to say. Empty values leave the bare kind in settingKind, and an empty default lets
  // settingDefault fall through to "false" or "unset". Spell the key exactly as the key map does,
  // capitals included ("config/updatePDF"), because the look-up compares whole strings. The page
  // walks the key map and looks rows up, so a row whose key the map lacks reaches no table there,
  // and a map key without a row gets an empty description.
  static const std::vector<SettingHelp> rows = {
      {"L_", "TeX only: \"L\" when the print is a diglot (the first column's code)", "", ""},
      {"R_", "TeX only: \"R\" when the print is a diglot (the second column's code)", "", ""},
      {"date_", "TeX only: the date of the print, renewed at every print", "", ""},
      {"pdfdate_", "TeX only: the print's date in the PDF's date form", "", ""},
      {"xmpdate_", "TeX only: the print's date in the PDF metadata's form", "", ""},
      {"ifusediglotcustomsty_", "TeX only: the secondary column's custom stylesheet is read", "", ""},
      {"ifusediglotmodsty_", "TeX only: the secondary column's extra stylesheet is read", "", ""},
      {"ifdiglotincludefootnotes_", "TeX only: the secondary column's footnotes are printed", "", ""},
      {"ifdiglotincludexrefs_", "TeX only: the secondary column's cross-references are printed", "", ""},
      {"transparency_", "TeX only: whether the PDF may keep transparency (not for PDF/X-4)", "", ""},
      {"majornlcolor_", "TeX only: the note-line colour as three fractions", "", ""},
      {"majorcolor_", "TeX only: the major grid colour as three fractions", "", ""},
      {"minorcolor_", "TeX only: the minor grid colour as three fractions", "", ""},
      {"config/notes", "Your notes about this configuration", "", ""},
      {"config/pwd", "The configuration's lock: a digest of the password, never the password", "", ""},
      {"config/version", "The configuration format version the file was written in", "", ""},
      {"config/gitversion", "The program build that wrote the file", "", ""},
      {"config/name", "The configuration's name", "", ""},
      {"config/filterpics", "The picture list shows only the pictures of the chosen books", "", ""},
      {"config/autosave", "The window saves the configuration by itself", "", ""},
      {"config/updatePDF", "The window shows the new PDF after each print", "", ""},
      {"config/displayfontsize", "Font size of the window's viewer and editor tabs", "points, 6 to 48", "12"},
      {"config/pdfzoomlevel", "Zoom of the window's preview", "percent, 30 to 800", "100"},
      {"config/lockxetexlayout", "Keeps the macro package's layout version fixed (see the expert option lmoxversion)", "", ""},
      {"config/lockui4layout", "Locks the page layout controls in the window", "", ""},
      {"config/texperthacks", "The window shows the expert TeX options", "", ""},
      {"config/printcount", "How many times the configuration was printed", "", ""},
      {"project/id", "The host project's id", "", ""},
      {"project/bookscope", "Which books to print", "single (ecb_book), multiple (ecb_booklist) or module (a module file)", "single"},
      {"project/uilevel", "The window's interface level", "", ""},
      {"project/book", "The book printed when the scope is single", "a book code such as JHN", ""},
      {"project/modulefile", "The module file printed when the scope is module", "", ""},
      {"project/booklist", "The books printed when the scope is multiple", "book codes separated by blanks, such as RUT JON", ""},
      {"project/ifinclfrontpdf", "Puts the PDFs of frontincludes before the text", "", ""},
      {"project/frontincludes", "PDF files put before the text (one a line)", "", ""},
      {"project/ifinclbackpdf", "Puts the PDFs of backincludes after the text", "", ""},
      {"project/backincludes", "PDF files put after the text (one a line)", "", ""},
      {"project/processscript", "Runs the processing script of selectscript on each book (needs --allowscripts in a batch run)", "", ""},
      {"project/when2processscript", "When the processing script runs", "before or after the program's own changes", ""},
      {"project/selectscript", "The processing script", "", ""},
      {"project/selectxrfile", "A cross-reference list of your own", "", ""},
      {"project/usechangesfile", "Applies the host project's change file to the books", "", ""},
      {"project/ifusemodstex", "Reads vellumix-mods.tex of the configuration after the macro package", "", ""},
      {"project/ifusepremodstex", "Reads vellumix-premods.tex of the configuration before the macro package", "", ""},
      {"project/ifusecustomsty", "Reads the project's custom.sty stylesheet", "", ""},
      {"project/ifusemodssty", "Reads vellumix-mods.sty of the configuration", "", ""},
      {"project/randompicposn", "The window places new pictures at random positions", "", ""},
      {"project/canonicalise", "Rewrites each book's USFM in its standard form before typesetting", "", ""},
      {"project/autotaghebgrk", "Marks Hebrew and Greek words with character styles of their own", "", ""},
      {"project/interlinear", "Prints interlinear glosses from the host's lexicon", "", ""},
      {"project/interlang", "The language of the interlinear glosses", "", ""},
      {"project/interpunc", "Keeps punctuation in the interlinear glosses", "", ""},
      {"project/ruby", "Ruby glosses go above the text (below when off)", "", ""},
      {"project/plugins", "TeX plug-ins of the macro package to load (names separated by blanks or commas)", "", ""},
      {"project/license", "The licence text of the publication", "", ""},
      {"project/copyright", "The copyright text of the publication (when unset, the host project's copyright statement)", "",
       ""},
      {"project/iffrontmatter", "Prints the configuration's front matter", "", ""},
      {"project/inclcoverperiphs", "Includes the cover sections of the front matter", "", ""},
      {"project/periphpagebreak", "Starts each peripheral section on a new page", "", ""},
      {"project/inclmaps", "Includes the maps of the picture list", "", ""},
      {"project/colophontext", "The colophon's text", "", ""},
      {"project/ifcolophon", "Prints the colophon", "", ""},
      {"project/pgbreakcolophon", "Prints the colophon on a page of its own", "", ""},
      {"project/sectintros", "Prints the section introductions of the books", "", ""},
      {"paper/height", "Repeats pagesize; TeX takes the page height from it", "a width and a height with units, such as 148mm, 210mm (A5)", ""},
      {"paper/width", "Repeats pagesize; TeX takes the page width from it", "a width and a height with units, such as 148mm, 210mm (A5)", ""},
      {"paper/pagesize", "Page size: width, height and an optional name", "a width and a height with units, such as 148mm, 210mm (A5); 5.5in x 8.5in", ""},
      {"paper/ifwatermark", "Puts the watermark PDF under every page", "", ""},
      {"paper/watermarkpdf", "The watermark PDF", "", ""},
      {"paper/cropmarks", "Crop marks at the page corners (see \"For press\")", "", ""},
      {"paper/ifgrid", "TeX only: whether grid lines, note lines or graph paper are drawn", "", ""},
      {"paper/ifverticalrule", "A rule between the two columns", "", ""},
      {"paper/margins", "Side margins", "millimetres", ""},
      {"paper/topmargin", "Top margin", "millimetres", ""},
      {"paper/bottommargin", "Bottom margin", "millimetres", ""},
      {"paper/headerpos", "Distance of the header from the text's top", "points", ""},
      {"paper/footerpos", "Distance of the footer from the text's bottom", "points", ""},
      {"paper/rulegap", "Distance of the header rule from the header", "points", ""},
      {"paper/ifaddgutter", "Adds a binding gutter to the inner margin", "", ""},
      {"paper/ifoutergutter", "Puts the gutter on the outer margin instead", "", ""},
      {"paper/gutter", "Width of the binding gutter", "millimetres", "0"},
      {"paper/notelines", "Draws lines for hand-written notes in the margins", "", ""},
      {"paper/ifnotelines_", "TeX only: whether note lines are drawn", "", ""},
      {"paper/majornlcolor", "Colour of the note lines", "", ""},
      {"paper/colgutteroffset", "Moves the rule between the two columns to the right (left when negative); needs c_verticalrule", "millimetres", "0"},
      {"paper/columns", "Two columns of text (one when off)", "", ""},
      {"paper/allowunbalanced", "Lets the columns of a page's last block end at different heights: the left one takes up to s_bottomrag lines more (a rag of 0 balances them); two columns only", "", ""},
      {"paper/fontfactor", "Body font size", "points, 1 or more and at most the page height", ""},
      {"paper/lockfont2baseline", "Keeps line spacing in step with the font size", "", ""},
      {"grid/gridlines", "Draws a grid of lines over the pages (a design aid)", "", ""},
      {"grid/gridgraph", "Draws graph paper over the pages (a design aid)", "", ""},
      {"grid/majorcolor", "Colour of the major grid lines", "", ""},
      {"grid/minorcolor", "Colour of the minor grid lines", "", ""},
      {"grid/majorthickness", "Thickness of the major grid lines", "points", ""},
      {"grid/minorthickness", "Thickness of the minor grid lines", "points", ""},
      {"grid/units", "Unit of the grid", "mm, cm or in", ""},
      {"grid/divisions", "Minor divisions between major grid lines", "a whole number", ""},
      {"grid/xyadvance", "TeX only: the step between minor grid lines", "", ""},
      {"grid/xyoffset", "Where the grid starts", "page or margin", ""},
      {"fancy/enableornaments", "Turns on the decorations of this section", "", ""},
      {"fancy/pageborders", "Draws a border around each page", "", ""},
      {"fancy/pageborder", "The page border is a PDF file (pageborderpdf)", "", ""},
      {"fancy/pagebordertype", "What the page border surrounds", "page, text or pdf", ""},
      {"fancy/pageborderfullpage", "The page border covers the whole page", "", ""},
      {"fancy/pagebordernfullpage_", "TeX only: the page border does not cover the whole page", "", ""},
      {"fancy/pageborderpdf", "The page border PDF (the shipped \"A5 page border.pdf\" when unset)", "", ""},
      {"fancy/sectionheader", "Draws a border behind section headings", "", ""},
      {"fancy/sectionborder", "Kind of section heading border (sectionbordertype repeats it)", "legacy or dynamic", ""},
      {"fancy/sectionbordertype", "Kind of section heading border", "legacy or dynamic", ""},
      {"fancy/sectionheaderpdf", "The section heading border PDF (the shipped one when unset)", "", ""},
      {"fancy/sectionheadershift", "Moves the section heading border up or down", "points", "0"},
      {"fancy/sectionheaderscale", "Size of the section heading border", "a factor", "1"},
      {"fancy/booktitleborder", "Draws a border around book titles", "", ""},
      {"fancy/endofbook", "Puts a decoration at the end of each book", "", ""},
      {"fancy/endofbookpdf", "The end-of-book decoration PDF (the shipped \"decoration.pdf\" when unset)", "", ""},
      {"fancy/versedecorator", "Puts a decoration behind verse numbers", "", ""},
      {"fancy/versedecoratortype", "Kind of verse decoration", "file or ayah", ""},
      {"fancy/versedecoratorpdf", "The verse decoration PDF (the shipped star when unset)", "", ""},
      {"fancy/versedecoratorshift", "Moves the verse decoration up or down", "points", "0"},
      {"fancy/versedecoratorscale", "Size of the verse decoration", "a factor", "1"},
      {"fancy/endayah", "Ends verses with an ayah sign", "", ""},
      {"document/nogrid", "Lets paragraphs leave the baseline grid: the spaces around headings and paragraphs keep their own sizes, not whole lines (one column is off the grid without it)", "", ""},
      {"document/varlinespacing", "Allows line spacing to vary within a page: the baselines of a full page stretch so that its columns reach the foot; needs c_noGrid", "", ""},
      {"document/sensitive", "Leaves title and author out of the PDF's properties", "", ""},
      {"document/title", "TeX only: the PDF's title (the publication variable maintitle, else the host's full name)", "", ""},
      {"document/subject", "TeX only: the books printed, for the PDF's subject", "", ""},
      {"document/author", "TeX only: the PDF's author (the host's copyright text)", "", ""},
      {"document/startpagenum", "Number of the first page of the books (the front matter's pages are numbered i, ii, ...)",
       "a whole number", "1"},
      {"document/multibook", "Several books are printed (the scope multiple of bookscope)", "", ""},
      {"document/toc", "Makes a table of contents; it prints where the front matter asks for it (iffrontmatter, whose templates have a \\ztoc line), so without a front matter there is none", "", ""},
      {"document/toctitle", "Title of the table of contents", "", ""},
      {"document/usetoc1", "Contents list the long book names (\\toc1)", "", ""},
      {"document/usetoc2", "Contents list the short book names (\\toc2)", "", ""},
      {"document/usetoc3", "Contents list the book abbreviations (\\toc3)", "", ""},
      {"document/tocleaders", "Leaders between contents entries and page numbers", "0 none, 1 close dots, 2 dots, 3 dashes, 4 a rule", ""},
      {"document/chapfrom", "First chapter printed when the scope is single", "a whole number", "1"},
      {"document/chapto", "Last chapter printed when the scope is single", "a whole number", "999"},
      {"document/colgutterfactor", "Gap between the two columns", "millimetres", ""},
      {"document/ifrtl", "Writing direction of the text", "ltr, rtl or ttb", ""},
      {"document/toptobottom", "TeX only: the text runs top to bottom", "", ""},
      {"document/iflinebreakon", "Breaks lines by the language's rules (for scripts without spaces)", "", ""},
      {"document/linebreaklocale", "Language of those line-breaking rules", "", ""},
      {"document/script", "Script of the text for the fonts' shaping", "a four-letter script code such as Latn or Arab", ""},
      {"document/ch1pagebreak", "Starts chapter 1 on a new page after the book's introduction (a book without one starts on its title's page)", "", ""},
      {"document/pagebreakallchs", "Starts every chapter on a new page", "", ""},
      {"document/marginalverses", "Prints verse numbers in a margin beside each column instead of in the text (not in diglots)", "", ""},
      {"document/marginalposn", "Side of the verse numbers in the margin: inner is beside the gap between two columns, or the binding side in one column; needs c_marginalverses", "left, right, inner or outer", ""},
      {"document/columnshift", "Room for the verse numbers in the margin, taken from each column's width; needs c_marginalverses", "points", "16"},
      {"document/ifshowchapternums", "Prints chapter numbers", "", ""},
      {"document/showxtrachapnums", "Prints chapter numbers in books that are not scripture", "", ""},
      {"document/ifshow1chbooknum", "Prints the chapter number of one-chapter books", "", ""},
      {"document/ifomitverseone", "Leaves out the number of verse 1", "", ""},
      {"document/ifshowversenums", "Prints verse numbers", "", ""},
      {"document/ifmainbodytext", "Prints the main text (off: only titles, introductions and peripherals)", "", ""},
      {"document/glueredupwords", "Keeps reduplicated words together on a line", "", ""},
      {"document/ifinclfigs", "Prints pictures", "", ""},
      {"document/ifusepiclist", "TeX only: pictures come from the picture list", "", ""},
      {"document/iffigexclwebapp", "Leaves out pictures meant for the web app only", "", ""},
      {"document/iffigskipmissing", "Skips pictures whose file is missing (else a frame shows where)", "", ""},
      {"document/iffigcrop", "Trims dark borders off pictures", "", ""},
      {"document/iffigplaceholders", "Prints frames in place of pictures", "", ""},
      {"document/iffigshowcaptions", "Hides picture captions", "", ""},
      {"document/iffighiderefs", "Hides the references in picture captions", "", ""},
      {"document/picresolution", "Picture resolution preferred", "High or Low", ""},
      {"document/customfiglocn", "Looks for pictures in customfigfolder", "", ""},
      {"document/exclusivefolder", "Looks for pictures only in that folder", "", ""},
      {"document/customfigfolder", "Folder of your own pictures", "", ""},
      {"document/imagetypepref", "Picture file types in order of preference", "extensions separated by blanks", ""},
      {"document/glossarymarkupstyle", "How glossary words are marked in the text", "ai, no, bd, it, bi, em, ww, fb, fc, cc, sb, sa, cb, ca, gb, ga, db, da", "unset: as the text marks them (ai)"},
      {"document/filterglossary", "Prints only the glossary entries the books use", "", ""},
      {"document/glossarydepth", "How deep glossary entries are searched", "a whole number", ""},
      {"document/hangpoetry", "Sets the turned lines of poetry 0.1875 indent units deeper than their style's left margin", "", ""},
      {"document/preventorphans", "Avoids a paragraph's first line alone at a page's foot", "", ""},
      {"document/preventwidows", "Avoids a paragraph's last line alone at a page's head", "", ""},
      {"document/sectionheads", "Prints section headings", "", ""},
      {"document/parallelrefs", "Prints parallel passage references", "", ""},
      {"document/bookintro", "Prints book introductions", "", ""},
      {"document/introoutline", "Prints the outline of book introductions", "", ""},
      {"document/indentunit", "Paragraph indent", "a factor of the base indent", ""},
      {"document/firstparaindent", "Indents the first paragraph after a heading", "", ""},
      {"document/hidemptyverses", "Leaves out verses that have no text", "", ""},
      {"document/elipsizemptyvs", "Shows missing verses with an ellipsis; needs c_hideEmptyVerses", "", ""},
      {"document/ifspacing", "Lets word spaces stretch and shrink by spacestretch and spaceshrink", "", ""},
      {"document/spacestretch", "Most a word space may stretch", "percent of a space", ""},
      {"document/spaceshrink", "Least a word space may shrink to", "percent of a space", ""},
      {"document/ifletter", "Lets the letters of a justified line's words move apart and together (Latin, Greek and Cyrillic letters, and the clusters of the Indic scripts, within letterstretch and lettershrink) so the line takes part of its slack between letters; best with hyphenation off, which the window turns off with it; in a diglot it acts on the primary text only", "", ""},
      {"document/letterspace", "TeX only: whether letter spacing varies", "", ""},
      {"document/letterstretch", "Most letter spacing may grow, in percent of an em (with ifletter on)", "percent", "5"},
      {"document/lettershrink", "Most letter spacing may shrink, in percent of an em (with ifletter on)", "percent", "1"},
      {"document/ifcolorfonts", "Prints text in the colours its styles give (off: black); needs a style with a colour", "", ""},
      {"document/ifchaplabels", "Prints a chapter label before chapter numbers (the label is `t_clHeading`)", "", ""},
      {"document/clabelbooks", "Books that get the chapter label", "book codes", ""},
      {"document/clabel", "The chapter label", "", ""},
      {"document/diffcolayout", "Some books get the other column layout", "", ""},
      {"document/diffcolayoutbooks", "Books that get the other column layout", "book codes", ""},
      {"document/cloptimizepoetry", "Sets poetry books in one column where it fits better", "", ""},
      {"document/ifdiglot", "Prints two texts side by side (diglot)", "", ""},
      {"document/ifndiglot", "TeX only: the print is not a diglot", "", ""},
      {"document/diglotlayout", "Layout of the columns of a diglot or polyglot print", "", ""},
      {"document/diglotserialbooks", "Books printed one text after the other instead of side by side", "book codes", ""},
      {"document/diglotsepnotes", "Each text's notes print under its own column (not in a spread layout)", "", ""},
      {"document/diglotmergemode", "How the texts of a diglot are lined up", "doc, simple, scores, scores-chapter or scores-verse", ""},
      {"document/diglotadjcenter", "Moves the column division to fit the texts", "", ""},
      {"document/diglotheaders", "A reference in a head is followed by the other texts' same reference", "", ""},
      {"document/diglotnotesrule", "A rule between the texts' notes (with c_diglotSeparateNotes)", "", ""},
      {"document/diglotjoinvrule", "The rule between the texts' notes runs up to the text (with c_diglotNotesRule)", "", ""},
      {"document/diglotcolour", "Background colour of the secondary column", "", ""},
      {"document/ifdiglotcolour", "TeX only: whether that background is drawn (not for white)", "", ""},
      {"document/hasnofront_", "TeX only: the print has no front matter", "", ""},
      {"document/noblankpage", "Leaves out blank pages between peripheral sections", "", ""},
      {"document/rulethickness", "Thickness of the rule between the columns (c_verticalrule) and of the rule under the header (c_rhrule)", "points", "0.4"},
      {"document/onlyshowdiffs", "The difference PDF shows only the pages that changed", "", ""},
      {"document/ndiffcolor", "Colour of new text in the difference PDF", "", ""},
      {"document/odiffcolor", "Colour of old text in the difference PDF", "", ""},
      {"document/diffpdf", "The PDF to compare with (vellumix -F sets it for one run)", "", ""},
      {"document/diffpages", "Most pages in the difference PDF", "a whole number", ""},
      {"document/printarchive", "Makes a publication archive with each print", "", ""},
      {"document/keepversions", "Earlier PDFs kept as <name>_1.pdf and up", "a whole number", "0"},
      {"document/settingsinpdf", "Embeds the configuration in the PDF", "", ""},
      {"document/fontregular", "Body font (regular); the host's default font when unset", "", ""},
      {"document/fontbold", "Bold font; derived from the regular font when unset", "", ""},
      {"document/fontitalic", "Italic font; derived from the regular font when unset", "", ""},
      {"document/fontbolditalic", "Bold italic font; derived from the regular font when unset", "", ""},
      {"document/fontextraregular", "Fallback font for characters the body font lacks (with ifusefallback)", "", ""},
      {"document/includeimg", "TeX only: pictures are printed", "", ""},
      {"paragraph/linespacing", "Line spacing (baseline to baseline)", "points, 1 or more and at most the page height", ""},
      {"paragraph/ifjustify", "Justifies paragraphs (ragged right when off)", "", ""},
      {"paragraph/ifhyphenate", "Hyphenates words", "", ""},
      {"paragraph/ifomithyphen", "Breaks at hyphenation points without printing a hyphen; needs c_hyphenate", "", ""},
      {"paragraph/ifnbhyphens", "Makes hyphens in words non-breaking", "", ""},
      {"paragraph/ifhyphapproved", "Hyphenates only the approved words of the host's list", "", ""},
      {"paragraph/ifhyphlimitbks", "Hyphenates only in some books", "", ""},
      {"paragraph/ifsylhyphens", "Adds hyphenation points by syllables", "", ""},
      {"paragraph/ifnothyphenate", "TeX only: hyphenation is off", "", ""},
      {"paragraph/ifusefallback", "Uses the fallback font (fontextraregular)", "", ""},
      {"paragraph/missingchars", "Characters to take from the fallback font", "", ""},
      {"poly/fraction", "Share of the page width of the first column", "percent", "50"},
      {"slice/ref", "Reference of the passage printed alone (a slice)", "", ""},
      {"slice/word", "Word the slice starts at", "", ""},
      {"slice/marker", "Marker the slice starts at", "", ""},
      {"slice/length", "Length of the slice (with `t_sliceRef`)", "chapters", ""},
      {"cover/makecoverpage", "Makes a cover", "", ""},
      {"cover/rtlbookbinding", "The book is bound on the right", "", ""},
      {"cover/includespine", "The cover has a spine", "", ""},
      {"cover/rotatespine", "Direction of the spine text", "", ""},
      {"cover/overridepagecount", "Takes the page count from totalpages", "", ""},
      {"cover/totalpages", "Page count for the spine width", "a whole number", ""},
      {"cover/coveradjust", "Extra width for the spine", "millimetres", ""},
      {"cover/weightorthick", "Paper weight or thickness for the spine width", "g/m² or µm, as papercalcunits says", ""},
      {"cover/spineoverlapback", "How far the spine reaches onto the back", "millimetres", ""},
      {"cover/spineoverlapfront", "How far the spine reaches onto the front", "millimetres", ""},
      {"cover/papercalcunits", "What weightorthick means", "weight or thickness", ""},
      {"cover/covercropmarks", "Crop marks on the cover", "", ""},
      {"cover/coverbleed", "Bleed around the cover", "millimetres", ""},
      {"cover/coverartbleed", "Bleed of the cover art", "millimetres", "0"},
      {"cover/makeseparatePDF", "Writes the cover as a PDF of its own", "", ""},
      {"cover/spinewidth", "Spine width, computed by the window", "a width such as 12mm", ""},
      {"covergen/textscale", "Size of the cover's text", "a factor", ""},
      {"covergen/textcolor", "Colour of the cover's text", "", ""},
      {"covergen/useborder", "Draws a border on the cover", "", ""},
      {"covergen/borderstyle", "Style of that border", "", ""},
      {"covergen/bordercolor", "Colour of that border", "", ""},
      {"covergen/useshading", "Shades the cover", "", ""},
      {"covergen/shadingcolor", "Colour of the shading", "", ""},
      {"covergen/shadingalpha", "Opacity of the shading", "0 (clear) to 1 (opaque)", "0.5"},
      {"covergen/imagealpha", "Opacity of the cover image", "0 (clear) to 1 (opaque)", "0.5"},
      {"covergen/useimage", "Puts an image on the cover", "", ""},
      {"covergen/overwriteperiphs", "Replaces the cover sections of the front matter when the cover is made", "", ""},
      {"finishing/pgsperspread", "Pages on each side of a printing sheet (imposition)", "1, 2, 4 or 8", ""},
      {"finishing/rtlpagination", "Imposes for right-to-left binding", "", ""},
      {"finishing/foldfirst", "Sheets are folded before they are cut", "", ""},
      {"finishing/scaletofit", "Scales pages to fit the sheet", "", ""},
      {"finishing/sheetsize", "Printing sheet size for imposition (with `fcb_pagesPerSpread` above 1)", "a width and a height with units, such as 320mm, 450mm (SRA3)", ""},
      {"finishing/sheetsinsigntr", "Sheets in each folded signature (with `fcb_pagesPerSpread` above 1)", "a whole number; 0 for one signature of all pages", "0"},
      {"finishing/foldcutmargin", "Margin left for folding and cutting between pages (with `fcb_pagesPerSpread` above 1)", "whole millimetres", "0"},
      {"finishing/inclsettings", "Embeds the configuration in the finished PDF", "", ""},
      {"finishing/extractinserts", "Writes insert pages as PDFs of their own", "", ""},
      {"finishing/extraxdvproc", "Runs the extra XDV processing before the PDF is made", "", ""},
      {"finishing/spotcolor", "The spot colour of the \"Spot\" output format", "", ""},
      {"finishing/spottolerance", "How near a colour's hue must be to become the spot colour", "percent of the colour circle", "1"},
      {"color/spotcolrange", "TeX only: the spot-colour tolerance", "", ""},
      {"header/ifshowbook", "Whether header references show the book name", "", ""},
      {"header/ifshowchapter", "Whether header references show the chapter (without it they name neither chapter nor verse)", "", ""},
      {"header/ifshowverse", "Shows verses in header references (without them a reference names the chapter); needs c_rangeShowChapter", "", ""},
      {"header/chvseparator", "Separator between chapter and verse in headers", "colon or period", ""},
      {"header/ifrhrule", "A rule under the header", "", ""},
      {"header/hdrleftside", "Column whose text the left header shows (diglot)", "Pri or Sec", ""},
      {"header/hdrleft", "Left header", "a header choice such as Reference Range, Page Number or -empty-", ""},
      {"header/hdrcenterside", "Column whose text the centre header shows (diglot)", "Pri or Sec", ""},
      {"header/hdrcenter", "Centre header", "a header choice", ""},
      {"header/hdrrightside", "Column whose text the right header shows (diglot)", "Pri or Sec", ""},
      {"header/hdrright", "Right header", "a header choice", ""},
      {"header/mirrorlayout", "Mirrors headers on even pages", "", ""},
      {"footer/ftrcenterside", "Column whose text the footer shows (diglot)", "Pri or Sec", ""},
      {"footer/ftrcenter", "Centre footer", "a header choice", ""},
      {"footer/ifftrtitlepagenum", "Prints the page number on title pages", "", ""},
      {"footer/ifprintconfigname", "Prints the configuration's name in the footer", "", ""},
      {"footer/noinkinmargin", "Keeps headers and footers inside the text block", "", ""},
      {"notes/frverseonly", "Footnote references show the verse only", "", ""},
      {"notes/includefootnotes", "Prints footnotes (off unless turned on)", "", ""},
      {"notes/fneachnewline", "Starts each footnote on a new line", "", ""},
      {"notes/fnoverride", "Replaces the books' own footnote callers", "", ""},
      {"notes/iffnautocallers", "Uses the callers of fncallers for footnotes", "", ""},
      {"notes/fncallers", "Footnote callers, in turn", "characters separated by commas", ""},
      {"notes/fnresetcallers", "Starts footnote callers again on each page", "", ""},
      {"notes/fnomitcaller", "Leaves the caller out of the footnote itself", "", ""},
      {"notes/includexrefs", "Prints cross-references (off unless turned on)", "", ""},
      {"notes/showextxrefs", "Shows the extended cross-references of the list", "", ""},
      {"notes/xreachnewline", "Starts each cross-reference on a new line", "", ""},
      {"notes/xroverride", "Replaces the books' own cross-reference callers", "", ""},
      {"notes/ifxrautocallers", "Uses the callers of xrcallers for cross-references (with `c_xrOverride`, which replaces every cross-reference's caller)", "", ""},
      {"notes/xrcallers", "Cross-reference callers, in turn", "characters separated by commas", ""},
      {"notes/xrresetcallers", "Starts cross-reference callers again on each page (shows with two or more cross-references with callers in a book)", "", ""},
      {"notes/xromitcaller", "Leaves the caller out of the cross-reference itself (acts on a cross-reference without a caller right after a verse number)", "", ""},
      {"notes/xrlocation", "Where cross-references go (xrpos repeats it)", "below, blend or centre", ""},
      {"notes/xrpos", "Where cross-references go", "below, blend or centre", ""},
      {"notes/xrcolside", "Side of the cross-reference column in one column (two columns have it between them); left when unset", "1 left, 2 right, 3 inner (the binding side) or 4 outer", ""},
      {"notes/xrcentrecolwidth", "Width of the centre cross-reference column", "points", "60"},
      {"notes/xrguttermargin", "Gap beside the centre column", "points", "2.0"},
      {"notes/xrcolrule", "A rule beside the centre column", "", ""},
      {"notes/xrcolbottom", "The centre column ends with the text", "", ""},
      {"notes/xrcolalign", "Aligns cross-references with their verses", "", ""},
      {"notes/ifxrexternalist", "Takes cross-references from a list instead of the books (the list `fcb_xRefExtListSource` names, a file of data/xrefs)", "", ""},
      {"notes/xrlistsource", "Which list the cross-references come from", "", ""},
      {"notes/xrextlistsource", "TeX only: the same list", "", ""},
      {"notes/xrfilterbooks", "Which books the listed references may point to", "all, pub (this publication), prj (the project), ot (the Old Testament) or nt (the New Testament)", "unset: all books"},
      {"notes/xrverseonly", "Cross-reference references show the verse only", "", ""},
      {"notes/addcolon", "Puts a colon after the caller", "", ""},
      {"notes/keepbookwithrefs", "Keeps the book name in references within the same book", "", ""},
      {"notes/glossaryfootnotes", "Turns glossary words into footnotes", "", ""},
      {"notes/fnpos", "Where footnotes go", "normal, column or endnote", ""},
      {"notes/columnnotes_", "TeX only: footnotes go in columns", "", ""},
      {"notes/endnotes_", "TeX only: footnotes are endnotes", "", ""},
      {"notes/iffootnoterule", "A rule above footnotes", "", ""},
      {"notes/ifxrefrule", "A rule above cross-references", "", ""},
      {"notes/ifstudynoterule", "A rule above study notes", "", ""},
      {"notes/abovenotespace", "Space above the footnote rule", "points", "0"},
      {"notes/belownoterulespace", "Space below the footnote rule", "points", "0"},
      {"notes/fnruleposn", "Position of the footnote rule (shows only when the rule is shorter than the text width)", "1 left, 2 right, 3 inner, 4 outer or 5 centre", ""},
      {"notes/fnruleindent", "Indent of the footnote rule", "millimetres", ""},
      {"notes/fnrulelength", "Length of the footnote rule", "percent of the text width", ""},
      {"notes/fnrulethick", "Thickness of the footnote rule", "points", ""},
      {"notes/abovexrefspace", "Space above the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote)", "points", ""},
      {"notes/belowxrefrulespace", "Space below the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote)", "points", ""},
      {"notes/xrruleposn", "Position of the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote) (shows only when the rule is shorter than the text width)", "1 left, 2 right, 3 inner, 4 outer or 5 centre", ""},
      {"notes/xrruleindent", "Indent of the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote) (shows only when the rule is shorter than the text width)", "millimetres", ""},
      {"notes/xrrulelength", "Length of the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote)", "percent of the text width", ""},
      {"notes/xrrulethick", "Thickness of the cross-reference rule (the rule over the notes at the foot takes these only when footnotes are endnotes: `r_fnpos` endnote)", "points", ""},
      {"notes/abovestudyspace", "Space above the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`)", "points", ""},
      {"notes/belowstudyrulespace", "Space below the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`)", "points", ""},
      {"notes/snruleposn", "Position of the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`) (shows only when the rule is shorter than the text width)", "1 left, 2 right, 3 inner, 4 outer or 5 centre", ""},
      {"notes/snruleindent", "Indent of the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`) (shows only when the rule is shorter than the text width)", "millimetres", ""},
      {"notes/snrulelength", "Length of the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`)", "percent of the text width", ""},
      {"notes/snrulethick", "Thickness of the study-note rule (study notes, `\\ef`, print with `c_extendedFnotes`)", "points", ""},
      {"notes/internotespace", "Least space between two cross-references of the centre column (r_xrpos centre) where the second is pushed down below the first", "points", ""},
      {"notes/horiznotespacemin", "Least space between notes on a line", "points", ""},
      {"notes/horiznotespacemax", "Most space between notes on a line", "points", ""},
      {"studynotes/includextfn", "Prints extended (study) notes", "", ""},
      {"studynotes/showcallers", "Shows study-note callers", "", ""},
      {"studynotes/colgutterfactor", "Gap between the two columns of study notes (they stand in two columns where the text does: c_doublecolumn, not in a diglot)", "millimetres", "4"},
      {"studynotes/ifverticalrule", "A rule between the two columns of study notes (they stand in two columns where the text does: c_doublecolumn, not in a diglot)", "", ""},
      {"studynotes/internote", "More space between study notes than between footnotes: beside each other on a line, or between them where each starts a new line (c_fneachnewline)", "points", "0.0"},
      {"studynotes/colgutteroffset", "Moves the rule between the two columns of study notes to the right (left when negative); needs c_ef_verticalrule", "millimetres", "0.0"},
      {"studynotes/includesidebar", "Prints sidebars", "", ""},
      {"studynotes/kstinclquestions", "Prints the host's checking questions as notes", "", ""},
      {"studynotes/kstoverview", "Includes the overview questions", "", ""},
      {"studynotes/kstnumbered", "Numbers the questions", "", ""},
      {"studynotes/kstshowrefs", "Shows the questions' references", "", ""},
      {"studynotes/kstlangtag", "Language of the questions", "a language tag such as en-US", "the host project's language"},
      {"studynotes/filtercats", "Prints only the note categories chosen", "", ""},
      {"snippets/fancyintro", "Sets book introduction outlines in a table", "", ""},
      {"snippets/pdfoutput", "Output format of the PDF", "Screen, Digital, CMYK, Transparent, Gray or Spot", ""},
      {"snippets/diglot", "TeX only: the print is a diglot", "", ""},
      {"snippets/fancyborders", "TeX only: decorations are on", "", ""},
      {"viewer/findunbalanced", "The report looks for unbalanced columns", "", ""},
      {"viewer/findcollisions", "The report looks for text that collides", "", ""},
      {"viewer/findwhitespace", "The report looks for wide spaces", "", ""},
      {"viewer/findrivers", "The report looks for rivers of white space", "", ""},
      {"viewer/spacetoobig", "How wide a space counts as too wide", "ems", ""},
      {"thumbtabs/ifthumbtabs", "Prints thumb tabs on the outer edge", "", ""},
      {"thumbtabs/numtabs", "Number of thumb tabs down the page", "a whole number", ""},
      {"thumbtabs/length", "Length of a thumb tab (with `c_thumbtabs`)", "millimetres", ""},
      {"thumbtabs/height", "Height of a thumb tab (with `c_thumbtabs`)", "millimetres", ""},
      {"thumbtabs/background", "Colour of the thumb tabs", "", ""},
      {"thumbtabs/rotate", "Turns the tab text (with `c_thumbtabs`)", "", ""},
      {"thumbtabs/tabsoddonly", "Thumb tabs on odd pages only (with `c_thumbtabs`)", "", ""},
      {"thumbtabs/rotatetype", "Direction of the turned tab text", "", ""},
      {"thumbtabs/thumbtextmkr", "Text of the tabs", "toc3 (book abbreviation) or zthumbtab", ""},
      {"thumbtabs/restart", "Starts the tabs again at the top for each group", "", ""},
      {"thumbtabs/groups", "Groups of books that share a tab position", "book codes", ""},
      {"scripts/mymr/syllables", "Myanmar: breaks lines between syllables", "", ""},
      {"scripts/arab/lrcolon", "Arabic: references read left to right", "", ""},
      {"scripts/indic/syllables", "Indic scripts: breaks lines between syllables", "", ""},
      {"scripts/indic/showhyphen", "Indic scripts: shows a hyphen at syllable breaks", "", ""},
      {"scripts/cjk/grid", "CJK: sets characters on a grid", "", ""},
      {"scripts/cjk/halfpunc", "CJK: half-width punctuation", "", ""},
      {"strongsndx/showintext", "Prints Strong's numbers in the text (with `c_useXrefList` and a Strong's source in `fcb_xRefExtListSource`)", "", ""},
      {"strongsndx/showall", "Marks every word that has a Strong's number (with `c_strongsShowInText`)", "", ""},
      {"strongsndx/shownums", "Shows the numbers themselves (in cross-references from a Strong's list)", "", ""},
      {"strongsndx/showhebrew", "The index has Hebrew entries", "", ""},
      {"strongsndx/showgreek", "The index has Greek entries", "", ""},
      {"strongsndx/showindex", "Makes the Strong's index book", "", ""},
      {"strongsndx/sourcelang", "The index shows the source-language word", "", ""},
      {"strongsndx/transliterate", "The index shows a transliteration", "", ""},
      {"strongsndx/renderings", "The index shows the project's renderings", "", ""},
      {"strongsndx/definitions", "The index shows definitions", "", ""},
      {"strongsndx/keyvrsrefs", "The index shows key verse references", "", ""},
      {"strongsndx/fallbackprj", "Project whose renderings fill the gaps", "", ""},
      {"strongsndx/majorlang", "Language of the definitions", "", ""},
      {"strongsndx/nocomments", "Leaves out comments in renderings", "", ""},
      {"strongsndx/wildcards", "How wildcards in renderings are shown", "keep, remove or hyphen", ""},
      {"strongsndx/raglines", "Ragged lines in the index", "a whole number", ""},
      {"strongsndx/ndxbookid", "Book code the index is written as", "a book code such as XXA", "XXA"},
      {"strongsndx/twocols", "Sets the index in two columns", "", ""},
      {"strongsndx/openineditor", "The window opens the index after making it", "", ""},
      {"import/impsource", "Source of a settings import", "config or pdf", ""},
      {"import/impsourcepdf", "PDF to import settings from", "", ""},
      {"import/project", "Project to import settings from", "", ""},
      {"import/config", "Configuration to import settings from", "", ""},
      {"import/imptarget", "Where an import goes", "prjcfg or folder", ""},
      {"import/imptgtfolder", "Folder an import goes to", "", ""},
      {"import/tgtproject", "Project an import goes to", "", ""},
      {"import/tgtconfig", "Configuration an import goes to", "", ""},
      {"import/everything", "Imports every setting", "", ""},
      {"import/layout", "Imports the layout settings", "", ""},
      {"import/fontsscript", "Imports the font and script settings", "", ""},
      {"import/styles", "Imports the styles", "", ""},
      {"import/overrideAllstyles", "Imported styles replace all of yours", "", ""},
      {"import/pictures", "Imports the picture list", "", ""},
      {"import/addnewpics", "Adds pictures that are new", "", ""},
      {"import/deloldpics", "Removes pictures the source lacks", "", ""},
      {"import/imppics", "How pictures are imported", "entire or elements", ""},
      {"import/captions", "Imports picture captions", "", ""},
      {"import/sizeposn", "Imports picture sizes and positions", "", ""},
      {"import/copyright", "Imports picture copyrights", "", ""},
      {"import/other", "Imports the other categories ticked below", "", ""},
      {"import/body", "Imports the body settings", "", ""},
      {"import/notesrefs", "Imports the notes and references settings", "", ""},
      {"import/headerfooter", "Imports the header and footer settings", "", ""},
      {"import/tabsborders", "Imports the thumb tab settings", "", ""},
      {"import/advanced", "Imports the advanced settings", "", ""},
      {"import/frontmatter", "Imports the front matter", "", ""},
      {"import/overwitefrtmatter", "The imported front matter replaces yours", "", ""},
      {"import/cover", "Imports the cover settings", "", ""},
  };
  // The vector is const and lives until the program ends, so references and pointers to its rows
  // stay good; helpIndex stores such pointers and settingHelp hands them out.
  return rows;
}

// Gives settingHelp its look-up by key, so that the page, which asks for a row per entry, does not
// walk helpRows each time. The map holds pointers into helpRows and no rows of its own; a change
// to a row's text therefore needs no change here.
const std::map<std::string_view, const SettingHelp*>& helpIndex() {
  // The lambda runs once, at the first call; later calls get the finished map, and the language
  // makes other threads wait while it is built. It calls helpRows inside, so the rows are complete
  // before the index is and, since statics are destroyed in reverse order, they also outlive it.
  static const std::map<std::string_view, const SettingHelp*> index = [] {
    std::map<std::string_view, const SettingHelp*> m;
    // When a key occurs twice, emplace keeps the entry already there, so the earlier row is the
    // one shown and the later one is passed over without a message. The loop variable must stay a
    // reference: &row has to point into the static vector, while a copy would be gone at the end
    // of its turn.
    for (const auto& row : helpRows()) m.emplace(row.key, &row);
    return m;
  }();
  return index;
}

// Whether `-D <id>=<value>` sets what the print reads: ids of the value
// store that the user may give.  Path settings are kept in the model's path
// fields, which -D does not reach; internal and computed ids are the
// program's own.
bool definable(const ModelInfo& e) {
  // A key without a widget id has nothing that -D could name. The test must come first, because
  // the next line reads the optional, which is undefined when it is empty.
  if (!e.widget) return false;
  std::string_view wid = *e.widget;
  // Four spellings keep an id from the user: a leading "_", "+" or "l_", or a trailing "_". So
  // "s_fontsize" goes on to the path test, while an id such as "l_name" or "c_name_" ends here.
  // The tests look at the widget id and not at the key; a key that itself ends in "_" is sorted
  // out by saved(), which settingsPage asks before it calls this function.
  if (wid.starts_with("_") || wid.starts_with("+") || wid.starts_with("l_") || wid.ends_with("_")) return false;
  // Path settings are recognised by their key, as in isPath, since _attributes is compared with
  // texname and not with the widget id. The result is true when no path attribute has this key;
  // the page then prints the id in its "-D" column, and otherwise a dash.
  return std::none_of(ViewModel::_attributes.begin(), ViewModel::_attributes.end(),
                      [&](const ViewModel::PathAttribute& a) { return a.key == e.texname; });
}

// Tells whether the view model keeps this setting among its path fields. It is the same comparison
// as in definable, turned round, so the two must go on using the same list and the same field: the
// page promises that a setting of the kind "file path" has no -D, and the kind comes from here.
bool isPath(const ModelInfo& e) {
  return std::any_of(ViewModel::_attributes.begin(), ViewModel::_attributes.end(),
                     [&](const ViewModel::PathAttribute& a) { return a.key == e.texname; });
}

// A cell of a Markdown table: "|" escaped, never empty.
std::string cell(std::string_view t) {
  // The text is copied byte by byte, which is harmless for the UTF-8 in the help rows ("µm",
  // "g/m²"), because the byte of "|" does not occur inside a longer character. Line breaks are
  // copied as they are, so a text for a cell must be a single line or it would end the table row
  // early.
  std::string out;
  for (char c : t) {
    // Markdown ends a cell at a bare "|", even in the middle of a word. A font such as "DejaVu
    // Serif|Regular|false|false|" holds four bars and would spread over several columns; with a
    // backslash before each of the four it stays one cell and still reads the same on the page.
    if (c == '|') out += '\\';
    out += c;
  }
  return out.empty() ? "" : out;
}

// Wraps a text in backquotes, so that Markdown shows it in code type and leaves characters such as
// "_" in "c_cropmarks" alone. The text itself is not changed: it must hold no backquote, which
// would end the code early. Used for ids, options, keys and initial values; running text goes
// through cell instead.
std::string code(std::string_view t) {
  std::string out;
  // Room for the text and its two backquotes, so the appends below need no further allocation:
  // "c_cropmarks" has 11 characters and gives a string of 13.
  out.reserve(t.size() + 2);
  out += '`';
  out.append(t);
  out += '`';
  return out;
}

// The opening words by which settingsPage recognises a help text about a value for TeX. They are
// compared letter for letter, blank included, and their length (10) is what is cut off the text
// there. A row written "Tex only:" or without the blank after the colon would not be recognised
// and would keep its text unchanged, so change this and the rows together.
constexpr std::string_view TexOnly = "TeX only: ";

// The initial value of the entry's widget, or null.
const InitialValue* initialValueOf(const ModelInfo& e) {
  // Initial values are listed by widget id, so a key without one cannot have an initial value.
  // This also guards the dereference in the loop.
  if (!e.widget) return nullptr;
  // A plain walk that ends at the first match; keys that share a widget id therefore share the
  // initial value too. The loop variable must be a reference, because its address is returned: the
  // caller gets a pointer into the list itself and must not free it.
  for (const auto& v : initialValues())
    if (v.widget == *e.widget) return &v;
  return nullptr;
}

// The first saved key before `e` in the map with the same widget id, or null.
const ModelInfo* firstWithWidget(const ModelInfo& e) {
  // Walks the key map from its start and gives up on reaching the entry itself, so the answer is
  // an earlier key or null. The first of several keys with one widget id thus gets null and counts
  // as the original, and the later ones get that first key, not merely the one before them.
  for (const auto& other : ModelMap::table()) {
    // Entries are told apart by address, not by key. The argument must therefore be an element of
    // ModelMap::table() itself: a copy would not stop the walk, and the function could then return
    // a later key or the entry's own original. settingsPage keeps to this by looping over the
    // table by reference.
    if (&other == &e) return nullptr;
    // Two empty optionals compare equal, so without saved() two keys that both lack a widget id
    // would count as sharing one. saved() demands an id, which rules that out, and it also leaves
    // out keys ending in "_", so the key returned is one that the reader can find in the file.
    if (other.saved() && other.widget == e.widget) return &other;
  }
  return nullptr;
}

// What a configuration that leaves the setting out gives: its initial
// value, else what the help row says, else off or unset.
std::string settingDefault(const ModelInfo& e, const SettingHelp* h) {
  // The initial value goes before the help row's default, because a configuration starts from it.
  // A row's default is thus used where the program sets no initial value, and editing it has no
  // effect on the page for a setting that has one. The test is on the pointer, so an initial value
  // with an empty text still counts and is returned as it is.
  if (const InitialValue* v = initialValueOf(e)) return v->text;
  // The row's words are taken as they stand, so they may be a value or a remark: "12" for
  // config/displayfontsize, but "the host project's language" for studynotes/kstlangtag. The row
  // may be missing, hence the test of the pointer before its text is looked at.
  if (h && !h->dflt.empty()) return std::string(h->dflt);
  // An entry without a widget id becomes the empty id, which has no prefix and so ends at "unset"
  // below instead of reading an empty optional.
  std::string_view wid = e.widget.value_or("");
  // Check boxes and the members of a radio group are booleans, and a boolean that nobody has set
  // is off. The same pair of tests decides "true or false" in settingKind, so a setting shown with
  // that kind and no other default gets "false" here; keep the two in step.
  if (wid.starts_with("c_") || radioMember(wid)) return "false";
  return "unset";
}

// The fixed first part of the page, written by hand. The raw string needs its own delimiter "md"
// because the text holds a closing bracket followed by a quote, as in "(SRA3)" in the crop-mark
// example, which would end an undelimited one. Ids, options and defaults named in it are not taken
// from the key map, so a change there must be repeated here. The names under "Kinds of value" have
// to match the words settingKind returns, and the account of defaults has to match settingDefault.
const char* const Intro = R"md(# Settings

<!-- Made from the program's key map by scripts/settings_doc.sh; a test keeps
     it up to date. Edit vellumix/model/modelmap_help.cpp, not this page. -->

Every setting of a configuration, as the program knows it: where it lives in
`vellumix.cfg`, the id that `-D` takes, its kind and values, its default
(what a configuration that leaves it out gives) and what it does.

## Where the settings live and how to change one

- A configuration is the file `vellumix.cfg` in
  `<project>/shared/vellumix/<configuration>/` (the configuration is
  "Default" unless `-c` names another). It is an INI file: a setting is a
  line `option = value` under its `[section]`; booleans are `true` and
  `false`. A setting the file leaves out keeps its initial value (below);
  one without an initial value is unset. The tables' "default" column
  gives the initial value, or what leaving the setting unset gives.
- To change a setting for good, edit or add its line, for example
  `fontfactor = 11` under `[paper]`.
- To change it for one run, give its id to `-D`:
  `vellumix -P -p <projects> <project> -D s_fontsize=11` (repeat `-D` for
  more; quote a value with blanks: `-D "ecb_pagesize=5.5in, 8.5in"`). A `-D`
  value is not saved. Path settings (the kind "file path") have no `-D`:
  set them in the file. In a diglot or polyglot print, `-D` reaches the
  primary text's column only: the other columns keep their own
  configurations' settings (font size, hyphenation and the rest).
- The file holds the same value as `-D`: `fontfactor = 11` is a body font
  of 11 points, the same as `-D s_fontsize=11`.
- A setting that cannot work (a page size of 0 or beyond what XeTeX can set,
  a font size or line spacing of 0, any length beyond 16383.99 pt, a side
  margin of 0, a font too large for a line of a few words (6 ems) in its
  column, paragraph indents that leave a column less than that, a number
  setting that is no number, a value holding NUL bytes, a text with a line
  longer than 100,000 bytes) stops the print before typesetting with
  `<label> (<section>/<option>, -D <id>): <what is wrong>` and result 5,
  the label as the tables below give it.
- A line of the file that sets nothing (a misspelt option or section, an
  option under the wrong section) is ignored and named once when the
  configuration opens, with its file and line and the setting it may have
  meant: `[paper] fontfactr: no such setting; did you mean fontfactor?`.
- `c_useModsTex` or `c_usePreModsTex` on while the configuration folder
  lacks `vellumix-mods.tex` or `vellumix-premods.tex` stops it the same
  way, naming the missing file.

## For press

| what | `-D` id | in `vellumix.cfg` | values |
|---|---|---|---|
| colours for press (CMYK, PDF/X) | `fcb_outputFormat` | `[snippets]` `pdfoutput` | `CMYK` (press), `Gray`, `Spot` (one ink: `col_spotColor`), `Transparent`, `Digital`, `Screen` (default) |
| imposition: pages on each side of a sheet | `fcb_pagesPerSpread` | `[finishing]` `pgsperspread` | `1` (no imposition, default), `2`, `4`, `8` |
| sheet size | `ecb_sheetSize` | `[finishing]` `sheetsize` | width, height and a name: `320mm, 450mm (SRA3)`; default `210mm, 297mm (A4)` |
| sheets in each signature | `s_sheetsPerSignature` | `[finishing]` `sheetsinsigntr` | a whole number; `0` (default) folds all pages as one signature |
| fold and cut margin | `s_foldCutMargin` | `[finishing]` `foldcutmargin` | whole millimetres between pages, default `0` |
| fold before cutting | `c_foldFirst` | `[finishing]` `foldfirst` | `true` or `false` |
| crop marks | `c_cropmarks` | `[paper]` `cropmarks` | `true` or `false` |
| configuration inside the PDF | `c_inclSettingsInPDF` | `[finishing]` `inclsettings` | `true` or `false` |

The finished PDF is written beside the job's PDF and named after the first
step that changed it: `<name>_cmyk.pdf` for CMYK, `<name>_4up.pdf` for an
imposition without a colour change; crop marks or embedded settings alone
keep the job PDF's name (the PDF as XeTeX made it moves into the print
folder as `<name>.prepress.pdf`). A sheet must hold its pages with the fold
margin between them; with one that is too small the run ends with result 3,
names the smallest sheet that would do and leaves the PDF unimposed.
Crop marks: on an imposed print
they are drawn at each page's outer corners on the sheet, as large as the
room beside the pages allows (up to 18 pt; none when the pages fill the
sheet); on a print that is not imposed every page grows by 36 pt on each
side and the marks are drawn at its corners. For example, a CMYK print of
A5 pages, four on each side of an SRA3 sheet, with crop marks:

    vellumix -P -p <projects> <project> -D fcb_outputFormat=CMYK \
      -D fcb_pagesPerSpread=4 -D "ecb_sheetSize=320mm, 450mm (SRA3)" \
      -D c_cropmarks=true

## What a proof leaves out

Footnotes, cross-references and pictures are printed only when the
configuration turns them on: a configuration that does not mention them
gives a proof of the bare text. Turn them on with
`-D c_includeFootnotes=true -D c_includeXrefs=true -D c_includeillustrations=true`
for one run, or in the file:

    [notes]
    includefootnotes = true
    includexrefs = true
    [document]
    ifinclfigs = true

A picture whose file is not found, cannot be read to its end (a file cut
short), or has more than 200 million pixels (more than any page can use:
an A4 page at 1200 dpi has 139 million) is left out; the run names it with
the reason, and the report lists it among the missing pictures.

## Kinds of value

- true or false: `true` or `false`.
- number: a decimal number such as `12` or `10.5`, in the unit the table gives.
- text, choice: the text as written; a choice takes one of the values listed.
- font: `Family|Style|false|false|`, such as `DejaVu Serif|Regular|false|false|`.
- colour: `rgb(r,g,b)` with whole numbers from 0 to 255.
- file path: a path that may begin with `${prjdir}` (the project folder),
  `${settingsdir}` (the configuration folder), `${workingdir}` (the print
  folder) or `${pdfassets}` (the program's PDF assets).
)md";

}  // namespace

// Looks a help row up by its full key and returns null when there is none; the row belongs to the
// static table and must not be freed. The comparison is exact, unlike ModelMap's look-up, which
// ignores case in the option: "config/updatePDF" finds its row and "config/updatepdf" does not.
// Pass the entry's texname, as settingsPage does, and not section and option() joined, since
// option() is in lower case.
const SettingHelp* settingHelp(std::string_view key) {
  auto it = helpIndex().find(key);
  return it == helpIndex().end() ? nullptr : it->second;
}

// Names the kind of a setting in the words of the page, from the widget id's prefix, with the
// row's values added where they help. The order of the tests carries meaning: missing id first,
// then path settings, then booleans, then the other prefixes, and the first test that fits
// decides. The help row may be null; the kind then stands alone.
std::string settingKind(const ModelInfo& e, const SettingHelp* h) {
  // A missing row is treated like a row without values, so the code below needs no further test
  // for null.
  std::string_view values = h ? h->values : std::string_view();
  // Joins kind and values: for config/displayfontsize, if its id begins with "s_", "number" and
  // "points, 6 to 48" give "number: points, 6 to 48", and with empty values the result is plain
  // "number". Kinds returned without this helper, such as "font" or "true or false", ignore
  // whatever the row says under values, so do not put anything there that the reader must know.
  auto with = [&](std::string kind) { return values.empty() ? kind : kind + ": " + std::string(values); };
  // No widget id means that the value is made for TeX and has no place in the view model. It has
  // to be settled before the id is read on the next line.
  if (!e.widget) return "computed";
  std::string_view wid = *e.widget;
  // Path settings are known by their key, so this comes before the prefix tests: whatever prefix
  // the id has, the page calls the setting a file path, in line with the missing -D id that
  // definable causes.
  if (isPath(e)) return "file path";
  // A radio member has an id of the form "r_<group>_<member>" and is a boolean, while the group
  // itself, such as "r_fnpos", is a choice. Both begin with "r_", so the members must be caught
  // here before the next line; in the other order they would be shown as choices.
  if (wid.starts_with("c_") || radioMember(wid)) return "true or false";
  // Members of the group are already gone, so what is left with "r_" is the group's value, for
  // example "r_xrpos", whose row lists "below, blend or centre".
  if (wid.starts_with("r_")) return with("choice");
  // The row's values give the unit or range here: poly/fraction has "percent",
  // document/keepversions has "a whole number". The intro tells the reader that the unit of a
  // number stands in the table, so a numeric setting whose row leaves values empty is shown
  // without one.
  if (wid.starts_with("s_")) return with("number");
  // The three prefixes need a test each, since "txbf_" does not begin with "t_". An "ecb_" id
  // counts as text although the row may name values, because the text is taken as written:
  // ecb_pagesize accepts "5.5in, 8.5in" as well as a size with a name.
  if (wid.starts_with("t_") || wid.starts_with("txbf_") || wid.starts_with("ecb_")) return with("text");
  // In contrast to "ecb_" above, the values of an "fcb_" id are shown as a choice, as for
  // fcb_outputFormat with "Screen, Digital, CMYK, Transparent, Gray or Spot".
  if (wid.starts_with("fcb_")) return with("choice");
  if (wid.starts_with("bl_")) return "font";
  // "col_" does not begin with "c_", so a colour such as "col_spotColor" has passed the boolean
  // test above and arrives here. The form of the value is the same for all colours and stands once
  // in the intro, which is why the row's values are not added.
  if (wid.starts_with("col_")) return "colour";
  // Catches ids of buttons that are not among the path attributes, which isPath has already
  // answered; both give the same words.
  if (wid.starts_with("btn_")) return "file path";
  // What is left has none of the known prefixes, for example an id that begins with "_" or "l_". A
  // new prefix also ends up here until it gets a test of its own above, and settingDefault then
  // gives "unset" for it unless an initial value or the row says otherwise.
  return with("set by the program");
}

// Builds the complete Markdown page as one string and writes no file. It puts together the
// hand-written intro, the table of initial values, one table for each section of the configuration
// file, and last the keys that the file does not hold. saved() divides the key map between the
// last two parts, so an entry appears in exactly one of them. The text depends on the static
// tables alone; since the page says that a test keeps it up to date, a change to a row, a heading
// or a helper here calls for making the page again with the script it names.
std::string settingsPage() {
  // A reference to the one table of the process, not a copy. firstWithWidget compares addresses
  // with the entries of that same table, so the loops below have to run over it directly.
  const ModelMap& map = ModelMap::table();
  std::string page = Intro;
  // The intro ends with a single line break, so the one at the start here makes the blank line
  // that sets the heading apart. The head of the table names three columns, and the row of dashes
  // must have the same number, or Markdown does not take the lines for a table.
  page += "\n## Initial values\n\nA configuration starts from these: a project without a configuration, a\n"
          "configuration made with `-c` from them, and a reset. Lines of the file replace them.\n\n"
          "| `-D` id | in `vellumix.cfg` | initial value |\n|---|---|---|\n";
  // Rows follow the order of initialValues(), not that of the key map. An id that no saved key
  // uses still gets its row, with an empty middle cell.
  for (const auto& v : initialValues()) {
    std::string where;
    // Several keys may share the id, so the matches are collected and joined with ", ", the comma
    // being left out before the first. The text is section, "/" and option(), which is the form in
    // the file: a key spelt "config/updatePDF" is shown as config/updatepdf. For the id s_fontsize
    // the cell holds paper/fontfactor, the option that the intro pairs with it.
    for (const auto& e : map)
      if (e.saved() && e.widget == v.widget) where += (where.empty() ? "" : ", ") + code(std::string(e.section()) + "/" + e.option());
    // Three cells, as the head above promises; a fourth column would have to be added in both
    // places.
    page += "| " + code(v.widget) + " | " + where + " | " + code(v.text) + " |\n";
  }
  // The remark on shared ids explains rows further down in which the same id stands beside more
  // than one option; such a repeat is what firstWithWidget looks for.
  page += "\n## Every setting\n\nBy section of `vellumix.cfg`, in the program's order. A `-D` id shared by\n"
          "several options sets them all.\n";
  // The views point into the keys of the static table, so they stay valid for the whole function
  // and no copies are needed.
  std::vector<std::string_view> sections;
  // Collects the sections in the order in which the key map first names them, which a sorted set
  // would lose: paper comes after project here, not before it. The search through the vector keeps
  // a section from being listed twice. Testing saved() first means that a section gets a heading
  // only if the file holds at least one of its options, and that keys without a section, such as
  // "date_", which end in "_", do not produce an empty heading.
  for (const auto& e : map)
    if (e.saved() && std::find(sections.begin(), sections.end(), e.section()) == sections.end())
      sections.push_back(e.section());
  // One heading and one table per section. The table's head is repeated for each, because a
  // Markdown table ends at the blank line before the next heading.
  for (std::string_view section : sections) {
    page += "\n### [" + std::string(section) + "]\n\n";
    // Five columns, which the row built at the end of the inner loop has to fill in the same
    // order: option, id, kind with values, default, description.
    page += "| option | `-D` id | kind and values | default | what it does |\n|---|---|---|---|---|\n";
    // Goes through the whole key map again for each section. That is more work than one pass but
    // it gathers the options of a section even when the map does not keep them side by side, and
    // it leaves them in table order.
    for (const auto& e : map) {
      // The same saved() test as in the collecting loop above; if the two differed, a section
      // could get a heading with an empty table or an option could be missing from the page. The
      // section is compared exactly, with case.
      if (!e.saved() || e.section() != section) continue;
      // Null when the key has no help row. The entry is then still listed, with the kind and
      // default that follow from its id and an empty description, so settingKind, settingDefault
      // and the next line all have to cope with null.
      const SettingHelp* h = settingHelp(e.texname);
      // A copy of its own, because the next step may rewrite the text and the row is shared and
      // const.
      std::string what(h ? h->what : "");
      // A key in this table can stand in the file, so a text opening with "TeX only" would mislead
      // when the key merely repeats the value of an earlier one. Suppose snippets/diglot shares
      // its id with document/ifdiglot: "TeX only: the print is a diglot" becomes "Repeats
      // document/ifdiglot for TeX: the print is a diglot", the first key being set in code type.
      // Both conditions are needed: a repeat described in other words, or a text for TeX without
      // an earlier partner, keeps the row's wording.
      if (const ModelInfo* first = firstWithWidget(e); first && what.starts_with(TexOnly))
        what = "Repeats " + code(first->texname) + " for TeX: " + what.substr(TexOnly.size());
      // The id is shown when -D can set it, and a dash otherwise, so definable decides what the
      // reader may try. Kind, default and description pass through cell because they come from
      // values and free text and may hold a bar, as a font default does; code gives the option and
      // the id their code type. The row must end with a line break, or the next one would run on
      // in the same line.
      page += "| " + code(e.option()) + " | " + (definable(e) ? code(*e.widget) : std::string("—")) + " | " +
              cell(settingKind(e, h)) + " | " + cell(settingDefault(e, h)) + " | " + cell(what) + " |\n";
    }
  }
  // From here on come the entries that the loops above left out. They have no section heading of
  // their own, since there is no line in the file to look for.
  page += "\n### Values made for the typesetting only\n\nNever in `vellumix.cfg`: the job computes them from the setting named.\n\n";
  // Three columns again, with the widget id under "from": it names the setting that the value is
  // computed from, where there is one.
  page += "| key | from | what it is |\n|---|---|---|\n";
  for (const auto& e : map) {
    // saved() is false for two reasons, no widget id or a key ending in "_". Entries of the second
    // sort may well have an id, as the test for a widget in the row below allows for.
    if (e.saved()) continue;
    const SettingHelp* h = settingHelp(e.texname);
    // The key is printed as texname holds it, because it is the name in the job settings; option()
    // would put a key such as "date_" through the lower-casing meant for the file and drop the
    // section of "notes/endnotes_". An entry without a widget id shows a dash, for it comes from
    // no single setting. The description keeps its "TeX only: " opening, which is true of these
    // keys, and is empty when the key has no help row.
    page += "| " + code(e.texname) + " | " + (e.widget ? code(*e.widget) : std::string("—")) + " | " +
            cell(h ? h->what : "") + " |\n";
  }
  // The text ends with a line break after the last table row. A caller that compares it with a
  // stored page must count that break too.
  return page;
}

}  // namespace vellumix
