// Candidate and candidate-pair order, equality and the ordered sets built on them.

#include "recon/sdp/SdpCandidate.h"
#include "recon/sdp/SdpCandidatePair.h"
#include "recon/sdp/SdpMediaLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCandidatePair;

// The reference candidate that the order, equality and set tests vary one field at a time, so a
// changed result can be traced to that field. Several expectations lean on its values: foundation
// "abb" sorts before its "abc", port 3999 before its 4000, and the set test lists its priority
// 1000 and port 4000 outright. Change a value here and those cases must change too.
SdpCandidate base()
{
   return SdpCandidate("abc", 1, SdpCandidate::TRANSPORT_TYPE_UDP, 1000, "192.0.2.10", 4000,
                       SdpCandidate::CANDIDATE_TYPE_HOST, "198.51.100.1", 5000, false);
}

// Applies the change to a new copy of base() and returns the copy, so a case can be written inline
// in an initializer and no case sees another one's edits.
SdpCandidate with(const std::function<void(SdpCandidate&)>& change)
{
   SdpCandidate c = base();
   change(c);
   return c;
}

TEST(SdpCandidateConstruction, CopiesEveryFieldAndStartsWithoutExtensions)
{
   // The numbers are chosen to tell fields apart: id 2, port 9 and related port 7 would expose two
   // swapped arguments. The priority needs 33 bits, and cut to 32 it would read 1.
   const SdpCandidate c("f1", 2, SdpCandidate::TRANSPORT_TYPE_TCP_ACT, 0x1'0000'0001ULL, "2001:db8::1", 9,
                        SdpCandidate::CANDIDATE_TYPE_RELAY, "203.0.113.5", 7, true);
   EXPECT_EQ(c.foundation, resip::Data("f1"));
   EXPECT_EQ(c.id, 2u);
   EXPECT_EQ(c.transport, SdpCandidate::TRANSPORT_TYPE_TCP_ACT);
   EXPECT_EQ(c.priority, 0x1'0000'0001ULL); // 64-bit, not cut to 32
   EXPECT_EQ(c.addr, resip::Data("2001:db8::1"));
   EXPECT_EQ(c.port, 9u);
   EXPECT_EQ(c.type, SdpCandidate::CANDIDATE_TYPE_RELAY);
   EXPECT_EQ(c.relatedAddr, resip::Data("203.0.113.5"));
   EXPECT_EQ(c.relatedPort, 7u);
   EXPECT_TRUE(c.inUse);
   EXPECT_TRUE(c.extensions.empty());

   // Null texts are absent texts, not a crash.
   const SdpCandidate n(nullptr, 1, SdpCandidate::TRANSPORT_TYPE_UDP, 1, nullptr, 1, SdpCandidate::CANDIDATE_TYPE_HOST,
                        nullptr, 0, false);
   EXPECT_TRUE(n.foundation.empty());
   EXPECT_TRUE(n.addr.empty());
   EXPECT_TRUE(n.relatedAddr.empty());

   // Extensions do not come through the constructor. They are appended afterwards and keep the
   // order in which they were added, which the front() and back() checks rely on.
   SdpCandidate e = base();
   e.addExtensionAttribute("generation", "0");
   e.addExtensionAttribute("network-id", "1");
   // Must be an ASSERT: front() and back() on an empty container are undefined, so the test has to
   // stop here if nothing was stored.
   ASSERT_EQ(e.extensions.size(), 2u);
   EXPECT_EQ(e.extensions.front().name, resip::Data("generation"));
   EXPECT_EQ(e.extensions.front().value, resip::Data("0"));
   EXPECT_EQ(e.extensions.back().name, resip::Data("network-id"));
}

// Each case: `first` must sort strictly before `second` (and not the reverse).
TEST(SdpCandidateOrder, FirstDifferenceInTheSequenceDecides)
{
   struct Case
   {
      const char* why;
      SdpCandidate first;
      SdpCandidate second;
   };
   // The rows walk the comparison sequence: priority, foundation, component id, transport,
   // address, port, type, related address, related port. Priority sorts from high to low, the
   // other fields from low to high. In the second row 1001 beats 1000 although each later ordered
   // field of the first candidate is the larger one. In the 64-bit row, 0x100000000 cut to 32 bits
   // would be 0 and would sort last instead of first.
   const Case cases[] = {
      {"higher priority first", with([](auto& c) { c.priority = 2000; }), base()},
      {"higher priority first whatever the other fields",
       SdpCandidate("zzz", 9, SdpCandidate::TRANSPORT_TYPE_TLS_PASS, 1001, "9.9.9.9", 65000,
                    SdpCandidate::CANDIDATE_TYPE_RELAY, "9.9.9.9", 65000, false),
       SdpCandidate("a", 1, SdpCandidate::TRANSPORT_TYPE_NONE, 1000, "0.0.0.0", 1, SdpCandidate::CANDIDATE_TYPE_NONE,
                    "", 0, false)},
      {"64-bit priority above 2^32", with([](auto& c) { c.priority = 0x1'0000'0000ULL; }),
       with([](auto& c) { c.priority = 0xFFFF'FFFFULL; })},
      {"foundation text order", with([](auto& c) { c.foundation = "abb"; }), base()},
      {"foundation prefix is shorter, so first", with([](auto& c) { c.foundation = "ab"; }), base()},
      {"foundation bytes, upper case before lower", with([](auto& c) { c.foundation = "Abc"; }), base()},
      {"component id", base(), with([](auto& c) { c.id = 2; })},
      {"transport", base(), with([](auto& c) { c.transport = SdpCandidate::TRANSPORT_TYPE_TCP_SO; })},
      {"address text", with([](auto& c) { c.addr = "192.0.2.1"; }), base()},
      {"address prefix", with([](auto& c) { c.addr = "192.0.2.1"; }), with([](auto& c) { c.addr = "192.0.2.10"; })},
      {"port", with([](auto& c) { c.port = 3999; }), base()},
      {"type", base(), with([](auto& c) { c.type = SdpCandidate::CANDIDATE_TYPE_SRFLX; })},
      {"related address", with([](auto& c) { c.relatedAddr = ""; }), base()},
      {"related port", base(), with([](auto& c) { c.relatedPort = 5001; })},
      {"earlier field wins over later ones",
       with([](auto& c) {
          // Id and port pull in opposite directions here: id 1 against 2 favours the first
          // candidate, port 65000 against 1 the second. The id is compared earlier, so the port is
          // not reached.
          c.id = 1;
          c.port = 65000;
       }),
       with([](auto& c) {
          c.id = 2;
          c.port = 1;
       })},
   };
   for (const Case& c : cases)
   {
      EXPECT_TRUE(c.first < c.second) << c.why;
      // The reverse check is needed too: a comparison that answered true both ways would pass the
      // line above and still corrupt a sorted container.
      EXPECT_FALSE(c.second < c.first) << c.why;
   }
}

// Two candidates can be equivalent in the order and yet unequal. Code that looks a candidate up in
// an ordered set may therefore get back one that operator== rejects.
TEST(SdpCandidateOrder, ExtensionsAndInUseTakeNoPartButEqualityComparesThem)
{
   SdpCandidate withExtension = base();
   withExtension.addExtensionAttribute("generation", "0");
   SdpCandidate otherValue = base();
   otherValue.addExtensionAttribute("generation", "1");
   SdpCandidate otherName = base();
   otherName.addExtensionAttribute("network-id", "0");
   // Copied after the first extension was added, so it shares "generation" and differs from
   // withExtension only by having one more entry.
   SdpCandidate twoExtensions = withExtension;
   twoExtensions.addExtensionAttribute("network-id", "0");
   const SdpCandidate inUse = with([](auto& c) { c.inUse = true; });

   const SdpCandidate variants[] = {withExtension, otherValue, otherName, twoExtensions, inUse};
   for (const SdpCandidate& v : variants)
   {
      EXPECT_FALSE(v < base());
      EXPECT_FALSE(base() < v);
      EXPECT_FALSE(v == base());
   }
   // These three comparisons differ in an extension's value, its name and the number of
   // extensions, in that order. The copy below them shows that equal lists do compare equal.
   EXPECT_FALSE(withExtension == otherValue);
   EXPECT_FALSE(withExtension == otherName);
   EXPECT_FALSE(withExtension == twoExtensions);
   EXPECT_TRUE(withExtension == SdpCandidate(withExtension));
   EXPECT_TRUE(base() == base());

   // Equality looks at every ordered field too.
   EXPECT_FALSE(base() == with([](auto& c) { c.relatedPort = 1; }));
   EXPECT_FALSE(base() == with([](auto& c) { c.foundation = "abd"; }));
}

// The set relies on operator< alone, so extensions and the in-use flag do not make a candidate a
// new element.
TEST(SdpCandidateSet, SortsByPriorityAndKeepsTheFirstOfEquivalents)
{
   std::set<SdpCandidate> set;
   SdpCandidate first = base();
   first.addExtensionAttribute("generation", "0");
   SdpCandidate second = base();
   second.addExtensionAttribute("generation", "1");
   second.inUse = true;

   EXPECT_TRUE(set.insert(first).second);
   // The insert is refused and the stored element stays as it was. The second candidate's
   // extension value and in-use flag are dropped, so updating such data in a set takes an erase
   // before the insert.
   EXPECT_FALSE(set.insert(second).second);
   ASSERT_EQ(set.size(), 1u);
   // Equality also compares extensions and the in-use flag, which is how this line can tell the
   // first candidate from the refused second one.
   EXPECT_TRUE(*set.begin() == first);

   set.insert(with([](auto& c) { c.priority = 10; }));
   set.insert(with([](auto& c) { c.priority = 5000; }));
   set.insert(with([](auto& c) { c.port = 1; }));
   std::vector<std::uint64_t> priorities;
   std::vector<std::uint32_t> ports;
   for (const SdpCandidate& c : set)
   {
      priorities.push_back(c.priority);
      ports.push_back(c.port);
   }
   EXPECT_EQ(priorities, (std::vector<std::uint64_t>{5000, 1000, 1000, 10}));
   // Two elements share priority 1000. Their foundation, id, transport and address are equal too,
   // so the port decides and 1 comes before 4000. The outer two entries kept the reference port
   // 4000.
   EXPECT_EQ(ports, (std::vector<std::uint32_t>{4000, 1, 4000, 4000}));
}

// A candidate for the pair tests in which only priority and foundation vary. The related address,
// related port and in-use flag are left to the constructor's default arguments.
SdpCandidate withPriority(std::uint64_t priority, const char* foundation = "f")
{
   return SdpCandidate(foundation, 1, SdpCandidate::TRANSPORT_TYPE_UDP, priority, "192.0.2.1", 1000,
                       SdpCandidate::CANDIDATE_TYPE_HOST);
}

TEST(SdpCandidatePairConstruction, PriorityFollowsTheOffererAndStateStartsFrozen)
{
   struct Case
   {
      std::uint64_t local;
      std::uint64_t remote;
      SdpCandidatePair::OffererType offerer;
      std::uint64_t expected;
   };
   // The shift is done on a 64-bit value, since shifting a 32-bit one by 32 is undefined.
   const std::uint64_t two32 = 1ULL << 32;
   // The expected value is 2^32 * min(G, D) + 2 * max(G, D), plus 1 when G is greater than D. For
   // 100 and 50 with the local side offering, G is 100 and D is 50, which gives 214748364800 + 200
   // + 1 = 214748365001. With the remote side offering, G is 50 and the final 1 goes away. Equal
   // priorities do not get it either.
   const Case cases[] = {
      // G is the offerer's priority, D the other one's.
      {100, 50, SdpCandidatePair::OFFERER_TYPE_LOCAL, two32 * 50 + 2 * 100 + 1},
      {100, 50, SdpCandidatePair::OFFERER_TYPE_REMOTE, two32 * 50 + 2 * 100 + 0},
      {50, 100, SdpCandidatePair::OFFERER_TYPE_REMOTE, two32 * 50 + 2 * 100 + 1},
      {77, 77, SdpCandidatePair::OFFERER_TYPE_LOCAL, two32 * 77 + 2 * 77},
      {2130706431, 1694498815, SdpCandidatePair::OFFERER_TYPE_LOCAL, two32 * 1694498815ULL + 2 * 2130706431ULL + 1},
   };
   for (const Case& c : cases)
   {
      SdpCandidatePair pair(withPriority(c.local), withPriority(c.remote), c.offerer);
      EXPECT_EQ(pair.priority, c.expected) << c.local << "/" << c.remote << " offerer " << c.offerer;
      EXPECT_EQ(pair.state, SdpCandidatePair::CHECK_STATE_FROZEN);
      EXPECT_EQ(pair.offerer, c.offerer);
      EXPECT_TRUE(pair.local == withPriority(c.local));
      EXPECT_TRUE(pair.remote == withPriority(c.remote));

      // Clearing the priority first proves that resetPriority() computes it again from the two
      // candidates and the offerer, and does not just leave the constructor's result in place.
      pair.priority = 0;
      pair.resetPriority();
      EXPECT_EQ(pair.priority, c.expected);
   }
}

TEST(SdpCandidatePairState, OnlyForwardTransitionsApply)
{
   using S = SdpCandidatePair::CheckState;
   const S all[] = {SdpCandidatePair::CHECK_STATE_FROZEN, SdpCandidatePair::CHECK_STATE_WAITING,
                    SdpCandidatePair::CHECK_STATE_INPROGRESS, SdpCandidatePair::CHECK_STATE_SUCCEEDED,
                    SdpCandidatePair::CHECK_STATE_FAILED};
   // The complete list of moves that may succeed. Waiting can be skipped, but success or failure
   // is reached only from in progress, and nothing leaves either of them. Staying in the same
   // state is not listed, so it counts as refused.
   const std::set<std::pair<S, S>> allowed = {
      {SdpCandidatePair::CHECK_STATE_FROZEN, SdpCandidatePair::CHECK_STATE_WAITING},
      {SdpCandidatePair::CHECK_STATE_FROZEN, SdpCandidatePair::CHECK_STATE_INPROGRESS},
      {SdpCandidatePair::CHECK_STATE_WAITING, SdpCandidatePair::CHECK_STATE_INPROGRESS},
      {SdpCandidatePair::CHECK_STATE_INPROGRESS, SdpCandidatePair::CHECK_STATE_SUCCEEDED},
      {SdpCandidatePair::CHECK_STATE_INPROGRESS, SdpCandidatePair::CHECK_STATE_FAILED},
   };
   for (S from : all)
   {
      for (S to : all)
      {
         SdpCandidatePair pair;
         // The start state is written straight into the field, because setCheckState() would
         // refuse some of the moves needed to get there. A new pair for each combination keeps the
         // results independent.
         pair.state = from;
         const bool expected = allowed.count({from, to}) == 1;
         EXPECT_EQ(pair.setCheckState(to), expected) << from << " -> " << to;
         // A refused move must leave the state untouched as well as return false.
         EXPECT_EQ(pair.state, expected ? to : from) << from << " -> " << to;
      }
   }
}

// Fills the fields directly instead of using the constructor, which would derive the priority from
// the candidates. That lets a case set pair priority and candidate order against each other.
SdpCandidatePair makePair(std::uint64_t priority, SdpCandidatePair::CheckState state, const SdpCandidate& local,
                          const SdpCandidate& remote)
{
   SdpCandidatePair p;
   p.local = local;
   p.remote = remote;
   p.priority = priority;
   p.state = state;
   return p;
}

TEST(SdpCandidatePairOrder, PriorityThenStateThenLocalThenRemote)
{
   // As candidates sort by falling priority, hi comes before lo wherever the two are compared.
   const SdpCandidate hi = withPriority(900);
   const SdpCandidate lo = withPriority(100);
   struct Case
   {
      const char* why;
      SdpCandidatePair first;
      SdpCandidatePair second;
   };
   const auto F = SdpCandidatePair::CHECK_STATE_FROZEN;
   const auto W = SdpCandidatePair::CHECK_STATE_WAITING;
   // In the first three rows the fields after the deciding one favour the other pair. The second
   // row, for example, has equal priorities and a smaller state on the left, while its candidates
   // alone would put the right pair first.
   const Case cases[] = {
      {"higher priority first", makePair(2, W, lo, lo), makePair(1, F, hi, hi)},
      {"smaller state first", makePair(1, F, lo, lo), makePair(1, W, hi, hi)},
      {"local order", makePair(1, F, hi, lo), makePair(1, F, lo, hi)},
      {"remote order when locals are equal", makePair(1, F, lo, hi), makePair(1, F, lo, lo)},
   };
   for (const Case& c : cases)
   {
      EXPECT_TRUE(c.first < c.second) << c.why;
      EXPECT_FALSE(c.second < c.first) << c.why;
   }
   const SdpCandidatePair same = makePair(1, F, hi, lo);
   EXPECT_FALSE(same < makePair(1, F, hi, lo));
   EXPECT_FALSE(makePair(1, F, hi, lo) < same);
}

// Locals that differ only in extensions are neither equal nor ordered apart.
// The pair order must still be a strict weak order, or the set misbehaves:
// here (A, r1) ~ (A', r2) and (A', r2) ~ (A, r2) would force (A, r1) ~ (A, r2),
// which the remote order contradicts.
TEST(SdpCandidatePairOrder, StaysAStrictWeakOrderWhenCandidatesDifferOnlyInExtensions)
{
   const SdpCandidate a = withPriority(500);
   SdpCandidate aPrime = a;
   aPrime.addExtensionAttribute("generation", "1");
   const SdpCandidate r1 = withPriority(900, "r");
   const SdpCandidate r2 = withPriority(100, "r");
   const auto F = SdpCandidatePair::CHECK_STATE_FROZEN;
   // Each of the two locals combined with each of the two remotes. The insertion order matters for
   // the set check at the end: the pair of a and r1 comes before the pair of aPrime and r1.
   const std::vector<SdpCandidatePair> pairs = {makePair(1, F, a, r1), makePair(1, F, aPrime, r2),
                                                makePair(1, F, a, r2), makePair(1, F, aPrime, r1)};

   auto equivalent = [](const SdpCandidatePair& x, const SdpCandidatePair& y) { return !(x < y) && !(y < x); };
   for (const auto& x : pairs)
   {
      EXPECT_FALSE(x < x);
      for (const auto& y : pairs)
      {
         // Tries every triple, 4 * 4 * 4 = 64 of them, since both rules below are about three
         // elements and a fault may show in one combination only.
         for (const auto& z : pairs)
         {
            if (x < y && y < z)
            {
               EXPECT_TRUE(x < z);
            }
            if (equivalent(x, y) && equivalent(y, z))
            {
               EXPECT_TRUE(equivalent(x, z));
            }
         }
      }
   }

   std::set<SdpCandidatePair> set(pairs.begin(), pairs.end());
   ASSERT_EQ(set.size(), 2u); // one per remote; the extension-only variants are the same element
   EXPECT_TRUE(set.begin()->remote == r1);
   // The range is inserted front to back, so the pair with a is stored and the later one with
   // aPrime is refused. Equality sees the extension and can tell them apart.
   EXPECT_TRUE(set.begin()->local == a); // the first inserted stays
   EXPECT_TRUE(std::next(set.begin())->remote == r2);
}

} // namespace
