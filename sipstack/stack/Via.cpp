/*
 * Reads and writes one Via value: protocol name, version and transport, then the sent-by host with
 * an optional port, then parameters. parse fills the fields strictly from left to right, and
 * encodeParsed writes them in the same order with uniform spacing, so "SIP / 2.0 / UDP h : 5070"
 * goes out as "SIP/2.0/UDP h:5070". A port of 0 stands for none, and an IPv6 host is held without
 * its brackets.
 */
#include "sipstack/stack/Via.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"

namespace resip
{

namespace
{
[[noreturn]] void fail(const char* message, const ParseBuffer& pb)
{
   throw ParseException(message, Data(pb.position(), pb.lengthRemaining()), __FILE__, __LINE__);
}

bool isHostChar(char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_';
}
} // namespace

Via::Via() = default;

Via::Via(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void Via::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mProtocolName = Token::readToken(pb, "the protocol name");
   pb.skipWhitespace();
   pb.skipChar('/');
   pb.skipWhitespace();
   mProtocolVersion = Token::readToken(pb, "the protocol version");
   pb.skipWhitespace();
   pb.skipChar('/');
   pb.skipWhitespace();
   mTransport = Token::readToken(pb, "the transport");
   pb.skipWhitespace();

   if (!pb.eof() && *pb == '[')
   {
      pb.skipChar();
      const char* start = pb.position();
      pb.skipToChar(']');
      // Refuses a reference that is not closed, as well as an empty "[]".
      if (pb.eof() || pb.position() == start) fail("bad IPv6 reference in Via", pb);
      pb.data(mSentHost, start);
      pb.skipChar();
   }
   else
   {
      const char* start = pb.position();
      while (!pb.eof() && isHostChar(*pb)) pb.skipChar();
      pb.data(mSentHost, start);
      if (mSentHost.empty()) fail("Via without host", pb);
   }
   pb.skipWhitespace();
   if (!pb.eof() && *pb == ':')
   {
      pb.skipChar();
      pb.skipWhitespace();
      // The limit keeps the result within 65535, so the cast to int loses nothing.
      mSentPort = static_cast<int>(UInt32Category::readNumber(pb, 65535, "the Via port"));
   }
   parseParameters(pb);
   pb.skipWhitespace();
   // The value must be used up completely; text that is neither port nor parameter ends here.
   if (!pb.eof()) fail("unexpected text after Via", pb);
}

EncodeStream& Via::encodeParsed(EncodeStream& str) const
{
   str << mProtocolName << '/' << mProtocolVersion << '/' << mTransport << ' ';
   // The brackets dropped by parse are restored, so the colons of the address stay apart from the
   // one before the port.
   if (mSentHost.find(':') != Data::npos)
   {
      str << '[' << mSentHost << ']';
   }
   else
   {
      str << mSentHost;
   }
   if (mSentPort != 0)
   {
      str << ':' << mSentPort;
   }
   return encodeParameters(str);
}

// The non-const accessors call markChanged when they hand out the reference, since a later write
// through it cannot be noticed here. Read through the const ones to leave the value unmarked.
const Data& Via::protocolName() const { checkParsed(); return mProtocolName; }
Data& Via::protocolName() { checkParsed(); markChanged(); return mProtocolName; }
const Data& Via::protocolVersion() const { checkParsed(); return mProtocolVersion; }
Data& Via::protocolVersion() { checkParsed(); markChanged(); return mProtocolVersion; }
const Data& Via::transport() const { checkParsed(); return mTransport; }
Data& Via::transport() { checkParsed(); markChanged(); return mTransport; }
const Data& Via::sentHost() const { checkParsed(); return mSentHost; }
Data& Via::sentHost() { checkParsed(); markChanged(); return mSentHost; }
int Via::sentPort() const { checkParsed(); return mSentPort; }
int& Via::sentPort() { checkParsed(); markChanged(); return mSentPort; }

} // namespace resip
