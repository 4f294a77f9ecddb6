#pragma once
// Base of every exception the SIP stack throws. Exceptions stay inside the
// stack and the conversation layer; command and handler boundaries catch this
// type and log it with operator<<.
//
// Threads: a value type; an instance belongs to the thread that caught it.

#include <exception>
#include <iosfwd>
#include <string>

namespace resip
{

class Data;

class BaseException : public std::exception
{
public:
   // file is usually __FILE__; only its base name is kept for printing.
   BaseException(const Data& message, const char* file, int line);
   BaseException(const BaseException&) = default;
   BaseException& operator=(const BaseException&) = default;
   ~BaseException() noexcept override;

   // The bare message, e.g. "unexpected eof".
   Data getMessage() const;
   const char* getFile() const noexcept { return mFile.c_str(); }
   int getLine() const noexcept { return mLine; }

   // The concrete type's name, e.g. "ParseBuffer::Exception".
   virtual const char* name() const noexcept;

   const char* what() const noexcept override { return mMessage.c_str(); }

private:
   std::string mMessage;
   std::string mFile;
   int mLine;
};

// Prints "<name>: <message> @ <file>:<line>".
std::ostream& operator<<(std::ostream& os, const BaseException& e);

} // namespace resip

// getMessage() returns a Data; callers get the complete type with this header.
#include "sipstack/rutil/Data.h"
