#pragma once
// resip::Contents: the base of every SIP message body. A body knows its MIME
// type, keeps the bytes it arrived with and turns them into its own fields
// only when first asked (checkParsed). A body that was parsed but never
// changed encodes its original bytes unchanged; one that was built or edited
// encodes from its fields (encodeParsed).
//
// Incoming bodies are made by the factory (createContents), which picks the
// subclass registered for the Content-Type and falls back to GenericContents.
//
// Threads: a body belongs to the message (or the code) that holds it and is
// touched by one thread at a time; even const access may parse and so
// change the object, so two threads must never share one without a lock.

#include <memory>
#include <optional>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/EncodeStream.h"
#include "sipstack/stack/HeaderFieldValue.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/ParseException.h"

namespace resip
{

class Contents
{
public:
   // Builds a body of the registered type from its raw bytes (not parsed yet).
   using Factory = Contents* (*)(const HeaderFieldValue& body, const Mime& type);

   // An empty body in the parsed state, filled by the subclass's setters.
   explicit Contents(const Mime& type);
   // A body over received bytes; the bytes are copied, parsing waits for the
   // first access.
   Contents(const HeaderFieldValue& body, const Mime& type);
   Contents(const Contents& other);
   Contents& operator=(const Contents& other);
   virtual ~Contents();

   virtual Contents* clone() const = 0;

   const Mime& getType() const { return mType; }

   // Reads the fields from the raw bytes; throws ParseException (or
   // ParseBuffer::Exception) on bad input.
   virtual void parse(ParseBuffer& pb) = 0;
   // Writes the fields as body text.
   virtual EncodeStream& encodeParsed(EncodeStream& str) const = 0;

   // The raw bytes when the body was never changed, else encodeParsed.
   EncodeStream& encode(EncodeStream& str) const;
   // Parses once. A failure throws a ParseException and is remembered: every
   // later call throws the same again, the raw bytes stay as they came.
   void checkParsed() const;
   // checkParsed without the exception.
   bool isWellFormed() const;
   // Whether the body still holds received bytes that were not parsed yet.
   bool isUnparsed() const { return mState == State::Unparsed; }

   // The encoded body text.
   Data getBodyData() const;

   // The factory: a new body of the subclass registered for contentType
   // (compared case-insensitively on type and subtype), else a
   // GenericContents. The caller owns the result; it is never null. A
   // contentType that cannot be read itself (a malformed Content-Type)
   // throws ParseException.
   static Contents* createContents(const Mime& contentType, const Data& bodyBytes);
   static Contents* createContents(const Mime& contentType, const HeaderFieldValue& body);
   // Adds or replaces the factory of one type (e.g. "application/sdp").
   static void registerType(const Mime& type, Factory factory);

protected:
   // Every non-const accessor of a subclass calls checkParsed() and then
   // this, so the body is encoded from its fields from then on.
   void markChanged() { mChanged = true; }
   // The bytes the body arrived with (empty for a built body).
   const Data& rawBytes() const { return mRaw; }
   Mime& typeForChange() { return mType; }

private:
   enum class State
   {
      Unparsed,
      Parsed,
      Failed
   };

   Mime mType;
   Data mRaw;
   bool mHasRaw = false;
   bool mChanged = false;
   mutable State mState = State::Parsed;
   mutable Data mFailure;
};

std::ostream& operator<<(std::ostream& os, const Contents& contents);

} // namespace resip
