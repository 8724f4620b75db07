// Versifications: how many verses each chapter of each book has in one
// numbering scheme, and which verses correspond to which verses of the base
// scheme "org".  Read from .vrs text files.
//
// A Versification is filled once by reading and then only read, so a filled
// object may be shared between threads.  cached_versification keeps one
// object per name for the life of the process and may be called from any
// thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/reference.h"
#include "markweft/utils.h"

namespace markweft {

class Versification : public std::enable_shared_from_this<Versification> {
 public:
  // The scheme's name from its header comment.
  std::optional<std::string> name;
  // Running verse totals per book: element 0 is 0, element c the number of
  // verses in chapters 1 to c.
  std::map<std::string, std::vector<int>, std::less<>> vnums;
  // Reference text of this scheme to the base reference(s), and back.  The
  // stored references carry no versification of their own.
  std::map<std::string, ItemPtr, std::less<>> toorg;
  std::map<std::string, ItemPtr, std::less<>> fromorg;
  std::set<std::string, std::less<>> exclusions;
  std::map<std::string, std::vector<std::string>, std::less<>> segments;

  Versification() = default;
  // Reads `file` (MissingFileError when a path does not exist).
  explicit Versification(const Source& file);

  // Reads a .vrs source into this object, adding to what it holds.
  // ParseError from a side of a mapping that is no reference, InvalidValueError
  // "incompatible range: <range>" for a range side over chapters without "&",
  // InvalidValueError "range too long: ..." for a side of more than 1000
  // verses, InvalidValueError "Bad verse count ..." for a malformed book-line
  // item.  After a failure the object holds what was read before it.
  void readFile(const Source& file);

  // The running totals of a book, or null for a book not in the scheme.
  const std::vector<int>* operator[](std::string_view book) const;

  // Maps a reference or range to the base scheme (or from it with
  // `reverse`), or through the base to `other`.  The result is new and
  // carries the target versification as its own.
  ItemPtr remap(const RefItem& ref, const VrsPtr& other = nullptr, bool reverse = false) const;

  // Same non-empty name, or mappings of the same size with equal entries.
  bool issame_map(const Versification& other) const;

 private:
  void readMapping(const std::string& line, const VrsPtr& self);
  void addMapping(const RefItem& left, const RefItem& right);
  VrsPtr selfPtr() const;
};

// The versification of `name`: a file at that path, replaced by
// "<name>.vrs" in the library's data folder when that exists; read once and
// kept.  No value for no name or when neither file exists (then the name is
// looked up again next time).
VrsPtr cached_versification(const std::optional<std::string>& name);

}  // namespace markweft
