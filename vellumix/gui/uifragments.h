// The top-level objects of a GtkBuilder definition as spans of its text, so
// that building a few of them parses only their own text, not the whole
// definition again.  Holds the text; any thread, one at a time.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

class UiFragments {
 public:
  UiFragments() = default;
  // Indexes `xml`: the `interface` element's start tag, its `requires`
  // elements and each of its `object` children with an id.  Text that is
  // not a well-formed definition is kept unindexed.
  explicit UiFragments(std::string xml);

  const std::string& xml() const { return xml_; }
  // A definition that holds the interface's start and requirements and,
  // in the order of the whole text, the top-level objects `ids`: building
  // those from it builds what building them from the whole text builds.
  // The whole text when one of them is not a top-level object with an id.
  std::string definitionOf(const std::vector<std::string>& ids) const;
  void clear();

 private:
  std::string xml_;
  std::string head_;  // the interface's start tag and its requirements
  std::string tail_;  // the interface's end tag
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> spans_;  // id: [begin, end) bytes
};

}  // namespace vellumix
