/*
 * Holds a header value as uninterpreted text: parse takes everything from the cursor to the end,
 * and encodeParsed writes it out as it stands.
 */
#include "sipstack/stack/StringCategory.h"

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

StringCategory::StringCategory() = default;

StringCategory::StringCategory(const Data& value) : mValue(value) {}

StringCategory::StringCategory(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void StringCategory::parse(ParseBuffer& pb)
{
   const char* start = pb.position();
   pb.skipToEnd();
   pb.data(mValue, start);
}

EncodeStream& StringCategory::encodeParsed(EncodeStream& str) const
{
   return str << mValue;
}

const Data& StringCategory::value() const
{
   checkParsed();
   return mValue;
}

// Counts as a change even if the caller only reads.
Data& StringCategory::value()
{
   checkParsed();
   markChanged();
   return mValue;
}

} // namespace resip
