#pragma once
// A parameter reached by any name, e.g. ExtensionParameter("answer-after");
// the value is its text. A name the parameter table knows reaches the same
// parameter as the typed tag would.
//
// Threads: a value type; define one once and read it from any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

class ExtensionParameter
{
public:
   explicit ExtensionParameter(const Data& name) : mName(name) {}
   const Data& getName() const noexcept { return mName; }

private:
   Data mName;
};

} // namespace resip
