#pragma once
// resip::TextContents: the shared core of bodies kept as plain text (generic,
// text/plain, media control): the bytes are the value, read and written
// unchanged. Subclasses only name their type and clone themselves.
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/Contents.h"

namespace resip
{

class TextContents : public Contents
{
public:
   TextContents(const TextContents&) = default;
   TextContents& operator=(const TextContents&) = default;
   ~TextContents() override;

   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& text() const;
   Data& text();

protected:
   TextContents(const Data& text, const Mime& type);
   TextContents(const HeaderFieldValue& body, const Mime& type);

private:
   Data mText;
};

} // namespace resip
