// The module keeps a copy of the initialisation record after deleting the
// original: the copy must hold every field and share no storage with it.
#include "records_test_support.h"

#include "tovrin/TovrinRecords.h"

#include <string>

using records_test::keep;

namespace
{

// Texts long enough to live on the heap rather than inside the string.
const std::string kHome(64, 'h');
// The lengths must stay above what a string can hold inside itself; otherwise the pointer
// comparisons below would differ for any copy and prove nothing about heap storage.
const std::string kBrand(64, 'b');
const std::string kLogName(64, 'l');
// Sorts before kDns2, as '2' comes before '8' in the third character, so it is the first element
// of the set in both records.
const std::string kDns1 = "192.0.2.53/" + std::string(40, '1');
const std::string kDns2 = "198.51.100.7/" + std::string(40, '2');

// Only the addresses matter. Four different ones reveal a copy that mixes up the start values.
int gMarkers[4];

// Gives every field a value other than its default, so a field the copy forgets shows up as a
// default. The caller owns the returned record and wraps it in keep.
IniData*
filledRecord()
{
   IniData* ini = Ini_GetDefault();
   Ini_SetHomeFolder(ini, kHome.c_str());
   Ini_SetBrandName(ini, kBrand.c_str());
   ini->logFileName = kLogName;
   Ini_SetLogLevelFile(ini, LogLevel_Debug);
   Ini_SetLogLevelIde(ini, LogLevel_Error);
   Ini_SetTlsVerifyServer(ini, false);
   ini->copyCallbackStrings = true;
   Ini_SetSingleCallMode(ini, true);
   ini->alertIncomingCall = false;
   ini->alertWithEarlyMedia = true;
   Ini_SetShareUdpTransport(ini, false);
   Ini_SetUseExternalRinger(ini, true);
   Ini_SetDmpOnUnhandledExc(ini, false);
   Ini_SetRtpStartPort(ini, 40000);
   Ini_AddDnsServer(ini, kDns1.c_str());
   Ini_AddDnsServer(ini, kDns2.c_str());
   ini->startValue1 = &gMarkers[0];
   ini->startValue2 = &gMarkers[1];
   ini->startValue3 = &gMarkers[2];
   ini->startValue4 = &gMarkers[3];
   return ini;
}

// Must list the same fields as filledRecord; a field added to IniData needs a line in both.
void
expectFilled(const IniData& ini)
{
   EXPECT_EQ(ini.homeFolder, kHome);
   EXPECT_EQ(ini.brandName, kBrand);
   EXPECT_EQ(ini.logFileName, kLogName);
   EXPECT_EQ(ini.logLevelFile, LogLevel_Debug);
   EXPECT_EQ(ini.logLevelIde, LogLevel_Error);
   EXPECT_FALSE(ini.tlsVerifyServer);
   EXPECT_TRUE(ini.copyCallbackStrings);
   EXPECT_TRUE(ini.singleCallMode);
   EXPECT_FALSE(ini.alertIncomingCall);
   EXPECT_TRUE(ini.alertWithEarlyMedia);
   EXPECT_FALSE(ini.shareUdpTransport);
   EXPECT_TRUE(ini.useExternalRinger);
   EXPECT_FALSE(ini.dmpOnUnhandledExc);
   EXPECT_EQ(ini.rtpStartPort, 40000);
   EXPECT_EQ(ini.dnsServers, (std::set<std::string>{kDns1, kDns2}));
   EXPECT_EQ(ini.startValue1, &gMarkers[0]);
   EXPECT_EQ(ini.startValue2, &gMarkers[1]);
   EXPECT_EQ(ini.startValue3, &gMarkers[2]);
   EXPECT_EQ(ini.startValue4, &gMarkers[3]);
}

} // namespace

TEST(RecordsIniCopy, CopyHoldsEveryFieldAndOutlivesTheOriginal)
{
   auto original = keep(filledRecord());
   std::unique_ptr<IniData> copy = Tovrin::copyIniData(*original);
   // Fatal checks, since the lines below dereference the copy and would otherwise compare the
   // original with itself.
   ASSERT_NE(copy, nullptr);
   ASSERT_NE(copy.get(), original.get());
   expectFilled(*copy);

   EXPECT_NE(copy->homeFolder.data(), original->homeFolder.data());
   EXPECT_NE(copy->brandName.data(), original->brandName.data());
   EXPECT_NE(copy->logFileName.data(), original->logFileName.data());
   // Both sets begin with kDns1, so this compares the storage of the same element.
   EXPECT_NE(copy->dnsServers.begin()->data(), original->dnsServers.begin()->data());

   // Change the original in place, then free it: a copy that shared any
   // storage would see the change or read freed memory.
   original->homeFolder.assign(kHome.size(), 'X');
   original->brandName[0] = 'X';
   original->logFileName.clear();
   original->dnsServers.clear();
   Ini_AddDnsServer(original.get(), "203.0.113.1");
   original->startValue1 = nullptr;
   // From here on the copy stands alone, and the second expectFilled repeats the full comparison.
   original.reset();
   expectFilled(*copy);
}

// The opposite direction: the copy is changed and freed first, and the original must still hold
// all its values.
TEST(RecordsIniCopy, ChangingTheCopyLeavesTheOriginalAlone)
{
   auto original = keep(filledRecord());
   auto copy = Tovrin::copyIniData(*original);
   Ini_SetHomeFolder(copy.get(), "/elsewhere/");
   Ini_SetBrandName(copy.get(), nullptr);
   Ini_AddDnsServer(copy.get(), "203.0.113.1");
   copy->logFileName = "other.log";
   copy.reset();
   expectFilled(*original);
}
