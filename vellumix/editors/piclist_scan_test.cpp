/*
 * Checks how \fig markers in USFM text become anchored pictures, and how those pictures reach a
 * picture list and its file. Tests on raw text go through a helper whose callback takes the
 * pictures, so they compare plain strings and the list stays empty. Where the default medium or
 * the damage report matters, a model is passed in, and its messages are read from a string stream.
 * The fixture tests scan the books of a freshly copied project from disk, then save, reload or
 * rebind the list.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The scanned pictures as "anchor src [name=value ...]" for the named fields.
std::vector<std::string> scan(const std::string& bk, std::string_view text,
                              const std::vector<std::string>& names = {}, ViewModel* parent = nullptr) {
  Piclist list(nullptr);
  std::vector<std::string> res;
  list.read_sfm_text(bk, text, parent, false, [&](Picture p) {
    std::string s = p.get("anchor") + " " + p.get("src");
    // getOpt tells a missing field from an empty one: a field set to nothing shows as "alt=", a
    // missing one not at all.
    for (const auto& n : names)
      if (auto v = p.getOpt(n)) s += " " + n + "=" + *v;
    res.push_back(s);
  });
  return res;
}

TEST(PiclistScan, AnchorsScripturePicturesAtChapterAndVerse) {
  std::string_view gen = R"(\id GEN
\fig Before the first chapter|src="none.jpg"\fig*
\c 1
\p
\v 1 text
\c 3
\s Heading
\fig Opening|src="open.jpg"\fig*
\p
\v 15 words
\v 16 more \fig In verse|src="v16.jpg"\fig*
\v 4-5 bridged \fig Bridge|src="bridge.jpg"\fig*
\v 6a part \fig Part|src="part.jpg"\fig*
)";
  // none.jpg is absent because the text before the first chapter holds no verse marker and is not
  // scanned. The picture under the heading comes before verse 15, so it belongs to the opening,
  // 3.0.
  EXPECT_EQ(scan("GEN", gen),
            (std::vector<std::string>{"GEN 3.0 open.jpg", "GEN 3.16 v16.jpg", "GEN 3.4-5 bridge.jpg",
                                      "GEN 3.6a part.jpg"}));
}

TEST(PiclistScan, CountsParagraphsInPeripheralBooks) {
  std::string_view frt = "\\id FRT \\fig A|src=\"a.jpg\"\\fig*\n\\p one\n\\pi no split\n\\p two\n"
                         "\\p three \\fig B|src=\"b.jpg\"\\fig* \\fig C|src=\"c.jpg\"\\fig*\n";
  // The number after "p" counts pictures within the paragraph, the one after "=" the paragraph
  // itself, left out for the first. \pi does not split, so "three" is paragraph 4.
  EXPECT_EQ(scan("FRT", frt), (std::vector<std::string>{"FRT p001 a.jpg", "FRT p001=4 b.jpg", "FRT p002=4 c.jpg"}));
}

TEST(PiclistScan, AnchorsGlossaryPicturesAtKeywords) {
  std::string_view glo = R"(\id GLO \fig First|src="first.jpg"\fig*
\p \k Aaron\k* the brother of Moses.
\p More about him.
\p \fig Two on|src="two.jpg"\fig*
\p \k Abel Cain\k* brothers \fig Own|src="own.jpg" pgpos="tr" scale="0.5"\fig*
\p \fig After|src="after.jpg"\fig*
\p \k Ark|lemma="ark"\k* a boat \fig Same|src="same.jpg"\fig*
)";
  // The number after "=" is the distance from the keyword's paragraph plus one: Aaron stands in
  // paragraph 2, so the picture in 4 gets 3 and the one in 6 gets 5. With no keyword yet,
  // paragraph 1 gives p002 by the same sum.
  EXPECT_EQ(scan("GLO", glo, {"pgpos", "scale"}),
            (std::vector<std::string>{
                "GLO p002 first.jpg pgpos=p scale=0.7",          // before any keyword
                "GLO k.Aaron=3 two.jpg pgpos=p scale=0.7",       // two paragraphs after the keyword
                "GLO k.AbelCain own.jpg pgpos=tr scale=0.5",     // the keyword before it, blanks removed
                "GLO k.Aaron=5 after.jpg pgpos=p scale=0.7",     // Abel Cain held a picture: not current
                "GLO k.Ark same.jpg pgpos=p scale=0.7",
            }));
}

TEST(PiclistScan, ReadsBothMarkerForms) {
  std::string_view text = R"(\id GEN
\c 1
\p
\v 1 a \fig Desc of it|two.jpg|col|tl|(c) Someone| Caption two |1:1\fig*
\v 2 \fig Cap three|src="three.jpg" x-xetex="trim" alt="" ref="1:2" bad="a=b" Upper="x"\fig*
\v 3 \fig Paw|four.jpg|span|paw|||\fig* \fig Right|five.jpg|col|right|||\fig*
)";
  // A positional caption that is not empty keeps its outer blanks, hence the two blanks before
  // "alt". The value "a=b" holds "=", so that attribute is skipped. Without a model, a USFM 3
  // picture that names no medium gets "paw".
  EXPECT_EQ(scan("GEN", text, {"caption", "alt", "size", "pgpos", "copy", "ref", "media", "loc", "x-xetex", "bad"}),
            (std::vector<std::string>{
                "GEN 1.1 two.jpg caption= Caption two  alt=Desc of it size=col pgpos=tl copy=(c) Someone ref=1:1 "
                "media=p",
                "GEN 1.2 three.jpg caption=Cap three alt= ref=1:2 media=paw x-xetex=trim",
                "GEN 1.3 four.jpg caption= alt=Paw size=span media=paw",
                "GEN 1.3 five.jpg caption= alt=Right size=col loc=right",
            }));
}

// A caption may hold character markup with attributes of its own: the
// picture's attributes are those after the last bar outside the markup.
TEST(PiclistScan, CaptionsWithCharacterMarkup) {
  std::string_view text = R"(\id GEN
\c 1
\p
\v 1 a \fig The \w river|lemma="x"\w* at dawn|src="a.jpg" size="col" ref="1:1"\fig*
\v 2 \fig \bd Bold\bd* and \+w nested|strong="H1"\+w*|src="b.jpg"\fig* b
\v 3 \fig No \w attributes|lemma="y"\w* here\fig* \fig Next|src="c.jpg"\fig*
)";
  // "lemma" is among the names asked for, so an attribute leaking out of the caption markup would
  // show here. The first marker of verse 3 has no bar outside its markup and gives no picture.
  EXPECT_EQ(scan("GEN", text, {"caption", "size", "ref", "lemma"}),
            (std::vector<std::string>{
                R"(GEN 1.1 a.jpg caption=The \w river|lemma="x"\w* at dawn size=col ref=1:1)",
                R"(GEN 1.2 b.jpg caption=\bd Bold\bd* and \+w nested|strong="H1"\+w*)",
                "GEN 1.3 c.jpg caption=Next",
            }));
}

TEST(PiclistScan, APositionalPictureLeavesAnEarlierUsfm3PictureAlone) {
  std::string_view text = "\\id GEN\n\\c 1\n\\p\n\\v 1 a \\fig Three|src=\"u3.jpg\"\\fig* b "
                          "\\fig Desc|two.jpg|col|tl|(c)|Two|1:1\\fig* c \\fig Four|src=\"u4.jpg\"\\fig*\n";
  // Positional markers are read in a first pass and the others in a second, so this order also
  // checks the sort by place in the text.
  EXPECT_EQ(scan("GEN", text, {"caption", "alt"}),
            (std::vector<std::string>{"GEN 1.1 u3.jpg caption=Three", "GEN 1.1 two.jpg caption=Two alt=Desc",
                                      "GEN 1.1 u4.jpg caption=Four"}));
}

TEST(PiclistScan, Usfm3PicturesWithoutMediaTakeTheSeriesDefault) {
  std::ostringstream out;
  auto model = fixtures::makeModel(out, withEditors());
  std::string_view text = "\\id GEN\n\\c 1\n\\p\n\\v 1 \\fig A|src=\"vp00001.jpg\"\\fig*"
                          " \\fig B|src=\"vp00002.jpg\" media=\"a\"\\fig* \\fig C|src=\"plain.jpg\"\\fig*\n";
  // The medium named in the marker wins over the series default; plain.jpg falls back to "paw".
  EXPECT_EQ(scan("GEN", text, {"media"}, model.get()),
            (std::vector<std::string>{"GEN 1.1 vp00001.jpg media=p", "GEN 1.1 vp00002.jpg media=a",
                                      "GEN 1.1 plain.jpg media=paw"}));
}

TEST(PiclistScan, DamageIsReportedAndLaterPicturesAreStillFound) {
  std::ostringstream out;
  auto model = fixtures::makeModel(out, withEditors());
  // A verse marker without a number and a \fig without its end: the
  // pictures after them are found all the same.
  std::string_view text = "\\id GEN\n\\c 1\n\\p\n\\v 1 one \\fig Broken|src=\"b.jpg\"\n"
                          "\\v x damaged \\fig Good|src=\"good.jpg\"\\fig*\n"
                          "\\v 2 two \\fig Later|src=\"later.jpg\"\\fig*\n";
  // "\v x" starts no verse, so good.jpg stays with verse 1.
  EXPECT_EQ(scan("GEN", text, {}, model.get()),
            (std::vector<std::string>{"GEN 1.1 good.jpg", "GEN 1.2 later.jpg"}));
  EXPECT_EQ(out.str(),
            "Pictures of GEN: 4:10: a \\fig marker that is not a picture (no \\fig* after it, or no file name); "
            "5:1: a \\v marker without a verse number\n");
  // A chapter whose only verse marker is broken keeps its pictures too.
  out.str("");
  // The opening runs up to the first readable verse marker, here \v 3, so the picture gets verse
  // 0.
  EXPECT_EQ(scan("GEN", "\\id GEN\n\\c 2\n\\p\n\\v two \\fig A|src=\"a.jpg\"\\fig*\n\\v 3 x\n", {}, model.get()),
            (std::vector<std::string>{"GEN 2.0 a.jpg"}));
  EXPECT_EQ(out.str(), "Pictures of GEN: 4:1: a \\v marker without a verse number\n");
}

TEST(PiclistScan, RealBooksWithoutPictureMarkersGiveNone) {
  for (const char* book : {"70-MATeng-web.usfm", "106-GLOeng-web.usfm"}) {
    SCOPED_TRACE(book);
    Piclist list(nullptr);
    std::string bk = std::string(book).find("MAT") != std::string::npos ? "MAT" : "GLO";
    // No callback is given, so any picture found would land in the list. The two books take the
    // scripture and the glossary path.
    list.read_sfm(bk, testsupport::testdataDir() / "web-ebible" / book, nullptr);
    EXPECT_TRUE(list.empty());  // "fig" only as a word
  }
}

TEST(PiclistScan, ListsAndBooksAreReadInTheProjectsCodePage) {
  testsupport::TempDir tmp;
  fixtures::copyHostProjects(tmp / "tree", {"WEBL"});
  std::ostringstream out;
  auto model = fixtures::makeModel(out, withEditors());
  fixtures::openProject(*model, tmp / "tree", "WEBL", "Draft");
  // The lone byte E9 is not valid UTF-8 here, so the text reads properly only in the project's
  // code page. The literal is split because "a" would otherwise continue the hex escape.
  writeFile(tmp / "list.piclist", "FRT p001 Cr\xE9" "ation|src=\"a.jpg\"\n");
  writeFile(tmp / "tree" / "WEBL" / "A0FRTWEBL.SFM", "\\id FRT\n\\p \\fig \xC9" "den|src=\"e.jpg\"\\fig*\n");
  Piclist list(model.get());
  list.read_piclist(tmp / "list.piclist");
  list.read_sfm("FRT", tmp / "tree" / "WEBL" / "A0FRTWEBL.SFM", model.get());
  std::vector<std::string> got;
  for (const auto* p : list.get_pics()) got.push_back(p->get("anchor") + " " + p->get("caption"));
  EXPECT_EQ(got, (std::vector<std::string>{"FRT p001 Cr\u00E9ation", "FRT p001=2 \u00C9den"}));
}

// The picture fixture project (Genesis with pictures of both forms) in a
// fresh tree, open with its configuration "Default".
class PiclistBooks : public ::testing::Test {
 protected:
  PiclistBooks() {
    fs::copy(testsupport::fixturesDir() / "picproject", tmp_ / "tree", fs::copy_options::recursive);
    fixtures::openProject(*model_, tmp_ / "tree", "GENP");
  }
  fs::path genFile() const { return tmp_ / "tree" / "GENP" / "01GENGENP.SFM"; }
  fs::path listFile() const { return tmp_ / "tree" / "GENP" / "shared" / "vellumix" / "Default" / "GENP-Default.piclist"; }

  // The order of these members matters: model_ is built from out_, and is destroyed before the
  // stream and the folder.
  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_, withEditors());
};

TEST_F(PiclistBooks, ReadBooksReplacesOrKeepsTheBooksPictures) {
  Piclist list(model_.get());
  list.read_piclist_text("GEN 1.3 Edited caption|src=\"light.png\" pgpos=\"br\" srcref=\"GEN 1.3\"\nRUT 1.1 |src=\"r.jpg\"\n");
  auto allbooks = model_->getAllBooks();
  // With sync the listed pictures stay, and a scanned one is added only if none of them accepts it
  // in sync().
  list.read_books({"GEN"}, allbooks, {.random = false, .cols = 2, .sync = true});
  auto pics = list.get_pics();
  ASSERT_EQ(pics.size(), 6u);  // the two kept, four new: GEN 1.3 was there
  EXPECT_EQ(pics[0]->get("caption"), "Edited caption");
  EXPECT_EQ(pics[2]->get("anchor"), "GEN 1.0");
  EXPECT_EQ(pics[2]->get("pgpos"), "t");  // a span picture in two columns

  // Without sync the pictures of GEN and EXO are cleared first, so the edited caption is lost,
  // while RUT stays and comes first. Random placing is off so that the positions can be compared.
  list.read_books({"GEN", "EXO"}, allbooks, {.random = false, .cols = 1, .sync = false});
  std::vector<std::string> got;
  for (const auto* p : list.get_pics()) got.push_back(p->get("anchor") + " " + p->get("src") + " " + p->get("pgpos"));
  EXPECT_EQ(got, (std::vector<std::string>{"RUT 1.1 r.jpg ", "GEN 1.0 vx00123a.jpg t", "GEN 1.3 light.png t",
                                           "GEN 2.2 rest.jpg t", "GEN 2.3 blessing.jpg t", "GEN 2.3 garden.jpg b"}));
}

TEST_F(PiclistBooks, LoadingScansTheBooksOnceAndSavesTheList) {
  // The list is installed as the model's own picinfos, because after the scan saving goes through
  // the model.
  auto& list = dynamic_cast<Piclist&>(*(model_->picinfos = model_->parts().pictureList(*model_, false)));
  EXPECT_FALSE(list.load_files(*model_));  // scanned, not read
  EXPECT_TRUE(list.loaded());
  EXPECT_FALSE(list.inthread());
  ASSERT_TRUE(fs::exists(listFile()));
  EXPECT_EQ(list.size(), 5u);
  EXPECT_TRUE(list.load_files(*model_));  // loaded already

  Piclist again(model_.get());
  EXPECT_TRUE(again.load_files(*model_));  // read from the file
  // A fresh list read from the saved file must write the same lines, which checks the round trip.
  EXPECT_EQ(again.outLines(), list.outLines());
}

TEST_F(PiclistBooks, ClearingRebindsAndKeepsThePictures) {
  // Starts with no model but marked as diglot, so the file name found after binding ends in
  // "-diglot".
  Piclist list(nullptr, true);
  list.read_piclist_text("GEN 1.1 |src=\"a.jpg\"\n");
  list.setLoaded(true);
  list.clear(*model_);
  EXPECT_FALSE(list.loaded());
  EXPECT_EQ(list.size(), 1u);
  fs::path diglotFile = listFile().parent_path() / "GENP-Default-diglot.piclist";
  EXPECT_EQ(list.listFile(), diglotFile);
  list.clear(nullptr);  // no model: the project and configuration stay
  EXPECT_EQ(list.model(), nullptr);
  EXPECT_EQ(list.listFile(), diglotFile);
}

TEST_F(PiclistBooks, AnUnboundListLoadsNothing) {
  Piclist list(nullptr);
  // Passing a model here does not bind the list. False also comes back after a scan, as in the
  // loading test; loaded() tells the two cases apart.
  EXPECT_FALSE(list.load_files(*model_));
  EXPECT_FALSE(list.loaded());
  EXPECT_EQ(list.listFile(), std::nullopt);
}

}  // namespace
}  // namespace vellumix
