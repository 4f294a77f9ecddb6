/*
 * Holds a message body as raw bytes and parses it only when its fields are needed. A body built
 * from received bytes starts Unparsed; checkParsed() runs the subclass's parse() over mRaw and
 * records the outcome in mState. While raw bytes are held and mChanged is unset, encode() and
 * getBodyData() give those bytes, so even an unreadable body can be passed on; otherwise the
 * subclass's encodeParsed() builds the output.
 */
#include "sipstack/stack/Contents.h"

#include <ostream>
#include <sstream>

#include "sipstack/stack/ContentsFactory.h"
#include "stackext/Log.h"

namespace resip
{

Contents::Contents(const Mime& type) : mType(type)
{
}

Contents::Contents(const HeaderFieldValue& body, const Mime& type)
   : mType(type),
     mRaw(body.getBuffer(), body.getLength()),
     mHasRaw(true),
     mState(State::Unparsed)
{
}

Contents::Contents(const Contents& other) = default;
Contents& Contents::operator=(const Contents& other) = default;
Contents::~Contents() = default;

void Contents::checkParsed() const
{
   if (mState == State::Parsed)
   {
      return;
   }
   // Parsing is tried once; after a failure, later calls skip to the throw below and repeat the
   // stored mFailure.
   if (mState == State::Unparsed)
   {
      // Parsing fills the subclass's fields; the object stays logically const
      // because the fields only mirror the bytes already held.
      Contents* self = const_cast<Contents*>(this);
      ParseBuffer pb(mRaw.data(), mRaw.size());
      try
      {
         self->parse(pb);
         mState = State::Parsed;
         return;
      }
      catch (const ParseException& e)
      {
         mFailure = e.getMessage();
      }
      catch (const BaseException& e)
      {
         mFailure = e.getMessage();
      }
      mState = State::Failed;
      InfoLog(<< "Unreadable " << mType.type() << "/" << mType.subType() << " body: " << mFailure);
   }
   throw ParseException(Data("unreadable ") + mType.type() + "/" + mType.subType() + " body: " + mFailure,
                        __FILE__, __LINE__);
}

// Tests by parsing, so the first call does the work and a success leaves the fields ready for use.
bool Contents::isWellFormed() const
{
   try
   {
      checkParsed();
      return true;
   }
   catch (const BaseException&)
   {
      return false;
   }
}

EncodeStream& Contents::encode(EncodeStream& str) const
{
   if (mHasRaw && !mChanged)
   {
      return str << mRaw;
   }
   return encodeParsed(str);
}

Data Contents::getBodyData() const
{
   if (mHasRaw && !mChanged)
   {
      return mRaw;
   }
   // encodeParsed() writes only to a stream, so its output is collected in one and then turned
   // into Data.
   std::ostringstream out;
   encodeParsed(out);
   return Data(out.str());
}

Contents* Contents::createContents(const Mime& contentType, const Data& bodyBytes)
{
   return ContentsFactory::create(contentType, HeaderFieldValue(bodyBytes.data(), bodyBytes.size()));
}

Contents* Contents::createContents(const Mime& contentType, const HeaderFieldValue& body)
{
   return ContentsFactory::create(contentType, body);
}

void Contents::registerType(const Mime& type, Factory factory)
{
   ContentsFactory::registerType(type, factory);
}

std::ostream& operator<<(std::ostream& os, const Contents& contents)
{
   return contents.encode(os);
}

} // namespace resip
