// The book scope in the window: the typed book list with its recent
// entries, the project's books in the book lists, the multi-book chooser
// with its coloured groups and range buttons, the chapter fields, the book
// change and the contents-table options.  The decisions are the plain
// functions of windowlogic/bookscope.h.
#include <gtk/gtk.h>

#include <algorithm>
#include <set>

#include "markweft/ustring.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/windowlogic/bookscope.h"

namespace vellumix {

namespace {

// Passed for writes that follow from some other change, such as a new scope or the clearing of
// c_layoutAnalysis. The tidied book list and the chapter numbers are set without it.
constexpr SetOptions kQuiet{.skipmissing = true, .mod = false};

}  // namespace

// Refills the ls_books store and both book combos from getAllBooks. The guard stays up for the
// whole refill, so the handlers that test bookChangesIgnored_ do not take the changing rows for a
// choice by the user.
void GtkViewModel::updateBookList() {
  FlagGuard ignore(bookChangesIgnored_);
  std::vector<ComboRow> rows;
  for (const auto& [bk, path] : getAllBooks())
    if (bk != "FRT") rows.push_back({bk, bk});
  if (GObject* s = object("ls_books"); s && GTK_IS_LIST_STORE(s)) {
    // Cleared first, because appending to the old rows would list every book twice after a second
    // call.
    gtk_list_store_clear(GTK_LIST_STORE(s));
    for (const auto& r : rows) {
      GtkTreeIter it;
      gtk_list_store_append(GTK_LIST_STORE(s), &it);
      gtk_list_store_set(GTK_LIST_STORE(s), &it, 0, r.id.c_str(), -1);
    }
  }
  // The combos keep the book they show.
  for (std::string_view id : {"ecb_book", "ecb_examineBook"}) {
    if (!ui().exists(id)) continue;
    // Read before the rows are replaced and set again afterwards. An empty value is not put back.
    const SettingValue shown = ui().get(id, std::string());
    ui().setRows(id, rows);
    if (!settingText(shown).empty()) ui().set(id, shown);
  }
}

void GtkViewModel::setScope(std::string_view scope) {
  // Writes only when the scope differs, so repeated calls from key and chapter handlers cause no
  // further change signals.
  if (settingText(get("r_book", std::string())) != scope) set("r_book", std::string(scope), kQuiet);
}

// ---- the typed book list ----

bool GtkViewModel::onBookListChanged(const SignalCall& /*call*/) {
  // While bookListKeyFlag_ is up the user is still typing, and tidying would rewrite the text
  // under the cursor. The focus-out handler does that work instead. A change without typing, such
  // as picking a recent entry, goes straight through.
  if (loadingConfig || bookChangesIgnored_ || bookListKeyFlag_) return false;
  doBookListChange();
  return false;
}

bool GtkViewModel::onBkLstKeyPressed(const SignalCall& /*call*/) {
  bookListKeyFlag_ = true;
  // Compared with the text toChapChange noted. If the list is still what it was when the end
  // chapter was left, the key does not take the scope away from the single book.
  if (settingText(get("ecb_booklist", std::string())) != bookListAtChapterChange_) setScope("multiple");
  return false;
}

bool GtkViewModel::onBkLstFocusOutEvent(const SignalCall& /*call*/) {
  bookListKeyFlag_ = false;
  doBookListChange();
  return false;
}

void GtkViewModel::showRecentBookLists() {
  // New rows and the restored text both change the combo. Without the guard that would lead back
  // into doBookListChange.
  FlagGuard ignore(bookChangesIgnored_);
  const SettingValue text = get("ecb_booklist", std::string());
  std::vector<ComboRow> rows;
  for (const auto& line : mruBookList) rows.push_back({line, line});
  ui().setRows("ecb_booklist", rows);
  set("ecb_booklist", text, kQuiet);
}

// The common end of typing, picking and the chooser: tidies the text, refreshes what depends on
// it, then remembers a new list. It does nothing while bookChangesIgnored_ is up, so callers must
// let their guard end first.
void GtkViewModel::doBookListChange() {
  if (bookChangesIgnored_) return;
  const std::string typed = settingText(get("ecb_booklist", std::string()));
  const std::string tidy = normaliseBookList(typed);
  // For example "  rut ; jón 1-3 " becomes "RUT ; JON 1-3". The guard keeps this write from
  // starting the same work again.
  if (tidy != typed) {
    FlagGuard ignore(bookChangesIgnored_);
    set("ecb_booklist", tidy);
  }
  bookrefs.reset();
  updateExamineBook();
  updateWindowTitle();
  set("c_layoutAnalysis", false, kQuiet);
  // An empty list, or one already among the recent entries, ends here: the order of the entries
  // stays and the user settings are not written.
  if (tidy.empty() || std::find(mruBookList.begin(), mruBookList.end(), tidy) != mruBookList.end()) return;
  std::erase(mruBookList, std::string());
  mruBookList = addRecentBookList(mruBookList, tidy);
  showRecentBookLists();
  if (userconfig) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    // One list per line. After "RUT ; JON 1-3" and then "JON" the value is "JON", a newline, "RUT
    // ; JON 1-3".
    userconfig->set("init", "mruBooks", markweft::join(mruBookList, "\n"));
  }
  showmybook();
}

bool GtkViewModel::onBookScopeClicked(const SignalCall& /*call*/) {
  bookrefs.reset();
  return false;
}

// Points the examined book at the first book of the current scope. No result or an empty one
// leaves it as it was.
void GtkViewModel::updateExamineBook() {
  std::optional<std::vector<std::string>> bks;
  try {
    bks = getBooks({.local = true});
  } catch (const std::exception&) {
    return;  // a scope that cannot be read leaves the examined book alone
  }
  if (bks && !bks->empty() && ui().exists("ecb_examineBook")) ui().set("ecb_examineBook", bks->front());
}

// ---- the multi-book chooser ----

void GtkViewModel::setup_book_button_styles() {
  // Shared by every window in the process, because the provider is added to the screen and not to
  // one window.
  static bool installed = false;
  GdkScreen* screen = gdk_screen_get_default();
  // Without a screen the flag stays down, so a later call tries again.
  if (installed || !screen) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  const std::string css = bookToggleCss();
  gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);  // the screen keeps it
  installed = true;
}

// Builds one toggle for each row of ls_books, waits for the answer, then turns the active toggles
// into the text of ecb_booklist. bookToggles_ holds the toggles only while this method runs, and
// toggleBooks and the range buttons work on it meanwhile.
bool GtkViewModel::onChooseBooksClicked(const SignalCall& /*call*/) {
  GObject* dlg = object("dlg_multiBookSelector");
  GObject* grid = object("mbs_grid");
  if (!dlg || !GTK_IS_DIALOG(dlg) || !grid || !GTK_IS_GRID(grid)) return false;
  setup_book_button_styles();
  // GTK returns a separate list, so destroying the children while walking it is sound.
  // bookToggles_ is emptied as well, since any pointers in it would now be dangling.
  GList* children = gtk_container_get_children(GTK_CONTAINER(grid));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  bookToggles_.clear();

  std::set<std::string> current;
  try {
    // Asks for the multiple scope whatever r_book says, so the typed list decides which toggles
    // start active.
    if (auto bks = getBooks({.scope = BookScope::Multiple, .local = true})) current.insert(bks->begin(), bks->end());
  } catch (const std::exception&) {
    // A list that cannot be read chooses nothing.
  }
  std::vector<std::string> books;
  if (GObject* s = object("ls_books"); s && GTK_IS_TREE_MODEL(s)) {
    GtkTreeIter it;
    GtkTreeModel* m = GTK_TREE_MODEL(s);
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* code = nullptr;
      // The model hands out a fresh copy of the string, which is freed here once books has its
      // own.
      gtk_tree_model_get(m, &it, 0, &code, -1);
      if (code) books.emplace_back(code);
      g_free(code);
    }
  }
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::string& bk = books[i];
    GtkWidget* toggle = gtk_toggle_button_new_with_label(bk.c_str());
    GtkStyleContext* sc = gtk_widget_get_style_context(toggle);
    gtk_style_context_add_class(sc, "book-toggle-button");
    gtk_style_context_add_class(sc, bookToggleClass(bk).c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), current.contains(bk));
    if (AtkObject* acc = gtk_widget_get_accessible(toggle))
      atk_object_set_accessible_id(acc, ("mbs_book_" + bk).c_str());
    GridCell cell = chooserCell(i);
    gtk_grid_attach(GTK_GRID(grid), toggle, cell.column, cell.row, 1, 1);
    bookToggles_.emplace_back(bk, toggle);
  }
  gtk_widget_show_all(GTK_WIDGET(grid));
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  // When answerBookChooser is set it is called in place of the modal run, with the toggles already
  // built, and its result counts as the user's answer.
  const int response = answerBookChooser ? answerBookChooser() : gtk_dialog_run(GTK_DIALOG(dlg));

  // Collected in the order of the book list, not in the order of the clicks.
  std::vector<std::string> chosen;
  for (const auto& [bk, toggle] : bookToggles_)
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle))) chosen.push_back(bk);
  const bool ok = response == GTK_RESPONSE_OK;
  if (ok) {
    FlagGuard ignore(bookChangesIgnored_);
    set("ecb_booklist", chosenBookList(chosen), kQuiet);
  }
  // Only the single and multiple scopes are switched; another one, such as "module", stays.
  // Cancel, or OK with nothing chosen, gives "single".
  const std::string scope = settingText(get("r_book", std::string()));
  if (!loadingConfig && (scope == "single" || scope == "multiple"))
    setScope(ok && !chosen.empty() ? "multiple" : "single");
  // Called by hand because the guard above kept the handler from seeing the new text. It runs
  // after Cancel too.
  doBookListChange();
  updateWindowTitle();
  set("c_layoutAnalysis", false, kQuiet);
  updateExamineBook();
  updatePicList();
  gtk_widget_hide(GTK_WIDGET(dlg));
  // The toggles stay in the hidden grid until the next opening destroys them. Dropping the
  // pointers now means nothing can reach them in between.
  bookToggles_.clear();
  return false;
}

// Switches the books of one slot range together. The current states go to toggleRange, which
// returns the books concerned and one new state for them all. If every present book of the range
// is on, they go off; pressing again turns them on.
void GtkViewModel::toggleBooks(int start, int end) {
  std::string present;
  if (lmosettings) present = lmosettings->get("BooksPresent").value_or("");
  std::vector<std::pair<std::string, bool>> states;
  for (const auto& [bk, toggle] : bookToggles_)
    states.emplace_back(bk, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  RangeToggle r = toggleRange({start, end}, present, states);
  // Toggles outside the range keep their state.
  std::set<std::string> inRange(r.books.begin(), r.books.end());
  for (const auto& [bk, toggle] : bookToggles_)
    if (inRange.contains(bk)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), r.on);
  updatePicList();
}

namespace {
void toggleRangeOf(GtkViewModel& v, BookRange r) {
  SlotRange s = bookRangeSlots(r);
  v.toggleBooks(s.start, s.end);
}
}  // namespace

bool GtkViewModel::onClickmbs_all(const SignalCall&) {
  toggleRangeOf(*this, BookRange::All);
  return false;
}
bool GtkViewModel::onClickmbs_OT(const SignalCall&) {
  toggleRangeOf(*this, BookRange::OT);
  return false;
}
bool GtkViewModel::onClickmbs_NT(const SignalCall&) {
  toggleRangeOf(*this, BookRange::NT);
  return false;
}
bool GtkViewModel::onClickmbs_DC(const SignalCall&) {
  toggleRangeOf(*this, BookRange::DC);
  return false;
}
bool GtkViewModel::onClickmbs_xtra(const SignalCall&) {
  toggleRangeOf(*this, BookRange::Extra);
  return false;
}
bool GtkViewModel::onClickmbs_none(const SignalCall&) {
  // Needs no slot range or BooksPresent, as every toggle goes off.
  for (const auto& [bk, toggle] : bookToggles_) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), FALSE);
  return false;
}

// ---- chapters and the single book ----

std::optional<int> GtkViewModel::chaptersOfChosenBook() {
  // No number is returned when no book is chosen or the scope is a module, so callers must supply
  // their own limit.
  const std::string bk = settingText(get("ecb_book", std::string()));
  if (bk.empty() || settingText(get("r_book", std::string())) == "module") return std::nullopt;
  const auto& table = chaps();
  auto it = table.find(bk);
  // 999 stands for an unknown count and sets practically no upper limit.
  if (it == table.end()) return 999;
  int n = 0;
  // Builds the number digit by digit and skips other characters: "150" goes 1, 15, 150. A text
  // without digits leaves 0, which also becomes 999.
  for (char c : it->second) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : n;
  return n > 0 ? n : 999;
}

bool GtkViewModel::filter_numbers(const SignalCall& call) {
  if (loadingConfig || bookChangesIgnored_) return false;
  const std::string id = call.emitterId.empty() ? std::string() : std::string(call.emitterId);
  // The handler can be connected to other widgets without harm, as only the two chapter fields
  // pass.
  if (id != "t_chapfrom" && id != "t_chapto") return false;
  const std::string typed = settingText(get(id, std::string()));
  const std::string digits = chapterDigits(typed);
  // "2.5x" becomes "2". Text that is already plain digits is not written again.
  if (digits != typed) set(id, digits, kQuiet);
  setScope("single");
  return false;
}

bool GtkViewModel::fromChapChange(const SignalCall& /*call*/) {
  if (loadingConfig) return false;
  FlagGuard ignore(bookChangesIgnored_);
  // Both fields and the chapter count go in, and both come back, since moving one end may have to
  // move the other. With 4 chapters, a start of 60 becomes 4.
  ChapterRange r = leaveStartChapter(settingText(get("t_chapfrom", std::string())),
                                     settingText(get("t_chapto", std::string())), chaptersOfChosenBook());
  set("t_chapfrom", std::to_string(r.from));
  set("t_chapto", std::to_string(r.to));
  setScope("single");
  return false;
}

bool GtkViewModel::toChapChange(const SignalCall& /*call*/) {
  if (loadingConfig) return false;
  FlagGuard ignore(bookChangesIgnored_);
  ChapterRange r = leaveEndChapter(settingText(get("t_chapfrom", std::string())),
                                   settingText(get("t_chapto", std::string())), chaptersOfChosenBook());
  set("t_chapfrom", std::to_string(r.from));
  set("t_chapto", std::to_string(r.to));
  setScope("single");
  // Noted for onBkLstKeyPressed, which switches to the multiple scope only once the list differs
  // from this text.
  bookListAtChapterChange_ = settingText(get("ecb_booklist", std::string()));
  return false;
}

bool GtkViewModel::onBookChange(const SignalCall& /*call*/) {
  // A configuration being read sets its own range and scope.
  if (loadingConfig || bookChangesIgnored_) return false;
  const std::string bk = settingText(get("ecb_book", std::string()));
  // "NON" is cleared to an empty choice, under the guard so that clearing does not run this
  // handler again. Scope and chapters stay as they are.
  if (bk == "NON") {
    FlagGuard ignore(bookChangesIgnored_);
    set("ecb_book", std::string());
    return false;
  }
  // A new book gets its whole range: RUT, with 4 chapters, gives 1 to 4. The guard keeps the
  // chapter handlers from treating these writes as typing.
  if (!bk.empty() && settingText(get("r_book", std::string())) != "module") {
    FlagGuard ignore(bookChangesIgnored_);
    set("t_chapfrom", std::string("1"));
    set("t_chapto", std::to_string(chaptersOfChosenBook().value_or(999)));
    updateExamineBook();
  }
  setScope("single");
  bookrefs.reset();
  updateWindowTitle();
  set("c_layoutAnalysis", false, kQuiet);
  updatePicList();
  showmybook();
  return false;
}

// ---- contents tables ----

bool GtkViewModel::onTocClicked(const SignalCall& call) {
  if (loadingConfig) return false;
  auto on = [&](std::string_view id) { return truthy(get(id, false, {.skipmissing = true})); };
  // tocChoice decides from the five options, a missing one counting as off. Optional parts it
  // leaves empty mean the matching widgets are not touched.
  TocChoice c =
      tocChoice(on("c_usetoc1"), on("c_usetoc2"), on("c_usetoc3"), on("c_autoToC"), on("c_thumbtabs"));
  if (c.switchOnToc1) {
    // A toggle switched back on inside its own change stays off: that one
    // waits for the change to end.
    if (call.emitterId == "c_usetoc1")
      onIdle([this] { set("c_usetoc1", true, {.skipmissing = true}); });
    else
      set("c_usetoc1", true, {.skipmissing = true});
  }
  if (c.thumbText) set("r_thumbText", *c.thumbText, {.skipmissing = true});
  if (c.thumbChoiceSensitive) {
    // The two radio members are enabled or disabled together.
    ui().setSensitive("r_thumbText_toc3", *c.thumbChoiceSensitive);
    ui().setSensitive("r_thumbText_zthumbtab", *c.thumbChoiceSensitive);
  }
  return false;
}

}  // namespace vellumix
