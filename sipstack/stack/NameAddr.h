#pragma once
// An address with optional display name and header parameters: To, From,
// Contact (also "*"), Route, Record-Route, Refer-To, Referred-By
// ("\"Alice\" <sip:alice@atlanta.com>;tag=1928301774").
//
// The display name is kept raw: for a quoted name the text between the
// quotes with its backslash escapes as written, for a token name the words
// as written. Encoding quotes it again when it came quoted or was set by a
// caller, escaping a bare '"' so the value stays well-formed.
// Without angle brackets the parameters after the URI belong to the header
// ("sip:bob@biloxi.com;tag=9" has tag as header parameter, no URI
// parameters).
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"
#include "sipstack/stack/Uri.h"

namespace resip
{

class NameAddr : public ParserCategory
{
public:
   NameAddr();
   // Parses text at once; throws ParseException when it is no address.
   explicit NameAddr(const Data& text);
   explicit NameAddr(const Uri& uri);
   NameAddr(const HeaderFieldValue& hfv, Headers::Type type);
   NameAddr(const NameAddr&) = default;
   NameAddr& operator=(const NameAddr&) = default;

   NameAddr* clone() const override { return new NameAddr(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Uri& uri() const;
   Uri& uri();
   const Data& displayName() const;
   Data& displayName();
   // The Contact "*" of a REGISTER that removes every binding.
   bool isAllContacts() const;
   void setAllContacts();

   // Same URI (by the URI comparison rules); names and parameters ignored.
   bool operator==(const NameAddr& other) const { return uri() == other.uri(); }
   bool operator!=(const NameAddr& other) const { return !(*this == other); }
   bool operator<(const NameAddr& other) const { return uri() < other.uri(); }

private:
   Uri mUri;
   Data mDisplayName;
   bool mQuotedName = true;
   bool mAllContacts = false;
   bool mBracketed = true;
};

} // namespace resip
