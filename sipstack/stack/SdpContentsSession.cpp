// The object model of an SDP body: attributes, session, media and codecs.
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SdpContentsText.h"

#include <algorithm>
#include <set>

namespace resip
{

using Session = SdpContents::Session;
using sdptext::isPayloadType;
using sdptext::leadingPayloadType;

// ---- attributes ----

bool SdpContents::AttributeHelper::exists(const Data& name) const
{
   return std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return e.name == name; });
}

std::list<Data> SdpContents::AttributeHelper::getValues(const Data& name) const
{
   std::list<Data> values;
   for (const Entry& e : mEntries)
   {
      if (e.name == name) values.push_back(e.value);
   }
   return values;
}

// Appends even when the name is already present, so repeated attributes all stay, in order. An
// empty value is stored with the entry's third field false.
void SdpContents::AttributeHelper::addAttribute(const Data& name, const Data& value)
{
   mEntries.push_back(Entry{name, value, !value.empty()});
}

void SdpContents::AttributeHelper::clearAttribute(const Data& name)
{
   mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return e.name == name; }),
                  mEntries.end());
}

// ---- small value types ----

Session::Origin::Origin(const Data& user, UInt64 sessionId, UInt64 version, AddrType addrType, const Data& address)
   : mUser(user), mSessionId(sessionId), mVersion(version), mAddrType(addrType), mAddress(address)
{
}

void Session::Origin::setAddress(const Data& address, AddrType addrType)
{
   mAddress = address;
   mAddrType = addrType;
}

// The angle form is kept only when there is free text: an address with empty freeText and
// angleForm true ends up with mAngleForm false.
Session::Contact::Contact(const Data& address, const Data& freeText, bool angleForm)
   : mAddress(address), mFreeText(freeText), mAngleForm(angleForm && !freeText.empty())
{
}

Session::Connection::Connection(AddrType addrType, const Data& address, unsigned long ttl)
   : mAddrType(addrType), mAddress(address), mTtl(ttl)
{
}

void Session::Connection::setAddress(const Data& address, AddrType addrType)
{
   mAddress = address;
   mAddrType = addrType;
}

Session::Bandwidth::Bandwidth(const Data& modifier, unsigned long kbPerSecond)
   : mModifier(modifier), mKbPerSecond(kbPerSecond)
{
}

Session::Time::Repeat::Repeat(unsigned long interval, unsigned long duration, std::list<int> offsets)
   : mInterval(interval), mDuration(duration), mOffsets(std::move(offsets))
{
}

Session::Time::Time(UInt64 start, UInt64 stop) : mStart(start), mStop(stop) {}

Session::Timezone::Timezone(UInt64 adjustmentTime, long offset) : mAdjustmentTime(adjustmentTime), mOffset(offset) {}

// An empty key here means no key at all; the constructor below takes hasKey separately, so it can
// also hold a key that is present but empty. NoEncryption gives an empty method text.
Session::Encryption::Encryption(KeyType method, const Data& key)
   : mMethodText(methodText(method)), mKey(key), mHasKey(!key.empty())
{
}

Session::Encryption::Encryption(const Data& methodText, const Data& key, bool hasKey)
   : mMethodText(methodText), mKey(key), mHasKey(hasKey)
{
}

Data Session::Encryption::methodText(KeyType method)
{
   switch (method)
   {
   case Prompt: return "prompt";
   case Clear: return "clear";
   case Base64: return "base64";
   case UriKey: return "uri";
   case NoEncryption: break;
   }
   return Data();
}

// Reverses methodText() without regard to case, so "PROMPT" gives Prompt. Text outside the four
// known words also reads as NoEncryption, while mMethodText keeps what was given.
Session::Encryption::KeyType Session::Encryption::getMethod() const
{
   if (mMethodText.isEqualNoCase("prompt")) return Prompt;
   if (mMethodText.isEqualNoCase("clear")) return Clear;
   if (mMethodText.isEqualNoCase("base64")) return Base64;
   if (mMethodText.isEqualNoCase("uri")) return UriKey;
   return NoEncryption;
}

// ---- codecs ----

const Session::Codec Session::Codec::TelephoneEvent("telephone-event", 8000);

Session::Codec::Codec(const Data& name, unsigned long rate, const Data& parameters, const Data& encodingParameters)
   : mName(name), mRate(rate), mEncodingParameters(encodingParameters), mParameters(parameters)
{
}

// Compares rate and name only, the name without regard to case. Payload type, parameters and
// encoding parameters don't count, so PCMU/8000 under type 0 equals pcmu/8000 under type 96.
bool Session::Codec::operator==(const Codec& other) const
{
   return mRate == other.mRate && mName.isEqualNoCase(other.mName);
}

// Type 10 with L16, 44100 and encoding parameters "2" gives "10 L16/44100/2"; with empty encoding
// parameters it ends after the rate.
Data Session::Codec::rtpmapValue() const
{
   Data v = Data(mPayloadType) + " " + mName + "/" + Data(mRate);
   if (!mEncodingParameters.empty()) v += Data("/") + mEncodingParameters;
   return v;
}

// Looks the number up in a fixed table, so 18 gives G729 and 8000. On false the three outputs are
// left untouched, which addFormat() relies on: for 96 the new codec keeps its default name and
// rate.
bool Session::Codec::staticPayloadType(int pt, Data& name, unsigned long& rate, Data& encodingParameters)
{
   struct Entry
   {
      int pt;
      const char* name;
      unsigned long rate;
      const char* channels;
   };
   static const Entry kTable[] = {
      {0, "PCMU", 8000, ""},    {3, "GSM", 8000, ""},       {4, "G723", 8000, ""},     {5, "DVI4", 8000, ""},
      {6, "DVI4", 16000, ""},   {7, "LPC", 8000, ""},       {8, "PCMA", 8000, ""},     {9, "G722", 8000, ""},
      {10, "L16", 44100, "2"},  {11, "L16", 44100, ""},     {12, "QCELP", 8000, ""},   {13, "CN", 8000, ""},
      {14, "MPA", 90000, ""},   {15, "G728", 8000, ""},     {16, "DVI4", 11025, ""},   {17, "DVI4", 22050, ""},
      {18, "G729", 8000, ""},   {25, "CelB", 90000, ""},    {26, "JPEG", 90000, ""},   {28, "nv", 90000, ""},
      {31, "H261", 90000, ""},  {32, "MPV", 90000, ""},     {33, "MP2T", 90000, ""},   {34, "H263", 90000, ""},
   };
   for (const Entry& e : kTable)
   {
      if (e.pt == pt)
      {
         name = e.name;
         rate = e.rate;
         encodingParameters = e.channels;
         return true;
      }
   }
   return false;
}

// ---- media ----

Session::Medium::Medium(const Data& name, unsigned long port, unsigned long multicast, const Data& protocol)
   : mName(name), mPort(port), mMulticast(multicast == 0 ? 1 : multicast), mProtocol(protocol)
{
}

// A copy belongs to no session until a session adopts it (addMedium or the
// session's own copy), so it never points into a session that may be gone.
Session::Medium::Medium(const Medium& other)
   : mName(other.mName),
     mPort(other.mPort),
     mMulticast(other.mMulticast),
     mProtocol(other.mProtocol),
     mFormats(other.mFormats),
     mParsedPayloadTypes(other.mParsedPayloadTypes),
     mInformation(other.mInformation),
     mConnections(other.mConnections),
     mBandwidths(other.mBandwidths),
     mEncryption(other.mEncryption),
     mAttributes(other.mAttributes),
     mCodecs(other.mCodecs),
     mUnknown(other.mUnknown)
{
}

// The target keeps the session it belongs to.
Session::Medium& Session::Medium::operator=(const Medium& other)
{
   if (this != &other)
   {
      mName = other.mName;
      mPort = other.mPort;
      mMulticast = other.mMulticast;
      mProtocol = other.mProtocol;
      mFormats = other.mFormats;
      mParsedPayloadTypes = other.mParsedPayloadTypes;
      mInformation = other.mInformation;
      mConnections = other.mConnections;
      mBandwidths = other.mBandwidths;
      mEncryption = other.mEncryption;
      mAttributes = other.mAttributes;
      mCodecs = other.mCodecs;
      mUnknown = other.mUnknown;
   }
   return *this;
}


// Merges the stored format texts with the current codecs. A numeric format is listed once and only
// while a codec has that number, other formats pass unchanged, and codecs not listed yet follow at
// the end. With formats 0, 8, 8 and codecs 8 and 96 the result is 8, 96: 0 has no codec, the
// second 8 is already written, and 96 is appended.
std::list<Data> Session::Medium::getFormats() const
{
   std::list<Data> formats;
   std::set<int> written;
   for (const Data& f : mFormats)
   {
      if (isPayloadType(f))
      {
         const int pt = f.convertInt();
         const bool present =
            std::any_of(mCodecs.begin(), mCodecs.end(), [pt](const Codec& c) { return c.payloadType() == pt; });
         if (!present || !written.insert(pt).second) continue;
      }
      formats.push_back(f);
   }
   for (const Codec& c : mCodecs)
   {
      if (written.insert(c.payloadType()).second) formats.push_back(Data(c.payloadType()));
   }
   return formats;
}

// A numeric format also creates a codec, filled from the static table when the number is there. A
// number such as 96 is not, so its name and rate come from an rtpmap given to addAttribute();
// formats must therefore be added before their attributes.
void Session::Medium::addFormat(const Data& format)
{
   mFormats.push_back(format);
   if (isPayloadType(format))
   {
      Codec codec;
      codec.mPayloadType = format.convertInt();
      Codec::staticPayloadType(codec.mPayloadType, codec.mName, codec.mRate, codec.mEncodingParameters);
      mCodecs.push_back(codec);
   }
}

void Session::Medium::addCodec(const Codec& codec)
{
   Codec c = codec;
   // A negative payload type means none is assigned yet. The search starts at 96, so with 96 and
   // 98 in use the codec gets 97. mFormats is not touched, since getFormats() appends codecs it
   // does not find there.
   if (c.mPayloadType < 0)
   {
      std::set<int> used;
      for (const Codec& other : mCodecs) used.insert(other.mPayloadType);
      int pt = 96;
      while (pt < 127 && used.count(pt) != 0) ++pt;
      c.mPayloadType = pt;
   }
   mCodecs.push_back(c);
}

// The medium's own connections replace the session's rather than add to it. The session's is
// returned only if the medium has none and belongs to a session that has one; otherwise an empty
// list comes back.
std::list<Session::Connection> Session::Medium::getConnections() const
{
   if (!mConnections.empty() || mSession == nullptr || !mSession->isConnection()) return mConnections;
   return std::list<Connection>{mSession->connection()};
}

void Session::Medium::setConnection(const Connection& connection)
{
   mConnections.clear();
   mConnections.push_back(connection);
}

void Session::Medium::setBandwidth(const Bandwidth& bandwidth)
{
   mBandwidths.clear();
   mBandwidths.push_back(bandwidth);
}

// Falls back to the session as getConnections() does, but returns a reference: it points into this
// medium or its session and must not outlive them.
const Session::Encryption& Session::Medium::getEncryption() const
{
   if (mEncryption.present() || mSession == nullptr) return mEncryption;
   return mSession->encryption();
}

// mParsedPayloadTypes is asked as well as the codecs, so that lines of a codec since removed still
// count as codec lines; currentAttributes() can then drop them instead of copying them out as
// plain attributes.
bool Session::Medium::ownsCodecLine(const Data& name, int pt) const
{
   if (name != "rtpmap" && name != "fmtp" && name != "rtcp-fb") return false;
   if (std::find(mParsedPayloadTypes.begin(), mParsedPayloadTypes.end(), pt) != mParsedPayloadTypes.end()) return true;
   return std::any_of(mCodecs.begin(), mCodecs.end(), [pt](const Codec& c) { return c.payloadType() == pt; });
}


namespace
{
// A static payload type whose codec still has its RFC 3551 name and rate
// needs no rtpmap line.
bool needsRtpmap(const Session::Codec& codec)
{
   if (codec.getName().empty()) return false;
   Data name;
   unsigned long rate = 0;
   Data enc;
   if (!Session::Codec::staticPayloadType(codec.payloadType(), name, rate, enc)) return true;
   // Type 0 as PCMU at 8000 needs no line; type 0 at 16000 does, because the rate differs from the
   // table.
   return !(name.isEqualNoCase(codec.getName()) && rate == codec.getRate());
}

bool isCodecLineName(const Data& name)
{
   return name == "rtpmap" || name == "fmtp" || name == "rtcp-fb";
}

using Entry = SdpContents::AttributeHelper::Entry;
} // namespace

// Rebuilds the attribute list so that it shows the codecs as they are now. Stored entries are
// walked in order: plain ones are copied, codec lines are rewritten in place from the codec, and
// those of removed codecs are left out. If type 96 was stored as "96 H264/90000" and its codec is
// renamed VP8, the same position now gives "96 VP8/90000". The three sets remember which payload
// types already have each kind of line, for the loop at the end.
std::vector<Entry> Session::Medium::currentAttributes() const
{
   auto codecOf = [this](int pt) -> const Codec* {
      for (const Codec& c : mCodecs)
      {
         if (c.payloadType() == pt) return &c;
      }
      return nullptr;
   };
   std::vector<Entry> out;
   std::set<int> rtpmapDone;
   std::set<int> fmtpDone;
   std::set<int> feedbackDone;
   auto feedback = [&out](const Codec& c) {
      for (const Data& fb : c.feedbackTypes()) out.push_back(Entry{"rtcp-fb", Data(c.payloadType()) + " " + fb, true});
   };
   auto fmtp = [](const Codec& c) { return Data(c.payloadType()) + " " + c.parameters(); };

   for (const Entry& e : mAttributes.entries())
   {
      const int pt = leadingPayloadType(e.value);
      // A value such as "* nack" has no leading number, so it belongs to no single codec and stays
      // as stored.
      if (pt < 0 || !ownsCodecLine(e.name, pt))
      {
         out.push_back(e);
         continue;
      }
      const Codec* codec = codecOf(pt);
      if (codec == nullptr) continue; // the line of a removed codec
      if (e.name == "rtpmap")
      {
         // Only the first rtpmap of a payload type is rewritten; a repeat is copied as stored.
         if (rtpmapDone.insert(pt).second) out.push_back(Entry{"rtpmap", codec->rtpmapValue(), true});
         else out.push_back(e);
      }
      else if (e.name == "fmtp")
      {
         // The codec holds one parameter string, so only the first fmtp line stands for it and
         // later ones are copied. If the parameters were emptied, the first line disappears, yet
         // the type stays marked as done.
         if (!fmtpDone.insert(pt).second) out.push_back(e);
         else if (!codec->parameters().empty()) out.push_back(Entry{"fmtp", fmtp(*codec), true});
      }
      else if (feedbackDone.insert(pt).second)
      {
         feedback(*codec);
      }
   }
   // Lines of codecs that had none of their own (added or edited codecs).
   for (const Codec& c : mCodecs)
   {
      // needsRtpmap() is asked only here, so a stored rtpmap of a static type is kept even though
      // it could be left out.
      if (rtpmapDone.count(c.payloadType()) == 0 && needsRtpmap(c)) out.push_back(Entry{"rtpmap", c.rtpmapValue(), true});
      if (fmtpDone.count(c.payloadType()) == 0 && !c.parameters().empty()) out.push_back(Entry{"fmtp", fmtp(c), true});
      if (feedbackDone.count(c.payloadType()) == 0) feedback(c);
   }
   return out;
}

// Codec line names go through the rebuilt list, so exists() agrees with getValues(): an added
// codec of type 96 with a name makes "rtpmap" exist although no such entry was stored.
bool Session::Medium::exists(const Data& name) const
{
   if (!isCodecLineName(name)) return mAttributes.exists(name);
   return !getValues(name).empty();
}

std::list<Data> Session::Medium::getValues(const Data& name) const
{
   if (!isCodecLineName(name)) return mAttributes.getValues(name);
   std::list<Data> values;
   for (const Entry& e : currentAttributes())
   {
      if (e.name == name) values.push_back(e.value);
   }
   return values;
}

// Stores the line and also copies its content into the first codec with that payload type. For
// rtpmap "96 opus/48000/2" the number is 96 and the rest sets name opus, rate 48000 and encoding
// parameters "2". With no such codec, only the stored line remains.
void Session::Medium::addAttribute(const Data& name, const Data& value)
{
   mAttributes.addAttribute(name, value);
   Data rest;
   const int pt = leadingPayloadType(value, rest);
   if (pt < 0 || (name != "fmtp" && name != "rtcp-fb" && name != "rtpmap")) return;
   for (Codec& c : mCodecs)
   {
      if (c.payloadType() != pt) continue;
      if (name == "rtpmap") sdptext::readRtpmap(rest, c.mName, c.mRate, c.mEncodingParameters);
      // A second fmtp line does not overwrite the first; currentAttributes() counts on this when
      // it copies repeats as stored.
      if (name == "fmtp" && c.mParameters.empty()) c.mParameters = rest;
      if (name == "rtcp-fb") c.mFeedbackTypes.push_back(rest);
      break;
   }
}

// The codec fields must be emptied too, or currentAttributes() would write the lines again from
// them. For rtpmap only stored lines go: codecs keep name and rate, so the lines they need still
// appear.
void Session::Medium::clearAttribute(const Data& name)
{
   mAttributes.clearAttribute(name);
   for (Codec& c : mCodecs)
   {
      if (name == "fmtp") c.mParameters.clear();
      if (name == "rtcp-fb") c.mFeedbackTypes.clear();
   }
}

// ---- session ----

Session::Session() = default;

Session::Session(int version, const Origin& origin, const Data& name) : mVersion(version), mOrigin(origin), mName(name)
{
}

Session::Session(const Session& other)
   : mVersion(other.mVersion),
     mOrigin(other.mOrigin),
     mName(other.mName),
     mInformation(other.mInformation),
     mUri(other.mUri),
     mEmails(other.mEmails),
     mPhones(other.mPhones),
     mConnection(other.mConnection),
     mBandwidths(other.mBandwidths),
     mTimes(other.mTimes),
     mZones(other.mZones),
     mEncryption(other.mEncryption),
     mAttributes(other.mAttributes),
     mMedia(other.mMedia),
     mUnknown(other.mUnknown)
{
   // The copied media belong to no session yet; without this step their connection and encryption
   // would not fall back to this session's.
   adoptMedia();
}

Session& Session::operator=(const Session& other)
{
   if (this != &other)
   {
      mVersion = other.mVersion;
      mOrigin = other.mOrigin;
      mName = other.mName;
      mInformation = other.mInformation;
      mUri = other.mUri;
      mEmails = other.mEmails;
      mPhones = other.mPhones;
      mConnection = other.mConnection;
      mBandwidths = other.mBandwidths;
      mTimes = other.mTimes;
      mZones = other.mZones;
      mEncryption = other.mEncryption;
      mAttributes = other.mAttributes;
      mMedia = other.mMedia;
      mUnknown = other.mUnknown;
      // Media that were assigned over keep their session, but newly created ones have none, so all
      // are set again.
      adoptMedia();
   }
   return *this;
}

void Session::adoptMedia()
{
   for (Medium& m : mMedia) m.mSession = this;
}

// The session stores its own copy, so later changes to the caller's medium don't reach it. The
// back pointer is set on the stored element, not on the argument.
void Session::addMedium(const Medium& medium)
{
   mMedia.push_back(medium);
   mMedia.back().mSession = this;
}

} // namespace resip
