// Assertions on the faults a statement raises, in the manner of EXPECT_THROW with the thrown
// value looked into:
//
//   EXPECT_FAULT(divide(1, 0, kSite), FaultCode::DivisionByZero);
//   EXPECT_FAULT_AT(divide(1, 0, kSite), FaultCode::DivisionByZero, kSite);
//   EXPECT_FAULT_AT(setGraphicsViewport(...), FaultCode::IllegalFunctionCall,
//                   support::anySiteOf(site::canvas));
//   EXPECT_NO_FAULT(setPoint(canvas, at(-32768, 0)));
//
// with ASSERT_ forms that end the test. A failure names the statement, the fault expected and
// what happened instead: another code, another site, no fault at all or another exception. The
// statement runs once, inside a lambda capturing by reference, so its side effects stay for the
// test to look at; further text may be streamed after the assertion. As with every macro, a
// comma outside parentheses (a braced initialiser) must be wrapped in parentheses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/fault.hpp"

namespace pizora::support {

// The sites of one module: those whose high byte is the module's base (see site:: in
// core/fault.hpp).
struct ModuleSites {
  std::uint16_t base = 0;
};

inline ModuleSites anySiteOf(std::uint16_t base) {
  return {static_cast<std::uint16_t>(base & 0xFF00u)};
}

// What the site of the fault must be: anything (the default), one site, or any site of a
// module.
class SiteExpectation {
 public:
  SiteExpectation() = default;
  SiteExpectation(int site) : kind_(Kind::Exact), site_(static_cast<std::uint16_t>(site)) {}
  SiteExpectation(ModuleSites module) : kind_(Kind::Module), site_(module.base) {}

  bool matches(std::uint16_t site) const {
    switch (kind_) {
      case Kind::Exact:
        return site == site_;
      case Kind::Module:
        return (site & 0xFF00u) == site_;
      case Kind::Any:
        break;
    }
    return true;
  }
  std::string describe() const;

 private:
  enum class Kind { Any, Exact, Module };
  Kind kind_ = Kind::Any;
  std::uint16_t site_ = 0;
};

// "Overflow (6)", "code 99" for a code without a message of its own.
inline std::string describeCode(FaultCode code) {
  const std::string number = std::to_string(static_cast<int>(code));
  const std::string_view message = faultMessage(code);
  if (message == "Unprintable error") {
    return "code " + number;
  }
  return std::string(message) + " (" + number + ")";
}

inline std::string describeSite(std::uint16_t site) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(site));
  return text;
}

inline std::string SiteExpectation::describe() const {
  switch (kind_) {
    case Kind::Exact:
      return " at site " + describeSite(site_);
    case Kind::Module:
      return " at a site of module " + describeSite(site_);
    case Kind::Any:
      break;
  }
  return "";
}

// The fault a statement raised, or nothing when it returned; another exception is reported in
// `other`.
template <typename Statement>
std::optional<Fault> faultRaisedBy(Statement&& statement, bool& other) {
  other = false;
  try {
    statement();
  } catch (const Fault& fault) {
    return fault;
  } catch (...) {
    other = true;
  }
  return std::nullopt;
}

// The check behind EXPECT_FAULT and its relatives. `code` empty: no fault may be raised.
template <typename Statement>
::testing::AssertionResult checkFault(const char* statementText, Statement&& statement,
                                      std::optional<FaultCode> code, const SiteExpectation& site) {
  bool other = false;
  const std::optional<Fault> fault = faultRaisedBy(statement, other);
  std::string expected;
  if (code) {
    expected = "raises " + describeCode(*code) + site.describe();
  } else {
    expected = "raises no fault";
  }
  std::string actual;
  if (other) {
    actual = "it throws an exception that is not a fault";
  } else if (!fault) {
    if (!code) {
      return ::testing::AssertionSuccess();
    }
    actual = "it raises no fault";
  } else {
    if (code && fault->code == *code && site.matches(fault->site)) {
      return ::testing::AssertionSuccess();
    }
    actual = "it raises " + describeCode(fault->code) + " at site " + describeSite(fault->site);
  }
  return ::testing::AssertionFailure()
         << "Expected: " << statementText << " " << expected << ".\n  Actual: " << actual;
}

}  // namespace pizora::support

#define PIZORA_FAULT_ASSERTION_(statement, code, site, fail)                                \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                             \
  if (const ::testing::AssertionResult pizora_fault_check_ = ::pizora::support::checkFault( \
          #statement, [&] { statement; }, code, ::pizora::support::SiteExpectation(site)))  \
    ;                                                                                       \
  else                                                                                      \
    fail(pizora_fault_check_.message())

#define EXPECT_FAULT(statement, code)                                            \
  PIZORA_FAULT_ASSERTION_(statement, code, ::pizora::support::SiteExpectation(), \
                          GTEST_NONFATAL_FAILURE_)
#define ASSERT_FAULT(statement, code)                                            \
  PIZORA_FAULT_ASSERTION_(statement, code, ::pizora::support::SiteExpectation(), \
                          GTEST_FATAL_FAILURE_)
#define EXPECT_FAULT_AT(statement, code, site) \
  PIZORA_FAULT_ASSERTION_(statement, code, site, GTEST_NONFATAL_FAILURE_)
#define ASSERT_FAULT_AT(statement, code, site) \
  PIZORA_FAULT_ASSERTION_(statement, code, site, GTEST_FATAL_FAILURE_)
#define EXPECT_NO_FAULT(statement)                                                       \
  PIZORA_FAULT_ASSERTION_(statement, std::nullopt, ::pizora::support::SiteExpectation(), \
                          GTEST_NONFATAL_FAILURE_)
#define ASSERT_NO_FAULT(statement)                                                       \
  PIZORA_FAULT_ASSERTION_(statement, std::nullopt, ::pizora::support::SiteExpectation(), \
                          GTEST_FATAL_FAILURE_)
