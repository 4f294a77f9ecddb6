#pragma once
// The presence document the user agent publishes for a status word, built
// the way the user agent builds it: one tuple (open, the status's note,
// the presentity's address of record as contact with priority 1.0) and one
// data-model person whose RPID activities name the status unless it is
// "available".
//
// Threads: plain functions; the test's thread.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/GenericPidfContents.h"
#include "sipstack/stack/Uri.h"

namespace publication_test
{

// "Busy (DND)", "Online", "Away", or empty for any other status.
resip::Data noteForStatus(const resip::Data& status);

resip::GenericPidfContents presenceDocument(const resip::Data& status, const resip::Uri& target);

} // namespace publication_test
