/*
 * Holds four SIP messages as C strings, each with its body right after the empty line, and an
 * array that lists them. The message tests parse a constant and compare the encoder's output with
 * the same constant, so its spelling is both input and expected result. Single values, such as the
 * CSeq number 314159 and the Via branches, are also repeated as literals in the tests and have to
 * change together with the text here.
 */
#pragma once
// Typical messages in canonical form (canonical header names, one blank after
// each colon, CRLF line ends), shared by the message tests and the bench.

namespace core_messages
{

// The body lines take 5 + 63 + 5 + 22 + 7 + 25 + 22 = 149 bytes with their CRLFs. An edit to the
// SDP needs a new Content-Length.
inline constexpr const char* kInviteWithSdp =
   "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
   "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds;rport\r\n"
   "Max-Forwards: 70\r\n"
   "To: Bob <sip:bob@biloxi.example.com>\r\n"
   "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
   "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
   "CSeq: 314159 INVITE\r\n"
   "Contact: <sip:alice@pc33.atlanta.example.com>\r\n"
   "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS\r\n"
   "Supported: replaces, timer\r\n"
   "Content-Type: application/sdp\r\n"
   "Content-Length: 149\r\n"
   "\r\n"
   "v=0\r\n"
   "o=alice 2890844526 2890844526 IN IP4 pc33.atlanta.example.com\r\n"
   "s=-\r\n"
   "c=IN IP4 192.0.2.101\r\n"
   "t=0 0\r\n"
   "m=audio 49172 RTP/AVP 0\r\n"
   "a=rtpmap:0 PCMU/8000\r\n";

// Of the two Via lines the first one supplies the transaction id, 4b43c2ff8.1.
inline constexpr const char* kOk =
   "SIP/2.0 200 OK\r\n"
   "Via: SIP/2.0/UDP server10.biloxi.example.com;branch=z9hG4bK4b43c2ff8.1;received=192.0.2.3\r\n"
   "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds;received=192.0.2.1\r\n"
   "Record-Route: <sip:p1.example.com;lr>\r\n"
   "To: Bob <sip:bob@biloxi.example.com>;tag=a6c85cf\r\n"
   "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
   "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
   "CSeq: 314159 INVITE\r\n"
   "Contact: <sip:bob@192.0.2.4>\r\n"
   "Content-Length: 0\r\n"
   "\r\n";

// The Contact has angle brackets inside a quoted parameter, which must survive being read through
// a non-const accessor.
inline constexpr const char* kRegisterWithAuth =
   "REGISTER sip:registrar.biloxi.example.com SIP/2.0\r\n"
   "Via: SIP/2.0/TCP bobspc.biloxi.example.com:5060;branch=z9hG4bKnashds7\r\n"
   "Max-Forwards: 70\r\n"
   "To: Bob <sip:bob@biloxi.example.com>\r\n"
   "From: Bob <sip:bob@biloxi.example.com>;tag=456248\r\n"
   "Call-ID: 843817637684230@998sdasdh09\r\n"
   "CSeq: 1827 REGISTER\r\n"
   "Contact: <sip:bob@192.0.2.4;transport=tcp>;expires=7200;+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-AABBCCDDEEFF>\";reg-id=1\r\n"
   "Authorization: Digest username=\"bob\", realm=\"biloxi.example.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"sip:registrar.biloxi.example.com\", response=\"245f23415f11432b3434341c022\", algorithm=MD5, qop=auth, nc=00000001, cnonce=\"0a4f113b\"\r\n"
   "Expires: 7200\r\n"
   "User-Agent: tovrin-test/1.0\r\n"
   "Content-Length: 0\r\n"
   "\r\n";

// The body is 19 characters and a CRLF, hence the length 21.
inline constexpr const char* kNotify =
   "NOTIFY sip:alice@pc33.atlanta.example.com SIP/2.0\r\n"
   "Via: SIP/2.0/UDP biloxi.example.com;branch=z9hG4bK2a3b\r\n"
   "Max-Forwards: 70\r\n"
   "To: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
   "From: <sip:bob@biloxi.example.com>;tag=a6c85cf\r\n"
   "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
   "CSeq: 7 NOTIFY\r\n"
   "Contact: <sip:bob@192.0.2.4>\r\n"
   "Event: refer;id=93809824\r\n"
   "Subscription-State: active;expires=60\r\n"
   "Content-Type: message/sipfrag\r\n"
   "Content-Length: 21\r\n"
   "\r\n"
   "SIP/2.0 180 Ringing\r\n";

// The byte-for-byte test reads From, CSeq, Via and Contact from each entry, so a message added
// here needs all four.
inline constexpr const char* kAll[] = {kInviteWithSdp, kOk, kRegisterWithAuth, kNotify};

} // namespace core_messages
