/*
 * Supplies the media type, constructors and copying for a text body; parsing and encoding are left
 * to TextContents, and the constructors without a type argument use the one shared static Mime.
 */
#include "sipstack/stack/MediaControlContents.h"

namespace resip
{

const Mime& MediaControlContents::getStaticType()
{
   static const Mime type("application", "media_control+xml");
   return type;
}

MediaControlContents::MediaControlContents() : TextContents(Data(), getStaticType())
{
}

MediaControlContents::MediaControlContents(const Data& text) : TextContents(text, getStaticType())
{
}

MediaControlContents::MediaControlContents(const HeaderFieldValue& body, const Mime& type) : TextContents(body, type)
{
}

MediaControlContents::~MediaControlContents() = default;

MediaControlContents* MediaControlContents::clone() const
{
   return new MediaControlContents(*this);
}

} // namespace resip
