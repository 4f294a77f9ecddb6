#pragma once
// RAck of a PRACK: the RSeq and the CSeq of the reliable provisional
// response it acknowledges ("776656 1 INVITE").
//
// Threads: owned by one message or caller; that owner's thread only.

#include <cstdint>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class RAckCategory : public ParserCategory
{
public:
   RAckCategory();
   RAckCategory(const HeaderFieldValue& hfv, Headers::Type type);
   RAckCategory(const RAckCategory&) = default;
   RAckCategory& operator=(const RAckCategory&) = default;

   RAckCategory* clone() const override { return new RAckCategory(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   std::uint32_t rSequence() const;
   std::uint32_t& rSequence();
   std::uint32_t cSequence() const;
   std::uint32_t& cSequence();
   MethodTypes method() const;
   MethodTypes& method();
   const Data& unknownMethodName() const;
   Data& unknownMethodName();

private:
   std::uint32_t mRSequence = 0;
   std::uint32_t mCSequence = 0;
   MethodTypes mMethod = UNKNOWN;
   Data mUnknownMethodName;
};

} // namespace resip
