// The SDP body: lazy parsing and the original text kept until the body is
// changed.
#include "sipstack/stack/SdpContents.h"

#include "sipstack/stack/ParseException.h"

#include <ostream>

namespace resip
{

SdpContents::SdpContents() : mSession(std::make_unique<Session>()), mChanged(true) {}

SdpContents::SdpContents(const Data& text) : mText(text) {}

SdpContents::SdpContents(const SdpContents& other)
   : mText(other.mText),
     mSession(other.mSession ? std::make_unique<Session>(*other.mSession) : nullptr),
     mChanged(other.mChanged)
{
}

SdpContents& SdpContents::operator=(const SdpContents& other)
{
   if (this != &other)
   {
      mText = other.mText;
      mSession = other.mSession ? std::make_unique<Session>(*other.mSession) : nullptr;
      mChanged = other.mChanged;
   }
   return *this;
}

SdpContents::~SdpContents() = default;

SdpContents* SdpContents::clone() const
{
   return new SdpContents(*this);
}

void SdpContents::checkParsed() const
{
   if (mSession) return;
   mSession = std::make_unique<Session>(parseSession(mText.begin(), mText.end()));
}

bool SdpContents::isWellFormed() const
{
   try
   {
      checkParsed();
      return true;
   }
   catch (const ParseException&)
   {
      return false;
   }
}

SdpContents::Session& SdpContents::session()
{
   checkParsed();
   mChanged = true;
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
   mText = Data(begin, static_cast<std::size_t>(pb.position() - begin));
   mSession = std::make_unique<Session>(parseSession(mText.begin(), mText.end()));
   mChanged = false;
}

Data SdpContents::getBodyData() const
{
   if (!mChanged) return mText;
   return encode(*mSession);
}

std::ostream& SdpContents::encodeParsed(std::ostream& str) const
{
   checkParsed();
   return str << encode(*mSession);
}

} // namespace resip
