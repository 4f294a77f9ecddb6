#pragma once
// Cuts a byte stream (TCP, TLS) into SIP messages. Bytes go in as they
// arrive; next() hands out one item at a time: a complete message, a
// keep-alive ("\r\n\r\n" ping, "\r\n" pong), a framed message that did not
// parse, or a fatal framing error. Every message on a stream must carry
// Content-Length; headers and bodies beyond the limits end the stream.
// A ping split between its two CRLFs comes out as Pong, then Ping.
//
// Threads: owned by one connection; the transport thread only.

#include <cstddef>
#include <memory>
#include <string>

#include "sipstack/rutil/Data.h"

namespace resip
{

class SipMessage;

class SipFrameParser
{
public:
   enum Result
   {
      NeedMore,   // nothing complete is buffered
      Message,    // msg holds the next message
      Ping,       // "\r\n\r\n": the peer wants a pong
      Pong,       // "\r\n": the answer to our ping
      BadMessage, // a framed message that did not parse; it was skipped
      Error       // the stream cannot be framed any more; close it
   };

   static constexpr std::size_t kDefaultMaxHeaderBytes = 64 * 1024;
   static constexpr std::size_t kDefaultMaxBodyBytes = 10 * 1024 * 1024;

   explicit SipFrameParser(std::size_t maxHeaderBytes = kDefaultMaxHeaderBytes,
                           std::size_t maxBodyBytes = kDefaultMaxBodyBytes);

   void addBytes(const char* bytes, std::size_t length);
   // reason (when given) says why for BadMessage and Error. After Error
   // every call returns Error.
   Result next(std::unique_ptr<SipMessage>& msg, Data* reason = nullptr);
   // Bytes received and not yet handed out.
   std::size_t buffered() const noexcept { return mBuffer.size() - mStart; }

private:
   Result fail(const char* why, Data* reason);
   bool headerEndMayBeIn(const char* p, std::size_t avail);
   void consume(std::size_t n);

   std::string mBuffer;
   std::size_t mStart = 0;
   std::size_t mMaxHeaderBytes;
   std::size_t mMaxBodyBytes;
   bool mFailed = false;
   // The last item was a CRLF that ended the buffer: half a ping, perhaps.
   bool mLonePong = false;
   // Work already done on the message at mStart, so that bytes trickling
   // in one at a time are not scanned again and again: the offset up to
   // which no end of the header section was found, and the whole length of
   // the message once its header section was read (0: not known yet).
   std::size_t mSearched = 0;
   std::size_t mPendingTotal = 0;
   Data mFailure;
};

} // namespace resip
