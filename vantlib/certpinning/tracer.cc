/*
 * Provides the two tracers of the pin check and the certificate readers they share with it. One
 * tracer logs each comparison and adds the names seen to the final error; the other stays silent
 * and passes the error through. Names and keys are copied out of OpenSSL's structures into
 * ordinary strings and vectors.
 */
#include "vantlib/certpinning/tracer.h"

#include <openssl/bio.h>
#include <openssl/x509.h>

#include "vantlib/base/text_forms.h"
#include "vantlib/log/logger.h"

namespace vantlib::certpinning {
namespace {

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Separators go between parts only, so an empty list gives an empty string.
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

class LoggingTracer : public CertificatePinningTracer {
 public:
  void TraceCertificate(X509* peercert, std::span<const uint8_t> hash,
                        std::span<const uint8_t> fingerprint) override {
    if (!log::Logger().Trace().enabled()) return;  // spare the name and key formatting
    log::Tracef("subject: {}\n", SubjectName(peercert));
    log::Tracef("public key info: {}\n", text::DecimalByteList(PublicKeyInfo(peercert)));
    log::Tracef("sha256 hash: {}\n", text::HexByteList(hash));
    log::Tracef("pinned hash {}\n", text::HexByteList(fingerprint));
  }
  void TraceMatch(X509*) override { log::Trace("pinned key found"); }
  Error TraceNotFound(const Error& err, const std::vector<std::string>& last_issuers,
                      const std::vector<std::string>& last_subjects) override {
    // With issuers CN=B and CN=C the message gains "; issuer: CN=B:CN=C", then the subjects
    // likewise. `err` is handed on as the wrapped error.
    return Error::Wrap(
        err.message() + "; issuer: " + Joined(last_issuers, ":") + "; subject: " + Joined(last_subjects, ":"),
        err);
  }
};

// Returns the error unchanged, so the names collected by the pin check do not reach the message.
class SilentTracer : public CertificatePinningTracer {
 public:
  void TraceCertificate(X509*, std::span<const uint8_t>, std::span<const uint8_t>) override {}
  void TraceMatch(X509*) override {}
  Error TraceNotFound(const Error& err, const std::vector<std::string>&,
                      const std::vector<std::string>&) override {
    return err;
  }
};

std::string NameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  // RFC 2253 order and escaping, with UTF-8 kept as it is rather than hex-escaped. OpenSSL
  // escapes only ASCII controls then; the server chose these names, so C1 controls and
  // bidirectional overrides are escaped before they reach a terminal.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  // Will point into the BIO's own buffer, which has no terminating zero: the text must be copied
  // by length, and before `BIO_free`.
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(bio);
  return text::Printable(text);
}

}  // namespace

const std::shared_ptr<CertificatePinningTracer>& DefaultTracer() {
  // Never deleted, so it can still be used while other statics are destroyed at exit.
  static const auto* tracer = new std::shared_ptr<CertificatePinningTracer>(std::make_shared<LoggingTracer>());
  return *tracer;
}

const std::shared_ptr<CertificatePinningTracer>& DummyTracer() {
  static const auto* tracer = new std::shared_ptr<CertificatePinningTracer>(std::make_shared<SilentTracer>());
  return *tracer;
}

// The name belongs to the certificate and must not be freed here.
std::string SubjectName(X509* cert) { return NameText(X509_get_subject_name(cert)); }
std::string IssuerName(X509* cert) { return NameText(X509_get_issuer_name(cert)); }

std::vector<uint8_t> PublicKeyInfo(X509* cert) {
  // Null asks OpenSSL to allocate the buffer, which is then ours to release with `OPENSSL_free`.
  unsigned char* der = nullptr;
  int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  // Zero or a negative length means there is no encoding; callers get an empty vector, not an
  // error.
  if (length <= 0) return {};
  std::vector<uint8_t> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

}  // namespace vantlib::certpinning
