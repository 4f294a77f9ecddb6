// Reading SDP text into the session model. Lines the model does not
// interpret are kept with the kind of the line they followed, so that the
// encoder can put them back in place.
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SdpContentsText.h"
#include "sipstack/stack/ParseException.h"

#include <map>
#include <set>
#include <vector>

namespace resip
{

using Session = SdpContents::Session;
using sdptext::isPayloadType;
using sdptext::leadingPayloadType;

namespace
{

// Number readers of ParseBuffer throw its own exception; parseSession turns
// every failure into the stack's ParseException.
[[noreturn]] void fail(const Data& message)
{
   throw ParseBuffer::Exception(message, __FILE__, __LINE__);
}

// Splits on runs of spaces and tabs, so no token is ever empty and blank text gives an empty
// vector. Callers must check the size before indexing.
std::vector<Data> tokens(const Data& text)
{
   std::vector<Data> out;
   Data::size_type i = 0;
   while (i < text.size())
   {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      const Data::size_type start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
      if (i > start) out.push_back(text.substr(start, i - start));
   }
   return out;
}

// A whole token of decimal digits; anything else is malformed.
UInt64 number(const Data& token)
{
   ParseBuffer pb(token);
   const UInt64 value = pb.uInt64();
   // Without this check "12x" would pass as 12.
   pb.assertEof();
   return value;
}

unsigned long port(const Data& token)
{
   const UInt64 value = number(token);
   if (value > 65535) fail("port out of range");
   return static_cast<unsigned long>(value);
}

// RFC 4566 typed time: digits with an optional d, h, m or s unit.
long typedTime(const Data& token, bool allowSign)
{
   ParseBuffer pb(token);
   bool negative = false;
   // The sign is accepted for z= offsets alone; the r= fields pass allowSign as false and leave
   // the '-' to the number reader.
   if (allowSign && !pb.eof() && *pb == '-')
   {
      negative = true;
      pb.skipChar();
   }
   UInt64 value = pb.uInt64();
   if (!pb.eof())
   {
      const char unit = *pb;
      pb.skipChar();
      // The unit is a single last character, so "5hm" is refused.
      pb.assertEof();
      // The result is in seconds: "2h" gives 2 * 3600 = 7200, and "-1h" gives -3600 where a sign
      // is allowed. Digits without a unit are taken as they are.
      UInt64 factor = 1;
      switch (unit)
      {
      case 'd': factor = 86400; break;
      case 'h': factor = 3600; break;
      case 'm': factor = 60; break;
      case 's': factor = 1; break;
      default: fail("unknown time unit");
      }
      value *= factor;
   }
   if (value > 0x7fffffffUL) fail("number out of range");
   return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// Case is ignored, so "ip4" is accepted and the encoder later writes it as "IP4". No return is
// needed at the end because fail() does not come back.
SdpContents::AddrType addrType(const Data& token)
{
   if (token.isEqualNoCase("IP4")) return SdpContents::IP4;
   if (token.isEqualNoCase("IP6")) return SdpContents::IP6;
   fail("unknown address type");
}

// Takes the address up to the first slash, then reads the numbers by type. "IN IP4 A/127/3" gives
// address A, ttl 127 and count 3; "IN IP6 A/3" gives count 3. Without a slash the Connection keeps
// the ttl and count it was constructed with.
Session::Connection connection(const Data& value)
{
   const std::vector<Data> t = tokens(value);
   if (t.size() != 3) fail("malformed c= line");
   const SdpContents::AddrType type = addrType(t[1]);
   const Data& full = t[2];
   const Data::size_type slash = full.find('/');
   Session::Connection c(type, full.substr(0, slash));
   if (c.getAddress().empty()) fail("empty connection address");
   if (slash != Data::npos)
   {
      const Data rest = full.substr(slash + 1);
      const Data::size_type slash2 = rest.find('/');
      const unsigned long first = static_cast<unsigned long>(number(rest.substr(0, slash2)));
      if (type == SdpContents::IP6)
      {
         // IPv6 has no ttl, so a second number has no meaning here.
         if (slash2 != Data::npos) fail("malformed c= line");
         c.setNumberOfAddresses(first);
      }
      else
      {
         c.ttl() = first;
         // A third slash fails too: for "A/127/3/4" this passes "3/4" to number(), which stops at
         // the slash.
         if (slash2 != Data::npos) c.setNumberOfAddresses(static_cast<unsigned long>(number(rest.substr(slash2 + 1))));
      }
   }
   return c;
}

Session::Bandwidth bandwidth(const Data& value)
{
   const Data::size_type colon = value.find(':');
   // Position 0 means an empty modifier, as in ":128", which is refused like a missing colon.
   if (colon == Data::npos || colon == 0) fail("malformed b= line");
   Data amount = value.substr(colon + 1);
   // Lets "AS: 128" through, as number() takes nothing but digits.
   amount.trim();
   const UInt64 kbps = number(amount);
   // Checked before the cast because unsigned long has only 32 bits on some platforms, where a
   // larger value would be cut.
   if (kbps > 0xffffffffULL) fail("number out of range");
   return Session::Bandwidth(value.substr(0, colon), static_cast<unsigned long>(kbps));
}

// Reads the three forms writeContact produces and records which one it was. '<' is looked for
// first, so "a (b) <c>" has address "c" and free text "a (b)".
Session::Contact contact(const Data& value)
{
   const Data::size_type lt = value.find('<');
   if (lt != Data::npos)
   {
      const Data::size_type gt = value.find('>', lt);
      if (gt == Data::npos) fail("malformed e= or p= line");
      Data free = value.substr(0, lt);
      free.trim();
      return Session::Contact(value.substr(lt + 1, gt - lt - 1), free, true);
   }
   const Data::size_type lp = value.find('(');
   if (lp != Data::npos)
   {
      const Data::size_type rp = value.find(')', lp);
      if (rp == Data::npos) fail("malformed e= or p= line");
      // The trim removes the blank before '(', which the encoder adds again.
      Data address = value.substr(0, lp);
      address.trim();
      return Session::Contact(address, value.substr(lp + 1, rp - lp - 1), false);
   }
   Data address = value;
   address.trim();
   return Session::Contact(address);
}

// Splits at the first colon only, so "m:ab:cd" has method "m" and key "ab:cd". The last argument
// tells "m:", with an empty key, from "m", with none.
Session::Encryption readEncryption(const Data& value)
{
   const Data::size_type colon = value.find(':');
   Data method = value.substr(0, colon);
   method.trim();
   if (method.empty()) fail("empty k= line");
   if (colon == Data::npos) return Session::Encryption(method, Data(), false);
   return Session::Encryption(method, value.substr(colon + 1), true);
}

// "rtpmap:0 PCMU/8000" becomes name "rtpmap" and value "0 PCMU/8000"; later colons stay in the
// value. With no colon the whole text is the name and hasValue is false.
SdpContents::AttributeHelper::Entry readAttribute(const Data& value)
{
   const Data::size_type colon = value.find(':');
   if (colon == Data::npos) return SdpContents::AttributeHelper::Entry{value, Data(), false};
   return SdpContents::AttributeHelper::Entry{value.substr(0, colon), value.substr(colon + 1), true};
}

// Codecs of the numeric formats from their rtpmap, fmtp and rtcp-fb lines.
// A bad rtpmap never fails the body: its codec just lacks a rate.
void readCodecs(std::vector<int>& parsedPts, std::list<Session::Codec>& codecs,
                const SdpContents::AttributeHelper& attrs, const std::list<Data>& formats)
{
   // One pass over the attributes, so a medium with many attribute lines
   // costs their number, not their number times its formats.
   struct PerPayloadType
   {
      // The two pointers serve as marks that a line was found; the text used later is in the Rest
      // fields. They point into attrs, which must not change while the map is in use.
      const Data* rtpmap = nullptr;
      const Data* fmtp = nullptr;
      std::list<Data> feedback;
      Data rtpmapRest;
      Data fmtpRest;
   };
   std::map<int, PerPayloadType> byPt;
   for (const SdpContents::AttributeHelper::Entry& e : attrs.entries())
   {
      const bool rtpmap = e.name == "rtpmap";
      const bool fmtp = e.name == "fmtp";
      const bool fb = e.name == "rtcp-fb";
      if (!rtpmap && !fmtp && !fb) continue;
      Data rest;
      const int pt = leadingPayloadType(e.value, rest);
      // Skips a value with no payload type in front, so it never reaches the map.
      if (pt < 0) continue;
      PerPayloadType& slot = byPt[pt];
      // The first rtpmap and the first fmtp of a payload type win and later ones are ignored,
      // while all rtcp-fb lines are gathered in order.
      if (rtpmap && !slot.rtpmap)
      {
         slot.rtpmap = &e.value;
         slot.rtpmapRest = rest;
      }
      else if (fmtp && !slot.fmtp)
      {
         slot.fmtp = &e.value;
         slot.fmtpRest = rest;
      }
      else if (fb)
      {
         slot.feedback.push_back(rest);
      }
   }

   std::set<int> done;
   for (const Data& f : formats)
   {
      if (!isPayloadType(f)) continue;
      const int pt = f.convertInt();
      // A format listed twice yields one codec: "0 8 0" gives payload types 0 and 8. Both output
      // lists grow together, in the order of the m= line.
      if (!done.insert(pt).second) continue;
      parsedPts.push_back(pt);

      Data name;
      unsigned long rate = 0;
      Data enc;
      Data params;
      std::list<Data> feedback;
      const auto found = byPt.find(pt);
      const bool mapped = found != byPt.end() && found->second.rtpmap;
      if (found != byPt.end())
      {
         if (mapped) sdptext::readRtpmap(found->second.rtpmapRest, name, rate, enc);
         if (found->second.fmtp) params = found->second.fmtpRest;
         feedback = found->second.feedback;
      }
      // The static table is used only when there is no rtpmap at all. One that is present but
      // unreadable still counts as mapped, so the table's name and rate do not replace what the
      // peer tried to declare. An fmtp or rtcp-fb applies in either case.
      if (!mapped) Session::Codec::staticPayloadType(pt, name, rate, enc);
      Session::Codec codec(name, rate, params, enc);
      codec.setPayloadType(pt);
      codec.feedbackTypes() = feedback;
      codecs.push_back(codec);
   }
}

} // namespace

namespace
{

// One line split into its kind and value.
struct Line
{
   char kind;
   Data value;
   Data text;
};

// Works on the half-open range from begin to end, so the text needs no terminating null and the
// last line needs no newline. Blank lines are dropped, and one CR before the LF is removed.
std::vector<Line> splitLines(const char* begin, const char* end)
{
   std::vector<Line> lines;
   const char* p = begin;
   while (p < end)
   {
      const char* eol = p;
      while (eol < end && *eol != '\n') ++eol;
      const char* stop = eol;
      if (stop > p && stop[-1] == '\r') --stop;
      if (stop > p)
      {
         // The length test must come first, since p[1] may lie outside the line otherwise. "s="
         // passes with an empty value.
         if (stop - p < 2 || p[1] != '=') fail("line without '='");
         const char kind = p[0];
         if (!((kind >= 'a' && kind <= 'z') || (kind >= 'A' && kind <= 'Z'))) fail("bad line type");
         lines.push_back(Line{kind, Data(p + 2, static_cast<std::size_t>(stop - p - 2)),
                              Data(p, static_cast<std::size_t>(stop - p))});
      }
      // Steps over the LF, but stays at end when the last line has none.
      p = eol < end ? eol + 1 : end;
   }
   return lines;
}

} // namespace

// Callers see malformed text as a ParseException carrying the original message. Other exception
// types pass through unchanged.
Session SdpContents::parseSession(const char* begin, const char* end)
{
   try
   {
      return parseLines(begin, end);
   }
   catch (const ParseBuffer::Exception& e)
   {
      throw ParseException(Data("malformed SDP: ") + e.getMessage(), __FILE__, __LINE__);
   }
}

// Walks the lines once with a simple state: until the first m= they fill the session, afterwards
// the latest medium. Order within a section is not enforced. A repeat of a line that may occur
// once is kept as unknown text without being interpreted, so its content cannot fail the parse.
Session SdpContents::parseLines(const char* begin, const char* end)
{
   const std::vector<Line> lines = splitLines(begin, end);
   // The emptiness test guards front(). Leading blank lines do no harm, as splitLines has dropped
   // them already.
   if (lines.empty() || lines.front().kind != 'v') fail("SDP does not start with v=");

   Session s;
   // Holds the single-use kinds already met in the current section.
   std::set<char> seen;
   bool sawOrigin = false;
   // The kind of the last interpreted session line, which decides where the encoder puts an
   // unknown line. It starts at 'v' because that line is known to come first.
   char anchor = 'v';
   Session::Medium* medium = nullptr;
   char mediumAnchor = 'm';

   // Codecs can be built only once the medium's attributes are complete, since rtpmap and fmtp
   // lines follow the m=. It therefore runs when the next m= arrives and again after the loop, and
   // does nothing if there was no medium.
   auto finishMedium = [&]() {
      if (medium == nullptr) return;
      readCodecs(medium->mParsedPayloadTypes, medium->mCodecs, medium->mAttributes, medium->mFormats);
   };

   for (const Line& line : lines)
   {
      const Data& v = line.value;
      if (line.kind == 'm')
      {
         // Must come before the pointer moves on, or the previous medium would be left without
         // codecs.
         finishMedium();
         const std::vector<Data> t = tokens(v);
         // Only media name, port and protocol are required; the format list may be empty. "audio
         // 5000/2 RTP/AVP 0 8" gives port 5000, count 2 and formats "0" and "8".
         if (t.size() < 3) fail("malformed m= line");
         const Data::size_type slash = t[1].find('/');
         unsigned long count = 1;
         if (slash != Data::npos)
         {
            const UInt64 ports = number(t[1].substr(slash + 1));
            if (ports == 0 || ports > 65535) fail("port count out of range");
            count = static_cast<unsigned long>(ports);
         }
         Session::Medium m(t[0], port(t[1].substr(0, slash)), count, t[2]);
         for (std::size_t i = 3; i < t.size(); ++i) m.mFormats.push_back(t[i]);
         s.addMedium(m);
         // The following lines must change the medium held by the session, not the local m, so the
         // pointer is taken after adding.
         medium = &s.mMedia.back();
         mediumAnchor = 'm';
         // Each medium may have its own i= and k=. The session's marks are no longer needed, as no
         // line after an m= returns to the session.
         seen.clear();
         continue;
      }

      if (medium != nullptr)
      {
         bool known = true;
         switch (line.kind)
         {
         case 'i':
            if (!seen.insert('i').second) known = false;
            else medium->mInformation = v;
            break;
         // A medium may have several c= lines and keeps them all, unlike the session, which
         // interprets just its first.
         case 'c': medium->mConnections.push_back(connection(v)); break;
         case 'b': medium->mBandwidths.push_back(bandwidth(v)); break;
         case 'k':
            if (!seen.insert('k').second) known = false;
            else medium->mEncryption = readEncryption(v);
            break;
         case 'a': medium->mAttributes.entries().push_back(readAttribute(v)); break;
         default: known = false; break;
         }
         // A repeated i= or k= is anchored to its own kind, so it is written right after the first
         // one. Any other unknown line follows the last interpreted line, or the m= itself if
         // there was none.
         if (known) mediumAnchor = line.kind;
         else if (seen.count(line.kind) != 0) medium->mUnknown.push_back(Session::Medium::Unknown{line.kind, line.text});
         else medium->mUnknown.push_back(Session::Medium::Unknown{mediumAnchor, line.text});
         continue;
      }

      bool known = true;
      switch (line.kind)
      {
      case 'v':
         if (!seen.insert('v').second) known = false;
         else
         {
            Data value = v;
            value.trim();
            const UInt64 version = number(value);
            // The limit is tested on the 64-bit value, before the cast to int could change it.
            if (version > 1000) fail("number out of range");
            s.mVersion = static_cast<int>(version);
         }
         break;
      case 'o':
      {
         // The braces and early break skip the parsing for a repeated o=, so the first origin
         // stands.
         if (!seen.insert('o').second)
         {
            known = false;
            break;
         }
         const std::vector<Data> t = tokens(v);
         if (t.size() != 6) fail("malformed o= line");
         sawOrigin = true;
         s.mOrigin = Session::Origin(t[0], number(t[1]), number(t[2]), addrType(t[4]), t[5]);
         break;
      }
      case 's':
         if (!seen.insert('s').second) known = false;
         else s.mName = v;
         break;
      case 'i':
         if (!seen.insert('i').second) known = false;
         else s.mInformation = v;
         break;
      case 'u':
         if (!seen.insert('u').second) known = false;
         else s.mUri = v;
         break;
      case 'e': s.mEmails.push_back(contact(v)); break;
      case 'p': s.mPhones.push_back(contact(v)); break;
      case 'c':
         if (!seen.insert('c').second) known = false;
         else s.mConnection = connection(v);
         break;
      case 'b': s.mBandwidths.push_back(bandwidth(v)); break;
      case 't':
      {
         const std::vector<Data> t = tokens(v);
         if (t.size() != 2) fail("malformed t= line");
         s.mTimes.push_back(Session::Time(number(t[0]), number(t[1])));
         break;
      }
      case 'r':
      {
         // A repeat with no time to belong to is kept as text instead of failing the body.
         if (s.mTimes.empty())
         {
            known = false;
            break;
         }
         const std::vector<Data> t = tokens(v);
         if (t.size() < 2) fail("malformed r= line");
         std::list<int> offsets;
         // Offsets start at the third token. typedTime never returns more than 0x7fffffff, so the
         // cast to int keeps the value.
         for (std::size_t i = 2; i < t.size(); ++i) offsets.push_back(static_cast<int>(typedTime(t[i], false)));
         // Belongs to the latest t=, even if other lines came between the two.
         s.mTimes.back().addRepeat(Session::Time::Repeat(static_cast<unsigned long>(typedTime(t[0], false)),
                                                         static_cast<unsigned long>(typedTime(t[1], false)),
                                                         offsets));
         break;
      }
      case 'z':
      {
         if (!seen.insert('z').second)
         {
            known = false;
            break;
         }
         const std::vector<Data> t = tokens(v);
         // Tokens come in pairs of time and offset, so an odd count is malformed. "100 -1h 200 0"
         // gives two zones, with offsets -3600 and 0.
         if (t.empty() || t.size() % 2 != 0) fail("malformed z= line");
         for (std::size_t i = 0; i < t.size(); i += 2) s.mZones.push_back(Session::Timezone(number(t[i]), typedTime(t[i + 1], true)));
         break;
      }
      case 'k':
         if (!seen.insert('k').second) known = false;
         else s.mEncryption = readEncryption(v);
         break;
      case 'a': s.mAttributes.entries().push_back(readAttribute(v)); break;
      default: known = false; break;
      }
      // The encoder has no place for 'r', as repeats are written inside the t= block, so an
      // unknown line after an r= is anchored at 't'. For "s=A", "i=B", "s=C" the last line is a
      // repeat and is anchored at 's', so it comes out before "i=B".
      if (known) anchor = line.kind == 'r' ? 't' : line.kind;
      else if (seen.count(line.kind) != 0) s.mUnknown.push_back(Session::Unknown{line.kind, line.text});
      else s.mUnknown.push_back(Session::Unknown{anchor, line.text});
   }
   // No further m= follows the last medium, so its codecs are built here.
   finishMedium();
   if (!sawOrigin) fail("SDP without o= line");
   return s;
}

} // namespace resip
