/*
 * Keeps the lists of what the user agent supports and answers membership questions about them. The
 * option tag, MIME type, language and scheme methods share the helpers contains, addOnce and
 * removeAll, each call passing the comparison that suits its list; request methods are plain enum
 * values and use the standard algorithms directly. Adding refuses unusable values with a warning
 * and skips duplicates, so entries stay in first-added order. Removing something absent changes
 * nothing.
 */
#include "sipstack/dum/MasterProfile.h"

#include <algorithm>

#include "stackext/Log.h"

namespace resip
{

namespace
{

// Relies on the enum placing the request methods strictly between UNKNOWN and RESPONSE; both end
// markers are refused.
bool isRequestMethod(MethodTypes method)
{
   return method > UNKNOWN && method < RESPONSE;
}

bool sameTag(const Token& a, const Token& b)
{
   return a.value() == b.value();
}

bool sameLanguage(const Token& a, const Token& b)
{
   return a.value().isEqualNoCase(b.value());
}

// The list element is passed to same first and the wanted item second. An empty list gives false.
template <class T, class Same>
bool contains(const std::vector<T>& list, const T& item, Same same)
{
   return std::any_of(list.begin(), list.end(), [&](const T& x) { return same(x, item); });
}

// The first spelling added stays: with sameLanguage, adding "EN" after "en" leaves just "en".
template <class T, class Same>
void addOnce(std::vector<T>& list, const T& item, Same same)
{
   if (!contains(list, item, same))
   {
      list.push_back(item);
   }
}

template <class T, class Same>
void removeAll(std::vector<T>& list, const T& item, Same same)
{
   // remove_if moves the kept elements forward in their order; erase then cuts off the leftover
   // tail.
   list.erase(std::remove_if(list.begin(), list.end(), [&](const T& x) { return same(x, item); }),
              list.end());
}

const auto sameMime = [](const Mime& a, const Mime& b) { return a == b; };
const auto sameScheme = [](const Data& a, const Data& b) { return a.isEqualNoCase(b); };

} // namespace

MasterProfile::MasterProfile()
{
   // The constructor writes to the lists directly, without the checks and duplicate tests of the
   // add methods, so the values here must be valid and distinct.
   for (MethodTypes m : {INVITE, ACK, CANCEL, OPTIONS, BYE})
   {
      mMethods.push_back(m);
   }
   // The MIME lists are independent of mMethods: PRACK and UPDATE get a list here although neither
   // is among the methods supported by default.
   for (MethodTypes m : {INVITE, OPTIONS, PRACK, UPDATE})
   {
      mMimeTypes[m].push_back(Mime("application", "sdp"));
   }
   mSchemes.emplace_back("sip");
   mSchemes.emplace_back("sips");
}

MasterProfile::~MasterProfile() = default;

// Methods -----------------------------------------------------------------

void MasterProfile::addSupportedMethod(MethodTypes method)
{
   if (!isRequestMethod(method))
   {
      WarningLog(<< "MasterProfile::addSupportedMethod: ignored method " << int(method));
      return;
   }
   // Keeps each method single, so the Allow values built from the list name none twice.
   if (std::find(mMethods.begin(), mMethods.end(), method) == mMethods.end())
   {
      mMethods.push_back(method);
   }
}

void MasterProfile::removeSupportedMethod(MethodTypes method)
{
   mMethods.erase(std::remove(mMethods.begin(), mMethods.end(), method), mMethods.end());
}

void MasterProfile::clearSupportedMethods() { mMethods.clear(); }

bool MasterProfile::isMethodSupported(MethodTypes method) const
{
   return std::find(mMethods.begin(), mMethods.end(), method) != mMethods.end();
}

std::vector<Token> MasterProfile::getAllowedMethods() const
{
   std::vector<Token> allow;
   allow.reserve(mMethods.size());
   for (MethodTypes m : mMethods)
   {
      allow.emplace_back(getMethodName(m));
   }
   return allow;
}

Data MasterProfile::getAllowedMethodsData() const
{
   Data text;
   for (MethodTypes m : mMethods)
   {
      // The separator goes in front of each name but the first, so none trails. The default
      // methods give "INVITE, ACK, CANCEL, OPTIONS, BYE".
      if (!text.empty())
      {
         text += ", ";
      }
      text += getMethodName(m);
   }
   return text;
}

// Option tags -------------------------------------------------------------

void MasterProfile::addSupportedOptionTag(const Token& tag)
{
   if (tag.value().empty())
   {
      WarningLog(<< "MasterProfile::addSupportedOptionTag: ignored an empty option tag");
      return;
   }
   addOnce(mOptionTags, tag, sameTag);
}

void MasterProfile::removeSupportedOptionTag(const Token& tag) { removeAll(mOptionTags, tag, sameTag); }
void MasterProfile::clearSupportedOptionTags() { mOptionTags.clear(); }

bool MasterProfile::isOptionTagSupported(const Token& tag) const
{
   return contains(mOptionTags, tag, sameTag);
}

// Reports a repeated tag once, in order of first appearance: with "timer" supported and "foo" not,
// the input foo, timer, foo gives just foo. An empty result means that everything required is
// supported.
std::vector<Token> MasterProfile::getUnsupportedOptionTags(const std::vector<Token>& required) const
{
   std::vector<Token> unsupported;
   for (const Token& tag : required)
   {
      if (!isOptionTagSupported(tag))
      {
         addOnce(unsupported, tag, sameTag);
      }
   }
   return unsupported;
}

// MIME types --------------------------------------------------------------

void MasterProfile::addSupportedMimeType(MethodTypes method, const Mime& mimeType)
{
   // Must come before mMimeTypes[method] below, which creates an entry for a method that has none.
   if (!isRequestMethod(method) || mimeType.type().empty() || mimeType.subType().empty())
   {
      WarningLog(<< "MasterProfile::addSupportedMimeType: ignored type '" << mimeType.type()
                 << "/" << mimeType.subType() << "' for method " << int(method));
      return;
   }
   addOnce(mMimeTypes[method], mimeType, sameMime);
}

void MasterProfile::removeSupportedMimeType(MethodTypes method, const Mime& mimeType)
{
   // Uses find, not operator[], so that removing from a method without a list creates no entry. A
   // list emptied here stays in the map and reads the same as a missing one.
   auto it = mMimeTypes.find(method);
   if (it != mMimeTypes.end())
   {
      removeAll(it->second, mimeType, sameMime);
   }
}

void MasterProfile::clearSupportedMimeTypes() { mMimeTypes.clear(); }

// Drops the method's list itself, so a reference obtained earlier from getSupportedMimeTypes for
// that method must not be used afterwards.
void MasterProfile::clearSupportedMimeTypes(MethodTypes method) { mMimeTypes.erase(method); }

bool MasterProfile::isMimeTypeSupported(MethodTypes method, const Mime& mimeType) const
{
   return contains(getSupportedMimeTypes(method), mimeType, sameMime);
}

const std::vector<Mime>& MasterProfile::getSupportedMimeTypes(MethodTypes method) const
{
   // A static empty list gives the returned reference something that outlives the call, and lets
   // this const lookup leave the map untouched.
   static const std::vector<Mime> none;
   auto it = mMimeTypes.find(method);
   return it == mMimeTypes.end() ? none : it->second;
}

// Languages ---------------------------------------------------------------

void MasterProfile::addSupportedLanguage(const Token& language)
{
   if (language.value().empty())
   {
      WarningLog(<< "MasterProfile::addSupportedLanguage: ignored an empty language");
      return;
   }
   addOnce(mLanguages, language, sameLanguage);
}

void MasterProfile::removeSupportedLanguage(const Token& language)
{
   removeAll(mLanguages, language, sameLanguage);
}
void MasterProfile::clearSupportedLanguages() { mLanguages.clear(); }

bool MasterProfile::isLanguageSupported(const Token& language) const
{
   return contains(mLanguages, language, sameLanguage);
}

// Schemes -----------------------------------------------------------------

void MasterProfile::addSupportedScheme(const Data& scheme)
{
   if (scheme.empty())
   {
      WarningLog(<< "MasterProfile::addSupportedScheme: ignored an empty scheme");
      return;
   }
   addOnce(mSchemes, scheme, sameScheme);
}

// Case does not matter here either: removing "SIP" drops the default "sip" but leaves "sips".
void MasterProfile::removeSupportedScheme(const Data& scheme) { removeAll(mSchemes, scheme, sameScheme); }
void MasterProfile::clearSupportedSchemes() { mSchemes.clear(); }

bool MasterProfile::isSchemeSupported(const Data& scheme) const
{
   return contains(mSchemes, scheme, sameScheme);
}

} // namespace resip
