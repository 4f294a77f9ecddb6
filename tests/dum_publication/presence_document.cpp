/*
 * Builds the presence document in two parts, a tuple holding the note and contact and a person
 * holding the activities, then sets the entity and declares the prefixes. Both ids are random, so
 * two calls with the same arguments normally give different text.
 */
#include "tests/dum_publication/presence_document.h"

#include "sipstack/rutil/Random.h"

namespace publication_test
{

resip::Data noteForStatus(const resip::Data& status)
{
   if (status == "dnd")
   {
      return "Busy (DND)";
   }
   if (status == "available")
   {
      return "Online";
   }
   if (status == "away")
   {
      return "Away";
   }
   return resip::Data::Empty;
}

resip::GenericPidfContents presenceDocument(const resip::Data& status, const resip::Uri& target)
{
   using Node = resip::GenericPidfContents::Node;
   resip::GenericPidfContents doc;
   // Three random bytes in hex give six digits after "ID-".
   doc.setSimplePresenceTupleNode(resip::Data("ID-") + resip::Random::getRandomHex(3), true,
                                  resip::Data::Empty, noteForStatus(status), target.getAOR(),
                                  "1.0");
   Node activities;
   activities.mNamespacePrefix = "rpid:";
   activities.mTag = "activities";
   if (status != "available")
   {
      Node activity;
      activity.mNamespacePrefix = "rpid:";
      // The status becomes the element name unchanged, so it has to be a valid XML name: "dnd"
      // gives rpid:dnd.
      activity.mTag = status;
      activities.mChildren.push_back(activity);
   }
   Node person;
   person.mNamespacePrefix = "dm:";
   person.mTag = "person";
   person.mAttributes.emplace_back("id", resip::Data("ID-") + resip::Random::getRandomHex(3));
   person.mChildren.push_back(activities);
   doc.addRootNode(person);
   doc.setEntity(target);
   // The prefixes must match those on the nodes above, which are written there with the colon.
   doc.addNamespace("urn:ietf:params:xml:ns:pidf:data-model", "dm");
   doc.addNamespace("urn:ietf:params:xml:ns:pidf:rpid", "rpid");
   return doc;
}

} // namespace publication_test
