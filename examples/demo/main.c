/* tovrin-demo: brings the library up in a home folder under the current
 * directory, reports its version and folder, and takes it down again. */
#define _POSIX_C_SOURCE 200809L

#include "tovrin/Tovrin.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

static const char* const kHomeFolder = "./demo-home";

static int fail(const char* step, int code)
{
   fprintf(stderr, "tovrin-demo: %s failed: %s (%d)\n", step, GetErrorText(code), code);
   return 1;
}

int main(void)
{
   TovrinModuleHandle module;
   IniData* ini;
   int rc;

   if (mkdir(kHomeFolder, 0755) != 0 && errno != EEXIST)
   {
      fprintf(stderr, "tovrin-demo: cannot create %s: %s\n", kHomeFolder, strerror(errno));
      return 1;
   }

   module = Module_Create();
   ini = Ini_GetDefault();
   Ini_SetHomeFolder(ini, kHomeFolder);
   rc = Module_Initialize(module, ini); /* takes the record over */
   if (rc != 0)
   {
      return fail("Module_Initialize", rc);
   }

   printf("%s\n", Module_Version(module));
   printf("Home folder: %s\n", Module_HomeFolder(module));

   rc = Module_UnInitialize(module);
   if (rc != 0)
   {
      return fail("Module_UnInitialize", rc);
   }
   return 0;
}
