// What each builder hands out before any setter runs.
#include "records_test_support.h"

#include "tovrin/TovrinRecords.h"

using records_test::keep;
using records_test::raisedAccountFlags;

// Every account field has a value and a separate mark for having been set. Defaults are readable
// in the value while the mark stays down, so a reader can tell a default from a choice.
TEST(RecordsDefaults, AccountHasDefaultValuesAndNoFlagSet)
{
   auto acc = keep(Acc_GetDefault());
   // Fatal, because the checks that follow dereference the record.
   ASSERT_NE(acc, nullptr);

   EXPECT_TRUE(raisedAccountFlags(*acc).empty());

   // Pointers keep the strings from being copied into the list; the record outlives the loop, so
   // they stay valid.
   for (const std::string* text :
        {&acc->sipServer.value, &acc->sipExtension.value, &acc->sipAuthId.value, &acc->sipPassword.value,
         &acc->sipProxy.value, &acc->stunServer.value, &acc->turnServer.value, &acc->turnUser.value,
         &acc->turnPassword.value, &acc->userAgent.value, &acc->displName.value, &acc->instanceId.value,
         &acc->ringTonePath.value, &acc->tlsCaCertPath.value, &acc->transpBindAddr.value})
   {
      EXPECT_TRUE(text->empty()) << *text;
   }
   EXPECT_EQ(acc->expireTime.value, 300u);
   EXPECT_EQ(acc->keepAliveTime.value, 30);
   EXPECT_EQ(acc->secureMedia.value, SecureMediaMode_Disabled);
   EXPECT_EQ(acc->transport.value, TranspProtocol_UDP);
   EXPECT_EQ(acc->port.value, 0u);
   for (bool flag : {acc->rtcpMuxEnabled.value, acc->tlsUseSipScheme.value, acc->iceEnabled.value,
                     acc->rewriteContactIp.value, acc->verifyIncomingCall.value, acc->forceSipProxy.value,
                     acc->transpPreferIPv6.value})
   {
      EXPECT_FALSE(flag);
   }
   EXPECT_TRUE(acc->xheaders.value.empty());
   EXPECT_TRUE(acc->xContactUriParams.value.empty());
   // The letters are codec ids used as characters, and their order is the order of the list.
   EXPECT_EQ(acc->aCodecs.value, "AFGH");
   EXPECT_EQ(acc->vCodecs.value, "QP");
   // Ties the letters to the named ids: 'A' is Opus, 'F' Pcmu, 'G' Pcma and 'H' TelephoneEvent. If
   // an id were renumbered, the two checks could no longer both hold.
   EXPECT_EQ(acc->aCodecs.value,
             std::string({char(CodecId_Opus), char(CodecId_Pcmu), char(CodecId_Pcma), char(CodecId_TelephoneEvent)}));
   // Likewise 'Q' is Vp8 and 'P' is H264, with Vp8 first.
   EXPECT_EQ(acc->vCodecs.value, std::string({char(CodecId_Vp8), char(CodecId_H264)}));
}

// These fields are plain values without a mark, so a default here cannot be told from the same
// value set by a caller.
TEST(RecordsDefaults, InitialisationRecord)
{
   auto ini = keep(Ini_GetDefault());
   ASSERT_NE(ini, nullptr);
   EXPECT_EQ(ini->homeFolder, "");
   EXPECT_EQ(ini->brandName, "");
   EXPECT_EQ(ini->logFileName, "");
   EXPECT_EQ(ini->logLevelFile, LogLevel_Info);
   EXPECT_EQ(ini->logLevelIde, LogLevel_Info);
   // Four switches start out on: this one, alertIncomingCall, shareUdpTransport and
   // dmpOnUnhandledExc. The setter tests turn them off to see a change.
   EXPECT_TRUE(ini->tlsVerifyServer);
   EXPECT_FALSE(ini->copyCallbackStrings);
   EXPECT_FALSE(ini->singleCallMode);
   EXPECT_TRUE(ini->alertIncomingCall);
   EXPECT_FALSE(ini->alertWithEarlyMedia);
   EXPECT_TRUE(ini->shareUdpTransport);
   EXPECT_FALSE(ini->useExternalRinger);
   EXPECT_TRUE(ini->dmpOnUnhandledExc);
   EXPECT_EQ(ini->rtpStartPort, 0u);
   EXPECT_TRUE(ini->dnsServers.empty());
   EXPECT_EQ(ini->startValue1, nullptr);
   EXPECT_EQ(ini->startValue2, nullptr);
   EXPECT_EQ(ini->startValue3, nullptr);
   EXPECT_EQ(ini->startValue4, nullptr);
}

TEST(RecordsDefaults, DestinationVideoSubscriptionAndMessage)
{
   auto dest = keep(Dest_GetDefault());
   ASSERT_NE(dest, nullptr);
   EXPECT_EQ(dest->toExt, "");
   // No account is chosen yet; the subscription and message records start with 0 as well.
   EXPECT_EQ(dest->fromAccId, 0u);
   EXPECT_FALSE(dest->withVideo);
   EXPECT_EQ(dest->inviteTimeoutSec, 40u);
   EXPECT_TRUE(dest->xheaders.empty());
   EXPECT_EQ(dest->target, "");
   EXPECT_EQ(dest->displName, "");

   auto vdo = keep(Vdo_GetDefault());
   ASSERT_NE(vdo, nullptr);
   EXPECT_EQ(vdo->noCameraImgPath.value, "");
   EXPECT_EQ(vdo->bitrateKbps.value, 600);
   EXPECT_EQ(vdo->width.value, 640);
   EXPECT_EQ(vdo->height.value, 480);
   EXPECT_EQ(vdo->framerateFps.value, 15);
   // Fails if any of the five marks is up. Of the records in this test only the video one has such
   // marks.
   EXPECT_FALSE(vdo->noCameraImgPath.isSet || vdo->bitrateKbps.isSet || vdo->width.isSet || vdo->height.isSet ||
                vdo->framerateFps.isSet);

   auto subscr = keep(Subscr_GetDefault());
   ASSERT_NE(subscr, nullptr);
   EXPECT_EQ(subscr->toExt, "");
   EXPECT_EQ(subscr->fromAccId, 0u);
   EXPECT_EQ(subscr->eventType, "");
   EXPECT_EQ(subscr->mimeSubtype, "");
   EXPECT_EQ(subscr->expireTime, 3000u);
   EXPECT_EQ(subscr->target, "");

   // Same record type as the plain subscription, with the event type and MIME subtype already
   // filled in; the extension and account are still left to the caller.
   auto blf = keep(Subscr_GetBLF());
   ASSERT_NE(blf, nullptr);
   EXPECT_EQ(blf->eventType, "dialog");
   EXPECT_EQ(blf->mimeSubtype, "dialog-info+xml");
   EXPECT_EQ(blf->expireTime, 3000u);
   EXPECT_EQ(blf->toExt, "");
   EXPECT_EQ(blf->fromAccId, 0u);

   auto msg = keep(Msg_GetDefault());
   ASSERT_NE(msg, nullptr);
   EXPECT_EQ(msg->toExt, "");
   EXPECT_EQ(msg->fromAccId, 0u);
   EXPECT_EQ(msg->body, "");
   EXPECT_EQ(msg->target, "");
   EXPECT_TRUE(msg->xheaders.empty());
}

TEST(RecordsDefaults, EveryBuilderGivesANewRecord)
{
   auto first = keep(Acc_GetDefault());
   auto second = keep(Acc_GetDefault());
   // Both records are alive at this point, so equal addresses could only mean a shared object, not
   // reused memory.
   EXPECT_NE(first.get(), second.get());
   Acc_SetSipServer(first.get(), "example.org");
   // Different addresses alone would not rule out shared contents, so a write to one must stay
   // invisible in the other.
   EXPECT_EQ(second->sipServer.value, "");

   auto blf = keep(Subscr_GetBLF());
   auto plain = keep(Subscr_GetDefault());
   EXPECT_NE(blf.get(), plain.get());
}
