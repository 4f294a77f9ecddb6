#pragma once
// Text helpers shared by the SDP model's classes.
//
// Threads: stateless; any thread.

#include "sipstack/rutil/Data.h"

#include <cstring>

namespace sdpcontainer
{

// A copy of a NUL-terminated input; a null input is the empty (absent) text.
inline resip::Data copyText(const char* text)
{
   return text == nullptr ? resip::Data() : resip::Data(text);
}

// Byte-wise order; when one text is a prefix of the other the shorter is first.
inline int compareBytes(const resip::Data& a, const resip::Data& b)
{
   const std::size_t common = a.size() < b.size() ? a.size() : b.size();
   const int c = common == 0 ? 0 : std::memcmp(a.c_str(), b.c_str(), common);
   if (c != 0)
   {
      return c < 0 ? -1 : 1;
   }
   if (a.size() == b.size())
   {
      return 0;
   }
   return a.size() < b.size() ? -1 : 1;
}

struct BytewiseLess
{
   bool operator()(const resip::Data& a, const resip::Data& b) const
   {
      return compareBytes(a, b) < 0;
   }
};

} // namespace sdpcontainer
