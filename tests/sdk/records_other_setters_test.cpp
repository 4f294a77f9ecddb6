// Setters of the initialisation, destination, video, subscription and
// message records, and every setter's behaviour without a record.
#include "records_test_support.h"

#include "tovrin/TovrinRecords.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using records_test::keep;
using records_test::LogCapture;

namespace
{

// One setter call on a fresh record and what must then be true of it; the
// record's other fields must keep their defaults.
template <typename Record>
struct Step
{
   const char* title;
   // May make several calls, as the null steps do: they store "x" first so that there is something
   // to empty.
   std::function<void(Record*)> apply;
   // Often also looks at a neighbouring field of the same type, to catch a setter that writes the
   // wrong one.
   std::function<bool(const Record&)> check;
};

// Builds a new record for every step, so steps do not affect each other and can be added or
// reordered freely. The title names the failing step.
template <typename Record>
void
runSteps(Record* (*build)(void), const std::vector<Step<Record>>& steps)
{
   for (const Step<Record>& step : steps)
   {
      SCOPED_TRACE(step.title);
      // keep takes ownership, so the record is freed at the end of each pass, also when a check
      // fails.
      auto record = keep(build());
      step.apply(record.get());
      EXPECT_TRUE(step.check(*record));
   }
}

} // namespace

TEST(RecordsOtherSetters, InitialisationRecord)
{
   // The two log levels are checked against each other: setting the file level to NoLog must leave
   // the other at Info, and the reverse. Switches are set to the opposite of their default, as
   // storing the default would prove nothing.
   runSteps<IniData>(
      Ini_GetDefault,
      {
         {"home folder", [](IniData* r) { Ini_SetHomeFolder(r, "/tmp/home"); },
          [](const IniData& r) { return r.homeFolder == "/tmp/home" && r.brandName.empty(); }},
         {"home folder null", [](IniData* r) { Ini_SetHomeFolder(r, "x"), Ini_SetHomeFolder(r, nullptr); },
          [](const IniData& r) { return r.homeFolder.empty(); }},
         {"brand name", [](IniData* r) { Ini_SetBrandName(r, "Acme Phone"); },
          [](const IniData& r) { return r.brandName == "Acme Phone" && r.homeFolder.empty(); }},
         {"brand name null", [](IniData* r) { Ini_SetBrandName(r, "x"), Ini_SetBrandName(r, nullptr); },
          [](const IniData& r) { return r.brandName.empty(); }},
         {"file level", [](IniData* r) { Ini_SetLogLevelFile(r, LogLevel_NoLog); },
          [](const IniData& r) { return r.logLevelFile == LogLevel_NoLog && r.logLevelIde == LogLevel_Info; }},
         {"console level", [](IniData* r) { Ini_SetLogLevelIde(r, LogLevel_Stack); },
          [](const IniData& r) { return r.logLevelIde == LogLevel_Stack && r.logLevelFile == LogLevel_Info; }},
         {"tls verify", [](IniData* r) { Ini_SetTlsVerifyServer(r, false); },
          [](const IniData& r) { return !r.tlsVerifyServer; }},
         {"single call", [](IniData* r) { Ini_SetSingleCallMode(r, true); },
          [](const IniData& r) { return r.singleCallMode; }},
         {"share udp", [](IniData* r) { Ini_SetShareUdpTransport(r, false); },
          [](const IniData& r) { return !r.shareUdpTransport && r.tlsVerifyServer; }},
         {"external ringer", [](IniData* r) { Ini_SetUseExternalRinger(r, true); },
          [](const IniData& r) { return r.useExternalRinger && !r.singleCallMode; }},
         {"crash dump", [](IniData* r) { Ini_SetDmpOnUnhandledExc(r, false); },
          [](const IniData& r) { return !r.dmpOnUnhandledExc && r.shareUdpTransport; }},
         {"rtp start port", [](IniData* r) { Ini_SetRtpStartPort(r, 65535); },
          [](const IniData& r) { return r.rtpStartPort == 65535; }},
      });
}

// Five calls leave three entries: the repeated address is stored once and null adds nothing.
TEST(RecordsOtherSetters, DnsServersFormAnOrderedSet)
{
   auto ini = keep(Ini_GetDefault());
   Ini_AddDnsServer(ini.get(), "192.0.2.53");
   Ini_AddDnsServer(ini.get(), "192.0.2.53");
   Ini_AddDnsServer(ini.get(), nullptr);
   Ini_AddDnsServer(ini.get(), "2001:db8::53");
   Ini_AddDnsServer(ini.get(), "198.51.100.1");
   const std::set<std::string> expected = {"192.0.2.53", "198.51.100.1", "2001:db8::53"};
   EXPECT_EQ(ini->dnsServers, expected);
   EXPECT_EQ(*ini->dnsServers.begin(), "192.0.2.53");
}

TEST(RecordsOtherSetters, DestinationRecord)
{
   // Setters store what they are given. The account id 4000000000 must arrive whole although it
   // exceeds the signed 32-bit range, and the extension also takes a full SIP address.
   runSteps<DestData>(
      Dest_GetDefault,
      {
         {"extension", [](DestData* r) { Dest_SetExtension(r, "sip:bob@example.org"); },
          [](const DestData& r) { return r.toExt == "sip:bob@example.org" && r.displName.empty(); }},
         {"extension null", [](DestData* r) { Dest_SetExtension(r, "x"), Dest_SetExtension(r, nullptr); },
          [](const DestData& r) { return r.toExt.empty(); }},
         {"account", [](DestData* r) { Dest_SetAccountId(r, 4000000000u); },
          [](const DestData& r) { return r.fromAccId == 4000000000u; }},
         {"video", [](DestData* r) { Dest_SetVideoCall(r, true); }, [](const DestData& r) { return r.withVideo; }},
         // The raise to 5 s belongs to the call operation, not the setter.
         {"timeout", [](DestData* r) { Dest_SetInviteTimeout(r, 2); },
          [](const DestData& r) { return r.inviteTimeoutSec == 2; }},
         {"display name", [](DestData* r) { Dest_SetDisplayName(r, "Alice"); },
          [](const DestData& r) { return r.displName == "Alice" && r.toExt.empty(); }},
         {"display name null", [](DestData* r) { Dest_SetDisplayName(r, "x"), Dest_SetDisplayName(r, nullptr); },
          [](const DestData& r) { return r.displName.empty(); }},
         {"headers",
          [](DestData* r) {
             // Six calls leave one entry. The second replaces the value of the first, and the
             // other four lack a name or a value, whether empty or null, and are dropped.
             Dest_AddXHeader(r, "X-A", "1");
             Dest_AddXHeader(r, "X-A", "2");
             Dest_AddXHeader(r, "X-B", "");
             Dest_AddXHeader(r, nullptr, "3");
             Dest_AddXHeader(r, "", "4");
             Dest_AddXHeader(r, "X-C", nullptr);
          },
          [](const DestData& r) { return r.xheaders == Tovrin::TextMap{{"X-A", "2"}}; }},
      });
}

// The four number fields share one type, so a setter wired to the wrong field would compile; each
// case therefore looks at the marks of all four.
TEST(RecordsOtherSetters, VideoRecordRaisesOnlyTheSetFlag)
{
   using Field = Tovrin::Optional<int32_t> VideoData::*;
   struct Case
   {
      const char* title;
      void (*set)(VideoData*, int32_t);
      // Both the field whose value is read back and the one whose mark is expected in the loop
      // over all.
      Field field;
   };
   const Case cases[] = {
      {"bitrate", Vdo_SetBitrate, &VideoData::bitrateKbps},
      {"width", Vdo_SetWidth, &VideoData::width},
      {"height", Vdo_SetHeight, &VideoData::height},
      {"framerate", Vdo_SetFramerate, &VideoData::framerateFps},
   };
   // A new number field has to be added here as well as to the cases, or a stray write to it goes
   // unnoticed.
   const Field all[] = {&VideoData::bitrateKbps, &VideoData::width, &VideoData::height, &VideoData::framerateFps};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.title);
      auto vdo = keep(Vdo_GetDefault());
      // A negative size or rate makes no sense, but the setter does not check the range and must
      // store it unchanged.
      c.set(vdo.get(), -7);
      EXPECT_EQ((vdo.get()->*c.field).value, -7);
      for (Field other : all)
      {
         // Expects true for exactly one field: after Vdo_SetWidth the width is marked, while
         // bitrate, height and framerate are not.
         EXPECT_EQ((vdo.get()->*other).isSet, other == c.field);
      }
      EXPECT_FALSE(vdo->noCameraImgPath.isSet);
   }

   // The image path is a text, so it does not fit the table and is tested by itself.
   auto vdo = keep(Vdo_GetDefault());
   Vdo_SetNoCameraImgPath(vdo.get(), "/img/none.png");
   EXPECT_EQ(vdo->noCameraImgPath.value, "/img/none.png");
   EXPECT_TRUE(vdo->noCameraImgPath.isSet);
   Vdo_SetNoCameraImgPath(vdo.get(), nullptr);
   EXPECT_EQ(vdo->noCameraImgPath.value, "");
   // Null empties the path but leaves it marked as set, which keeps it distinct from a path that
   // was never given.
   EXPECT_TRUE(vdo->noCameraImgPath.isSet);
   for (Field other : all)
   {
      EXPECT_FALSE((vdo.get()->*other).isSet);
   }
}

TEST(RecordsOtherSetters, SubscriptionAndMessageRecords)
{
   // The event type and MIME subtype are checked against each other because both are plain texts
   // and easily swapped. An expiry of 0 is stored as it is, not replaced by the default of 3000.
   runSteps<SubscrData>(
      Subscr_GetDefault,
      {
         {"extension", [](SubscrData* r) { Subscr_SetExtension(r, "200"); },
          [](const SubscrData& r) { return r.toExt == "200" && r.eventType.empty(); }},
         {"extension null", [](SubscrData* r) { Subscr_SetExtension(r, "x"), Subscr_SetExtension(r, nullptr); },
          [](const SubscrData& r) { return r.toExt.empty(); }},
         {"account", [](SubscrData* r) { Subscr_SetAccountId(r, 9); },
          [](const SubscrData& r) { return r.fromAccId == 9; }},
         {"event", [](SubscrData* r) { Subscr_SetEventType(r, "presence"); },
          [](const SubscrData& r) { return r.eventType == "presence" && r.mimeSubtype.empty(); }},
         {"event null", [](SubscrData* r) { Subscr_SetEventType(r, "x"), Subscr_SetEventType(r, nullptr); },
          [](const SubscrData& r) { return r.eventType.empty(); }},
         {"mime", [](SubscrData* r) { Subscr_SetMimeSubtype(r, "pidf+xml"); },
          [](const SubscrData& r) { return r.mimeSubtype == "pidf+xml" && r.eventType.empty(); }},
         {"mime null", [](SubscrData* r) { Subscr_SetMimeSubtype(r, "x"), Subscr_SetMimeSubtype(r, nullptr); },
          [](const SubscrData& r) { return r.mimeSubtype.empty(); }},
         {"expiry", [](SubscrData* r) { Subscr_SetExpireTime(r, 0); },
          [](const SubscrData& r) { return r.expireTime == 0; }},
      });

   // The line break inside the body must come through unchanged, and the body and the extension
   // must not end up in each other's field.
   runSteps<MsgData>(
      Msg_GetDefault,
      {
         {"extension", [](MsgData* r) { Msg_SetExtension(r, "bob"); },
          [](const MsgData& r) { return r.toExt == "bob" && r.body.empty(); }},
         {"extension null", [](MsgData* r) { Msg_SetExtension(r, "x"), Msg_SetExtension(r, nullptr); },
          [](const MsgData& r) { return r.toExt.empty(); }},
         {"account", [](MsgData* r) { Msg_SetAccountId(r, 3); }, [](const MsgData& r) { return r.fromAccId == 3; }},
         {"body", [](MsgData* r) { Msg_SetBody(r, "hello\r\nworld"); },
          [](const MsgData& r) { return r.body == "hello\r\nworld" && r.toExt.empty(); }},
         {"body null", [](MsgData* r) { Msg_SetBody(r, "x"), Msg_SetBody(r, nullptr); },
          [](const MsgData& r) { return r.body.empty(); }},
      });
}

// Every setter called here gets null in place of the record and has to return without touching it.
TEST(RecordsOtherSetters, SettersWithoutARecordOnlyLog)
{
   // Opened at Warning, so the missing-record messages must be visible at that level.
   LogCapture log(Tovrin::LogLevel::Warning);
   Ini_SetHomeFolder(nullptr, "x");
   Ini_SetLogLevelFile(nullptr, LogLevel_Debug);
   Ini_AddDnsServer(nullptr, "192.0.2.1");
   Acc_SetSipServer(nullptr, "x");
   Acc_SetTranspProtocol(nullptr, 1);
   // 9 is not a defined mode either, so this call has two things wrong with it; the last check of
   // the test shows which one is noticed first.
   Acc_SetSecureMediaMode(nullptr, 9);
   Acc_AddXHeader(nullptr, "X-A", "1");
   Acc_AddAudioCodec(nullptr, CodecId_Opus);
   Acc_ResetVideoCodecs(nullptr);
   Acc_SetKeepAliveTime(nullptr, 5);
   Dest_SetExtension(nullptr, "x");
   Dest_AddXHeader(nullptr, "X-A", "1");
   Vdo_SetWidth(nullptr, 1);
   Vdo_SetNoCameraImgPath(nullptr, "x");
   Subscr_SetEventType(nullptr, "x");
   Subscr_SetExpireTime(nullptr, 1);
   Msg_SetBody(nullptr, "x");
   Msg_SetAccountId(nullptr, 1);

   const std::string text = log.text();
   // Ten of the eighteen calls are looked up by name, at least one for each of the six record
   // types. The other calls only have to return.
   for (const char* setter : {"Ini_SetHomeFolder", "Ini_AddDnsServer", "Acc_SetSipServer", "Acc_SetTranspProtocol",
                              "Acc_AddXHeader", "Acc_ResetVideoCodecs", "Dest_AddXHeader", "Vdo_SetWidth",
                              "Subscr_SetExpireTime", "Msg_SetBody"})
   {
      // The message starts with the setter's own name, which tells a caller which call went wrong.
      EXPECT_NE(text.find(std::string(setter) + ": no record given"), std::string::npos) << setter;
   }
   // The record is tested before the value, so the bad mode 9 must leave no message of its own.
   EXPECT_EQ(text.find("Bad 'SecureMediaMode'"), std::string::npos) << "no record: nothing to validate";
}
