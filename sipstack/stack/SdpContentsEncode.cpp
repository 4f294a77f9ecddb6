// Writing the session model back to SDP text, line by line in the order
// RFC 4566 fixes, attributes as they came, kept lines next to the line they
// followed.
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SdpContentsText.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>

namespace resip
{

using Session = SdpContents::Session;

namespace
{

const char* const kCrlf = "\r\n";

const char* addrTypeText(SdpContents::AddrType type)
{
   return type == SdpContents::IP6 ? "IP6" : "IP4";
}

void writeConnection(std::ostream& str, const Session::Connection& c)
{
   str << "c=IN " << addrTypeText(c.getAddressType()) << ' ' << c.getAddress();
   if (c.getAddressType() == SdpContents::IP6)
   {
      if (c.numberOfAddresses() > 1) str << '/' << c.numberOfAddresses();
   }
   else if (c.ttl() > 0 || c.numberOfAddresses() > 1)
   {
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
   if (k.hasKey()) str << ':' << k.getKey();
   str << kCrlf;
}

void writeAttribute(std::ostream& str, const SdpContents::AttributeHelper::Entry& e)
{
   str << "a=" << e.name;
   if (e.hasValue) str << ':' << e.value;
   str << kCrlf;
}

void writeContact(std::ostream& str, char kind, const Session::Contact& c)
{
   str << kind << '=';
   if (c.getFreeText().empty()) str << c.getAddress();
   else if (c.angleForm()) str << c.getFreeText() << " <" << c.getAddress() << '>';
   else str << c.getAddress() << " (" << c.getFreeText() << ')';
   str << kCrlf;
}

template <class U>
void writeUnknown(std::ostream& str, const std::vector<U>& unknown, char anchor)
{
   for (const U& u : unknown)
   {
      if (u.anchor == anchor) str << u.line << kCrlf;
   }
}

// A static payload type whose codec still has its RFC 3551 name and rate
// needs no rtpmap line.
bool needsRtpmap(const Session::Codec& codec)
{
   if (codec.getName().empty()) return false;
   Data name;
   unsigned long rate = 0;
   Data enc;
   if (!Session::Codec::staticPayloadType(codec.payloadType(), name, rate, enc)) return true;
   return !(name.isEqualNoCase(codec.getName()) && rate == codec.getRate());
}

} // namespace

void SdpContents::encodeMedium(std::ostream& str, const Session::Medium& m)
{
   str << "m=" << m.mName << ' ' << m.mPort;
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

   auto codecOf = [&m](int pt) -> const Session::Codec* {
      for (const Session::Codec& c : m.mCodecs)
      {
         if (c.payloadType() == pt) return &c;
      }
      return nullptr;
   };
   std::set<int> rtpmapDone;
   std::set<int> fmtpDone;
   std::set<int> feedbackDone;
   auto writeFeedback = [&str](const Session::Codec& c) {
      for (const Data& fb : c.feedbackTypes()) str << "a=rtcp-fb:" << c.payloadType() << ' ' << fb << kCrlf;
   };

   for (const AttributeHelper::Entry& e : m.mAttributes.entries())
   {
      const int pt = sdptext::leadingPayloadType(e.value);
      if (pt < 0 || !m.ownsCodecLine(e.name, pt))
      {
         writeAttribute(str, e);
         continue;
      }
      const Session::Codec* codec = codecOf(pt);
      if (codec == nullptr) continue; // the line of a removed codec
      if (e.name == "rtpmap")
      {
         if (rtpmapDone.insert(pt).second) str << "a=rtpmap:" << codec->rtpmapValue() << kCrlf;
         else writeAttribute(str, e);
      }
      else if (e.name == "fmtp")
      {
         if (!fmtpDone.insert(pt).second) writeAttribute(str, e);
         else if (!codec->parameters().empty()) str << "a=fmtp:" << pt << ' ' << codec->parameters() << kCrlf;
      }
      else if (feedbackDone.insert(pt).second)
      {
         writeFeedback(*codec);
      }
   }
   // Lines of codecs that had none of their own (added or edited codecs).
   for (const Session::Codec& c : m.mCodecs)
   {
      if (rtpmapDone.count(c.payloadType()) == 0 && needsRtpmap(c)) str << "a=rtpmap:" << c.rtpmapValue() << kCrlf;
      if (fmtpDone.count(c.payloadType()) == 0 && !c.parameters().empty())
      {
         str << "a=fmtp:" << c.payloadType() << ' ' << c.parameters() << kCrlf;
      }
      if (feedbackDone.count(c.payloadType()) == 0) writeFeedback(c);
   }
   writeUnknown(str, m.mUnknown, 'a');
}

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
      for (const Session::Time::Repeat& r : t.getRepeats())
      {
         str << "r=" << r.getInterval() << ' ' << r.getDuration();
         for (int off : r.getOffsets()) str << ' ' << off;
         str << kCrlf;
      }
   }
   writeUnknown(str, s.mUnknown, 't');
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
