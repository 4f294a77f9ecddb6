#pragma once
// Names parameterised test cases after their table row's `name` text, so a
// failing row is known by what it tests. GoogleTest takes only letters,
// digits and '_' in a name; every other character becomes '_'.
//
// Threads: stateless; any thread.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tovrin::test
{

struct CaseName
{
   template <class Case>
   std::string operator()(const ::testing::TestParamInfo<Case>& info) const
   {
      std::string n = info.param.name;
      for (char& ch : n)
      {
         ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
   }
};

} // namespace tovrin::test
