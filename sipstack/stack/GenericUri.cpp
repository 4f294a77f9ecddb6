/*
 * Parses and writes a bracketed URI whose text is only checked for being non-empty. Reading goes
 * through the brackets, then the parameters, and text left over after those raises a
 * ParseException instead of being dropped.
 */
#include "sipstack/stack/GenericUri.h"

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

GenericUri::GenericUri() = default;

GenericUri::GenericUri(const Data& uri) : mUri(uri) {}

GenericUri::GenericUri(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void GenericUri::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   pb.skipChar('<');
   const char* start = pb.position();
   pb.skipToChar('>');
   if (pb.eof())
   {
      throw ParseException("no '>' after the uri", Data(start, pb.lengthRemaining()), __FILE__, __LINE__);
   }
   pb.data(mUri, start);
   mUri.trim();
   // Tested after the trim, so "< >" counts as empty too.
   if (mUri.empty())
   {
      throw ParseException("empty uri", Data(start, pb.lengthRemaining()), __FILE__, __LINE__);
   }
   // Steps over the '>' that stopped skipToChar(), so that parameter parsing starts at the ';'.
   pb.skipChar();
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after uri", Data(pb.position(), pb.lengthRemaining()), __FILE__,
                           __LINE__);
   }
}

EncodeStream& GenericUri::encodeParsed(EncodeStream& str) const
{
   str << '<' << mUri << '>';
   return encodeParameters(str);
}

const Data& GenericUri::uri() const { checkParsed(); return mUri; }
Data& GenericUri::uri() { checkParsed(); markChanged(); return mUri; }

} // namespace resip
