#include "vellumix/services/errors.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "support/testsupport.h"

namespace {

// Whether `thrower`, run through ownErrors, comes out as `Kind` with the same message.
template <class Kind>
bool comesOutAs(const std::function<void()>& thrower) {
  try {
    vellumix::ownErrors(thrower);
  } catch (const Kind& e) {
    return std::string(e.what()) == "msg";
  } catch (...) {
  }
  return false;
}

}  // namespace

TEST(Errors, LibraryFailuresComeOutAsOwnKinds) {
  EXPECT_TRUE(comesOutAs<vellumix::DecodeError>([] { throw markweft::DecodeError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::InvalidValueError>([] { throw markweft::InvalidValueError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::InvalidValueError>([] { throw markweft::RegexError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::MissingFileError>([] { throw markweft::MissingFileError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::FileAccessError>([] { throw markweft::FileAccessError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::WrongTypeError>([] { throw markweft::WrongTypeError("msg"); }));
  EXPECT_TRUE(comesOutAs<vellumix::MissingKeyError>([] { throw markweft::MissingKeyError("msg"); }));
  // A kind the application has no counterpart for passes unchanged, as does
  // anything that is not a library failure.
  EXPECT_TRUE(comesOutAs<markweft::ParseError>([] { throw markweft::ParseError("msg"); }));
  EXPECT_TRUE(comesOutAs<std::out_of_range>([] { throw std::out_of_range("msg"); }));
}

TEST(Errors, OwnErrorsGivesTheResult) {
  EXPECT_EQ(vellumix::ownErrors([] { return 42; }), 42);
  std::string text = "kept";
  std::string& ref = vellumix::ownErrors([&]() -> std::string& { return text; });
  EXPECT_EQ(&ref, &text);
}
