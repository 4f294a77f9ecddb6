#pragma once
// resip::SdpContents: an SDP body (RFC 4566 / 8866) with an object model that
// the media session rewrites.
//
// The body keeps the text it was built from and hands that text out
// unchanged until the object is touched for writing: the non-const
// session() marks the body changed, and from then on the text is encoded
// again from the object. The encoder writes the session and media lines in
// the order RFC 4566 fixes for them, every attribute in the order it came
// in, and every line it does not interpret next to the line it followed, so
// a body that is parsed and written again without edits gives back the same
// bytes.
//
// Codecs: the rtpmap, fmtp and rtcp-fb lines of a medium's payload types
// belong to that medium's codecs(). Erasing a codec drops its format and all
// three kinds of line; editing a codec's feedback list rewrites its rtcp-fb
// lines. Static payload types without rtpmap take their RFC 3551 names.
//
// Malformed text throws the stack's ParseException from the first access
// that needs the parsed object (session(), checkParsed(); isWellFormed()
// catches it); the text itself is kept and still handed on. The body is
// registered with the body factory under "application/sdp".
//
// Threads: a value type without locks; one instance belongs to the thread
// that holds the message carrying it (the DUM thread in practice).

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Contents.h"

#include <iosfwd>
#include <list>
#include <memory>
#include <vector>

namespace resip
{

class SdpContents : public Contents
{
public:
   enum AddrType
   {
      IP4 = 1,
      IP6
   };

   // Attribute lines of one level (session or medium), in order.
   class AttributeHelper
   {
   public:
      struct Entry
      {
         Data name;
         Data value;
         bool hasValue = false;
      };

      bool exists(const Data& name) const;
      std::list<Data> getValues(const Data& name) const;
      // An empty value gives a value-less "a=name" line.
      void addAttribute(const Data& name, const Data& value = Data::Empty);
      void clearAttribute(const Data& name);
      const std::vector<Entry>& entries() const { return mEntries; }
      std::vector<Entry>& entries() { return mEntries; }

   private:
      std::vector<Entry> mEntries;
   };

   class Session
   {
   public:
      class Medium;

      class Origin
      {
      public:
         Origin() = default;
         Origin(const Data& user, UInt64 sessionId, UInt64 version, AddrType addrType, const Data& address);

         const Data& user() const { return mUser; }
         Data& user() { return mUser; }
         UInt64 getSessionId() const { return mSessionId; }
         void setSessionId(UInt64 id) { mSessionId = id; }
         UInt64 getVersion() const { return mVersion; }
         void setVersion(UInt64 version) { mVersion = version; }
         AddrType getAddressType() const { return mAddrType; }
         const Data& getAddress() const { return mAddress; }
         void setAddress(const Data& address, AddrType addrType = IP4);

      private:
         Data mUser{"-"};
         UInt64 mSessionId = 0;
         UInt64 mVersion = 0;
         AddrType mAddrType = IP4;
         Data mAddress{"0.0.0.0"};
      };

      // An e= or p= line: the address or number and an optional free text,
      // written in the form it arrived in ("addr (text)" or "text <addr>").
      class Contact
      {
      public:
         Contact() = default;
         Contact(const Data& address, const Data& freeText = Data::Empty, bool angleForm = false);
         const Data& getAddress() const { return mAddress; }
         const Data& getFreeText() const { return mFreeText; }
         bool angleForm() const { return mAngleForm; }

      private:
         Data mAddress;
         Data mFreeText;
         bool mAngleForm = false;
      };
      using Email = Contact;
      using Phone = Contact;

      class Connection
      {
      public:
         Connection() = default;
         Connection(AddrType addrType, const Data& address, unsigned long ttl = 0);

         AddrType getAddressType() const { return mAddrType; }
         const Data& getAddress() const { return mAddress; }
         void setAddress(const Data& address, AddrType addrType = IP4);
         unsigned long ttl() const { return mTtl; }
         unsigned long& ttl() { return mTtl; }
         // The "/number of addresses" of a multicast c= line; 1 when absent.
         unsigned long numberOfAddresses() const { return mCount; }
         void setNumberOfAddresses(unsigned long count) { mCount = count == 0 ? 1 : count; }

      private:
         AddrType mAddrType = IP4;
         Data mAddress;
         unsigned long mTtl = 0;
         unsigned long mCount = 1;
      };

      class Bandwidth
      {
      public:
         Bandwidth() = default;
         Bandwidth(const Data& modifier, unsigned long kbPerSecond);
         const Data& modifier() const { return mModifier; }
         Data& modifier() { return mModifier; }
         unsigned long kbPerSecond() const { return mKbPerSecond; }
         unsigned long& kbPerSecond() { return mKbPerSecond; }

      private:
         Data mModifier;
         unsigned long mKbPerSecond = 0;
      };

      class Time
      {
      public:
         class Repeat
         {
         public:
            Repeat() = default;
            Repeat(unsigned long interval, unsigned long duration, std::list<int> offsets);
            unsigned long getInterval() const { return mInterval; }
            unsigned long getDuration() const { return mDuration; }
            const std::list<int>& getOffsets() const { return mOffsets; }

         private:
            unsigned long mInterval = 0;
            unsigned long mDuration = 0;
            std::list<int> mOffsets;
         };

         Time() = default;
         Time(UInt64 start, UInt64 stop);
         UInt64 getStart() const { return mStart; }
         UInt64 getStop() const { return mStop; }
         void addRepeat(const Repeat& repeat) { mRepeats.push_back(repeat); }
         const std::list<Repeat>& getRepeats() const { return mRepeats; }

      private:
         UInt64 mStart = 0;
         UInt64 mStop = 0;
         std::list<Repeat> mRepeats;
      };

      // One adjustment of the z= line.
      class Timezone
      {
      public:
         Timezone() = default;
         Timezone(UInt64 adjustmentTime, long offset);
         UInt64 getAdjustmentTime() const { return mAdjustmentTime; }
         long getOffset() const { return mOffset; }

      private:
         UInt64 mAdjustmentTime = 0;
         long mOffset = 0;
      };

      class Encryption
      {
      public:
         enum KeyType
         {
            NoEncryption,
            Prompt,
            Clear,
            Base64,
            UriKey
         };

         Encryption() = default;
         Encryption(KeyType method, const Data& key);
         // A k= line as written: "method" or "method:key".
         Encryption(const Data& methodText, const Data& key, bool hasKey);
         bool hasKey() const { return mHasKey; }
         // The method as written ("clear", "base64", ...); empty: no k= line.
         const Data& getMethodText() const { return mMethodText; }
         KeyType getMethod() const;
         const Data& getKey() const { return mKey; }
         bool present() const { return !mMethodText.empty(); }
         static Data methodText(KeyType method);

      private:
         friend class SdpContents;
         Data mMethodText;
         Data mKey;
         bool mHasKey = false;
      };

      class Codec
      {
      public:
         Codec() = default;
         Codec(const Data& name, unsigned long rate, const Data& parameters = Data::Empty,
               const Data& encodingParameters = Data::Empty);

         const Data& getName() const { return mName; }
         unsigned long getRate() const { return mRate; }
         int payloadType() const { return mPayloadType; }
         void setPayloadType(int pt) { mPayloadType = pt; }
         // The third rtpmap field (channels for audio); empty when absent.
         const Data& encodingParameters() const { return mEncodingParameters; }
         Data& encodingParameters() { return mEncodingParameters; }
         // The fmtp text after the payload type.
         const Data& parameters() const { return mParameters; }
         Data& parameters() { return mParameters; }
         // rtcp-fb entries of this payload type, each the text after the
         // payload type ("nack pli", "transport-cc").
         const std::list<Data>& feedbackTypes() const { return mFeedbackTypes; }
         std::list<Data>& feedbackTypes() { return mFeedbackTypes; }

         // Name compared without regard to case, and rate.
         bool operator==(const Codec& other) const;
         bool operator!=(const Codec& other) const { return !(*this == other); }

         // "pt name/rate[/enc]", the value of the rtpmap line.
         Data rtpmapValue() const;

         // RFC 3551 name and rate of a static payload type; false for others.
         static bool staticPayloadType(int pt, Data& name, unsigned long& rate, Data& encodingParameters);

         static const Codec TelephoneEvent;

      private:
         friend class SdpContents;
         Data mName;
         unsigned long mRate = 0;
         int mPayloadType = -1;
         Data mEncodingParameters;
         Data mParameters;
         std::list<Data> mFeedbackTypes;
      };

      class Medium
      {
      public:
         Medium() = default;
         Medium(const Data& name, unsigned long port, unsigned long multicast, const Data& protocol);
         Medium(const Medium& other);
         Medium& operator=(const Medium& other);

         const Data& name() const { return mName; }
         unsigned long port() const { return mPort; }
         void setPort(unsigned long port) { mPort = port; }
         // The "/number of ports" of the m= line; 1 when absent.
         unsigned long multicast() const { return mMulticast; }
         void setMulticast(unsigned long count) { mMulticast = count == 0 ? 1 : count; }
         const Data& protocol() const { return mProtocol; }
         void setProtocol(const Data& protocol) { mProtocol = protocol; }

         // The m= line's formats as they are written now: removed codecs are
         // left out, added ones follow.
         std::list<Data> getFormats() const;
         void addFormat(const Data& format);

         const Data& information() const { return mInformation; }
         Data& information() { return mInformation; }

         // The medium's own c= lines, or when it has none the session's.
         std::list<Connection> getConnections() const;
         const std::list<Connection>& getMediumConnections() const { return mConnections; }
         void addConnection(const Connection& connection) { mConnections.push_back(connection); }
         // Replaces every c= line of the medium with this one.
         void setConnection(const Connection& connection);

         const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
         std::list<Bandwidth>& bandwidths() { return mBandwidths; }
         void addBandwidth(const Bandwidth& bandwidth) { mBandwidths.push_back(bandwidth); }
         // Replaces every b= line of the medium with this one.
         void setBandwidth(const Bandwidth& bandwidth);

         const Encryption& encryption() const { return mEncryption; }
         Encryption& encryption() { return mEncryption; }
         // The medium's k= line, or when it has none the session's.
         const Encryption& getEncryption() const;

         // The attributes as they are written now: rtpmap, fmtp and rtcp-fb
         // values of the formats come from the codecs.
         bool exists(const Data& name) const;
         std::list<Data> getValues(const Data& name) const;
         std::vector<AttributeHelper::Entry> currentAttributes() const;
         void addAttribute(const Data& name, const Data& value = Data::Empty);
         // Clearing "fmtp" or "rtcp-fb" also empties the codecs' parameters or
         // feedback lists, which those lines carry; rtpmap lines are always
         // written from the codecs.
         void clearAttribute(const Data& name);
         // The attribute lines as they were read or added.
         const AttributeHelper& attributes() const { return mAttributes; }

         std::list<Codec>& codecs() { return mCodecs; }
         const std::list<Codec>& codecs() const { return mCodecs; }
         // A codec without payload type gets the lowest free dynamic one.
         void addCodec(const Codec& codec);
         void clearCodecs() { mCodecs.clear(); }

         // The session whose c= and k= lines the medium falls back to; set by
         // Session::addMedium and by copying the session, null for a medium
         // standing alone.
         const Session* session() const { return mSession; }

      private:
         friend class SdpContents;
         friend class Session;
         struct Unknown
         {
            char anchor;
            Data line;
         };
         bool ownsCodecLine(const Data& name, int pt) const;

         Session* mSession = nullptr;
         Data mName;
         unsigned long mPort = 0;
         unsigned long mMulticast = 1;
         Data mProtocol;
         std::list<Data> mFormats;
         std::vector<int> mParsedPayloadTypes;
         Data mInformation;
         std::list<Connection> mConnections;
         std::list<Bandwidth> mBandwidths;
         Encryption mEncryption;
         AttributeHelper mAttributes;
         std::list<Codec> mCodecs;
         std::vector<Unknown> mUnknown;
      };

      Session();
      Session(int version, const Origin& origin, const Data& name);
      Session(const Session& other);
      Session& operator=(const Session& other);

      int version() const { return mVersion; }
      int& version() { return mVersion; }
      const Origin& origin() const { return mOrigin; }
      Origin& origin() { return mOrigin; }
      const Data& name() const { return mName; }
      Data& name() { return mName; }
      const Data& information() const { return mInformation; }
      Data& information() { return mInformation; }
      // The u= text; empty when the body has none.
      const Data& uri() const { return mUri; }
      Data& uri() { return mUri; }
      bool isUri() const { return !mUri.empty(); }

      const std::list<Email>& getEmails() const { return mEmails; }
      void addEmail(const Email& email) { mEmails.push_back(email); }
      void clearEmails() { mEmails.clear(); }
      const std::list<Phone>& getPhones() const { return mPhones; }
      void addPhone(const Phone& phone) { mPhones.push_back(phone); }
      void clearPhones() { mPhones.clear(); }

      // The session c= line; an empty address means there is none.
      const Connection& connection() const { return mConnection; }
      Connection& connection() { return mConnection; }
      bool isConnection() const { return !mConnection.getAddress().empty(); }

      const std::list<Bandwidth>& bandwidths() const { return mBandwidths; }
      std::list<Bandwidth>& bandwidths() { return mBandwidths; }
      void addBandwidth(const Bandwidth& bandwidth) { mBandwidths.push_back(bandwidth); }

      const std::list<Time>& getTimes() const { return mTimes; }
      std::list<Time>& getTimes() { return mTimes; }
      void addTime(const Time& t) { mTimes.push_back(t); }

      const std::list<Timezone>& getZones() const { return mZones; }
      void addZone(const Timezone& zone) { mZones.push_back(zone); }

      const Encryption& encryption() const { return mEncryption; }
      Encryption& encryption() { return mEncryption; }

      bool exists(const Data& name) const { return mAttributes.exists(name); }
      std::list<Data> getValues(const Data& name) const { return mAttributes.getValues(name); }
      void addAttribute(const Data& name, const Data& value = Data::Empty) { mAttributes.addAttribute(name, value); }
      void clearAttribute(const Data& name) { mAttributes.clearAttribute(name); }
      const AttributeHelper& attributes() const { return mAttributes; }

      std::list<Medium>& media() { return mMedia; }
      const std::list<Medium>& media() const { return mMedia; }
      void addMedium(const Medium& medium);
      void clearMedium() { mMedia.clear(); }

   private:
      friend class SdpContents;
      struct Unknown
      {
         char anchor;
         Data line;
      };
      void adoptMedia();

      int mVersion = 0;
      Origin mOrigin;
      Data mName{"-"};
      Data mInformation;
      Data mUri;
      std::list<Email> mEmails;
      std::list<Phone> mPhones;
      Connection mConnection;
      std::list<Bandwidth> mBandwidths;
      std::list<Time> mTimes;
      std::list<Timezone> mZones;
      Encryption mEncryption;
      AttributeHelper mAttributes;
      std::list<Medium> mMedia;
      std::vector<Unknown> mUnknown;
   };

   // The type application/sdp.
   static const Mime& getStaticType();
   // The body factory's entry for application/sdp: a new body for the
   // received bytes (the caller owns it). The factory's table names it
   // itself, so a program gets SDP bodies even when nothing else in it
   // names this class.
   static Contents* createFromBody(const HeaderFieldValue& body, const Mime& type);
   // Registers createFromBody under application/sdp again (after a
   // registerType replaced it); calling it more than once does no harm.
   static bool init();

   // An empty session, encoded from the object.
   SdpContents();
   // The body of this text, parsed on first access.
   explicit SdpContents(const Data& text);
   // The factory's constructor: received bytes, parsed on first access.
   SdpContents(const HeaderFieldValue& body, const Mime& type);
   SdpContents(const SdpContents& other);
   SdpContents& operator=(const SdpContents& other);
   ~SdpContents() override;

   SdpContents* clone() const override;

   // Parses on first access and marks the body changed.
   Session& session();
   // Parses on first access; the body stays unchanged.
   const Session& session() const;

   // Reads the rest of the buffer as the body (throws ParseException).
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // The text of a session written line by line.
   static Data encode(const Session& session);
   // A session read from text; throws ParseException.
   static Session parseSession(const char* begin, const char* end);

private:
   static Session parseLines(const char* begin, const char* end);
   static void encodeMedium(std::ostream& str, const Session::Medium& medium);

   std::unique_ptr<Session> mSession;
};

} // namespace resip
