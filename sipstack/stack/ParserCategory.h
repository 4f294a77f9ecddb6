#pragma once
// Base of every parsed header value (and of the start lines and URIs). A
// category built from raw bytes parses them on first access; one that was
// parsed but never changed encodes its original bytes, so a message that is
// read but not edited goes out byte for byte as it came. Every non-const
// accessor of a subclass calls checkParsed() and then markChanged().
//
// Parameters ";name[=value]" live here for every category: typed through the
// p_ tags, by any name through ExtensionParameter, kept in their order.
//
// Threads: owned by one message (or one caller); that owner's thread only.

#include <memory>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/EncodeStream.h"
#include "sipstack/stack/ExtensionParameter.h"
#include "sipstack/stack/HeaderFieldValue.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/ParamTag.h"
#include "sipstack/stack/Parameter.h"
#include "sipstack/stack/ParseException.h"

namespace resip
{

class ParseBuffer;

class ParserCategory
{
public:
   using ParameterList = std::vector<std::unique_ptr<Parameter>>;

   // Empty and parsed: built through its setters.
   ParserCategory();
   // Lazy: hfv is parsed on first access. The bytes must outlive the
   // category or its first copy (copies keep bytes of their own).
   ParserCategory(const HeaderFieldValue& hfv, Headers::Type type);
   ParserCategory(const ParserCategory& rhs);
   ParserCategory& operator=(const ParserCategory& rhs);
   virtual ~ParserCategory();

   virtual ParserCategory* clone() const = 0;
   // Reads the value from pb; throws ParseException (or
   // ParseBuffer::Exception) on bad input.
   virtual void parse(ParseBuffer& pb) = 0;
   virtual EncodeStream& encodeParsed(EncodeStream& str) const = 0;

   // The original bytes when never changed, else encodeParsed.
   EncodeStream& encode(EncodeStream& str) const;
   // Parses once. A failed parse is remembered: every later call throws
   // ParseException again and the raw bytes still encode unchanged.
   void checkParsed() const;
   // Parses if needed; false instead of an exception.
   bool isWellFormed() const;

   bool isParsed() const noexcept { return mIsParsed; }
   // Changed through a non-const accessor since it was parsed (or built),
   // or given another value by assignment.
   bool isChanged() const noexcept { return mIsChanged || mAssigned; }
   Headers::Type getHeaderType() const noexcept { return mHeaderType; }
   void setHeaderType(Headers::Type type) noexcept { mHeaderType = type; }
   const HeaderFieldValue& getHeaderField() const noexcept { return mHeaderField; }

   // ---- typed parameters ----
   template <class P>
   bool exists(const P&) const
   {
      checkParsed();
      return findParameter(P::typeNum) != nullptr;
   }
   template <class P>
   void remove(const P&)
   {
      checkParsed();
      markChanged();
      removeParameter(P::typeNum);
   }
   // Creates the parameter when absent.
   template <class P>
   typename P::Type& param(const P&)
   {
      checkParsed();
      markChanged();
      Parameter* p = findParameter(P::typeNum);
      if (!p)
      {
         p = addParameter(P::typeNum);
      }
      return static_cast<typename P::Kind*>(p)->value();
   }
   // Throws ParseException when absent.
   template <class P>
   const typename P::Type& param(const P&) const
   {
      checkParsed();
      Parameter* p = findParameter(P::typeNum);
      if (!p)
      {
         throwMissing(ParameterTypes::getName(P::typeNum));
      }
      return static_cast<const typename P::Kind*>(p)->value();
   }

   // ---- parameters by name ----
   bool exists(const ExtensionParameter& p) const;
   // Throws ParseException when absent.
   const Data& param(const ExtensionParameter& p) const;
   // Creates the parameter (without value) when absent.
   Data& param(const ExtensionParameter& p);
   void remove(const ExtensionParameter& p);

   // Every parameter in its order (typed and unknown).
   const ParameterList& getParameters() const;

   // Where a parameter value ends: after ';' separated parameters, and
   // after ',' separated auth-params.
   static const char* const kParameterTerminators;
   static const char* const kAuthParameterTerminators;

protected:
   // ";name[=value]" items until something else follows. With separator ','
   // and leadingSeparator false it reads auth-params "a=1, b=2". Quoted
   // values stay quoted. An empty name or value throws ParseException.
   void parseParameters(ParseBuffer& pb, char separator = ';', bool leadingSeparator = true);
   // The counterpart: ";a=1;b" (or "a=1, b=2" with ", " and false).
   EncodeStream& encodeParameters(EncodeStream& str, const char* separator = ";",
                                  bool leadingSeparator = true) const;
   void clearParameters() { mParameters.clear(); }
   // Called by every non-const accessor after checkParsed(); ignored while
   // parsing so that parse() may use the accessors.
   void markChanged() noexcept
   {
      if (!mInParse)
      {
         mIsChanged = true;
      }
   }

   [[noreturn]] static void throwMissing(const Data& name);

private:
   Parameter* findParameter(ParameterTypes::Type type) const;
   Parameter* findParameter(const Data& name) const;
   Parameter* addParameter(ParameterTypes::Type type);
   void removeParameter(ParameterTypes::Type type);
   // An unknown parameter turned into its typed kind (or back).
   Parameter* toTyped(std::unique_ptr<Parameter>& slot, ParameterTypes::Type type) const;
   DataParameter* toData(std::unique_ptr<Parameter>& slot) const;
   void copyFrom(const ParserCategory& rhs);

   HeaderFieldValue mHeaderField;
   // Backing of mHeaderField once this category was copied.
   Data mOwnedRaw;
   mutable ParameterList mParameters;
   Data mParseError;
   Headers::Type mHeaderType = Headers::UNKNOWN;
   mutable bool mIsParsed = true;
   bool mIsChanged = false;
   bool mParseFailed = false;
   bool mInParse = false;
   // Assigned over: the holder must write this value, not its old line.
   bool mAssigned = false;
};

inline EncodeStream& operator<<(EncodeStream& str, const ParserCategory& category)
{
   return category.encode(str);
}

} // namespace resip
