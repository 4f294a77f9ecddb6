/*
 * Keeps a body as raw text: parse takes everything from the buffer's start to its end, and
 * encodeParsed writes that back.
 */
#include "sipstack/stack/TextContents.h"

#include <ostream>

namespace resip
{

TextContents::TextContents(const Data& text, const Mime& type) : Contents(type), mText(text)
{
}

TextContents::TextContents(const HeaderFieldValue& body, const Mime& type) : Contents(body, type)
{
}

TextContents::~TextContents() = default;

void TextContents::parse(ParseBuffer& pb)
{
   pb.skipToEnd();
   mText = pb.data(pb.start());
}

EncodeStream& TextContents::encodeParsed(EncodeStream& str) const
{
   return str << mText;
}

const Data& TextContents::text() const
{
   checkParsed();
   return mText;
}

Data& TextContents::text()
{
   checkParsed();
   // The caller gets a writable reference, so the change is marked beforehand, whether or not it
   // writes.
   markChanged();
   return mText;
}

} // namespace resip
