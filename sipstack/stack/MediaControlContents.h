#pragma once
// resip::MediaControlContents: an "application/media_control+xml" body
// (video picture-update requests sent in INFO). Only the type matters to
// the receiver, so the XML is kept as text and not checked.
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/Contents.h"

namespace resip
{

class MediaControlContents : public Contents
{
public:
   // The type application/media_control+xml.
   static const Mime& getStaticType();

   MediaControlContents();
   explicit MediaControlContents(const Data& text);
   MediaControlContents(const HeaderFieldValue& body, const Mime& type);
   MediaControlContents(const MediaControlContents&) = default;
   MediaControlContents& operator=(const MediaControlContents&) = default;
   ~MediaControlContents() override;

   MediaControlContents* clone() const override;
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& text() const;
   Data& text();

private:
   Data mText;
};

} // namespace resip
