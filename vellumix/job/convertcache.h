// Reuse of a book's conversion from an earlier print.
//
// A converted book "<name>" in the print folder gets a digest file beside it,
// "<name>.digest", holding two SHA-256 sums: one of everything the
// conversion read (`ConversionKey`: the source file's bytes, the job's
// settings, the change rules with the files they came from, the
// stylesheets, the program's version and revision, the book's range and
// place in the job) and one of the converted file as written.  A later
// conversion of the book with the same key reuses the file when it is still
// the one written; anything else converts the book again.
//
// A conversion that depends on something outside these (an outside
// conversion script, module expansion, interlinear glosses, Strong's
// numbers, versification mapping, pictures of peripheral books) has no key
// and is always made afresh; so is one that reported anything to the user,
// so that its messages come again with the next print.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vellumix {

// The SHA-256 of `bytes` in lower-case hex.
std::string sha256Hex(std::string_view bytes);

// The file's bytes, or no value when it cannot be read.
std::optional<std::string> fileBytesIfReadable(const std::filesystem::path& p);

// The SHA-256 of the file's bytes in lower-case hex, or no value when it
// cannot be read.  The file is read in pieces.  A digest is remembered for
// the rest of the process under the file's identity and times (device,
// inode, size, modification and change times) and given again while these
// stay the same, but only for a file last changed more than 2 seconds
// before it was read: a change within the resolution of the file times is
// never missed.
std::optional<std::string> fileSha256(const std::filesystem::path& p);

// Keeps the remembered digests across runs in `file` (none: only for the
// process): the digests it holds are taken now, each under the identity and
// times it was made for, and every digest remembered from here on is added
// to it.  A reprint then reads no unchanged book or converted file to know
// it unchanged.  A file that cannot be read or written is passed over.
void keepFileDigestsIn(const std::optional<std::filesystem::path>& file);

// Builds the text a conversion key is the digest of: named parts, each
// written with its length so that no two different inputs give one text.
class ConversionKey {
 public:
  void add(std::string_view name, std::string_view value);
  // The file's bytes as a digest (a missing file is written as such).
  void addFile(std::string_view name, const std::filesystem::path& file);
  // The parts of another key, after those added so far.
  void append(const ConversionKey& parts) { text_ += parts.text_; }
  // The digest of all parts added.
  std::string digest() const { return sha256Hex(text_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// "<converted>.digest" beside the converted file.
std::filesystem::path digestPath(const std::filesystem::path& converted);

// Whether `converted` exists, is the file the conversion with `key` wrote,
// and that conversion's digest file says so.
bool conversionReusable(const std::filesystem::path& converted, const std::string& key);

// Records that `converted`, as it is now, is the conversion with `key`.
void recordConversion(const std::filesystem::path& converted, const std::string& key);

// The same records for an output held as text: whether `record` says that
// `output` is what was made under `key`, and writing that it is.
bool outputRecorded(const std::filesystem::path& record, const std::string& key, std::string_view output);
void recordOutput(const std::filesystem::path& record, const std::string& key, std::string_view output);

// Removes the record, so that a conversion that fails or cannot be reused
// leaves no digest claiming the file.
void forgetConversion(const std::filesystem::path& converted);

}  // namespace vellumix
