#include "sipstack/stack/GenericContents.h"

#include <ostream>

namespace resip
{

GenericContents::GenericContents(const Data& text, const Mime& type) : Contents(type), mText(text)
{
}

GenericContents::GenericContents(const HeaderFieldValue& body, const Mime& type) : Contents(body, type)
{
}

GenericContents::~GenericContents() = default;

GenericContents* GenericContents::clone() const
{
   return new GenericContents(*this);
}

void GenericContents::parse(ParseBuffer& pb)
{
   pb.skipToEnd();
   mText = pb.data(pb.start());
}

EncodeStream& GenericContents::encodeParsed(EncodeStream& str) const
{
   return str << mText;
}

const Data& GenericContents::text() const
{
   checkParsed();
   return mText;
}

Data& GenericContents::text()
{
   checkParsed();
   markChanged();
   return mText;
}

} // namespace resip
