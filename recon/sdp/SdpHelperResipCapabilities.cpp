// Capability negotiation (RFC 5939): transport and attribute capabilities,
// potential configurations and the alternative media views they describe.
#include "recon/sdp/SdpHelperResip.h"

#include "sipstack/rutil/ParseBuffer.h"

#include <memory>
#include <vector>

namespace sdpcontainer
{

using resip::Data;
using resip::ParseBuffer;
using Session = resip::SdpContents::Session;

namespace
{

Data nextToken(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   return pb.data(anchor);
}

// One alternative of an "a=" parameter. The delete flags stand once before the first alternative
// but hold for all of them, so they are repeated in every list.
struct AttributeList
{
   bool deleteMedia = false;
   bool deleteSession = false;
   std::list<SdpHelperResip::AttributeReference> refs;
};

// "1,2,[3,4]": ids inside brackets are optional.
std::list<SdpHelperResip::AttributeReference> readReferences(const Data& text)
{
   std::list<SdpHelperResip::AttributeReference> refs;
   ParseBuffer pb(text);
   bool optional = false;
   while (!pb.eof())
   {
      const char c = *pb;
      if (c == '[' || c == ']' || c == ',')
      {
         if (c == '[') optional = true;
         if (c == ']') optional = false;
         pb.skipChar();
         continue;
      }
      SdpHelperResip::AttributeReference ref;
      // Anything but a number here makes uInt32 throw, so each pass either moves on or ends the
      // conversion; the loop cannot hang.
      ref.id = pb.uInt32();
      ref.optional = optional;
      refs.push_back(ref);
   }
   return refs;
}

// "1,2|3" gives "1,2" and "3". An empty text gives one empty part, so "a=-m:" still yields a list
// with its delete flag and no references.
std::vector<Data> splitBars(const Data& text)
{
   std::vector<Data> parts;
   Data::size_type start = 0;
   while (true)
   {
      const Data::size_type bar = text.find('|', start);
      parts.push_back(text.substr(start, bar == Data::npos ? Data::npos : bar - start));
      if (bar == Data::npos) break;
      start = bar + 1;
   }
   return parts;
}

} // namespace

// Only the first id is written and the protocols after it count up: "1 RTP/SAVP RTP/SAVPF" gives
// ids 1 and 2. An unknown protocol is entered too, which keeps the ids behind it right.
void SdpHelperResip::parseTransportCapabilities(const Data& value, std::list<TransportCapability>& out)
{
   ParseBuffer pb(value);
   pb.skipWhitespace();
   const std::uint32_t firstId = pb.uInt32();
   std::uint32_t k = 0;
   for (Data token = nextToken(pb); !token.empty(); token = nextToken(pb), ++k)
   {
      out.push_back(TransportCapability{firstId + k, SdpMediaLine::getTransportProtocolTypeFromString(token.c_str())});
   }
}

void SdpHelperResip::parseAttributeCapability(const Data& value, AttributeCapabilityMap& out)
{
   ParseBuffer pb(value);
   pb.skipWhitespace();
   const std::uint32_t id = pb.uInt32();
   pb.skipWhitespace();
   const char* anchor = pb.position();
   // The name ends at the first colon and the value runs to the end, later colons and spaces
   // included. Without a colon the whole rest is the name and the value stays empty.
   pb.skipToChar(':');
   AttributeCapability cap;
   cap.name = pb.data(anchor);
   if (!pb.eof())
   {
      pb.skipChar();
      anchor = pb.position();
      pb.skipToEnd();
      cap.value = pb.data(anchor);
   }
   out[id] = cap;
}

// Collects all attribute lists and transports first, then combines them, since either parameter
// may come first or be missing. Tokens other than "a=" and "t=" are passed over. Each resulting
// configuration carries the same id.
void SdpHelperResip::parsePotentialConfiguration(const Data& value, std::list<PotentialConfiguration>& out)
{
   ParseBuffer pb(value);
   pb.skipWhitespace();
   const std::uint32_t id = pb.uInt32();

   std::vector<AttributeList> lists;
   std::vector<std::uint32_t> transports;
   bool attributesFirst = false;
   for (Data token = nextToken(pb); !token.empty(); token = nextToken(pb))
   {
      if (token.prefix("a="))
      {
         if (lists.empty() && transports.empty()) attributesFirst = true;
         Data body = token.substr(2);
         bool deleteMedia = false;
         bool deleteSession = false;
         if (body.prefix("-ms:"))
         {
            deleteMedia = deleteSession = true;
            body = body.substr(4);
         }
         else if (body.prefix("-m:"))
         {
            deleteMedia = true;
            body = body.substr(3);
         }
         else if (body.prefix("-s:"))
         {
            deleteSession = true;
            body = body.substr(3);
         }
         for (const Data& part : splitBars(body))
         {
            lists.push_back(AttributeList{deleteMedia, deleteSession, readReferences(part)});
         }
      }
      else if (token.prefix("t="))
      {
         for (const Data& part : splitBars(token.substr(2)))
         {
            ParseBuffer tp(part);
            transports.push_back(tp.uInt32());
         }
      }
   }

   auto make = [id](const AttributeList* list, std::uint32_t transport) {
      PotentialConfiguration cfg;
      cfg.id = id;
      cfg.transportId = transport;
      if (list != nullptr)
      {
         cfg.deleteMediaAttributes = list->deleteMedia;
         cfg.deleteSessionAttributes = list->deleteSession;
         cfg.attributes = list->refs;
      }
      return cfg;
   };
   // The parameter written first changes slowest. "a=1|2 t=3|4" gives the pairs a1 t3, a1 t4, a2
   // t3, a2 t4, while "t=3|4 a=1|2" gives a1 t3, a2 t3, a1 t4, a2 t4.
   if (!lists.empty() && !transports.empty())
   {
      if (attributesFirst)
      {
         for (const AttributeList& l : lists)
         {
            for (std::uint32_t t : transports) out.push_back(make(&l, t));
         }
      }
      else
      {
         for (std::uint32_t t : transports)
         {
            for (const AttributeList& l : lists) out.push_back(make(&l, t));
         }
      }
   }
   else if (!lists.empty())
   {
      for (const AttributeList& l : lists) out.push_back(make(&l, 0));
   }
   else
   {
      // With neither parameter present transports is empty too, and the value adds no
      // configuration.
      for (std::uint32_t t : transports) out.push_back(make(nullptr, t));
   }
}

void SdpHelperResip::addPotentialMediaViews(SdpMediaLine& line,
                                            const Session::Medium& medium,
                                            const Session& session,
                                            bool rtcpEnabled)
{
   // Capabilities are gathered before the configurations are resolved, because these refer to them
   // by id only.
   std::list<TransportCapability> transports;
   for (const Data& v : medium.getValues("tcap")) parseTransportCapabilities(v, transports);
   AttributeCapabilityMap attributes;
   for (const Data& v : medium.getValues("acap")) parseAttributeCapability(v, attributes);
   std::list<PotentialConfiguration> configurations;
   const std::list<Data> pcfg = medium.getValues("pcfg");
   if (!pcfg.empty()) parsePotentialConfiguration(pcfg.front(), configurations);

   for (const PotentialConfiguration& cfg : configurations)
   {
      SdpMediaLine::TransportProtocolType protocol;
      if (cfg.transportId != 0)
      {
         const TransportCapability* found = nullptr;
         for (const TransportCapability& t : transports)
         {
            if (t.id == cfg.transportId)
            {
               found = &t;
               break;
            }
         }
         // A configuration that asks for an undeclared transport gets no view.
         if (found == nullptr) continue;
         protocol = found->type;
      }
      else
      {
         protocol = SdpMediaLine::getTransportProtocolTypeFromString(medium.protocol().c_str());
      }

      // The text names the one combination this view stands for: pcfg "1 t=1|2 a=1,[2]" leads to
      // "1 t=1 a=1,[2]" and "1 t=2 a=1,[2]" when all ids are declared.
      Data view(cfg.id);
      if (cfg.transportId != 0) view += Data(" t=") + Data(cfg.transportId);

      // Each configuration works on a fresh copy of the session, so its protocol and attributes
      // reach neither the original nor the next view. The medium has to be looked up inside the
      // copy, because the parameter refers to the original one.
      Session copy(session);
      Session::Medium* copied = nullptr;
      for (Session::Medium& m : copy.media())
      {
         if (m.name() == medium.name() && m.port() == medium.port() && m.protocol() == medium.protocol())
         {
            copied = &m;
            break;
         }
      }
      if (copied == nullptr) continue;
      copied->setProtocol(SdpMediaLine::getTransportProtocolTypeString(protocol));

      if (!cfg.attributes.empty() || cfg.deleteMediaAttributes || cfg.deleteSessionAttributes)
      {
         view += " a=";
         if (cfg.deleteMediaAttributes && cfg.deleteSessionAttributes) view += "-ms:";
         else if (cfg.deleteSessionAttributes) view += "-s:";
         else if (cfg.deleteMediaAttributes) view += "-m:";
      }
      bool firstWritten = true;
      bool optionalWritten = false;
      for (const AttributeReference& ref : cfg.attributes)
      {
         const auto found = attributes.find(ref.id);
         // An undeclared attribute is left out of the copy and the text alike. firstWritten rather
         // than the position decides on the comma, so ids 1, 9, 2 without a declared 9 give "1,2".
         if (found == attributes.end()) continue;
         copied->addAttribute(found->second.name, found->second.value);
         if (!firstWritten) view += ",";
         if (ref.optional && !optionalWritten)
         {
            view += "[";
            optionalWritten = true;
         }
         view += Data(ref.id);
         firstWritten = false;
      }
      if (optionalWritten) view += "]";

      // Parsing must wait until protocol and attributes are set on the copy, since the view is
      // read from it like any other medium.
      std::unique_ptr<SdpMediaLine> alternative(parseSdpMediaLine(*copied, copy, rtcpEnabled));
      alternative->potentialMediaViewString = view;
      line.potentialMediaViews.push_back(*alternative);
   }
}

} // namespace sdpcontainer
