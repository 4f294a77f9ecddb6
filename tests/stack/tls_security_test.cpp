// The SSL contexts that Security builds, driven through in-memory
// handshakes: chain verification under the peer-verification switch, the
// certificate folder, SSL types, client verification modes and keys.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sipstack/stack/Security.h"
#include "tests/stack/tls_test_certs.h"
#include "tests/stack/tls_test_support.h"

using resip::BaseSecurity;
using resip::Data;
using resip::Security;
using namespace resip::SecurityTypes;
using namespace tlstest;

namespace
{

const char* kServerDomain = "server.example.com";
const char* kClientDomain = "client.example.com";

struct HandshakeResult
{
   bool ok = false;
   int version = 0;
   bool serverSawClientCert = false;
};

// One client and one server SSL joined by a BIO pair; runs both handshake
// halves in turn until both finish or one fails.
HandshakeResult handshake(SSL_CTX* clientCtx, SSL_CTX* serverCtx, BaseSecurity* clientIdentity = nullptr)
{
   HandshakeResult result;
   if (clientCtx == nullptr || serverCtx == nullptr)
   {
      return result;
   }
   SSL* client = SSL_new(clientCtx);
   SSL* server = SSL_new(serverCtx);
   if (clientIdentity != nullptr)
   {
      EXPECT_TRUE(clientIdentity->useDomainIdentity(client, Data(kClientDomain)));
   }
   BIO* clientBio = nullptr;
   BIO* serverBio = nullptr;
   BIO_new_bio_pair(&clientBio, 0, &serverBio, 0);
   SSL_set_bio(client, clientBio, clientBio);
   SSL_set_bio(server, serverBio, serverBio);
   SSL_set_connect_state(client);
   SSL_set_accept_state(server);

   bool clientDone = false;
   bool serverDone = false;
   bool failed = false;
   auto step = [&failed](SSL* ssl, bool& done) {
      if (done || failed)
      {
         return;
      }
      ERR_clear_error();
      int rc = SSL_do_handshake(ssl);
      if (rc == 1)
      {
         done = true;
         return;
      }
      int err = SSL_get_error(ssl, rc);
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
      {
         failed = true;
      }
   };
   for (int i = 0; i < 50 && !failed && !(clientDone && serverDone); ++i)
   {
      step(client, clientDone);
      step(server, serverDone);
   }
   // With TLS 1.3 the server judges the client's certificate after the
   // client has finished; a read on the client side picks up its verdict.
   if (clientDone && serverDone)
   {
      result.ok = true;
      result.version = SSL_version(client);
      X509* peer = SSL_get1_peer_certificate(server);
      result.serverSawClientCert = peer != nullptr;
      X509_free(peer);
   }
   ERR_clear_error();
   SSL_free(client);
   SSL_free(server);
   return result;
}

class TlsSecurity : public ::testing::Test
{
protected:
   TlsSecurity()
      : root(makeIdentity({"Test Root CA", {}, true})),
        intermediate(makeIdentity({"Test Intermediate CA", {}, true, &root})),
        server(makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &root})),
        client(makeIdentity({kClientDomain, {dns(kClientDomain)}, false, &root})),
        rogue(makeIdentity({"rogue.example.com", {dns(kServerDomain)}}))
   {
   }

   static void serve(BaseSecurity& security, const std::string& certPem, const Identity& keyOwner)
   {
      ASSERT_TRUE(security.addDomainCertPEM(Data(kServerDomain), Data(certPem)));
      ASSERT_TRUE(security.addDomainPrivateKeyPEM(Data(kServerDomain), Data(keyOwner.keyPem())));
   }

   LogCapture log;
   Identity root;
   Identity intermediate;
   Identity server;
   Identity client;
   Identity rogue;
};

TEST_F(TlsSecurity, ChainVerificationFollowsTheSwitch)
{
   Identity viaIntermediate = makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &intermediate});
   Identity expired = makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &root, -7200, -3600});

   const struct
   {
      const char* label;
      const Identity* serverId;
      bool withIntermediate;
      bool clientTrustsRoot;
      bool switchOn;
      bool expectOk;
      const char* expectedLine; // null: no chain-error line at all
   } cases[] = {
      {"trusted", &server, false, true, true, true, nullptr},
      {"trusted_via_intermediate", &viaIntermediate, true, true, true, true, nullptr},
      {"self_signed_on", &rogue, false, true, true, false,
       "): Error when verifying peer's chain of certificates: self-signed certificate, "
       "iErr='self-signed certificate' depth=0 /CN=rogue.example.com\n"},
      {"self_signed_off", &rogue, false, true, false, true,
       "): Error when verifying peer's chain of certificates: self-signed certificate, "
       "iErr='self-signed certificate' depth=0 /CN=rogue.example.com\n"},
      {"unknown_issuer_on", &server, false, false, true, false,
       "Error when verifying peer's chain of certificates: unable to get local issuer certificate, "
       "iErr='unable to get local issuer certificate' depth=0 /CN=server.example.com\n"},
      {"unknown_issuer_off", &server, false, false, false, true,
       "iErr='unable to get local issuer certificate' depth=0 /CN=server.example.com\n"},
      {"expired_on", &expired, false, true, true, false,
       "iErr='certificate has expired' depth=0 /CN=server.example.com\n"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      log.clear();
      VerifySwitch verify(c.switchOn);
      BaseSecurity clientSecurity;
      if (c.clientTrustsRoot)
      {
         ASSERT_TRUE(clientSecurity.addRootCertPEM(Data(root.certPem())));
      }
      BaseSecurity serverSecurity;
      std::string pem = c.serverId->certPem();
      if (c.withIntermediate)
      {
         pem += intermediate.certPem();
      }
      serve(serverSecurity, pem, *c.serverId);
      SSL_CTX* serverCtx = serverSecurity.createServerCtx(SSLv23, Data(kServerDomain), None);
      HandshakeResult r = handshake(clientSecurity.getClientCtx(SSLv23), serverCtx);
      SSL_CTX_free(serverCtx);

      EXPECT_EQ(r.ok, c.expectOk);
      if (c.expectedLine == nullptr)
      {
         EXPECT_FALSE(log.contains("Error when verifying peer's chain")) << log.all();
      }
      else
      {
         std::vector<std::string> hits = log.find(c.expectedLine, 4);
         EXPECT_FALSE(hits.empty()) << log.all();
      }
   }
}

TEST_F(TlsSecurity, CertificateFolderRootsAndCaFiles)
{
   namespace fs = std::filesystem;
   fs::path dir = fs::temp_directory_path() / ("tls_certs_" + std::to_string(::getpid()));
   fs::remove_all(dir);
   fs::create_directories(dir / "nested.pem");
   Identity other = makeIdentity({"Other Root CA", {}, true});
   Identity otherServer = makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &other});
   Identity hidden = makeIdentity({"Hidden Root CA", {}, true});
   Identity hiddenServer = makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &hidden});
   auto write = [&dir](const char* name, const std::string& text) {
      std::ofstream(dir / name) << text;
   };
   write("root.pem", root.certPem());
   // Two roots in one file, upper-case extension.
   write("more.PEM", rogue.certPem() + other.certPem());
   write("hidden.txt", hidden.certPem());
   write("empty.pem", "no certificate here\n");

   VerifySwitch verify(true);
   Security security(Data((dir.string() + "/")));
   // Nothing is read before the first context or preload.
   EXPECT_EQ(security.rootCertCount(), 0u);
   SSL_CTX* clientCtx = security.getClientCtx(SSLv23);
   ASSERT_NE(clientCtx, nullptr);
   EXPECT_EQ(security.rootCertCount(), 3u);
   EXPECT_TRUE(log.contains("No certificate found in " + (dir / "empty.pem").string(), 4)) << log.all();
   security.preload(); // already done: reads nothing again
   EXPECT_EQ(security.rootCertCount(), 3u);

   const struct
   {
      const char* label;
      const Identity* serverId;
      bool expectOk;
   } cases[] = {
      {"root_from_folder", &server, true},
      {"self_signed_root_from_folder", &rogue, true},
      {"second_root_of_a_file", &otherServer, true},
      {"non_pem_file_ignored", &hiddenServer, false},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      BaseSecurity serverSecurity;
      serve(serverSecurity, c.serverId->certPem(), *c.serverId);
      SSL_CTX* serverCtx = serverSecurity.createServerCtx(SSLv23, Data(kServerDomain), None);
      EXPECT_EQ(handshake(clientCtx, serverCtx).ok, c.expectOk);
      SSL_CTX_free(serverCtx);
   }

   // A CA file added later counts for the context already built.
   EXPECT_TRUE(security.loadCAFile(Data((dir / "hidden.txt").string())));
   {
      BaseSecurity serverSecurity;
      serve(serverSecurity, hiddenServer.certPem(), hiddenServer);
      SSL_CTX* serverCtx = serverSecurity.createServerCtx(SSLv23, Data(kServerDomain), None);
      EXPECT_TRUE(handshake(clientCtx, serverCtx).ok);
      SSL_CTX_free(serverCtx);
   }
   EXPECT_FALSE(security.loadCAFile(Data((dir / "missing.pem").string())));
   EXPECT_FALSE(security.loadCAFile(Data((dir / "empty.pem").string())));

   Security noFolder(Data((dir / "does-not-exist/").string()));
   EXPECT_NE(noFolder.getClientCtx(SSLv23), nullptr);
   EXPECT_EQ(noFolder.rootCertCount(), 0u);
   fs::remove_all(dir);
}

TEST_F(TlsSecurity, SslTypesSetTheVersions)
{
   const struct
   {
      SSLType clientType;
      SSLType serverType;
      int expectedVersion;
   } cases[] = {
      {SSLv23, SSLv23, TLS1_3_VERSION},
      {TLSv1_2, SSLv23, TLS1_2_VERSION},
      {SSLv23, TLSv1_2, TLS1_2_VERSION},
      {TLSv1_2, TLSv1_2, TLS1_2_VERSION},
   };
   BaseSecurity clientSecurity;
   ASSERT_TRUE(clientSecurity.addRootCertPEM(Data(root.certPem())));
   BaseSecurity serverSecurity;
   serve(serverSecurity, server.certPem(), server);
   for (const auto& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.clientType << "/" << c.serverType);
      SSL_CTX* serverCtx = serverSecurity.createServerCtx(c.serverType, Data(kServerDomain), None);
      HandshakeResult r = handshake(clientSecurity.getClientCtx(c.clientType), serverCtx);
      SSL_CTX_free(serverCtx);
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.version, c.expectedVersion);
   }
   // Both types keep TLS 1.2 as the floor.
   for (SSLType type : {TLSv1_2, SSLv23})
   {
      SSL_CTX* ctx = clientSecurity.getClientCtx(type);
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
      EXPECT_EQ(clientSecurity.getClientCtx(type), ctx); // built once
   }
   EXPECT_EQ(clientSecurity.getClientCtx(NoSSL), nullptr);
   EXPECT_EQ(serverSecurity.createServerCtx(static_cast<SSLType>(7), Data(kServerDomain), None), nullptr);
}

TEST_F(TlsSecurity, ClientVerificationModes)
{
   const struct
   {
      const char* label;
      TlsClientVerificationMode mode;
      const Identity* clientId; // null: the client presents nothing
      bool switchOn;
      bool expectOk;
      bool expectServerSawCert;
   } cases[] = {
      {"none_never_asks", None, &client, true, true, false},
      {"none_untrusted_client", None, &rogue, true, true, false},
      {"optional_without_cert", Optional, nullptr, true, true, false},
      {"optional_trusted", Optional, &client, true, true, true},
      {"optional_untrusted_on", Optional, &rogue, true, false, false},
      {"optional_untrusted_off", Optional, &rogue, false, true, true},
      {"mandatory_without_cert", Mandatory, nullptr, true, false, false},
      {"mandatory_without_cert_off", Mandatory, nullptr, false, false, false},
      {"mandatory_trusted", Mandatory, &client, true, true, true},
      {"mandatory_untrusted_off", Mandatory, &rogue, false, true, true},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      VerifySwitch verify(c.switchOn);
      for (SSLType type : {TLSv1_2, SSLv23})
      {
         SCOPED_TRACE(type);
         BaseSecurity clientSecurity;
         ASSERT_TRUE(clientSecurity.addRootCertPEM(Data(root.certPem())));
         if (c.clientId != nullptr)
         {
            ASSERT_TRUE(clientSecurity.addDomainCertPEM(Data(kClientDomain), Data(c.clientId->certPem())));
            ASSERT_TRUE(
               clientSecurity.addDomainPrivateKeyPEM(Data(kClientDomain), Data(c.clientId->keyPem())));
         }
         BaseSecurity serverSecurity;
         ASSERT_TRUE(serverSecurity.addRootCertPEM(Data(root.certPem())));
         serve(serverSecurity, server.certPem(), server);
         SSL_CTX* serverCtx = serverSecurity.createServerCtx(type, Data(kServerDomain), c.mode);
         HandshakeResult r = handshake(clientSecurity.getClientCtx(type), serverCtx,
                                       c.clientId ? &clientSecurity : nullptr);
         SSL_CTX_free(serverCtx);
         EXPECT_EQ(r.ok, c.expectOk);
         EXPECT_EQ(r.serverSawClientCert, c.expectServerSawCert);
      }
   }
}

TEST_F(TlsSecurity, KeysAndPassPhrasesNeverLogged)
{
   const std::string phrase = "Correct-Horse-7731";
   const std::string encrypted = server.keyPem(phrase);
   const std::string plain = server.keyPem();
   // A line from the middle of the key's base64 body.
   const std::string encryptedBody = encrypted.substr(encrypted.find('\n') + 1, 40);
   const std::string plainBody = plain.substr(plain.find('\n') + 1, 40);

   const struct
   {
      const char* label;
      std::string pem;
      std::string argPhrase;
      std::string defaultPhrase;
      bool expectOk;
   } cases[] = {
      {"plain", plain, "", "", true},
      {"encrypted_right_phrase", encrypted, phrase, "", true},
      {"encrypted_default_phrase", encrypted, "", phrase, true},
      {"encrypted_wrong_phrase", encrypted, "wrong-phrase", phrase, false},
      {"encrypted_no_phrase", encrypted, "", "", false},
      {"garbage", "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n", "", "", false},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      BaseSecurity security(BaseSecurity::DefaultCipherList, Data(c.defaultPhrase));
      EXPECT_EQ(security.addDomainPrivateKeyPEM(Data(kServerDomain), Data(c.pem), Data(c.argPhrase)),
                c.expectOk);
      EXPECT_EQ(security.hasDomainPrivateKey(Data(kServerDomain)), c.expectOk);
      if (!c.expectOk)
      {
         EXPECT_TRUE(log.contains("Private key for TLS domain server.example.com not loaded", 4));
      }
   }
   std::string all = log.all();
   EXPECT_EQ(all.find(phrase), std::string::npos);
   EXPECT_EQ(all.find("wrong-phrase"), std::string::npos);
   EXPECT_EQ(all.find(encryptedBody), std::string::npos);
   EXPECT_EQ(all.find(plainBody), std::string::npos);
}

TEST_F(TlsSecurity, DomainIdentityProblems)
{
   BaseSecurity security;
   // Domains compare without regard to case.
   ASSERT_TRUE(security.addDomainCertPEM(Data("Server.Example.COM"), Data(server.certPem())));
   EXPECT_TRUE(security.hasDomainCert(Data(kServerDomain)));
   EXPECT_FALSE(security.hasDomainPrivateKey(Data(kServerDomain)));
   EXPECT_FALSE(security.addDomainCertPEM(Data("x.example.com"), Data("garbage")));
   EXPECT_FALSE(security.hasDomainCert(Data("x.example.com")));
   EXPECT_FALSE(security.addRootCertPEM(Data("")));

   // No key yet: a context still comes, with a warning; no identity for clients.
   SSL_CTX* withoutKey = security.createServerCtx(SSLv23, Data(kServerDomain), None);
   EXPECT_NE(withoutKey, nullptr);
   EXPECT_TRUE(log.contains("No certificate and private key for TLS domain 'server.example.com'", 3));
   SSL* ssl = SSL_new(withoutKey);
   EXPECT_FALSE(security.useDomainIdentity(ssl, Data(kServerDomain)));
   SSL_free(ssl);
   SSL_CTX_free(withoutKey);

   // A key that does not belong to the certificate is refused.
   ASSERT_TRUE(security.addDomainPrivateKeyPEM(Data(kServerDomain), Data(client.keyPem())));
   EXPECT_EQ(security.createServerCtx(SSLv23, Data(kServerDomain), None), nullptr);
   EXPECT_TRUE(log.contains("Certificate or private key of TLS domain server.example.com not usable", 4));

   // The matching key replaces it.
   ASSERT_TRUE(security.addDomainPrivateKeyPEM(Data(kServerDomain), Data(server.keyPem())));
   SSL_CTX* good = security.createServerCtx(SSLv23, Data(kServerDomain), Mandatory);
   EXPECT_NE(good, nullptr);
   SSL_CTX_free(good);
}

TEST_F(TlsSecurity, BadCipherListGivesNoContext)
{
   BaseSecurity security(Data("NO-SUCH-CIPHER"));
   serve(security, server.certPem(), server);
   EXPECT_EQ(security.getClientCtx(SSLv23), nullptr);
   EXPECT_EQ(security.createServerCtx(SSLv23, Data(kServerDomain), None), nullptr);
   EXPECT_TRUE(log.contains("Cipher list 'NO-SUCH-CIPHER' refused", 4));
   // An empty list means the default one.
   BaseSecurity defaults{Data()};
   EXPECT_EQ(defaults.getCipherList(), BaseSecurity::DefaultCipherList);
   EXPECT_NE(defaults.getClientCtx(TLSv1_2), nullptr);
}

} // namespace
