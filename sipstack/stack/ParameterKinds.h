#pragma once
// The value kinds a parameter can hold. Each kind names its value type as
// `Type`, which the typed accessor `param(p_x)` hands out by reference.
//
// Threads: owned by one category; the owner's thread only.

#include <cstdint>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Parameter.h"

namespace resip
{

class ParseBuffer;

// Token or quoted-string value. A value that came quoted is written back
// quoted; the text between the quotes is kept as it was (escapes included).
class DataParameter : public Parameter
{
public:
   using Type = Data;

   explicit DataParameter(ParameterTypes::Type type, bool quoted = false)
      : Parameter(type), mQuoted(quoted)
   {
   }
   DataParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Type& value() noexcept { return mValue; }
   const Type& value() const noexcept { return mValue; }
   bool isQuoted() const noexcept { return mQuoted; }
   void setQuoted(bool quoted) noexcept { mQuoted = quoted; }

   Parameter* clone() const override { return new DataParameter(*this); }
   EncodeStream& encode(EncodeStream& str) const override;

protected:
   DataParameter(const DataParameter&) = default;

   Data mValue;
   bool mQuoted = false;
};

// Always written as a quoted string (e.g. +sip.instance, realm, nonce).
class QuotedDataParameter : public DataParameter
{
public:
   explicit QuotedDataParameter(ParameterTypes::Type type) : DataParameter(type, true) {}
   QuotedDataParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Parameter* clone() const override { return new QuotedDataParameter(*this); }

protected:
   QuotedDataParameter(const QuotedDataParameter&) = default;
};

// A flag with no value (lr, early-only). A value written anyway is kept.
class ExistsParameter : public Parameter
{
public:
   using Type = bool;

   explicit ExistsParameter(ParameterTypes::Type type) : Parameter(type) {}
   ExistsParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Type& value() noexcept { return mValue; }
   const Type& value() const noexcept { return mValue; }

   Parameter* clone() const override { return new ExistsParameter(*this); }
   EncodeStream& encode(EncodeStream& str) const override;

protected:
   ExistsParameter(const ExistsParameter&) = default;

private:
   bool mValue = true;
   Data mText;
   bool mQuoted = false;
};

// Decimal value up to 4294967295; more is refused, never wrapped.
class UInt32Parameter : public Parameter
{
public:
   using Type = std::uint32_t;

   explicit UInt32Parameter(ParameterTypes::Type type) : Parameter(type) {}
   UInt32Parameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Type& value() noexcept { return mValue; }
   const Type& value() const noexcept { return mValue; }

   Parameter* clone() const override { return new UInt32Parameter(*this); }
   EncodeStream& encode(EncodeStream& str) const override;

protected:
   UInt32Parameter(const UInt32Parameter&) = default;

private:
   Type mValue = 0;
};

// The value of Via's rport: present with or without a port.
class RportValue
{
public:
   bool hasValue() const noexcept { return mHasValue; }
   int port() const noexcept { return mPort; }
   void setPort(int port) noexcept
   {
      mPort = port;
      mHasValue = true;
   }
   void clearValue() noexcept
   {
      mPort = 0;
      mHasValue = false;
   }

private:
   int mPort = 0;
   bool mHasValue = false;
};

class RportParameter : public Parameter
{
public:
   using Type = RportValue;

   explicit RportParameter(ParameterTypes::Type type) : Parameter(type) {}
   RportParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Type& value() noexcept { return mValue; }
   const Type& value() const noexcept { return mValue; }

   Parameter* clone() const override { return new RportParameter(*this); }
   EncodeStream& encode(EncodeStream& str) const override;

protected:
   RportParameter(const RportParameter&) = default;

private:
   RportValue mValue;
};

// q-value in thousandths, 0..1000; written as "0.5", "1", "0.001".
class QValueParameter : public Parameter
{
public:
   using Type = int;

   explicit QValueParameter(ParameterTypes::Type type) : Parameter(type) {}
   QValueParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators);

   Type& value() noexcept { return mValue; }
   const Type& value() const noexcept { return mValue; }

   Parameter* clone() const override { return new QValueParameter(*this); }
   EncodeStream& encode(EncodeStream& str) const override;

protected:
   QValueParameter(const QValueParameter&) = default;

private:
   Type mValue = 1000;
};

// Any name the table does not know: name, optional value, quoted or not.
class UnknownParameter : public DataParameter
{
public:
   explicit UnknownParameter(const Data& name) : DataParameter(ParameterTypes::UNKNOWN), mName(name) {}
   UnknownParameter(const Data& name, ParseBuffer& pb, const char* terminators);

   const Data& getName() const override { return mName; }
   bool hasValue() const noexcept { return mQuoted || !mValue.empty(); }

   Parameter* clone() const override { return new UnknownParameter(*this); }

protected:
   UnknownParameter(const UnknownParameter&) = default;

private:
   Data mName;
};

// A byte class for fast scanning (a table instead of a search per byte).
class ParameterCharSet
{
public:
   constexpr explicit ParameterCharSet(const char* members)
   {
      for (const char* p = members; *p; ++p)
      {
         mIn[static_cast<unsigned char>(*p)] = true;
      }
   }
   bool contains(char c) const noexcept { return mIn[static_cast<unsigned char>(c)]; }
   // Moves pb to the first member byte, or to the end.
   void skipTo(ParseBuffer& pb) const;

private:
   bool mIn[256] = {};
};

// Reads "=value" (or nothing) at pb; shared by the kinds above.
// hasValue false when no '=' follows the name.
void parseParameterValue(ParseBuffer& pb, const char* terminators, Data& value, bool& quoted,
                         bool& hasValue);

} // namespace resip
