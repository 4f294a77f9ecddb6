#pragma once
// The configuration records behind the opaque types of the C interface.
//
// A record comes from its *_GetDefault builder on the heap and belongs to
// the application until it is handed to the one operation that consumes
// it. That operation takes it over with consumeRecord() at the point the
// record becomes the library's, and from then on the returned pointer is
// the only owner: nothing else in the library deletes a record.
//
// Threads: a record is touched by one thread at a time, the one that holds
// it (the application while it builds it, then the consuming operation).

#include "tovrin/TovrinRecords.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Tovrin
{

// A field the application may or may not have set: the builder fills the
// default and clears the flag, every setter stores and sets it.
template <typename T>
struct Optional
{
   T value{};
   bool isSet = false;

   Optional() = default;
   explicit Optional(T initial) : value(std::move(initial)) {}

   void set(T newValue)
   {
      value = std::move(newValue);
      isSet = true;
   }
};

// Extra headers and Contact parameters: name to value, ordered by name.
using TextMap = std::map<std::string, std::string>;

// The one way a consuming operation takes a record over; a null record
// gives an empty pointer.
template <typename Record>
std::unique_ptr<Record>
consumeRecord(Record* record)
{
   return std::unique_ptr<Record>(record);
}

} // namespace Tovrin

// Initialisation settings (Module_Initialize). Copying gives a record that
// shares no storage with the original: the module keeps such a copy.
struct IniData
{
   std::string homeFolder;
   std::string brandName;
   std::string logFileName; // written by initialisation: brand name + ".log"
   LogLevel logLevelFile = LogLevel_Info;
   LogLevel logLevelIde = LogLevel_Info;
   bool tlsVerifyServer = true;
   bool copyCallbackStrings = false;
   bool singleCallMode = false;
   bool alertIncomingCall = true;
   bool alertWithEarlyMedia = false;
   bool shareUdpTransport = true;
   bool useExternalRinger = false;
   bool dmpOnUnhandledExc = true;
   uint16_t rtpStartPort = 0;
   std::set<std::string> dnsServers;
   void* startValue1 = nullptr;
   void* startValue2 = nullptr;
   void* startValue3 = nullptr;
   void* startValue4 = nullptr;
};

// One account (Account_Add, Account_Update): every field carries its flag.
struct AccData
{
   Tovrin::Optional<std::string> sipServer;
   Tovrin::Optional<std::string> sipExtension;
   Tovrin::Optional<std::string> sipAuthId;
   Tovrin::Optional<std::string> sipPassword;
   Tovrin::Optional<uint32_t> expireTime{300};
   Tovrin::Optional<std::string> sipProxy;
   Tovrin::Optional<std::string> stunServer;
   Tovrin::Optional<std::string> turnServer;
   Tovrin::Optional<std::string> turnUser;
   Tovrin::Optional<std::string> turnPassword;
   Tovrin::Optional<std::string> userAgent;
   Tovrin::Optional<std::string> displName;
   Tovrin::Optional<std::string> instanceId;
   Tovrin::Optional<std::string> ringTonePath;
   Tovrin::Optional<SecureMediaMode> secureMedia{SecureMediaMode_Disabled};
   Tovrin::Optional<bool> rtcpMuxEnabled{false};
   Tovrin::Optional<bool> tlsUseSipScheme{false};
   Tovrin::Optional<bool> iceEnabled{false};
   Tovrin::Optional<bool> rewriteContactIp{false};
   Tovrin::Optional<bool> verifyIncomingCall{false};
   Tovrin::Optional<bool> forceSipProxy{false};
   Tovrin::Optional<int32_t> keepAliveTime{30};
   Tovrin::Optional<TranspProtocol> transport{TranspProtocol_UDP};
   Tovrin::Optional<bool> transpPreferIPv6{false};
   Tovrin::Optional<uint16_t> port{0};
   Tovrin::Optional<std::string> tlsCaCertPath;
   Tovrin::Optional<std::string> transpBindAddr;
   Tovrin::Optional<Tovrin::TextMap> xheaders;
   Tovrin::Optional<Tovrin::TextMap> xContactUriParams;
   // CodecId bytes in order of preference.
   Tovrin::Optional<std::string> aCodecs{std::string("AFGH")};
   Tovrin::Optional<std::string> vCodecs{std::string("QP")};
};

// A call destination (Call_Invite).
struct DestData
{
   std::string toExt;
   uint32_t fromAccId = 0; // 0: chosen by the destination's host, then written back
   bool withVideo = false;
   uint16_t inviteTimeoutSec = 40;
   Tovrin::TextMap xheaders;
   std::string target; // written by the destination check: the resolved address
   std::string displName;
};

// Video parameters (Dvc_SetVideoParams): only fields whose flag is set apply.
struct VideoData
{
   Tovrin::Optional<std::string> noCameraImgPath;
   Tovrin::Optional<int32_t> bitrateKbps{600};
   Tovrin::Optional<int32_t> width{640};
   Tovrin::Optional<int32_t> height{480};
   Tovrin::Optional<int32_t> framerateFps{15};
};

// A subscription (Subscription_Create).
struct SubscrData
{
   std::string toExt;
   uint32_t fromAccId = 0;
   std::string eventType;
   std::string mimeSubtype;
   uint32_t expireTime = 3000;
   std::string target; // written by the destination check
};

// A text message (Message_Send).
struct MsgData
{
   std::string toExt;
   uint32_t fromAccId = 0;
   std::string body;
   std::string target; // written by the destination check
   Tovrin::TextMap xheaders; // no exported setter: always empty from C
};

namespace Tovrin
{

// A new record with copies of every field of the original, for the module's
// own settings.
std::unique_ptr<IniData> copyIniData(const IniData& original);

} // namespace Tovrin
