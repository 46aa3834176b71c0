// Matched sets: the largest number of disjoint sets of N within the tolerance, checked against
// brute force over every way of choosing sets on small random inputs, ties broken by the least
// total spread; and the worked cases that show why a greedy pass is not enough.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "analysis/matching.hpp"

namespace pizora::batch {
namespace {

struct Best {
  std::size_t sets = 0;
  long double spread = 0;
};

long double spreadOf(const std::vector<double>& kHz, const std::vector<std::size_t>& members) {
  double low = kHz[members[0]];
  double high = low;
  for (const std::size_t m : members) {
    low = std::min(low, kHz[m]);
    high = std::max(high, kHz[m]);
  }
  return (static_cast<long double>(high) - low) * 1000;
}

// Every choice of disjoint sets: the lowest unused crystal is left over or starts a set with
// any N - 1 of the unused ones above it in index order.
void search(const std::vector<double>& kHz, std::size_t size, double tolerance,
            std::vector<bool>& used, std::size_t sets, long double spread, Best& best) {
  std::size_t first = 0;
  while (first < kHz.size() && used[first]) {
    ++first;
  }
  if (first == kHz.size()) {
    if (sets > best.sets || (sets == best.sets && spread < best.spread)) {
      best = {sets, spread};
    }
    return;
  }
  used[first] = true;
  search(kHz, size, tolerance, used, sets, spread, best);  // left over
  std::vector<std::size_t> members{first};
  // Choose the other size - 1 members among the unused ones after `first`.
  std::function<void(std::size_t)> choose = [&](std::size_t from) {
    if (members.size() == size) {
      const long double s = spreadOf(kHz, members);
      double low = kHz[members[0]];
      double high = low;
      for (const std::size_t m : members) {
        low = std::min(low, kHz[m]);
        high = std::max(high, kHz[m]);
      }
      if (withinTolerance(low, high, tolerance)) {
        search(kHz, size, tolerance, used, sets + 1, spread + s, best);
      }
      return;
    }
    for (std::size_t j = from; j < kHz.size(); ++j) {
      if (!used[j]) {
        used[j] = true;
        members.push_back(j);
        choose(j + 1);
        members.pop_back();
        used[j] = false;
      }
    }
  };
  choose(first + 1);
  used[first] = false;
}

Best bruteForce(const std::vector<double>& kHz, std::size_t size, double tolerance) {
  std::vector<bool> used(kHz.size(), false);
  Best best;
  search(kHz, size, tolerance, used, 0, 0, best);
  return best;
}

// The sets are disjoint, of N each, within the tolerance, and with the left-over crystals they
// hold every crystal once.
void expectWellFormed(const Matching& m, const std::vector<double>& kHz, std::size_t size,
                      double tolerance) {
  std::vector<int> seen(kHz.size(), 0);
  for (const MatchedSet& set : m.sets) {
    ASSERT_EQ(set.members.size(), size);
    EXPECT_TRUE(withinTolerance(kHz[set.members.front()], kHz[set.members.back()], tolerance));
    EXPECT_EQ(set.spreadHz, spreadOf(kHz, set.members));
    for (const std::size_t i : set.members) {
      ++seen[i];
    }
  }
  for (const std::size_t i : m.leftOver) {
    ++seen[i];
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

TEST(MatchSets, AsManySetsAsBruteForceFindsAndTheLeastTotalSpread) {
  std::mt19937_64 random(77);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t count = 1 + random() % 9;
    const std::size_t size = 1 + random() % 4;
    // Frequencies near 9 MHz, a few Hz to a few tens apart, some of them equal.
    std::vector<double> kHz;
    for (std::size_t i = 0; i < count; ++i) {
      kHz.push_back(9000 + static_cast<double>(random() % 60) / 1000);
    }
    const double tolerance = static_cast<double>(random() % 30);
    const Matching m = matchSets(kHz, size, tolerance);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expectWellFormed(m, kHz, size, tolerance);
    const Best best = bruteForce(kHz, size, tolerance);
    ASSERT_EQ(m.sets.size(), best.sets);
    long double total = 0;
    for (const MatchedSet& set : m.sets) {
      total += set.spreadHz;
    }
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(best.spread), 1e-9);
  }
}

TEST(MatchSets, PairingTheNearestFirstCanCostASet) {
  // Pairs within 10 Hz of crystals at 0, 9, 11 and 20 Hz: the best is (0, 9) and (11, 20), two
  // sets, where pairing the nearest two, 9 and 11, first would leave 0 and 20 unmatched.
  const std::vector<double> kHz = {9000.000, 9000.009, 9000.011, 9000.020};
  const Matching m = matchSets(kHz, 2, 10);
  ASSERT_EQ(m.sets.size(), 2u);
  EXPECT_EQ(m.sets[0].members, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(m.sets[1].members, (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(m.leftOver.empty());
}

TEST(MatchSets, TiesInTheNumberOfSetsGoToTheLeastSpread) {
  // One set of three from four crystals: (0, 4, 9) spans 9 Hz, (4, 9, 10) spans 6 Hz.
  const std::vector<double> kHz = {9000.004, 9000.000, 9000.010, 9000.009};
  const Matching m = matchSets(kHz, 3, 10);
  ASSERT_EQ(m.sets.size(), 1u);
  EXPECT_EQ(m.sets[0].members, (std::vector<std::size_t>{0, 3, 2}));
  EXPECT_NEAR(static_cast<double>(m.sets[0].spreadHz), 6, 1e-6);
  EXPECT_EQ(m.leftOver, (std::vector<std::size_t>{1}));
}

TEST(MatchSets, ASpreadOfExactlyTheToleranceInTheReadingsIsWithinIt) {
  // 9000.030 - 9000.020 in doubles is 10.000000000218 Hz.
  EXPECT_TRUE(withinTolerance(9000.020, 9000.030, 10));
  EXPECT_FALSE(withinTolerance(9000.020, 9000.0300001, 10));
  EXPECT_EQ(matchSets({9000.020, 9000.030}, 2, 10).sets.size(), 1u);
}

TEST(MatchSets, NothingWithinTheToleranceLeavesEveryCrystalOver) {
  const Matching m = matchSets({9000, 9000.1, 9000.2}, 2, 50);
  EXPECT_TRUE(m.sets.empty());
  EXPECT_EQ(m.leftOver, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(matchSets({}, 2, 10).sets.empty());
}

}  // namespace
}  // namespace pizora::batch
