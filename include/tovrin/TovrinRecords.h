/*
 * tovrin: the configuration records of the C interface.
 *
 * Every structured argument is one of six records. Their layout is private:
 * obtain a record with defaults from its *_GetDefault function, change it
 * only through its setters, and pass it to one operation. The operations
 * Module_Initialize (IniData), Account_Add and Account_Update (AccData),
 * Call_Invite (DestData), Subscription_Create (SubscrData), Message_Send
 * (MsgData) and Dvc_SetVideoParams (VideoData) take the record over and
 * delete it. A record such an operation refuses before taking it over (a
 * null argument, an uninitialised module) stays with the caller; the library
 * has no function that frees a record, so build one only to pass it on.
 *
 * Text setters copy the text; a null text counts as the empty text.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TOVRIN_TOVRINRECORDS_H
#define TOVRIN_TOVRINRECORDS_H

#include "tovrin/TovrinExport.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Enumerations: 8-bit values. */
typedef uint8_t SecureMediaMode;
#define SecureMediaMode_Disabled ((uint8_t)0)
#define SecureMediaMode_SdesSrtp ((uint8_t)1)
#define SecureMediaMode_DtlsSrtp ((uint8_t)2)

typedef uint8_t TranspProtocol;
#define TranspProtocol_UDP ((uint8_t)0)
#define TranspProtocol_TCP ((uint8_t)1)
#define TranspProtocol_TLS ((uint8_t)2)

/* Lower is more verbose; NoLog turns a sink off. */
typedef uint8_t LogLevel;
#define LogLevel_Stack ((uint8_t)0)
#define LogLevel_Debug ((uint8_t)1)
#define LogLevel_Info ((uint8_t)2)
#define LogLevel_Warning ((uint8_t)3)
#define LogLevel_Error ((uint8_t)4)
#define LogLevel_NoLog ((uint8_t)5)

/* Any value other than Info sends RTP telephone events. */
typedef uint8_t DtmfMethod;
#define DtmfMethod_Rtp ((uint8_t)0)
#define DtmfMethod_Info ((uint8_t)1)

typedef uint8_t RegState;
#define RegState_Success ((uint8_t)0)
#define RegState_Failed ((uint8_t)1)
#define RegState_Removed ((uint8_t)2)
#define RegState_InProgress ((uint8_t)3)

typedef uint8_t HoldState;
#define HoldState_None ((uint8_t)0)
#define HoldState_Local ((uint8_t)1)
#define HoldState_Remote ((uint8_t)2)
#define HoldState_LocalAndRemote ((uint8_t)3)

/* One byte per codec in an account's codec lists: an ASCII capital letter. */
typedef uint8_t CodecId;
#define CodecId_Opus ((uint8_t)'A')
#define CodecId_Isac1 ((uint8_t)'B')
#define CodecId_Isac2 ((uint8_t)'C')
#define CodecId_G722 ((uint8_t)'D')
#define CodecId_Ilbc ((uint8_t)'E')
#define CodecId_Pcmu ((uint8_t)'F')
#define CodecId_Pcma ((uint8_t)'G')
#define CodecId_TelephoneEvent ((uint8_t)'H')
#define CodecId_Cn ((uint8_t)'I')
#define CodecId_H264 ((uint8_t)'P')
#define CodecId_Vp8 ((uint8_t)'Q')
#define CodecId_Vp9 ((uint8_t)'R')
#define CodecId_Av1 ((uint8_t)'S')

/* The records, opaque to the application. */
typedef struct IniData IniData;
typedef struct AccData AccData;
typedef struct DestData DestData;
typedef struct VideoData VideoData;
typedef struct SubscrData SubscrData;
typedef struct MsgData MsgData;

/* Initialisation (Module_Initialize). */
TOVRIN_API IniData* Ini_GetDefault(void);
TOVRIN_API void Ini_SetHomeFolder(IniData* ini, const char* homeFolder);
TOVRIN_API void Ini_SetBrandName(IniData* ini, const char* brandName);
TOVRIN_API void Ini_SetLogLevelFile(IniData* ini, LogLevel level);
TOVRIN_API void Ini_SetLogLevelIde(IniData* ini, LogLevel level);
TOVRIN_API void Ini_SetTlsVerifyServer(IniData* ini, bool verify);
TOVRIN_API void Ini_SetSingleCallMode(IniData* ini, bool singleCallMode);
TOVRIN_API void Ini_SetShareUdpTransport(IniData* ini, bool share);
TOVRIN_API void Ini_SetUseExternalRinger(IniData* ini, bool useExternalRinger);
TOVRIN_API void Ini_SetDmpOnUnhandledExc(IniData* ini, bool dump);
TOVRIN_API void Ini_SetRtpStartPort(IniData* ini, uint16_t port);
/* Each server once; ignored for null. */
TOVRIN_API void Ini_AddDnsServer(IniData* ini, const char* dnsServer);

/* An account (Account_Add, Account_Update). Account_Update applies most
 * fields only when their setter was called. */
TOVRIN_API AccData* Acc_GetDefault(void);
TOVRIN_API void Acc_SetSipServer(AccData* acc, const char* sipServer);
TOVRIN_API void Acc_SetSipExtension(AccData* acc, const char* sipExtension);
TOVRIN_API void Acc_SetSipAuthId(AccData* acc, const char* sipAuthId);
TOVRIN_API void Acc_SetSipPassword(AccData* acc, const char* sipPassword);
TOVRIN_API void Acc_SetExpireTime(AccData* acc, uint32_t expireTime);
TOVRIN_API void Acc_SetSipProxyServer(AccData* acc, const char* sipProxy);
TOVRIN_API void Acc_SetStunServer(AccData* acc, const char* stunServer);
TOVRIN_API void Acc_SetTurnServer(AccData* acc, const char* turnServer);
TOVRIN_API void Acc_SetTurnUser(AccData* acc, const char* turnUser);
TOVRIN_API void Acc_SetTurnPassword(AccData* acc, const char* turnPassword);
TOVRIN_API void Acc_SetUserAgent(AccData* acc, const char* userAgent);
TOVRIN_API void Acc_SetDisplayName(AccData* acc, const char* displName);
TOVRIN_API void Acc_SetInstanceId(AccData* acc, const char* instanceId);
TOVRIN_API void Acc_SetRingToneFile(AccData* acc, const char* ringTonePath);
/* Values other than 0, 1 and 2 change nothing and are logged. */
TOVRIN_API void Acc_SetSecureMediaMode(AccData* acc, SecureMediaMode mode);
TOVRIN_API void Acc_SetRtcpMuxEnabled(AccData* acc, bool enabled);
TOVRIN_API void Acc_SetUseSipSchemeForTls(AccData* acc, bool useSipScheme);
TOVRIN_API void Acc_SetIceEnabled(AccData* acc, bool enabled);
TOVRIN_API void Acc_SetRewriteContactIp(AccData* acc, bool enabled);
TOVRIN_API void Acc_SetVerifyIncomingCall(AccData* acc, bool verify);
TOVRIN_API void Acc_SetForceSipProxy(AccData* acc, bool force);
TOVRIN_API void Acc_SetKeepAliveTime(AccData* acc, int32_t keepAliveTime);
/* Values other than 0, 1 and 2 change nothing and are logged. */
TOVRIN_API void Acc_SetTranspProtocol(AccData* acc, TranspProtocol transport);
TOVRIN_API void Acc_SetTranspPreferIPv6(AccData* acc, bool preferIPv6);
/* 0 lets the library choose the port. */
TOVRIN_API void Acc_SetTranspPort(AccData* acc, uint16_t port);
TOVRIN_API void Acc_SetTranspTlsCaCert(AccData* acc, const char* tlsCaCertPath);
TOVRIN_API void Acc_SetTranspBindAddr(AccData* acc, const char* transpBindAddr);
/* Ignored unless name and value are both non-empty; a repeated name
 * replaces the value. */
TOVRIN_API void Acc_AddXHeader(AccData* acc, const char* name, const char* value);
TOVRIN_API void Acc_AddXContactUriParam(AccData* acc, const char* name, const char* value);
/* The codec lists start as A F G H (audio) and Q P (video); an empty list
 * allows every codec. */
TOVRIN_API void Acc_AddAudioCodec(AccData* acc, CodecId codec);
TOVRIN_API void Acc_AddVideoCodec(AccData* acc, CodecId codec);
TOVRIN_API void Acc_ResetAudioCodecs(AccData* acc);
TOVRIN_API void Acc_ResetVideoCodecs(AccData* acc);
/* "<urn:uuid:" + a new random UUID + ">", for Acc_SetInstanceId. The text
 * lives in the library and is overwritten by the next call. */
TOVRIN_API const char* Acc_GenerateInstanceId(void);

/* A call destination (Call_Invite). */
TOVRIN_API DestData* Dest_GetDefault(void);
TOVRIN_API void Dest_SetExtension(DestData* dest, const char* toExt);
/* 0 chooses the account by the destination's host. */
TOVRIN_API void Dest_SetAccountId(DestData* dest, uint32_t accId);
TOVRIN_API void Dest_SetVideoCall(DestData* dest, bool withVideo);
TOVRIN_API void Dest_SetInviteTimeout(DestData* dest, uint16_t inviteTimeoutSec);
TOVRIN_API void Dest_AddXHeader(DestData* dest, const char* name, const char* value);
TOVRIN_API void Dest_SetDisplayName(DestData* dest, const char* displName);

/* Video parameters (Dvc_SetVideoParams): only the fields set are applied. */
TOVRIN_API VideoData* Vdo_GetDefault(void);
TOVRIN_API void Vdo_SetNoCameraImgPath(VideoData* vdo, const char* noCameraImgPath);
TOVRIN_API void Vdo_SetBitrate(VideoData* vdo, int32_t bitrateKbps);
TOVRIN_API void Vdo_SetWidth(VideoData* vdo, int32_t width);
TOVRIN_API void Vdo_SetHeight(VideoData* vdo, int32_t height);
TOVRIN_API void Vdo_SetFramerate(VideoData* vdo, int32_t framerateFps);

/* A subscription (Subscription_Create). Subscr_GetBLF gives a record for
 * the dialog event package. */
TOVRIN_API SubscrData* Subscr_GetDefault(void);
TOVRIN_API SubscrData* Subscr_GetBLF(void);
TOVRIN_API void Subscr_SetExtension(SubscrData* subscr, const char* toExt);
TOVRIN_API void Subscr_SetAccountId(SubscrData* subscr, uint32_t accId);
TOVRIN_API void Subscr_SetEventType(SubscrData* subscr, const char* eventType);
TOVRIN_API void Subscr_SetMimeSubtype(SubscrData* subscr, const char* mimeSubtype);
TOVRIN_API void Subscr_SetExpireTime(SubscrData* subscr, uint32_t expireTime);

/* A text message (Message_Send). */
TOVRIN_API MsgData* Msg_GetDefault(void);
TOVRIN_API void Msg_SetExtension(MsgData* msg, const char* toExt);
TOVRIN_API void Msg_SetAccountId(MsgData* msg, uint32_t accId);
TOVRIN_API void Msg_SetBody(MsgData* msg, const char* body);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIN_TOVRINRECORDS_H */
