#pragma once
// The start line of a response: version, status code, reason phrase
// ("SIP/2.0 180 Ringing"). The reason may be empty and may hold any UTF-8.
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class StatusLine : public ParserCategory
{
public:
   StatusLine();
   StatusLine(int statusCode, const Data& reason, const Data& sipVersion = "SIP/2.0");
   StatusLine(const HeaderFieldValue& hfv, Headers::Type type = Headers::UNKNOWN);
   StatusLine(const StatusLine&) = default;
   StatusLine& operator=(const StatusLine&) = default;

   StatusLine* clone() const override { return new StatusLine(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // 100..699.
   int statusCode() const;
   int& statusCode();
   int responseCode() const { return statusCode(); }
   int& responseCode() { return statusCode(); }
   const Data& reason() const;
   Data& reason();
   const Data& getSipVersion() const;
   void setSipVersion(const Data& version);

private:
   int mStatusCode = 0;
   Data mReason;
   Data mSipVersion = "SIP/2.0";
};

} // namespace resip
