/*
 * Parses and writes SIP addresses in three forms: "*", a bare URI, and an optional display name
 * with the URI in angle brackets. Parsing records in flags which form was read, and encoding uses
 * them to write the same form, adding brackets where the content needs them. Parameters after the
 * address belong to this object, while those inside the brackets belong to the Uri.
 */
#include "sipstack/stack/NameAddr.h"

#include <cstring>

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

namespace
{
[[noreturn]] void fail(const char* message, const char* at, const char* end)
{
   throw ParseException(message, Data(at, static_cast<std::size_t>(end - at)), __FILE__, __LINE__);
}

// The raw name between quotes: backslash pairs pass unchanged, a bare '"'
// gets its backslash, line breaks become spaces.
void encodeQuoted(EncodeStream& str, const Data& name)
{
   str << '"';
   for (std::size_t i = 0; i < name.size(); ++i)
   {
      const char c = name[i];
      if (c == '\\')
      {
         // A parsed name still has its backslashes, so a pair is copied whole; escaping it again
         // would add backslashes on every round trip.
         if (i + 1 < name.size())
         {
            str << c << name[i + 1];
            ++i;
         }
         else
         {
            // A lone backslash at the end is doubled, or it would escape the closing quote.
            str << "\\\\";
         }
      }
      else if (c == '"')
      {
         str << "\\\"";
      }
      else if (c == '\r' || c == '\n')
      {
         str << ' ';
      }
      else
      {
         str << c;
      }
   }
   str << '"';
}

// Without brackets, parse ends the URI at the first ';', so "sip:a@b;lr" would come back with lr
// as a parameter of the address instead of the URI.
bool needsBrackets(const Uri& uri)
{
   return !uri.getParameters().empty() || uri.hasEmbedded() ||
          std::strpbrk(uri.user().c_str(), ";,?") != nullptr;
}
} // namespace

NameAddr::NameAddr() = default;

NameAddr::NameAddr(const Data& text)
{
   ParseBuffer pb(text);
   // This constructor parses at once, so errors in the text surface here; buffer errors are
   // rethrown as ParseException with the full text.
   try
   {
      parse(pb);
   }
   catch (const ParseBuffer::Exception& e)
   {
      throw ParseException(e.getMessage(), text, __FILE__, __LINE__);
   }
}

NameAddr::NameAddr(const Uri& uri) : mUri(uri) {}

NameAddr::NameAddr(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void NameAddr::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   if (pb.eof())
   {
      fail("empty address", pb.position(), pb.end());
   }
   if (*pb == '*')
   {
      pb.skipChar();
      mAllContacts = true;
      parseParameters(pb);
      pb.skipWhitespace();
      if (!pb.eof()) fail("unexpected text after '*'", pb.position(), pb.end());
      return;
   }

   // name-addr when a '<' comes before any ';' (a display name holds no
   // ';' outside quotes), else a bare URI.
   bool nameAddr = *pb == '"';
   if (!nameAddr)
   {
      // "Bob <sip:b@c>" stops at '<' and is a name-addr; "sip:a@b;tag=1" stops at ';' and is a
      // bare URI.
      const char* p = pb.position();
      while (p < pb.end() && *p != '<' && *p != ';') ++p;
      nameAddr = p < pb.end() && *p == '<';
   }

   if (nameAddr)
   {
      if (*pb == '"')
      {
         pb.skipChar();
         const char* start = pb.position();
         pb.skipToEndQuote();
         pb.data(mDisplayName, start);
         pb.skipChar();
         mQuotedName = true;
         pb.skipWhitespace();
      }
      else
      {
         const char* start = pb.position();
         pb.skipToChar('<');
         pb.data(mDisplayName, start);
         mDisplayName.trim();
         mQuotedName = false;
      }
      if (pb.eof() || *pb != '<') fail("expected '<' after the display name", pb.position(), pb.end());
      pb.skipChar();
      const char* uriStart = pb.position();
      pb.skipToChar('>');
      if (pb.eof()) fail("no '>' after the uri", uriStart, pb.end());
      // A buffer of its own confines the URI parser to the text between the brackets.
      ParseBuffer inner(uriStart, pb.position());
      mUri.parse(inner);
      pb.skipChar();
      mBracketed = true;
   }
   else
   {
      const char* uriStart = pb.position();
      // For "sip:a@b;tag=1" the URI is "sip:a@b", and ";tag=1" is left for parseParameters.
      pb.skipToOneOf("; \t\r\n,");
      ParseBuffer inner(uriStart, pb.position());
      mUri.parse(inner);
      mBracketed = false;
   }
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof()) fail("unexpected text after the address", pb.position(), pb.end());
}

EncodeStream& NameAddr::encodeParsed(EncodeStream& str) const
{
   if (mAllContacts)
   {
      str << '*';
      return encodeParameters(str);
   }
   // An address read bare gains brackets once it is given a display name, because a name must be
   // followed by '<' to parse again.
   const bool brackets = mBracketed || !mDisplayName.empty() || needsBrackets(mUri);
   if (!mDisplayName.empty())
   {
      if (mQuotedName)
      {
         encodeQuoted(str, mDisplayName);
      }
      else
      {
         str << mDisplayName;
      }
      str << ' ';
   }
   if (brackets) str << '<';
   mUri.encode(str);
   if (brackets) str << '>';
   return encodeParameters(str);
}

const Uri& NameAddr::uri() const { checkParsed(); return mUri; }
Uri& NameAddr::uri() { checkParsed(); markChanged(); return mUri; }
const Data& NameAddr::displayName() const { checkParsed(); return mDisplayName; }

Data& NameAddr::displayName()
{
   checkParsed();
   markChanged();
   // A name set by a caller may hold anything; only quoting keeps it safe.
   mQuotedName = true;
   return mDisplayName;
}

bool NameAddr::isAllContacts() const { checkParsed(); return mAllContacts; }

void NameAddr::setAllContacts()
{
   checkParsed();
   markChanged();
   // Any URI and display name stay stored, but encodeParsed returns before reaching them.
   mAllContacts = true;
}

} // namespace resip
