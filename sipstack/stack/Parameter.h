#pragma once
// Base of every header and URI parameter: a kind that knows its name, how to
// encode itself as ";name[=value]" (without the ';') and how to copy itself.
//
// Threads: owned by one category; the owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/EncodeStream.h"
#include "sipstack/stack/ParameterTypes.h"

namespace resip
{

class Parameter
{
public:
   explicit Parameter(ParameterTypes::Type type) : mType(type) {}
   virtual ~Parameter() = default;

   ParameterTypes::Type getType() const noexcept { return mType; }
   // Wire name; unknown parameters return the name they were written with.
   virtual const Data& getName() const { return ParameterTypes::getName(mType); }

   virtual Parameter* clone() const = 0;
   // "name" or "name=value".
   virtual EncodeStream& encode(EncodeStream& str) const = 0;

protected:
   Parameter(const Parameter&) = default;
   Parameter& operator=(const Parameter&) = default;

private:
   ParameterTypes::Type mType;
};

} // namespace resip
