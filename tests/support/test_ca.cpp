#include "support/test_ca.h"

#include <arpa/inet.h>

#include <cstdlib>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "paths/paths.h"

namespace vexa::test {

namespace {

// Aborts instead of throwing, so a failed OpenSSL step during test setup ends the process at once
// rather than leaving a half-built certificate.
void check(bool ok) {
  if (!ok) std::abort();
}

// The issuer in the context is what lets "keyid:always" find the authority's subject key
// identifier. X509_add_ext stores a copy of the extension, so the local one is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Version 2 is X.509 v3, because OpenSSL counts versions from zero. The certificate is valid from
// one hour before now to seven days after (7 × 24 × 3600 = 604800 s). The issuer name is left for
// the caller to set.
X509* new_cert(EVP_PKEY* key, const std::string& common_name, long serial) {
  X509* cert = X509_new();
  check(cert != nullptr);
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vexa test network"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  return cert;
}

// Certificate callback run on each handshake. Returning 1 goes on with the handshake and 0 fails
// it. The name is lowercased, so "Host.Example" and "host.example" share one cached certificate.
int select_certificate(SSL* ssl, void* arg) {
  auto* ca = static_cast<TestCa*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr || *name == '\0') return 1;  // the default certificate (127.0.0.1)
  const std::string host = paths::ascii_lower(name);
  X509* cert = ca->certificate_for(host);
  if (SSL_use_certificate(ssl, cert) != 1 || SSL_use_PrivateKey(ssl, ca->server_key()) != 1) return 0;
  return 1;
}

// Tries IPv4 and then IPv6. The 16-byte buffer is large enough for either form.
bool is_ip_address(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// The authority takes serial 1, and serial_ moves on, so issued leaves start at 2.
TestCa::TestCa() {
  ca_key_ = EVP_EC_gen("P-256");
  server_key_ = EVP_EC_gen("P-256");
  check(ca_key_ != nullptr && server_key_ != nullptr);

  ca_cert_ = new_cert(ca_key_, "Vexa test authority", serial_++);
  // Self-signed: the issuer is the authority's own subject.
  X509_set_issuer_name(ca_cert_, X509_get_subject_name(ca_cert_));
  add_ext(ca_cert_, ca_cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca_cert_, ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // This identifier must exist before any leaf is made, because each leaf's authority key
  // identifier is copied from it.
  add_ext(ca_cert_, ca_cert_, NID_subject_key_identifier, "hash");
  check(X509_sign(ca_cert_, ca_key_, EVP_sha256()) > 0);

  // The PEM text is written to a memory BIO. `data` points into the BIO's own buffer, so it is
  // copied into ca_pem_ before BIO_free.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca_cert_);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  ca_pem_.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
}

TestCa::~TestCa() {
  for (auto& [host, cert] : issued_) X509_free(cert);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
  EVP_PKEY_free(server_key_);
}

X509* TestCa::certificate_for(const std::string& host) {
  std::lock_guard lock(mutex_);
  if (auto it = issued_.find(host); it != issued_.end()) return it->second;
  // X.509 limits a common name to 64 characters, so a longer host gets a fixed placeholder name.
  // Matching the host then rests on the subjectAltName alone.
  X509* cert = new_cert(server_key_, host.size() <= 64 ? host : "long host name", serial_++);
  X509_set_issuer_name(cert, X509_get_subject_name(ca_cert_));
  std::string san = (is_ip_address(host) ? "IP:" : "DNS:") + host;
  // The loopback certificate also answers for "localhost", so clients that dial by that name
  // verify against the same default certificate.
  if (host == "127.0.0.1") san += ",DNS:localhost";
  add_ext(cert, ca_cert_, NID_subject_alt_name, san.c_str());
  add_ext(cert, ca_cert_, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, ca_cert_, NID_key_usage, "critical,digitalSignature");
  add_ext(cert, ca_cert_, NID_ext_key_usage, "serverAuth");
  add_ext(cert, ca_cert_, NID_subject_key_identifier, "hash");
  add_ext(cert, ca_cert_, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, ca_key_, EVP_sha256()) > 0);
  issued_.emplace(host, cert);
  return cert;
}

bool TestCa::serve_with(SSL_CTX& ctx) {
  // This certificate stays in use when the client sends no server name, because select_certificate
  // returns 1 without replacing it.
  if (SSL_CTX_use_certificate(&ctx, certificate_for("127.0.0.1")) != 1) return false;
  if (SSL_CTX_use_PrivateKey(&ctx, server_key()) != 1) return false;
  SSL_CTX_set_cert_cb(&ctx, &select_certificate, this);
  return true;
}

}  // namespace vexa::test
