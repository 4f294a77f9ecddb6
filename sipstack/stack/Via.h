#pragma once
// One Via value: sent protocol, sent-by and parameters
// ("SIP/2.0/UDP pc33.atlanta.com:5066;branch=z9hG4bK776;rport;received=192.0.2.1").
// rport comes with or without a port (p_rport: RportValue). An IPv6 host
// is held without brackets; encoding adds them.
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class Via : public ParserCategory
{
public:
   // "SIP/2.0/UDP" with no host yet.
   Via();
   Via(const HeaderFieldValue& hfv, Headers::Type type);
   Via(const Via&) = default;
   Via& operator=(const Via&) = default;

   Via* clone() const override { return new Via(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& protocolName() const;
   Data& protocolName();
   const Data& protocolVersion() const;
   Data& protocolVersion();
   const Data& transport() const;
   Data& transport();
   const Data& sentHost() const;
   Data& sentHost();
   // 0 when no port is written.
   int sentPort() const;
   int& sentPort();

private:
   Data mProtocolName = "SIP";
   Data mProtocolVersion = "2.0";
   Data mTransport = "UDP";
   Data mSentHost;
   int mSentPort = 0;
};

} // namespace resip
