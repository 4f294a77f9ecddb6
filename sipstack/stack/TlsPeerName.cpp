/*
 * Extracts the domain names a certificate vouches for and compares them with a wanted domain.
 * getCertNames picks one source, subjectAltName or common names, and never mixes them; URI entries
 * pass through sipUriDomain to be cut down to a host. TlsConnection gives the resulting list to
 * matches to accept or refuse a server, and to join for its log lines.
 */
#include "sipstack/stack/TlsPeerName.h"

#include <openssl/x509v3.h>

#include <cstring>

namespace resip
{

namespace TlsPeerName
{

namespace
{

// The string's bytes as text; empty when it holds a NUL (a name forged to
// pass a C-string comparison).
Data asn1Text(const ASN1_STRING* str)
{
   if (str == nullptr)
   {
      return Data();
   }
   const unsigned char* bytes = ASN1_STRING_get0_data(str);
   int length = ASN1_STRING_length(str);
   if (bytes == nullptr || length <= 0)
   {
      return Data();
   }
   // ASN.1 strings carry their own length, so a NUL can sit in the middle; the search therefore
   // covers the full length.
   if (std::memchr(bytes, 0, static_cast<std::size_t>(length)) != nullptr)
   {
      return Data();
   }
   return Data(reinterpret_cast<const char*>(bytes), static_cast<Data::size_type>(length));
}

void addSubjectAltNames(X509* cert, std::vector<Data>& names)
{
   auto* altNames = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
   // Null also comes back when the extension is present but cannot be decoded; the list then stays
   // empty and the peer matches no domain.
   if (altNames == nullptr)
   {
      return;
   }
   int count = sk_GENERAL_NAME_num(altNames);
   for (int i = 0; i < count; ++i)
   {
      const GENERAL_NAME* entry = sk_GENERAL_NAME_value(altNames, i);
      Data name;
      if (entry->type == GEN_DNS)
      {
         name = asn1Text(entry->d.dNSName);
      }
      else if (entry->type == GEN_URI)
      {
         name = sipUriDomain(asn1Text(entry->d.uniformResourceIdentifier));
      }
      // Entries of other types, and those that asn1Text or sipUriDomain turned down, leave the
      // name empty and are skipped.
      if (!name.empty())
      {
         names.push_back(name);
      }
   }
   GENERAL_NAMES_free(altNames);
}

void addCommonNames(X509* cert, std::vector<Data>& names)
{
   X509_NAME* subject = X509_get_subject_name(cert);
   if (subject == nullptr)
   {
      return;
   }
   int index = -1;
   // Each search starts after the given index, so -1 covers the first entry. With common names at
   // positions 2 and 4, index runs -1, 2, 4 and then negative, which ends the loop.
   while ((index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0)
   {
      X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, index);
      ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
      // Common names may be of several string types; UTF-8 covers them all.
      unsigned char* utf8 = nullptr;
      int length = ASN1_STRING_to_UTF8(&utf8, value);
      // A failed conversion gives a negative length and leaves utf8 null, so the length must be
      // tested before memchr. Freeing null afterwards is harmless.
      if (length > 0 && std::memchr(utf8, 0, static_cast<std::size_t>(length)) == nullptr)
      {
         names.emplace_back(reinterpret_cast<const char*>(utf8),
                            static_cast<Data::size_type>(length));
      }
      OPENSSL_free(utf8);
   }
}

} // namespace

std::vector<Data> getCertNames(X509* cert)
{
   std::vector<Data> names;
   if (cert == nullptr)
   {
      return names;
   }
   // The choice depends on the extension being present, not on it yielding names. A certificate
   // whose subjectAltName holds only an e-mail address gives no names, and its common name is not
   // used instead.
   if (X509_get_ext_by_NID(cert, NID_subject_alt_name, -1) >= 0)
   {
      addSubjectAltNames(cert, names);
   }
   else
   {
      addCommonNames(cert, names);
   }
   return names;
}

Data sipUriDomain(const Data& uri)
{
   static const Data scheme("sip:");
   // "sip:" alone is refused for lack of a host, and "sips:" because its fourth character is not a
   // colon.
   if (uri.size() <= scheme.size() || !uri.substr(0, scheme.size()).isEqualNoCase(scheme))
   {
      return Data();
   }
   Data rest = uri.substr(scheme.size());
   // A user part ends at '@' before any parameter or header.
   Data::size_type end = rest.size();
   for (Data::size_type i = 0; i < rest.size(); ++i)
   {
      if (rest[i] == ';' || rest[i] == '?')
      {
         end = i;
         break;
      }
   }
   Data hostPort = rest.substr(0, end);
   if (hostPort.find('@') != Data::npos)
   {
      return Data();
   }
   // Colons inside the brackets are part of the address, so this case must come before the search
   // for a port.
   if (!hostPort.empty() && hostPort[0] == '[')
   {
      Data::size_type close = hostPort.find(']');
      if (close == Data::npos)
      {
         return Data();
      }
      return hostPort.substr(0, close + 1);
   }
   // For "example.com:5061;x=y" the loop stopped at 16, leaving "example.com:5061"; the colon at
   // 11 then cuts it to "example.com".
   Data::size_type colon = hostPort.find(':');
   return colon == Data::npos ? hostPort : hostPort.substr(0, colon);
}

bool matches(const std::vector<Data>& names, const Data& domain)
{
   if (domain.empty())
   {
      return false;
   }
   for (const Data& name : names)
   {
      if (name.find('*') == Data::npos && name.isEqualNoCase(domain))
      {
         return true;
      }
   }
   return false;
}

Data join(const std::vector<Data>& names)
{
   Data out;
   for (const Data& name : names)
   {
      if (!out.empty())
      {
         out += ", ";
      }
      out += name;
   }
   return out;
}

} // namespace TlsPeerName

} // namespace resip
