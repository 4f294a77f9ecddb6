#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::test
{

struct KamailioUser
{
   std::string name;     // letters, digits, '.', '_', '-'
   std::string password; // no '"', '\\' or line breaks
};

// What a test wants of its Kamailio: a registrar with digest authentication
// (realm = the domain, users fixed in the configuration itself, locations in
// memory), optionally also a proxy between registered users. Every request
// it receives is logged as one "peer received ..." line, which
// KamailioRunner::receivedRequests() reads back.
struct KamailioConfig
{
   std::uint16_t port = 0;            // the same port for UDP and TCP on 127.0.0.1
   std::string domain = "127.0.0.1";  // realm of the challenges; a name is made an alias
   std::vector<KamailioUser> users;
   unsigned minExpires = 10;          // a REGISTER below it gets 423 with Min-Expires
   unsigned maxExpires = 3600;
   unsigned defaultExpires = 60;
   bool challengeWithQop = false;     // qop="auth" in the challenges
   bool proxy = false;                // relay requests to registered users (record-routed)
   bool authenticateCalls = false;    // with proxy: 407 challenge for requests from our users
   // A presence server for "presence" (PIDF) and "dialog" (dialog-info)
   // events: answers SUBSCRIBE (with 200) and PUBLISH itself, without
   // authentication. With proxy, calls it relays are published as dialog
   // state of both users. Its tables are db_text files in the runner's
   // temp folder, fresh at every start.
   bool presence = false;
   unsigned children = 2;             // UDP and TCP worker processes each
   int debugLevel = 2;                // Kamailio's "debug" (2 shows the request lines)
   // Raw text added at the end of the global section (loadmodule, modparam)
   // and at the top of request_route, for peers with more modules.
   std::string extraGlobal;
   std::string extraRequestRoute;
};

// The kamailio.cfg text, or an empty string with `error` set when a user
// name or password cannot be written into the configuration safely.
// `folder` holds the runner's files (the presence tables live in its "db").
std::string buildKamailioConfig(const KamailioConfig& config, const std::string& folder, std::string& error);

// The db_text tables the presence modules use, as shipped by the package.
extern const char* const kKamailioPresenceTables[];
extern const char* const kKamailioDbTextSchemaDir;

} // namespace tovrin::test
