// Bundle import.  Every name that reaches the file system passes one of two
// checks first: `isPlainFileName` for single names taken from the bundle
// (project id, LDML file name) and `knownBook` for book codes, which name
// the book files; a zipped host project is unpacked by `extractZip`, which
// refuses members that would leave the project folder.
// `ProjectFolder` removes a folder this import made when the import fails.
#include "vellumix/textprep/dbl.h"

#include <algorithm>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/usxmodel.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {

namespace fs = std::filesystem;
using markweft::ElementPtr;
using markweft::ParentElement;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.dbl"); }

using TocNames = std::array<std::optional<std::string>, 3>;

// The comparison is exact, so a code in lower case is unknown here; codeFromName raises its
// candidates to upper case before asking. ZZZ is refused before the list is searched.
bool knownBook(std::string_view code) {
  if (code == "ZZZ") return false;
  const auto& all = allbooks();
  return std::find(all.begin(), all.end(), code) != all.end();
}

// Hands the name back so that the check can stand inside the expression that builds a path: a bad
// name throws before any path exists.
std::string checkedName(const std::string& name) {
  if (!isPlainFileName(name)) throw InvalidValueError("Not a plain file name: '" + name + "'");
  return name;
}

std::string checkedBook(const std::string& code) {
  if (!knownBook(code)) throw InvalidValueError("Unknown book code: '" + code + "'");
  return code;
}

// The project folder of one import; removed again, when this import made
// it, unless the import is kept.
class ProjectFolder {
 public:
  // Only works out the path and notes whether the folder was there already; nothing is created
  // until make(). The existence test reads path_, so path_ has to be initialised first.
  ProjectFolder(const fs::path& prjdir, const std::string& prjid)
      : path_(prjdir / checkedName(prjid)), existed_(markweft::isDir(path_)) {}
  // Also runs while an exception unwinds, which is how a failed import cleans up. The error_code
  // form keeps a failed removal from throwing out of the destructor. A folder that stood there
  // before is left alone.
  ~ProjectFolder() {
    if (keep_ || existed_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still means
  // to keep it.
  ProjectFolder(const ProjectFolder&) = delete;
  ProjectFolder& operator=(const ProjectFolder&) = delete;

  const fs::path& path() const { return path_; }
  bool existed() const { return existed_; }
  // Creates missing parent folders too and may be called again for each book. The destructor
  // removes only the project folder, not those parents.
  void make() const { fs::create_directories(path_); }
  void keep() { keep_ = true; }

 private:
  // Keep path_ declared before existed_: members are initialised in this order, and existed_ is
  // worked out from path_.
  fs::path path_;
  bool existed_;
  bool keep_ = false;
};

// ---- metadata ----

ElementPtr parseXml(const std::string& bytes, const std::string& name) {
  markweft::XmlParseOptions opts;
  opts.srcname = name;
  return ownErrors([&] { return markweft::parseXmlText(decodeText(bytes, "utf-8"), opts); });
}

// A null root, a missing element and an element without text all give an empty string, so callers
// test for empty rather than for null.
std::string textAt(const ElementPtr& root, std::string_view path) {
  auto e = root ? root->find(path) : nullptr;
  return e ? e->text.value_or("") : std::string();
}

// The `identification/systemId` element of the host, or null.
ElementPtr hostSystemId(const ElementPtr& meta) {
  for (const auto& e : meta->findall("identification/systemId"))
    if (e->get("type") == "lumora") return e;
  return nullptr;
}

// Every text piece of an element, stripped, joined.
std::string strippedText(const ParentElement& e) {
  // Each piece is stripped before joining, so spaces at element borders vanish: "Shared <i>for</i>
  // all" becomes "Sharedforall". The element's own tail is left to its caller, because it belongs
  // to the parent's text.
  std::string out = markweft::strip(e.text.value_or(""));
  for (const auto& c : e.children()) out += strippedText(*c) + markweft::strip(c->tail.value_or(""));
  return out;
}

// The first matching property wins. One without text gives an empty string and a missing one no
// value, though writeSettings writes both as an empty element.
std::optional<std::string> styleProperty(const ElementPtr& styles, std::string_view name) {
  if (!styles) return std::nullopt;
  for (const auto& c : styles->children())
    if (c->tag == "property" && c->get("name") == name) return c->text.value_or("");
  return std::nullopt;
}

// ---- writing ----

std::string bookFileName(const std::string& code, const std::string& prjid) {
  // Code MAT with project abc gives "41" + "MAT" + "abc" + ".USFM". A code without an entry in
  // bookcodes() gets "ZZ" as its number.
  return bookcodes().get(code, "ZZ") + code + prjid + ".USFM";
}

void writeBookNames(const BundleZip& zip, const fs::path& dir) {
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [code, names] : zip.booknames) {
    // A book is left out only when all three slots have no value. A \toc line with empty text
    // still counts as a name.
    if (!names[0] && !names[1] && !names[2]) continue;
    // A code without a number gets a value above the real book numbers and so sorts to the end;
    // equal numbers are ordered by code.
    order.emplace_back(booknumbers().get(code, 1 << 30), code);
  }
  // Without any names no file is written, rather than an empty BookNames element.
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end());
  // The order matches the slots filled by gatherNames: \toc1 is long, \toc2 short and \toc3 abbr.
  // A slot without a value gives no attribute, so a book lacking \toc2 has just long and abbr.
  static const char* attrs[] = {"long", "short", "abbr"};
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BookNames>\n";
  for (const auto& [n, code] : order) {
    out += "  <book code=\"" + markweft::usfmToUsxEscapes(code) + "\"";
    const auto& names = zip.booknames.at(code);
    for (int i = 0; i < 3; ++i)
      if (names[i]) out += std::string(" ") + attrs[i] + "=\"" + markweft::usfmToUsxEscapes(*names[i]) + "\"";
    out += "/>\n";
  }
  out += "</BookNames>\n";
  ownErrors([&] { markweft::writeFileBytes(dir / "BookNames.xml", out); });
}

// Gathers the \toc names of a book for the generated BookNames.xml.
void gatherNames(BundleZip& zip, const markweft::USX& doc, const std::string& code) {
  // Names are pointless when the ZIP brings its own, since the callers then write no
  // BookNames.xml.
  if (zip.hasbooknames || !doc.getroot()) return;
  TocNames names;
  for (const auto& p : doc.getroot()->iter("para")) {
    const std::string style = p->get("style", "");
    // Style "toc1" fills slot 0, and so on to "toc3" in slot 2. The first paragraph of a style
    // wins; later ones find the slot taken.
    for (int i = 0; i < 3; ++i)
      if (style == "toc" + std::to_string(i + 1) && !names[i]) names[i] = markweft::strip(p->text.value_or(""));
  }
  // Replaces an earlier entry for the same code, so when two members hold one book the later one
  // read supplies the names.
  zip.booknames[code] = names;
}

// Reads a book member in `format` and writes it as the project's book file;
// gives the document and its book code, or no value for a member that is no
// book (no \id).
std::optional<std::pair<markweft::USX, std::string>> unpackBook(BundleZip& zip, const std::string& member,
                                                                 std::optional<std::string> code,
                                                                 const std::string& format, const std::string& prjid,
                                                                 const ProjectFolder& folder) {
  const std::string text = decodeText(zip.read(member), "utf-8");
  markweft::ReadOptions ro;
  ro.informat = format;
  auto doc = ownErrors([&] { return markweft::readFile(markweft::Source::text(text), ro); });
  if (!doc) return std::nullopt;
  // A code from the caller goes before the one in the document, so the file name can differ from
  // the \id line inside.
  if (!code) code = doc->book();
  if (!code) {
    MW_WARNING(logger(), "No book in " + member + ": passed over");
    return std::nullopt;
  }
  // The code may come from the document itself, so it is checked here, before it becomes part of a
  // path and before the folder is made.
  checkedBook(*code);
  // Making the folder this late means that a ZIP without a single readable book leaves no new
  // project folder, which unpackBooks relies on for its answer.
  folder.make();
  ownErrors([&] { doc->outUsfm(markweft::Sink::path((folder.path() / bookFileName(*code, prjid)).string())); });
  gatherNames(zip, *doc, *code);
  return std::make_pair(std::move(*doc), *code);
}

// ---- the three kinds ----

// The code a loose book's file name gives, or no value.
std::optional<std::string> codeFromName(const std::string& member) {
  // Drops folders and the last extension. Tried in turn are the first three characters, the last
  // three, then the first run that looks like a code. For "01-jhn-text.txt" these are "01-", "ext"
  // and "jhn", and only the last is a book.
  const std::string stem = fs::path(member).stem().string();
  auto known = [](const std::string& s) -> std::optional<std::string> {
    std::string up = markweft::upperAscii(s);
    return s.size() == 3 && knownBook(up) ? std::optional<std::string>(up) : std::nullopt;
  };
  if (stem.size() >= 3) {
    if (auto c = known(stem.substr(0, 3))) return c;
    if (auto c = known(stem.substr(stem.size() - 3))) return c;
  }
  static const markweft::Regex run("[a-z]{3}|[0-9][a-z]{2}");
  // Only the first run is tried. In "Readme" that is "ead", no book, so there is no value and
  // unpackBook turns to the document's own code.
  if (auto m = run.search(stem)) return known(m->group());
  return std::nullopt;
}

bool unpackBooks(BundleZip& zip, const std::string& prjid, ProjectFolder& folder) {
  for (const auto& member : zip.namelist()) {
    auto format = markweft::formatOfName(member);
    // Members whose name shows no known book format are passed over silently, as are folder
    // entries.
    if (!format || member.ends_with("/")) continue;
    unpackBook(zip, member, codeFromName(member), *format, prjid, folder);
  }
  if (!zip.hasbooknames && markweft::isDir(folder.path())) writeBookNames(zip, folder.path());
  // Since unpackBook makes the folder only once it has a book, a project folder that was not there
  // before exists now only if a book was found.
  return markweft::isDir(folder.path());
}

bool unpackLMOX(BundleZip& zip, ProjectFolder& folder) {
  folder.make();
  // Members go straight to disk. If extractZip throws, the ProjectFolder held by UnpackBundle
  // removes what was already written.
  extractZip(zip.path(), folder.path());
  if (zip.hasbooknames) return true;
  std::vector<fs::path> files;
  // Looks only at the top level of the project. The ending "sfm", compared in lower case, takes in
  // both .SFM and .usfm files.
  for (const auto& e : fs::directory_iterator(folder.path()))
    if (e.is_regular_file() && markweft::lowerAscii(e.path().filename().string()).ends_with("sfm"))
      files.push_back(e.path());
  // Directory order is unspecified. Sorting makes the result repeatable when two files hold the
  // same book, as the later one replaces the names of the earlier.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    markweft::ReadOptions ro;
    // A file ending in "sfm" whose name formatOfName does not place is read as USFM.
    if (!markweft::formatOfName(f.string())) ro.informat = "usfm";
    auto doc = ownErrors([&] { return markweft::readFile(markweft::Source::path(f.string()), ro); });
    if (doc && doc->book()) gatherNames(zip, *doc, *doc->book());
  }
  writeBookNames(zip, folder.path());
  return true;
}

// The member of the bundle folder, else of its "release" folder, or no value.
std::optional<std::string> bundleMember(const BundleZip& zip, const std::string& folder, const std::string& name) {
  // The binary search depends on namelist() being sorted. `folder` is either empty or ends in "/",
  // so the parts can simply be joined, as in "bundle/inner/" + "release/" + "styles.xml".
  for (const auto& candidate : {folder + name, folder + "release/" + name})
    if (std::binary_search(zip.namelist().begin(), zip.namelist().end(), candidate)) return candidate;
  return std::nullopt;
}

// (member, code) of each book the metadata names.
std::vector<std::pair<std::string, std::string>> metadataBooks(const ElementPtr& meta, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& pub : meta->findall("publications/publication")) {
    // The first default publication that has a structure decides the list, and the bookList below
    // is consulted only when there is none. The list is complete before unpackDBL reads a book, so
    // an unknown code stops the import before any book is written.
    if (pub->get("default") != "true") continue;
    auto structure = pub->find("structure");
    if (!structure) continue;
    for (const auto& c : structure->iter("content"))
      out.emplace_back(folder + c->get("src", ""), checkedBook(c->get("role", "")));
    return out;
  }
  for (const auto& list : meta->findall("contents/bookList")) {
    if (list->get("default") != "true") continue;
    for (const auto& b : list->findall("books/book")) {
      // The code also forms the member's path here, giving "USX_1/GEN.usx" for GEN below the
      // bundle folder.
      const std::string code = checkedBook(b->get("code", ""));
      out.emplace_back(folder + "USX_1/" + code + ".usx", code);
    }
    break;
  }
  return out;
}

void writeSettings(const fs::path& dir, const ElementPtr& meta, const ElementPtr& styles, const std::string& prjid,
                   const std::string& present) {
  auto sysid = hostSystemId(meta);
  std::vector<std::string> copyright;
  for (const auto& p : meta->findall("copyright/fullStatement/statementContent/p")) copyright.push_back(strippedText(*p));
  using Value = std::optional<std::string>;
  // The rows are written in this order. A row without a value still yields its element, only
  // empty, so the set of settings stays the same for each bundle.
  const std::vector<std::pair<std::string, Value>> rows{
      {"Name", sysid ? Value(textAt(sysid, "name")) : std::nullopt},
      {"Language", textAt(meta, "language/name")},
      {"Encoding", "65001"},
      {"Copyright", markweft::join(copyright, "//")},
      {"DefaultFont", styleProperty(styles, "font-family")},
      {"DefaultFontSize", styleProperty(styles, "font-size")},
      {"FileNamePostPart", prjid + ".USFM"},
      {"FileNameBookNameForm", "41MAT"},
      {"NoSpaceBetweenBookAndChapter", "False"},
      {"ChapterVerseSeparator", ":"},
      {"RangeIndicator", "-"},
      {"SequenceIndicator", ","},
      {"ChapterRangeSeparator", "\u2013"},
      {"BookSequenceSeparator", "; "},
      {"ChapterNumberSeparator", "; "},
      {"FileNamePrePart", ""},
      {"StyleSheet", "usfm.sty"},
      {"MinLumoraVersion", "8.0.63.1"},
      {"FullName", sysid ? Value(textAt(sysid, "fullName")) : std::nullopt},
      {"Editable", "F"},
      {"BooksPresent", present},
  };
  auto root = ParentElement::make("ScriptureText");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto e = root->makeelement(rows[i].first, {});
    if (rows[i].second && !rows[i].second->empty()) e->text = rows[i].second;
    // The tails provide the line breaks and the indent of the next element; the last one has no
    // indent because the closing tag follows.
    e->tail = i + 1 < rows.size() ? "\n    " : "\n";
    root->append(e);
  }
  std::string out;
  markweft::_serialize_xml(out, *root);
  ownErrors([&] { markweft::writeFileBytes(dir / "lmoxSettings.xml", out); });
}

// The folder is handed out through the reference so that the caller owns it: should anything below
// throw, the caller's pointer still removes the folder. prjid is a copy because an empty one is
// replaced from the metadata.
bool unpackDBL(BundleZip& zip, std::string prjid, const fs::path& prjdir, std::unique_ptr<ProjectFolder>& folder) {
  std::optional<std::string> metaname, bundle;
  for (const auto& n : zip.namelist()) {
    // metadata.xml at the root wins over one in a subfolder, even if that was met earlier.
    // Otherwise the first in name order counts.
    if (n == "metadata.xml") {
      metaname = n;
      bundle = "";
      break;
    }
    if (!metaname && n.ends_with("/metadata.xml")) {
      metaname = n;
      // Keeps the closing slash: "bundle/inner/metadata.xml" gives "bundle/inner/".
      bundle = n.substr(0, n.size() - std::string_view("metadata.xml").size());
    }
  }
  // Reached for a name such as "oldmetadata.xml", which passes the caller's looser test. No folder
  // has been set up yet.
  if (!metaname) return false;
  auto meta = parseXml(zip.read(*metaname), *metaname);
  if (prjid.empty()) prjid = textAt(meta, "identification/abbreviation");
  folder = std::make_unique<ProjectFolder>(prjdir, prjid);
  folder->make();

  ElementPtr styles;
  if (auto s = bundleMember(zip, *bundle, "styles.xml")) styles = parseXml(zip.read(*s), *s);

  // Both parts come from the metadata, so the joined name, such as "eng_en-US.ldml", is checked
  // before it serves as a path. That happens even if the bundle has no such member.
  const std::string ldml =
      checkedName(textAt(meta, "language/iso") + "_" + textAt(meta, "language/ldml") + ".ldml");
  if (auto m = bundleMember(zip, *bundle, ldml))
    ownErrors([&] { markweft::writeFileBytes(folder->path() / ldml, zip.read(*m)); });

  // One character for each entry of allbooks(), in its order. The codes have passed checkedBook,
  // so the search below finds its slot and the index stays in range.
  std::string present(allbooks().size(), '0');
  for (const auto& [member, code] : metadataBooks(meta, *bundle)) {
    unpackBook(zip, member, code, "usx", prjid, *folder);
    auto slot = std::find(allbooks().begin(), allbooks().end(), code);
    present[static_cast<std::size_t>(slot - allbooks().begin())] = '1';
  }
  writeSettings(folder->path(), meta, styles, prjid, present);
  if (!zip.hasbooknames) writeBookNames(zip, folder->path());
  return true;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 letters would be negative,
    // fall below 0x20 and be refused.
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

BundleZip::BundleZip(const fs::path& zip) : path_(zip), zip_(std::make_unique<ZipFile>(zip)) {
  names_ = zip_->namelist();
  hasbooknames = std::any_of(names_.begin(), names_.end(),
                             [](const std::string& n) { return markweft::lowerAscii(n).ends_with("booknames.xml"); });
}

// Defined here because the header only declares ZipFile, and unique_ptr needs the complete type to
// delete it.
BundleZip::~BundleZip() = default;

std::string BundleZip::read(const std::string& name) const { return zip_->read(name); }

bool UnpackBundle(const fs::path& zippath, const std::string& prjid, const fs::path& prjdir) {
  BundleZip zip(zippath);
  const auto& names = zip.namelist();
  auto any = [&](auto pred) { return std::any_of(names.begin(), names.end(), pred); };
  // Lives outside the branches so that it covers each kind of import. When an exception passes
  // through, or the result is false, its destructor removes a newly made folder.
  std::unique_ptr<ProjectFolder> folder;
  bool done = false;
  // Metadata is looked for before settings, so a ZIP holding both is read as a DBL bundle.
  if (any([](const std::string& n) { return n.ends_with("metadata.xml"); })) {
    done = unpackDBL(zip, prjid, prjdir, folder);
  } else {
    folder = std::make_unique<ProjectFolder>(prjdir, prjid);
    if (any([](const std::string& n) { return markweft::lowerAscii(n).ends_with("settings.xml"); }))
      done = unpackLMOX(zip, *folder);
    else
      done = unpackBooks(zip, prjid, *folder);
  }
  // Reached only without an exception. The pointer is still null when unpackDBL found no metadata.
  if (done && folder) folder->keep();
  return done;
}

std::optional<std::string> GetDBLName(const fs::path& zippath) {
  BundleZip zip(zippath);
  for (const auto& n : zip.namelist()) {
    if (!n.ends_with("metadata.xml")) continue;
    auto meta = parseXml(zip.read(n), n);
    std::string tag = textAt(meta, "language/ldml");
    if (tag.empty()) tag = textAt(meta, "language/iso");
    // Without a "-" find gives npos and the whole tag stays. "en-US" is cut to "en", and with the
    // abbreviation XYZ the id is "enXYZ".
    tag = tag.substr(0, tag.find('-'));
    std::string id = tag + textAt(meta, "identification/abbreviation");
    // This is only a proposal, so an unusable id is logged and gives no value, where UnpackBundle
    // would throw.
    if (!isPlainFileName(id)) {
      MW_WARNING(logger(), "The bundle's metadata proposes no usable project id: '" + id + "'");
      return std::nullopt;
    }
    return id;
  }
  return std::nullopt;
}

}  // namespace vellumix
