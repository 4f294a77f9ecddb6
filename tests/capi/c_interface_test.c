/* Calls every exported function once, as a C99 application would, linked
 * against libtovrin.so alone. HOME points at a build folder. */
#define _POSIX_C_SOURCE 200809L

#include "tovrin/Tovrin.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Drives the C interface through one module lifetime and compares each return code with a fixed
   expectation. main() prepares the home folder, probes the module before initialisation,
   initialises it, builds the records, runs the operations and callback setters, then shuts the
   module down. The order matters, because the same call gives a different code before and after
   Module_Initialize, and because records change owner when an operation takes them. A failed check
   is printed and added to this counter without stopping the run, so one run reports several
   mismatches; the counter decides the exit status at the end. */
static int failures = 0;

/* The do/while (0) wrapper makes the macro a single statement that needs its semicolon, so it also
   fits under an unbraced if. The condition is evaluated once, and #cond_ prints its source text. */
#define CHECK(cond_)                                                      \
   do                                                                     \
   {                                                                      \
      if (!(cond_))                                                       \
      {                                                                   \
         fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond_); \
         ++failures;                                                      \
      }                                                                   \
   } while (0)

/* The call is stored in rc_ so that it runs once even though the value is used up to three times;
   repeating an operation that takes over a record would hand the same record in twice. The message
   shows the code with its text from GetErrorText, so a wrong refusal can be told apart from the
   wanted one. */
#define CHECK_CODE(expr_, code_)                                          \
   do                                                                     \
   {                                                                      \
      int rc_ = (expr_);                                                  \
      if (rc_ != (code_))                                                 \
      {                                                                   \
         fprintf(stderr, "%s:%d: %s gave %d (%s), expected %d\n", __FILE__, __LINE__, #expr_, rc_, \
                 GetErrorText(rc_), (code_));                             \
         ++failures;                                                      \
      }                                                                   \
   } while (0)

/* The handlers from here on do nothing. Their use is at compile time: passing each one to its
   setter in main() makes a C compiler compare the signature with the callback type in the public
   header. The (void) casts keep unused-parameter warnings away. When a callback type changes, its
   handler here has to change with it. */
static void onDevicesAudioChanged(void) {}
static void onAccountRegState(uint32_t accId, RegState state, const char* response) { (void)accId; (void)state; (void)response; }
static void onSubscriptionState(uint32_t id, SubscriptionState state, const char* response) { (void)id; (void)state; (void)response; }
static void onNetworkState(const char* name, NetworkState state) { (void)name; (void)state; }
static void onPlayerState(uint32_t id, PlayerState state) { (void)id; (void)state; }
static void onRingerState(bool started) { (void)started; }
static void onCallIncoming(uint32_t callId, uint32_t accId, bool withVideo, const char* from, const char* to)
{
   (void)callId; (void)accId; (void)withVideo; (void)from; (void)to;
}
static void onCallConnected(uint32_t callId, const char* from, const char* to, bool withVideo)
{
   (void)callId; (void)from; (void)to; (void)withVideo;
}
static void onCallTerminated(uint32_t callId, uint32_t statusCode) { (void)callId; (void)statusCode; }
static void onCallProceeding(uint32_t callId, const char* response) { (void)callId; (void)response; }
static void onCallDtmfReceived(uint32_t callId, uint16_t tone) { (void)callId; (void)tone; }
static void onCallTransferred(uint32_t callId, uint32_t statusCode) { (void)callId; (void)statusCode; }
static void onCallRedirected(uint32_t orig, uint32_t related, const char* referTo) { (void)orig; (void)related; (void)referTo; }
static void onCallSwitched(uint32_t callId) { (void)callId; }
static void onCallHeld(uint32_t callId, HoldState state) { (void)callId; (void)state; }
static void onMessageSentState(uint32_t id, bool success, const char* response) { (void)id; (void)success; (void)response; }
static void onMessageIncoming(uint32_t accId, const char* from, const char* body) { (void)accId; (void)from; (void)body; }

/* Every record builder and setter; the records go to the operations below. */
static void buildRecords(AccData** acc, DestData** dest, VideoData** video, SubscrData** subscr, MsgData** msg)
{
   /* The records are made through the library's own factories and reach main() through the out
      parameters, so this function releases none of them. Whether they are later given away is
      decided by the operations that main() calls. */
   AccData* a = Acc_GetDefault();
   DestData* d = Dest_GetDefault();
   VideoData* v = Vdo_GetDefault();
   SubscrData* s = Subscr_GetDefault();
   MsgData* m = Msg_GetDefault();
   const char* instanceId = Acc_GenerateInstanceId();

   CHECK(a && d && v && s && m);
   /* Ten is the length of "<urn:uuid:", so only the fixed prefix is compared; the rest of the id
      is left unchecked because it is generated. The null test comes first to keep strncmp from
      reading a null pointer. */
   CHECK(instanceId != NULL && strncmp(instanceId, "<urn:uuid:", 10) == 0);

   Acc_SetSipServer(a, "sip.example.com");
   Acc_SetSipExtension(a, "100");
   Acc_SetSipAuthId(a, "100");
   Acc_SetSipPassword(a, "secret");
   Acc_SetExpireTime(a, 300);
   Acc_SetSipProxyServer(a, NULL);
   Acc_SetStunServer(a, "stun.example.com");
   Acc_SetTurnServer(a, "turn.example.com");
   Acc_SetTurnUser(a, "turn");
   Acc_SetTurnPassword(a, "turnpw");
   Acc_SetUserAgent(a, "c-test");
   Acc_SetDisplayName(a, "C Test");
   /* The text returned by Acc_GenerateInstanceId is used only now, after many other setters, so it
      must still be readable at this point. */
   Acc_SetInstanceId(a, instanceId);
   Acc_SetRingToneFile(a, "");
   Acc_SetSecureMediaMode(a, SecureMediaMode_SdesSrtp);
   Acc_SetRtcpMuxEnabled(a, true);
   Acc_SetUseSipSchemeForTls(a, false);
   Acc_SetIceEnabled(a, false);
   Acc_SetRewriteContactIp(a, true);
   Acc_SetVerifyIncomingCall(a, false);
   Acc_SetForceSipProxy(a, false);
   Acc_SetKeepAliveTime(a, 30);
   Acc_SetTranspProtocol(a, TranspProtocol_UDP);
   Acc_SetTranspPreferIPv6(a, false);
   Acc_SetTranspPort(a, 0);
   Acc_SetTranspTlsCaCert(a, "");
   Acc_SetTranspBindAddr(a, "127.0.0.1");
   Acc_AddXHeader(a, "X-Test", "1");
   Acc_AddXContactUriParam(a, "x-param", "1");
   Acc_ResetAudioCodecs(a);
   Acc_AddAudioCodec(a, CodecId_Pcmu);
   Acc_ResetVideoCodecs(a);
   Acc_AddVideoCodec(a, CodecId_Vp8);

   Dest_SetExtension(d, "200");
   /* The account id is written in by hand: no account has been added when the records are built,
      and the later Account_Add is expected to be refused. */
   Dest_SetAccountId(d, 1);
   Dest_SetVideoCall(d, false);
   Dest_SetInviteTimeout(d, 30);
   Dest_AddXHeader(d, "X-Call", "1");
   Dest_SetDisplayName(d, "Caller");

   Vdo_SetNoCameraImgPath(v, "");
   Vdo_SetBitrate(v, 500);
   Vdo_SetWidth(v, 320);
   Vdo_SetHeight(v, 240);
   Vdo_SetFramerate(v, 10);

   Subscr_SetExtension(s, "201");
   Subscr_SetAccountId(s, 1);
   Subscr_SetEventType(s, "presence");
   Subscr_SetMimeSubtype(s, "pidf+xml");
   Subscr_SetExpireTime(s, 600);

   Msg_SetExtension(m, "202");
   Msg_SetAccountId(m, 1);
   Msg_SetBody(m, "hello");

   *acc = a;
   *dest = d;
   *video = v;
   *subscr = s;
   *msg = m;
}

/* Returns 0 only if no check failed, and 1 otherwise or when the home folder cannot be used. */
int main(void)
{
   const char* home = getenv("HOME");
   TovrinModuleHandle module;
   IniData* ini;
   AccData* acc;
   DestData* dest;
   VideoData* video;
   SubscrData* subscr;
   MsgData* msg;
   uint32_t id = 0;
   uint32_t count = 0;
   RegState regState = 0;
   HoldState holdState = 0;
   bool withVideo = false;
   char name[16];
   char guid[16];
   /* The length is taken from name but goes to Call_GetSipHeader, together with a null buffer. */
   uint32_t len = sizeof(name);
   char expectedHome[1024];

   CHECK(home != NULL && home[0] != '\0');
   /* A missing or empty HOME stops the test here. The null test runs first so that mkdir never
      gets a null path, and EEXIST is accepted so that a second run can reuse the folder. mkdir
      creates just the last path component, so the parent must already exist. Getting past this
      point also means that home has at least one character. */
   if (!home || (mkdir(home, 0755) != 0 && errno != EEXIST))
   {
      fprintf(stderr, "cannot use HOME\n");
      return 1;
   }

   module = Module_Create();
   CHECK(module != NULL);
   /* A second create must return the same handle, so the module behaves as a single instance and
      not as one object per call. */
   CHECK(Module_Create() == module);
   CHECK(!Module_IsInitialized(module));
   /* These queries run on purpose before Module_Initialize: error texts and the version code have
      to work on a module that is merely created. */
   CHECK(strcmp(GetErrorText(-1001), "Not initialized") == 0);
   /* 12345 stands for a code without a text of its own and must give the fallback text rather than
      null, which strcmp could not take. */
   CHECK(strcmp(GetErrorText(12345), "Unknown error") == 0);
   CHECK(Module_VersionCode(module) == 3);
   /* Setting a handler too early is refused with -1001. The same call is repeated after
      initialisation, where 0 is expected, so the pair shows that the state and not the null
      handler causes the refusal. */
   CHECK_CODE(Callback_SetEventHandler(module, NULL), -1001);

   ini = Ini_GetDefault();
   Ini_SetHomeFolder(ini, home);
   Ini_SetBrandName(ini, "C Demo");
   Ini_SetLogLevelFile(ini, LogLevel_Info);
   Ini_SetLogLevelIde(ini, LogLevel_NoLog);
   Ini_SetTlsVerifyServer(ini, true);
   Ini_SetSingleCallMode(ini, false);
   Ini_SetShareUdpTransport(ini, true);
   Ini_SetUseExternalRinger(ini, false);
   Ini_SetDmpOnUnhandledExc(ini, false);
   Ini_SetRtpStartPort(ini, 0);
   Ini_AddDnsServer(ini, "127.0.0.1");
   /* The settings above must be complete by now, since ini is not touched again after this call. */
   CHECK_CODE(Module_Initialize(module, ini), 0);
   CHECK(Module_IsInitialized(module));
   /* The brand was set as "C Demo" and is expected back without its space. The whole string is
      compared, so a change of version number or build stamp has to be made here too. */
   CHECK(strcmp(Module_Version(module), "CDemo: 1.0.3 from 20250209_0015") == 0);
   /* The module reports its home folder with a closing slash: "/tmp/h" is expected as "/tmp/h/",
      while "/tmp/h/" stays as it is. Indexing the last character relies on home being non-empty,
      as established above. Path and slash together must fit in 1023 characters. */
   snprintf(expectedHome, sizeof(expectedHome), "%s%s", home, home[strlen(home) - 1] == '/' ? "" : "/");
   CHECK(strcmp(Module_HomeFolder(module), expectedHome) == 0);

   buildRecords(&acc, &dest, &video, &subscr, &msg);

   /* Operations whose components are still to come refuse with -1005 and
    * take their records over. */
   CHECK_CODE(Account_Update(module, acc, 1), -1005); /* a refused update leaves the record here */
   /* Comes after the update because this call takes acc over even when it refuses; the record must
      not be used from here on. */
   CHECK_CODE(Account_Add(module, acc, &id), -1005);
   CHECK_CODE(Account_GetRegState(module, 1, &regState), -1005);
   CHECK_CODE(Account_Register(module, 1, 300), -1005);
   CHECK_CODE(Account_Unregister(module, 1), -1005);
   CHECK_CODE(Account_Delete(module, 1), -1005);
   /* Takes dest over in the same way, so dest is not used again. The id is not checked, since a
      refusal has no call to name. */
   CHECK_CODE(Call_Invite(module, dest, &id), -1005);
   CHECK_CODE(Call_Reject(module, 201, 486), -1005);
   CHECK_CODE(Call_Accept(module, 201, false), -1005);
   CHECK_CODE(Call_Hold(module, 201), -1005);
   CHECK_CODE(Call_GetHoldState(module, 201, &holdState), -1005);
   CHECK_CODE(Call_GetVideoState(module, 201, &withVideo), -1005);
   CHECK_CODE(Call_MuteMic(module, 201, true), -1005);
   CHECK_CODE(Call_MuteCam(module, 201, true), -1005);
   CHECK_CODE(Call_SendDtmf(module, 201, "123", 200, 50, 0), -1005);
   CHECK_CODE(Call_PlayFile(module, 0, "ring.mp3", false, &id), -1005);
   CHECK_CODE(Call_StopPlayFile(module, 201), -1005);
   CHECK_CODE(Call_RecordFile(module, 201, "rec.mp3"), -1005);
   CHECK_CODE(Call_StopRecordFile(module, 201), -1005);
   CHECK_CODE(Call_TransferBlind(module, 201, "202"), -1005);
   CHECK_CODE(Call_TransferAttended(module, 201, 202), -1005);
   CHECK_CODE(Call_SetVideoRenderer(module, 0, NULL), -1005);
   CHECK_CODE(Call_SetVideoWindow(module, 0, NULL), -1005);
   CHECK_CODE(Call_Renegotiate(module, 201), -1005);
   CHECK_CODE(Call_Bye(module, 201), -1005);
   CHECK_CODE(Call_GetSipHeader(module, 201, "Via", NULL, &len), -1005);
   CHECK_CODE(Mixer_SwitchToCall(module, 201), -1005);
   CHECK_CODE(Mixer_MakeConference(module), -1005);
   CHECK_CODE(Subscription_Create(module, subscr, &id), -1005);
   /* Needs a record of its own, because the call before has already taken subscr over. */
   CHECK_CODE(Subscription_Create(module, Subscr_GetBLF(), &id), -1005);
   CHECK_CODE(Subscription_Destroy(module, 101), -1005);
   CHECK_CODE(Message_Send(module, msg, &id), -1005);
   CHECK_CODE(Dvc_GetPlayoutDevices(module, &count), -1005);
   CHECK_CODE(Dvc_GetRecordingDevices(module, &count), -1005);
   CHECK_CODE(Dvc_GetVideoDevices(module, &count), -1005);
   /* sizeof gives the full 16 bytes because name and guid are arrays in this function; behind a
      pointer parameter it would give the pointer's size. */
   CHECK_CODE(Dvc_GetPlayoutDevice(module, 0, name, sizeof(name), guid, sizeof(guid)), -1005);
   CHECK_CODE(Dvc_GetRecordingDevice(module, 0, name, sizeof(name), guid, sizeof(guid)), -1005);
   CHECK_CODE(Dvc_GetVideoDevice(module, 0, name, sizeof(name), guid, sizeof(guid)), -1005);
   CHECK_CODE(Dvc_SetPlayoutDevice(module, 0), -1005);
   CHECK_CODE(Dvc_SetRecordingDevice(module, 0), -1005);
   CHECK_CODE(Dvc_SetVideoDevice(module, 0), -1005);
   CHECK_CODE(Dvc_SetVideoParams(module, video), -1005);

   /* Unlike the operations above, the callback setters already work and must return 0 on an
      initialised module. */
   CHECK_CODE(Callback_SetDevicesAudioChanged(module, onDevicesAudioChanged), 0);
   CHECK_CODE(Callback_SetSubscriptionState(module, onSubscriptionState), 0);
   CHECK_CODE(Callback_SetAccountRegState(module, onAccountRegState), 0);
   CHECK_CODE(Callback_SetNetworkState(module, onNetworkState), 0);
   CHECK_CODE(Callback_SetPlayerState(module, onPlayerState), 0);
   CHECK_CODE(Callback_SetRingerState(module, onRingerState), 0);
   CHECK_CODE(Callback_SetCallIncoming(module, onCallIncoming), 0);
   CHECK_CODE(Callback_SetCallConnected(module, onCallConnected), 0);
   CHECK_CODE(Callback_SetCallTerminated(module, onCallTerminated), 0);
   CHECK_CODE(Callback_SetCallProceeding(module, onCallProceeding), 0);
   CHECK_CODE(Callback_SetCallDtmfReceived(module, onCallDtmfReceived), 0);
   CHECK_CODE(Callback_SetCallTransferred(module, onCallTransferred), 0);
   CHECK_CODE(Callback_SetCallRedirected(module, onCallRedirected), 0);
   CHECK_CODE(Callback_SetCallSwitched(module, onCallSwitched), 0);
   CHECK_CODE(Callback_SetCallHeld(module, onCallHeld), 0);
   CHECK_CODE(Callback_SetMessageSentState(module, onMessageSentState), 0);
   CHECK_CODE(Callback_SetMessageIncoming(module, onMessageIncoming), 0);
   CHECK_CODE(Callback_SetEventHandler(module, NULL), 0);

   /* The handle stays usable after shutdown: it can still be asked for its state, and a second
      shutdown gives -1001, the same code as before initialisation. */
   CHECK_CODE(Module_UnInitialize(module), 0);
   CHECK(!Module_IsInitialized(module));
   CHECK_CODE(Module_UnInitialize(module), -1001);

   /* Turns the collected count into a non-zero exit status, which is what a test runner looks at. */
   if (failures)
   {
      fprintf(stderr, "%d check(s) failed\n", failures);
      return 1;
   }
   return 0;
}
