/*
 * Adds only constructors and a clone() of its own type to TextContents, so parsing and encoding
 * are what that base does.
 */
#include "sipstack/stack/GenericContents.h"

namespace resip
{

GenericContents::GenericContents(const Data& text, const Mime& type) : TextContents(text, type)
{
}

GenericContents::GenericContents(const HeaderFieldValue& body, const Mime& type) : TextContents(body, type)
{
}

GenericContents::~GenericContents() = default;

GenericContents* GenericContents::clone() const
{
   return new GenericContents(*this);
}

} // namespace resip
