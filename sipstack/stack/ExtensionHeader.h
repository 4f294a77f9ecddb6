#pragma once
// A header reached by a name the header table does not know, e.g.
// ExtensionHeader("X-Account"); its values are StringCategory texts. Names
// match without regard to case; the spelling of the first use is encoded.
// Headers the table knows (Headers::getType) are reached through their tags
// or addHeaderValue: by ExtensionHeader they would be a second, separate list.
//
// Threads: a value type; define one once and read it from any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

class ExtensionHeader
{
public:
   explicit ExtensionHeader(const Data& name) : mName(name) {}
   const Data& getName() const noexcept { return mName; }

private:
   Data mName;
};

} // namespace resip
