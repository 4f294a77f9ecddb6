#pragma once
// A number with optional comment and parameters: Content-Length,
// Max-Forwards, Expires, Min-Expires, Min-SE, Session-Expires, RSeq,
// Retry-After ("120 (in a meeting);duration=60", "1800;refresher=uac"). Values beyond 4294967295 are refused,
// never wrapped; Max-Forwards refuses more than 255.
//
// Threads: owned by one message or caller; that owner's thread only.

#include <cstdint>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class UInt32Category : public ParserCategory
{
public:
   UInt32Category();
   explicit UInt32Category(std::uint32_t value);
   UInt32Category(const HeaderFieldValue& hfv, Headers::Type type);
   UInt32Category(const UInt32Category&) = default;
   UInt32Category& operator=(const UInt32Category&) = default;

   UInt32Category* clone() const override { return new UInt32Category(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   std::uint32_t value() const;
   std::uint32_t& value();
   // The text between the parentheses, without them; empty when none.
   const Data& comment() const;
   Data& comment();

   // Reads decimal digits at pb, refusing more than limit.
   static std::uint32_t readNumber(ParseBuffer& pb, std::uint64_t limit, const char* what);

private:
   std::uint32_t mValue = 0;
   Data mComment;
};

} // namespace resip
