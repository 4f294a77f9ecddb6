#pragma once
// A URI: sip/sips URIs in full ("sip:user:password@host:port;params?headers"),
// tel URIs (number and parameters) and any other scheme as opaque text.
//
// Components are kept as they were written, escapes intact: user(),
// password(), parameter values and embedded header values hold wire text.
// Encoding escapes only the bytes a component may not carry, so text set by
// a caller with spaces or '@' still goes out well-formed. Embedded::decode
// gives the plain text. An IPv6 host is held without its brackets; encoding
// adds them.
//
// Equality follows the SIP comparison rules: the user part and password are
// case-sensitive, everything else is not; an escaped character equals the
// character when it is not reserved; a port written out never equals an
// omitted one; user, ttl, method, maddr and transport parameters must be in
// both URIs or neither; other parameters in only one URI are ignored; every
// embedded header must be in both (in any order).
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Embedded.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class Uri : public ParserCategory
{
public:
   Uri();
   // Parses text at once; throws ParseException when it is no URI.
   explicit Uri(const Data& text);
   Uri(const HeaderFieldValue& hfv, Headers::Type type);
   Uri(const Uri&) = default;
   Uri& operator=(const Uri&) = default;

   Uri* clone() const override { return new Uri(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // "sip", "sips", "tel", ... as written.
   const Data& scheme() const;
   Data& scheme();
   const Data& user() const;
   Data& user();
   const Data& password() const;
   Data& password();
   const Data& host() const;
   Data& host();
   // 0 when the URI names no port.
   int port() const;
   int& port();
   // Everything after "scheme:" for schemes other than sip, sips and tel.
   const Data& opaque() const;
   Data& opaque();

   // sip or sips (case-insensitive).
   bool isSipLike() const;

   // Embedded headers ("?name=value&...") in wire form.
   bool hasEmbedded() const;
   const Embedded::Headers& embedded() const;
   Embedded::Headers& embedded();
   bool hasEmbeddedHeader(const Data& name) const;
   // The plain (decoded) value of the first header of that name
   // (case-insensitive); empty when there is none.
   Data embeddedHeader(const Data& name) const;
   // Replaces (or adds) the header; value is plain text and gets escaped.
   void setEmbeddedHeader(const Data& name, const Data& value);
   void removeEmbedded();

   // The address of record, keeping the scheme: "sip:user@host" with
   // ":port" only when the URI names a port; "tel:number" for tel, and
   // "scheme:opaque" for other schemes. Parameters and headers are left out;
   // the user and host are as written.
   Data getAOR() const;
   // Without the scheme and always with a port: "user@host:port" (the
   // default 5060, 5061 for sips, when none is written); "host:port" when
   // there is no user.
   Data getAorNoReally() const;

   bool operator==(const Uri& other) const;
   bool operator!=(const Uri& other) const { return !(*this == other); }
   // An order on the encoded text, for maps and sets.
   bool operator<(const Uri& other) const;

private:
   bool sipLike() const;
   void parseSipLike(ParseBuffer& pb);
   void parseUriParameters(ParseBuffer& pb);
   void encodeHost(EncodeStream& str) const;
   void encodeUriParameters(EncodeStream& str) const;

   Data mScheme;
   Data mUser;
   Data mPassword;
   Data mHost;
   int mPort = 0;
   Data mOpaque;
   Embedded::Headers mEmbedded;
};

} // namespace resip
