#pragma once
// Authentication headers: WWW-Authenticate, Proxy-Authenticate,
// Authorization, Proxy-Authorization ("Digest realm=\"atlanta.com\",
// nonce=\"84a4cc6f\", qop=\"auth\"") and Authentication-Info, which has no
// scheme. The comma-separated auth-params are the category's parameters:
// typed (p_realm, p_nonce, p_qop, ...) or by any name.
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class Auth : public ParserCategory
{
public:
   Auth();
   Auth(const HeaderFieldValue& hfv, Headers::Type type);
   Auth(const Auth&) = default;
   Auth& operator=(const Auth&) = default;

   Auth* clone() const override { return new Auth(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // "Digest" as written; empty for Authentication-Info.
   const Data& scheme() const;
   Data& scheme();

private:
   bool hasScheme() const { return getHeaderType() != Headers::AuthenticationInfo; }

   Data mScheme;
};

} // namespace resip
