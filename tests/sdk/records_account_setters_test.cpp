// Account record setters: each writes its own field and raises only its own
// flag; bad enumeration values change nothing and are logged.
#include "records_test_support.h"

#include "tovrin/TovrinRecords.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using records_test::keep;
using records_test::LogCapture;
using records_test::raisedAccountFlags;

namespace
{

using Names = std::vector<std::string>;
using Text = Tovrin::Optional<std::string> AccData::*;

// One row per text setter, pairing a setter function with the member it must write, so a single
// loop can test them all.
struct TextSetter
{
   // Compared with the name that raisedAccountFlags reports, so it must match that spelling
   // exactly. It also labels a failure and forms part of the stored text.
   const char* flag;
   void (*set)(AccData*, const char*);
   // A pointer to member belongs to no particular record; the loop applies it with ->* to
   // whichever account it has just built.
   Text field;
};

// A text setter is tested only if it has a row here. Function and field names do not always match:
// Acc_SetRingToneFile, for one, must write ringTonePath.
const TextSetter kTextSetters[] = {
   {"sipServer", Acc_SetSipServer, &AccData::sipServer},
   {"sipExtension", Acc_SetSipExtension, &AccData::sipExtension},
   {"sipAuthId", Acc_SetSipAuthId, &AccData::sipAuthId},
   {"sipPassword", Acc_SetSipPassword, &AccData::sipPassword},
   {"sipProxy", Acc_SetSipProxyServer, &AccData::sipProxy},
   {"stunServer", Acc_SetStunServer, &AccData::stunServer},
   {"turnServer", Acc_SetTurnServer, &AccData::turnServer},
   {"turnUser", Acc_SetTurnUser, &AccData::turnUser},
   {"turnPassword", Acc_SetTurnPassword, &AccData::turnPassword},
   {"userAgent", Acc_SetUserAgent, &AccData::userAgent},
   {"displName", Acc_SetDisplayName, &AccData::displName},
   {"instanceId", Acc_SetInstanceId, &AccData::instanceId},
   {"ringTonePath", Acc_SetRingToneFile, &AccData::ringTonePath},
   {"tlsCaCertPath", Acc_SetTranspTlsCaCert, &AccData::tlsCaCertPath},
   {"transpBindAddr", Acc_SetTranspBindAddr, &AccData::transpBindAddr},
};

// A number or bool setter: apply stores a value that differs from the
// default, check confirms it arrived in the named field.
struct ValueSetter
{
   // May occur in more than one row: iceEnabled and expireTime each come twice, and each row runs
   // on its own record.
   const char* flag;
   // The setters take different argument types, so each lambda hides its own argument and the loop
   // sees a single signature.
   std::function<void(AccData*)> apply;
   // Looks at the value alone; the calling test compares the flags for every row.
   std::function<bool(const AccData&)> check;
};

std::vector<ValueSetter>
valueSetters()
{
   // Some values sit at the edge of a range: 4000000000 is above 2147483647, the largest signed
   // 32-bit number, and 65535 is the highest port number.
   return {
      {"expireTime", [](AccData* a) { Acc_SetExpireTime(a, 4000000000u); },
       [](const AccData& a) { return a.expireTime.value == 4000000000u; }},
      {"keepAliveTime", [](AccData* a) { Acc_SetKeepAliveTime(a, -1); },
       [](const AccData& a) { return a.keepAliveTime.value == -1; }},
      {"port", [](AccData* a) { Acc_SetTranspPort(a, 65535); }, [](const AccData& a) { return a.port.value == 65535; }},
      {"rtcpMuxEnabled", [](AccData* a) { Acc_SetRtcpMuxEnabled(a, true); },
       [](const AccData& a) { return a.rtcpMuxEnabled.value; }},
      {"tlsUseSipScheme", [](AccData* a) { Acc_SetUseSipSchemeForTls(a, true); },
       [](const AccData& a) { return a.tlsUseSipScheme.value; }},
      {"iceEnabled", [](AccData* a) { Acc_SetIceEnabled(a, true); }, [](const AccData& a) { return a.iceEnabled.value; }},
      {"rewriteContactIp", [](AccData* a) { Acc_SetRewriteContactIp(a, true); },
       [](const AccData& a) { return a.rewriteContactIp.value; }},
      {"verifyIncomingCall", [](AccData* a) { Acc_SetVerifyIncomingCall(a, true); },
       [](const AccData& a) { return a.verifyIncomingCall.value; }},
      {"forceSipProxy", [](AccData* a) { Acc_SetForceSipProxy(a, true); },
       [](const AccData& a) { return a.forceSipProxy.value; }},
      {"transpPreferIPv6", [](AccData* a) { Acc_SetTranspPreferIPv6(a, true); },
       [](const AccData& a) { return a.transpPreferIPv6.value; }},
      {"secureMedia", [](AccData* a) { Acc_SetSecureMediaMode(a, SecureMediaMode_DtlsSrtp); },
       [](const AccData& a) { return a.secureMedia.value == SecureMediaMode_DtlsSrtp; }},
      {"transport", [](AccData* a) { Acc_SetTranspProtocol(a, TranspProtocol_TLS); },
       [](const AccData& a) { return a.transport.value == TranspProtocol_TLS; }},
      // Storing the default still marks the field as set.
      {"iceEnabled", [](AccData* a) { Acc_SetIceEnabled(a, false); }, [](const AccData& a) { return !a.iceEnabled.value; }},
      {"expireTime", [](AccData* a) { Acc_SetExpireTime(a, 300); },
       [](const AccData& a) { return a.expireTime.value == 300; }},
   };
}

} // namespace

// Each setter gets two records: one for an ordinary text whose source is then overwritten, one for
// a text followed by null.
TEST(RecordsAccountSetters, TextSettersCopyTheTextAndRaiseOnlyTheirFlag)
{
   for (const TextSetter& setter : kTextSetters)
   {
      SCOPED_TRACE(setter.flag);
      auto acc = keep(Acc_GetDefault());
      // The flag name makes the text different for each row.
      std::string text = std::string("value of ") + setter.flag;
      setter.set(acc.get(), text.c_str());
      // Assigning the same length lets the string reuse its buffer, so a record that had kept only
      // the pointer would now read '#' characters.
      text.assign(text.size(), '#'); // the record holds its own copy
      // The expected text is built again because the original string no longer holds it.
      EXPECT_EQ((acc.get()->*setter.field).value, std::string("value of ") + setter.flag);
      // Comparing the whole list catches a missing flag as well as an extra one raised by the
      // wrong setter.
      EXPECT_EQ(raisedAccountFlags(*acc), Names{setter.flag});

      // A null text empties the field and still counts as set.
      auto cleared = keep(Acc_GetDefault());
      // The field starts out empty, so without this first text the check for "" would pass even if
      // the null call did nothing to the value.
      setter.set(cleared.get(), "before");
      setter.set(cleared.get(), nullptr);
      EXPECT_EQ((cleared.get()->*setter.field).value, "");
      EXPECT_EQ(raisedAccountFlags(*cleared), Names{setter.flag});
   }
}

TEST(RecordsAccountSetters, NumberAndBoolSettersStoreTheValueAndRaiseOnlyTheirFlag)
{
   // The returned vector is a temporary, but the range-for binds it and keeps it alive until the
   // loop ends.
   for (const ValueSetter& setter : valueSetters())
   {
      SCOPED_TRACE(setter.flag);
      auto acc = keep(Acc_GetDefault());
      setter.apply(acc.get());
      EXPECT_TRUE(setter.check(*acc));
      // The rows that store a default, such as false for iceEnabled, depend on this line: the
      // value check alone would pass on an untouched record.
      EXPECT_EQ(raisedAccountFlags(*acc), Names{setter.flag});
   }
}

// Both enumerations accept 0, 1 and 2. Anything else must leave value and flag as they were and
// write one recognisable log line.
TEST(RecordsAccountSetters, EnumerationSettersStoreOnlyDefinedValues)
{
   struct Case
   {
      // The enumeration's name as it appears in the log line, which is not the name of the field's
      // flag.
      const char* name;
      void (*set)(AccData*, uint8_t);
      Tovrin::Optional<uint8_t> AccData::*field;
   };
   const Case cases[] = {
      {"SecureMediaMode", Acc_SetSecureMediaMode, &AccData::secureMedia},
      {"TranspProtocol", Acc_SetTranspProtocol, &AccData::transport},
   };

   // One capture serves both enumerations, so every search below includes the name of the one
   // under test.
   LogCapture log(Tovrin::LogLevel::Error);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      for (uint8_t value : {uint8_t(0), uint8_t(1), uint8_t(2)})
      {
         auto acc = keep(Acc_GetDefault());
         c.set(acc.get(), value);
         EXPECT_EQ((acc.get()->*c.field).value, value);
         EXPECT_TRUE((acc.get()->*c.field).isSet);
      }
      // Has to run before the bad values, which log under the same prefix on purpose.
      EXPECT_EQ(log.text().find(std::string("Bad '") + c.name), std::string::npos)
         << "a defined value was logged as bad";

      // 3 is the first number past the defined ones and 255 the largest that uint8_t can hold.
      for (uint8_t bad : {uint8_t(3), uint8_t(255)})
      {
         // Set first, so that the refusal must also keep an earlier value.
         auto acc = keep(Acc_GetDefault());
         c.set(acc.get(), 1);
         c.set(acc.get(), bad);
         EXPECT_EQ((acc.get()->*c.field).value, 1);

         // The second record shows the other half of the rule: with nothing set before, a refused
         // value must not raise the flag either.
         auto fresh = keep(Acc_GetDefault());
         c.set(fresh.get(), bad);
         EXPECT_FALSE((fresh.get()->*c.field).isSet);
         EXPECT_TRUE(raisedAccountFlags(*fresh).empty());

         // std::to_string promotes the uint8_t to int and gives digits, where streaming it would
         // print a character. For 3 the line reads: Bad 'TranspProtocol' value: '3'. The newline
         // pins the end of the line.
         const std::string line = std::string("Bad '") + c.name + "' value: '" + std::to_string(bad) + "'\n";
         EXPECT_NE(log.text().find(line), std::string::npos) << "missing: " << line;
      }
   }
}

TEST(RecordsAccountSetters, BadEnumerationValueIsNotLoggedBelowTheErrorLevel)
{
   LogCapture log(Tovrin::LogLevel::Error);
   // Lowered only after the capture is in place, so the capture is listening and the level alone
   // keeps the message out.
   Tovrin::gSdkLogLevel = Tovrin::LogLevel::NoLog;
   auto acc = keep(Acc_GetDefault());
   Acc_SetTranspProtocol(acc.get(), 3);
   // The level is a global shared with other tests, so it goes back to Error before the checks.
   Tovrin::gSdkLogLevel = Tovrin::LogLevel::Error;
   EXPECT_EQ(log.text().find("Bad 'TranspProtocol'"), std::string::npos);
   // The refusal itself must not depend on logging: the value is rejected even when nothing is
   // written.
   EXPECT_FALSE(acc->transport.isSet);
}

TEST(RecordsAccountSetters, ExtraHeadersAndContactParametersNeedNameAndValue)
{
   // Arguments of one add call; either pointer may be null.
   struct Call
   {
      const char* name;
      const char* value;
   };
   struct Case
   {
      const char* title;
      // Run in order on the same record, so a later call can replace an entry or be refused beside
      // it.
      std::vector<Call> calls;
      // The map after all calls. An empty map also means that the flag must still be down.
      Tovrin::TextMap expected;
   };
   // An empty value is a refusal, not a way to delete: "1" followed by "" for X-A leaves X-A at
   // "1".
   const Case cases[] = {
      {"empty value", {{"X-A", ""}}, {}},
      {"null value", {{"X-A", nullptr}}, {}},
      {"empty name", {{"", "1"}}, {}},
      {"null name", {{nullptr, "1"}}, {}},
      {"one entry", {{"X-A", "1"}}, {{"X-A", "1"}}},
      {"same name replaces", {{"X-A", "1"}, {"X-A", "2"}}, {{"X-A", "2"}}},
      {"refused call keeps the entry", {{"X-A", "1"}, {"X-A", ""}}, {{"X-A", "1"}}},
      {"ordered by name", {{"X-B", "2"}, {"X-A", "1"}}, {{"X-A", "1"}, {"X-B", "2"}}},
   };
   struct Target
   {
      const char* flag;
      void (*add)(AccData*, const char*, const char*);
      Tovrin::Optional<Tovrin::TextMap> AccData::*field;
   };
   const Target targets[] = {
      {"xheaders", Acc_AddXHeader, &AccData::xheaders},
      {"xContactUriParams", Acc_AddXContactUriParam, &AccData::xContactUriParams},
   };

   // Both maps follow the same rule, so each of the two targets runs through all eight cases on
   // fresh records.
   for (const Target& target : targets)
   {
      for (const Case& c : cases)
      {
         SCOPED_TRACE(std::string(target.flag) + ": " + c.title);
         auto acc = keep(Acc_GetDefault());
         for (const Call& call : c.calls)
         {
            target.add(acc.get(), call.name, call.value);
         }
         EXPECT_EQ((acc.get()->*target.field).value, c.expected);
         // The flag follows whether an entry was ever written.
         EXPECT_EQ(raisedAccountFlags(*acc), c.expected.empty() ? Names{} : Names{target.flag});
      }
   }
}

// A codec list is a string with one character per codec, in the order the codecs were added.
TEST(RecordsAccountSetters, CodecListsAppendAndReset)
{
   struct Target
   {
      const char* flag;
      void (*add)(AccData*, CodecId);
      void (*reset)(AccData*);
      Tovrin::Optional<std::string> AccData::*field;
      // What the list holds in a fresh record; an add without a reset must extend it.
      const char* defaults;
   };
   const Target targets[] = {
      {"aCodecs", Acc_AddAudioCodec, Acc_ResetAudioCodecs, &AccData::aCodecs, "AFGH"},
      {"vCodecs", Acc_AddVideoCodec, Acc_ResetVideoCodecs, &AccData::vCodecs, "QP"},
   };

   for (const Target& t : targets)
   {
      SCOPED_TRACE(t.flag);
      auto reset = keep(Acc_GetDefault());
      // Reset empties the list and does not bring the defaults back, so a caller who wants only
      // certain codecs resets first and then adds them.
      t.reset(reset.get());
      EXPECT_EQ((reset.get()->*t.field).value, "");
      EXPECT_EQ(raisedAccountFlags(*reset), Names{t.flag}) << "an emptied list must count as set";
      t.add(reset.get(), CodecId_Pcmu);
      // Only the added codec is there: 'F' is the character of CodecId_Pcmu.
      EXPECT_EQ((reset.get()->*t.field).value, "F");

      // No check of the value and no removal of repeats here.
      auto appended = keep(Acc_GetDefault());
      t.add(appended.get(), CodecId_Pcmu);
      t.add(appended.get(), 0);
      t.add(appended.get(), CodecId_Pcmu);
      // For audio this is "AFGH" plus 'F', a zero byte and 'F', seven characters in all. The zero
      // byte is built by count because a "\0" literal would end at once and add nothing. The video
      // list takes the audio codec too.
      EXPECT_EQ((appended.get()->*t.field).value, std::string(t.defaults) + "F" + std::string(1, '\0') + "F");
      EXPECT_EQ(raisedAccountFlags(*appended), Names{t.flag});
   }
}
