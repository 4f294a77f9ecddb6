#pragma once
// resip::GenericContents: a body of any type kept as opaque text and sent
// unchanged. The factory makes one for every type it has no subclass for;
// senders use it for bodies whose text they format themselves (DTMF and
// hook-flash INFO bodies).
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/TextContents.h"

namespace resip
{

class GenericContents : public TextContents
{
public:
   GenericContents(const Data& text, const Mime& type);
   GenericContents(const HeaderFieldValue& body, const Mime& type);
   GenericContents(const GenericContents&) = default;
   GenericContents& operator=(const GenericContents&) = default;
   ~GenericContents() override;

   GenericContents* clone() const override;
};

} // namespace resip
