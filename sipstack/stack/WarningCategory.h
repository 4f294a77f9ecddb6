#pragma once
// One Warning value: three-digit code, agent and quoted text
// ("307 isi.edu \"Session parameter 'foo' not understood\"").
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class WarningCategory : public ParserCategory
{
public:
   WarningCategory();
   WarningCategory(const HeaderFieldValue& hfv, Headers::Type type);
   WarningCategory(const WarningCategory&) = default;
   WarningCategory& operator=(const WarningCategory&) = default;

   WarningCategory* clone() const override { return new WarningCategory(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // 100..999.
   int code() const;
   int& code();
   // host[:port] or pseudonym.
   const Data& hostname() const;
   Data& hostname();
   // Between the quotes, escapes kept as written.
   const Data& text() const;
   Data& text();

private:
   int mCode = 0;
   Data mHostname;
   Data mText;
};

} // namespace resip
