#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/KamailioConfig.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::test
{

// One "peer received ..." line of the log: a request as Kamailio got it,
// retransmissions included (compare cseq to tell them apart).
struct KamailioRequest
{
   std::string method;
   std::string cseq;      // number only
   std::string transport; // "udp" or "tcp"
   std::string source;    // "ip:port"
   std::string callId;
   std::string authUser;  // "<null>" without credentials
   std::string expires;   // the Expires header, "<null>" without one
   std::string contact;   // the first Contact header, "<null>" without one
};

// Runs /usr/sbin/kamailio in the foreground with a configuration written into
// a temp folder of its own (also its working and runtime folder), listening
// only on udp and tcp 127.0.0.1:port, logging to stderr captured in
// kamailio.log, with no database and no control socket. Stopped by pid in the
// destructor.
// Thread: owned by the test thread that made it.
class KamailioRunner
{
public:
   static constexpr const char* kProgram = "/usr/sbin/kamailio";
   static bool available();

   // A free port is chosen when config.port is 0.
   explicit KamailioRunner(KamailioConfig config);
   ~KamailioRunner();
   KamailioRunner(const KamailioRunner&) = delete;
   KamailioRunner& operator=(const KamailioRunner&) = delete;

   // Writes the configuration, starts Kamailio and waits until it holds both
   // sockets. False with error() set (and the log kept) otherwise.
   bool start(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
   // SIGTERM, then SIGKILL. Answers true when it ended on SIGTERM in time.
   bool stop();
   bool running();

   std::uint16_t port() const { return mConfig.port; }
   const std::string& domain() const { return mConfig.domain; }
   pid_t pid() const { return mProcess.pid(); }
   const std::string& error() const { return mError; }
   const std::string& folder() const { return mDir.path(); }
   std::string configText() const;
   std::string logText() const;

   // The requests logged so far, oldest first; optionally of one method.
   std::vector<KamailioRequest> receivedRequests(const std::string& method = {}) const;
   // Waits until at least `count` requests of the method have been logged.
   bool waitForRequests(const std::string& method, std::size_t count, std::chrono::milliseconds deadline) const;

private:
   bool startOnce(std::chrono::milliseconds deadline);
   bool writePresenceTables();

   KamailioConfig mConfig;
   TempDir mDir;
   ChildProcess mProcess;
   std::string mError;
};

} // namespace tovrin::test
