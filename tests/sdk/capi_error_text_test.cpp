// Every result code's text, exactly as applications receive it.

#include "tovrin/Tovrin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Pairs a result code with the literal text expected for it.
struct CodeText
{
   int code;
   const char* text;
};

// The texts are compared character by character, so a change of spelling, spacing or punctuation
// in the library fails here. The table must also be complete: the second test expects "Unknown
// error" for each code in its range that has no row, so giving a text to -1015, for instance,
// requires a new row.
const CodeText kCodeTexts[] = {
   {0, "Success"},
   {-1000, "Already initialized"},
   {-1001, "Not initialized"},
   {-1002, "Initialize failure"},
   {-1003, "Object null"},
   {-1004, "Argument null"},
   {-1005, "Not implemented"},
   {-1010, "SIP server can't be empty"},
   {-1011, "SIP extension can't be empty"},
   {-1012, "Wrong secure media mode value. Allowed are: Disabled/SdesSrtp/DtlsSrtp"},
   {-1013, "Wrong transport protocol value. Allowed are: UDP/TCP/TLS"},
   {-1014, "SIP port should be in range 1024..65535 or 0"},
   {-1021, "Account with same extension@server already exists"},
   {-1022, "Account with specified 'accId' not found"},
   {-1023, "Can't update/delete account as is has unfinished calls"},
   {-1024, "Can't update account's server and extension. Create new one"},
   {-1026, "Can't delete account as is has subscriptions"},
   {-1030, "Destination extension(number) can't be empty"},
   {-1031, "Destination extension(number) can't contain only spaces"},
   {-1032, "Destination extension(number) can't contain only sip/sips scheme"},
   {-1033, "Destination extension(number) has bad format"},
   {-1034, "Specified 'sip'/'sips' scheme does not match selected account's scheme"},
   {-1035, "In single call mode only one call allowed"},
   {-1040, "Call with specified 'callId' not found"},
   {-1041, "Call with specified 'callId' exists, but it's not incoming and can can't be accepted/rejected"},
   {-1042, "Call with specified 'callId' has alredy accepted/rejected"},
   {-1043, "Call with specified 'callId' exists, but its state is not 'connected'"},
   {-1044, "DTMF sequence is empty or contains only invalid symbols"},
   {-1045, "Specified file doesn't exist"},
   {-1046, "File name has to have 'mp3' extension"},
   {-1047, "Mixer has already switched to specified 'callId'"},
   {-1048, "Call already muted/unmuted"},
   {-1049, "Recording has already started"},
   {-1050, "Recording hasn't started yet"},
   {-1051, "Transfer allowed only for connected or incoming not accepted calls"},
   {-1052, "Call has alredy sent refer request and is awaiting response"},
   {-1053, "Transfer allowed only for connected calls"},
   {-1054, "Can't transfer, source and destination callId is the same"},
   {-1055, "Conference requires to have at least 2 calls connected"},
   {-1056, "Call already is in holding state"},
   {-1057, "Specified renderer has already been assigned"},
   {-1058, "Specified SIP header not found in the last received message"},
   {-1070, "Bad device index"},
   {-1080, "Subscription 'EventType' can't be empty"},
   {-1081, "Subscription 'MimeSubtype' can't be empty"},
   {-1082, "Subscription with specified id doesn't exist"},
   {-1083, "Subscription with specified extension and accId already exists"},
   {-1085, "Message body can't be empty"},
   {-1111, "Microphone permission required"},
};

TEST(CapiErrorText, EveryCodeHasItsText)
{
   for (const CodeText& entry : kCodeTexts)
   {
      // Compares contents and not pointers, and a null result counts as a mismatch instead of
      // crashing. The loop goes on after a failure, so one run lists every code that differs.
      EXPECT_STREQ(GetErrorText(entry.code), entry.text) << "code " << entry.code;
   }
}

TEST(CapiErrorText, ValuesOutsideTheTableAreUnknown)
{
   // Built from the same table as the first test, so a new row moves its code from the unknown to
   // the known side without further edits.
   std::set<int> known;
   for (const CodeText& entry : kCodeTexts)
   {
      known.insert(entry.code);
   }
   // Every gap in and around the table, plus far-off values of both signs.
   for (int code = -1200; code <= 10; ++code)
   {
      // The sweep visits 1211 codes, -1200 to 10 inclusive. It reaches small gaps such as -1006 to
      // -1009, the long one from -999 to -1, and both ends beyond the table.
      if (!known.count(code))
      {
         EXPECT_STREQ(GetErrorText(code), "Unknown error") << "code " << code;
      }
   }
   // 1000 and 1001 are listed codes with the sign dropped, so a lookup that ignores the sign
   // fails. The last two are the limits of a 32-bit int, where negating or offsetting the code
   // could overflow. The lowest is written as a subtraction because 2147483648 does not fit in an
   // int, and the list needs one common type.
   for (int code : {1000, 1001, -1, -2147483647 - 1, 2147483647})
   {
      EXPECT_STREQ(GetErrorText(code), "Unknown error") << "code " << code;
   }
}

} // namespace
