#pragma once
// The DUM's profile: the base of every account's profile, plus what the UA
// as a whole supports: request methods (Allow), option tags (Supported,
// checked against Require), MIME types per method (Accept, checked against
// Content-Type), languages and URI schemes. The lists keep the order in
// which they were filled, so the headers built from them read that way.
//
// A new master profile supports INVITE, ACK, CANCEL, OPTIONS and BYE,
// "application/sdp" for INVITE, OPTIONS, PRACK and UPDATE, the schemes sip
// and sips, no option tags and no languages.
//
// Threads: as Profile: set up before the DUM starts, then the DUM thread.

#include <map>
#include <vector>

#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/Token.h"

namespace resip
{

class MasterProfile : public UserProfile
{
public:
   MasterProfile();
   ~MasterProfile() override;

   // UNKNOWN and RESPONSE are no methods a UA supports: refused and logged.
   virtual void addSupportedMethod(MethodTypes method);
   virtual void removeSupportedMethod(MethodTypes method);
   virtual void clearSupportedMethods();
   virtual bool isMethodSupported(MethodTypes method) const;
   const std::vector<MethodTypes>& getSupportedMethods() const noexcept { return mMethods; }
   // The methods as Allow values, in order.
   virtual std::vector<Token> getAllowedMethods() const;
   // "INVITE, ACK, ..." for a header or a log line.
   virtual Data getAllowedMethodsData() const;

   // Option tags are compared exactly (case-sensitive).
   virtual void addSupportedOptionTag(const Token& tag);
   virtual void removeSupportedOptionTag(const Token& tag);
   virtual void clearSupportedOptionTags();
   virtual bool isOptionTagSupported(const Token& tag) const;
   const std::vector<Token>& getSupportedOptionTags() const noexcept { return mOptionTags; }
   // The tags of required that are not supported (the Unsupported of a 420).
   virtual std::vector<Token> getUnsupportedOptionTags(const std::vector<Token>& required) const;

   // Types compare by type and subtype without regard to case; parameters
   // do not count.
   virtual void addSupportedMimeType(MethodTypes method, const Mime& mimeType);
   virtual void removeSupportedMimeType(MethodTypes method, const Mime& mimeType);
   // Every method's list.
   virtual void clearSupportedMimeTypes();
   virtual void clearSupportedMimeTypes(MethodTypes method);
   virtual bool isMimeTypeSupported(MethodTypes method, const Mime& mimeType) const;
   // The types of method in order; empty when it has none.
   virtual const std::vector<Mime>& getSupportedMimeTypes(MethodTypes method) const;

   // Language tags compare without regard to case.
   virtual void addSupportedLanguage(const Token& language);
   virtual void removeSupportedLanguage(const Token& language);
   virtual void clearSupportedLanguages();
   virtual bool isLanguageSupported(const Token& language) const;
   const std::vector<Token>& getSupportedLanguages() const noexcept { return mLanguages; }

   // Schemes compare without regard to case.
   virtual void addSupportedScheme(const Data& scheme);
   virtual void removeSupportedScheme(const Data& scheme);
   virtual void clearSupportedSchemes();
   virtual bool isSchemeSupported(const Data& scheme) const;
   const std::vector<Data>& getSupportedSchemes() const noexcept { return mSchemes; }

protected:
   MasterProfile(const MasterProfile&) = default;
   MasterProfile& operator=(const MasterProfile&) = default;

private:
   std::vector<MethodTypes> mMethods;
   std::vector<Token> mOptionTags;
   std::map<MethodTypes, std::vector<Mime>> mMimeTypes;
   std::vector<Token> mLanguages;
   std::vector<Data> mSchemes;
};

} // namespace resip
