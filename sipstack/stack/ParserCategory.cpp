/*
 * Holds a header value as raw bytes and parses it on first access, through checkParsed. A value
 * that was not changed is encoded from those bytes; a changed one is rebuilt from its parsed
 * parts. Parameters sit in one ordered list, where a slot can switch between a typed object and a
 * by-name text object, depending on how it is read. Public accessors therefore call checkParsed
 * before they touch the list, and the writing ones also call markChanged.
 */
#include "sipstack/stack/ParserCategory.h"

#include <sstream>

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

// parseParameterValue recognises these two strings by address, so pass these pointers themselves
// and not copies. The second lacks ';', '?' and '>', which may thus appear in an unquoted
// comma-separated value.
const char* const ParserCategory::kParameterTerminators = ";,?> \t\r\n";
const char* const ParserCategory::kAuthParameterTerminators = ", \t\r\n";

namespace
{
// The value terminators plus '=', which ends a name.
constexpr ParameterCharSet kNameEndSemi("=;,?> \t\r\n");
constexpr ParameterCharSet kNameEndComma("=, \t\r\n");
} // namespace

ParserCategory::ParserCategory() = default;

ParserCategory::ParserCategory(const HeaderFieldValue& hfv, Headers::Type type)
   : mHeaderField(hfv), mHeaderType(type), mIsParsed(false)
{
}

ParserCategory::ParserCategory(const ParserCategory& rhs)
{
   copyFrom(rhs);
}

ParserCategory& ParserCategory::operator=(const ParserCategory& rhs)
{
   // Without this test, self-assignment would clear mParameters before cloning from it and lose
   // the parameters.
   if (this != &rhs)
   {
      copyFrom(rhs);
      mAssigned = true;
   }
   return *this;
}

ParserCategory::~ParserCategory() = default;

void ParserCategory::copyFrom(const ParserCategory& rhs)
{
   mHeaderType = rhs.mHeaderType;
   mIsParsed = rhs.mIsParsed;
   mIsChanged = rhs.mIsChanged;
   mParseFailed = rhs.mParseFailed;
   mParseError = rhs.mParseError;
   mInParse = false;
   mAssigned = rhs.mAssigned;
   // The raw bytes are needed as long as they may still be parsed or
   // encoded; they get a home of their own so the copy outlives its source.
   if (rhs.mHeaderField.mField && !(rhs.mIsParsed && rhs.mIsChanged))
   {
      // mHeaderField points into mOwnedRaw, so the bytes must be stored before the pointer is
      // taken. A source both parsed and changed is encoded from its parts, and its raw bytes are
      // left behind.
      mOwnedRaw = Data(rhs.mHeaderField.mField, rhs.mHeaderField.mLength);
      mHeaderField = HeaderFieldValue(mOwnedRaw.data(), mOwnedRaw.size());
   }
   else
   {
      mOwnedRaw.clear();
      mHeaderField = HeaderFieldValue();
   }
   mParameters.clear();
   mParameters.reserve(rhs.mParameters.size());
   for (const auto& p : rhs.mParameters)
   {
      mParameters.emplace_back(p->clone());
   }
}

EncodeStream& ParserCategory::encode(EncodeStream& str) const
{
   // Unparsed or unchanged values go out byte for byte, including spacing and spelling that a
   // rebuild could alter.
   if (mHeaderField.mField && (!mIsParsed || !mIsChanged))
   {
      str.write(mHeaderField.mField, static_cast<std::streamsize>(mHeaderField.mLength));
      return str;
   }
   return encodeParsed(str);
}

void ParserCategory::checkParsed() const
{
   if (mIsParsed)
   {
      // A failed parse is remembered: later calls throw the stored message again without parsing
      // twice.
      if (mParseFailed)
      {
         throw ParseException(mParseError, mHeaderField.toData(), __FILE__, __LINE__);
      }
      return;
   }
   auto* self = const_cast<ParserCategory*>(this);
   // Set before parse() runs, so an accessor that parse() calls on this object returns from
   // checkParsed instead of starting a second parse.
   self->mIsParsed = true;
   self->mInParse = true;
   try
   {
      ParseBuffer pb(mHeaderField.mField ? mHeaderField.mField : "", mHeaderField.mLength);
      self->parse(pb);
      self->mInParse = false;
   }
   catch (const BaseException& e)
   {
      self->mInParse = false;
      self->mParseFailed = true;
      self->mParseError = e.getMessage();
      // Parameters read before the error are dropped, so a failed value exposes no partial list.
      self->mParameters.clear();
      throw ParseException(mParseError, mHeaderField.toData(), __FILE__, __LINE__);
   }
}

// Triggers the parse if it has not happened yet; the result is kept for later accessors.
bool ParserCategory::isWellFormed() const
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

void ParserCategory::throwMissing(const Data& name)
{
   throw ParseException("missing parameter " + name, name, __FILE__, __LINE__);
}

// Appends parameters until the end of text or a byte that is not the separator. With ';' and a
// leading separator, ";tag=9;foo" gives a typed tag holding "9" and an unknown foo without value.
// Repeated names are kept as separate entries in the order read.
void ParserCategory::parseParameters(ParseBuffer& pb, char separator, bool leadingSeparator)
{
   const bool semi = separator != ',';
   const ParameterCharSet& nameEnd = semi ? kNameEndSemi : kNameEndComma;
   const char* valueTerms = semi ? kParameterTerminators : kAuthParameterTerminators;
   bool first = true;
   for (;;)
   {
      // Restored on both normal exits, so whitespace before foreign text is left for the caller.
      const char* save = pb.position();
      pb.skipWhitespace();
      if (pb.eof())
      {
         pb.reset(save);
         return;
      }
      if (leadingSeparator || !first)
      {
         if (*pb != separator)
         {
            pb.reset(save);
            return;
         }
         pb.skipChar();
         pb.skipWhitespace();
      }
      const char* start = pb.position();
      nameEnd.skipTo(pb);
      const std::size_t len = static_cast<std::size_t>(pb.position() - start);
      // Reached by ";;" and by a trailing separator, since once a separator is consumed a name
      // must follow.
      if (len == 0)
      {
         throw ParseException("empty parameter name", Data(start, pb.lengthRemaining()), __FILE__,
                              __LINE__);
      }
      const ParameterTypes::Type type = ParameterTypes::getType(start, len);
      if (type == ParameterTypes::UNKNOWN)
      {
         mParameters.emplace_back(new UnknownParameter(Data(start, len), pb, valueTerms));
      }
      else
      {
         mParameters.emplace_back(ParameterTypes::make(type, pb, valueTerms));
      }
      first = false;
   }
}

EncodeStream& ParserCategory::encodeParameters(EncodeStream& str, const char* separator,
                                               bool leadingSeparator) const
{
   bool first = true;
   for (const auto& p : mParameters)
   {
      if (leadingSeparator || !first)
      {
         str << separator;
      }
      p->encode(str);
      first = false;
   }
   return str;
}

const ParserCategory::ParameterList& ParserCategory::getParameters() const
{
   checkParsed();
   return mParameters;
}

// The slot must hold an UnknownParameter, because the cast is unchecked. Its text is rebuilt with
// '=' in front, the form make() expects: a value 60 is read from "=60".
Parameter* ParserCategory::toTyped(std::unique_ptr<Parameter>& slot, ParameterTypes::Type type) const
{
   auto* unknown = static_cast<UnknownParameter*>(slot.get());
   Data text;
   if (unknown->hasValue())
   {
      text = unknown->isQuoted() ? "=\"" + unknown->value() + "\"" : "=" + unknown->value();
   }
   ParseBuffer pb(text);
   try
   {
      // make() runs before reset(), so if it throws, the slot still holds the by-name parameter.
      // On success the old object is destroyed, and references to its value with it.
      slot.reset(ParameterTypes::make(type, pb, kParameterTerminators));
   }
   catch (const BaseException&)
   {
      // A value set by name that the typed kind cannot read stays by name.
      return nullptr;
   }
   return slot.get();
}

// Replacing the slot destroys the typed object, so references obtained from it earlier become
// invalid.
DataParameter* ParserCategory::toData(std::unique_ptr<Parameter>& slot) const
{
   if (auto* d = dynamic_cast<DataParameter*>(slot.get()))
   {
      return d;
   }
   // A typed non-text value (number, flag, q-value) read by name: it becomes
   // an unknown parameter holding the same text, so the encoding is unchanged.
   std::ostringstream os;
   slot->encode(os);
   const std::string encoded = os.str();
   const Data name = slot->getName();
   auto* unknown = new UnknownParameter(name);
   // "expires=60" splits into the value "60"; a bare "lr" has no '=' and leaves the value empty.
   const std::size_t eq = encoded.find('=');
   if (eq != std::string::npos)
   {
      std::string v = encoded.substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
      {
         unknown->setQuoted(true);
         v = v.substr(1, v.size() - 2);
      }
      unknown->value() = Data(v);
   }
   slot.reset(unknown);
   return unknown;
}

Parameter* ParserCategory::findParameter(ParameterTypes::Type type) const
{
   for (const auto& p : mParameters)
   {
      if (p->getType() == type)
      {
         return p.get();
      }
   }
   // The second pass finds parameters that were set by name under a known name and converts them,
   // so later typed reads match in the first pass.
   const Data& name = ParameterTypes::getName(type);
   for (auto& p : mParameters)
   {
      if (p->getType() == ParameterTypes::UNKNOWN && p->getName().isEqualNoCase(name))
      {
         return toTyped(p, type);
      }
   }
   return nullptr;
}

Parameter* ParserCategory::findParameter(const Data& name) const
{
   for (const auto& p : mParameters)
   {
      if (p->getName().isEqualNoCase(name))
      {
         return p.get();
      }
   }
   return nullptr;
}

// Appends without looking for an existing entry, so search first to avoid a duplicate. The
// returned pointer survives growth of the list, which moves the owning pointers and not the
// objects.
Parameter* ParserCategory::addParameter(ParameterTypes::Type type)
{
   mParameters.emplace_back(ParameterTypes::makeEmpty(type));
   return mParameters.back().get();
}

// Removes repeated entries too, as well as those stored by name.
void ParserCategory::removeParameter(ParameterTypes::Type type)
{
   const Data& name = ParameterTypes::getName(type);
   std::erase_if(mParameters, [&](const std::unique_ptr<Parameter>& p) {
      return p->getType() == type || (p->getType() == ParameterTypes::UNKNOWN && p->getName().isEqualNoCase(name));
   });
}

bool ParserCategory::exists(const ExtensionParameter& p) const
{
   checkParsed();
   return findParameter(p.getName()) != nullptr;
}

const Data& ParserCategory::param(const ExtensionParameter& p) const
{
   checkParsed();
   for (auto& slot : mParameters)
   {
      if (slot->getName().isEqualNoCase(p.getName()))
      {
         // Even this const read may replace a typed slot with a text one.
         return toData(slot)->value();
      }
   }
   throwMissing(p.getName());
}

Data& ParserCategory::param(const ExtensionParameter& p)
{
   checkParsed();
   // The caller can write through the returned reference at a later time, so the value counts as
   // changed from here on, even if it is just read. Raw text that fails to parse throws above,
   // before the mark is set.
   markChanged();
   for (auto& slot : mParameters)
   {
      if (slot->getName().isEqualNoCase(p.getName()))
      {
         return toData(slot)->value();
      }
   }
   const ParameterTypes::Type type = ParameterTypes::getType(p.getName());
   if (type != ParameterTypes::UNKNOWN)
   {
      std::unique_ptr<Parameter> typed(ParameterTypes::makeEmpty(type));
      // Text kinds keep their typed object, so a new realm set by name is still written in quotes.
      if (auto* d = dynamic_cast<DataParameter*>(typed.get()))
      {
         mParameters.push_back(std::move(typed));
         return d->value();
      }
      // A known number or flag set as text: kept by name until a typed read
      // converts it.
      mParameters.emplace_back(new UnknownParameter(ParameterTypes::getName(type)));
   }
   else
   {
      mParameters.emplace_back(new UnknownParameter(p.getName()));
   }
   // Both branches that lead here appended an UnknownParameter, which makes the cast valid.
   return static_cast<UnknownParameter*>(mParameters.back().get())->value();
}

void ParserCategory::remove(const ExtensionParameter& p)
{
   checkParsed();
   // Marked even when no name matches, so encode rebuilds the value afterwards in either case.
   markChanged();
   std::erase_if(mParameters, [&](const std::unique_ptr<Parameter>& slot) {
      return slot->getName().isEqualNoCase(p.getName());
   });
}

} // namespace resip
