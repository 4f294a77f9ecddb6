/*
 * Thin POSIX wrappers for descriptor flags, socket options, closing and error text. The three flag
 * functions go through setFlag, and on failure they and setReuseAddrPort log through errorText and
 * put errno back for the caller.
 */
#include "sipstack/rutil/Socket.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stackext/Log.h"

namespace resip
{

namespace
{
// strerror_r is the GNU flavour (returns the text) on glibc and the POSIX
// flavour (fills the buffer) elsewhere; these pick whichever we got.
[[maybe_unused]] const char* strerrorResult(int rc, const char* buf)
{
   return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* strerrorResult(const char* text, const char*)
{
   return text;
}

// Reads the current flags, changes one bit and writes back, so the other flags survive. The second
// fcntl is skipped when the bit already has the wanted value.
bool setFlag(Socket fd, bool on, int flag, int getCmd, int setCmd)
{
   const int flags = ::fcntl(fd, getCmd);
   if (flags == -1)
   {
      return false;
   }
   const int wanted = on ? (flags | flag) : (flags & ~flag);
   return wanted == flags || ::fcntl(fd, setCmd, wanted) != -1;
}
} // namespace

bool
initNetwork()
{
   return true;
}

void
cleanupNetwork()
{
}

bool
makeSocketNonBlocking(Socket fd)
{
   if (!setFlag(fd, true, O_NONBLOCK, F_GETFL, F_SETFL))
   {
      // Logging may itself change errno, so the value is kept and restored afterwards.
      const int err = errno;
      ErrLog(<< "Could not make socket " << fd << " non-blocking: " << errorText(err));
      errno = err;
      return false;
   }
   return true;
}

bool
makeSocketBlocking(Socket fd)
{
   if (!setFlag(fd, false, O_NONBLOCK, F_GETFL, F_SETFL))
   {
      const int err = errno;
      ErrLog(<< "Could not make socket " << fd << " blocking: " << errorText(err));
      errno = err;
      return false;
   }
   return true;
}

bool
setCloseOnExec(Socket fd)
{
   // Close-on-exec is a descriptor flag, hence F_GETFD/F_SETFD instead of the F_GETFL/F_SETFL pair
   // used for O_NONBLOCK.
   if (!setFlag(fd, true, FD_CLOEXEC, F_GETFD, F_SETFD))
   {
      const int err = errno;
      ErrLog(<< "Could not set close-on-exec on " << fd << ": " << errorText(err));
      errno = err;
      return false;
   }
   return true;
}

bool
setReuseAddrPort(Socket fd)
{
   const int on = 1;
   if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
   {
      const int err = errno;
      ErrLog(<< "SO_REUSEADDR failed on " << fd << ": " << errorText(err));
      errno = err;
      return false;
   }
#ifdef SO_REUSEPORT
   // A failure here leaves SO_REUSEADDR switched on.
   if (::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) != 0)
   {
      const int err = errno;
      ErrLog(<< "SO_REUSEPORT failed on " << fd << ": " << errorText(err));
      errno = err;
      return false;
   }
#endif
   return true;
}

int
closeSocket(Socket fd)
{
   if (fd == INVALID_SOCKET)
   {
      return 0;
   }
   return ::close(fd);
}

int
getErrno()
{
   return errno;
}

Data
errorText(int err)
{
   char buf[256] = {0};
   // The GNU form may return a static string and leave buf untouched, so the result must be read
   // through the returned pointer.
   const char* text = strerrorResult(::strerror_r(err, buf, sizeof(buf)), buf);
   if (text == nullptr || *text == '\0')
   {
      return Data("Unknown error ") + Data(err);
   }
   return Data(text);
}

} // namespace resip
