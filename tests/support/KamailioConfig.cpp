/*
 * Builds the text of a Kamailio configuration in one pass over a string stream. The options are
 * checked first, because names and passwords are pasted into quoted strings of the script. Then
 * come the global settings, the modules with their parameters, the main request route and last the
 * named routes it calls. The presence and proxy switches are tested again in each section, so a
 * module, the calls into it and the route blocks must stay under matching conditions. A failed
 * check gives an empty string and sets the error text.
 */
#include "tests/support/KamailioConfig.h"

#include <cctype>
#include <sstream>

namespace tovrin::test
{
namespace
{

// Allows only characters that need no quoting in the script, and refuses an empty name. The
// unsigned char matters: isalnum is undefined for negative values.
bool safeName(const std::string& s)
{
   if (s.empty()) return false;
   for (unsigned char c : s)
   {
      if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
   }
   return true;
}

// Refuses what could end or alter a quoted script string, including '$', which starts a
// pseudo-variable. An empty text passes, but the script's PASSWORD route uses "" for an unknown
// user, so a user with an empty password cannot log in.
bool safeText(const std::string& s)
{
   for (unsigned char c : s)
   {
      if (c == '"' || c == '\\' || c == '\r' || c == '\n' || c == '$' || c < 0x20) return false;
   }
   return true;
}

} // namespace

// The null pointer ends the list, so it can be walked without a count.
const char* const kKamailioPresenceTables[] = {"version", "presentity", "active_watchers", "watchers",
                                               "xcap", "pua", nullptr};
const char* const kKamailioDbTextSchemaDir = "/usr/share/kamailio/dbtext/kamailio";

std::string buildKamailioConfig(const KamailioConfig& config, const std::string& folder, std::string& error)
{
   // On success the error text is left as it was; the returned text is then never empty, since it
   // begins with the #!KAMAILIO line.
   if (config.port == 0)
   {
      error = "no port given";
      return {};
   }
   if (!safeName(config.domain))
   {
      error = "domain unusable in a configuration: " + config.domain;
      return {};
   }
   for (const auto& user : config.users)
   {
      if (!safeName(user.name) || !safeText(user.password))
      {
         error = "user or password unusable in a configuration: " + user.name;
         return {};
      }
   }
   if (config.minExpires > config.maxExpires)
   {
      error = "minimum expiry above maximum";
      return {};
   }

   const std::string port = std::to_string(config.port);
   // Used by both the REGISTER and the proxy challenge; "1" makes Kamailio offer qop in them.
   const std::string challengeFlags = config.challengeWithQop ? "1" : "0";
   std::ostringstream c;
   c << "#!KAMAILIO\n"
        "debug=" << config.debugLevel << "\n"
        "log_stderror=yes\n"
        "memdbg=5\nmemlog=5\n"
        "children=" << config.children << "\n"
        "tcp_children=" << config.children << "\n"
        "disable_sctp=yes\n"
        "enable_tls=no\n"
        "auto_aliases=no\n"
        "dns=no\nrev_dns=no\ndns_try_ipv6=no\nuse_dns_cache=off\n"
        "listen=udp:127.0.0.1:" << port << "\n"
        "listen=tcp:127.0.0.1:" << port << "\n"
        "alias=\"127.0.0.1:" << port << "\"\n";
   // With auto_aliases off, the script's "myself" tests rely on the listen and alias lines, so
   // another domain has to be listed here.
   if (config.domain != "127.0.0.1")
   {
      c << "alias=\"" << config.domain << "\"\n";
   }
   c << "tcp_connection_lifetime=3605\n"
        "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
        "loadmodule \"kex.so\"\n"
        "loadmodule \"corex.so\"\n"
        "loadmodule \"tm.so\"\n"
        "loadmodule \"tmx.so\"\n"
        "loadmodule \"sl.so\"\n"
        "loadmodule \"rr.so\"\n"
        "loadmodule \"pv.so\"\n"
        "loadmodule \"maxfwd.so\"\n"
        "loadmodule \"usrloc.so\"\n"
        "loadmodule \"registrar.so\"\n"
        "loadmodule \"textops.so\"\n"
        "loadmodule \"siputils.so\"\n"
        "loadmodule \"xlog.so\"\n"
        "loadmodule \"sanity.so\"\n"
        "loadmodule \"auth.so\"\n"
        "modparam(\"usrloc\", \"db_mode\", 0)\n"
        "modparam(\"registrar\", \"min_expires\", " << config.minExpires << ")\n"
        "modparam(\"registrar\", \"max_expires\", " << config.maxExpires << ")\n"
        "modparam(\"registrar\", \"default_expires\", " << config.defaultExpires << ")\n"
        "modparam(\"registrar\", \"min_expires_mode\", 1)\n"
        "modparam(\"rr\", \"enable_full_lr\", 1)\n"
        "modparam(\"tm\", \"fr_timer\", 5000)\n"
        "modparam(\"tm\", \"fr_inv_timer\", 30000)\n"
     ;
   if (config.presence)
   {
      const std::string db = "text://" + folder + "/db";
      const std::string server = "sip:127.0.0.1:" + port;
      c << "loadmodule \"db_text.so\"\n"
           "loadmodule \"presence.so\"\n"
           "loadmodule \"presence_xml.so\"\n"
           "loadmodule \"presence_dialoginfo.so\"\n"
           "modparam(\"presence\", \"db_url\", \"" << db << "\")\n"
           "modparam(\"presence\", \"server_address\", \"" << server << "\")\n"
           // Subscriptions in memory only: the shipped db_text watcher table
           // refuses the rows presence writes back.
           "modparam(\"presence\", \"subs_db_mode\", 0)\n"
           "modparam(\"presence_xml\", \"db_url\", \"" << db << "\")\n"
           "modparam(\"presence_xml\", \"force_active\", 1)\n";
      // Call states are published only when calls pass through this server. The outbound proxy is
      // the server itself, so its own PUBLISH requests come back in and reach route[PRESENCE].
      if (config.proxy)
      {
         c << "loadmodule \"dialog.so\"\n"
              "loadmodule \"pua.so\"\n"
              "loadmodule \"pua_dialoginfo.so\"\n"
              "modparam(\"pua\", \"db_url\", \"" << db << "\")\n"
              "modparam(\"pua\", \"db_mode\", 0)\n"
              "modparam(\"pua\", \"outbound_proxy\", \"" << server << "\")\n";
      }
   }
   // The extra global text lands after the module parameters and outside a route, so it can hold
   // further settings or whole routes. The extra route text runs after the sanity checks but
   // before the built-in handling, so it can take over a request by ending in exit.
   c << config.extraGlobal << "\n"
        "request_route {\n"
        "   xlog(\"L_NOTICE\", \"peer received $rm $cs from $pr:$si:$sp call-id=[$ci] user=[$au] expires=[$hdr(Expires)] contact=[$ct]\\n\");\n"
        "   if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
        "   if (!sanity_check(\"1511\", \"7\")) { exit; }\n"
     << config.extraRequestRoute << "\n";
   // Must precede the has_totag() test below: a SUBSCRIBE refresh carries a To tag and would
   // otherwise be routed as part of a proxied dialog.
   if (config.presence)
   {
      c << "   if (is_method(\"PUBLISH|SUBSCRIBE\")) { route(PRESENCE); exit; }\n";
      if (config.proxy)
      {
         c << "   if (is_method(\"INVITE\") && !has_totag()) { dlg_manage(); }\n";
      }
   }
   // Requests within a dialog leave first. A CANCEL is relayed only if its INVITE transaction is
   // known, and retransmissions are absorbed here, before authentication could challenge them
   // anew.
   if (config.proxy)
   {
      c << "   if (has_totag()) { route(WITHINDLG); exit; }\n"
           "   if (is_method(\"CANCEL\")) { if (t_check_trans()) { route(RELAY); } exit; }\n"
           "   if (!is_method(\"ACK\")) { if (t_precheck_trans()) { t_check_trans(); exit; } t_check_trans(); }\n";
   }
   // An OPTIONS with a user part is not answered here and falls through to the proxy part.
   // route(AUTH) exits when the login fails, so save() runs only for an authenticated user.
   c << "   if (is_method(\"OPTIONS\") && uri == myself && ($rU == $null || $rU == \"\")) {\n"
        "      sl_send_reply(\"200\", \"OK\"); exit;\n"
        "   }\n"
        "   if (is_method(\"REGISTER\")) {\n"
        "      route(AUTH);\n"
        "      if (!save(\"location\")) { sl_reply_error(); }\n"
        "      exit;\n"
        "   }\n";
   if (config.proxy)
   {
      // Route headers still present here come from a request outside a dialog and are dropped so
      // that they cannot steer it. Record-Route brings later requests of the dialog back to
      // WITHINDLG.
      c << "   remove_hf(\"Route\");\n"
           "   if (is_method(\"INVITE|SUBSCRIBE|REFER\")) { record_route(); }\n";
      if (config.authenticateCalls)
      {
         // ACK and CANCEL are left out because SIP does not let them be challenged. Callers from
         // foreign domains are not asked to log in.
         c << "   if (from_uri == myself && !is_method(\"ACK|CANCEL\")) { route(PROXYAUTH); }\n";
      }
      c << "   if (uri == myself) {\n"
           "      if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
           "   }\n"
           "   route(RELAY);\n"
           "   exit;\n";
   }
   else
   {
      // An ACK never gets a response in SIP, so it is dropped silently.
      c << "   if (!is_method(\"ACK\")) { sl_send_reply(\"403\", \"Not a proxy\"); }\n"
           "   exit;\n";
   }
   c << "}\n\n";

   // Passwords from a switch on the authentication user: no database.
   c << "route[PASSWORD] {\n"
        "   $var(password) = \"\";\n"
        "   switch ($au) {\n";
   // A user alice with password secret gives: case "alice": $var(password) = "secret"; break; an
   // unknown user matches no case and keeps the empty string set above.
   for (const auto& user : config.users)
   {
      c << "      case \"" << user.name << "\": $var(password) = \"" << user.password << "\"; break;\n";
   }
   // A missing or wrong login gets a fresh challenge, while a valid login for another user's To
   // address gets 403.
   c << "   }\n"
        "}\n\n"
        "route[AUTH] {\n"
        "   route(PASSWORD);\n"
        "   if ($var(password) == \"\" || !pv_www_authenticate(\"$td\", \"$var(password)\", \"0\")) {\n"
        "      www_challenge(\"$td\", \"" << challengeFlags << "\");\n"
        "      exit;\n"
        "   }\n"
        "   if ($au != $tU) { sl_send_reply(\"403\", \"Forbidden auth ID\"); exit; }\n"
        "   consume_credentials();\n"
        "}\n";
   // PROXYAUTH compares with the From user, the caller, where AUTH uses the To user. In WITHINDLG,
   // an ACK without a usable route is relayed only if it matches a transaction, otherwise dropped.
   if (config.proxy)
   {
      c << "\nroute[PROXYAUTH] {\n"
           "   route(PASSWORD);\n"
           "   if ($var(password) == \"\" || !pv_proxy_authenticate(\"$fd\", \"$var(password)\", \"0\")) {\n"
           "      proxy_challenge(\"$fd\", \"" << challengeFlags << "\");\n"
           "      exit;\n"
           "   }\n"
           "   if ($au != $fU) { sl_send_reply(\"403\", \"Forbidden auth ID\"); exit; }\n"
           "   consume_credentials();\n"
           "}\n\n"
           "route[RELAY] {\n"
           "   if (!t_relay()) { sl_reply_error(); }\n"
           "   exit;\n"
           "}\n\n"
           "route[WITHINDLG] {\n"
           "   if (loose_route()) { route(RELAY); exit; }\n"
           "   if (is_method(\"ACK\")) {\n"
           "      if (t_check_trans()) { route(RELAY); }\n"
           "      exit;\n"
           "   }\n"
           "   sl_send_reply(\"404\", \"Not here\");\n"
           "   exit;\n"
           "}\n";
   }
   // The transaction is created before the presence handlers run and released after them, so a
   // retransmitted request is matched to it and not handled twice.
   if (config.presence)
   {
      c << "\nroute[PRESENCE] {\n"
           "   if (!t_newtran()) { sl_reply_error(); exit; }\n"
           "   if (is_method(\"PUBLISH\")) { handle_publish(); } else { handle_subscribe(); }\n"
           "   t_release();\n"
           "   exit;\n"
           "}\n";
   }
   return c.str();
}

} // namespace tovrin::test
