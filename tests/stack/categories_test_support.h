#pragma once
// Helpers shared by the category tests: build a category lazily over text
// kept alive by the caller, and read its encodings.

#include <sstream>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/HeaderFieldValue.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/ParserCategory.h"

namespace categories_test
{

template <class T>
T lazy(const resip::Data& raw, resip::Headers::Type type = resip::Headers::UNKNOWN)
{
   return T(resip::HeaderFieldValue(raw.data(), raw.size()), type);
}

inline resip::Data encoded(const resip::ParserCategory& c)
{
   std::ostringstream os;
   c.encode(os);
   return resip::Data(os.str());
}

inline resip::Data encodedParsed(const resip::ParserCategory& c)
{
   std::ostringstream os;
   c.encodeParsed(os);
   return resip::Data(os.str());
}

} // namespace categories_test
