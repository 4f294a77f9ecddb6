// Received DTMF INFO bodies: keys, durations, hook flash, tolerated layouts
// and the bodies that must be refused.

#include <gtest/gtest.h>

#include <memory>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/DtmfPayloadContents.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

std::unique_ptr<DtmfPayloadContents> received(const char* body, const Mime& type = DtmfPayloadContents::getStaticType())
{
   std::unique_ptr<Contents> c(Contents::createContents(type, Data(body)));
   auto* dtmf = dynamic_cast<DtmfPayloadContents*>(c.get());
   if (!dtmf)
   {
      return nullptr;
   }
   c.release();
   return std::unique_ptr<DtmfPayloadContents>(dtmf);
}

struct GoodCase
{
   const char* body;
   char button;
   int duration;
   bool hookFlash;
};

const GoodCase kGood[] = {
   {"Signal=5\r\nDuration=160\r\n", '5', 160, false},
   {"Signal=#\r\nDuration=200\r\n", '#', 200, false},
   {"Signal=*\nDuration=90\n", '*', 90, false},                 // LF line ends
   {"Signal = 7 \r\n Duration =  250\r\n", '7', 250, false},    // blanks around '='
   {"signal=a\r\nDURATION=100", 'A', 100, false},              // any case, last line unended
   {"Duration=120\r\nSignal=0\r\n", '0', 120, false},           // either order
   {"\r\nSignal=D\r\n\r\nDuration=80\r\n\r\n", 'D', 80, false}, // blank lines
   {"Signal=9\r\n", '9', 0, false},                             // no duration
   {"Signal=3\r\nDuration=100\r\nVolume=10\r\n", '3', 100, false}, // unknown line skipped
   {"Signal=hf\r\n", DtmfPayloadContents::DtmfPayload::HookFlashButton, 0, true},
   {"Signal=HF\r\nDuration=500\r\n", DtmfPayloadContents::DtmfPayload::HookFlashButton, 500, true},
};

} // namespace

TEST(DtmfPayloadContents, ReadsKeysDurationsAndHookFlash)
{
   for (const auto& c : kGood)
   {
      SCOPED_TRACE(c.body);
      auto dtmf = received(c.body);
      ASSERT_NE(dtmf, nullptr);
      const auto& payload = static_cast<const DtmfPayloadContents&>(*dtmf).getDtmfPayload();
      EXPECT_EQ(payload.getButton(), c.button);
      EXPECT_EQ(payload.getDuration(), c.duration);
      EXPECT_EQ(payload.isHookFlash(), c.hookFlash);
      // Unchanged bodies still encode their original bytes.
      EXPECT_EQ(dtmf->getBodyData(), Data(c.body));
   }
}

TEST(DtmfPayloadContents, HookFlashBodyOfItsOwnTypeIsReadToo)
{
   auto flash = received("Signal=hf\r\n", Mime("application", "hook-flash"));
   ASSERT_NE(flash, nullptr);
   EXPECT_TRUE(static_cast<const DtmfPayloadContents&>(*flash).getDtmfPayload().isHookFlash());
   EXPECT_EQ(flash->getType().subType(), Data("hook-flash"));
}

TEST(DtmfPayloadContents, RefusesUnreadableBodies)
{
   const char* const bad[] = {
      "",                                   // nothing at all
      "\r\n\r\n",                           // only blank lines
      "Duration=160\r\n",                   // no signal
      "Signal=\r\nDuration=160\r\n",        // empty signal
      "Signal=55\r\nDuration=160\r\n",      // two keys
      "Signal=flash\r\n",                   // unknown word
      "Signal=5\r\nDuration=abc\r\n",       // duration not a number
      "Signal=5\r\nDuration=-5\r\n",        // negative duration
      "Signal=5\r\nDuration=\r\n",          // empty duration
      "Signal=5\r\nDuration=99999999999\r\n", // does not fit an int
      "Signal=5\r\nSignal=6\r\n",           // two signals
      "Signal=5\r\nDuration=1\r\nDuration=2\r\n",
      "Signal 5\r\n",                       // no '='
      "Signal=\x01\r\n",                    // control character
   };
   for (const char* body : bad)
   {
      SCOPED_TRACE(testing::PrintToString(body));
      auto dtmf = received(body);
      ASSERT_NE(dtmf, nullptr);
      EXPECT_FALSE(dtmf->isWellFormed());
      EXPECT_THROW(static_cast<const DtmfPayloadContents&>(*dtmf).getDtmfPayload(), ParseException);
      EXPECT_EQ(dtmf->getBodyData(), Data(body));
   }
}

TEST(DtmfPayloadContents, OutgoingBodiesAreGenericAndSentAsFormatted)
{
   // What a sender builds for an INFO: its own text, unchanged on the wire,
   // and read back as the same key by a receiver.
   const GenericContents key(Data("Signal=5\r\nDuration=200\r\n"), DtmfPayloadContents::getStaticType());
   EXPECT_EQ(key.getBodyData(), Data("Signal=5\r\nDuration=200\r\n"));
   auto back = received(key.getBodyData().c_str());
   ASSERT_NE(back, nullptr);
   const auto& payload = static_cast<const DtmfPayloadContents&>(*back).getDtmfPayload();
   EXPECT_EQ(payload.getButton(), '5');
   EXPECT_EQ(payload.getDuration(), 200);

   // An edited payload is written from its fields.
   auto edited = received("Signal = 7\nDuration= 40\n");
   ASSERT_NE(edited, nullptr);
   edited->getDtmfPayload();
   EXPECT_EQ(edited->getBodyData(), Data("Signal=7\r\nDuration=40\r\n"));
   auto flash = received("signal=HF");
   ASSERT_NE(flash, nullptr);
   flash->getDtmfPayload();
   EXPECT_EQ(flash->getBodyData(), Data("Signal=hf\r\n"));
}

TEST(DtmfPayloadContents, InfoSentWithAGenericBodyArrivesAsAPayload)
{
   const Data info = "INFO sip:bob@192.0.2.2 SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKinfo1\r\n"
                     "From: <sip:alice@example.com>;tag=a1\r\n"
                     "To: <sip:bob@example.com>;tag=b1\r\n"
                     "Call-ID: info-1@192.0.2.1\r\n"
                     "CSeq: 5 INFO\r\n"
                     "Content-Length: 0\r\n"
                     "\r\n";
   std::unique_ptr<SipMessage> sent(SipMessage::make(info));
   ASSERT_NE(sent, nullptr);
   sent->setContents(std::make_unique<GenericContents>(Data("Signal=#\r\nDuration=250\r\n"),
                                                       DtmfPayloadContents::getStaticType()));
   // The sender's own object stays generic.
   EXPECT_NE(dynamic_cast<GenericContents*>(sent->getContents()), nullptr);

   std::unique_ptr<SipMessage> got(SipMessage::make(Data::from(*sent)));
   ASSERT_NE(got, nullptr);
   auto* dtmf = dynamic_cast<DtmfPayloadContents*>(got->getContents());
   ASSERT_NE(dtmf, nullptr);
   const auto& payload = static_cast<const DtmfPayloadContents*>(dtmf)->getDtmfPayload();
   EXPECT_EQ(payload.getButton(), '#');
   EXPECT_EQ(payload.getDuration(), 250);
   EXPECT_EQ(got->getBodyData(), Data("Signal=#\r\nDuration=250\r\n"));
}
