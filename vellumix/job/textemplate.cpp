// The job's TeX file (textemplate.h).
#include "vellumix/job/textemplate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/snippets.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/texpert.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_paths.h"
#include "vellumix/services/utils_search.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Messages are logged under "vellumix.texmodel", so a level set for that name governs this code.
markweft::Logger& logger() { return markweft::getLogger("vellumix.texmodel"); }

using Lines = std::vector<std::string>;

// `from` must not be `to` itself: inserting a vector's own range into it is undefined.
void append(Lines& to, const Lines& from) { to.insert(to.end(), from.begin(), from.end()); }

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::ranges::find(list, s) != list.end();
}

// `form` with its "{}" replaced by `name`.
std::string formLine(std::string_view form, const std::string& name) {
  // Only the first "{}" is replaced, and the search finds the inner pair of doubled braces:
  // "\lmoxfile{{}}" with "a.usfm" becomes "\lmoxfile{a.usfm}". A form without "{}" comes back
  // unchanged.
  std::string s(form);
  if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, name);
  return s;
}

// A list setting's items ("project/bookids", "project/books"); an empty
// item is a job without a file.
std::vector<std::string> listOf(const TexModel& model, std::string_view key) {
  // The setting may hold a real list or one text with an item per line. An empty text gives an
  // empty list, not a list with one empty item.
  auto v = model.get(key);
  if (auto l = v.list()) return *l;
  if (auto t = v.text(); t && !t->empty()) return markweft::split(*t, "\n");
  return {};
}

// The section introductions: the id and the inclusive range of host book
// numbers before whose first printed book it goes, in the order tried.
struct BookInsert {
  std::string_view first, last, id;
};
// Ranges overlap, and the wider ones stand before those inside them, so a book that opens several
// gets the outer introduction first: GEN takes intbible, intot and intpent, in that order.
// Reordering rows changes the printed order.
constexpr std::array<BookInsert, 11> _bookinserts = {{
    {"GEN", "REV", "intbible"},
    {"GEN", "MAL", "intot"},
    {"GEN", "DEU", "intpent"},
    {"JOS", "EST", "inthistory"},
    {"JOB", "SNG", "intpoetry"},
    {"ISA", "MAL", "intprophesy"},
    {"TOB", "LAO", "intdc"},
    {"MAT", "REV", "intnt"},
    {"MAT", "JHN", "intgospels"},
    {"ROM", "PHM", "intepistles"},
    {"HEB", "REV", "intletters"},
}};

int hostBookNumber(std::string_view bk) {
  // An unknown code counts as 200, past the end of the ranges as long as the known numbers stay
  // below that, so such a book brings in no introduction.
  auto n = booknumbers().getptr(std::string(bk));
  return n ? *n : 200;
}

// ---- the directives ----

Lines bookList(TexModel& model, const AsTexOptions& opts, const std::vector<std::string>& serialBooks) {
  std::string docdir = model.text("/lmoxdocpath");
  // Written with forward slashes on every platform, since a backslash would begin a TeX command.
  // When no relative path can be made, the folder is written as given.
  std::string rel =
      fs::path(physicalRelpath(opts.filedir, docdir.empty() ? "." : docdir).value_or(opts.filedir)).generic_string();
  Lines out = {"\\LmoxFilePath={" + rel + "/}"};
  std::vector<std::string> bookids = listOf(model, "project/bookids");
  std::vector<std::string> books = listOf(model, "project/books");
  // `scripture` starts as false, so a switch is written when the kind of book changes and front
  // matter at the start needs none. `pageReset` lets the page number be set once, before the first
  // scripture book.
  bool scripture = false, pageReset = false;
  for (std::size_t i = 0; i < bookids.size(); ++i) {
    const std::string& b = bookids[i];
    // The two lists run in parallel by position. Skipping an entry must not shift the index,
    // because _dolmoxfile uses the same `i` to find the file in the other columns' lists.
    if (i >= books.size() || books[i].empty()) continue;
    std::string f = books[i];
    if (!opts.extra.empty()) {
      auto dot = f.find('.');
      // The extra text goes in before the first dot: "41MAT.usfm" with "-x" becomes
      // "41MAT-x.usfm". A name without a dot gets it at the end.
      f.insert(dot == std::string::npos ? f.size() : dot, opts.extra);
    }
    bool isScripture = !contains(nonScriptureBooks(), b);
    if (isScripture != scripture) {
      scripture = isScripture;
      out.push_back(std::string("\\scripturebook") + (scripture ? "true" : "false"));
    }
    if (model.asBool("project/sectintros")) {
      // This call also records the introductions as placed, so it must run in print order: the
      // first printed book of a range is the one that gets it.
      auto ids = _getinsertname(model, b);
      if (!ids.empty()) {
        if (!opts.diglots) out.emplace_back("\\diglotfalse");
        std::string form = model.asBool("project/periphpagebreak") ? "\\intropages{{}}"
                                                                    : "\\prepusfm\\zgetperiph|{}\\*\\unprepusfm";
        // No index is passed because an introduction has no place in the book list; _dolmoxfile
        // then writes its line once, with nothing for the other columns.
        for (const std::string& id : ids) append(out, _dolmoxfile(model, id, opts.diglots, form, {}, std::nullopt));
        if (opts.diglots) out.emplace_back("\\diglottrue");
      }
    }
    Lines before;
    // Collected apart from `out` because _dolmoxfile decides where these lines go: directly before
    // the file line, or, with columns, before the files of the other columns.
    if (i + 1 == bookids.size()) {
      before.emplace_back("\\lastlmoxfiletrue");
      if (model.text("project/ifcolophon").empty() && model.text("project/pgbreakcolophon") != "%")
        before.emplace_back("\\endbooknoejecttrue");
    }
    if (isScripture && !pageReset) {
      // \pagebreak runs only when the page already holds something. The name \need@oddpage can be
      // read only while @ has category code 11, a letter; the same line sets it back to 12.
      if (!model.asBool("document/noblankpage")) {
        out.emplace_back("\\par\\ifdim\\pagetotal>0pt \\pagebreak\\fi");
        out.emplace_back("\\catcode`\\@=11 \\need@oddpage{\\emptyoutput}\\catcode`\\@=12");
      }
      // \edef stores the number as it is now, so this line has to precede the one that may change
      // \pageno.
      out.emplace_back("\\edef\\oldpageno{\\the\\pageno}% Just in case the user wants it");
      // The start number is applied only when the count is still below 1; front matter that has
      // already counted to 1 or more keeps its numbering.
      out.push_back("\\ifnum\\pageno<1 \\pageno=" + model.text("document/startpagenum") + "\\fi");
      pageReset = true;
    }
    bool dig = opts.diglots && contains(serialBooks, b);
    Lines lines = _dolmoxfile(model, f, dig, "\\lmoxfile{{}}", before, i);
    if (contains(oneChbooks(), b) && !model.asBool("document/ifshow1chbooknum") &&
        model.text("document/ifshowchapternums") == "%") {
      out.emplace_back("\\OneChapBooktrue");
      append(out, lines);
      out.emplace_back("\\OneChapBookfalse");
    } else if (model.asBool("document/diffcolayout") &&
               model.text("document/diffcolayoutbooks").find(b) != std::string::npos) {
      // The listed books get the opposite layout: "1" becomes 2, anything else becomes 1. The line
      // after the book puts the job's own number back, so that the next book is not affected.
      out.push_back(std::string("\\BodyColumns=") + (model.text("paper/columns") == "1" ? "2" : "1"));
      append(out, lines);
      out.push_back("\\BodyColumns=" + model.text("paper/columns"));
    } else {
      append(out, lines);
    }
  }
  return out;
}

// "\u" or "\U" and four to six hexadecimal digits become that character.
std::string unescapeChars(const std::string& s) {
  static const markweft::Regex esc(R"(\\[uU]([0-9a-fA-F]{4,6}))");
  return esc.sub(s, [](const markweft::Match& m) {
    unsigned long cp = std::stoul(m.group(1), nullptr, 16);
    // Values past U+10FFFF are no characters and stay as typed.
    return cp > 0x10FFFF ? m.group(0) : markweft::toUtf8(static_cast<char32_t>(cp));
  });
}

// The macro name part of a character: its code point in lower-case
// hexadecimal with 0 as "@", 1..9 as "a".."i", a..f as "j".."o".
std::string activeName(char32_t c) {
  // A control sequence name cannot hold digits, hence the mapping: U+00E9 is "e9" and becomes
  // "ni", U+2020 becomes "b@b@". Leading zeros are dropped. The "@" works only where it counts as
  // a letter, which fallbackFont arranges.
  std::string hex, name;
  for (char32_t v = c; v; v >>= 4) hex.insert(hex.begin(), "0123456789abcdef"[v & 0xF]);
  for (char h : hex) name += h == '0' ? '@' : h <= '9' ? static_cast<char>('a' + (h - '1')) : static_cast<char>('j' + (h - 'a'));
  return name;
}

// The character in TeX's caret notation (lower-case hexadecimal).
std::string caretForm(char32_t c) {
  // The number of carets must equal the number of digits, which is why widths are 2, 4 or 6 with
  // leading zeros kept: U+00E9 is ^^e9, U+2020 is ^^^^2020, U+1F600 is ^^^^^^01f600.
  int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 6;
  std::string out(static_cast<std::size_t>(digits), '^');
  for (int i = digits - 1; i >= 0; --i) out += "0123456789abcdef"[(c >> (4 * i)) & 0xF];
  return out;
}

Lines fallbackFont(const TexModel& model) {
  std::string missing = unescapeChars(model.text("paragraph/missingchars"));
  if (!model.asBool("paragraph/ifusefallback") || missing.empty())
    return {"% No special/missing characters specified for fallback font"};
  std::vector<char32_t> chars;
  for (char32_t c : markweft::toU32(missing)) {
    if (markweft::isSpace(c)) continue;
    // "#" and "%" have meanings of their own in TeX, parameter and comment, which an active
    // character would lose. When the list holds nothing but skipped characters, no lines are
    // written at all.
    if (c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == '*' || c == '#' || c == '%') continue;
    chars.push_back(c);
  }
  if (chars.empty()) return {};
  // The category codes must be set before the definitions below: @ as a letter for the macro
  // names, and ^ as 7 so that the caret notation is read as characters. The last line returns @ to
  // 12.
  Lines out = {"% for defname @active+ @+digit => 0->@, 1->a ... 9->i A->j B->k .. F->o",
               "% 12 (size) comes from \\p size",
               "\\def\\extraregular{\"" + model.text("document/fontextraregular") + "\"}",
               "\\catcode`\\@=11\\catcode`\\^=7",
               "\\def\\do@xtrafont{\\x@\\s@textrafont\\ifx\\thisch@rstyle\\undefined\\m@rker\\else\\thisch@rstyle\\fi}"};
  for (char32_t c : chars) {
    std::string n = activeName(c), ch = caretForm(c);
    out.push_back("\\def\\@ctive" + n + "{\\leavevmode{\\do@xtrafont " + ch + "}}");
    out.push_back("\\DefineActiveChar{" + ch + "}{\\@ctive" + n + "}");
  }
  out.emplace_back("\\activ@tecustomch@rs\\catcode`\\@=12");
  return out;
}

Lines noteSpacing(const TexModel& model) {
  double min = model.number("notes/horiznotespacemin", 0), max = model.number("notes/horiznotespacemax", 0);
  // (a greatest space below the least counts as the least: the glue would
  // stretch and shrink the wrong way, and a note line run past the column)
  max = std::max(max, min);
  // The natural space lies a third of the way up, and the glue may reach either limit: 2 and 8
  // give 4pt plus 4pt minus 2pt. With 8 and 5 the greatest is raised to 8, leaving 8pt without
  // stretch or shrink.
  double target = min + (max - min) / 3;
  return {"\\internoteskip=" + f2s(target) + "pt plus " + f2s(max - target) + "pt minus " + f2s(target - min) + "pt"};
}

Lines poetryHooks(const TexModel& model) {
  Lines out;
  std::string books = model.text("document/clabelbooks");
  if (model.text("document/ifchaplabels") != "%" || books.empty()) return out;
  std::vector<std::string> bookids = listOf(model, "project/bookids");
  for (const std::string& code : markweft::split(books, " ")) {
    // A book that is listed but not part of the job gets no hooks.
    if (!contains(bookids, code)) continue;
    // \xdef saves the threshold's present value; with \gdef the saved name would follow
    // \BalanceThreshold to its new value 3. Penalties of 50 merely discourage a break that 10000
    // forbids, and the end hook restores both.
    out.push_back("\\setbookhook{start}{" + code +
                  "}{\\xdef\\lBalThresh{\\BalanceThreshold}\\gdef\\BalanceThreshold{3}\\clubpenalty=50\\widowpenalty=50}");
    out.push_back("\\setbookhook{end}{" + code +
                  "}{\\gdef\\BalanceThreshold{\\lBalThresh}\\clubpenalty=10000\\widowpenalty=10000}");
  }
  return out;
}

Lines snippetBlock(TexModel& model) {
  Lines out;
  for (const TableSpan& s : model.tablespans)
    out.push_back("\\spanningcols{" + s.kind + "}{" + s.align + "}{" + s.first + "}{" + s.last + "}");
  append(out, snippetFragments(model));
  std::string script = model.text("document/script");
  if (!script.empty() && model.printer) {
    // A setting such as ":script=arab" gives the part after the eight characters of the marker,
    // "arab"; a text without the marker is taken whole as the code.
    auto at = script.find(":script=");
    std::string code = markweft::lower(at == std::string::npos ? script : script.substr(at + 8));
    if (auto cls = model.printer->parts().scriptClass(code)) {
      std::string tex = cls->tex(*model.printer);
      if (!tex.empty()) out.push_back(tex);
    }
  }
  // The copyright and licence come escaped from the job settings
  // (TexModel::update); the right column's copyright is escaped here.
  const std::string open = "\uFDEE", close = "\uFDEF";
  // U+FDEE and U+FDEF are noncharacters, not expected in ordinary text. Category codes 1 and 2
  // make them open and close the macro bodies in place of braces, so this \catcode line must come
  // before the definitions.
  append(out, {"", "\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm",
               "\\def\\zcopyright" + open + model.text("project/copyright") + close,
               "\\def\\zlicense" + open + model.text("project/license") + close, ""});
  if (model.contains("diglot/copyright"))
    out.push_back("\\def\\zcopyrightR" + open + usfmTextEscape(ustr(model.text("diglot/copyright"))) + close);
  out.emplace_back("\\unprepusfm");
  out.emplace_back("");
  out.emplace_back("%% Advanced TeXpert options");
  if (model.printer) {
    // The result is one entry with line feeds inside it, which is fine for the final join;
    // joinOneChapterBooks compares whole entries and does not look into it.
    std::string tex = TeXpert::generateTeX(*model.printer);
    if (!tex.empty()) out.push_back(tex);
  }
  return out;
}

// A variable's name reaches TeX as the name of a control sequence: letters
// (any script), digits, "_", "-" and "." only.
bool isVariableName(std::string_view name) {
  // Bytes from 0x80 up belong to UTF-8 sequences and pass, which admits letters of any script. The
  // cast matters: std::isalnum is undefined for the negative values a plain char may have.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalnum(b) || c == '_' || c == '-' || c == '.';
  });
}

// Each value prints as typed ("\u" escapes give their characters).
Lines publicationVariables(TexModel& model) {
  Lines out;
  if (model.printer)
    for (const std::string& name : model.printer->allvars()) {
      if (!isVariableName(name)) {
        std::string msg = "The publication variable \"" + name +
                          "\" is left out: a name holds only letters, digits, \"_\", \"-\" and \".\"";
        MW_WARNING(logger(), msg);
        model.printer->doError(msg);
        continue;
      }
      out.push_back("\\defzvar{" + name + "}{" + texEscape(ustr(model.printer->getvar(name))) + "}");
    }
  // The title page of a front matter names the publication even when no
  // title was given: the title the PDF carries (the host's full name).
  if (model.printer && !contains(model.printer->allvars(), std::string("maintitle"))) {
    // Written only when no "maintitle" variable exists, since a definition at this point would
    // replace the typed one. "[Unknown]" counts as no title.
    std::string title = model.text("document/title");
    if (!title.empty() && title != "[Unknown]")
      out.push_back("\\defzvar{maintitle}{" + texEscape(ustr(title)) + "}");
  }
  out.push_back("\\defzvar{toctitle}{" + texEscape(ustr(model.text("document/toctitle"))) + "}");
  return out;
}

Lines columnLines(const TexModel& model, const std::string& line) {
  Lines out;
  // Nine is the length of "%\diglot " with its space. The limit by line.size() keeps substr from
  // throwing on a shorter line. The remaining text is filled once for each side column, with that
  // column's settings and code.
  std::string text = markweft::strip(line.substr(std::min<std::size_t>(9, line.size())));
  for (const auto& [code, side] : model.diglots) out.push_back(fillSnippet(text, {model, side.get(), code}));
  return out;
}

// ---- preparation ----

void settingMappings(TexModel& model) {
  // A value already in the job wins, then the host's setting, then the plain alphabet. This runs
  // before the template is read so that filled lines find the result.
  for (const auto& m : ViewModel::_settingmappings) {
    if (!model.text(m.key).empty()) continue;
    std::optional<std::string> host;
    if (model.lmosettings) host = model.lmosettings->get(m.hostSetting);
    // The host's list is typed text like the configuration's (escaped by
    // TexModel::update).
    model.set(m.key, host && !host->empty() ? texEscape(*host) : "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z");
  }
}

std::string colophonText(const std::string& text) {
  std::string s = text;
  const std::string zwsp = "\u200B";
  // Web addresses come first: the zero-width spaces part their two slashes, so the next loop does
  // not take them for a line break. The step of 3 plus two such spaces is the length of the
  // replacement, 9 bytes.
  for (auto at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3 + 2 * zwsp.size()))
    s.replace(at, 3, ":/" + zwsp + "/" + zwsp);
  // A remaining "//" becomes a line separator. Searching again from the same place is enough, as
  // the replacement holds no slash: "///" leaves one slash after the separator.
  for (auto at = s.find("//"); at != std::string::npos; at = s.find("//", at))
    s.replace(at, 2, "\u2028");
  return lowerImageCopyrightCalls(s);
}

std::vector<fs::path> pdfFiles(ViewModel& view, std::string_view field) {
  std::vector<fs::path> files;
  const PathValue& pv = view.pathField(field);
  if (auto one = std::get_if<Path>(&pv)) files.push_back(one->path());
  if (auto many = std::get_if<std::vector<Path>>(&pv))
    for (const Path& p : *many) files.push_back(p.path());
  return files;
}

void includes(TexModel& model, const AsTexOptions& opts) {
  struct Row {
    std::string_view field, widget, key;
  };
  for (const Row& r : {Row{"FrontPDFs", "c_inclFrontMatter", "frontincludes_"},
                       Row{"BackPDFs", "c_inclBackMatter", "backincludes_"}}) {
    // The key is set to empty first, so it exists with no lines when the option is off, there is
    // no printer or no file is chosen.
    model.set(r.key, "");
    if (!model.printer || !truthy(model.printer->get(r.widget))) continue;
    auto files = pdfFiles(*model.printer, r.field);
    if (!files.empty()) prep_pdfs(model, files, r.key, opts.filedir);
  }
}

void pluginNames(TexModel& model) {
  if (model.contains("fancy/enableornaments") && model.text("fancy/enableornaments") != "%")
    model.plugins.insert("ornaments");
  std::string layout = model.contains("document/diglotlayout") ? model.text("document/diglotlayout") : "LR";
  if (!layout.empty()) {
    // The slash is tested first because a layout may hold both signs, as in "L,R/A"; the complex
    // plugin then takes the place of the simple one. "LR" asks for neither.
    if (layout.find('/') != std::string::npos) {
      model.plugins.insert("polyglot-complexpages");
      model.plugins.erase("polyglot-simplepages");
    } else if (layout.find(',') != std::string::npos) {
      model.plugins.insert("polyglot-simplepages");
    }
  }
  if (model.text("cover/makecoverpage") != "%") model.plugins.insert("cover");
  std::vector<std::string> names(model.plugins.begin(), model.plugins.end());
  // This is a copy of the names as they stand now; a plugin added to the set later is not in it.
  model.set("plugins_", markweft::join(names, ","));
}

void prepare(TexModel& model, const AsTexOptions& opts) {
  model.set("jobname", opts.jobname);
  // Credits set beforehand (a caller's own) are kept.
  if (!model.contains("document/imageCopyrights")) {
    std::string block;
    if (model.printer) {
      // Kept as a statement of its own: written as an argument next to imageCreditLanguages, the
      // two calls would have no fixed order, and the languages might be asked for before they are
      // found.
      std::string credits = model.generateImageCopyrightText();  // finds the credit languages too
      block = imageCreditBlock(credits, imageCreditLanguages(model));
    }
    model.set("document/imageCopyrights", block);
  }
  if (!model.contains("document/piclistfile")) model.set("document/piclistfile", "");
  model.set("project/colophontext", colophonText(model.text("project/colophontext")));
  updateStyles(model);
  includes(model, opts);
  pluginNames(model);
}

// Every "\OneChapBookfalse" line directly followed by a "\OneChapBooktrue"
// line goes, with it.
Lines joinOneChapterBooks(const Lines& in) {
  Lines out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Two one-chapter books A and B in a row give true, A, false, true, B, false, which becomes
    // true, A, B, false. A line between the two switches, such as a \scripturebook change, keeps
    // the pair.
    if (in[i] == "\\OneChapBookfalse" && i + 1 < in.size() && in[i + 1] == "\\OneChapBooktrue") {
      ++i;
      continue;
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

std::string lowerImageCopyrightCalls(std::string_view text) {
  // Two or three letters count as a language code only when no further letter follows:
  // "\zimagecopyrightsEN" ends in "en" afterwards, while a longer name such as
  // "\zimagecopyrightsFooter" is left alone.
  static const markweft::Regex call(R"(\\zimagecopyrights([A-Za-z]{2,3})(?![A-Za-z]))");
  return call.sub(text, [](const markweft::Match& m) { return "\\zimagecopyrights" + markweft::lowerAscii(m.group(1)); });
}

std::string asTex(TexModel& model, const AsTexOptions& opts) {
  settingMappings(model);
  std::vector<std::string> serialBooks = markweft::split(model.text("document/diglotserialbooks"));
  prepare(model, opts);

  // A relative template name is looked up in the program's code folder, not in the current
  // directory.
  fs::path tpath = opts.templateName.is_absolute() ? opts.templateName : pycodedir() / opts.templateName;
  auto tmpl = universalopen(tpath);
  if (!tmpl) throw DecodeError("Cannot decode the TeX template '" + tpath.string() + "'");

  Lines out;
  // Directives begin with "%", so to TeX they are comments until replaced here. One whose
  // condition fails, such as "%\extrafont" without a font, falls through to fillIn like an
  // ordinary line. The space in "%\diglot " keeps longer names from matching.
  for (std::string_view raw : markweft::textLines(*tmpl)) {
    std::string line = markweft::rstrip(raw);
    if (line.starts_with("%\\lmoxfile"))
      append(out, bookList(model, opts, serialBooks));
    else if (line.starts_with("%\\extrafont") && !model.text("document/fontextraregular").empty())
      append(out, fallbackFont(model));
    else if (line.starts_with("%\\horiznotespacing"))
      append(out, noteSpacing(model));
    else if (line.starts_with("%\\optimizepoetry"))
      append(out, poetryHooks(model));
    else if (line.starts_with("%\\snippets"))
      append(out, snippetBlock(model));
    else if (line.starts_with("%\\defzvar"))
      append(out, publicationVariables(model));
    else if (line.starts_with("%\\diglot "))
      append(out, opts.diglots ? columnLines(model, line) : Lines{});
    else
      out.push_back(fillIn(line, model));
  }
  return markweft::join(joinOneChapterBooks(out), "\n");
}

std::vector<std::string> _dolmoxfile(const TexModel& model, const std::string& name, bool diglots,
                                     std::string_view form, const std::vector<std::string>& before,
                                     std::optional<std::size_t> index) {
  Lines out;
  // The check goes by the position in the book list, not by `name`, which the caller may have
  // altered with its extra text.
  if (index) {
    auto books = listOf(model, "project/books");
    if (*index >= books.size() || books[*index].empty()) return {};
  }
  if (diglots)
    out.emplace_back("\\zglot|L\\*");
  else
    append(out, before);
  out.push_back(formLine(form, name));
  if (!index || !diglots) return out;
  // With a side column R the result is \zglot|L\*, the left file, \zglot|R\*, the right file, then
  // the closing marker with no code. A side without a file at this position is passed over, and
  // its marker with it.
  for (const auto& [code, side] : model.diglots) {
    auto books = listOf(*side, "project/books");
    if (*index >= books.size() || books[*index].empty()) continue;
    out.push_back("\\zglot|" + code + "\\*");
    append(out, before);
    out.push_back(formLine(form, books[*index]));
  }
  out.emplace_back("\\zglot|\\*");
  out.emplace_back("\\diglottrue");
  return out;
}

std::vector<std::string> _getinsertname(TexModel& model, const std::string& bk) {
  std::vector<std::string> res;
  int num = hostBookNumber(bk);
  for (const BookInsert& row : _bookinserts) {
    std::string id(row.id);
    // An introduction is placed once per model: the id is remembered together with the book that
    // took it, and later books of the range pass it by.
    if (model.inserts.contains(id)) continue;
    if (num < hostBookNumber(row.first) || num > hostBookNumber(row.last)) continue;
    // Called for its effect of loading the divisions; the returned text is not needed here. As an
    // empty map counts as not loaded, a job without divisions reads its files again on the next
    // call.
    if (!model.frontperiphs || model.frontperiphs->empty()) _doperiph(model, id);
    model.inserts.set(id, bk);
    res.push_back(id);
  }
  return res;
}

void readPeriphDivisions(std::string_view content, const std::string& bk, const ChangeRules* rules,
                         markweft::OrderedMap<std::string, std::string>& divs) {
  // The id is the quoted one of |id="title", else the bare word after the bar, else it is derived
  // from the heading's title by periphId.
  static const markweft::Regex heading(R"re(^\\periph\s*([^|]*)(?:\|\s*(?:id\s*=\s*"([^"]*)"|(\S+)))?)re");
  std::optional<std::string> id;
  std::string text;
  bool collecting = false;
  // A division is stored when the next heading begins, and the last one by the call after the
  // loop; without that call it would be lost.
  auto store = [&] {
    if (id) divs.set(*id, text);
    id.reset();
  };
  for (std::string_view raw : markweft::textLines(content)) {
    std::string line(raw);
    // The changes run before the heading test, so a rule can alter or create a heading. They see
    // one line at a time and cannot match across a line end.
    if (rules) line = runChanges(*rules, bk, line).value_or(line);
    MW_LOG(logger(), 5, line);
    if (line.starts_with("\\periph")) {
      store();
      std::string head = markweft::rstrip(line);
      auto m = heading.search(head);
      if (m && m->groupOpt(2))
        id = *m->groupOpt(2);
      else if (m && m->groupOpt(3))
        id = *m->groupOpt(3);
      else
        id = periphId(m ? m->group(1) : line.substr(7));
      text = markweft::rstrip(line);
      collecting = true;
    } else if (collecting && line.find("\\periph") != std::string::npos) {
      // A heading in the middle of a line ends the collecting without starting a division: what
      // follows is dropped until a line begins with \periph, as are the lines before the first
      // heading.
      collecting = false;
    } else if (collecting) {
      text += "\n" + markweft::rstrip(line);
    }
  }
  store();
}

std::string _doperiph(TexModel& model, const std::string& id) {
  if (!model.frontperiphs || model.frontperiphs->empty()) {
    markweft::OrderedMap<std::string, std::string> divs;
    if (model.printer)
      for (const std::string bk : {"FRT", "INT"})
        if (auto file = model.printer->getBookSrcPath(bk)) {
          MW_DEBUG(logger(), "Reading peripheral divisions from " + file->string());
          // The rules meant for these divisions come first, then the general ones; with neither,
          // the pointer is null and lines are taken unchanged.
          const ChangeRules* rules = model.changes.getptr("periph");
          if (!rules) rules = model.changes.getptr("default");
          readPeriphDivisions(markweft::decodeUtf8(markweft::readFileBytes(file->string())), bk, rules, divs);
        }
    std::vector<std::string> ids;
    for (const auto& [k, v] : divs) ids.push_back(k);
    std::ranges::sort(ids);
    MW_DEBUG(logger(), "Peripheral divisions found: " + markweft::join(ids, ", "));
    model.frontperiphs = std::move(divs);
  }
  if (auto text = model.frontperiphs->getptr(id)) return lowerImageCopyrightCalls(*text);
  // An unknown division becomes a USFM remark, which prints nothing but leaves the wanted id
  // readable in the output.
  return "\\rem zgetperiph|" + id + "\\*";
}

std::string cleanedCopyName(const fs::path& file) {
  // The whole path goes into the name, so files of the same name from two folders do not share a
  // copy: "/a/x.pdf" becomes "_a_x.pdf".
  std::string name = file.generic_string();
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return name;
}

void prep_pdfs(TexModel& model, const std::vector<fs::path>& files, std::string_view key, const fs::path& folder) {
  if (files.empty()) return;
  Lines lines;
  for (const fs::path& file : files) {
    // The error code makes the file checks report a failure by their result instead of throwing,
    // so one unreachable file does not end the job.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      std::string msg = "Cannot find the PDF file to include: " + file.string();
      MW_WARNING(logger(), msg);
      if (model.printer) model.printer->doError(msg);
      continue;
    }
    fs::path copy = folder / cleanedCopyName(file);
    fs::path used = copy;
    // An existing copy is reused unless the source is newer. When no copy can be made, or there is
    // no printer to make it, the source file itself is included.
    if (!fs::exists(copy, ec) || fs::last_write_time(file, ec) > fs::last_write_time(copy, ec)) {
      bool fixed = model.printer && model.printer->parts().sanitisePdf(file, copy, false);
      used = fixed ? copy : file;
    }
    if (fs::exists(used, ec)) lines.push_back("\\includepdf{" + used.generic_string() + "}");
  }
  // Replaces what the key held; if every file was missing, the value is empty.
  model.set(key, markweft::join(lines, "\n"));
}

void updateStyles(TexModel& model) {
  if (!model.contains("document/marginalverses") || model.text("document/marginalverses") == "%") return;
  if (!model.printer || !model.printer->styleEditor) return;
  // This changes the verse style in the editor's memory; writing the style files is the separate
  // step below. It has to happen before the template is filled, which is why prepare calls it.
  model.printer->styleEditor->setval("v", "Position", SettingValue(model.text("document/marginalposn")));
  // (A print with -D settings keeps the configuration's files as they were:
  // the job file carries the position itself.)
  if (model.printer->commandSettings.empty()) model.printer->saveStyles();
}

}  // namespace vellumix
