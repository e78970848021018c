#!/usr/bin/env python3
"""A panel that holds many projects, for timing exports: PROJECTS projects
(default 50), each with one environment "production" of four services (an
application, a postgres, a redis and a compose stack), and the panel's own
objects (a server, a destination, a registry, an ssh key, a network, one git
provider of each kind, a notification and a certificate).

It answers as a Dokploy panel does: `GET /api/PROC?key=value` (or
`?input=JSON`) reads, `POST /api/PROC` with a JSON body changes, and the key
comes in header x-api-key. Every answer waits --latency-ms first (default 50),
as across a network. It only reads: a POST answers that there is no such
procedure, like any procedure it does not know. A list it does not hold (a
name ending in ".all" or "getAll") answers [].

`GET /__stats` answers {"requests": N, "connections": N, "procedures": {...}}:
the API requests since the last reset, the TCP connections that carried
them, and the requests of each procedure; `GET /__stats?reset=1` answers the
same and starts the counts again. It is answered at once and counts nothing.

Usage: export_panel.py [--projects 50] [--latency-ms 50] [--key bench-key]
Listens on 127.0.0.1 with a free port and prints its URL on stdout.
"""
import argparse
import json
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CREATED = "2025-11-03T09:14:27.512Z"
ORG = "org-bench"


# --- the panel's own objects -------------------------------------------------

def server():
    return {"serverId": "srv-1", "name": "worker-1", "description": "Second host", "ipAddress": "10.0.0.21",
            "port": 22, "username": "root", "appName": "worker-1-k3jd9a", "enableDockerCleanup": True,
            "createdAt": CREATED, "organizationId": ORG, "serverStatus": "active", "command": "",
            "sshKeyId": "ssh-1", "metricsConfig": {"server": {"type": "Remote", "refreshRate": 60, "port": 4500}}}


def destination():
    return {"destinationId": "dest-1", "name": "s3-backups", "provider": "aws", "accessKey": "AKIAEXAMPLE0BENCH",
            "secretAccessKey": "bench/secret/access/key/0123456789", "bucket": "panel-backups",
            "region": "eu-central-1", "endpoint": "https://s3.eu-central-1.amazonaws.com",
            "organizationId": ORG, "createdAt": CREATED}


def registry():
    return {"registryId": "reg-1", "registryName": "ghcr", "imagePrefix": "ghcr.io/bench", "username": "bench-bot",
            "password": "ghp_benchRegistryToken0123456789", "registryUrl": "ghcr.io", "registryType": "cloud",
            "createdAt": CREATED, "organizationId": ORG, "serverId": None}


def ssh_key():
    return {"sshKeyId": "ssh-1", "name": "deploy", "description": "Deploy key of the workers",
            "privateKey": "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n"
                          "-----END OPENSSH PRIVATE KEY-----\n",
            "publicKey": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBenchKey deploy@bench",
            "createdAt": CREATED, "lastUsedAt": CREATED, "organizationId": ORG}


def network():
    return {"networkId": "net-1", "name": "backend", "driver": "overlay", "attachable": True, "internal": False,
            "createdAt": CREATED, "organizationId": ORG, "serverId": None}


def notification():
    return {"notificationId": "ntf-1", "name": "ops", "notificationType": "slack", "appDeploy": True,
            "appBuildError": True, "databaseBackup": True, "dokployRestart": False, "dockerCleanup": False,
            "serverThreshold": True, "createdAt": CREATED, "organizationId": ORG, "slackId": "slk-1",
            "slack": {"slackId": "slk-1", "webhookUrl": "https://hooks.slack.com/services/T000/B000/XXXX",
                      "channel": "#deploys"},
            "telegram": None, "discord": None, "email": None, "gotify": None, "ntfy": None}


def certificate():
    return {"certificateId": "cert-1", "name": "wildcard", "autoRenew": False,
            "certificateData": "-----BEGIN CERTIFICATE-----\nMIIBbench\n-----END CERTIFICATE-----\n",
            "privateKey": "-----BEGIN PRIVATE KEY-----\nMIGHbench\n-----END PRIVATE KEY-----\n",
            "certificatePath": "/etc/dokploy/traefik/dynamic/certificates/wildcard",
            "organizationId": ORG, "serverId": None}


# One provider of each kind; the provider's own record is its KIND.one.
GIT_KINDS = ("github", "gitlab", "gitea", "bitbucket")


def git_record(kind):
    record = {kind + "Id": kind + "-1", "gitProviderId": "gp-" + kind}
    if kind == "github":
        record.update({"githubAppName": "bench-deployer", "githubAppId": 100200, "githubClientId": "Iv1.bench",
                       "githubClientSecret": "bench-client-secret", "githubInstallationId": "300400",
                       "githubPrivateKey": "-----BEGIN RSA PRIVATE KEY-----\nbench\n-----END RSA PRIVATE KEY-----\n",
                       "githubWebhookSecret": "bench-webhook-secret"})
    elif kind == "gitlab":
        record.update({"gitlabUrl": "https://gitlab.com", "applicationId": "bench-gitlab-app",
                       "redirectUri": "https://panel.example.com/api/providers/gitlab/callback",
                       "secret": "bench-gitlab-secret", "accessToken": "glpat-bench", "refreshToken": "glrt-bench",
                       "groupName": "bench", "expiresAt": 1893456000})
    elif kind == "gitea":
        record.update({"giteaUrl": "https://gitea.example.com", "redirectUri": "https://panel.example.com/api/providers/gitea/callback",
                       "clientId": "bench-gitea-client", "clientSecret": "bench-gitea-secret",
                       "accessToken": "bench-gitea-token", "refreshToken": "bench-gitea-refresh",
                       "expiresAt": 1893456000, "scopes": "repo,repo:status,read:user,read:org",
                       "lastAuthenticatedAt": 1762160067})
    else:
        record.update({"bitbucketUsername": "bench", "appPassword": "bench-app-password",
                       "bitbucketWorkspaceName": "bench-team", "apiToken": None, "bitbucketEmail": None})
    return record


def git_provider(kind):
    provider = {"gitProviderId": "gp-" + kind, "name": kind + "-bench", "providerType": kind,
                "createdAt": CREATED, "organizationId": ORG, "userId": "user-1"}
    for other in GIT_KINDS:
        provider[other] = git_record(other) if other == kind else None
    full = dict(git_record(kind))
    full["gitProvider"] = {k: v for k, v in provider.items() if k not in GIT_KINDS}
    return provider, full


# --- the projects ------------------------------------------------------------

def env_text(lines):
    return "\n".join(lines)


def deployments(service_id, count=3):
    return [{"deploymentId": "dep-%s-%d" % (service_id, n), "title": "Merge pull request #%d" % (100 + n),
             "description": "", "status": "done", "logPath": "/etc/dokploy/logs/%s/%d.log" % (service_id, n),
             "createdAt": CREATED, "startedAt": CREATED, "finishedAt": CREATED, "errorMessage": None,
             "isPreviewDeployment": False, "pid": None}
            for n in range(count, 0, -1)]


def domain(domain_id, host, port, service_id_key, service_id, service_name=None):
    d = {"domainId": domain_id, "host": host, "https": True, "port": port, "path": "/",
         "serviceName": service_name, "domainType": "compose" if service_name else "application",
         "uniqueConfigKey": 7, "createdAt": CREATED, "certificateType": "letsencrypt", "customCertResolver": None,
         "internalPath": "/", "stripPath": False, "previewDeploymentId": None,
         "applicationId": None, "composeId": None}
    d[service_id_key] = service_id
    return d


def mount(mount_id, service_key, service_id, volume, path):
    m = {"mountId": mount_id, "type": "volume", "hostPath": None, "volumeName": volume, "filePath": None,
         "content": None, "serviceType": service_key, "mountPath": path}
    for key in ("applicationId", "postgresId", "redisId", "composeId", "mariadbId", "mongoId", "mysqlId"):
        m[key] = service_id if key == service_key + "Id" else None
    return m


def resources():
    return {"memoryReservation": "268435456", "memoryLimit": "1073741824", "cpuReservation": "0.25",
            "cpuLimit": "1"}


def swarm():
    return {"healthCheckSwarm": None, "restartPolicySwarm": {"Condition": "on-failure", "MaxAttempts": 3},
            "placementSwarm": None, "updateConfigSwarm": {"Parallelism": 1, "Order": "start-first"},
            "rollbackConfigSwarm": None, "modeSwarm": None, "labelsSwarm": None, "networkSwarm": None,
            "stopGracePeriodSwarm": None}


class Project:
    """Project number `n`: its ids, its listing and its services' records."""

    def __init__(self, n):
        self.n = n
        self.id = "prj-%03d" % n
        self.name = "proj-%d" % n
        self.env_id = "env-%03d" % n
        self.app_id = "app-%03d" % n
        self.pg_id = "pg-%03d" % n
        self.rd_id = "rd-%03d" % n
        self.cmp_id = "cmp-%03d" % n
        self.host = "proj-%d.example.com" % n

    def environment_ref(self):
        return {"environmentId": self.env_id, "name": "production", "description": "Production environment",
                "createdAt": CREATED, "env": "", "projectId": self.id, "isDefault": True,
                "project": {"projectId": self.id, "name": self.name, "description": "Bench project %d" % self.n,
                            "createdAt": CREATED, "organizationId": ORG, "env": ""}}

    def application(self):
        a = {"applicationId": self.app_id, "name": "web", "appName": "web-%s-x7k2p9" % self.n,
             "description": "Public site and API", "applicationStatus": "done", "createdAt": CREATED,
             "env": env_text(["NODE_ENV=production", "PORT=3000", "LOG_LEVEL=info",
                              "DATABASE_URL=postgres://app:${{project.DB_PASSWORD}}@db-%d:5432/app" % self.n,
                              "REDIS_URL=redis://cache-%d:6379/0" % self.n, "SESSION_SECRET=s3ss10n-%d" % self.n,
                              "PUBLIC_URL=https://%s" % self.host, "FEATURE_FLAGS=checkout,search"]),
             "previewEnv": "", "watchPaths": ["apps/web/**"], "previewBuildArgs": "", "previewLabels": [],
             "previewWildcard": "*.preview.example.com", "previewPort": 3000, "previewHttps": False,
             "previewPath": "/", "previewCertificateType": "none", "previewCustomCertResolver": None,
             "previewLimit": 3, "isPreviewDeploymentsActive": False, "previewRequireCollaboratorPermissions": True,
             "rollbackActive": False, "buildArgs": "NODE_VERSION=20", "buildSecrets": None,
             "title": None, "enabled": True, "subtitle": None, "command": None,
             "refreshToken": "rt-%s" % self.app_id, "sourceType": "github", "cleanCache": False,
             "repository": "web", "owner": "bench", "branch": "main", "buildPath": "/", "triggerType": "push",
             "autoDeploy": True, "gitlabProjectId": None, "gitlabRepository": None, "gitlabOwner": None,
             "gitlabBranch": None, "gitlabBuildPath": "/", "gitlabPathNamespace": None, "giteaRepository": None,
             "giteaOwner": None, "giteaBranch": None, "giteaBuildPath": "/", "bitbucketRepository": None,
             "bitbucketOwner": None, "bitbucketBranch": None, "bitbucketBuildPath": "/", "username": None,
             "password": None, "dockerImage": None, "registryUrl": None, "customGitUrl": None,
             "customGitBranch": None, "customGitBuildPath": None, "customGitSSHKeyId": None,
             "enableSubmodules": False, "dockerfile": "Dockerfile", "dockerContextPath": None,
             "dockerBuildStage": None, "dropBuildPath": None, "replicas": 1, "buildType": "nixpacks",
             "railpackVersion": "0.2.2", "herokuVersion": "24", "publishDirectory": None, "isStaticSpa": None,
             "registryId": "reg-1", "environmentId": self.env_id, "githubId": "github-1", "gitlabId": None,
             "giteaId": None, "bitbucketId": None, "serverId": None, "buildServerId": None,
             "buildRegistryId": None, "rollbackRegistryId": None,
             "domains": [domain("dom-%s-a" % self.app_id, self.host, 3000, "applicationId", self.app_id),
                         domain("dom-%s-b" % self.app_id, "www." + self.host, 3000, "applicationId", self.app_id)],
             "mounts": [mount("mnt-%s" % self.app_id, "application", self.app_id, "web-uploads-%d" % self.n,
                              "/app/uploads")],
             "ports": [{"portId": "prt-%s" % self.app_id, "publishedPort": 9000 + self.n, "publishMode": "host",
                        "targetPort": 9090, "protocol": "tcp", "applicationId": self.app_id}],
             "redirects": [{"redirectId": "rdr-%s" % self.app_id, "regex": "^https://www\\.(.*)",
                            "replacement": "https://$1", "permanent": True, "uniqueConfigKey": 3,
                            "createdAt": CREATED, "applicationId": self.app_id}],
             "security": [], "deployments": deployments(self.app_id), "previewDeployments": [],
             "environment": self.environment_ref(), "server": None, "registry": registry(),
             "github": git_record("github"), "gitlab": None, "gitea": None, "bitbucket": None}
        a.update(resources())
        a.update(swarm())
        return a

    def postgres(self):
        p = {"postgresId": self.pg_id, "name": "db", "appName": "db-%d-q8w3e1" % self.n, "databaseName": "app",
             "databaseUser": "app", "databasePassword": "pg-pass-%d" % self.n, "description": "Main database",
             "dockerImage": "postgres:16", "command": None, "args": None,
             "env": env_text(["POSTGRES_INITDB_ARGS=--data-checksums", "TZ=UTC"]), "externalPort": None,
             "applicationStatus": "done", "replicas": 1, "createdAt": CREATED, "environmentId": self.env_id,
             "serverId": None,
             "mounts": [mount("mnt-%s" % self.pg_id, "postgres", self.pg_id, "db-data-%d" % self.n,
                              "/var/lib/postgresql/data")],
             "backups": [{"backupId": "bkp-%s" % self.pg_id, "appName": "backup-%d" % self.n,
                          "schedule": "0 3 * * *", "enabled": True, "database": "app",
                          "prefix": "proj-%d/db" % self.n, "serviceName": None, "destinationId": "dest-1",
                          "keepLatestCount": 14, "backupType": "database", "databaseType": "postgres",
                          "composeId": None, "postgresId": self.pg_id, "mariadbId": None, "mysqlId": None,
                          "mongoId": None, "userId": None, "metadata": None, "destination": destination()}],
             "environment": self.environment_ref(), "server": None}
        p.update(resources())
        p.update(swarm())
        return p

    def redis(self):
        r = {"redisId": self.rd_id, "name": "cache", "appName": "cache-%d-m2n4b6" % self.n,
             "description": "Sessions and queues", "databasePassword": "rd-pass-%d" % self.n,
             "dockerImage": "redis:7", "command": None, "args": None, "env": "", "externalPort": None,
             "applicationStatus": "done", "replicas": 1, "createdAt": CREATED, "environmentId": self.env_id,
             "serverId": None,
             "mounts": [mount("mnt-%s" % self.rd_id, "redis", self.rd_id, "cache-data-%d" % self.n, "/data")],
             "environment": self.environment_ref(), "server": None}
        r.update(resources())
        r.update(swarm())
        return r

    def compose(self):
        file = ("services:\n  worker:\n    image: ghcr.io/bench/worker:latest\n    restart: unless-stopped\n"
                "    environment:\n      - QUEUE_URL=${QUEUE_URL}\n  metrics:\n    image: prom/statsd-exporter:v0.26.0\n"
                "    ports:\n      - 9102\n")
        return {"composeId": self.cmp_id, "name": "stack", "appName": "stack-%d-z5x8c1" % self.n,
                "description": "Background workers", "env": env_text(["QUEUE_URL=redis://cache-%d:6379/1" % self.n,
                                                                      "WORKERS=4", "METRICS=on"]),
                "composeFile": file, "refreshToken": "rt-%s" % self.cmp_id, "sourceType": "raw",
                "composeType": "docker-compose", "repository": None, "owner": None, "branch": None,
                "autoDeploy": True, "gitlabProjectId": None, "gitlabRepository": None, "gitlabOwner": None,
                "gitlabBranch": None, "gitlabPathNamespace": None, "bitbucketRepository": None,
                "bitbucketOwner": None, "bitbucketBranch": None, "giteaRepository": None, "giteaOwner": None,
                "giteaBranch": None, "customGitUrl": None, "customGitBranch": None, "customGitSSHKeyId": None,
                "command": "", "enableSubmodules": False, "composePath": "./docker-compose.yml", "suffix": "",
                "randomize": False, "isolatedDeployment": True, "isolatedDeploymentsVolume": False,
                "triggerType": "push", "composeStatus": "done", "environmentId": self.env_id, "createdAt": CREATED,
                "watchPaths": None, "githubId": None, "gitlabId": None, "bitbucketId": None, "giteaId": None,
                "serverId": None,
                "domains": [domain("dom-%s" % self.cmp_id, "metrics." + self.host, 9102, "composeId", self.cmp_id,
                                   "metrics")],
                "mounts": [mount("mnt-%s" % self.cmp_id, "compose", self.cmp_id, "worker-spool-%d" % self.n,
                                 "/var/spool/worker")],
                "backups": [], "deployments": deployments(self.cmp_id, 2), "environment": self.environment_ref(),
                "server": None, "github": None, "gitlab": None, "gitea": None, "bitbucket": None}

    def summary(self, record, kind):
        keep = ("name", "appName", "description", "createdAt", "applicationStatus", "composeStatus", "serverId")
        s = {kind + "Id": record[kind + "Id"]}
        s.update({k: record[k] for k in keep if k in record})
        if "domains" in record:
            s["domains"] = record["domains"]
        return s

    def records(self):
        return {"application": self.application(), "postgres": self.postgres(), "redis": self.redis(),
                "compose": self.compose()}

    def one(self):
        r = self.records()
        environment = {"environmentId": self.env_id, "name": "production", "description": "Production environment",
                       "createdAt": CREATED, "env": "TZ=UTC\nREGION=eu", "projectId": self.id, "isDefault": True,
                       "applications": [self.summary(r["application"], "application")],
                       "postgres": [self.summary(r["postgres"], "postgres")],
                       "redis": [self.summary(r["redis"], "redis")],
                       "compose": [self.summary(r["compose"], "compose")],
                       "mariadb": [], "mongo": [], "mysql": []}
        return {"projectId": self.id, "name": self.name, "description": "Bench project %d" % self.n,
                "createdAt": CREATED, "organizationId": ORG, "env": "DB_PASSWORD=shared-%d" % self.n,
                "environments": [environment]}

    def listing(self):
        full = self.one()
        for environment in full["environments"]:
            for key in ("applications", "postgres", "redis", "compose", "mariadb", "mongo", "mysql"):
                kind = "application" if key == "applications" else key
                environment[key] = [{kind + "Id": s[kind + "Id"]} for s in environment[key]]
        return full


class Panel:
    """What the panel holds, as answers made once: `lists` by procedure, and
    `ones` by procedure and the id its input names."""

    def __init__(self, projects):
        self.projects = [Project(n) for n in range(projects)]
        providers = [git_provider(kind) for kind in GIT_KINDS]
        self.lists = {
            "project.all": [p.listing() for p in self.projects],
            "server.all": [server()],
            "destination.all": [destination()],
            "registry.all": [registry()],
            "sshKey.all": [ssh_key()],
            "network.all": [network()],
            "gitProvider.getAll": [listed for listed, _ in providers],
            "notification.all": [notification()],
            "certificates.all": [certificate()],
        }
        self.ones = {
            "project.one": ("projectId", {p.id: p.one() for p in self.projects}),
            "server.one": ("serverId", {"srv-1": server()}),
            "destination.one": ("destinationId", {"dest-1": destination()}),
            "registry.one": ("registryId", {"reg-1": registry()}),
            "sshKey.one": ("sshKeyId", {"ssh-1": ssh_key()}),
            "network.one": ("networkId", {"net-1": network()}),
            "notification.one": ("notificationId", {"ntf-1": notification()}),
            "certificates.one": ("certificateId", {"cert-1": certificate()}),
        }
        for kind, (_, full) in zip(GIT_KINDS, providers):
            self.ones[kind + ".one"] = (kind + "Id", {kind + "-1": full})
        for kind in ("application", "postgres", "redis", "compose"):
            self.ones[kind + ".one"] = (kind + "Id", {})
        for p in self.projects:
            for kind, record in p.records().items():
                self.ones[kind + ".one"][1][record[kind + "Id"]] = record
        # The answers as text, so that serving one costs no encoding.
        self.list_text = {proc: json.dumps(value) for proc, value in self.lists.items()}
        self.one_text = {proc: (key, {i: json.dumps(v) for i, v in by_id.items()})
                         for proc, (key, by_id) in self.ones.items()}

    def answer(self, proc, given):
        """(status, body) of GET `proc` with the input `given`."""
        if proc == "settings.getDokployVersion":
            return 200, json.dumps("v0.30.2")
        if proc == "network.all" and given.get("serverId") not in (None, ""):
            return 200, self.list_text[proc] if given["serverId"] == "srv-1" else "[]"
        if proc in self.list_text:
            return 200, self.list_text[proc]
        if proc in self.one_text:
            key, by_id = self.one_text[proc]
            if not given.get(key):
                return 400, json.dumps({"message": "Input validation failed: %s is required" % key,
                                        "code": "BAD_REQUEST"})
            found = by_id.get(str(given[key]))
            if found is None:
                return 404, json.dumps({"message": "%s not found" % proc.split(".")[0].capitalize(),
                                        "code": "NOT_FOUND"})
            return 200, found
        if proc.endswith(".all") or proc.endswith("getAll"):
            return 200, "[]"
        return 404, NO_PROCEDURE


NO_PROCEDURE = json.dumps({"message": "No procedure found"})


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.requests = 0
        self.connections = 0
        self.procedures = {}

    def snapshot(self, reset):
        with self.lock:
            taken = {"requests": self.requests, "connections": self.connections,
                     "procedures": dict(sorted(self.procedures.items()))}
            if reset:
                self.reset()
            return taken


def make_handler(panel, counts, latency, key):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # keep connections, as the panel's server does
        # Headers and body go out in two writes: without this the second waits
        # for the client's delayed acknowledgement, some 40 ms on each request
        # of a kept connection, which would be measured as the tool's.
        disable_nagle_algorithm = True
        counted = False  # whether this connection has carried an API request

        def log_message(self, *args):
            pass

        def reply(self, status, body):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def count(self, proc):
            with counts.lock:
                counts.requests += 1
                counts.procedures[proc] = counts.procedures.get(proc, 0) + 1
                if not self.counted:
                    counts.connections += 1
            self.counted = True

        def serve(self, method):
            parsed = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parsed.query)
            if method == "GET" and parsed.path == "/__stats":
                self.reply(200, json.dumps(counts.snapshot("reset" in query)))
                return
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)  # read, so that the connection can carry the next request
            proc = parsed.path[len("/api/"):] if parsed.path.startswith("/api/") else parsed.path
            self.count(proc)
            time.sleep(latency)
            if self.headers.get("x-api-key") != key:
                self.reply(401, json.dumps({"message": "Unauthorized", "code": "UNAUTHORIZED"}))
                return
            if method != "GET" or not parsed.path.startswith("/api/"):
                self.reply(404, NO_PROCEDURE)
                return
            given = {k: v[-1] for k, v in query.items()}
            if "input" in given:
                try:
                    given = json.loads(given["input"])
                except ValueError:
                    self.reply(400, json.dumps({"message": "input is not JSON", "code": "PARSE_ERROR"}))
                    return
                if isinstance(given, dict) and isinstance(given.get("json"), dict):
                    given = given["json"]
                if not isinstance(given, dict):
                    given = {}
            self.reply(*panel.answer(proc, given))

        def do_GET(self):
            self.serve("GET")

        def do_POST(self):
            self.serve("POST")

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256  # the tool opens several connections at once


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--projects", type=int, default=50)
    parser.add_argument("--latency-ms", type=float, default=50)
    parser.add_argument("--key", default="bench-key")
    args = parser.parse_args()
    panel = Panel(args.projects)
    counts = Counts()
    server = Server(("127.0.0.1", 0), make_handler(panel, counts, args.latency_ms / 1000, args.key))
    print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
