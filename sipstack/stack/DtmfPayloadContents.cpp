/*
 * Turns a DTMF relay body into a button, a duration and a hook-flash flag, and writes them back as
 * text. The contents class hands parsing and encoding to its payload, and both payload getters
 * call checkParsed() before they return it. Parsing works line by line on local variables, and
 * input it cannot accept ends in fail(), which throws ParseException.
 */
#include "sipstack/stack/DtmfPayloadContents.h"

#include <climits>
#include <ostream>

namespace resip
{

namespace
{

[[noreturn]] void fail(const Data& why, int line)
{
   throw ParseException(Data("dtmf-relay: ") + why, __FILE__, line);
}

bool isBlank(char c)
{
   return c == ' ' || c == '\t';
}

// The bytes of [first, last) without leading and trailing blanks.
Data trimmed(const char* first, const char* last)
{
   while (first < last && isBlank(*first))
   {
      ++first;
   }
   while (last > first && isBlank(last[-1]))
   {
      --last;
   }
   return Data(first, static_cast<Data::size_type>(last - first));
}

int readDuration(const Data& value)
{
   if (value.empty())
   {
      fail("empty Duration", __LINE__);
   }
   long long total = 0;
   for (char c : value.view())
   {
      if (c < '0' || c > '9')
      {
         fail(Data("bad Duration '") + value + "'", __LINE__);
      }
      // The range is checked after each digit, so total is at most INT_MAX before the next
      // multiplication and cannot overflow long long, however long the input. For "160" it goes 1,
      // 16, 160.
      total = total * 10 + (c - '0');
      if (total > INT_MAX)
      {
         fail(Data("Duration out of range '") + value + "'", __LINE__);
      }
   }
   return static_cast<int>(total);
}

} // namespace

DtmfPayloadContents::DtmfPayload::DtmfPayload(char button, int duration)
   : mButton(button), mDuration(duration)
{
}

void DtmfPayloadContents::DtmfPayload::parse(ParseBuffer& pb)
{
   bool haveSignal = false;
   bool haveDuration = false;
   char button = 0;
   bool hookFlash = false;
   int duration = 0;

   while (!pb.eof())
   {
      const char* lineStart = pb.position();
      pb.skipToChar('\n');
      const char* lineEnd = pb.position();
      if (!pb.eof())
      {
         pb.skipChar();
      }
      // The CR must go before trimming, because isBlank() knows only space and tab; left in place,
      // "5\r" would fail the one-character test for Signal.
      if (lineEnd > lineStart && lineEnd[-1] == '\r')
      {
         --lineEnd;
      }
      const Data line = trimmed(lineStart, lineEnd);
      if (line.empty())
      {
         continue;
      }
      const Data::size_type eq = line.find('=');
      if (eq == Data::npos)
      {
         fail(Data("line without '=': '") + line + "'", __LINE__);
      }
      const Data name = trimmed(line.begin(), line.begin() + eq);
      const Data value = trimmed(line.begin() + eq + 1, line.end());
      if (name.isEqualNoCase("Signal"))
      {
         if (haveSignal)
         {
            fail("more than one Signal", __LINE__);
         }
         haveSignal = true;
         if (value.isEqualNoCase("hf"))
         {
            hookFlash = true;
            button = HookFlashButton;
         }
         else if (value.size() == 1 && value[0] > ' ' && value[0] < 0x7f)
         {
            button = value[0];
            // Lower-case a to d fold to upper case: 'b' - 'a' is 1, and 1 + 'A' gives 'B'. Other
            // letters keep their case.
            if (button >= 'a' && button <= 'd')
            {
               button = static_cast<char>(button - 'a' + 'A');
            }
         }
         else
         {
            fail(Data("bad Signal '") + value + "'", __LINE__);
         }
      }
      else if (name.isEqualNoCase("Duration"))
      {
         if (haveDuration)
         {
            fail("more than one Duration", __LINE__);
         }
         haveDuration = true;
         duration = readDuration(value);
      }
      // Other names are extensions of the format; they carry nothing we use.
   }
   if (!haveSignal)
   {
      fail("no Signal", __LINE__);
   }
   // Stored only once the whole body has passed, so a ParseException leaves the earlier payload
   // untouched. Without a Duration line mDuration becomes 0, replacing any previous value.
   mButton = button;
   mHookFlash = hookFlash;
   mDuration = duration;
}

EncodeStream& DtmfPayloadContents::DtmfPayload::encode(EncodeStream& str) const
{
   // Decided by the flag, not the button: a body with Signal=E also yields the letter of
   // HookFlashButton but is no flash. A flash is written without its duration.
   if (mHookFlash)
   {
      return str << "Signal=hf\r\n";
   }
   return str << "Signal=" << mButton << "\r\nDuration=" << mDuration << "\r\n";
}

const Mime& DtmfPayloadContents::getStaticType()
{
   static const Mime type("application", "dtmf-relay");
   return type;
}

DtmfPayloadContents::DtmfPayloadContents(const HeaderFieldValue& body, const Mime& type)
   : Contents(body, type)
{
}

DtmfPayloadContents::~DtmfPayloadContents() = default;

DtmfPayloadContents* DtmfPayloadContents::clone() const
{
   return new DtmfPayloadContents(*this);
}

void DtmfPayloadContents::parse(ParseBuffer& pb)
{
   mPayload.parse(pb);
}

EncodeStream& DtmfPayloadContents::encodeParsed(EncodeStream& str) const
{
   return mPayload.encode(str);
}

const DtmfPayloadContents::DtmfPayload& DtmfPayloadContents::getDtmfPayload() const
{
   checkParsed();
   return mPayload;
}

DtmfPayloadContents::DtmfPayload& DtmfPayloadContents::getDtmfPayload()
{
   checkParsed();
   // The caller may write through the returned reference unseen, so handing it out already counts
   // as a change.
   markChanged();
   return mPayload;
}

} // namespace resip
