// PEM files and certificates: the certificate of a stored certificate
// record, an uploaded chain with its private key, and the host-name rules
// applied to the names a certificate carries.
//
// The input is NUL-separated texts: a chain, a key, a host, then names that
// a certificate might hold (16-byte ones also stand for IP addresses).

#include "fuzz_input.h"
#include "tls/pem.h"

using namespace vantorel;

namespace {

// A plain host name: letters, digits, "-" and dots, at least one letter, no
// empty label but for one trailing dot. It is no IP address, so a
// certificate that names it covers it.
bool plainHostName(const std::string& name) {
  bool letter = false;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      letter = true;
    else if (!((c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  }
  std::string bare = name;
  if (!bare.empty() && bare.back() == '.')
    bare.pop_back();
  return letter && !bare.empty() && bare.front() != '.' && bare.back() != '.' && bare.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> texts = fuzz::parts(data, size);
  const std::string& chain = fuzz::part(texts, 0);
  const std::string& key = fuzz::part(texts, 1);
  const std::string& host = fuzz::part(texts, 2);

  (void)certMeta(chain);
  auto [cert, err] = loadPair(chain, key);
  if (err)
    fuzz::check(!err.text().empty(), "a refused pair says why");
  else
    (void)covers(cert, host);

  ServerCert named;
  for (size_t i = 3; i < texts.size(); ++i) {
    named.dnsNames.push_back(texts[i]);
    if (texts[i].size() == 16)
      named.ipNames.push_back(texts[i]);
  }
  Err refused = covers(named, host);
  fuzz::check(!refused || !refused.text().empty(), "covers either holds or says why");
  for (const std::string& name : named.dnsNames)
    if (plainHostName(name))
      fuzz::check(!covers(named, name), "a certificate covers each plain host name it holds");
  return 0;
}
