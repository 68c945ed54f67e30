#pragma once
// A certificate authority made at test time, and server certificates signed by it for
// any host name a test asks for. Nothing of it is kept beyond the process.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vexa::test {

class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The authority's certificate in PEM form.
  const std::string& ca_pem() const { return ca_pem_; }
  // The key every server certificate carries (one key is enough for tests).
  EVP_PKEY* server_key() const { return server_key_; }
  // A certificate for `host` (a DNS name or an IP address), made once and kept;
  // owned by this object. Thread-safe.
  X509* certificate_for(const std::string& host);
  // Sets up a server context: the certificate of the name the client asks for (SNI),
  // or of 127.0.0.1 when it names none. The authority must outlive the context.
  bool serve_with(SSL_CTX& ctx);

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
  std::string ca_pem_;
  std::mutex mutex_;
  std::map<std::string, X509*> issued_;
  long serial_ = 1;
};

}  // namespace vexa::test
