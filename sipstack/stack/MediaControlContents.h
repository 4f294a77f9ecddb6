#pragma once
// resip::MediaControlContents: an "application/media_control+xml" body
// (video picture-update requests sent in INFO). Only the type matters to
// the receiver, so the XML is kept as text and not checked.
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/TextContents.h"

namespace resip
{

class MediaControlContents : public TextContents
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
};

} // namespace resip
