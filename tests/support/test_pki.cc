/*
 * Builds a small certificate hierarchy in memory with OpenSSL and leaves it on disk as PEM files.
 * Certificates are issued from the roots down, because signing needs the issuer's private key and
 * subject name, and these exist just as locals of the constructor. The CA keys are never written,
 * so nothing more can be issued once construction ends; what remains is the files, their paths and
 * the SHA-256 key pins. Tests normally share one instance per process.
 */
#include "tests/support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace corvanta::testing {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// In seconds, the unit of the offsets that X509_gmtime_adj adds to the current time.
constexpr long kDay = 24 * 60 * 60;
// The test names that proxy tests give loopback servers (Tinyproxy::ProxiedName) included.
const char* const kLeafNames = "DNS:localhost,DNS:pinned.test,DNS:*.proxied.test,IP:127.0.0.1,IP:::1";

struct Issued {
  Key key;
  Cert cert;
};

// The context names issuer and subject because the values "hash" and "keyid:always" are computed
// from these two certificates. For a self-signed certificate both are the same object, so its
// authority key identifier is taken from the subject key identifier added just before.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) throw std::runtime_error("test pki: bad extension");
  // X509_add_ext appends a copy (-1 means at the end), so the extension made here still has to be
  // freed.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for a new P-256 key; self-signed when `issuer` is null.
Issued Issue(const std::string& common_name, const std::string& organization, const Issued* issuer, bool ca,
             const char* names, long not_before, long not_after) {
  // Counts on across calls, so no two certificates of one issuer share a serial number; the first
  // root made in a process gets 1, the first intermediate 2.
  static long serial = 1;
  Issued out{Key(EVP_EC_gen("P-256")), Cert(X509_new())};
  X509* cert = out.cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), not_before);
  X509_gmtime_adj(X509_getm_notAfter(cert), not_after);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("US"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(organization.c_str()),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // The subject must be complete by now: a self-signed certificate copies its own subject as the
  // issuer name.
  X509* signer = issuer ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  X509_set_pubkey(cert, out.key.get());
  // Needs the public key set above, since "hash" is a digest of it; the authority identifier that
  // follows may in turn read this extension.
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, signer, NID_subject_alt_name, names);
  }
  // Comes last because the signature covers every field and extension set above; a later change
  // would invalidate it.
  X509_sign(cert, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
  return out;
}

std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length));
  BIO_free(bio);
  return text;
}

std::string Pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase: the key is written unencrypted, so a server can load it
  // unattended.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length));
  BIO_free(bio);
  return text;
}

// Hashes the encoded public key information rather than the whole certificate, so a certificate
// reissued for the same key would keep its pin. With `der` null, i2d_X509_PUBKEY allocates the
// buffer, which is released here.
std::vector<uint8_t> pin(X509* cert) {
  unsigned char* der = nullptr;
  int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(der, static_cast<size_t>(length), digest.data());
  OPENSSL_free(der);
  return digest;
}

}  // namespace

TestPki::TestPki() {
  const std::string org = "Corvanta Unit Tests";
  Issued root = Issue("Corvanta Unit Root", org, nullptr, true, nullptr, -kDay, 3650 * kDay);
  Issued intermediate = Issue("Corvanta Unit Intermediate", org, &root, true, nullptr, -kDay, 3650 * kDay);
  // Signed by the same root as the first intermediate, so its leaf verifies against root.pem while
  // its chain holds none of the pinned keys kept below.
  Issued second_intermediate =
      Issue("Corvanta Unit Intermediate 2", org, &root, true, nullptr, -kDay, 3650 * kDay);
  Issued untrusted_root = Issue("Untrusted Unit Root", "Untrusted", nullptr, true, nullptr, -kDay, 3650 * kDay);
  root_pem = dir_.WriteFile("root.pem", Pem(root.cert.get()));
  intermediate_pem = dir_.WriteFile("intermediate.pem", Pem(intermediate.cert.get()));
  untrusted_root_pem = dir_.WriteFile("untrusted-root.pem", Pem(untrusted_root.cert.get()));
  root_pin = pin(root.cert.get());
  intermediate_pin = pin(intermediate.cert.get());
  untrusted_root_pin = pin(untrusted_root.cert.get());

  auto write = [&](const std::string& name, const Issued& leaf, const Issued& ca, bool with_ca) {
    Leaf out;
    out.cert = dir_.WriteFile(name + ".pem", Pem(leaf.cert.get()));
    std::string chain = Pem(leaf.cert.get()) + (with_ca ? Pem(ca.cert.get()) : "");
    out.chain = dir_.WriteFile(name + "-chain.pem", chain);
    out.full_chain = dir_.WriteFile(name + "-fullchain.pem", chain + Pem(root.cert.get()));
    out.key = dir_.WriteFile(name + ".key", Pem(leaf.key.get()), 0600);
    return out;
  };
  Issued site_leaf = Issue("localhost", org, &intermediate, false, kLeafNames, -kDay, 3650 * kDay);
  Issued other_leaf = Issue("localhost other", org, &intermediate, false, kLeafNames, -kDay, 3650 * kDay);
  // Valid from 730 to 365 days ago; names and issuer match those of "site", so the dates alone
  // make verification fail.
  Issued expired_leaf =
      Issue("localhost expired", org, &intermediate, false, kLeafNames, -730 * kDay, -365 * kDay);
  Issued wronghost_leaf =
      Issue("elsewhere.test", org, &intermediate, false, "DNS:elsewhere.test", -kDay, 3650 * kDay);
  Issued rogue_leaf = Issue("localhost rogue", org, &second_intermediate, false, kLeafNames, -kDay, 3650 * kDay);
  Issued untrusted_leaf = Issue("localhost", "Untrusted", &untrusted_root, false, kLeafNames, -kDay, 3650 * kDay);
  site = write("site", site_leaf, intermediate, true);
  other = write("other", other_leaf, intermediate, true);
  expired = write("expired", expired_leaf, intermediate, true);
  wronghost = write("wronghost", wronghost_leaf, intermediate, true);
  rogue = write("rogue", rogue_leaf, second_intermediate, true);
  untrusted = write("untrusted", untrusted_leaf, untrusted_root, false);
  site_pin = pin(site_leaf.cert.get());
  other_pin = pin(other_leaf.cert.get());
}

const TestPki& TestPki::Shared() {
  static const TestPki pki;
  return pki;
}

}  // namespace corvanta::testing
