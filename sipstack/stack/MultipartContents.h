#pragma once
// Multipart bodies: "multipart/mixed" (MultipartMixedContents),
// "multipart/alternative" and "multipart/signed" (minimal: the parts are
// read and kept, a signature is never checked).
//
// Each part is a body of its own, built by the Contents factory from the
// part's Content-Type (text/plain when the part has none); the part's other
// header lines (Content-ID, Content-Disposition, ...) are kept as they came
// and written back. The boundary comes from the type's "boundary"
// parameter; a body built in code without one gets a random boundary when
// the first part is added.
//
// findSdpPart gives the application/sdp part, looking into nested
// multiparts as well: that part is the offer or answer of a message whose
// body is multipart.
//
// Threads: as Contents (one thread at a time).

#include <memory>
#include <utility>
#include <vector>

#include "sipstack/stack/Contents.h"

namespace resip
{

class MultipartMixedContents : public Contents
{
public:
   // One part's header lines other than Content-Type, as (name, value).
   using PartHeaders = std::vector<std::pair<Data, Data>>;

   // The type multipart/mixed (without a boundary).
   static const Mime& getStaticType();

   // An empty multipart/mixed body.
   MultipartMixedContents();
   // An empty body of the given multipart type.
   explicit MultipartMixedContents(const Mime& type);
   MultipartMixedContents(const HeaderFieldValue& body, const Mime& type);
   MultipartMixedContents(const MultipartMixedContents& other);
   MultipartMixedContents& operator=(const MultipartMixedContents& other);
   ~MultipartMixedContents() override;

   MultipartMixedContents* clone() const override;
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // The parts in order. The pointers stay valid while the body is not
   // changed.
   std::vector<const Contents*> parts() const;
   std::size_t numParts() const;
   const Contents& part(std::size_t index) const;
   Contents& part(std::size_t index);
   const PartHeaders& partHeaders(std::size_t index) const;

   // Appends a part (the body takes it); its type becomes the part's
   // Content-Type.
   void addPart(std::unique_ptr<Contents> part, PartHeaders headers = {});
   void addPart(const Contents& part);
   void clearParts();

   // The first application/sdp part, in this body or a nested multipart;
   // null when there is none.
   const Contents* findSdpPart() const;
   Contents* findSdpPart();

   // The boundary parameter of the type (empty when it has none).
   Data boundary() const;

protected:
   struct Part
   {
      std::unique_ptr<Contents> contents;
      PartHeaders headers;
   };

private:
   void copyParts(const MultipartMixedContents& other);
   void ensureBoundary();

   std::vector<Part> mParts;
};

class MultipartAlternativeContents : public MultipartMixedContents
{
public:
   static const Mime& getStaticType();

   MultipartAlternativeContents();
   MultipartAlternativeContents(const HeaderFieldValue& body, const Mime& type);
   MultipartAlternativeContents* clone() const override;
};

class MultipartSignedContents : public MultipartMixedContents
{
public:
   static const Mime& getStaticType();

   MultipartSignedContents();
   MultipartSignedContents(const HeaderFieldValue& body, const Mime& type);
   MultipartSignedContents* clone() const override;
};

// The offer or answer of a body: the body itself when it is application/sdp,
// the SDP part when it is a multipart, else null.
const Contents* findSdpBody(const Contents* body);

} // namespace resip
