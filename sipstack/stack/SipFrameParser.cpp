#include "sipstack/stack/SipFrameParser.h"

#include <cstring>

#include "sipstack/stack/HeaderScanner.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{
namespace
{

struct LengthScan
{
   int count = 0;
   bool bad = false;
   bool conflict = false;
   std::size_t length = 0;
};

void onHeader(void* context, const HeaderFieldValue& name, const HeaderFieldValue& value)
{
   auto* scan = static_cast<LengthScan*>(context);
   if (Headers::getType(name.mField, name.mLength) != Headers::ContentLength)
   {
      return;
   }
   std::size_t length = 0;
   if (!HeaderScanner::readContentLength(value, length))
   {
      scan->bad = true;
      return;
   }
   if (scan->count > 0 && length != scan->length)
   {
      scan->conflict = true;
   }
   scan->length = length;
   ++scan->count;
}

} // namespace

SipFrameParser::SipFrameParser(std::size_t maxHeaderBytes, std::size_t maxBodyBytes)
   : mMaxHeaderBytes(maxHeaderBytes), mMaxBodyBytes(maxBodyBytes)
{
}

void SipFrameParser::addBytes(const char* bytes, std::size_t length)
{
   if (mFailed || length == 0)
   {
      return;
   }
   // Drop what was handed out before the buffer grows again (the offsets
   // of the work done are relative to mStart and survive this).
   if (mStart > 0 && mStart * 2 >= mBuffer.size())
   {
      mBuffer.erase(0, mStart);
      mStart = 0;
   }
   mBuffer.append(bytes, length);
}

void SipFrameParser::consume(std::size_t n)
{
   mSearched = 0;
   mPendingTotal = 0;
   mStart += n;
   if (mStart >= mBuffer.size())
   {
      mBuffer.clear();
      mStart = 0;
   }
}

bool SipFrameParser::headerEndMayBeIn(const char* p, std::size_t avail)
{
   // The header section ends with an empty line: LF then CRLF or LF. Only
   // bytes not searched before are looked at (with the two before them).
   std::size_t from = mSearched > 2 ? mSearched - 2 : 0;
   for (;;)
   {
      const void* lf = from < avail ? std::memchr(p + from, '\n', avail - from) : nullptr;
      if (!lf)
      {
         mSearched = avail;
         return false;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
      if ((at + 1 < avail && p[at + 1] == '\n') ||
          (at + 2 < avail && p[at + 1] == '\r' && p[at + 2] == '\n'))
      {
         return true;
      }
      from = at + 1;
   }
}

SipFrameParser::Result SipFrameParser::fail(const char* why, Data* reason)
{
   mFailed = true;
   mFailure = why;
   mBuffer.clear();
   mStart = 0;
   if (reason)
   {
      *reason = mFailure;
   }
   InfoLog(<< "stream framing failed: " << mFailure);
   return Error;
}

SipFrameParser::Result SipFrameParser::next(std::unique_ptr<SipMessage>& msg, Data* reason)
{
   msg.reset();
   if (mFailed)
   {
      if (reason)
      {
         *reason = mFailure;
      }
      return Error;
   }
   for (;;)
   {
      const std::size_t avail = buffered();
      if (avail == 0)
      {
         return NeedMore;
      }
      char* p = &mBuffer[mStart];
      if (*p != '\r')
      {
         mLonePong = false;
      }
      if (*p == '\r' || *p == '\n')
      {
         if (avail >= 4 && std::memcmp(p, "\r\n\r\n", 4) == 0)
         {
            consume(4);
            return Ping;
         }
         if (avail >= 2 && p[0] == '\r' && p[1] == '\n')
         {
            // A third CR may start the second half of a ping.
            if (avail == 3 && p[2] == '\r')
            {
               return NeedMore;
            }
            consume(2);
            // A lone CRLF must be reported at once (it is the pong a client
            // waits for), so a ping split in its middle shows as a pong and
            // then completes as a ping when its second half follows.
            if (mLonePong)
            {
               mLonePong = false;
               return Ping;
            }
            mLonePong = buffered() == 0;
            return Pong;
         }
         if (*p == '\r' && avail == 1)
         {
            return NeedMore;
         }
         // A stray line end between messages carries nothing.
         consume(1);
         continue;
      }

      if (mPendingTotal > 0)
      {
         // Header section read before; only the body is still arriving.
         if (avail < mPendingTotal)
         {
            return NeedMore;
         }
      }
      else if (!headerEndMayBeIn(p, avail))
      {
         if (avail > mMaxHeaderBytes)
         {
            return fail("header section too large", reason);
         }
         return NeedMore;
      }

      HeaderFieldValue startLine;
      std::size_t bodyOffset = 0;
      LengthScan lengths;
      Data why;
      const HeaderScanner::Result r =
         HeaderScanner::scan(p, avail, startLine, bodyOffset, &onHeader, &lengths, &why);
      if (r == HeaderScanner::Incomplete)
      {
         if (avail > mMaxHeaderBytes)
         {
            return fail("header section too large", reason);
         }
         return NeedMore;
      }
      if (r == HeaderScanner::Bad)
      {
         return fail(why.c_str(), reason);
      }
      if (bodyOffset > mMaxHeaderBytes)
      {
         return fail("header section too large", reason);
      }
      if (lengths.bad)
      {
         return fail("bad Content-Length", reason);
      }
      if (lengths.conflict)
      {
         return fail("conflicting Content-Length values", reason);
      }
      if (lengths.count == 0)
      {
         return fail("no Content-Length on a stream", reason);
      }
      if (lengths.length > mMaxBodyBytes)
      {
         return fail("body too large", reason);
      }
      const std::size_t total = bodyOffset + lengths.length;
      if (avail < total)
      {
         mPendingTotal = total;
         return NeedMore;
      }
      Data bad;
      msg.reset(SipMessage::make(p, total, true, &bad));
      consume(total);
      if (!msg)
      {
         if (reason)
         {
            *reason = bad;
         }
         InfoLog(<< "dropping unreadable message from a stream: " << bad);
         return BadMessage;
      }
      return Message;
   }
}

} // namespace resip
