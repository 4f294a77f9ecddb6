/*
 * Runs one SIPp process and reads its results back from files in a temp folder of its own. start()
 * writes the scenario, settles the ports, turns the options into arguments and launches the
 * process; waiting and stopping are then passed on to mProcess. The trace and output readers open
 * the same file names that commandLine() and start() hand out, so a name has to change in both
 * places.
 */
#include "tests/support/SippRunner.h"

#include "tests/support/FreePort.h"
#include "tests/support/PeerStart.h"

#include <unistd.h>

namespace tovrin::test
{

bool SippRunner::available()
{
   return ::access(kProgram, X_OK) == 0;
}

SippRunner::SippRunner(SippOptions options) : mOptions(std::move(options)), mDir("tovrin-sipp-")
{
}

SippRunner::~SippRunner()
{
   // Ends the process while mDir still exists, since its logs lie in there; the folder goes when
   // the members are destroyed after this body.
   stop();
}

std::vector<std::string> SippRunner::commandLine(std::uint16_t mediaPort, std::uint16_t controlPort) const
{
   std::vector<std::string> args{kProgram};
   if (!mOptions.remote.empty())
   {
      args.push_back(mOptions.remote);
      args.insert(args.end(), {"-s", mOptions.service});
   }
   // A built-in scenario wins over scenarioXml; start() still writes scenario.xml then, but no
   // argument refers to it.
   if (mOptions.builtinScenario.empty())
   {
      args.insert(args.end(), {"-sf", mDir.file("scenario.xml")});
   }
   else
   {
      args.insert(args.end(), {"-sn", mOptions.builtinScenario});
   }
   // SIP, media and the control socket all on loopback: by default SIPp
   // opens its control socket on every interface.
   args.insert(args.end(), {"-i", "127.0.0.1", "-p", std::to_string(mOptions.localPort)});
   args.insert(args.end(), {"-mi", "127.0.0.1", "-mp", std::to_string(mediaPort)});
   args.insert(args.end(), {"-ci", "127.0.0.1", "-cp", std::to_string(controlPort)});
   // In u1 and t1 the 1 means one socket shared by all calls, over UDP or TCP.
   args.insert(args.end(), {"-t", mOptions.transport == PeerTransport::Udp ? "u1" : "t1"});
   args.insert(args.end(), {"-m", std::to_string(mOptions.calls)});
   args.insert(args.end(), {"-timeout", std::to_string(mOptions.timeoutSeconds) + "s", "-timeout_error"});
   args.insert(args.end(), {"-nostdin"});
   args.insert(args.end(), {"-trace_msg", "-message_file", mDir.file("messages.log")});
   args.insert(args.end(), {"-trace_err", "-error_file", mDir.file("errors.log")});
   for (const auto& [name, value] : mOptions.keys)
   {
      args.insert(args.end(), {"-key", name, value});
   }
   args.insert(args.end(), mOptions.extraArgs.begin(), mOptions.extraArgs.end());
   return args;
}

bool SippRunner::start()
{
   // An empty reason means SIPp can be started; otherwise the text becomes error() as it is.
   mError = whyPeerCannotStart(kProgram, mDir);
   if (!mError.empty())
   {
      return false;
   }
   if (!writeTextFile(mDir.file("scenario.xml"), mOptions.scenarioXml))
   {
      mError = "cannot write the scenario";
      return false;
   }
   // The chosen port is stored in the options, because commandLine(), port() and waitListening()
   // all read it from there.
   if (mOptions.localPort == 0)
   {
      mOptions.localPort = freeLoopbackPort();
   }
   // SIPp binds the media port and the one two above it.
   const std::uint16_t mediaPort = freeLoopbackPortBlock(4);
   const std::uint16_t controlPort = freeLoopbackPort();
   // Port 0 here means that none was found, so it must not reach the command line.
   if (mOptions.localPort == 0 || mediaPort == 0 || controlPort == 0)
   {
      mError = "no free port on 127.0.0.1";
      return false;
   }
   return mProcess.start(commandLine(mediaPort, controlPort), mDir.path(), mDir.file("stdout.log"),
                         mDir.file("stderr.log"), mError);
}

bool SippRunner::waitListening(std::chrono::milliseconds deadline)
{
   // The qualified name is needed: inside the class, a plain waitListening would find this member
   // and not the free function.
   return tovrin::test::waitListening(mProcess.pid(), mOptions.transport, mOptions.localPort, deadline);
}

std::optional<int> SippRunner::waitExit(std::chrono::milliseconds deadline)
{
   return mProcess.waitExit(deadline);
}

void SippRunner::stop()
{
   mProcess.stop();
}

std::string SippRunner::messageTrace() const
{
   return readTextFile(mDir.file("messages.log"));
}

std::string SippRunner::errorTrace() const
{
   return readTextFile(mDir.file("errors.log"));
}

std::string SippRunner::outputText() const
{
   return readTextFile(mDir.file("stdout.log")) + readTextFile(mDir.file("stderr.log"));
}

std::string SippRunner::diagnostics() const
{
   std::string text = "sipp in " + mDir.path();
   if (const auto code = exitCode())
   {
      text += " exited with " + std::to_string(*code);
   }
   text += "\n--- errors ---\n" + errorTrace() + "\n--- output ---\n" + outputText() +
           "\n--- messages ---\n" + messageTrace();
   return text;
}

} // namespace tovrin::test
