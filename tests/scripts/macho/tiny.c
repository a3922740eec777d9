// The small program whose universal binary the tests of scripts/check-macho take apart
// (make-fixture builds it). It looks up framework functions the way the tool does, so that the
// binary holds a framework path and names of it; Find is not inlined, so that main makes a
// call and keeps a frame record of its own.
#include <dlfcn.h>
#include <stdio.h>

__attribute__((noinline)) static void* Find(const char* path, const char* name) {
  void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  return library ? dlsym(library, name) : NULL;
}

int main(void) {
  const char* security = "/System/Library/Frameworks/Security.framework/Security";
  int found = Find(security, "SecTrustEvaluateWithError") != NULL;
  found += Find(security, "SecTrustCopyCertificateChain") != NULL;
  found += Find("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation", "CFRelease") != NULL;
  printf("%d\n", found);
  return 0;
}
