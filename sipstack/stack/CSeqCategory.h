#pragma once
// CSeq: sequence number and method ("4711 INVITE"). A method the
// enumeration does not know is UNKNOWN with its name in unknownMethodName().
//
// Threads: owned by one message or caller; that owner's thread only.

#include <cstdint>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class CSeqCategory : public ParserCategory
{
public:
   CSeqCategory();
   CSeqCategory(MethodTypes method, std::uint32_t sequence);
   CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type);
   CSeqCategory(const CSeqCategory&) = default;
   CSeqCategory& operator=(const CSeqCategory&) = default;

   CSeqCategory* clone() const override { return new CSeqCategory(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   MethodTypes method() const;
   MethodTypes& method();
   // The name as written when method() is UNKNOWN.
   const Data& unknownMethodName() const;
   Data& unknownMethodName();
   std::uint32_t sequence() const;
   std::uint32_t& sequence();

   bool operator==(const CSeqCategory& other) const;
   bool operator!=(const CSeqCategory& other) const { return !(*this == other); }

private:
   MethodTypes mMethod = UNKNOWN;
   Data mUnknownMethodName;
   std::uint32_t mSequence = 0;
};

} // namespace resip
