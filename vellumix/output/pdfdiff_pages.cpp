// Page digests for the difference PDF: a page is described by its boxes,
// rotation, content streams, resources and annotations, every object reached
// from them taken by content, so that two prints written separately (other
// object numbers, other subset tags) give equal digests for pages that draw
// the same.  Stream data are digested as stored (with their filters), so
// equal digests mean equal drawings, while different digests only mean the
// page must be rendered to know.
//
// Keys that do not change what is drawn are left out: links to the page tree
// (/Parent, /P), the structure tree's numbers, text extraction maps
// (/ToUnicode) and link targets and actions (/Dest, /A).  A subset tag
// ("ABCDEF+") is cut from every name: it is made anew on each run.
#include "vellumix/output/pdfdiff_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <set>
#include <string>

#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/services/sha256.h"

namespace vellumix {

namespace {

// SHA-256 over what is fed, piece by piece.
class Digester {
 public:
  void feed(std::string_view s) { sha_.update(s); }
  // A piece of variable length: its length first, so that pieces cannot run
  // into each other.
  void feedSized(std::string_view s) {
    feed(std::to_string(s.size()));
    feed(":");
    feed(s);
  }
  std::string done() {
    const Sha256::Digest md = sha_.finish();
    return std::string(reinterpret_cast<const char*>(md.data()), md.size());
  }

 private:
  Sha256 sha_;
};

bool isSubsetTag(std::string_view name) {
  // "/ABCDEF+Rest": six capital letters and a plus sign.
  if (name.size() < 9 || name[0] != '/' || name[7] != '+') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return true;
}

const std::set<std::string>& unseenKeys() {
  static const std::set<std::string> keys{"/Parent", "/P",  "/StructParent", "/StructParents",
                                          "/ToUnicode", "/Dest", "/A"};
  return keys;
}

// Digests objects of one document; indirect objects once each.
class ObjectDigests {
 public:
  void feed(Digester& d, QPDFObjectHandle o) {
    if (o.isIndirect()) {
      d.feed("R");
      d.feed(digestOf(o));
      return;
    }
    feedDirect(d, o);
  }

 private:
  const std::string& digestOf(QPDFObjectHandle o) {
    const QPDFObjGen og = o.getObjGen();
    auto it = known_.find(og);
    if (it != known_.end()) return it->second;
    // A loop back to an object being digested stands as a mark; the page
    // tree is not followed (a page stands for its place, not its content).
    static const std::string loop = "loop", page = "page";
    if (!busy_.insert(og).second) return loop;
    if (o.isDictionary() && (o.getKey("/Type").isNameAndEquals("/Page") ||
                             o.getKey("/Type").isNameAndEquals("/Pages"))) {
      busy_.erase(og);
      return page;
    }
    Digester d;
    feedDirect(d, o);
    busy_.erase(og);
    return known_.emplace(og, d.done()).first->second;
  }

  void feedDict(Digester& d, QPDFObjectHandle dict) {
    d.feed("<");
    for (const std::string& key : dict.getKeys()) {
      if (unseenKeys().count(key)) continue;
      d.feedSized(key);
      feed(d, dict.getKey(key));
    }
    d.feed(">");
  }

  void feedDirect(Digester& d, QPDFObjectHandle o) {
    if (o.isStream()) {
      d.feed("s");
      feedDict(d, o.getDict());
      std::shared_ptr<Buffer> data = o.getRawStreamData();
      d.feedSized(std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    } else if (o.isDictionary()) {
      feedDict(d, o);
    } else if (o.isArray()) {
      d.feed("[");
      for (int i = 0, n = o.getArrayNItems(); i < n; ++i) feed(d, o.getArrayItem(i));
      d.feed("]");
    } else if (o.isName()) {
      std::string name = o.getName();
      d.feed("/");
      d.feedSized(isSubsetTag(name) ? std::string_view(name).substr(8) : std::string_view(name));
    } else if (o.isString()) {
      d.feed("(");
      d.feedSized(o.getStringValue());
    } else if (o.isInteger()) {
      d.feed("i");
      d.feedSized(std::to_string(o.getIntValue()));
    } else if (o.isReal()) {
      d.feed("r");
      d.feedSized(o.getRealValue());
    } else if (o.isBool()) {
      d.feed(o.getBoolValue() ? "t" : "f");
    } else {
      d.feed("n");  // null, and anything a damaged file holds in its place
    }
  }

  std::map<QPDFObjGen, std::string> known_;
  std::set<QPDFObjGen> busy_;
};

}  // namespace

std::vector<std::string> pageDigests(const PdfDocument& doc) {
  return ownPdfErrors("Cannot read the pages: ", [&] {
    std::vector<std::string> out;
    ObjectDigests objects;
    for (QPDFObjectHandle page : doc.qpdf().getAllPages()) {
      QPDFPageObjectHelper helper(page);
      Digester d;
      for (const char* key : {"/MediaBox", "/CropBox", "/Rotate", "/Resources"}) {
        d.feedSized(key);
        objects.feed(d, helper.getAttribute(key, false));
      }
      for (const char* key : {"/Contents", "/Annots", "/Group", "/UserUnit"}) {
        d.feedSized(key);
        objects.feed(d, page.getKey(key));
      }
      out.push_back(d.done());
    }
    return out;
  });
}

}  // namespace vellumix
