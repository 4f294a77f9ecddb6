// Reading the SIP stack's SDP body into the SDP model: session fields and
// media lines.
#include "recon/sdp/SdpHelperResip.h"

#include "sipstack/rutil/ParseBuffer.h"

#include <memory>

namespace sdpcontainer
{

using resip::Data;
using resip::ParseBuffer;
using Session = resip::SdpContents::Session;

namespace
{

// The first value of an attribute, or empty.
Data firstValue(const std::list<Data>& values)
{
   return values.empty() ? Data() : values.front();
}

// The next token up to a space (or the end), after skipping blanks.
Data nextToken(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   // At the end of the buffer anchor and position are the same, so the result is empty; callers
   // take that as no more tokens.
   return pb.data(anchor);
}

// What the RS and RR entries of one bandwidth list say about RTCP; flags are only raised, never
// cleared.
struct BandwidthResult
{
   bool rs0 = false;
   bool rr0 = false;
   bool rtcpNonZero = false;
};

// Copies the entries with a known modifier and notes the RTCP ones on the way. RS:0 with RR:0 sets
// rs0 and rr0, which callers read as no RTCP; RS:0 with RR:800 sets rs0 and rtcpNonZero, which
// leaves RTCP on.
BandwidthResult copyBandwidths(const std::list<Session::Bandwidth>& from, std::list<Sdp::SdpBandwidthEntry>& to)
{
   BandwidthResult r;
   for (const Session::Bandwidth& b : from)
   {
      const Sdp::BandwidthType type = Sdp::getBandwidthTypeFromString(b.modifier().c_str());
      if (type == Sdp::BANDWIDTH_TYPE_NONE) continue;
      to.push_back(Sdp::SdpBandwidthEntry{type, static_cast<std::uint32_t>(b.kbPerSecond())});
      if (type == Sdp::BANDWIDTH_TYPE_RS || type == Sdp::BANDWIDTH_TYPE_RR)
      {
         const bool zero = b.kbPerSecond() == 0;
         if (zero && type == Sdp::BANDWIDTH_TYPE_RS) r.rs0 = true;
         if (zero && type == Sdp::BANDWIDTH_TYPE_RR) r.rr0 = true;
         if (!zero) r.rtcpNonZero = true;
      }
   }
   return r;
}

Data contactText(const Session::Contact& c)
{
   Data text = c.getAddress();
   if (!c.getFreeText().empty()) text += Data(" (") + c.getFreeText() + ")";
   return text;
}

// "rtcp" value: port, optionally followed by IN, address type and address
// with an optional "/ttl".
void addRtcpFromAttribute(SdpMediaLine& line, const Data& value)
{
   // front() needs at least one connection; the caller makes sure of it by calling only when the
   // line has exactly one.
   const SdpMediaLine::SdpConnectionAddress& rtp = line.connections.front();
   ParseBuffer pb(value);
   pb.skipWhitespace();
   const std::uint32_t port = pb.uInt32();
   pb.skipWhitespace();
   Data addrType;
   Data address;
   std::uint32_t ttl = 0;
   // A value such as "53020" ends after the port, so address stays empty and the fallback below
   // takes the RTP address with this port.
   if (!pb.eof())
   {
      nextToken(pb); // net type, always IN
      addrType = nextToken(pb);
      pb.skipWhitespace();
      const char* anchor = pb.position();
      pb.skipToOneOf("/ ");
      address = pb.data(anchor);
      if (!pb.eof() && *pb == '/')
      {
         pb.skipChar();
         ttl = pb.uInt32();
      }
   }
   if (address.empty())
   {
      line.addRtcpConnection(rtp.netType, rtp.addrType, rtp.addr.c_str(), port, rtp.ttl);
      return;
   }
   const Sdp::AddressType type = Sdp::getAddressTypeFromString(addrType.c_str());
   // Only an IP4 address keeps a TTL; for other types 0 is passed even if a number followed the
   // slash.
   line.addRtcpConnection(Sdp::NET_TYPE_IN, type, address.c_str(), port, type == Sdp::ADDRESS_TYPE_IP4 ? ttl : 0);
}

// Status, then direction (NONE allowed); false when the status is unknown.
template <class Entry>
bool readStatusAndDirection(ParseBuffer& pb, Entry& entry)
{
   entry.status = SdpMediaLine::getPreconditionStatusFromString(nextToken(pb).c_str());
   if (entry.status == SdpMediaLine::PRECONDITION_STATUS_NONE) return false;
   entry.direction = SdpMediaLine::getPreconditionDirectionFromString(nextToken(pb).c_str());
   return true;
}

// Serves both "curr" and "conf", whose values read type, status, direction, as in "qos e2e
// sendrecv". A value with an unknown type or status is skipped and the rest are still read.
void readPreconditions(const std::list<Data>& values, std::list<SdpMediaLine::SdpPreconditionEntry>& out)
{
   for (const Data& v : values)
   {
      ParseBuffer pb(v);
      SdpMediaLine::SdpPreconditionEntry entry;
      entry.type = SdpMediaLine::getPreconditionTypeFromString(nextToken(pb).c_str());
      if (entry.type == SdpMediaLine::PRECONDITION_TYPE_NONE) continue;
      if (!readStatusAndDirection(pb, entry)) continue;
      out.push_back(entry);
   }
}

// Differs from readPreconditions by the strength that stands between type and status, as in "qos
// mandatory e2e sendrecv". An unknown strength drops the value too.
void readDesiredPreconditions(const std::list<Data>& values, std::list<SdpMediaLine::SdpDesiredPrecondition>& out)
{
   for (const Data& v : values)
   {
      ParseBuffer pb(v);
      SdpMediaLine::SdpDesiredPrecondition entry;
      entry.type = SdpMediaLine::getPreconditionTypeFromString(nextToken(pb).c_str());
      if (entry.type == SdpMediaLine::PRECONDITION_TYPE_NONE) continue;
      entry.strength = SdpMediaLine::getPreconditionStrengthFromString(nextToken(pb).c_str());
      if (entry.strength == SdpMediaLine::PRECONDITION_STRENGTH_NONE) continue;
      if (!readStatusAndDirection(pb, entry)) continue;
      out.push_back(entry);
   }
}

// One value can hold several candidates, each as component id, address and port: "1 addr 5000 2
// addr 5001" appends two entries.
void readRemoteCandidates(const std::list<Data>& values, std::list<SdpMediaLine::SdpRemoteCandidateEntry>& out)
{
   for (const Data& v : values)
   {
      ParseBuffer pb(v);
      pb.skipWhitespace();
      while (!pb.eof())
      {
         SdpMediaLine::SdpRemoteCandidateEntry entry;
         entry.componentId = pb.uInt32();
         entry.addr = nextToken(pb);
         pb.skipWhitespace();
         entry.port = pb.uInt32();
         out.push_back(entry);
         // Trailing blanks must go before the eof test; otherwise the loop would run once more and
         // uInt32 would throw for want of a number.
         pb.skipWhitespace();
      }
   }
}

// Reads the fixed fields in their order (foundation, component id, transport, priority, address,
// port), then the optional words. The candidate joins the line only at the end, so one that is
// given up leaves no trace.
void readCandidate(SdpMediaLine& line, const Data& value)
{
   ParseBuffer pb(value);
   SdpCandidate c;
   c.foundation = nextToken(pb);
   pb.skipWhitespace();
   c.id = pb.uInt32();
   c.transport = SdpCandidate::getTransportTypeFromString(nextToken(pb).c_str());
   if (c.transport == SdpCandidate::TRANSPORT_TYPE_NONE) return;
   pb.skipWhitespace();
   c.priority = pb.uInt64();
   c.addr = nextToken(pb);
   pb.skipWhitespace();
   c.port = pb.uInt32();

   // From here token holds the next word not yet handled. Each block below takes its word's value
   // and reads on, and a missing word leaves token for the next test; this works because typ,
   // raddr and rport are expected in that order.
   Data token = nextToken(pb);
   if (token == "typ")
   {
      c.type = SdpCandidate::getCandidateTypeFromString(nextToken(pb).c_str());
      token = nextToken(pb);
   }
   if (token == "raddr")
   {
      c.relatedAddr = nextToken(pb);
      token = nextToken(pb);
   }
   if (token == "rport")
   {
      pb.skipWhitespace();
      c.relatedPort = pb.uInt32();
      token = nextToken(pb);
   }
   // What is left are extension pairs of name and value, as in "generation 0". A last name without
   // a value is added with an empty one, and the empty token then ends the loop.
   while (!token.empty())
   {
      const Data extValue = nextToken(pb);
      c.addExtensionAttribute(token.c_str(), extValue.c_str());
      token = nextToken(pb);
   }
   line.addCandidate(c);
}

// The hash (or protocol) before the first space and the space-free token
// after it.
void splitFirstSpace(const Data& value, Data& head, Data& next)
{
   ParseBuffer pb(value);
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   head = pb.data(anchor);
   next = nextToken(pb);
}

} // namespace

Sdp::AddressType SdpHelperResip::convertAddressType(resip::SdpContents::AddrType type)
{
   return type == resip::SdpContents::IP4 ? Sdp::ADDRESS_TYPE_IP4 : Sdp::ADDRESS_TYPE_IP6;
}

SdpMediaLine::EncryptionMethod SdpHelperResip::convertEncryptionMethod(Session::Encryption::KeyType method)
{
   switch (method)
   {
   case Session::Encryption::Prompt: return SdpMediaLine::ENCRYPTION_METHOD_PROMPT;
   case Session::Encryption::Clear: return SdpMediaLine::ENCRYPTION_METHOD_CLEAR;
   case Session::Encryption::Base64: return SdpMediaLine::ENCRYPTION_METHOD_BASE64;
   case Session::Encryption::UriKey: return SdpMediaLine::ENCRYPTION_METHOD_URI;
   case Session::Encryption::NoEncryption: break;
   }
   return SdpMediaLine::ENCRYPTION_METHOD_NONE;
}

// Builds the session part first, because the RTCP decision from the session bandwidths is handed
// to each media line. The model stays in a unique_ptr until the end, so an exception from a parse
// buffer frees it.
Sdp* SdpHelperResip::createSdpFromSdpContents(const resip::SdpContents& body)
{
   const Session& s = body.session();
   auto sdp = std::make_unique<Sdp>();

   sdp->sdpVersion = static_cast<std::uint32_t>(s.version());
   sdp->setOriginatorInfo(s.origin().user().c_str(), s.origin().getSessionId(), s.origin().getVersion(),
                          Sdp::NET_TYPE_IN, convertAddressType(s.origin().getAddressType()),
                          s.origin().getAddress().c_str());
   sdp->sessionName = s.name();
   sdp->sessionInformation = s.information();
   if (s.isUri()) sdp->sessionUri = s.uri();
   for (const Session::Email& e : s.getEmails()) sdp->addEmailAddress(contactText(e).c_str());
   for (const Session::Phone& p : s.getPhones()) sdp->addPhoneNumber(contactText(p).c_str());

   const BandwidthResult bw = copyBandwidths(s.bandwidths(), sdp->bandwidths);
   // RTCP is off for the session only when both RS and RR are zero; a medium can still turn it on
   // again with a nonzero value of its own.
   const bool rtcpEnabled = !(bw.rs0 && bw.rr0);

   for (const Session::Time& t : s.getTimes())
   {
      Sdp::SdpTimeEntry entry;
      entry.start = t.getStart();
      entry.stop = t.getStop();
      for (const Session::Time::Repeat& r : t.getRepeats())
      {
         Sdp::SdpRepeatEntry repeat;
         repeat.interval = static_cast<std::uint32_t>(r.getInterval());
         repeat.duration = static_cast<std::uint32_t>(r.getDuration());
         for (int offset : r.getOffsets()) repeat.offsets.push_back(static_cast<std::uint32_t>(offset));
         entry.repeats.push_back(repeat);
      }
      sdp->times.push_back(entry);
   }
   for (const Session::Timezone& z : s.getZones())
   {
      sdp->timeZones.push_back(Sdp::SdpZoneAdjustment{static_cast<std::int32_t>(z.getAdjustmentTime()),
                                                      static_cast<std::int32_t>(z.getOffset())});
   }

   if (s.exists("cat")) sdp->category = firstValue(s.getValues("cat"));
   if (s.exists("keywds")) sdp->keywords = firstValue(s.getValues("keywds"));
   if (s.exists("tool")) sdp->toolNameAndVersion = firstValue(s.getValues("tool"));
   if (s.exists("type")) sdp->conferenceType = Sdp::getConferenceTypeFromString(firstValue(s.getValues("type")).c_str());
   if (s.exists("charset")) sdp->charSet = firstValue(s.getValues("charset"));
   if (s.exists("ice-passive")) sdp->icePassiveOnlyMode = true;

   // A group is its semantics, a space and the id tags; in "LS 1 2" the tags are 1 and 2. A value
   // without a space or with unknown semantics is skipped whole.
   for (const Data& group : s.getValues("group"))
   {
      const Data::size_type space = group.find(' ');
      if (space == Data::npos) continue;
      Sdp::SdpGroupEntry entry;
      entry.semantics = Sdp::getGroupSemanticsFromString(group.substr(0, space).c_str());
      if (entry.semantics == Sdp::GROUP_SEMANTICS_NONE) continue;
      const Data rest = group.substr(space + 1);
      ParseBuffer pb(rest);
      for (Data tag = nextToken(pb); !tag.empty(); tag = nextToken(pb)) entry.idTags.push_back(tag);
      sdp->groups.push_back(entry);
   }

   if (s.exists("lang")) sdp->sessionLanguage = firstValue(s.getValues("lang"));
   if (s.exists("sdplang")) sdp->descriptionLanguage = firstValue(s.getValues("sdplang"));
   if (s.exists("maxprate")) sdp->maximumPacketRate = firstValue(s.getValues("maxprate")).convertDouble();

   // parseSdpMediaLine reads the line as offered and leaves pcfg alone; the alternatives are added
   // here, so the views, built by the same method, get none of their own. release() then hands the
   // line over to the model.
   for (const Session::Medium& medium : s.media())
   {
      std::unique_ptr<SdpMediaLine> line(parseSdpMediaLine(medium, s, rtcpEnabled));
      if (medium.exists("pcfg")) addPotentialMediaViews(*line, medium, s, rtcpEnabled);
      sdp->addMediaLine(line.release());
   }
   return sdp.release();
}

// Called for the media of the body and, by addPotentialMediaViews, for changed copies of them, so
// it works from its arguments alone. The order matters for RTCP: bandwidths help decide whether it
// is on, and the RTP connections must be filled before the RTCP ones are derived from them.
SdpMediaLine* SdpHelperResip::parseSdpMediaLine(const Session::Medium& medium, const Session& session, bool rtcpEnabled)
{
   auto line = std::make_unique<SdpMediaLine>();

   line->mediaType = SdpMediaLine::getMediaTypeFromString(medium.name().c_str());
   line->mediaTypeText = medium.name();
   line->transportProtocol = SdpMediaLine::getTransportProtocolTypeFromString(medium.protocol().c_str());
   line->transportProtocolText = medium.protocol();

   // Codecs assume 20 ms when ptime is missing, while the line's own packetTime is then left
   // untouched. The codec keeps microseconds, so 20 becomes 20000 below.
   std::uint32_t packetTime = 20;
   if (medium.exists("ptime"))
   {
      line->packetTime = static_cast<std::uint32_t>(firstValue(medium.getValues("ptime")).convertInt());
      packetTime = line->packetTime;
   }

   for (const Session::Codec& codec : medium.codecs())
   {
      // Encoding parameters carry the channel count: "opus/48000/2" gives 2, and none means mono.
      const std::uint32_t channels =
         codec.encodingParameters().empty() ? 1u : static_cast<std::uint32_t>(codec.encodingParameters().convertInt());
      line->codecs.emplace_back(static_cast<std::uint32_t>(codec.payloadType()), medium.name().c_str(),
                                codec.getName().c_str(), static_cast<std::uint32_t>(codec.getRate()),
                                packetTime * 1000, channels, codec.parameters().c_str());
   }

   line->title = medium.information();

   const BandwidthResult bw = copyBandwidths(medium.bandwidths(), line->bandwidths);
   // A nonzero RS or RR on the medium overrides a session that turned RTCP off: with session RS:0
   // and RR:0, rtcpEnabled comes in false and a medium's RR:800 sets it true.
   if (bw.rtcpNonZero) rtcpEnabled = true;

   // A medium without its own c= lines takes the session's; the session is
   // the one given, so a medium copied out of its session reads the same.
   std::list<Session::Connection> connections = medium.getMediumConnections();
   if (connections.empty() && session.isConnection()) connections.push_back(session.connection());
   // The number after the port's slash, as in "49170/2"; 0 counts as one port.
   const std::uint32_t count = static_cast<std::uint32_t>(medium.multicast() == 0 ? 1 : medium.multicast());
   const std::uint32_t basePort = static_cast<std::uint32_t>(medium.port());
   // As many addresses as ports pair up one to one. With "49170/2" and two c= lines, the first
   // address gets port 49170 and the second 49172. The step of two leaves the port in between free
   // for RTCP.
   if (connections.size() == count)
   {
      std::uint32_t k = 0;
      for (const Session::Connection& c : connections)
      {
         line->addConnection(Sdp::NET_TYPE_IN, convertAddressType(c.getAddressType()), c.getAddress().c_str(),
                             basePort + 2 * k, static_cast<std::uint32_t>(c.ttl()));
         ++k;
      }
   }
   else
   {
      // Here the numbers differ, so each address gets each port: one c= line with "49170/3" gives
      // 49170, 49172 and 49174. With no connection at all nothing is added.
      for (const Session::Connection& c : connections)
      {
         // Ports past 65535 do not exist; stopping there also bounds the
         // work a hostile port count can ask for.
         for (std::uint32_t k = 0; k < count && basePort + 2 * k <= 65535; ++k)
         {
            line->addConnection(Sdp::NET_TYPE_IN, convertAddressType(c.getAddressType()), c.getAddress().c_str(),
                                basePort + 2 * k, static_cast<std::uint32_t>(c.ttl()));
         }
      }
   }

   if (rtcpEnabled && !(bw.rs0 && bw.rr0))
   {
      // The attribute names a single port, so it is used only when there is a single RTP
      // connection to go with it. Otherwise RTCP takes the port after each RTP port, 49171 for
      // 49170.
      if (line->connections.size() == 1 && medium.exists("rtcp"))
      {
         addRtcpFromAttribute(*line, firstValue(medium.getValues("rtcp")));
      }
      else
      {
         const auto rtp = line->connections;
         for (const auto& c : rtp) line->addRtcpConnection(c.netType, c.addrType, c.addr.c_str(), c.port + 1, c.ttl);
      }
   }

   // The medium's own key comes before the session's; if neither is present the line's defaults
   // stay.
   const Session::Encryption& k = medium.encryption().present() ? medium.encryption() : session.encryption();
   if (k.present())
   {
      line->encryptionKeyMethod = convertEncryptionMethod(k.getMethod());
      line->encryptionKeyData = k.getKey();
   }

   // The first match in this order wins if several are present; with none, sendrecv applies, as
   // SDP prescribes.
   if (medium.exists("sendrecv")) line->direction = SdpMediaLine::DIRECTION_SENDRECV;
   else if (medium.exists("sendonly")) line->direction = SdpMediaLine::DIRECTION_SENDONLY;
   else if (medium.exists("recvonly")) line->direction = SdpMediaLine::DIRECTION_RECVONLY;
   else if (medium.exists("inactive")) line->direction = SdpMediaLine::DIRECTION_INACTIVE;
   else line->direction = SdpMediaLine::DIRECTION_SENDRECV;

   auto first = [&medium](const char* name) { return firstValue(medium.getValues(name)); };
   if (medium.exists("maxptime")) line->maxPacketTime = static_cast<std::uint32_t>(first("maxptime").convertInt());
   if (medium.exists("orient")) line->orientation = SdpMediaLine::getOrientationFromString(first("orient").c_str());
   if (medium.exists("sdplang")) line->descriptionLanguage = first("sdplang");
   if (medium.exists("lang")) line->language = first("lang");
   if (medium.exists("framerate")) line->frameRate = static_cast<std::uint32_t>(first("framerate").convertInt());
   if (medium.exists("quality")) line->quality = static_cast<std::uint32_t>(first("quality").convertInt());
   if (medium.exists("setup")) line->tcpSetupAttrib = SdpMediaLine::getTcpSetupFromString(first("setup").c_str());
   if (medium.exists("connection"))
   {
      line->tcpConnectionAttrib = SdpMediaLine::getTcpConnectionFromString(first("connection").c_str());
   }

   // A crypto value with an unknown suite is left out; the others keep their order.
   for (const Data& value : medium.getValues("crypto"))
   {
      SdpMediaLine::SdpCryptoAttribute crypto;
      if (parseCryptoLine(value, crypto)) line->cryptos.push_back(crypto);
   }

   const Data fingerprint = first("fingerprint");
   if (!fingerprint.empty())
   {
      Data hash;
      Data print;
      splitFirstSpace(fingerprint, hash, print);
      const SdpMediaLine::FingerprintHash type = SdpMediaLine::getFingerprintHashFromString(hash.c_str());
      // Type and text are set together or not at all, so a fingerprint is not stored without a
      // known hash. The key management fields below follow the same rule.
      if (type != SdpMediaLine::FINGERPRINT_HASH_NONE)
      {
         line->fingerPrintType = type;
         line->fingerPrint = print;
      }
   }

   const Data keyMgmt = first("key-mgmt");
   if (!keyMgmt.empty())
   {
      Data protocol;
      Data text;
      splitFirstSpace(keyMgmt, protocol, text);
      const SdpMediaLine::KeyManagementProtocol type =
         SdpMediaLine::getKeyManagementProtocolFromString(protocol.c_str());
      if (type != SdpMediaLine::KEY_MANAGEMENT_PROTOCOL_NONE)
      {
         line->keyManagementType = type;
         line->keyManagementText = text;
      }
   }

   readPreconditions(medium.getValues("curr"), line->preConditionCurrentStatus);
   readPreconditions(medium.getValues("conf"), line->preConditionConfirmStatus);
   readDesiredPreconditions(medium.getValues("des"), line->preConditionDesiredStatus);

   if (medium.exists("maxprate")) line->maximumPacketRate = first("maxprate").convertDouble();
   if (medium.exists("label")) line->label = first("label");
   if (medium.exists("mid")) line->identificationTag = first("mid");
   if (medium.exists("ice-ufrag")) line->iceUserFrag = first("ice-ufrag");
   if (medium.exists("ice-pwd")) line->icePassword = first("ice-pwd");

   readRemoteCandidates(medium.getValues("remote-candidates"), line->remoteCandidates);
   // Here each value is one candidate, unlike remote-candidates, where one value can list several.
   for (const Data& value : medium.getValues("candidate")) readCandidate(*line, value);

   return line.release();
}

} // namespace sdpcontainer
