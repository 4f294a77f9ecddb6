#pragma once
// resip::SipFrag: a "message/sipfrag" body (RFC 3420): a start line (for a
// REFER's NOTIFY the status line of the referred request's answer, e.g.
// "SIP/2.0 180 Ringing"), optionally followed by headers and a body.
//
// A received fragment is read into a SipMessage on first access; a missing
// line end after the last line is tolerated. A fragment whose start line
// cannot be read (or whose framing is broken) is unreadable: isWellFormed()
// is false and message() throws ParseException, so a caller can tell an
// unreadable fragment from a status.
//
// Threads: as Contents (one thread at a time).

#include <memory>

#include "sipstack/stack/Contents.h"

namespace resip
{

class SipMessage;

class SipFrag : public Contents
{
public:
   // The type message/sipfrag.
   static const Mime& getStaticType();

   // An empty fragment to be filled through message().
   SipFrag();
   SipFrag(const HeaderFieldValue& body, const Mime& type);
   SipFrag(const SipFrag& other);
   SipFrag& operator=(const SipFrag& other);
   ~SipFrag() override;

   SipFrag* clone() const override;
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const SipMessage& message() const;
   SipMessage& message();

private:
   std::unique_ptr<SipMessage> mMessage;
};

} // namespace resip
