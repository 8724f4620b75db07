// Image sets: packaged collections of illustrations with per-image
// scripture references, popularity values, and titles and keywords per
// language.  This module installs image-set zips, lists and reads the
// installed sets, and narrows and orders a set's images as the picker shows
// them; the picker dialog itself belongs to the window.
//
// An image-set zip holds "illustrations.json" ({"id": set name, "sets":
// [series codes], "images": {image id: {"refs": [reference texts], "pop":
// number}}}), one "lang_<code>.json" per language ({image id: {"title": text,
// "kwds": [keywords]}}) and the folder "images" with one .jpg or .tif file
// per image id.  An installed set is that content in the folder
// imagesets/<id> of the per-user data folder.  The JSON comes from outside:
// members of the wrong type are passed over, never trusted.
//
// Everything here is a plain value or a free function; an ImageSet is read
// once and may then be shared read-only.
#pragma once

#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "markweft/reference.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

class ViewModel;

// ---- installing and listing ----

// Installs an image-set zip.  With "illustrations.json" the set's "id" ("Unknown"
// when missing) names the folder imagesets/<id> of the per-user data folder,
// and the set id is returned; an id that is no plain folder name, or set
// data that is no JSON object, installs nothing.  Without it, a zip that holds
// image files (.bmp .gif .png .jpeg .tiff .jpg .tif, any case) is a picture
// collection, unpacked into <prjdir>/local/figures, and "" is returned.
// Otherwise nothing is unpacked and the answer is no value (also when the
// target folder cannot be made).  Every member is checked before anything is
// written (extractZip): InvalidValueError for a member that would land
// outside the target; the zip's own failures as ZipFile reports them.  A
// refused or failed archive leaves no folder it made behind.
std::optional<std::string> unpackImageset(const std::filesystem::path& zip, const std::filesystem::path& prjdir,
                                          const EnvLookup& env = processEnv());

// The folder of installed image sets: "imagesets" in the per-user data folder.
std::filesystem::path imageSetsDir(const EnvLookup& env = processEnv());
// The names of the installed sets (the folders in imageSetsDir), sorted; no
// value when that folder does not exist.
std::optional<std::vector<std::string>> getImageSets(const EnvLookup& env = processEnv());

// ---- references with a sortable tag ----

// A scripture reference with a compact tag that sorts in the order of the
// places it names.  Behaves as a Ref in every other way.
class TagableRef : public markweft::Ref {
 public:
  using Ref::Ref;
  TagableRef() = default;
  explicit TagableRef(const Ref& r) : Ref(r) {}
  markweft::ItemPtr cloneItem() const override { return std::make_shared<TagableRef>(*this); }

  // Three characters of the alphabet "0-9A-Za-z|~" (in ascending character
  // order) for the running chapter number and the verse; a subverse a to j
  // puts one of "!@#$%^&*()" in front.  Books of the book table with 1 to 998
  // chapters are numbered by chapter in table order from 0; verses above 127
  // count as 127, except in Psalm 119, whose verses 127 on take the running
  // chapter two past the start of the last numbered book.
  std::string astag() const;
  // The verses the reference covers: 1 with a verse (0 included), a
  // chapter's or the whole book's count from the versification otherwise
  // (its own, else the default); 0 when the versification does not know it.
  int numverses() const;
};

// Reading options whose references are TagableRefs.
markweft::ParseOptions tagableOptions();

// ---- a set's data ----

struct ImageSet {
  std::string name;
  std::filesystem::path folder;
  std::optional<nlohmann::json> images;    // "illustrations.json", when readable
  std::optional<nlohmann::json> langdata;  // the language file, when readable

  // The series codes of "sets", sorted.
  std::vector<std::string> sets() const;
  // The image ids of the "images" folder (files .jpg or .tif, any case),
  // sorted.
  std::vector<std::string> imageIds() const;
  // An image's reference texts ("refs"), popularity ("pop", 0 when missing),
  // title and keywords (from the language data; empty when missing).
  std::vector<std::string> refs(std::string_view id) const;
  double pop(std::string_view id) const;
  std::string title(std::string_view id) const;
  std::vector<std::string> keywords(std::string_view id) const;
};

// The set's data from its texts (a text that is no JSON object gives no
// value); `folder` is where its "images" folder is looked for.
ImageSet readImageSet(std::string name, std::filesystem::path folder, const std::optional<std::string>& illustrations,
                      const std::optional<std::string>& langdata);
// An installed set: "illustrations.json" and "lang_<lang in lower case>.json",
// else "lang_en.json", of its folder; no value when the set is not installed.
std::optional<ImageSet> loadImageSet(const std::string& name, std::string_view lang,
                                     const EnvLookup& env = processEnv());

// ---- narrowing and ordering ----

struct ImageFilter {
  std::set<std::string> artists = {};   // lower-case series codes; empty: all
  std::set<std::string> keywords = {};  // lower-case words; empty: all
  markweft::RefList refs = {};          // empty: all
  bool byPopularity = false;       // sort by "pop" first
};

// The filter words of a text: its words in lower case.
std::set<std::string> keywordFilter(std::string_view text);

// The reference list of a range text, as TagableRefs; an empty text gives an
// empty list.  A text that cannot be read is reported through the view's
// doError and gives an empty list.
markweft::RefList parseRefRange(std::string_view text, ViewModel& view);

// The images of `ids` that pass every filter, in picker order:
//  - artists: the image id's first two characters, in lower case, are a
//    chosen series code;
//  - keywords (with language data): one of the image's keywords or title
//    words, compared without regard to case, is a filter word;
//  - references: the first reference of one of the image's reference texts
//    lies within an entry of the list (an image without references fails);
// then sorted by popularity (when asked) and the tag of that reference ("zzzz"
// and the id when there is none); equal keys keep the order of `ids`.
std::vector<std::string> filterImages(const ImageSet& set, const std::vector<std::string>& ids,
                                      const ImageFilter& filter);

// ---- what the picker shows ----

// One row of the picker's artist list.
struct ArtistRow {
  bool selected = false;
  std::string code;    // the series code in upper case
  std::string artist;  // from the rights data, else "Unknown" (translated)
  friend bool operator==(const ArtistRow&, const ArtistRow&) = default;
};

// The artist rows of a set's series codes, in sorted order; `copyrights` is
// the picture rights data (ViewModel::readCopyrights).
std::vector<ArtistRow> artistRows(const ImageSet& set, const nlohmann::json& copyrights);

// What the picker shows while the pointer is on an image.
struct ImageInfo {
  std::string idArtist;  // the id, or the id, ", " and the series' artist
  std::string desc;      // the title (with language data)
  std::string keywords;  // the keywords joined by ", " (with language data)
  std::string refs;      // the reference texts joined by "; ", every ":0" removed
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};
ImageInfo imageInfo(const ImageSet& set, std::string_view id, const nlohmann::json& copyrights);

// One selected image: its id, its first reference (none when it has none or
// it cannot be read) and its title.
struct SelectedImage {
  std::string id;
  std::optional<std::string> ref;
  std::string title;
};

// The images chosen in the picker.
class ImageSelection {
 public:
  // Adds (on) or removes (off) the image; without language data nothing
  // changes.
  void toggle(const ImageSet& set, const std::string& id, bool on);
  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }
  // The selection ordered by first reference, then id; images without a
  // reference come last.
  std::vector<SelectedImage> ordered() const;
  // The ids in that order joined by ", ", then " (", the count and " images
  // selected)".
  std::string statusLine() const;

 private:
  std::map<std::string, SelectedImage> items_;
};

}  // namespace vellumix
