// Marker files ("markers.ext"): a project's own markers, kept beside its
// books.  A line "\marker NAME" opens a record; later lines "\key value" fill
// it.  Everything from "#" to the end of a line is a comment; lines that do not
// begin with a backslash are ignored.
//
// Lines that are faults in the file (a key without a value, a key before the
// first "\marker" line) are skipped with a warning on the "markweft.extension"
// log; they never stop a book from being read.
#pragma once

#include <string>
#include <utility>


#include "markweft/orderedmap.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"

namespace markweft {

class SFMFile {
 public:
  using Record = OrderedMap<std::string, std::string>;

  // Reads the whole file (a path or an open stream) at once.
  explicit SFMFile(const Source& src);
  virtual ~SFMFile() = default;

  // The file's name for messages ("" for text given directly).
  std::string fname;
  // Marker name to its key-value record, in the order markers first appear.
  // Keys are lower case; values are kept as written (comments cut off).
  OrderedMap<std::string, Record> markers;

 protected:
  SFMFile() = default;
  // Reads `src` into `markers`, passing each line's key and value through
  // preproc.
  void read(const Source& src);
  // Sees each line's (key, value) before it is stored; the base keeps it.
  virtual std::pair<std::string, std::string> preproc(std::pair<std::string, std::string> b) { return b; }
};

// The marker file as the schema-driven reader sees it: category values are
// lower-cased as they are read, and the file's markers can be added to the
// style enumerations of a RELAX NG schema of USX.
class Extensions : public SFMFile {
 public:
  explicit Extensions(const Source& src);

  // Adds each marker to the enumeration of its category in the schema `rdoc`
  // (an element tree read with namespaces, see validating/usfmgrammar.h): a
  // new `value` at the front of the `choice` of the define named by
  // `categories` + ".style.enum", unless the marker is there already.
  // Categories without such a define are passed over.  `factory` makes the
  // new elements (plain ParentElements when empty).  True when a value was
  // added.
  bool applyto(const ElementPtr& rdoc, const ElementFactory& factory = nullptr) const;

  // Extension category to the name stem of its enumeration in the USX schema
  // (the enumeration is named stem + ".style.enum").
  static const OrderedMap<std::string, std::string>& categories();

 protected:
  std::pair<std::string, std::string> preproc(std::pair<std::string, std::string> b) override;
};

}  // namespace markweft
