/*
 * Allocates the initialisation record, fills it field by field and makes the deep copy that the
 * module keeps. A record starts with its defaults, passes through the setters and then goes to
 * Module_Initialize, which resolves the brand, log file name and home folder before storing its
 * own copy. Setters therefore have to run before that call, as a later change to the record does
 * not reach the running module.
 */
#include "sdkcore/tovrin/RecordsSupport.h"

using Tovrin::records::present;
using Tovrin::records::textOrEmpty;

namespace Tovrin
{

std::unique_ptr<IniData>
copyIniData(const IniData& original)
{
   // Every member is a value or owns its storage, so the member-wise copy
   // is a deep one.
   return std::make_unique<IniData>(original);
}

} // namespace Tovrin

extern "C" {

IniData*
Ini_GetDefault(void)
{
   return new IniData;
}

void
Ini_SetHomeFolder(IniData* ini, const char* homeFolder)
{
   if (present(ini, "Ini_SetHomeFolder"))
   {
      // Null is stored as the empty text; initialize later passes this value, the brand and the
      // HOME variable to resolveHomeFolder.
      ini->homeFolder = textOrEmpty(homeFolder);
   }
}

void
Ini_SetBrandName(IniData* ini, const char* brandName)
{
   if (present(ini, "Ini_SetBrandName"))
   {
      ini->brandName = textOrEmpty(brandName);
   }
}

void
Ini_SetLogLevelFile(IniData* ini, LogLevel level)
{
   if (present(ini, "Ini_SetLogLevelFile"))
   {
      // Stored without a range check. For the log sinks, initialize keeps values below 6 and turns
      // the rest into Info, so a 7 given here logs to the file at Info.
      ini->logLevelFile = level;
   }
}

void
Ini_SetLogLevelIde(IniData* ini, LogLevel level)
{
   if (present(ini, "Ini_SetLogLevelIde"))
   {
      ini->logLevelIde = level;
   }
}

void
Ini_SetTlsVerifyServer(IniData* ini, bool verify)
{
   if (present(ini, "Ini_SetTlsVerifyServer"))
   {
      ini->tlsVerifyServer = verify;
   }
}

void
Ini_SetSingleCallMode(IniData* ini, bool singleCallMode)
{
   if (present(ini, "Ini_SetSingleCallMode"))
   {
      ini->singleCallMode = singleCallMode;
   }
}

void
Ini_SetShareUdpTransport(IniData* ini, bool share)
{
   if (present(ini, "Ini_SetShareUdpTransport"))
   {
      ini->shareUdpTransport = share;
   }
}

void
Ini_SetUseExternalRinger(IniData* ini, bool useExternalRinger)
{
   if (present(ini, "Ini_SetUseExternalRinger"))
   {
      ini->useExternalRinger = useExternalRinger;
   }
}

void
Ini_SetDmpOnUnhandledExc(IniData* ini, bool dump)
{
   if (present(ini, "Ini_SetDmpOnUnhandledExc"))
   {
      ini->dmpOnUnhandledExc = dump;
   }
}

void
Ini_SetRtpStartPort(IniData* ini, uint16_t port)
{
   if (present(ini, "Ini_SetRtpStartPort"))
   {
      ini->rtpStartPort = port;
   }
}

void
Ini_AddDnsServer(IniData* ini, const char* dnsServer)
{
   // The null test comes before insert because building a string from a null pointer is undefined.
   // A null server is dropped without a log line, while an empty text is still inserted.
   if (present(ini, "Ini_AddDnsServer") && dnsServer != nullptr)
   {
      ini->dnsServers.insert(dnsServer);
   }
}

} // extern "C"
