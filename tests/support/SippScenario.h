#pragma once
// Pieces of SIPp scenario XML that every scenario built by a test needs.
//
// Threads: plain functions; the test's thread.

#include <string>

namespace tovrin::test
{

// `text` made safe inside an XML attribute value.
std::string xmlEscaped(const std::string& text);

// A <send> of a final or provisional answer to the request SIPp just
// received: its dialog headers echoed, `toTag` added to the To header, then
// `extraLines` (each ending in "\n") and an empty body.
std::string sippAnswer(int code, const std::string& toTag, const std::string& extraLines = {});

} // namespace tovrin::test
