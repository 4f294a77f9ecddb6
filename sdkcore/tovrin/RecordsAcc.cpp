/*
 * Builds and fills account records for the C interface. An application gets a record with
 * defaults, then calls setters in any order; each one passes a pointer to the AccData field it
 * targets, plus its own name, to a small shared helper. The helpers touch the record only once
 * present has accepted it, and mark the field as set when they store something, so that a chosen
 * value can be told from a default. Order matters only for the codec lists, where a reset discards
 * whatever was added before it.
 */
#include "sdkcore/tovrin/RecordsSupport.h"

using Tovrin::records::present;
using Tovrin::records::putEntry;
using Tovrin::records::textOrEmpty;

namespace
{

// Stores text through a member pointer, so one body serves every string field. The flag is set
// whatever the text is, so an empty string counts as a chosen value, not as an unset field.
void
setText(AccData* acc, Tovrin::Optional<std::string> AccData::*field, const char* text, const char* setter)
{
   if (present(acc, setter))
   {
      (acc->*field).set(textOrEmpty(text));
   }
}

// T is deduced from both the field and the value, so the exported setter's parameter type must
// match the field's type exactly. Values are stored without a range check.
template <typename T>
void
setValue(AccData* acc, Tovrin::Optional<T> AccData::*field, T value, const char* setter)
{
   if (present(acc, setter))
   {
      (acc->*field).set(value);
   }
}

// Only the three defined modes and protocols are stored; anything else
// would reach the account as a mode nobody handles.
void
setMode(AccData* acc, Tovrin::Optional<uint8_t> AccData::*field, uint8_t value, const char* name,
        const char* setter)
{
   if (!present(acc, setter))
   {
      return;
   }
   // The type is unsigned, so one upper bound is enough: 0, 1 and 2 pass, while 3 is logged and
   // dropped, leaving the field's earlier value and flag as they were.
   if (value > 2)
   {
      // The cast makes the stream print a number; a uint8_t would be written as a raw character.
      TVRN_LOG(Tovrin::LogLevel::Error) << "Bad '" << name << "' value: '" << static_cast<unsigned>(value) << "'";
      return;
   }
   (acc->*field).set(value);
}

void
addEntry(AccData* acc, Tovrin::Optional<Tovrin::TextMap> AccData::*field, const char* name, const char* value,
         const char* setter)
{
   // The order of the operands matters: putEntry dereferences the record, so it may run only after
   // present has accepted it. The flag is raised only when putEntry returns true; otherwise it
   // keeps its earlier state.
   if (present(acc, setter) && putEntry((acc->*field).value, name, value))
   {
      (acc->*field).isSet = true;
   }
}

// Appends one byte, so the order of calls is the order of preference, and duplicates are kept. On
// a fresh record the codec lands behind the defaults: one call turns the four audio bytes "AFGH"
// into five. Call the matching reset first to get a list of only the chosen codecs.
void
addCodec(AccData* acc, Tovrin::Optional<std::string> AccData::*field, CodecId codec, const char* setter)
{
   if (present(acc, setter))
   {
      (acc->*field).value.push_back(static_cast<char>(codec));
      (acc->*field).isSet = true;
   }
}

// Empties the list, defaults included, and still marks it as set, so a reset with no later add
// leaves an explicitly empty list.
void
resetCodecs(AccData* acc, Tovrin::Optional<std::string> AccData::*field, const char* setter)
{
   if (present(acc, setter))
   {
      (acc->*field).set(std::string());
   }
}

} // namespace

extern "C" {

// Each call allocates a new record with every flag clear. Plain new is required, because
// consumeRecord later wraps the pointer in a unique_ptr that releases it with delete.
AccData*
Acc_GetDefault(void)
{
   return new AccData;
}

void
Acc_SetSipServer(AccData* acc, const char* sipServer)
{
   setText(acc, &AccData::sipServer, sipServer, "Acc_SetSipServer");
}

void
Acc_SetSipExtension(AccData* acc, const char* sipExtension)
{
   setText(acc, &AccData::sipExtension, sipExtension, "Acc_SetSipExtension");
}

void
Acc_SetSipAuthId(AccData* acc, const char* sipAuthId)
{
   setText(acc, &AccData::sipAuthId, sipAuthId, "Acc_SetSipAuthId");
}

void
Acc_SetSipPassword(AccData* acc, const char* sipPassword)
{
   setText(acc, &AccData::sipPassword, sipPassword, "Acc_SetSipPassword");
}

void
Acc_SetExpireTime(AccData* acc, uint32_t expireTime)
{
   setValue(acc, &AccData::expireTime, expireTime, "Acc_SetExpireTime");
}

void
Acc_SetSipProxyServer(AccData* acc, const char* sipProxy)
{
   setText(acc, &AccData::sipProxy, sipProxy, "Acc_SetSipProxyServer");
}

void
Acc_SetStunServer(AccData* acc, const char* stunServer)
{
   setText(acc, &AccData::stunServer, stunServer, "Acc_SetStunServer");
}

void
Acc_SetTurnServer(AccData* acc, const char* turnServer)
{
   setText(acc, &AccData::turnServer, turnServer, "Acc_SetTurnServer");
}

void
Acc_SetTurnUser(AccData* acc, const char* turnUser)
{
   setText(acc, &AccData::turnUser, turnUser, "Acc_SetTurnUser");
}

void
Acc_SetTurnPassword(AccData* acc, const char* turnPassword)
{
   setText(acc, &AccData::turnPassword, turnPassword, "Acc_SetTurnPassword");
}

void
Acc_SetUserAgent(AccData* acc, const char* userAgent)
{
   setText(acc, &AccData::userAgent, userAgent, "Acc_SetUserAgent");
}

void
Acc_SetDisplayName(AccData* acc, const char* displName)
{
   setText(acc, &AccData::displName, displName, "Acc_SetDisplayName");
}

void
Acc_SetInstanceId(AccData* acc, const char* instanceId)
{
   setText(acc, &AccData::instanceId, instanceId, "Acc_SetInstanceId");
}

void
Acc_SetRingToneFile(AccData* acc, const char* ringTonePath)
{
   setText(acc, &AccData::ringTonePath, ringTonePath, "Acc_SetRingToneFile");
}

void
Acc_SetSecureMediaMode(AccData* acc, SecureMediaMode mode)
{
   setMode(acc, &AccData::secureMedia, mode, "SecureMediaMode", "Acc_SetSecureMediaMode");
}

void
Acc_SetRtcpMuxEnabled(AccData* acc, bool enabled)
{
   setValue(acc, &AccData::rtcpMuxEnabled, enabled, "Acc_SetRtcpMuxEnabled");
}

void
Acc_SetUseSipSchemeForTls(AccData* acc, bool useSipScheme)
{
   setValue(acc, &AccData::tlsUseSipScheme, useSipScheme, "Acc_SetUseSipSchemeForTls");
}

void
Acc_SetIceEnabled(AccData* acc, bool enabled)
{
   setValue(acc, &AccData::iceEnabled, enabled, "Acc_SetIceEnabled");
}

void
Acc_SetRewriteContactIp(AccData* acc, bool enabled)
{
   setValue(acc, &AccData::rewriteContactIp, enabled, "Acc_SetRewriteContactIp");
}

void
Acc_SetVerifyIncomingCall(AccData* acc, bool verify)
{
   setValue(acc, &AccData::verifyIncomingCall, verify, "Acc_SetVerifyIncomingCall");
}

void
Acc_SetForceSipProxy(AccData* acc, bool force)
{
   setValue(acc, &AccData::forceSipProxy, force, "Acc_SetForceSipProxy");
}

// The value is signed and stored as given, so zero and negative numbers reach the record
// unchanged.
void
Acc_SetKeepAliveTime(AccData* acc, int32_t keepAliveTime)
{
   setValue(acc, &AccData::keepAliveTime, keepAliveTime, "Acc_SetKeepAliveTime");
}

void
Acc_SetTranspProtocol(AccData* acc, TranspProtocol transport)
{
   setMode(acc, &AccData::transport, transport, "TranspProtocol", "Acc_SetTranspProtocol");
}

void
Acc_SetTranspPreferIPv6(AccData* acc, bool preferIPv6)
{
   setValue(acc, &AccData::transpPreferIPv6, preferIPv6, "Acc_SetTranspPreferIPv6");
}

// Any 16-bit port is stored here, even one outside the range that the BadSipPort text describes,
// such as 80.
void
Acc_SetTranspPort(AccData* acc, uint16_t port)
{
   setValue(acc, &AccData::port, port, "Acc_SetTranspPort");
}

void
Acc_SetTranspTlsCaCert(AccData* acc, const char* tlsCaCertPath)
{
   setText(acc, &AccData::tlsCaCertPath, tlsCaCertPath, "Acc_SetTranspTlsCaCert");
}

void
Acc_SetTranspBindAddr(AccData* acc, const char* transpBindAddr)
{
   setText(acc, &AccData::transpBindAddr, transpBindAddr, "Acc_SetTranspBindAddr");
}

void
Acc_AddXHeader(AccData* acc, const char* name, const char* value)
{
   addEntry(acc, &AccData::xheaders, name, value, "Acc_AddXHeader");
}

void
Acc_AddXContactUriParam(AccData* acc, const char* name, const char* value)
{
   addEntry(acc, &AccData::xContactUriParams, name, value, "Acc_AddXContactUriParam");
}

void
Acc_AddAudioCodec(AccData* acc, CodecId codec)
{
   addCodec(acc, &AccData::aCodecs, codec, "Acc_AddAudioCodec");
}

void
Acc_AddVideoCodec(AccData* acc, CodecId codec)
{
   addCodec(acc, &AccData::vCodecs, codec, "Acc_AddVideoCodec");
}

void
Acc_ResetAudioCodecs(AccData* acc)
{
   resetCodecs(acc, &AccData::aCodecs, "Acc_ResetAudioCodecs");
}

void
Acc_ResetVideoCodecs(AccData* acc)
{
   resetCodecs(acc, &AccData::vCodecs, "Acc_ResetVideoCodecs");
}

} // extern "C"
