#pragma once
// The SIP stack's TLS material as the user agent sets it up: BaseSecurity
// plus a certificate folder whose "*.pem" files are all trusted roots, and
// CA files added one by one.
//
// Threads: as BaseSecurity; the folder is read once, before the first TLS
// context is built (stack thread) or when preload() is called.

#include "sipstack/stack/BaseSecurity.h"

namespace resip
{

class Security : public BaseSecurity
{
public:
   // pathToCerts: the certificate folder; a missing or empty folder only
   // means no roots from it.
   explicit Security(const Data& pathToCerts,
                     const Data& cipherList = DefaultCipherList,
                     const Data& privateKeyPassPhrase = Data::Empty,
                     const Data& dhParamsFilename = Data::Empty);

   // The file's certificates become trusted roots. False (logged) when the
   // file cannot be read or holds no certificate.
   bool loadCAFile(const Data& fileName);

   const Data& getPath() const { return mPath; }

protected:
   // Every regular file directly in the folder whose name ends in ".pem"
   // (any case), in name order, adds its certificates as trusted roots;
   // a file without certificates is logged and skipped.
   void loadStoredMaterial() override;

private:
   Data mPath;
};

} // namespace resip
