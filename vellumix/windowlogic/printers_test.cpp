/*
 * Checks the currency table row by row and the plug-in registry through a fake plug-in that counts
 * its prepare calls. The registry tests share one process-wide table, so their fixture removes the
 * keys "fake" and "broken" after each test. A test that registers another key must have it removed
 * too, or ShippedEmpty can fail when it runs later.
 */
#include "vellumix/windowlogic/printers.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "vellumix/model/view.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

TEST(Printers, CurrencyTableHasItsRowsInCodeOrder) {
  ASSERT_EQ(std::size(allcurrencies), 107u);
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < std::size(allcurrencies); ++i) {
    EXPECT_EQ(allcurrencies[i].code.size(), 3u) << allcurrencies[i].code;
    EXPECT_FALSE(allcurrencies[i].symbol.empty()) << allcurrencies[i].code;
    if (i > 0) {
      // Strictly ascending codes serve two ends: the lookup's binary search works, and no code
      // appears twice.
      EXPECT_LT(allcurrencies[i - 1].code, allcurrencies[i].code);
    }
    codes.insert(allcurrencies[i].code);
  }
  EXPECT_EQ(codes.size(), 107u);
  const struct {
    std::string_view code, symbol;
  } cases[] = {
      {"USD", "US$"}, {"CAD", "CA$"}, {"AUD", "A$"},   {"NZD", "NZ$"},  {"HKD", "HK$"},          {"TWD", "NT$"},
      {"MXN", "MX$"}, {"CNY", "CN¥"}, {"JPY", "JP¥"},  {"EUR", "€"},    {"GBP", "£"},            {"EGP", "E£"},
      {"LBP", "L£"},  {"INR", "₹"},   {"XAF", "FCFA"}, {"XPF", "CFPF"}, {"XOF", "F\u202F" "CFA"}, {"XCG", "Cg."},
      {"KGS", "\u20C0"}, {"SAR", "\u20C1"}, {"XXX", "¤"}, {"AFN", "؋"}, {"ZMW", "ZK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // An unknown code gives an empty optional, which is unequal to every symbol, so a missing row
    // shows as a failed check without a dereference.
    EXPECT_EQ(currencySymbol(c.code), c.symbol);
  }
  int plainDollars = 0;
  // The comparison adds 1 for a symbol that is exactly "$"; prefixed ones such as "A$" add 0.
  for (const auto& c : allcurrencies) plainDollars += c.symbol == "$";
  EXPECT_EQ(plainDollars, 22);
  // "ABC" sorts before the first row, so the search lands on "AFN" and the equality check has to
  // reject it.
  EXPECT_FALSE(currencySymbol("ABC"));
}

class FakePrinter : public PrinterPlugin {
 public:
  // The counter belongs to the test and must outlive each call of prepare.
  explicit FakePrinter(int* prepared) : prepared_(prepared) {}
  void prepare() override { ++*prepared_; }
  std::map<std::string, SignalHandler, std::less<>> handlers() override {
    return {{"onSend", [](const SignalCall&) { return true; }}};
  }

 private:
  int* prepared_;
};

// Registers plug-ins for one test and forgets them after.
class PrintersRegistry : public ::testing::Test {
 protected:
  void TearDown() override {
    unregisterPrinter("fake");
    unregisterPrinter("broken");
  }
  std::unique_ptr<ViewModel> model_ = std::make_unique<ViewModel>(std::make_shared<ProjectList>(),
                                                                  std::make_shared<IniDocument>(), "/macros");
};

TEST_F(PrintersRegistry, ShippedEmpty) {
  EXPECT_TRUE(printerlist().empty());
  EXPECT_TRUE(init_printers(*model_).empty());
  EXPECT_FALSE(printer_from_label("l_pr_zz"));
}

TEST_F(PrintersRegistry, MakesEachPluginAndFindsItByItsLabel) {
  int prepared = 0;
  // The factory holds a reference to the local `prepared` and stays registered until TearDown,
  // after the test body has ended, so it must not be called from there.
  registerPrinter("fake", [&](ViewModel&) { return std::make_unique<FakePrinter>(&prepared); });
  auto printers = init_printers(*model_);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printer_from_label("l_pr_fake"), "fake");
  EXPECT_FALSE(printer_from_label("l_pr_other"));
  printers["fake"]->prepare();
  printers["fake"]->prepare();
  EXPECT_EQ(prepared, 2);
  EXPECT_TRUE(printers["fake"]->handlers().contains("onSend"));
  // Every window gets objects of its own.
  auto again = init_printers(*model_);
  // The first object is still held by `printers`, so the second cannot reuse its address and the
  // comparison is meaningful.
  EXPECT_NE(again["fake"].get(), printers["fake"].get());
}

TEST_F(PrintersRegistry, APluginThatFailsIsLeftOutAndReported) {
  int prepared = 0;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit the factory type.
  registerPrinter("broken", [](ViewModel&) -> std::unique_ptr<PrinterPlugin> {
    throw std::runtime_error("module not found");
  });
  registerPrinter("fake", [&](ViewModel&) { return std::make_unique<FakePrinter>(&prepared); });
  std::vector<PrinterFailure> failures;
  auto printers = init_printers(*model_, &failures);
  // "broken" is registered first, so the loop must carry on after a failure for "fake" to be made.
  EXPECT_EQ(printers.size(), 1u);
  EXPECT_TRUE(printers.contains("fake"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].key, "broken");
  EXPECT_EQ(failures[0].message, "module not found");
}

}  // namespace
}  // namespace vellumix
