#include "sipstack/stack/PlainContents.h"

#include <ostream>

namespace resip
{

const Mime& PlainContents::getStaticType()
{
   static const Mime type("text", "plain");
   return type;
}

PlainContents::PlainContents() : Contents(getStaticType())
{
}

PlainContents::PlainContents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

PlainContents::PlainContents(const Data& text, const Mime& type) : Contents(type), mText(text)
{
}

PlainContents::PlainContents(const HeaderFieldValue& body, const Mime& type) : Contents(body, type)
{
}

PlainContents::~PlainContents() = default;

PlainContents* PlainContents::clone() const
{
   return new PlainContents(*this);
}

void PlainContents::parse(ParseBuffer& pb)
{
   pb.skipToEnd();
   mText = pb.data(pb.start());
}

EncodeStream& PlainContents::encodeParsed(EncodeStream& str) const
{
   return str << mText;
}

const Data& PlainContents::text() const
{
   checkParsed();
   return mText;
}

Data& PlainContents::text()
{
   checkParsed();
   markChanged();
   return mText;
}

} // namespace resip
