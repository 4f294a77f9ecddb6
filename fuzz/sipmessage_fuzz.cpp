// Fuzz target: SipMessage::make on arbitrary bytes, then every header read
// through its category, the message encoded, copied, edited and framed again
// as a stream. Any crash, sanitizer report or broken invariant is a fault.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "sipstack/stack/SipFrameParser.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

using namespace resip;

namespace
{

template <class Tag>
void readHeader(const SipMessage& msg, const Tag& tag)
{
   if (!msg.exists(tag))
   {
      return;
   }
   try
   {
      if constexpr (Tag::isMulti)
      {
         for (const auto& v : msg.header(tag))
         {
            v.checkParsed();
         }
      }
      else
      {
         msg.header(tag).checkParsed();
      }
   }
   catch (const BaseException&)
   {
   }
}

template <class Tag>
void touchHeader(SipMessage& msg, const Tag& tag)
{
   if (!msg.exists(tag))
   {
      return;
   }
   try
   {
      if constexpr (Tag::isMulti)
      {
         for (auto& v : msg.header(tag))
         {
            v.param(ExtensionParameter("fz"));
         }
      }
      else
      {
         msg.header(tag).param(ExtensionParameter("fz"));
      }
   }
   catch (const BaseException&)
   {
   }
}

void fail(const char* what)
{
   std::fprintf(stderr, "invariant broken: %s\n", what);
   std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
   Log::gLevel = 6;
   const char* bytes = reinterpret_cast<const char*>(data);
   Data reason;
   std::unique_ptr<SipMessage> msg(SipMessage::make(bytes, size, true, &reason));
   if (msg)
   {
      const SipMessage& m = *msg;
#define RESIP_FUZZ_READ(tag_, cat_, type_, multi_) readHeader(m, tag_);
      RESIP_HEADER_TAGS(RESIP_FUZZ_READ)
#undef RESIP_FUZZ_READ
      try
      {
         m.parseAllHeaders();
      }
      catch (const BaseException&)
      {
      }
      (void)m.method();
      (void)m.getTransactionId();
      try
      {
         (void)m.getContents();
      }
      catch (const BaseException&)
      {
      }
      std::ostringstream brief;
      brief << m.brief();

      // What we write must frame again and write the same way.
      const Data once = Data::from(m);
      std::unique_ptr<SipMessage> again(SipMessage::make(once.data(), once.size(), true, nullptr));
      if (!again)
      {
         fail("an encoded message does not frame again");
      }
      if (Data::from(*again) != once)
      {
         fail("encoding is not stable");
      }

      // Edited copies: the parsed values are written instead of the raw ones.
      std::unique_ptr<SipMessage> copy(m.clone());
      if (Data::from(*copy) != once)
      {
         fail("a copy encodes differently");
      }
#define RESIP_FUZZ_TOUCH(tag_, cat_, type_, multi_) touchHeader(*copy, tag_);
      RESIP_HEADER_TAGS(RESIP_FUZZ_TOUCH)
#undef RESIP_FUZZ_TOUCH
      copy->addHeaderValue("X-Fuzz", Data(bytes, size < 16 ? size : 16));
      const Data edited = Data::from(*copy);
      std::unique_ptr<SipMessage> reread(SipMessage::make(edited.data(), edited.size(), true, nullptr));
      (void)reread;
   }

   // The same bytes as a stream, split in two.
   SipFrameParser parser(4096, 65536);
   parser.addBytes(bytes, size / 2);
   std::unique_ptr<SipMessage> out;
   int guard = 0;
   for (int round = 0; round < 2; ++round)
   {
      SipFrameParser::Result r;
      while ((r = parser.next(out)) != SipFrameParser::NeedMore && r != SipFrameParser::Error)
      {
         if (++guard > 100000)
         {
            fail("the stream framer does not advance");
         }
      }
      parser.addBytes(bytes + size / 2, size - size / 2);
   }
   return 0;
}
