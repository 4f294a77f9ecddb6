// The RFC 4475 torture messages, one file each under tests/data/torture:
// valid ones parse and read back as the RFC says, invalid ones are refused
// or flagged, and none of them can crash the parser or the encoder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

// Binary mode keeps CRLFs and NUL bytes as they are. A file that can't be opened gives an empty
// string, which the test catches through its check for empty bytes or, for the index, through the
// final count.
std::string readFile(const std::string& name)
{
   std::ifstream in(std::string(TOVRIN_TEST_DATA_DIR) + "/torture/" + name, std::ios::binary);
   std::ostringstream os;
   os << in.rdbuf();
   return os.str();
}

// Whether every header of the message reads without a ParseException.
bool allHeadersRead(const SipMessage& msg)
{
   // Just ParseException counts as unreadable. Another exception type leaves this function and
   // fails the test.
   try
   {
      msg.parseAllHeaders();
      return true;
   }
   catch (const ParseException&)
   {
      return false;
   }
}

using Check = std::function<void(const SipMessage&)>;

// Expectations by file name, built on the first call. The keys must match the names in INDEX.tsv.
// An ASSERT inside one of these lambdas leaves that lambda alone, so the common checks in the test
// still run afterwards.
const std::map<std::string, Check>& validChecks()
{
   static const std::map<std::string, Check> checks = {
      {"wsinv.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), INVITE);
          const Uri& ruri = m.header(h_RequestLine).uri();
          EXPECT_EQ(ruri.user(), "vivekg");
          EXPECT_EQ(ruri.host(), "chair-dnrc.example.com");
          EXPECT_TRUE(ruri.exists(ExtensionParameter("unknownparam")));
          EXPECT_EQ(m.header(h_To).param(p_tag), "1918181833n");
          // The name keeps its escapes as written: three backslashes and a quote, where the
          // unescaped text would have one backslash and a quote.
          EXPECT_EQ(m.header(h_From).displayName(), "J Rosenberg \\\\\\\"");
          EXPECT_EQ(m.header(h_From).param(p_tag), "98asjd8");
          EXPECT_EQ(m.header(h_MaxForwards).value(), 68u);
          EXPECT_EQ(m.header(h_CallId).value(), "wsinv.ndaksdj@192.0.2.1");
          EXPECT_EQ(m.header(h_CSeq).sequence(), 9u);
          EXPECT_EQ(m.header(h_CSeq).method(), INVITE);
          EXPECT_EQ(m.header(h_ContentLength).value(), 150u);
          EXPECT_EQ(m.getBodyData().size(), 150u);
          const ParserContainer<Via>& vias = m.header(h_Vias);
          // Must be an ASSERT, because the loop below indexes arrays of three entries.
          ASSERT_EQ(vias.size(), 3u);
          const char* transports[] = {"UDP", "TCP", "UDP"};
          const char* hosts[] = {"192.0.2.2", "spindle.example.com", "192.168.255.111"};
          const char* branches[] = {"390skdjuw", "z9hG4bK9ikj8", "z9hG4bK30239"};
          int i = 0;
          for (const Via& v : vias)
          {
             EXPECT_EQ(v.transport(), transports[i]);
             EXPECT_EQ(v.sentHost(), hosts[i]);
             EXPECT_EQ(v.param(p_branch), branches[i]);
             ++i;
          }
          EXPECT_TRUE(m.exists(h_Subject));
          EXPECT_TRUE(m.header(h_Subject).value().empty());
          const Data fangled = m.header(ExtensionHeader("NewFangledHeader")).front().value();
          // Checks just the start and the end, so the amount of blank space left by unfolding is
          // not fixed here.
          EXPECT_TRUE(fangled.prefix("newfangled value")) << fangled;
          EXPECT_TRUE(fangled.postfix(" continued newfangled value")) << fangled;
          // An extension header is not split at commas, so a value made of separators comes back
          // whole.
          EXPECT_EQ(m.header(ExtensionHeader("UnknownHeaderWithUnusualValue")).front().value(), ";;,,;;,;");
          EXPECT_EQ(m.header(h_Routes).size(), 1u);
          ASSERT_EQ(m.header(h_Contacts).size(), 1u);
          // In thousandths, so 330 means 0.33.
          EXPECT_EQ(m.header(h_Contacts).front().param(p_q), 330);
       }},
      {"intmeth.dat", [](const SipMessage& m) {
          // A method the stack doesn't know reads as UNKNOWN, and its text is available from the
          // start line and the CSeq separately.
          EXPECT_EQ(m.method(), UNKNOWN);
          EXPECT_EQ(m.header(h_RequestLine).unknownMethodName(), "!interesting-Method0123456789_*+`.%indeed'~");
          EXPECT_EQ(m.header(h_CSeq).sequence(), 139122385u);
          EXPECT_EQ(m.header(h_CSeq).unknownMethodName(), "!interesting-Method0123456789_*+`.%indeed'~");
          const Uri& ruri = m.header(h_RequestLine).uri();
          // The user part ends at the colon before the password, and the separators inside both
          // parts are kept as plain characters.
          EXPECT_EQ(ruri.user(), "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*");
          EXPECT_EQ(ruri.password(), "&it+has=1,weird!*pas$wo~d_too.(doesn't-it)");
          EXPECT_EQ(ruri.host(), "example.com");
          static const char kName[] = "BEL:\\\x07 NUL:\\\0 DEL:\\\x7f";
          // The length is given because the name has a NUL inside: sizeof is 21 with the
          // terminator, so 20 bytes are compared. As a C string it would end after 12.
          EXPECT_EQ(m.header(h_To).displayName(), Data(kName, sizeof(kName) - 1));
          EXPECT_EQ(m.header(h_From).param(p_tag), "_token~1'+`*%!-.");
          EXPECT_TRUE(m.header(h_From).exists(ExtensionParameter("fromParam''~+*_!.-%")));
          EXPECT_EQ(m.header(h_MaxForwards).value(), 255u);
          EXPECT_EQ(m.header(ExtensionHeader("extensionHeader-!.%*+_`'~")).front().value(),
                    "\xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB");
       }},
      {"esc01.dat", [](const SipMessage& m) {
          // Escapes in the user part stay undecoded, so %40 is not taken for the @ that separates
          // user and host.
          EXPECT_EQ(m.header(h_RequestLine).uri().user(), "sips%3Auser%40example.com");
          EXPECT_EQ(m.header(h_RequestLine).uri().host(), "example.net");
          EXPECT_EQ(m.header(h_From).param(p_tag), "938");
          EXPECT_EQ(m.header(h_MaxForwards).value(), 87u);
          EXPECT_EQ(m.header(h_CallId).value(), "esc01.239409asdfakjkn23onasd0-3234");
          EXPECT_EQ(m.header(h_ContentType).subType(), "sdp");
          ASSERT_EQ(m.header(h_Contacts).size(), 1u);
          EXPECT_EQ(m.header(h_Contacts).front().uri().user(), "cal%6Cer");
       }},
      {"escnull.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), REGISTER);
          EXPECT_EQ(m.header(h_To).uri().user(), "null-%00-null");
          EXPECT_EQ(m.header(h_From).param(p_tag), "839923423");
          ASSERT_EQ(m.header(h_Contacts).size(), 2u);
          EXPECT_EQ(m.header(h_Contacts).front().uri().user(), "%00");
          EXPECT_EQ(m.header(h_Contacts).back().uri().user(), "%00%00");
          // The two users differ just in the number of %00 escapes. Decoded and treated as C
          // strings, both would be empty and compare equal.
          EXPECT_FALSE(m.header(h_Contacts).front().uri() == m.header(h_Contacts).back().uri());
          EXPECT_EQ(m.header(h_ContentLength).value(), 0u);
       }},
      {"esc02.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), UNKNOWN);
          // The escaped spelling must not be taken for REGISTER, because escapes in a method name
          // have no special meaning.
          EXPECT_EQ(m.header(h_RequestLine).unknownMethodName(), "RE%47IST%45R");
          EXPECT_EQ(m.header(h_CSeq).unknownMethodName(), "RE%47IST%45R");
          // Even a sequence that isn't a proper escape is left as it stands in a display name.
          EXPECT_EQ(m.header(h_To).displayName(), "%Z%45");
          EXPECT_EQ(m.header(h_Vias).front().param(p_branch), "z9hG4bK209%fzsnel234");
          ASSERT_EQ(m.header(h_Contacts).size(), 2u);
          EXPECT_EQ(m.header(h_Contacts).front().uri().user(), "alias1");
          // The header spelled C%6Fntact adds nothing to this list, which goes from alias1
          // straight to alias3.
          EXPECT_EQ(m.header(h_Contacts).back().uri().user(), "alias3");
          EXPECT_TRUE(m.exists(ExtensionHeader("C%6Fntact")));
       }},
      {"lwsdisp.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), OPTIONS);
          EXPECT_EQ(m.header(h_From).displayName(), "caller");
          EXPECT_EQ(m.header(h_From).uri().user(), "caller");
          EXPECT_EQ(m.header(h_From).param(p_tag), "323");
          EXPECT_EQ(m.header(h_CSeq).sequence(), 60u);
       }},
      {"longreq.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), INVITE);
          EXPECT_EQ(m.header(h_To).uri().port(), 6000);
          EXPECT_NE(m.header(h_To).displayName().find("extremeextremeextremeextremeextremeextremeextremeextremeextremeextreme"),
                    Data::npos);
          // The long expected values are built by repetition: 5 times 23 characters make a user of
          // 115.
          std::string user;
          for (int i = 0; i < 5; ++i)
          {
             user += "amazinglylongcallername";
          }
          EXPECT_EQ(m.header(h_From).uri().user(), user);
          // 2 + 50 * 3 + 3 gives a tag of 155 characters.
          std::string tag = "12";
          for (int i = 0; i < 50; ++i)
          {
             tag += "982";
          }
          tag += "424";
          EXPECT_EQ(m.header(h_From).param(p_tag), tag);
          std::string callId = "longreq.one";
          for (int i = 0; i < 20; ++i)
          {
             callId += "really";
          }
          callId += "longcallid";
          EXPECT_EQ(m.header(h_CallId).value(), callId);
          const ParserContainer<Via>& vias = m.header(h_Vias);
          // Must stop here on an empty list, since front and back are read next.
          ASSERT_EQ(vias.size(), 34u);
          EXPECT_EQ(vias.front().sentHost(), "sip33.example.com");
          EXPECT_EQ(vias.back().sentHost(), "host.example.com");
          EXPECT_EQ(vias.back().param(p_received), "192.0.2.5");
          // 4 + 50 * 4 + 11 gives a branch of 215 characters.
          std::string branch = "very";
          for (int i = 0; i < 50; ++i)
          {
             branch += "long";
          }
          branch += "branchvalue";
          EXPECT_EQ(vias.back().param(p_branch), branch);
          EXPECT_EQ(m.header(h_MaxForwards).value(), 70u);
          EXPECT_EQ(m.getBodyData().size(), 150u);
       }},
      {"dblreq.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), REGISTER);
          EXPECT_EQ(m.header(h_To).uri().user(), "j.user");
          EXPECT_EQ(m.header(h_CallId).value(), "dblreq.0ha0isndaksdj99sdfafnl3lk233412");
          EXPECT_EQ(m.header(h_CSeq).sequence(), 8u);
          EXPECT_TRUE(m.getBodyData().empty());
          // The datagram has a second request behind the first. With a Content-Length of 0 it is
          // neither body nor part of the output.
          EXPECT_EQ(Data::from(m).find("INVITE"), Data::npos);
       }},
      {"semiuri.dat", [](const SipMessage& m) {
          const Uri& ruri = m.header(h_RequestLine).uri();
          EXPECT_EQ(ruri.user(), "user;par=u%40example.net");
          EXPECT_EQ(ruri.host(), "example.com");
          // The semicolon stands before the @, so it belongs to the user. URI parameters start
          // after the host.
          EXPECT_FALSE(ruri.exists(ExtensionParameter("par")));
          EXPECT_EQ(m.header(h_MaxForwards).value(), 3u);
          const ParserContainer<Mime>& accepts = m.header(h_Accepts);
          ASSERT_EQ(accepts.size(), 6u);
          EXPECT_EQ(accepts.front().subType(), "sdp");
          EXPECT_EQ(accepts.back().subType(), "sipfrag");
       }},
      {"transports.dat", [](const SipMessage& m) {
          const char* transports[] = {"UDP", "SCTP", "TLS", "UNKNOWN", "TCP"};
          const ParserContainer<Via>& vias = m.header(h_Vias);
          // The array has five entries, so the size is settled before the loop uses the index.
          ASSERT_EQ(vias.size(), 5u);
          int i = 0;
          for (const Via& v : vias)
          {
             EXPECT_EQ(v.transport(), transports[i]);
             // Data built from an int gives its decimal digits, so the hosts run from t1 to t5 in
             // wire order.
             EXPECT_EQ(v.sentHost(), "t" + Data(i + 1) + ".example.com");
             ++i;
          }
          EXPECT_EQ(m.header(h_CallId).value(), "transports.kijh4akdnaqjkwendsasfdj");
       }},
      {"mpart01.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), MESSAGE);
          EXPECT_EQ(m.header(h_ContentType).type(), "multipart");
          EXPECT_EQ(m.header(h_ContentType).param(p_boundary), "7a9cbec02ceef655");
          const Data body = m.getBodyData();
          EXPECT_EQ(body.size(), 553u);
          EXPECT_TRUE(body.prefix("--7a9cbec02ceef655\r\n"));
          // The length is given because a C string would end at the NUL being searched for.
          EXPECT_NE(body.find(Data("\0", 1)), Data::npos);
       }},
      {"unreason.dat", [](const SipMessage& m) {
          EXPECT_TRUE(m.isResponse());
          EXPECT_EQ(m.header(h_StatusLine).statusCode(), 200);
          // The bytes above ASCII are compared as they are, and the rest of the phrase is left
          // open.
          EXPECT_TRUE(m.header(h_StatusLine).reason().prefix("= 2**3 * 5**2 \xD0\xBD\xD0\xBE"));
          EXPECT_EQ(m.header(h_CSeq).sequence(), 35u);
          // A status line names no method, so for a response it comes from the CSeq.
          EXPECT_EQ(m.method(), INVITE);
          EXPECT_EQ(m.getBodyData().size(), 154u);
       }},
      {"noreason.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.header(h_StatusLine).statusCode(), 100);
          // A missing reason phrase is no error and reads as empty.
          EXPECT_TRUE(m.header(h_StatusLine).reason().empty());
          EXPECT_EQ(m.header(h_CSeq).sequence(), 35u);
       }},
      {"regaut01.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), REGISTER);
          ASSERT_EQ(m.header(h_Authorizations).size(), 1u);
          EXPECT_EQ(m.header(h_Authorizations).front().scheme(), "NoOneKnowsThisScheme");
          // Parameters of an unknown scheme can still be read through their names.
          EXPECT_EQ(m.header(h_Authorizations).front().param(ExtensionParameter("opaque-data")), "here");
          EXPECT_EQ(m.header(h_ContentLength).value(), 0u);
       }},
      {"zeromf.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), OPTIONS);
          EXPECT_EQ(m.header(h_MaxForwards).value(), 0u);
       }},
      // Semantic: the message parses; the layer above refuses it.
      {"badvers.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), OPTIONS);
          // Framing accepts a version other than 2.0 and keeps its text, so code above can see it
          // and decide.
          EXPECT_EQ(m.header(h_RequestLine).getSipVersion(), "SIP/7.0");
          EXPECT_EQ(m.header(h_Vias).front().protocolVersion(), "7.0");
       }},
      {"insuf.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.method(), INVITE);
          EXPECT_FALSE(m.exists(h_To));
          EXPECT_FALSE(m.exists(h_From));
          EXPECT_FALSE(m.exists(h_CallId));
          EXPECT_FALSE(m.exists(h_MaxForwards));
          EXPECT_EQ(m.getBodyData().size(), 152u);
          std::ostringstream brief;
          brief << m.brief();
          // A prefix test, which leaves the trailing origin field open. The line has to be built
          // although To, From and Call-ID are absent.
          EXPECT_EQ(brief.str().rfind("SipReq: INVITE sip:user@example.com tid=kdj.insuf cseq=193942 INVITE", 0), 0u)
             << brief.str();
       }},
      {"unkscm.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.header(h_RequestLine).uri().scheme(), "nobodyKnowsThisScheme");
          // The URI of an unknown scheme can be read, but it is not one to route like a SIP URI.
          EXPECT_FALSE(m.header(h_RequestLine).uri().isSipLike());
       }},
      {"novelsc.dat", [](const SipMessage& m) {
          EXPECT_EQ(m.header(h_RequestLine).uri().scheme(), "soap.beep");
          EXPECT_FALSE(m.header(h_RequestLine).uri().isSipLike());
       }},
   };
   return checks;
}

// What must be refused or flagged in each invalid message: framing refuses
// it (nullptr), or the named values do not read.
struct Invalid
{
   // If true, make must return null and flagged is never called, so it may be empty. If false,
   // flagged must be set.
   bool refusedByFraming;
   std::function<void(const SipMessage&)> flagged;
};

// An entry that passes framing lists the headers that must report themselves as malformed. The
// test also requires parseAllHeaders to throw for it, so a bad value is caught both alone and as
// part of the whole message.
const std::map<std::string, Invalid>& invalidChecks()
{
   static const std::map<std::string, Invalid> checks = {
      {"badinv01.dat", {false, [](const SipMessage& m) {
          EXPECT_FALSE(m.header(h_Vias).front().isWellFormed());
          EXPECT_FALSE(m.header(h_Contacts).front().isWellFormed());
       }}},
      {"clerr.dat", {true, nullptr}},
      {"ncl.dat", {true, nullptr}},
      {"scalar02.dat", {false, [](const SipMessage& m) {
          EXPECT_FALSE(m.header(h_CSeq).isWellFormed());
          EXPECT_FALSE(m.header(h_Expires).isWellFormed());
          EXPECT_FALSE(m.header(h_Contacts).front().isWellFormed());
       }}},
      {"scalarlg.dat", {false, [](const SipMessage& m) {
          EXPECT_FALSE(m.header(h_CSeq).isWellFormed());
          EXPECT_FALSE(m.header(h_RetryAfter).isWellFormed());
          EXPECT_FALSE(m.header(h_Warnings).front().isWellFormed());
       }}},
      {"quotbal.dat", {false, [](const SipMessage& m) { EXPECT_FALSE(m.header(h_To).isWellFormed()); }}},
      {"ltgtruri.dat", {true, nullptr}},
   };
   return checks;
}

TEST(CoreTorture, EveryMessageGetsItsVerdict)
{
   std::istringstream index(readFile("INDEX.tsv"));
   std::string line;
   // Without this the column names would be taken for a file entry.
   std::getline(index, line); // column names
   int seen = 0;
   while (std::getline(index, line))
   {
      std::istringstream cols(line);
      std::string file, section, title, verdict;
      std::getline(cols, file, '\t');
      // Section and title are read just to reach the fourth column. Any verdict other than
      // "invalid" is treated as valid.
      std::getline(cols, section, '\t');
      std::getline(cols, title, '\t');
      std::getline(cols, verdict, '\t');
      SCOPED_TRACE(file + " (" + verdict + ")");
      const std::string bytes = readFile(file);
      ASSERT_FALSE(bytes.empty());
      ++seen;

      Data reason;
      std::unique_ptr<SipMessage> msg(SipMessage::make(bytes.data(), bytes.size(), true, &reason));
      if (verdict == "invalid")
      {
         auto it = invalidChecks().find(file);
         // A file listed in the index without an expectation stops the test, and this also keeps
         // the iterator from being used at the end of the map.
         ASSERT_NE(it, invalidChecks().end()) << "no expectation for " << file;
         if (it->second.refusedByFraming)
         {
            EXPECT_EQ(msg, nullptr);
            EXPECT_FALSE(reason.empty());
            // With no message there is nothing to copy, encode or read back.
            continue;
         }
         ASSERT_TRUE(msg) << reason;
         // Runs before the single checks, so those also show that a header stays flagged after a
         // failed read.
         EXPECT_FALSE(allHeadersRead(*msg));
         it->second.flagged(*msg);
      }
      else
      {
         ASSERT_TRUE(msg) << reason;
         EXPECT_TRUE(allHeadersRead(*msg));
         auto it = validChecks().find(file);
         ASSERT_NE(it, validChecks().end()) << "no expectation for " << file;
         it->second(*msg);
      }
      // Whatever the verdict, the message still encodes, copies and briefs.
      std::unique_ptr<SipMessage> copy(msg->clone());
      // Compares encoded bytes, which also covers messages whose values can't be parsed.
      EXPECT_EQ(Data::from(*copy), Data::from(*msg));
      std::ostringstream brief;
      brief << msg->brief();
      EXPECT_FALSE(brief.str().empty());
      // What we write reads back as a message again.
      const Data written = Data::from(*msg);
      // Applies to flagged messages too: a bad value may be written out again, but the result must
      // still be framed as a message.
      std::unique_ptr<SipMessage> again(SipMessage::make(written));
      EXPECT_TRUE(again) << written;
   }
   // Catches an expectation whose file is not in the index. With 19 valid and 7 invalid entries,
   // 26 rows must have been read.
   EXPECT_EQ(seen, static_cast<int>(validChecks().size() + invalidChecks().size()));
}

} // namespace
