#include "tests/support/KamailioRunner.h"

#include "tests/support/FreePort.h"
#include "tests/support/PeerStart.h"
#include "tests/support/ListeningProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <sstream>
#include <thread>

namespace tovrin::test
{
namespace
{

// The text between `open` and the next `close` after position `from`.
std::string between(const std::string& line, const std::string& open, char close)
{
   const auto start = line.find(open);
   if (start == std::string::npos) return {};
   const auto from = start + open.size();
   const auto end = line.find(close, from);
   return end == std::string::npos ? std::string{} : line.substr(from, end - from);
}

} // namespace

bool KamailioRunner::available()
{
   return ::access(kProgram, X_OK) == 0;
}

KamailioRunner::KamailioRunner(KamailioConfig config) : mConfig(std::move(config)), mDir("tovrin-kamailio-")
{
}

KamailioRunner::~KamailioRunner()
{
   stop();
}

bool KamailioRunner::start(std::chrono::milliseconds deadline)
{
   mError = whyPeerCannotStart(kProgram, mDir);
   if (!mError.empty())
   {
      return false;
   }
   const bool portOfOurChoice = mConfig.port == 0;
   for (int attempt = 0;; ++attempt)
   {
      if (portOfOurChoice)
      {
         mConfig.port = freeLoopbackPort();
         if (mConfig.port == 0)
         {
            mError = "no free port on 127.0.0.1";
            return false;
         }
      }
      if (startOnce(deadline))
      {
         return true;
      }
      // Another program may take the port between our check and Kamailio's
      // bind; a port we chose is simply chosen again.
      if (!portOfOurChoice || attempt == 2 || logText().find("Address already in use") == std::string::npos)
      {
         return false;
      }
   }
}

bool KamailioRunner::startOnce(std::chrono::milliseconds deadline)
{
   const std::string text = buildKamailioConfig(mConfig, mDir.path(), mError);
   if (text.empty())
   {
      return false;
   }
   if (mConfig.presence && !writePresenceTables())
   {
      return false;
   }
   const std::string cfg = mDir.file("kamailio.cfg");
   if (!writeTextFile(cfg, text))
   {
      mError = "cannot write " + cfg;
      return false;
   }
   // -DD: stay in the foreground as the creator of the workers, so the pid
   // is Kamailio's main process. -E: log to stderr. -Y and -w keep the
   // runtime files (and any socket a module makes) in the temp folder.
   const std::vector<std::string> argv{kProgram,
                                       "-f", cfg,
                                       "-DD", "-E",
                                       "-n", std::to_string(mConfig.children),
                                       "-P", mDir.file("kamailio.pid"),
                                       "-Y", mDir.path(),
                                       "-w", mDir.path(),
                                       "-L", "/usr/lib/x86_64-linux-gnu/kamailio/modules",
                                       "-m", "32",
                                       "-M", "8"};
   if (!mProcess.start(argv, mDir.path(), mDir.file("stdout.log"), mDir.file("kamailio.log"), mError))
   {
      return false;
   }
   if (waitListeningWhileRunning(mProcess, {PeerTransport::Udp, PeerTransport::Tcp}, mConfig.port, deadline))
   {
      return true;
   }
   if (!mProcess.running())
   {
      mError = "kamailio ended at start (exit " + std::to_string(mProcess.exitCode().value_or(-1)) +
               "), log in " + mDir.path() + ":\n" + logText();
      return false;
   }
   mError = "kamailio did not listen on 127.0.0.1:" + std::to_string(mConfig.port) + " in time:\n" + logText();
   mProcess.stop();
   return false;
}

bool KamailioRunner::writePresenceTables()
{
   // Empty tables from the package's schema: presence will not start on
   // tables a previous run left behind.
   const std::string db = mDir.file("db");
   if (::mkdir(db.c_str(), 0755) != 0 && errno != EEXIST)
   {
      mError = "cannot make " + db;
      return false;
   }
   for (const char* const* table = kKamailioPresenceTables; *table != nullptr; ++table)
   {
      const std::string schema = readTextFile(std::string(kKamailioDbTextSchemaDir) + "/" + *table);
      if (schema.empty() || !writeTextFile(db + "/" + *table, schema))
      {
         mError = std::string("cannot set up the presence table ") + *table + " from " + kKamailioDbTextSchemaDir;
         return false;
      }
   }
   return true;
}

bool KamailioRunner::stop()
{
   if (mProcess.pid() <= 0)
   {
      return true;
   }
   // Its main process waits for every worker on SIGTERM; on a loaded machine
   // that can take seconds, and a kill would make a clean stop look failed.
   const auto code = mProcess.stop(std::chrono::milliseconds(10000));
   return code.has_value() && *code < 128;
}

bool KamailioRunner::running()
{
   return mProcess.running();
}

std::string KamailioRunner::configText() const
{
   return readTextFile(mDir.file("kamailio.cfg"));
}

std::string KamailioRunner::logText() const
{
   return readTextFile(mDir.file("kamailio.log"));
}

std::vector<KamailioRequest> KamailioRunner::receivedRequests(const std::string& method) const
{
   std::vector<KamailioRequest> found;
   std::istringstream log(logText());
   std::string line;
   const std::string marker = "peer received ";
   while (std::getline(log, line))
   {
      const auto at = line.find(marker);
      if (at == std::string::npos)
      {
         continue;
      }
      // "peer received METHOD CSEQ from PROTO:IP:PORT call-id=[..] user=[..] expires=[..] contact=[..]"
      std::istringstream fields(line.substr(at + marker.size()));
      KamailioRequest r;
      std::string from, address;
      fields >> r.method >> r.cseq >> from >> address;
      if (!fields || from != "from")
      {
         continue;
      }
      const auto colon = address.find(':');
      r.transport = address.substr(0, colon);
      r.source = colon == std::string::npos ? std::string{} : address.substr(colon + 1);
      r.callId = between(line, "call-id=[", ']');
      r.authUser = between(line, "user=[", ']');
      r.expires = between(line, "expires=[", ']');
      r.contact = between(line, "contact=[", ']');
      if (method.empty() || r.method == method)
      {
         found.push_back(std::move(r));
      }
   }
   return found;
}

bool KamailioRunner::waitForRequests(const std::string& method, std::size_t count,
                                     std::chrono::milliseconds deadline) const
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   for (;;)
   {
      if (receivedRequests(method).size() >= count)
      {
         return true;
      }
      if (std::chrono::steady_clock::now() >= until)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
}

} // namespace tovrin::test
