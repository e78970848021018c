// The cert command: a panel's uploaded certificates, listed, added after
// local checks, and removed.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "panel/organisations.h"
#include "tls/pem.h"
#include "tls/probe.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

using Clock = std::chrono::system_clock;

namespace {

// A certificate whose data yields no expiry still gets its row, with "?" under both EXPIRES and
// DAYS.
Err listCerts(const std::vector<json>& certs, Report& out) {
  Table rows = {{"NAME", "NAMES", "EXPIRES", "DAYS", "AUTORENEW", "ID"}};
  for (const json& cert : certs) {
    CertMeta meta = certMeta(str(member(cert, "certificateData")));
    std::string expires = "?", days = "?";
    if (meta.expires) {
      expires = utcDate(*meta.expires);
      days = std::to_string(daysLeft(*meta.expires));
    }
    rows.push_back({str(member(cert, "name")), meta.names, expires, days, str(member(cert, "autoRenew")),
                    str(member(cert, "certificateId"))});
  }
  out.table(rows);
  return Err();
}

// Each local check stops before certificates.create is posted, so an unreadable file, a key that
// does not fit, an expired chain or an uncovered host leaves the panel as it was.
Err addCert(const Panel& panel, const Words& words, const Options& f, Report& out) {
  const std::string name = wordAt(words, 1);
  if (name.empty() || f.text("cert").empty() || f.text("key").empty())
    return Err("cert add NAME --cert fullchain.pem --key privkey.pem [--domain H] [--auto-renew]");
  auto [chainPEM, chainErr] = readLocalFile(f.text("cert"));
  if (chainErr)
    return chainErr;
  auto [keyPEM, keyErr] = readLocalFile(f.text("key"));
  if (keyErr)
    return keyErr;
  auto [server, pairErr] = loadPair(chainPEM, keyPEM);
  if (pairErr)
    return pairErr.wrap("cert/key do not match: ");
  // Only a time after notAfter is refused, so a certificate in its very last moment still passes.
  if (Clock::now() > server.notAfter)
    return Err("certificate expired " + utcDate(server.notAfter));
  const std::string host = f.text("domain");
  // --domain serves this check alone: it is not sent to the panel, and without it no host is
  // compared.
  if (!host.empty())
    if (Err e = covers(server, host))
      return e.wrap("certificate does not cover " + host + ": ");

  json body = {
      {"name", name},
      {"certificateData", chainPEM},
      {"privateKey", keyPEM},
      {"organizationId", f.text("org").empty() ? firstOrganisationOf(panel) : f.text("org")},
      {"autoRenew", f.has("auto-renew")},
  };
  // Without --server the field is left out of the body altogether rather than sent as an empty
  // text.
  if (!f.text("server").empty())
    body["serverId"] = f.text("server");
  if (Err e = post(panel, "certificates.create", body))
    return e;
  out.done("certificate " + name + " added (covers " + textOf(json(server.dnsNames)) + ", expires " +
       utcDate(server.notAfter) + "). Use domains with --cert none; Traefik picks it by SNI");
  return Err();
}

// Removes the first record whose id or name equals the wanted text, then returns. If two
// certificates share a name, the earlier one in the list goes; passing the id picks the other.
Err removeCert(const Panel& panel, const std::vector<json>& certs, const std::string& wanted, Report& out) {
  // An empty reference would match a record without id or name.
  for (const json& cert : certs) {
    if (wanted.empty())
      break;
    if (str(member(cert, "certificateId")) != wanted && str(member(cert, "name")) != wanted)
      continue;
    // The id comes from the matched record, since the wanted text may have been a name.
    if (Err e = post(panel, "certificates.remove", {{"certificateId", member(cert, "certificateId")}}))
      return e;
    out.done("certificate " + str(member(cert, "name")) + " removed");
    return Err();
  }
  return Err("certificate " + quote(wanted) + " not found");
}

}  // namespace

// The list is fetched before the action is chosen, so even add stops when certificates.all fails.
// list and rm work on this one answer instead of asking again.
Err cmdCert(const Panel& panel, const Words& words, const Options& f, Report& out) {
  json answer;
  if (Err e = call(panel, "GET", "certificates.all", nullptr, &answer))
    return e;
  std::vector<json> certs = list(answer);
  return runAction({{"list", [&] { return listCerts(certs, out); }},
                    {"add", [&] { return addCert(panel, words, f, out); }},
                    {"rm", [&] { return removeCert(panel, certs, wordAt(words, 1), out); }}},
                   wordAt(words, 0), "cert list|add|rm");
}

}  // namespace vantorel
