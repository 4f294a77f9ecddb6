#include "sipstack/stack/MediaControlContents.h"

#include <ostream>

namespace resip
{

const Mime& MediaControlContents::getStaticType()
{
   static const Mime type("application", "media_control+xml");
   return type;
}

MediaControlContents::MediaControlContents() : Contents(getStaticType())
{
}

MediaControlContents::MediaControlContents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

MediaControlContents::MediaControlContents(const HeaderFieldValue& body, const Mime& type) : Contents(body, type)
{
}

MediaControlContents::~MediaControlContents() = default;

MediaControlContents* MediaControlContents::clone() const
{
   return new MediaControlContents(*this);
}

void MediaControlContents::parse(ParseBuffer& pb)
{
   pb.skipToEnd();
   mText = pb.data(pb.start());
}

EncodeStream& MediaControlContents::encodeParsed(EncodeStream& str) const
{
   return str << mText;
}

const Data& MediaControlContents::text() const
{
   checkParsed();
   return mText;
}

Data& MediaControlContents::text()
{
   checkParsed();
   markChanged();
   return mText;
}

} // namespace resip
