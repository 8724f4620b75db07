/*
 * Checks, on real files in temporary folders, how sources of text are told apart, named and
 * decoded, and how the file helpers look up, write and replace files. The writing tests put known
 * content in place, make a write fail, then look at the old file and count the folder's entries,
 * which shows whether a temporary file stayed behind. The simulated disk limit is shared by all
 * files written through the library, so a test that sets it must lift it before it writes again.
 */
#include "markweft/utils.h"

#include <sstream>

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "support/testsupport.h"

using namespace markweft;

TEST(UtilsReadSrc, GuessTellsPathsFromText) {
  testsupport::TempDir tmp;
  auto file = (tmp / "book.usfm").string();
  // The literal is split because a hex escape takes in all the hex digits that follow it: joined,
  // the A would become part of the escape. A lone FF byte is not valid UTF-8, so the default mode
  // yields U+FFFD and strict mode throws.
  testsupport::writeFile(file, "\xff" "A");
  EXPECT_EQ(readsrc(Source::guess(file)), "\uFFFD" "A");
  EXPECT_EQ(readsrc(Source::path(file)), "\uFFFD" "A");
  EXPECT_THROW(readsrc(Source::path(file), DecodeErrorMode::Strict), DecodeError);

  EXPECT_THROW_MSG(readsrc(Source::guess("nosuchfile")), MissingFileError,
                   "No such file or folder: 'nosuchfile'");
  // A line feed alone turns the same missing name from a failed path into text.
  EXPECT_EQ(readsrc(Source::guess("nosuchfile\n")), "nosuchfile\n");
  // 128 characters is the shortest text without a line feed that a guess takes as text; 127 of the
  // same letter still count as a missing path.
  std::string long128(128, 'x');
  EXPECT_EQ(readsrc(Source::guess(long128)), long128);
  EXPECT_THROW(readsrc(Source::guess(std::string(127, 'x'))), MissingFileError);
  // text the caller calls text is never taken as a path
  EXPECT_EQ(readsrc(Source::text(file)), file);
  EXPECT_THROW(readsrc(Source::path((tmp / "missing").string())), MissingFileError);
}

TEST(UtilsReadSrc, TextIsDecodedLikeAFile) {
  // C3 opens a two-byte sequence but a line feed follows, so it becomes one U+FFFD and the line
  // feed survives; FF can begin no sequence and becomes another.
  const std::string bad = "GEN 1:1 = GEN 1:\xC3\n\xFF";
  const std::string badLong = bad + std::string(128, 'x');
  EXPECT_EQ(readsrc(Source::text(bad)), "GEN 1:1 = GEN 1:\uFFFD\n\uFFFD");
  EXPECT_EQ(readsrc(Source::guess(badLong)), "GEN 1:1 = GEN 1:\uFFFD\n\uFFFD" + std::string(128, 'x'));
  EXPECT_EQ(readsrc(Source::text(bad), DecodeErrorMode::Ignore), "GEN 1:1 = GEN 1:\n");
  EXPECT_THROW(readsrc(Source::text(bad), DecodeErrorMode::Strict), DecodeError);
  EXPECT_EQ(readsrc(Source::text("caf\xC3\xA9")), "caf\xC3\xA9");  // valid text unchanged
}

TEST(UtilsReadSrc, StreamsAndNames) {
  std::istringstream in("\\id GEN\n\xfe");
  EXPECT_EQ(readsrc(Source::stream(in, "GEN.usfm")), "\\id GEN\n\uFFFD");
  // The stream is already at its end here: the name comes from the Source, not from anything left
  // to read.
  EXPECT_EQ(getSrcName(Source::stream(in, "GEN.usfm")), "GEN.usfm");

  testsupport::TempDir tmp;
  auto file = (tmp / "x.usx").string();
  testsupport::writeFile(file, "<usx/>");
  EXPECT_EQ(getSrcName(Source::guess(file)), file);
  EXPECT_EQ(getSrcName(Source::guess("abc")), "");
  EXPECT_EQ(getSrcName(Source::text("abc\n")), "");
  EXPECT_FALSE(get_trace().empty());
}

TEST(UtilsFiles, Predicates) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp / "a.txt", "a");
  const struct {
    std::filesystem::path p;
    bool file, dir;
  } cases[] = {
      {tmp / "a.txt", true, false},
      {tmp.path(), false, true},
      {tmp / "missing", false, false},
      {tmp / "a.txt" / "below", false, false},  // a file is no folder
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p.string());
    EXPECT_EQ(isFile(c.p), c.file);
    EXPECT_EQ(isDir(c.p), c.dir);
  }
  // The two paths are spelled differently, so this holds only if the files are compared and not
  // the strings.
  EXPECT_TRUE(sameFile(tmp / "a.txt", tmp.path() / "." / "a.txt"));
  EXPECT_FALSE(sameFile(tmp / "a.txt", tmp / "missing"));
  // Equal spelling is not enough: a missing file is not even the same as itself.
  EXPECT_FALSE(sameFile(tmp / "missing", tmp / "missing"));
}

// A folder's listing answers as isFile does for each name in it.
TEST(UtilsFiles, FolderListingAnswersAsIsFile) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp / "41MATWEB.SFM", "m");
  testsupport::writeFile(tmp / "sub" / "inner.SFM", "i");
  fs::create_directories(tmp / "42MRKWEB.SFM");  // a folder named like a book
  fs::create_symlink(tmp / "41MATWEB.SFM", tmp / "43LUKWEB.SFM");
  // A link may point to a name that does not exist. The folder then has the entry, but following
  // it finds no file, so the answer must be false.
  fs::create_symlink(tmp / "gone", tmp / "44JHNWEB.SFM");
  const struct {
    std::string name;
    bool file;
  } cases[] = {
      {"41MATWEB.SFM", true}, {"42MRKWEB.SFM", false}, {"43LUKWEB.SFM", true}, {"44JHNWEB.SFM", false},
      {"45ACTWEB.SFM", false}, {"41matweb.sfm", false}, {"sub/inner.SFM", true}, {"sub", false},
      {"", false}, {".", false}, {"..", false},
  };
  // The names are read here, before 45ACTWEB.SFM exists, so the table expects false for it while a
  // fresh isFile would say true. That is why the comparison in the loop leaves this name out.
  FolderFiles files(tmp.path());
  testsupport::writeFile(tmp / "45ACTWEB.SFM", "later");  // made after the listing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.isFile(c.name), c.file);
    if (c.name != "45ACTWEB.SFM") {
      EXPECT_EQ(files.isFile(c.name), isFile(tmp / c.name));
    }
  }
  EXPECT_FALSE(FolderFiles(tmp / "missing").isFile("41MATWEB.SFM"));
  EXPECT_FALSE(FolderFiles(tmp / "41MATWEB.SFM").isFile("x"));
}

TEST(UtilsFiles, WritesAndReplaces) {
  testsupport::TempDir tmp;
  auto file = tmp / "settings.xml";
  writeFileBytes(file, "old");
  EXPECT_EQ(readFileBytes(file.string()), "old");
  // The length is given because a string built from the bare literal would end at the NUL, after
  // three bytes.
  writeFileAtomically(file, std::string("new\0bytes", 9));
  EXPECT_EQ(readFileBytes(file.string()), std::string("new\0bytes", 9));

  // A writer that fails leaves the old file and no temporary file.
  EXPECT_THROW(replaceFile(file,
                           [](const std::filesystem::path& t) {
                             writeFileBytes(t, "half");
                             throw FileAccessError("disk full");
                           }),
               FileAccessError);
  EXPECT_EQ(readFileBytes(file.string()), std::string("new\0bytes", 9));
  // One entry means settings.xml alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator()), 1);

  auto nowhere = tmp / "no" / "such" / "x.txt";
  EXPECT_THROW_MSG(writeFileBytes(nowhere, "x"), FileAccessError,
                   "Cannot write '" + nowhere.string() + "': No such file or directory");
  // The message names the target, not the temporary file that could not be made beside it.
  EXPECT_THROW_MSG(writeFileAtomically(nowhere, "x"), FileAccessError,
                   "Cannot write '" + nowhere.string() + "': No such file or directory");
}

// A disk that fills while a file is written: the writer says which file and
// the system's reason, and a replaced file stays as it was, with no
// temporary file beside it.  /dev/full refuses every write as a full disk.
TEST(UtilsFiles, AFullDiskIsSaidAndLeavesTheOldFile) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  const std::string big(300000, 'x');  // larger than the writer's buffer
  using Writer = void (*)(const fs::path&, std::string_view);
  struct Case {
    const char* name;
    Writer write;
    // False for the writers that truncate the file itself: its old content is gone once they
    // start, so it is not checked after the failure.
    bool keepsOld;
  };
  const Case writers[] = {
      {"bytes", [](const fs::path& p, std::string_view c) { writeFileBytes(p, c); }, false},
      {"stream", [](const fs::path& p, std::string_view c) { writeFileStream(p, [&](std::ostream& o) { o << c; }); }, false},
      {"atomic", [](const fs::path& p, std::string_view c) { writeFileAtomically(p, c); }, true},
  };
  for (const Case& w : writers)
    for (std::uint64_t left : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{4096}, std::uint64_t{200000}})
      for (const std::string* content : {&big, static_cast<const std::string*>(nullptr)}) {
        const std::string text = content ? *content : std::string(5000, 'y');
        // The limit must be smaller than the text for the write to fail: 5000 bytes run with 0, 10
        // and 4096 but not 200000, while 300000 bytes run with all four.
        if (left >= text.size()) continue;  // room enough
        SCOPED_TRACE(std::string(w.name) + " " + std::to_string(left) + " " + std::to_string(text.size()));
        const fs::path file = tmp / "job.tex";
        writeFileBytes(file, "last good");
        // The limit counts from this call, so it is set after the old content is written;
        // otherwise those nine bytes would use it up or fail themselves.
        simulateFullDisk(left);
        EXPECT_THROW_MSG(w.write(file, text), FileAccessError,
                         "Cannot write '" + file.string() + "': No space left on device");
        // Lifted before the next round, whose first write must succeed.
        simulateFullDisk(std::nullopt);
        if (w.keepsOld) {
          EXPECT_EQ(readFileBytes(file.string()), "last good");
          EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
        }
      }
  // The atomic writer is left out: it would fill a temporary file beside the device and rename it
  // over the device, instead of writing to it.
  if (fs::exists("/dev/full"))
    for (const Case& w : {writers[0], writers[1]})
      EXPECT_THROW_MSG(w.write("/dev/full", big), FileAccessError,
                       "Cannot write '/dev/full': No space left on device");
}

// A replaced file keeps who may read it: a file only its owner may read
// (a configuration holding a lock digest) stays so, and the temporary file
// is readable by no one else while it is written.
TEST(UtilsFiles, ReplacingKeepsTheFilesMode) {
  namespace fs = std::filesystem;
  using fs::perms;
  testsupport::TempDir tmp;
  for (auto mode : {perms::owner_read | perms::owner_write,
                    perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                    perms::owner_all | perms::group_read | perms::group_exec}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto file = tmp / "vellumix.cfg";
    writeFileBytes(file, "old");
    fs::permissions(file, mode);
    perms whileWritten{};
    replaceFile(file, [&](const fs::path& t) {
      writeFileBytes(t, "new");
      // The mode is read inside the callback, because after it returns the temporary file is
      // renamed and its name is gone.
      whileWritten = fs::status(t).permissions();
    });
    EXPECT_EQ(readFileBytes(file.string()), "new");
    EXPECT_EQ(fs::status(file).permissions(), mode);
    // With the second mode, group and others may read the finished file, yet neither bit may show
    // here: the old mode must be put back after the writing.
    EXPECT_EQ(whileWritten & (perms::group_all | perms::others_all), perms::none);
    fs::remove(file);
  }
}
