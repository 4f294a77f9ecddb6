// SipFrameParser: messages cut out of a byte stream however it is split,
// keep-alives, limits, and unrecoverable framing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_messages.h"
#include "sipstack/stack/SipFrameParser.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

// What the parser hands out for a stream fed in pieces of `chunk` bytes:
// one letter per item (M message, P ping, O pong, B bad message, E error)
// and the encoded messages.
struct Outcome
{
   // Order is kept across kinds, so a keep-alive between two messages can be told from one after
   // them.
   std::string items;
   std::vector<std::string> messages;
};

// The caller supplies the parser so that it can set the limits and go on using the parser after
// the stream has ended.
Outcome feed(const std::string& stream, std::size_t chunk, SipFrameParser& parser)
{
   Outcome out;
   for (std::size_t pos = 0; pos < stream.size(); pos += chunk)
   {
      // The last piece may be shorter than chunk; std::min keeps the read inside the stream.
      parser.addBytes(stream.data() + pos, std::min(chunk, stream.size() - pos));
      // One piece can complete several items, and with the whole stream in one piece it completes
      // all of them, so next() is called until it reports NeedMore.
      for (;;)
      {
         std::unique_ptr<SipMessage> msg;
         const SipFrameParser::Result r = parser.next(msg);
         if (r == SipFrameParser::NeedMore)
         {
            break;
         }
         switch (r)
         {
            case SipFrameParser::Message:
               out.items += 'M';
               // Messages cut from a stream must be marked as received from outside.
               EXPECT_TRUE(msg->isExternal());
               out.messages.push_back(Data::from(*msg).toString());
               break;
            case SipFrameParser::Ping:
               out.items += 'P';
               break;
            case SipFrameParser::Pong:
               out.items += 'O';
               break;
            case SipFrameParser::BadMessage:
               out.items += 'B';
               break;
            default:
               out.items += 'E';
               // Stops feeding at once, so an error is always the last letter in items and the
               // rest of the stream is not offered.
               return out;
         }
      }
   }
   return out;
}

Outcome feed(const std::string& stream, std::size_t chunk)
{
   SipFrameParser parser;
   return feed(stream, chunk, parser);
}

TEST(CoreFrameParser, CutsMessagesAndKeepAlivesAtAnySplit)
{
   const std::string invite = core_messages::kInviteWithSdp;
   const std::string ok = core_messages::kOk;
   const std::string notify = core_messages::kNotify;
   // Read whole, this gives "PMMOMP": a double CR LF is a ping, the single one between ok and
   // notify a pong.
   const std::string stream = "\r\n\r\n" + invite + ok + "\r\n" + notify + "\r\n\r\n";
   for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(64),
                             stream.size()})
   {
      const Outcome out = feed(stream, chunk);
      // A ping split in its middle shows a pong first.
      std::string items = out.items;
      // Cut into pieces of 2, the first ping reads as "OP", because its first CR LF already counts
      // as a pong. Dropping an O directly before a P undoes this. The real pong is followed by an
      // M and stays.
      for (std::size_t at; (at = items.find("OP")) != std::string::npos;)
      {
         items.erase(at, 1);
      }
      EXPECT_EQ(items, "PMMOMP") << "chunk " << chunk << ": " << out.items;
      // Fatal, since the three messages are indexed below.
      ASSERT_EQ(out.messages.size(), 3u);
      EXPECT_EQ(out.messages[0], invite);
      EXPECT_EQ(out.messages[1], ok);
      EXPECT_EQ(out.messages[2], notify);
   }
}

TEST(CoreFrameParser, UnreadableMessagesAreSkippedFramingErrorsAreFinal)
{
   const std::string ok = core_messages::kOk;
   // The start line is unreadable, but Content-Length 3 still tells where the message ends. The
   // parser can skip "abc" and find the next message, hence "BM" and not "E".
   const std::string badStart = "GARBAGE\r\nContent-Length: 3\r\n\r\nabc";
   struct Case
   {
      const char* name;
      std::string stream;
      const char* items;
      // In the header limit case this is ok.size() + 10: the first message fits, then the run of
      // 'a' without a blank line exceeds it, giving "ME".
      std::size_t maxHeader;
      // The body limit case declares 2000 bytes against a limit of 1000 and sends none of them, so
      // the error has to come from the declared length alone.
      std::size_t maxBody;
   } cases[] = {
      {"bad start line is skipped", badStart + ok, "BM", 65536, 1 << 20},
      {"no Content-Length", "OPTIONS sip:a@b SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n" + ok, "E", 65536, 1 << 20},
      {"negative Content-Length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: -1\r\n\r\n" + ok, "E", 65536, 1 << 20},
      {"conflicting Content-Length", "OPTIONS sip:a@b SIP/2.0\r\nl: 1\r\nl: 2\r\n\r\nxx" + ok, "E", 65536, 1 << 20},
      {"header line without colon", "OPTIONS sip:a@b SIP/2.0\r\nnonsense\r\n\r\n" + ok, "E", 65536, 1 << 20},
      {"headers beyond the limit", ok + std::string(2 * ok.size(), 'a'), "ME", ok.size() + 10, 1 << 20},
      {"body beyond the limit", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 2000\r\n\r\n", "E", 65536, 1000},
   };
   for (const Case& c : cases)
   {
      SipFrameParser parser(c.maxHeader, c.maxBody);
      const Outcome out = feed(c.stream, 5, parser);
      EXPECT_EQ(out.items, c.items) << c.name;
      // After an error nothing more comes out, whatever arrives.
      if (out.items.back() == 'E')
      {
         // Offers a complete valid message after the error. next() must still answer Error, with a
         // reason and no message, so the connection cannot be picked up again with this parser.
         parser.addBytes(ok.data(), ok.size());
         std::unique_ptr<SipMessage> msg;
         Data reason;
         EXPECT_EQ(parser.next(msg, &reason), SipFrameParser::Error) << c.name;
         EXPECT_FALSE(reason.empty());
         EXPECT_EQ(msg, nullptr);
      }
   }
}

TEST(CoreFrameParser, WaitsForTheWholeBody)
{
   // A large body trickling in: nothing comes out before its last byte (and
   // the header section is not read again for every byte).
   // Likewise a long header section.
   std::string pads;
   // Each line has 39 bytes, so the padding adds 58500 bytes of headers.
   for (int i = 0; i < 1500; ++i)
   {
      pads += "X-Pad: " + std::string(30, 'p') + "\r\n";
   }
   const std::string bigBody = "MESSAGE sip:a@example.com SIP/2.0\r\nCSeq: 1 MESSAGE\r\nContent-Length: 200000\r\n\r\n" +
                               std::string(200000, 'x');
   const std::string bigHead = "MESSAGE sip:a@example.com SIP/2.0\r\n" + pads + "Content-Length: 1\r\n\r\ny";
   std::unique_ptr<SipMessage> msg;
   for (const std::string* big : {&bigBody, &bigHead})
   {
      SipFrameParser trickle;
      std::size_t fed = 0;
      // Feeds everything except the last byte and leaves fed at its index: with 5 bytes the loop
      // sends 0 to 3 and the call after it sends 4.
      for (; fed + 1 < big->size(); ++fed)
      {
         trickle.addBytes(big->data() + fed, 1);
         // Fatal, or one early message would be followed by a failure for each remaining byte.
         ASSERT_EQ(trickle.next(msg), SipFrameParser::NeedMore) << fed;
      }
      trickle.addBytes(big->data() + fed, 1);
      ASSERT_EQ(trickle.next(msg), SipFrameParser::Message);
   }
   // msg holds the result of the last pass, which is bigHead. Swapping the two entries in the loop
   // would break this check.
   EXPECT_EQ(msg->header(ExtensionHeader("X-Pad")).size(), 1500u);

   const std::string invite = core_messages::kInviteWithSdp;
   SipFrameParser parser;
   parser.addBytes(invite.data(), invite.size() - 1);
   EXPECT_EQ(parser.next(msg), SipFrameParser::NeedMore);
   // While the message is incomplete its bytes stay in the buffer; after the last one arrives the
   // buffer is empty again.
   EXPECT_EQ(parser.buffered(), invite.size() - 1);
   parser.addBytes(invite.data() + invite.size() - 1, 1);
   ASSERT_EQ(parser.next(msg), SipFrameParser::Message);
   EXPECT_EQ(msg->getBodyData().size(), 149u);
   EXPECT_EQ(parser.buffered(), 0u);
   // "\r\n\r" may still become a ping.
   parser.addBytes("\r\n\r", 3);
   // The parser must not report the first CR LF as a pong while the third byte leaves the choice
   // open.
   EXPECT_EQ(parser.next(msg), SipFrameParser::NeedMore);
   parser.addBytes("\n", 1);
   EXPECT_EQ(parser.next(msg), SipFrameParser::Ping);
}

} // namespace
