#pragma once
// resip::PlainContents: a "text/plain" body, e.g. the text of a MESSAGE.
// The text is kept byte for byte; any charset parameter stays on the type.
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/TextContents.h"

namespace resip
{

class PlainContents : public TextContents
{
public:
   // The type text/plain.
   static const Mime& getStaticType();

   PlainContents();
   explicit PlainContents(const Data& text);
   PlainContents(const Data& text, const Mime& type);
   PlainContents(const HeaderFieldValue& body, const Mime& type);
   PlainContents(const PlainContents&) = default;
   PlainContents& operator=(const PlainContents&) = default;
   ~PlainContents() override;

   PlainContents* clone() const override;
};

} // namespace resip
