#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::test
{

// How one baresip run is set up.
struct BaresipOptions
{
   std::string user = "baresip";      // user part of its account
   std::string answerMode = "auto";   // manual, early or auto
   std::uint16_t sipPort = 0;         // 0: a free port is chosen
   unsigned timeoutSeconds = 20;      // -t: it quits by itself after this long
};

// One message baresip's control socket sent: a response to a command or an
// event ("CALL_ESTABLISHED", "CALL_CLOSED", ...). `text` is the whole JSON.
struct BaresipMessage
{
   bool response = false;
   std::string type;  // events: the event type
   std::string token; // responses: the token of the command
   bool ok = false;   // responses: whether the command succeeded
   std::string text;
};

// Runs /usr/bin/baresip headless: one account on 127.0.0.1 without a
// registrar, SIP on udp 127.0.0.1:sipPort only, a sine tone as its audio
// source and an in-process bridge as its player (no sound device), no video,
// its DNS pointed at a silent loopback port, HOME and its config in a temp
// folder of its own. The test drives it through its TCP control socket on
// 127.0.0.1 (JSON in netstrings). Stopped by pid in the destructor; -t bounds
// the run even should the test hang.
// Thread: owned by the test thread that made it.
class BaresipRunner
{
public:
   static constexpr const char* kProgram = "/usr/bin/baresip";
   static bool available();

   explicit BaresipRunner(BaresipOptions options = {});
   ~BaresipRunner();
   BaresipRunner(const BaresipRunner&) = delete;
   BaresipRunner& operator=(const BaresipRunner&) = delete;

   // Writes its config, starts it and connects to its control socket. False
   // with error() set on failure.
   bool start(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

   // Sends a command ("dial", "hangup", ...) and waits for its response.
   // False when none came in time or baresip answered that it failed.
   bool command(const std::string& name, const std::string& params,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));

   // Waits for an event of this type (one not waited for before). False
   // when none came in time.
   bool waitForEvent(const std::string& type, std::chrono::milliseconds deadline);

   // Every event type seen so far, oldest first.
   std::vector<std::string> eventTypes() const;

   // Quits it by command, then by signal when it does not end in time.
   void stop();

   // "sip:<user>@127.0.0.1:<port>"
   std::string uri() const;
   std::uint16_t sipPort() const { return mOptions.sipPort; }
   pid_t pid() const { return mProcess.pid(); }
   // Its exit code once it has ended; 0 after a clean quit.
   std::optional<int> exitCode() const { return mProcess.exitCode(); }
   bool running() { return mProcess.running(); }
   const std::string& error() const { return mError; }
   const std::string& folder() const { return mDir.path(); }

   // Its output with the SIP trace (-s) and the control messages seen: for a
   // failure message.
   std::string diagnostics() const;

private:
   bool startOnce(std::chrono::milliseconds deadline, bool& exitedByItself);
   bool connectControl(std::chrono::milliseconds deadline);
   bool sendFrame(const std::string& json);
   // Reads whatever arrives within `wait` and splits it into messages.
   void readSome(std::chrono::milliseconds wait);

   BaresipOptions mOptions;
   TempDir mDir;
   ChildProcess mProcess;
   std::uint16_t mControlPort = 0;
   int mControl = -1;
   std::string mInput; // bytes read and not yet a whole netstring
   std::vector<BaresipMessage> mMessages;
   std::vector<bool> mTaken; // per message: an event already waited for
   unsigned mNextToken = 1;
   std::string mError;
};

} // namespace tovrin::test
