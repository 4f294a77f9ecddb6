#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/ListeningProbe.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::test
{

// How one SIPp run is set up. A server run (no `remote`) waits for requests
// on 127.0.0.1:localPort; a client run sends to `remote` ("127.0.0.1:port").
struct SippOptions
{
   std::string scenarioXml;         // written to scenario.xml and passed with -sf
   std::string builtinScenario;     // not empty: SIPp's own scenario of that name (-sn) instead
   PeerTransport transport = PeerTransport::Udp;
   std::uint16_t localPort = 0;     // 0: a free port is chosen
   std::string remote;              // empty: server run
   std::string service = "service"; // user part of the request URI (client)
   unsigned calls = 1;              // -m
   unsigned timeoutSeconds = 15;    // -timeout: hard bound on the whole run
   std::vector<std::pair<std::string, std::string>> keys; // -key name value
   std::vector<std::string> extraArgs;
};

// Runs /usr/bin/sipp on 127.0.0.1 only (SIP, media and control sockets) in a
// temp folder of its own, and stops it by pid in the destructor.
// Exit codes are SIPp's: 0 when every call succeeded, 1 when one failed,
// 99 when it ended without processing a call, others for fatal errors.
// Thread: owned by the test thread that made it.
class SippRunner
{
public:
   static constexpr const char* kProgram = "/usr/bin/sipp";
   static bool available();

   explicit SippRunner(SippOptions options);
   ~SippRunner();
   SippRunner(const SippRunner&) = delete;
   SippRunner& operator=(const SippRunner&) = delete;

   // Writes the scenario and starts SIPp. False with error() set on failure.
   bool start();
   // True once SIPp holds its SIP socket on 127.0.0.1:port().
   bool waitListening(std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));
   // SIPp's exit code once it has ended within the deadline.
   std::optional<int> waitExit(std::chrono::milliseconds deadline);
   // Stops it now (SIGTERM, then SIGKILL).
   void stop();

   std::optional<int> exitCode() const { return mProcess.exitCode(); }
   std::uint16_t port() const { return mOptions.localPort; }
   pid_t pid() const { return mProcess.pid(); }
   const std::string& error() const { return mError; }
   const std::string& folder() const { return mDir.path(); }

   // Every message SIPp sent and received (-trace_msg).
   std::string messageTrace() const;
   // Unexpected messages and errors (-trace_err).
   std::string errorTrace() const;
   // Its stdout and stderr: startup failures show up here.
   std::string outputText() const;
   // All of the above, for a failure message.
   std::string diagnostics() const;

private:
   std::vector<std::string> commandLine(std::uint16_t mediaPort, std::uint16_t controlPort) const;

   SippOptions mOptions;
   TempDir mDir;
   ChildProcess mProcess;
   std::string mError;
};

} // namespace tovrin::test
