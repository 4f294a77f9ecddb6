/*
 * Turns the text after a parameter name into a typed value and writes it back. The parsing
 * constructors share parseParameterValue, which takes an optional '=' and then a quoted or bare
 * value; the numeric kinds go through readPlainValue, which refuses quotes, and then check digits
 * and range. Bad text throws ParseException out of the constructor, so no half-read parameter
 * results.
 */
#include "sipstack/stack/ParameterKinds.h"

#include <ostream>

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/ParseException.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

void ParameterCharSet::skipTo(ParseBuffer& pb) const
{
   const char* p = pb.position();
   const char* const end = pb.end();
   while (p < end && !mIn[static_cast<unsigned char>(*p)])
   {
      ++p;
   }
   pb.reset(p);
}

namespace
{
// These sets must hold the same bytes as kParameterTerminators and kAuthParameterTerminators,
// since parseParameterValue scans with them in place of those strings.
constexpr ParameterCharSet kValueEndSemi(";,?> \t\r\n");
constexpr ParameterCharSet kValueEndComma(", \t\r\n");
} // namespace

void parseParameterValue(ParseBuffer& pb, const char* terminators, Data& value, bool& quoted,
                         bool& hasValue)
{
   quoted = false;
   hasValue = false;
   const char* back = pb.position();
   pb.skipWhitespace();
   if (pb.eof() || *pb != '=')
   {
      // Whitespace skipped in search of '=' is given back, so after a bare name like "lr" the
      // caller finds pb right behind the name.
      pb.reset(back);
      return;
   }
   pb.skipChar();
   pb.skipWhitespace();
   hasValue = true;
   if (!pb.eof() && *pb == '"')
   {
      // A quoted value may contain separators, so the scan runs to the closing quote instead of a
      // terminator. Returning from this branch skips the empty check below: tag="" is accepted
      // while a bare tag= throws.
      pb.skipChar();
      const char* start = pb.position();
      pb.skipToEndQuote();
      pb.data(value, start);
      pb.skipChar();
      quoted = true;
      return;
   }
   const char* start = pb.position();
   // Compares addresses, not text: the two known strings select a prebuilt table, and another
   // pointer takes the general search even if its characters are the same.
   if (terminators == ParserCategory::kParameterTerminators)
   {
      kValueEndSemi.skipTo(pb);
   }
   else if (terminators == ParserCategory::kAuthParameterTerminators)
   {
      kValueEndComma.skipTo(pb);
   }
   else
   {
      pb.skipToOneOf(terminators);
   }
   pb.data(value, start);
   if (value.empty())
   {
      throw ParseException("empty parameter value", "", __FILE__, __LINE__);
   }
}

namespace
{

Data readPlainValue(ParseBuffer& pb, const char* terminators, const Data& name, bool& hasValue)
{
   Data value;
   bool quoted = false;
   parseParameterValue(pb, terminators, value, quoted, hasValue);
   if (quoted)
   {
      throw ParseException("quoted value for " + name, value, __FILE__, __LINE__);
   }
   return value;
}

// Digits only; overflow is refused rather than wrapped.
std::uint64_t readNumber(const Data& text, std::uint64_t limit, const Data& name)
{
   if (text.empty())
   {
      throw ParseException("missing number for " + name, text, __FILE__, __LINE__);
   }
   std::uint64_t v = 0;
   for (char c : text.view())
   {
      if (c < '0' || c > '9')
      {
         throw ParseException("not a number for " + name, text, __FILE__, __LINE__);
      }
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so v is at most limit before the next multiplication and cannot
      // wrap 64 bits with the limits used here. For limit 65535, "65536" passes 6553 and then
      // fails at 65536.
      if (v > limit)
      {
         throw ParseException("number out of range for " + name, text, __FILE__, __LINE__);
      }
   }
   return v;
}

} // namespace

DataParameter::DataParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators)
   : Parameter(type)
{
   bool hasValue = false;
   parseParameterValue(pb, terminators, mValue, mQuoted, hasValue);
}

EncodeStream& DataParameter::encode(EncodeStream& str) const
{
   str << getName();
   if (mQuoted)
   {
      str << "=\"" << mValue << '"';
   }
   else if (!mValue.empty())
   {
      str << '=' << mValue;
   }
   return str;
}

QuotedDataParameter::QuotedDataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                         const char* terminators)
   : DataParameter(type, pb, terminators)
{
   // Set after the base has parsed, so realm=x is written back as realm="x".
   mQuoted = true;
}

// mValue stays true whatever the text says; a value such as lr=true goes to mText so encode can
// repeat it.
ExistsParameter::ExistsParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators)
   : Parameter(type)
{
   bool hasValue = false;
   parseParameterValue(pb, terminators, mText, mQuoted, hasValue);
}

EncodeStream& ExistsParameter::encode(EncodeStream& str) const
{
   str << getName();
   if (mQuoted)
   {
      str << "=\"" << mText << '"';
   }
   else if (!mText.empty())
   {
      str << '=' << mText;
   }
   return str;
}

UInt32Parameter::UInt32Parameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators)
   : Parameter(type)
{
   bool hasValue = false;
   Data text = readPlainValue(pb, terminators, getName(), hasValue);
   mValue = static_cast<Type>(readNumber(text, 0xFFFFFFFFull, getName()));
}

EncodeStream& UInt32Parameter::encode(EncodeStream& str) const
{
   return str << getName() << '=' << mValue;
}

RportParameter::RportParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators)
   : Parameter(type)
{
   bool hasValue = false;
   Data text = readPlainValue(pb, terminators, getName(), hasValue);
   // A bare rport is accepted and leaves mValue without a port; with '=' the number must fit 0 to
   // 65535.
   if (hasValue)
   {
      mValue.setPort(static_cast<int>(readNumber(text, 65535, getName())));
   }
}

EncodeStream& RportParameter::encode(EncodeStream& str) const
{
   str << getName();
   if (mValue.hasValue())
   {
      str << '=' << mValue.port();
   }
   return str;
}

QValueParameter::QValueParameter(ParameterTypes::Type type, ParseBuffer& pb, const char* terminators)
   : Parameter(type)
{
   bool hasValue = false;
   Data text = readPlainValue(pb, terminators, getName(), hasValue);
   // qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] )
   const std::size_t n = text.size();
   if (n == 0 || (text[0] != '0' && text[0] != '1') || (n > 1 && text[1] != '.') || n > 5)
   {
      throw ParseException("bad q-value", text, __FILE__, __LINE__);
   }
   // "0.25" becomes 0 + 2*100 + 5*10 = 250. The length limit of 5 leaves room for three decimals,
   // so scale is 100, 10 and 1 when used.
   int v = (text[0] - '0') * 1000;
   int scale = 100;
   for (std::size_t i = 2; i < n; ++i, scale /= 10)
   {
      if (text[i] < '0' || text[i] > '9')
      {
         throw ParseException("bad q-value", text, __FILE__, __LINE__);
      }
      v += (text[i] - '0') * scale;
   }
   // The digit loop lets "1.001" through as 1001; this check refuses it, while "1.000" passes.
   if (v > 1000)
   {
      throw ParseException("bad q-value", text, __FILE__, __LINE__);
   }
   mValue = v;
}

EncodeStream& QValueParameter::encode(EncodeStream& str) const
{
   str << getName() << '=';
   int v = mValue < 0 ? 0 : (mValue > 1000 ? 1000 : mValue);
   if (v == 1000 || v == 0)
   {
      return str << (v / 1000);
   }
   char digits[4] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + (v / 10) % 10),
                     static_cast<char>('0' + v % 10), 0};
   int len = 3;
   // Trailing zeros are dropped: 250 gives "250", then "25", written 0.25; 5 stays "005", written
   // 0.005.
   while (len > 1 && digits[len - 1] == '0')
   {
      digits[--len] = 0;
   }
   return str << "0." << digits;
}

UnknownParameter::UnknownParameter(const Data& name, ParseBuffer& pb, const char* terminators)
   : DataParameter(ParameterTypes::UNKNOWN), mName(name)
{
   bool hasValue = false;
   parseParameterValue(pb, terminators, mValue, mQuoted, hasValue);
}

} // namespace resip
