// Writing the session model back to SDP text, line by line in the order
// RFC 4566 fixes, attributes as they came, kept lines next to the line they
// followed.
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SdpContentsText.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace resip
{

using Session = SdpContents::Session;

namespace
{

// Ends every line written here. The parser also accepts a bare LF, so a body read with LF endings
// comes out with CRLF.
const char* const kCrlf = "\r\n";

// The reverse of the parser's addrType: whatever is not IP6 is written as IP4.
const char* addrTypeText(SdpContents::AddrType type)
{
   return type == SdpContents::IP6 ? "IP6" : "IP4";
}

// The suffix depends on the address type. For address A, IPv4 with ttl 127 and count 3 gives
// "A/127/3", while IPv6 has no ttl and with count 3 gives "A/3". A ttl of 0 with a count of 1
// leaves the address bare.
void writeConnection(std::ostream& str, const Session::Connection& c)
{
   str << "c=IN " << addrTypeText(c.getAddressType()) << ' ' << c.getAddress();
   if (c.getAddressType() == SdpContents::IP6)
   {
      if (c.numberOfAddresses() > 1) str << '/' << c.numberOfAddresses();
   }
   else if (c.ttl() > 0 || c.numberOfAddresses() > 1)
   {
      // The ttl goes out even when it is 0 if a count follows, because the parser takes the first
      // number after an IPv4 address as the ttl and would misread a lone count.
      str << '/' << c.ttl();
      if (c.numberOfAddresses() > 1) str << '/' << c.numberOfAddresses();
   }
   str << kCrlf;
}

void writeBandwidths(std::ostream& str, const std::list<Session::Bandwidth>& list)
{
   for (const Session::Bandwidth& b : list) str << "b=" << b.modifier() << ':' << b.kbPerSecond() << kCrlf;
}

void writeEncryption(std::ostream& str, const Session::Encryption& k)
{
   if (!k.present()) return;
   str << "k=" << k.getMethodText();
   // Tests hasKey() rather than an empty key, so "k=m:" and "k=m" both keep their form when read
   // and written again.
   if (k.hasKey()) str << ':' << k.getKey();
   str << kCrlf;
}

void writeAttribute(std::ostream& str, const SdpContents::AttributeHelper::Entry& e)
{
   str << "a=" << e.name;
   // An attribute such as "a=x:" has a value that is empty; the flag keeps its colon, which a test
   // on the value would lose.
   if (e.hasValue) str << ':' << e.value;
   str << kCrlf;
}

// Gives back the form the parser met: "addr" alone, "text <addr>" when angleForm() is set, or
// "addr (text)". The kind is 'e' or 'p'.
void writeContact(std::ostream& str, char kind, const Session::Contact& c)
{
   str << kind << '=';
   if (c.getFreeText().empty()) str << c.getAddress();
   else if (c.angleForm()) str << c.getFreeText() << " <" << c.getAddress() << '>';
   else str << c.getAddress() << " (" << c.getFreeText() << ')';
   str << kCrlf;
}

// A template because the session and the medium each have their own Unknown type. Matching lines
// keep their stored order and are written whole, kind included. A line whose anchor is never
// passed to this function would vanish from the output, so each kind the parser can use as an
// anchor needs a call.
template <class U>
void writeUnknown(std::ostream& str, const std::vector<U>& unknown, char anchor)
{
   for (const U& u : unknown)
   {
      if (u.anchor == anchor) str << u.line << kCrlf;
   }
}

} // namespace

// Each writeUnknown call stands outside the condition of the line before it, so kept lines are
// written even if that line is now absent. Those kept between two lines of one kind, say two b=
// lines, come out after the last of them.
void SdpContents::encodeMedium(std::ostream& str, const Session::Medium& m)
{
   str << "m=" << m.mName << ' ' << m.mPort;
   // A count of 1 is what the parser assumes when there is none, so "5000/1" is written back as
   // "5000" with the same meaning.
   if (m.mMulticast > 1) str << '/' << m.mMulticast;
   str << ' ' << m.mProtocol;
   for (const Data& f : m.getFormats()) str << ' ' << f;
   str << kCrlf;
   writeUnknown(str, m.mUnknown, 'm');

   if (!m.mInformation.empty()) str << "i=" << m.mInformation << kCrlf;
   writeUnknown(str, m.mUnknown, 'i');
   for (const Session::Connection& c : m.mConnections) writeConnection(str, c);
   writeUnknown(str, m.mUnknown, 'c');
   writeBandwidths(str, m.mBandwidths);
   writeUnknown(str, m.mUnknown, 'b');
   writeEncryption(str, m.mEncryption);
   writeUnknown(str, m.mUnknown, 'k');

   for (const AttributeHelper::Entry& e : m.currentAttributes()) writeAttribute(str, e);
   writeUnknown(str, m.mUnknown, 'a');
}

// Media come last because the parser gives every line after an m= to that medium; a session line
// written later would change owner. Lines the parser accepted in another order come out in this
// fixed one.
Data SdpContents::encode(const Session& s)
{
   std::ostringstream str;
   str << "v=" << s.mVersion << kCrlf;
   writeUnknown(str, s.mUnknown, 'v');
   const Session::Origin& o = s.mOrigin;
   str << "o=" << o.user() << ' ' << o.getSessionId() << ' ' << o.getVersion() << " IN "
       << addrTypeText(o.getAddressType()) << ' ' << o.getAddress() << kCrlf;
   writeUnknown(str, s.mUnknown, 'o');
   str << "s=" << s.mName << kCrlf;
   writeUnknown(str, s.mUnknown, 's');
   if (!s.mInformation.empty()) str << "i=" << s.mInformation << kCrlf;
   writeUnknown(str, s.mUnknown, 'i');
   if (!s.mUri.empty()) str << "u=" << s.mUri << kCrlf;
   writeUnknown(str, s.mUnknown, 'u');
   for (const Session::Email& e : s.mEmails) writeContact(str, 'e', e);
   writeUnknown(str, s.mUnknown, 'e');
   for (const Session::Phone& p : s.mPhones) writeContact(str, 'p', p);
   writeUnknown(str, s.mUnknown, 'p');
   if (s.isConnection()) writeConnection(str, s.mConnection);
   writeUnknown(str, s.mUnknown, 'c');
   writeBandwidths(str, s.mBandwidths);
   writeUnknown(str, s.mUnknown, 'b');
   for (const Session::Time& t : s.mTimes)
   {
      str << "t=" << t.getStart() << ' ' << t.getStop() << kCrlf;
      // Repeats must directly follow their own t=, since the parser adds an r= to the latest time
      // it has read. Kept lines anchored at 't' wait until all times are out.
      for (const Session::Time::Repeat& r : t.getRepeats())
      {
         str << "r=" << r.getInterval() << ' ' << r.getDuration();
         for (int off : r.getOffsets()) str << ' ' << off;
         str << kCrlf;
      }
   }
   writeUnknown(str, s.mUnknown, 't');
   // All zones share one z= line, as the parser interprets just the first z= and would keep a
   // second as plain text.
   if (!s.mZones.empty())
   {
      str << "z=";
      bool first = true;
      for (const Session::Timezone& z : s.mZones)
      {
         if (!first) str << ' ';
         first = false;
         str << z.getAdjustmentTime() << ' ' << z.getOffset();
      }
      str << kCrlf;
   }
   writeUnknown(str, s.mUnknown, 'z');
   writeEncryption(str, s.mEncryption);
   writeUnknown(str, s.mUnknown, 'k');
   for (const AttributeHelper::Entry& e : s.mAttributes.entries()) writeAttribute(str, e);
   writeUnknown(str, s.mUnknown, 'a');
   for (const Session::Medium& m : s.mMedia) encodeMedium(str, m);
   return Data(str.str());
}

} // namespace resip
