#pragma once
// A Call-ID ("a84b4c76e66710@pc33.atlanta.com"), also the value of Replaces
// and Target-Dialog, whose tags travel as parameters: p_toTag, p_fromTag and
// p_earlyOnly for Replaces, ExtensionParameter("local-tag") and
// ExtensionParameter("remote-tag") for Target-Dialog.
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class CallId : public ParserCategory
{
public:
   CallId();
   explicit CallId(const Data& value);
   CallId(const HeaderFieldValue& hfv, Headers::Type type);
   CallId(const CallId&) = default;
   CallId& operator=(const CallId&) = default;

   CallId* clone() const override { return new CallId(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& value() const;
   Data& value();

   // Call-IDs compare byte for byte; parameters ignored.
   bool operator==(const CallId& other) const { return value() == other.value(); }
   bool operator!=(const CallId& other) const { return !(*this == other); }
   bool operator<(const CallId& other) const { return value() < other.value(); }

private:
   Data mValue;
};

} // namespace resip
