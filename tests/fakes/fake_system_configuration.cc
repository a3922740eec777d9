// A fake SystemConfiguration: the proxy settings are an empty dictionary of the fake
// CoreFoundation, or none.
#include <atomic>

#include "tests/fakes/fake_objects.h"

namespace {
std::atomic<bool> answer{true};
std::atomic<long> calls{0};
}  // namespace

extern "C" {

const void* SCDynamicStoreCopyProxies(const void*) {
  ++calls;
  return answer ? corvanta::fakes::NewDictionary({}) : nullptr;
}

void FakeSystemConfigurationAnswer(bool dictionary) {
  answer = dictionary;
  calls = 0;
}

long FakeSystemConfigurationCalls() { return calls; }

}  // extern "C"
