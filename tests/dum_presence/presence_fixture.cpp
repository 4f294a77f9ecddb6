/*
 * Starts a real Kamailio for a test, points a DUM at it, and gives the test two views of what
 * happened. PublicationRecorder keeps the client's view: the publication callbacks in order of
 * arrival. The server's view comes from its log: the route snippet writes a "presence seen" line,
 * and presenceRequests() parses the log text back into fields. SetUp() has to start the server
 * before address() is used, because the port is read from the running instance.
 */
#include "presence_fixture.h"

#include "sipstack/stack/Mime.h"

#include <set>
#include <sstream>
#include <thread>

namespace presence_test
{
namespace
{

// Returns what lies between `open` and the first `close` after it, so "length=[0]" with "length=["
// gives "0". A missing `open` gives an empty string; a missing `close` gives the rest of the line,
// as substr() clamps the huge count.
std::string between(const std::string& line, const std::string& open, char close)
{
   const auto at = line.find(open);
   if (at == std::string::npos) return {};
   const auto start = at + open.size();
   return line.substr(start, line.find(close, start) - start);
}

std::string text(const resip::Data& d)
{
   return std::string(d.data(), d.size());
}

// Kamailio's own record of the headers judged here, one line per request.
const char* const kPresenceLog =
   "   if (is_method(\"SUBSCRIBE|PUBLISH\")) {\n"
   "      xlog(\"L_NOTICE\", \"presence seen $rm $cs $pr call-id=[$ci] totag=[$tt] event=[$hdr(Event)] "
   "accept=[$hdr(Accept)] expires=[$hdr(Expires)] ifmatch=[$hdr(SIP-If-Match)] length=[$cl]\\n\");\n"
   "   }\n";

// Indexed by PubEvent::Kind in describe(), so the order must follow the enum: Success is 0, Stale
// is 4.
const char* const kPubKindNames[] = {"success", "remove", "failure", "retry", "stale"};

} // namespace

void PublicationRecorder::record(PubEvent::Kind kind, resip::ClientPublicationHandle h,
                                 const resip::SipMessage& response)
{
   PubEvent e;
   e.kind = kind;
   e.handle = h;
   // The status line exists on responses only, so code 0 marks a message that was none.
   e.code = response.isResponse() ? response.header(resip::h_StatusLine).statusCode() : 0;
   if (response.exists(resip::h_SIPETag))
   {
      e.etag = text(response.header(resip::h_SIPETag).value());
   }
   events.push_back(std::move(e));
}

int PublicationRecorder::count(PubEvent::Kind kind) const
{
   int n = 0;
   for (const auto& e : events) n += e.kind == kind ? 1 : 0;
   return n;
}

// Searches from the newest event back; null when there is none of this kind. The pointer goes into
// `events`, so a later callback that grows the vector can leave it dangling.
const PubEvent* PublicationRecorder::last(PubEvent::Kind kind) const
{
   for (auto it = events.rbegin(); it != events.rend(); ++it)
   {
      if (it->kind == kind) return &*it;
   }
   return nullptr;
}

std::string PublicationRecorder::describe() const
{
   std::ostringstream s;
   for (const auto& e : events)
   {
      s << kPubKindNames[e.kind] << " code=" << e.code << " etag=[" << e.etag << "]\n";
   }
   return s.str();
}

void PresenceFixture::SetUp()
{
   // Skipping returns from SetUp() with `kamailio` still null. GoogleTest runs TearDown() all the
   // same.
   if (!tovrin::test::KamailioRunner::available())
   {
      GTEST_SKIP() << "kamailio is not installed (" << tovrin::test::KamailioRunner::kProgram << ")";
   }
   mConfig.users = {{"alice", passwordOf("alice")}, {"bob", passwordOf("bob")}, {"carol", passwordOf("carol")}};
   mConfig.proxy = true;
   mConfig.presence = true;
   mConfig.extraRequestRoute = kPresenceLog;
   // Runs after the defaults, so a test's changes win. An override that replaces extraRequestRoute
   // instead of appending to it loses the lines presenceRequests() reads.
   configure(mConfig);
   kamailio = std::make_unique<tovrin::test::KamailioRunner>(mConfig);
   ASSERT_TRUE(kamailio->start()) << kamailio->error();

   // Methods, MIME types and the handler are all registered before runStackThread() starts the
   // second thread.
   startStack(GetParam().type);
   master->addSupportedMethod(resip::SUBSCRIBE);
   master->addSupportedMethod(resip::NOTIFY);
   master->addSupportedMethod(resip::PUBLISH);
   master->addSupportedMimeType(resip::NOTIFY, resip::Mime("application", "pidf+xml"));
   master->addSupportedMimeType(resip::NOTIFY, resip::Mime("application", "dialog-info+xml"));
   dum->addClientPublicationHandler("presence", &publications);
   runStackThread();
}

void PresenceFixture::TearDown()
{
   stopNode();
   if (kamailio)
   {
      kamailio->stop();
   }
}

// The port is read from the old runner before that is replaced, and the old server is stopped
// first so that the new one can bind it. On false, `kamailio` already holds the new runner, whose
// error() can be asked.
bool PresenceFixture::restartKamailio()
{
   tovrin::test::KamailioConfig config = mConfig;
   config.port = kamailio->port();
   kamailio->stop();
   kamailio = std::make_unique<tovrin::test::KamailioRunner>(config);
   return kamailio->start();
}

resip::NameAddr PresenceFixture::address(const char* user) const
{
   resip::NameAddr aor;
   aor.uri().scheme() = "sip";
   aor.uri().user() = user;
   aor.uri().host() = "127.0.0.1";
   aor.uri().port() = kamailio->port();
   if (GetParam().type == resip::TCP)
   {
      aor.uri().param(resip::p_transport) = "tcp";
   }
   return aor;
}

resip::SharedPtr<resip::UserProfile> PresenceFixture::account(const char* user)
{
   auto profile = std::make_shared<resip::UserProfile>(master);
   resip::NameAddr from;
   from.uri().scheme() = "sip";
   from.uri().user() = user;
   from.uri().host() = "127.0.0.1";
   profile->setDefaultFrom(from);
   profile->setDigestCredential("127.0.0.1", user, passwordOf(user));
   return profile;
}

// Parses the whole log text on each call. An empty method matches both SUBSCRIBE and PUBLISH.
std::vector<PresenceRequest> PresenceFixture::presenceRequests(const std::string& method) const
{
   std::vector<PresenceRequest> found;
   std::set<std::string> seen;
   std::istringstream log(kamailio->logText());
   std::string line;
   const std::string marker = "presence seen ";
   while (std::getline(log, line))
   {
      const auto at = line.find(marker);
      if (at == std::string::npos) continue;
      std::istringstream fields(line.substr(at + marker.size()));
      PresenceRequest r;
      // Reads by position, so the order must stay that of $rm $cs $pr in kPresenceLog. A line with
      // fewer than three words is skipped.
      fields >> r.method >> r.cseq >> r.transport;
      if (!fields || (!method.empty() && r.method != method)) continue;
      r.callId = between(line, "call-id=[", ']');
      r.toTag = between(line, "totag=[", ']');
      r.event = between(line, "event=[", ']');
      r.accept = between(line, "accept=[", ']');
      r.expires = between(line, "expires=[", ']');
      r.ifMatch = between(line, "ifmatch=[", ']');
      r.contentLength = between(line, "length=[", ']');
      // Retransmissions share Call-ID and CSeq.
      if (seen.insert(r.callId + " " + r.cseq + " " + r.method).second)
      {
         found.push_back(std::move(r));
      }
   }
   return found;
}

// The count is a running total over the log, not from this call on: with two PUBLISHes already
// logged, a count of 3 waits for one more.
bool PresenceFixture::runUntilPresenceRequests(const std::string& method, std::size_t count,
                                               std::chrono::milliseconds deadline)
{
   return runUntil([&] { return presenceRequests(method).size() >= count; }, deadline);
}

std::string PresenceFixture::describePresenceRequests() const
{
   std::ostringstream s;
   for (const auto& r : presenceRequests({}))
   {
      s << r.method << " " << r.cseq << " " << r.transport << " call-id=" << r.callId << " totag=" << r.toTag
        << " event=" << r.event << " accept=" << r.accept << " expires=" << r.expires << " ifmatch=" << r.ifMatch
        << " length=" << r.contentLength << "\n";
   }
   return s.str();
}

} // namespace presence_test
