#pragma once
// What a DUM holds once its calls have ended: the tests wait for its
// dialog sets to go and check that no handle of theirs still points at one.
//
// Threads: the test thread; the DUM is read on its own thread through
// DumNode::run.

#include <cstddef>

#include "tests/dum/dum_node.h"

namespace invite_test
{

// The DUM's dialog set count as soon as it is want, or the last one seen
// when ms passed first.
inline std::size_t settledDialogSetCount(dum_test::DumNode& node, std::size_t want = 0, int ms = 5000)
{
   std::size_t sets = want + 1;
   dum_test::waitFor(
      [&] {
         node.run([&] { sets = node.dum->dialogSetCount(); });
         return sets == want;
      },
      ms);
   return sets;
}

// Whether none of the handles is valid any more (looked at on the DUM's
// thread).
template <class Handles>
bool noneValid(dum_test::DumNode& node, const Handles& handles)
{
   bool valid = false;
   node.run([&] {
      for (const auto& h : handles)
      {
         valid = valid || h.isValid();
      }
   });
   return !valid;
}

} // namespace invite_test
