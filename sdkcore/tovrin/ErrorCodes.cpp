// The code table. Texts are the library's own wording and are kept exactly
// as applications have always received them.

#include "sdkcore/tovrin/ErrorCodes.h"

#include "tovrin/Tovrin.h"

namespace Tovrin
{
namespace
{
// One row of the table that errorText scans. It holds plain data only, so the whole table can be a
// compile-time constant and is ready before any static constructor runs.
struct ErrorEntry
{
   // The lookup key, unique among the rows: the scan stops at the first match, so a second row
   // with the same code would never be reached.
   int code;
   // Points to a string literal, which lives as long as the program, so the pointer stays valid
   // after the lookup returns.
   const char* text;
};

// Row order has no effect on the result, and the array takes its size from the rows. Nothing ties
// the table to the constants in Err at compile time: a new code without a row here still builds,
// but its text becomes "Unknown error".
constexpr ErrorEntry kErrorTable[] = {
   {Err::Success, "Success"},
   {Err::AlreadyInitialized, "Already initialized"},
   {Err::NotInitialized, "Not initialized"},
   {Err::InitializeFailure, "Initialize failure"},
   {Err::ObjectNull, "Object null"},
   {Err::ArgumentNull, "Argument null"},
   {Err::NotImplemented, "Not implemented"},
   {Err::SipServerEmpty, "SIP server can't be empty"},
   {Err::SipExtensionEmpty, "SIP extension can't be empty"},
   {Err::BadSecureMediaMode, "Wrong secure media mode value. Allowed are: Disabled/SdesSrtp/DtlsSrtp"},
   {Err::BadTransportProtocol, "Wrong transport protocol value. Allowed are: UDP/TCP/TLS"},
   {Err::BadSipPort, "SIP port should be in range 1024..65535 or 0"},
   {Err::AccountExists, "Account with same extension@server already exists"},
   {Err::AccountNotFound, "Account with specified 'accId' not found"},
   {Err::AccountHasCalls, "Can't update/delete account as is has unfinished calls"},
   {Err::AccountServerChange, "Can't update account's server and extension. Create new one"},
   {Err::AccountHasSubscriptions, "Can't delete account as is has subscriptions"},
   {Err::DestinationEmpty, "Destination extension(number) can't be empty"},
   {Err::DestinationOnlySpaces, "Destination extension(number) can't contain only spaces"},
   {Err::DestinationOnlyScheme, "Destination extension(number) can't contain only sip/sips scheme"},
   {Err::DestinationBadFormat, "Destination extension(number) has bad format"},
   {Err::DestinationSchemeMismatch, "Specified 'sip'/'sips' scheme does not match selected account's scheme"},
   {Err::SingleCallMode, "In single call mode only one call allowed"},
   {Err::CallNotFound, "Call with specified 'callId' not found"},
   {Err::CallNotIncoming, "Call with specified 'callId' exists, but it's not incoming and can can't be accepted/rejected"},
   {Err::CallAlreadyAnswered, "Call with specified 'callId' has alredy accepted/rejected"},
   {Err::CallNotConnected, "Call with specified 'callId' exists, but its state is not 'connected'"},
   {Err::DtmfEmpty, "DTMF sequence is empty or contains only invalid symbols"},
   {Err::FileNotFound, "Specified file doesn't exist"},
   {Err::FileNotMp3, "File name has to have 'mp3' extension"},
   {Err::MixerAlreadySwitched, "Mixer has already switched to specified 'callId'"},
   {Err::CallAlreadyMuted, "Call already muted/unmuted"},
   {Err::RecordingStarted, "Recording has already started"},
   {Err::RecordingNotStarted, "Recording hasn't started yet"},
   {Err::BlindTransferState, "Transfer allowed only for connected or incoming not accepted calls"},
   {Err::ReferPending, "Call has alredy sent refer request and is awaiting response"},
   {Err::TransferNotConnected, "Transfer allowed only for connected calls"},
   {Err::TransferSameCall, "Can't transfer, source and destination callId is the same"},
   {Err::ConferenceTooFewCalls, "Conference requires to have at least 2 calls connected"},
   {Err::CallAlreadyHeld, "Call already is in holding state"},
   {Err::RendererAssigned, "Specified renderer has already been assigned"},
   {Err::SipHeaderNotFound, "Specified SIP header not found in the last received message"},
   {Err::BadDeviceIndex, "Bad device index"},
   {Err::SubscriptionEventTypeEmpty, "Subscription 'EventType' can't be empty"},
   {Err::SubscriptionMimeSubtypeEmpty, "Subscription 'MimeSubtype' can't be empty"},
   {Err::SubscriptionNotFound, "Subscription with specified id doesn't exist"},
   {Err::SubscriptionExists, "Subscription with specified extension and accId already exists"},
   {Err::MessageBodyEmpty, "Message body can't be empty"},
   {Err::MicrophonePermission, "Microphone permission required"},
};
} // namespace

// Searches linearly because the codes have gaps and cannot serve as an index. For example, -1014
// matches the twelfth row and gives the SIP port text, while -1015 matches no row and falls
// through to the default.
const char* errorText(int code)
{
   for (const ErrorEntry& entry : kErrorTable)
   {
      if (entry.code == code)
      {
         return entry.text;
      }
   }
   // Reached for unlisted negative codes and for positive values alike, so callers never get a
   // null pointer.
   return "Unknown error";
}

} // namespace Tovrin

// C entry point for errorText, defined outside the namespace and with C linkage so that its
// exported name is unmangled. It reads no module state, so it also works before initialisation,
// for instance to explain why initialisation was refused.
extern "C" TOVRIN_API const char* GetErrorText(int code)
{
   return Tovrin::errorText(code);
}
