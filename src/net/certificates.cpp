// The cert command: a panel's uploaded certificates, listed, added after
// local checks, and removed.
#include <nlohmann/json.hpp>

#include "core/api_client.h"
#include "core/local_files.h"
#include "core/output.h"
#include "core/readers.h"
#include "core/text.h"
#include "main/commands.h"
#include "net/pem_certs.h"
#include "net/tls_probe.h"

namespace {

// A missing word reads as "", which the callers treat as not given.
std::string wordAt(const Words& words, size_t i) {
  return i < words.size() ? words[i] : std::string();
}

Err listCerts(const std::vector<json>& certs) {
  Table rows = {{"NAME", "NAMES", "EXPIRES", "DAYS", "AUTORENEW", "ID"}};
  for (const json& cert : certs) {
    CertMeta meta = certMeta(str(member(cert, "certificateData")));
    // The question marks stay when no expiry could be taken from the stored certificate, so the
    // record is still listed.
    std::string expires = "?", days = "?";
    if (meta.expires) {
      expires = utcDate(*meta.expires);
      days = std::to_string(daysLeft(*meta.expires));
    }
    rows.push_back({str(member(cert, "name")), meta.names, expires, days, str(member(cert, "autoRenew")),
                    str(member(cert, "certificateId"))});
  }
  table(rows);
  return Err();
}

// The organisation a new certificate belongs to: `--org`, else the panel's
// first organisation, else "" (a failed lookup is not an error).
std::string organisationFor(const Panel& panel, const F& f) {
  if (!f.s("org").empty())
    return f.s("org");
  json answer;
  if (call(panel, "GET", "organization.all", nullptr, &answer))
    return "";
  std::vector<json> orgs = list(answer);
  if (orgs.empty())
    return "";
  std::string id = str(member(orgs.front(), "id"));
  // Takes the record's "id" first and falls back to "organizationId" when that is empty.
  return id.empty() ? str(member(orgs.front(), "organizationId")) : id;
}

// The local checks run from cheap to specific: options, readable files, matching pair, expiry,
// host. Each returns at once, so nothing is created on the panel unless all of them pass.
Err addCert(const Panel& panel, const Words& words, const F& f) {
  const std::string name = wordAt(words, 1);
  if (name.empty() || f.s("cert").empty() || f.s("key").empty())
    return Err("cert add NAME --cert fullchain.pem --key privkey.pem [--domain H] [--auto-renew]");
  auto [chainPEM, chainErr] = readLocalFile(f.s("cert"));
  if (chainErr)
    return chainErr;
  auto [keyPEM, keyErr] = readLocalFile(f.s("key"));
  if (keyErr)
    return keyErr;
  // `server` is the certificate that the checks below and the final message read their dates and
  // names from.
  auto [server, pairErr] = loadPair(chainPEM, keyPEM);
  if (pairErr)
    return pairErr.wrap("cert/key do not match: ");
  if (Clock::now() > server.notAfter)
    return Err("certificate expired " + utcDate(server.notAfter));
  // Coverage is checked only when --domain is given; that option is not sent to the panel.
  const std::string host = f.s("domain");
  if (!host.empty())
    if (Err e = covers(server, host))
      return e.wrap("certificate does not cover " + host + ": ");

  // The chain and the key are sent as read from the files. Building this body may itself make a
  // request, because organisationFor asks the panel when --org is absent.
  json body = {
      {"name", name},
      {"certificateData", chainPEM},
      {"privateKey", keyPEM},
      {"organizationId", organisationFor(panel, f)},
      {"autoRenew", f.has("auto-renew")},
  };
  if (!f.s("server").empty())
    body["serverId"] = f.s("server");
  if (Err e = post(panel, "certificates.create", body))
    return e;
  // Names and expiry come from the certificate itself, so the operator sees what it really covers
  // and not what --domain asked for.
  done("certificate " + name + " added (covers " + textOf(json(server.dnsNames)) + ", expires " +
       utcDate(server.notAfter) + "). Use domains with --cert none; Traefik picks it by SNI");
  return Err();
}

// Removes the first record, in the panel's order, whose id or name equals `wanted`, then stops.
// When several share a name, the id shown by the list action tells them apart.
Err removeCert(const Panel& panel, const std::vector<json>& certs, const std::string& wanted) {
  // An empty reference would match a record without id or name.
  for (const json& cert : certs) {
    if (wanted.empty())
      break;
    if (str(member(cert, "certificateId")) != wanted && str(member(cert, "name")) != wanted)
      continue;
    // The request carries the record's id even when the match was by name.
    if (Err e = post(panel, "certificates.remove", {{"certificateId", member(cert, "certificateId")}}))
      return e;
    done("certificate " + str(member(cert, "name")) + " removed");
    return Err();
  }
  return Err("certificate " + quote(wanted) + " not found");
}

}  // namespace

// The list is fetched before the action is looked at, so a panel that refuses it ends every action
// here, add included. list and rm work on this one copy.
Err cmdCert(const Panel& panel, const Words& words, const F& f) {
  json answer;
  if (Err e = call(panel, "GET", "certificates.all", nullptr, &answer))
    return e;
  std::vector<json> certs = list(answer);
  const std::string action = wordAt(words, 0);
  if (action == "list")
    return listCerts(certs);
  if (action == "add")
    return addCert(panel, words, f);
  if (action == "rm")
    return removeCert(panel, certs, wordAt(words, 1));
  return Err("cert list|add|rm");
}
