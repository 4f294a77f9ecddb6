#pragma once
// resip::SipMessage: one SIP request or response. Built from the wire by
// make() (or the stream framer) or by hand through the header accessors.
//
// Bytes from the wire are kept in immutable shared buffers; header values
// are views into them and are parsed on first access, so a message that is
// only forwarded or logged costs one scan. A message that was read but not
// changed encodes byte for byte as it came (header names in their canonical
// spelling). Copies share the immutable buffers and own everything else.
//
// Threads: one message belongs to one thread at a time (even const access
// may parse lazily); hand it over through a fifo.

#include <array>
#include <string>
#include <unordered_map>
#include <cstdint>
#include <memory>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/EncodeStream.h"
#include "sipstack/stack/ExtensionHeader.h"
#include "sipstack/stack/HeaderFieldValue.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/ParseException.h"
#include "sipstack/stack/ParserContainer.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class Contents;
class RequestLine;
class StatusLine;
class StringCategory;

class SipMessage : public TransactionMessage
{
public:
   // receivedTransport: the local transport tuple a wire message came in
   // on; its presence marks the message as external (from the wire).
   explicit SipMessage(const Tuple* receivedTransport = nullptr);
   SipMessage(const SipMessage& rhs);
   SipMessage& operator=(const SipMessage& rhs);
   ~SipMessage() override;

   // One whole message in one buffer (a datagram). nullptr when it cannot
   // be framed (no empty line after the headers, a bad header line, a bad
   // or too large Content-Length) or its start line is bad. Without
   // Content-Length the body is the rest of the buffer; bytes after the
   // Content-Length are ignored.
   static SipMessage* make(const Data& bytes, bool isExternal = false);
   // The same; reason (when given) receives why a message was refused.
   static SipMessage* make(const char* bytes, std::size_t length, bool isExternal, Data* reason);

   bool isRequest() const noexcept;
   bool isResponse() const noexcept;
   // From the wire (as opposed to built by the TU).
   bool isExternal() const noexcept { return mIsExternal; }
   void setFromTU() noexcept { mIsExternal = false; }
   void setFromExternal() noexcept { mIsExternal = true; }

   // The request method, or the CSeq method of a response.
   MethodTypes method() const;

   // ---- start lines ----
   // The non-const forms create the line on a message that has no start
   // line yet; asking a response for its request line (or a request for its
   // status line) throws ParseException, as the const forms do.
   RequestLine& header(const RequestLineTag&);
   const RequestLine& header(const RequestLineTag&) const;
   StatusLine& header(const StatusLineTag&);
   const StatusLine& header(const StatusLineTag&) const;

   // ---- known headers ----
   // Single-valued: the first value. Non-const creates an empty value when
   // the header is absent; const throws ParseException then.
   template <class T, Headers::Type TY>
   T& header(const HeaderTag<T, TY, false>&)
   {
      ParserContainer<T>& c = container<T>(TY);
      if (c.empty())
      {
         c.push_back(T());
      }
      return c.front();
   }
   template <class T, Headers::Type TY>
   const T& header(const HeaderTag<T, TY, false>&) const
   {
      const ParserContainer<T>* c = findContainer<T>(TY);
      if (!c || c->empty())
      {
         throwMissingHeader(TY);
      }
      return c->front();
   }
   // Multi-valued: every value in order. Non-const creates the header when
   // absent; const gives an empty list then.
   template <class T, Headers::Type TY>
   ParserContainer<T>& header(const HeaderTag<T, TY, true>&)
   {
      return container<T>(TY);
   }
   template <class T, Headers::Type TY>
   const ParserContainer<T>& header(const HeaderTag<T, TY, true>&) const
   {
      const ParserContainer<T>* c = findContainer<T>(TY);
      if (!c)
      {
         static const ParserContainer<T> sEmpty;
         return sEmpty;
      }
      return *c;
   }

   // Present with at least one value.
   template <class Tag>
   bool exists(const Tag&) const
   {
      return hasValues(Tag::typeNum);
   }
   template <class Tag>
   void remove(const Tag&)
   {
      removeHeader(Tag::typeNum);
   }
   bool exists(const RequestLineTag&) const;
   bool exists(const StatusLineTag&) const;

   // ---- extension headers, by name ----
   bool exists(const ExtensionHeader& name) const;
   ParserContainer<StringCategory>& header(const ExtensionHeader& name);
   // An empty list when absent.
   const ParserContainer<StringCategory>& header(const ExtensionHeader& name) const;
   void remove(const ExtensionHeader& name);

   // Adds one header value by name: a known multi-valued header keeps its
   // other values (dropping those equal to the new one ignoring case) and
   // gets the new value last; a known single-valued header ends with only
   // the new value; an extension header gets the value appended unless an
   // equal one (ignoring case) is there. A known header's value is parsed at
   // once: a bad one is logged and left out, the message is unchanged.
   void addHeaderValue(const Data& name, const Data& value);

   // Every header in order, with its name as encoded. Values are the
   // message's current values (raw text for unchanged ones).
   std::vector<Data> getHeaderNames() const;

   // ---- body ----
   // Parsed on demand through the Contents factory by Content-Type;
   // nullptr without a body or without Content-Type.
   Contents* getContents() const;
   // Hands the body over; the message keeps no body and no Content-Type.
   std::unique_ptr<Contents> releaseContents();
   // Copies the body (nullptr removes it); sets Content-Type from it.
   void setContents(const Contents* contents);
   void setContents(std::unique_ptr<Contents> contents);
   // Bytes of the body as they came from the wire.
   const HeaderFieldValue& getRawBody() const noexcept { return mBody; }
   // The body text: the set contents' encoding, else the wire bytes.
   Data getBodyData() const;
   // Replaces the body with raw bytes of the current Content-Type.
   void setBody(const char* bytes, std::size_t length);

   // ---- transport ----
   const Tuple& getSource() const noexcept { return mSource; }
   void setSource(const Tuple& tuple) { mSource = tuple; }
   const Tuple& getDestination() const noexcept { return mDestination; }
   void setDestination(const Tuple& tuple) { mDestination = tuple; }
   const Tuple& getReceivedTransportTuple() const noexcept { return mReceivedTransport; }

   // The top Via's branch without the magic cookie, or (for a branch
   // without the cookie, RFC 2543 style) an id computed from the fields
   // that identify the transaction.
   const Data& getTransactionId() const override;
   void setTransactionId(const Data& tid);
   bool isClientTransaction() const override;

   SipMessage* clone() const override;
   // The message exactly as sent: start line, headers, empty line, body.
   // Content-Length is written from the body when a body object was set or
   // the message was built by hand.
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;
   // Headers and body only: no start line (for a message/sipfrag body).
   EncodeStream& encodeSipFrag(EncodeStream& str) const;

   // Parses the start line and every header; throws ParseException for the
   // first bad value. Useful before a message is trusted in full.
   void parseAllHeaders() const;

private:
   // One header of the message (a known type or an extension name).
   struct HeaderSlot
   {
      Headers::Type type = Headers::UNKNOWN;
      HeaderFieldValue name; // extension headers: their spelling
      std::unique_ptr<ParserContainerBase> container;
      // The header's wire lines, chained through RawLine::next.
      int firstLine = -1;
      int lastLine = -1;
      bool removed = false;
      mutable bool emitted = false;
   };

   struct RawLine
   {
      int slot;
      int next; // the slot's next line, -1 at the last
      HeaderFieldValue value;
   };

   template <class T>
   ParserContainer<T>& container(Headers::Type type) const
   {
      HeaderSlot& s = slotFor(type);
      if (!s.container)
      {
         auto* c = new ParserContainer<T>(type);
         s.container.reset(c);
         fillRaw(slotIndex(type), *c);
      }
      return static_cast<ParserContainer<T>&>(*s.container);
   }
   template <class T>
   const ParserContainer<T>* findContainer(Headers::Type type) const
   {
      if (type < 0 || type >= Headers::MAX_HEADERS || mSlotOf[type] < 0)
      {
         return nullptr;
      }
      return &container<T>(type);
   }

   HeaderSlot& slotFor(Headers::Type type) const;
   int slotIndex(Headers::Type type) const { return mSlotOf[type]; }
   int extensionSlot(const Data& name) const;
   int addSlot(Headers::Type type, const HeaderFieldValue& name) const;
   void fillRaw(int slot, ParserContainerBase& c) const;
   bool hasValues(Headers::Type type) const;
   void removeHeader(Headers::Type type);
   [[noreturn]] static void throwMissingHeader(Headers::Type type);
   HeaderFieldValue keep(const Data& bytes);
   void copyFrom(const SipMessage& rhs);
   ParserContainerBase& knownContainer(Headers::Type type);
   bool bodyIsComputed() const;
   void encodeHeaders(EncodeStream& str, const Data* computedBody) const;

   friend class SipMessageFramer;

   // Immutable byte buffers shared with copies.
   std::vector<std::shared_ptr<const Data>> mBuffers;
   std::vector<RawLine> mLines;
   mutable std::vector<HeaderSlot> mSlots;
   mutable std::array<std::int32_t, Headers::MAX_HEADERS> mSlotOf;
   // Lower-cased extension header name to its newest slot, so a message with
   // thousands of distinct extension headers is read in linear time.
   mutable std::unordered_map<std::string, int> mExtensionSlots;

   HeaderFieldValue mStartLine;
   mutable std::unique_ptr<RequestLine> mRequestLine;
   mutable std::unique_ptr<StatusLine> mStatusLine;
   bool mIsRequest = false;
   bool mIsResponse = false;

   HeaderFieldValue mBody;
   mutable std::unique_ptr<Contents> mContents;
   bool mContentsSet = false;
   // setBody: raw bytes that replace the wire body.
   bool mBodySet = false;

   bool mIsExternal = false;
   Tuple mReceivedTransport;
   Tuple mSource;
   Tuple mDestination;

   mutable Data mTransactionId;
   mutable bool mTransactionIdKnown = false;
};

// Data::from(msg): the message as encode() writes it.
template <>
Data Data::from<SipMessage>(const SipMessage& msg);

} // namespace resip
