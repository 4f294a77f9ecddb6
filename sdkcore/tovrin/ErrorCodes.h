#pragma once
// The library's result codes: 0 for success, a negative code for every
// refusal. GetErrorText (public header) gives each code's text.
//
// Threads: constants and a read-only table; any thread.

namespace Tovrin
{
namespace Err
{
constexpr int Success = 0;
constexpr int AlreadyInitialized = -1000;
constexpr int NotInitialized = -1001;
constexpr int InitializeFailure = -1002;
constexpr int ObjectNull = -1003;
constexpr int ArgumentNull = -1004;
constexpr int NotImplemented = -1005;
constexpr int SipServerEmpty = -1010;
constexpr int SipExtensionEmpty = -1011;
constexpr int BadSecureMediaMode = -1012;
constexpr int BadTransportProtocol = -1013;
constexpr int BadSipPort = -1014;
constexpr int AccountExists = -1021;
constexpr int AccountNotFound = -1022;
constexpr int AccountHasCalls = -1023;
constexpr int AccountServerChange = -1024;
constexpr int AccountHasSubscriptions = -1026;
constexpr int DestinationEmpty = -1030;
constexpr int DestinationOnlySpaces = -1031;
constexpr int DestinationOnlyScheme = -1032;
constexpr int DestinationBadFormat = -1033;
constexpr int DestinationSchemeMismatch = -1034;
constexpr int SingleCallMode = -1035;
constexpr int CallNotFound = -1040;
constexpr int CallNotIncoming = -1041;
constexpr int CallAlreadyAnswered = -1042;
constexpr int CallNotConnected = -1043;
constexpr int DtmfEmpty = -1044;
constexpr int FileNotFound = -1045;
constexpr int FileNotMp3 = -1046;
constexpr int MixerAlreadySwitched = -1047;
constexpr int CallAlreadyMuted = -1048;
constexpr int RecordingStarted = -1049;
constexpr int RecordingNotStarted = -1050;
constexpr int BlindTransferState = -1051;
constexpr int ReferPending = -1052;
constexpr int TransferNotConnected = -1053;
constexpr int TransferSameCall = -1054;
constexpr int ConferenceTooFewCalls = -1055;
constexpr int CallAlreadyHeld = -1056;
constexpr int RendererAssigned = -1057;
constexpr int SipHeaderNotFound = -1058;
constexpr int BadDeviceIndex = -1070;
constexpr int SubscriptionEventTypeEmpty = -1080;
constexpr int SubscriptionMimeSubtypeEmpty = -1081;
constexpr int SubscriptionNotFound = -1082;
constexpr int SubscriptionExists = -1083;
constexpr int MessageBodyEmpty = -1085;
constexpr int MicrophonePermission = -1111;
} // namespace Err

// The text of a code; "Unknown error" for a value outside the table.
// The pointer refers to a static string and is never freed.
const char* errorText(int code);

} // namespace Tovrin
