#pragma once
// The start line of a request: method, Request-URI, version
// ("INVITE sip:bob@biloxi.com SIP/2.0"). An unknown method is UNKNOWN with
// its name in unknownMethodName(); any SIP version number is read (the
// caller answers 505 to one it does not speak).
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/ParserCategory.h"
#include "sipstack/stack/Uri.h"

namespace resip
{

class RequestLine : public ParserCategory
{
public:
   RequestLine();
   explicit RequestLine(MethodTypes method, const Data& sipVersion = "SIP/2.0");
   RequestLine(const HeaderFieldValue& hfv, Headers::Type type = Headers::UNKNOWN);
   RequestLine(const RequestLine&) = default;
   RequestLine& operator=(const RequestLine&) = default;

   RequestLine* clone() const override { return new RequestLine(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   MethodTypes method() const;
   MethodTypes& method();
   const Data& unknownMethodName() const;
   Data& unknownMethodName();
   const Uri& uri() const;
   Uri& uri();
   // "SIP/2.0" as written.
   const Data& getSipVersion() const;
   void setSipVersion(const Data& version);

private:
   MethodTypes mMethod = UNKNOWN;
   Data mUnknownMethodName;
   Uri mUri;
   Data mSipVersion = "SIP/2.0";
};

// Reads "SIP/<digits>.<digits>" ("SIP" in any case) at pb.
Data readSipVersion(ParseBuffer& pb);

} // namespace resip
