#pragma once

// The object model of the fake frameworks (libraries the tests build and load where the
// product loads Apple's): every object is counted from its creation to its last release, and
// each of Core Foundation's rules that the code under test must keep is checked where real
// Core Foundation would crash or leak quietly. A broken rule ends the process with a message
// on standard error; a leak shows in LiveObjects().
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::fakes {

// Type identifiers, as CFGetTypeID answers them.
enum class FakeType : unsigned long {
  kData = 1,
  kString,
  kArray,
  kDictionary,
  kNumber,
  kBoolean,
  kDate,
  kError,
  kUid,  // a kind of value the code under test does not know (a keyed archiver's UID)
  kCertificate,
  kPolicy,
  kTrust,
};

struct FakeObject {
  explicit FakeObject(FakeType t) : type(t) {}
  virtual ~FakeObject() = default;
  FakeType type;
  long references = 1;
};

struct FakeData : FakeObject {
  FakeData() : FakeObject(FakeType::kData) {}
  std::vector<uint8_t> bytes;
};

struct FakeString : FakeObject {
  FakeString() : FakeObject(FakeType::kString) {}
  std::u16string units;
};

struct FakeError : FakeObject {
  FakeError() : FakeObject(FakeType::kError) {}
  std::string description;
};

// Containers hold a reference to each element (kCFTypeArrayCallBacks and the dictionary
// callbacks), dropped when they go.
struct FakeArray : FakeObject {
  FakeArray() : FakeObject(FakeType::kArray) {}
  ~FakeArray() override;
  std::vector<const void*> values;
};

// The object behind `ref`, which must be alive (and of `type`); `caller` names the function
// that was given it.
FakeObject* Alive(const void* ref, const char* caller);
FakeObject* Expect(const void* ref, FakeType type, const char* caller);
// Starts counting `object`, which holds one reference for its creator.
const void* Adopt(FakeObject* object);
void Retain(const void* ref, const char* caller);
void Release(const void* ref, const char* caller);
// Ends the process: the code under test broke a rule.
[[noreturn]] void Violation(const std::string& what);

const void* NewData(const std::vector<uint8_t>& bytes);
// Null when `utf8` is not UTF-8, as Core Foundation answers.
const void* NewString(const std::string& utf8);
std::string Utf8Of(const FakeString& text);
const void* NewError(const std::string& description);
// Containers of the Create functions, which take a reference to each key and value.
const void* NewArray(const std::vector<const void*>& values);
const void* NewDictionary(const std::vector<std::pair<const void*, const void*>>& entries);

// A function the test made fail: it answers as Core Foundation does when memory runs out.
bool Fails(const std::string& function);

// What the tests script the fake Security framework to answer.
struct SecurityScript {
  bool trusted = true;
  // SecTrustCopyCertificateChain's answer, leaf first; `no_chain`: it answers NULL.
  std::vector<std::vector<uint8_t>> chain{};
  bool no_chain = false;
  std::string refusal = "not trusted";  // the CFError's description when not trusted
  bool refusal_without_error = false;   // not trusted, and no CFError
  int32_t create_status = 0;            // SecTrustCreateWithCertificates's status
};

// One SecTrustCreateWithCertificates call as the fake saw it.
struct SecurityQuestion {
  std::vector<std::vector<uint8_t>> presented;
  std::string host;
  bool server = false;
};

}  // namespace corvanta::fakes

// The tests' controls, looked up with dlsym.
extern "C" {
long FakeCFLiveObjects();
// Functions named here answer as if memory ran out, until FakeCFReset.
void FakeCFFail(const char* function);
// The next CFPropertyListCreateWithData calls answer `root` (whose reference the fake takes
// over) or fail with `description`.
void FakeCFScriptPropertyList(const void* root);
void FakeCFScriptPropertyListError(const char* description);
// The bytes of every CFPropertyListCreateWithData call.
void FakeCFPropertyListInputs(std::vector<std::string>* out);
// Drops the scripts, the failures and the record of calls; objects the code under test holds
// stay counted.
void FakeCFReset();
// A value of a kind the code under test does not know, owned by the caller.
const void* FakeCFNewUid();

void FakeSecurityScript(const corvanta::fakes::SecurityScript* script);
void FakeSecurityQuestions(std::vector<corvanta::fakes::SecurityQuestion>* out);

// Whether SCDynamicStoreCopyProxies answers with a dictionary (else NULL), and its calls.
void FakeSystemConfigurationAnswer(bool answer);
long FakeSystemConfigurationCalls();
}
