/*
 * Supplies text bodies whose type defaults to one shared text/plain constant; the constructors
 * that take a type hand the caller's to TextContents instead, and the text handling itself stays
 * in that base.
 */
#include "sipstack/stack/PlainContents.h"

namespace resip
{

const Mime& PlainContents::getStaticType()
{
   static const Mime type("text", "plain");
   return type;
}

PlainContents::PlainContents() : TextContents(Data(), getStaticType())
{
}

PlainContents::PlainContents(const Data& text) : TextContents(text, getStaticType())
{
}

PlainContents::PlainContents(const Data& text, const Mime& type) : TextContents(text, type)
{
}

PlainContents::PlainContents(const HeaderFieldValue& body, const Mime& type) : TextContents(body, type)
{
}

PlainContents::~PlainContents() = default;

PlainContents* PlainContents::clone() const
{
   return new PlainContents(*this);
}

} // namespace resip
