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
// lower-cased as they are read.
//
// Adding the file's markers to the style enumerations of a RELAX NG schema
// (`applyto`) belongs to the schema-driven reader and is added with it; the
// table of enumeration names it needs is `categories`.
class Extensions : public SFMFile {
 public:
  explicit Extensions(const Source& src);

  // Extension category to the name stem of its enumeration in the USX schema
  // (the enumeration is named stem + ".style.enum").
  static const OrderedMap<std::string, std::string>& categories();

 protected:
  std::pair<std::string, std::string> preproc(std::pair<std::string, std::string> b) override;
};

}  // namespace markweft
