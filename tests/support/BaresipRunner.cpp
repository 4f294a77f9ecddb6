#include "tests/support/BaresipRunner.h"

#include "tests/support/FreePort.h"
#include "tests/support/PeerStart.h"
#include "tests/support/ListeningProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace tovrin::test
{
namespace
{

using Clock = std::chrono::steady_clock;

// The string value of "key":"value" in a flat JSON object; empty if absent.
std::string stringField(const std::string& json, const std::string& key)
{
   // Matches the exact spelling, without spaces round the colon. In the value a backslash is
   // dropped and the next character kept, so \" yields a quote and does not end the value.
   const std::string pattern = "\"" + key + "\":\"";
   const auto at = json.find(pattern);
   if (at == std::string::npos)
   {
      return {};
   }
   std::string value;
   for (std::size_t i = at + pattern.size(); i < json.size(); ++i)
   {
      if (json[i] == '\\' && i + 1 < json.size())
      {
         value += json[++i];
      }
      else if (json[i] == '"')
      {
         break;
      }
      else
      {
         value += json[i];
      }
   }
   return value;
}

bool trueField(const std::string& json, const std::string& key)
{
   return json.find("\"" + key + "\":true") != std::string::npos;
}

// Escapes quotes and backslashes only, so a"b becomes "a\"b"; the text must not contain control
// characters.
std::string jsonString(const std::string& text)
{
   std::string out = "\"";
   for (const char c : text)
   {
      if (c == '"' || c == '\\')
      {
         out += '\\';
      }
      out += c;
   }
   return out + "\"";
}

} // namespace

bool BaresipRunner::available()
{
   return ::access(kProgram, X_OK) == 0;
}

BaresipRunner::BaresipRunner(BaresipOptions options) : mOptions(std::move(options)), mDir("tovrin-baresip-")
{
}

BaresipRunner::~BaresipRunner()
{
   stop();
}

std::string BaresipRunner::uri() const
{
   return "sip:" + mOptions.user + "@127.0.0.1:" + std::to_string(mOptions.sipPort);
}

bool BaresipRunner::start(std::chrono::milliseconds deadline)
{
   mError = whyPeerCannotStart(kProgram, mDir);
   if (!mError.empty())
   {
      return false;
   }
   // A port found free can be taken by a parallel test before baresip binds
   // it; then it exits at once and a run on other ports is tried.
   const bool pickPort = mOptions.sipPort == 0;
   for (int attempt = 0;; ++attempt)
   {
      // pickPort was read before the loop because the first pass overwrites sipPort; testing
      // sipPort here would keep the taken port for the later passes.
      if (pickPort)
      {
         mOptions.sipPort = freeLoopbackPort();
      }
      bool exitedByItself = false;
      if (startOnce(deadline, exitedByItself))
      {
         return true;
      }
      // Allows three passes, attempts 0, 1 and 2. A time-out with baresip still running, or a
      // failure before it was launched, is not tried again.
      if (!exitedByItself || attempt == 2)
      {
         return false;
      }
   }
}

bool BaresipRunner::startOnce(std::chrono::milliseconds deadline, bool& exitedByItself)
{
   mControlPort = freeLoopbackPort();
   // The DNS entry points at a port just found free, so lookups stay on this machine.
   const std::uint16_t dnsPort = freeLoopbackPort();
   const std::uint16_t rtpPorts = freeLoopbackPortBlock(8);
   if (mOptions.sipPort == 0 || mControlPort == 0 || dnsPort == 0 || rtpPorts == 0)
   {
      mError = "no free port on 127.0.0.1";
      return false;
   }
   const std::string loopback = "127.0.0.1:";
   // Only the modules a call needs: G.711, a sine tone as source (it makes
   // 48 kHz stereo only; baresip resamples for the codec) and the
   // audio bridge as player and alert, so no sound device is opened; the
   // menu for the call commands and the TCP control socket to send them.
   const std::string config =
      "poll_method\tepoll\n"
      "sip_listen\t" + loopback + std::to_string(mOptions.sipPort) + "\n"
      "call_local_timeout\t" + std::to_string(mOptions.timeoutSeconds) + "\n"
      "call_max_calls\t4\n"
      "audio_player\taubridge,tovrin\n"
      "audio_alert\taubridge,tovrin\n"
      "audio_source\tausine,440\n"
      "ausrc_srate\t48000\n"
      "ausrc_channels\t2\n"
      "rtp_ports\t" + std::to_string(rtpPorts) + "-" + std::to_string(rtpPorts + 7) + "\n"
      "rtcp_mux\tno\n"
      "net_interface\t127.0.0.1\n"
      "dns_server\t" + loopback + std::to_string(dnsPort) + "\n"
      "module_path\t/usr/lib/baresip/modules\n"
      "module\tg711.so\n"
      "module\tausine.so\n"
      "module\taubridge.so\n"
      "module_tmp\taccount.so\n"
      "module_app\tmenu.so\n"
      "module_app\tctrl_tcp.so\n"
      "ctrl_tcp_listen\t" + loopback + std::to_string(mControlPort) + "\n";
   // No registrar: regint=0 keeps it from registering anywhere.
   const std::string accounts = "<sip:" + mOptions.user + "@127.0.0.1:" + std::to_string(mOptions.sipPort) +
                                ">;regint=0;answermode=" + mOptions.answerMode + "\n";
   if (!writeTextFile(mDir.file("config"), config) || !writeTextFile(mDir.file("accounts"), accounts))
   {
      mError = "cannot write the configuration";
      return false;
   }
   // HOME points to the run's directory, so settings in the user's home are not picked up. env
   // replaces itself with baresip, and -t makes baresip quit after that many seconds even if stop
   // is not reached.
   const std::vector<std::string> args{"/usr/bin/env", "HOME=" + mDir.path(), kProgram, "-f", mDir.path(),
                                       "-s", "-t", std::to_string(mOptions.timeoutSeconds)};
   if (!mProcess.start(args, mDir.path(), mDir.file("stdout.log"), mDir.file("stderr.log"), mError))
   {
      return false;
   }
   if (!waitListeningWhileRunning(mProcess, {PeerTransport::Udp}, mOptions.sipPort, deadline) ||
       !connectControl(deadline))
   {
      mError = "baresip did not open its sockets on 127.0.0.1";
      // Must be read before stop, after which the process is gone in either case.
      exitedByItself = !mProcess.running();
      mProcess.stop();
      return false;
   }
   return true;
}

bool BaresipRunner::connectControl(std::chrono::milliseconds deadline)
{
   const auto end = Clock::now() + deadline;
   while (Clock::now() < end)
   {
      if (!mProcess.running())
      {
         return false;
      }
      // A fresh socket for each try, as one whose connect failed cannot be relied on for another.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0)
      {
         return false;
      }
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(mControlPort);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
      {
         mControl = fd;
         return true;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   return false;
}

bool BaresipRunner::sendFrame(const std::string& json)
{
   if (mControl < 0)
   {
      return false;
   }
   // The length counts the bytes of the JSON alone: {"a":1} goes out as 7:{"a":1},
   const std::string frame = std::to_string(json.size()) + ":" + json + ",";
   std::size_t sent = 0;
   while (sent < frame.size())
   {
      // send may take only part of the frame, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into an error return, where SIGPIPE would end the test program.
      const ssize_t n = ::send(mControl, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
      {
         continue;
      }
      if (n <= 0)
      {
         return false;
      }
      sent += static_cast<std::size_t>(n);
   }
   return true;
}

// Waits for input for at most the given time, does one recv and files each complete frame in
// mMessages. Callers repeat it until their own deadline.
void BaresipRunner::readSome(std::chrono::milliseconds wait)
{
   if (mControl < 0)
   {
      // Without a socket the time still has to pass, or the callers' loops would spin until their
      // deadline.
      std::this_thread::sleep_for(wait);
      return;
   }
   pollfd p{mControl, POLLIN, 0};
   if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
   {
      return;
   }
   char buf[4096];
   const ssize_t n = ::recv(mControl, buf, sizeof(buf), 0);
   if (n <= 0)
   {
      // Closed (baresip quit) or broken: nothing more will come.
      ::close(mControl);
      mControl = -1;
      return;
   }
   // TCP may split or join frames, so an incomplete tail stays in mInput for the next call.
   mInput.append(buf, static_cast<std::size_t>(n));
   // Netstrings: "<length>:<bytes>,"
   for (;;)
   {
      const auto colon = mInput.find(':');
      if (colon == std::string::npos)
      {
         return;
      }
      const std::size_t length = std::strtoul(mInput.substr(0, colon).c_str(), nullptr, 10);
      // Digits, colon, payload and comma must all be in: for 5:hello, the colon is at 1 and 1 + 1
      // + 5 + 1 = 8 bytes are needed.
      if (mInput.size() < colon + 1 + length + 1)
      {
         return;
      }
      BaresipMessage m;
      m.text = mInput.substr(colon + 1, length);
      m.response = trueField(m.text, "response");
      m.ok = trueField(m.text, "ok");
      m.token = stringField(m.text, "token");
      m.type = m.response ? std::string() : stringField(m.text, "type");
      mMessages.push_back(std::move(m));
      // mTaken grows in step with mMessages, so one index serves both.
      mTaken.push_back(false);
      mInput.erase(0, colon + 1 + length + 1);
   }
}

bool BaresipRunner::command(const std::string& name, const std::string& params, std::chrono::milliseconds deadline)
{
   const std::string token = "t" + std::to_string(mNextToken++);
   if (!sendFrame("{\"command\":" + jsonString(name) + ",\"params\":" + jsonString(params) +
                  ",\"token\":" + jsonString(token) + "}"))
   {
      mError = "cannot send " + name + " to baresip";
      return false;
   }
   const auto end = Clock::now() + deadline;
   // Kept across rounds so that each message is looked at once. Older ones cannot match, as the
   // token is new, and events passed over here stay available to waitForEvent.
   std::size_t checked = 0;
   while (Clock::now() < end)
   {
      for (; checked < mMessages.size(); ++checked)
      {
         const BaresipMessage& m = mMessages[checked];
         if (m.response && m.token == token)
         {
            if (!m.ok)
            {
               mError = "baresip refused " + name + ": " + m.text;
            }
            return m.ok;
         }
      }
      readSome(std::chrono::milliseconds(20));
   }
   mError = "no answer from baresip to " + name;
   return false;
}

// An event that came before the call counts too, and each one satisfies a single wait: two waits
// for the same type need two events.
bool BaresipRunner::waitForEvent(const std::string& type, std::chrono::milliseconds deadline)
{
   const auto end = Clock::now() + deadline;
   for (;;)
   {
      for (std::size_t i = 0; i < mMessages.size(); ++i)
      {
         if (!mTaken[i] && !mMessages[i].response && mMessages[i].type == type)
         {
            mTaken[i] = true;
            return true;
         }
      }
      // Tested after the scan, so even a zero deadline finds events already received, and the last
      // read is still examined.
      if (Clock::now() >= end)
      {
         return false;
      }
      readSome(std::chrono::milliseconds(20));
   }
}

std::vector<std::string> BaresipRunner::eventTypes() const
{
   std::vector<std::string> types;
   for (const BaresipMessage& m : mMessages)
   {
      if (!m.response)
      {
         types.push_back(m.type);
      }
   }
   return types;
}

// Asks baresip to quit and gives it two seconds before falling back on mProcess.stop. On a second
// call mControl is -1, so the quit is skipped. mMessages is kept, so diagnostics can still print
// it afterwards.
void BaresipRunner::stop()
{
   if (mControl >= 0 && mProcess.running())
   {
      sendFrame("{\"command\":\"quit\",\"params\":\"\",\"token\":\"quit\"}");
      mProcess.waitExit(std::chrono::milliseconds(2000));
   }
   if (mControl >= 0)
   {
      ::close(mControl);
      mControl = -1;
   }
   mProcess.stop();
}

std::string BaresipRunner::diagnostics() const
{
   std::string text = "baresip in " + mDir.path();
   if (const auto code = mProcess.exitCode())
   {
      text += " exited with " + std::to_string(*code);
   }
   text += "\n--- control messages ---\n";
   for (const BaresipMessage& m : mMessages)
   {
      text += m.text + "\n";
   }
   text += "--- output ---\n" + readTextFile(mDir.file("stdout.log")) + readTextFile(mDir.file("stderr.log"));
   return text;
}

} // namespace tovrin::test
