// The SDP body: lazy parsing through the body base, which also keeps the
// original text until the body is changed.
#include "sipstack/stack/SdpContents.h"

#include <ostream>

namespace resip
{

const Mime& SdpContents::getStaticType()
{
   static const Mime type("application", "sdp");
   return type;
}

Contents* SdpContents::createFromBody(const HeaderFieldValue& body, const Mime& type)
{
   return new SdpContents(body, type);
}

bool SdpContents::init()
{
   Contents::registerType(getStaticType(), &SdpContents::createFromBody);
   return true;
}

// Starts with a Session in place because there is no text to parse; the constructors taking text
// leave mSession null until parse() runs.
SdpContents::SdpContents() : Contents(getStaticType()), mSession(std::make_unique<Session>()) {}

SdpContents::SdpContents(const Data& text)
   : Contents(HeaderFieldValue(text.data(), text.size()), getStaticType())
{
}

SdpContents::SdpContents(const HeaderFieldValue& body, const Mime& type) : Contents(body, type) {}

// Copying a body that is not yet parsed leaves the copy's mSession null too, so the copy parses
// for itself on first access.
SdpContents::SdpContents(const SdpContents& other)
   : Contents(other), mSession(other.mSession ? std::make_unique<Session>(*other.mSession) : nullptr)
{
}

SdpContents& SdpContents::operator=(const SdpContents& other)
{
   if (this != &other)
   {
      Contents::operator=(other);
      // A null here also drops the old session, which belonged to the replaced text.
      mSession = other.mSession ? std::make_unique<Session>(*other.mSession) : nullptr;
   }
   return *this;
}

SdpContents::~SdpContents() = default;

SdpContents* SdpContents::clone() const
{
   return new SdpContents(*this);
}

SdpContents::Session& SdpContents::session()
{
   // Parsing fills mSession, so it must precede the dereference. If it throws, the body is not
   // marked changed and its original text still goes out.
   checkParsed();
   markChanged();
   return *mSession;
}

const SdpContents::Session& SdpContents::session() const
{
   checkParsed();
   return *mSession;
}

void SdpContents::parse(ParseBuffer& pb)
{
   const char* begin = pb.position();
   pb.skipToEnd();
   // parseSession() wants a plain pointer range, hence the skip to the end. The assignment happens
   // only once it returns, so a throw leaves mSession as it was.
   mSession = std::make_unique<Session>(parseSession(begin, pb.position()));
}

EncodeStream& SdpContents::encodeParsed(EncodeStream& str) const
{
   if (!mSession) return str;
   return str << encode(*mSession);
}

} // namespace resip
