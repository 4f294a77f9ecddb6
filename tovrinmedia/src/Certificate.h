#pragma once
// The self-signed certificate a factory presents for DTLS, and its fingerprint.
// Thread ownership: made once by the factory; read-only afterwards, any thread.

#include <string>

namespace tovrinmedia {

struct Certificate {
  std::string fingerprintSha256;  // "AB:CD:..." upper-case hex pairs
  std::string pem;
};

// An ECDSA P-256 key with a self-signed certificate valid for 30 days; empty on failure.
Certificate makeSelfSignedCertificate(const std::string& commonName);

}  // namespace tovrinmedia
