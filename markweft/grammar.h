// The marker grammar of USFM: which category each marker belongs to, which
// attribute a bare attribute value fills, which USX element each category
// becomes and how deeply each USX element nests.
//
// The default tables are read-only, built once per process and shared by
// every grammar; they are safe to read from any thread.  A `Grammar` holds its
// own copies of the two tables that may be extended (`marker_categories` and
// `attribmap`) plus the attribute catalogue, so extending one grammar (from a
// marker file or in code) never changes the defaults or another grammar.  A
// grammar is a plain value: copy it freely; one instance is not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


#include "markweft/orderedmap.h"
#include "markweft/utils.h"

namespace markweft {

// Hash and equality that let unordered maps keyed by std::string be searched
// with a string_view without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// A USFM version as a list of numbers, compared element by element
// ("3.1" is {3, 1}).
using Version = std::vector<int>;

// A version text as the USFM writer reads it: the parts between full stops,
// stripped, read as whole numbers up to the first that is not one (whose
// leading digits still count: "3.1a" is {3, 1}).  No value when the text
// begins with no number ("abc").
std::optional<Version> parseVersion(std::string_view text);
// "3.1" for {3, 1}.
std::string versionText(const Version& v);

class Grammar {
 public:
  using Table = OrderedMap<std::string, std::vector<std::string>>;

  // ---- default tables, shared by all grammars ----

  // Category to its markers (304 markers, none in two categories).
  static const Table& category_markers();
  // The inverse: marker to category.
  static const StringMap<std::string>& default_marker_categories();
  // USX tag to the categories whose markers become that tag.
  static const Table& category_tags();
  // Category to USX tag (the inverse of category_tags; a category listed twice
  // takes the later row).
  static const StringMap<std::string>& marker_tags();
  // Nesting depth of each USX element.
  static const StringMap<int>& node_depths();
  // Depth of a USX element; 10 for elements not listed.
  static int nodeDepth(std::string_view tag);
  // Marker to the attribute a bare attribute value fills.
  static const StringMap<std::string>& default_attribmap();
  // Attribute marker to the attribute its text sets on its owner.
  static const StringMap<std::string>& attribtags();
  // Attribute name (with "?" when optional) to the markers that take it.
  static const Table& attribvals();
  // Further attribute names by category or by marker.
  static const Table& attribsextra();
  // The categories of paragraph markers.
  static const std::vector<std::string>& paragraphCategories();

  // ---- one grammar ----

  // A grammar with copies of the default tables and its attribute catalogue.
  Grammar();
  // One default grammar for the whole process, never changed: for readers
  // that only look up and want no copy of their own.
  static const std::shared_ptr<const Grammar>& shared_default();
  // A bare grammar without tables (only worth filling by hand).
  explicit Grammar(bool quick);

  // A grammar with copies of this one's tables.
  Grammar copy() const { return *this; }

  // Marker to category; markers not listed have no category.
  StringMap<std::string> marker_categories;
  // Marker to its default attribute, where it differs from the rule in
  // defaultAttribute.
  StringMap<std::string> attribmap;
  // Marker to the attribute names it takes ("?" marks an optional one).
  StringMap<std::vector<std::string>> attributes;

  // Reads a marker file and applies its records: "category" sets a marker's
  // category (the first word, lower-cased; the marker is added when new),
  // "defattrib" its default attribute, "attributes" merges names into an
  // existing catalogue entry (sorted union).
  void readmrkrs(const Source& src);

  // Sets (or adds) a marker's category.
  void setCategory(const std::string& marker, const std::string& category) { marker_categories[marker] = category; }
  // Sets a marker's default attribute.
  void setDefaultAttribute(const std::string& marker, const std::string& attrib) { attribmap[marker] = attrib; }

  // The marker's category, "" when it has none.  `marker` is looked up as given
  // (cut it with parsetag first).
  std::string_view category(std::string_view marker) const;
  // The attribute a bare value fills: the attribmap entry, else "eid" for a
  // marker ending in "-e", else "_unknown_".
  std::string defaultAttribute(std::string_view marker) const;

  // The name under which a marker is looked up: a table-cell marker loses
  // everything from a "-", "_" or "^" after its number (tc1-2 -> tc1); any
  // other marker loses everything from its first "_" or "^" (q1^95 -> q1).
  static std::string_view parsetag(std::string_view t);

 private:
  // Fills `attributes` from the default catalogue tables and `attribmap`.
  void buildCatalogue();
  static const Grammar& prototype();
};

}  // namespace markweft
