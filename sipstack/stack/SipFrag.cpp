/*
 * Wraps a SipMessage as a message body. Received bytes are completed where needed and handed to
 * the SipMessage reader in parse(), and both message() accessors call checkParsed() before giving
 * the result out. Each constructor creates a message, so copying and encoding use mMessage without
 * a null test.
 */
#include "sipstack/stack/SipFrag.h"

#include <ostream>

#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"

namespace resip
{

const Mime& SipFrag::getStaticType()
{
   static const Mime type("message", "sipfrag");
   return type;
}

SipFrag::SipFrag() : Contents(getStaticType()), mMessage(std::make_unique<SipMessage>())
{
}

SipFrag::SipFrag(const HeaderFieldValue& body, const Mime& type)
   : Contents(body, type), mMessage(std::make_unique<SipMessage>())
{
}

SipFrag::SipFrag(const SipFrag& other)
   : Contents(other), mMessage(std::make_unique<SipMessage>(*other.mMessage))
{
}

SipFrag& SipFrag::operator=(const SipFrag& other)
{
   if (this != &other)
   {
      Contents::operator=(other);
      mMessage = std::make_unique<SipMessage>(*other.mMessage);
   }
   return *this;
}

// Defined here because the header only forward-declares SipMessage, and unique_ptr needs the full
// type to delete it.
SipFrag::~SipFrag() = default;

SipFrag* SipFrag::clone() const
{
   return new SipFrag(*this);
}

void SipFrag::parse(ParseBuffer& pb)
{
   pb.skipToEnd();
   Data bytes = pb.data(pb.start());
   // A fragment may stop after its last header line, or even without that
   // line's end; the message reader wants the empty line that closes the
   // header section.
   const bool hasHeaderEnd = bytes.find("\r\n\r\n") != Data::npos || bytes.find("\n\n") != Data::npos ||
                             bytes.find("\n\r\n") != Data::npos;
   // "SIP/2.0 180 Ringing" gets two CRLFs, one to end the line and one for the empty line; text
   // already ending in LF gets just the second.
   if (!hasHeaderEnd)
   {
      if (!bytes.postfix("\n"))
      {
         bytes += "\r\n";
      }
      bytes += "\r\n";
   }
   Data reason;
   std::unique_ptr<SipMessage> msg(SipMessage::make(bytes.data(), bytes.size(), false, &reason));
   if (!msg)
   {
      throw ParseException(Data("sipfrag: ") + (reason.empty() ? Data("unreadable fragment") : reason), __FILE__,
                           __LINE__);
   }
   // Replaced only after a successful read, so a throw above leaves the earlier message in place.
   mMessage = std::move(msg);
}

EncodeStream& SipFrag::encodeParsed(EncodeStream& str) const
{
   // A status line is preferred to a request line; with neither, no start line is written here.
   if (mMessage->exists(h_StatusLine))
   {
      mMessage->header(h_StatusLine).encode(str);
      str << "\r\n";
   }
   else if (mMessage->exists(h_RequestLine))
   {
      mMessage->header(h_RequestLine).encode(str);
      str << "\r\n";
   }
   return mMessage->encodeSipFrag(str);
}

const SipMessage& SipFrag::message() const
{
   checkParsed();
   return *mMessage;
}

SipMessage& SipFrag::message()
{
   checkParsed();
   // The caller may edit through the returned reference, so the body is marked changed in advance,
   // even if no edit follows.
   markChanged();
   return *mMessage;
}

} // namespace resip
