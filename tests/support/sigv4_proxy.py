#!/usr/bin/env python3
"""A signature-checking front for a local S3 server, for tests only.

The storage server behind it does not check signatures, so this proxy
recomputes the AWS Signature Version 4 of every request with botocore's
signer and answers 403 when it differs; requests that pass go on to the
server without their Authorization header. The request path and query are
decoded and re-encoded here, so a client that encodes them wrongly fails.

Usage: sigv4_proxy.py UPSTREAM_PORT LOG_FILE ACCESS:SECRET [ACCESS:SECRET...]
       [--region REGION]
Prints "listening PORT" once it accepts connections. With --region, a
request signed for another region gets the storage's wrong-region answer.
"""
import hashlib
import hmac
import http.client
import http.server
import sys
import threading
from urllib.parse import parse_qsl, quote, unquote, urlsplit

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

UNSIGNED = "UNSIGNED-PAYLOAD"
REQUIRED_SIGNED = {"host", "x-amz-date", "x-amz-content-sha256"}


def error_body(code, message, extra=""):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>%s</Error>"
            % (code, message, extra)).encode()


def parse_authorization(value):
    if not value.startswith("AWS4-HMAC-SHA256 "):
        return None
    fields = {}
    for part in value[len("AWS4-HMAC-SHA256 "):].split(","):
        name, _, val = part.strip().partition("=")
        fields[name] = val
    try:
        access, day, region, service, terminal = fields["Credential"].split("/")
    except (KeyError, ValueError):
        return None
    return {"access": access, "day": day, "region": region, "service": service, "terminal": terminal,
            "signed": fields.get("SignedHeaders", "").split(";"), "signature": fields.get("Signature", "")}


def expected_signature(method, raw_path, headers, auth, secret):
    split = urlsplit(raw_path)
    path = quote(unquote(split.path), safe="/~")
    params = parse_qsl(split.query, keep_blank_values=True)
    signed = {name: headers.get(name, "") for name in auth["signed"]}
    request = AWSRequest(method=method, url="http://" + headers.get("host", "") + path, headers=signed,
                         params=params)
    request.context["timestamp"] = headers.get("x-amz-date", "")
    signer = S3SigV4Auth(Credentials(auth["access"], secret), "s3", auth["region"])
    canonical = signer.canonical_request(request)
    return signer.signature(signer.string_to_sign(request, canonical), request)


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_expect_100(self):
        return True  # answered once the signature is known to be good

    def refuse(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True
        self.record(status)

    def record(self, status):
        with self.server.log_lock, open(self.server.log_file, "a") as log:
            log.write("%s %s %d\n" % (self.command, self.path, status))

    def check(self, headers):
        auth = parse_authorization(headers.get("authorization", ""))
        if auth is None or auth["service"] != "s3" or auth["terminal"] != "aws4_request":
            return 403, error_body("AccessDenied", "Access Denied"), ()
        if not REQUIRED_SIGNED.issubset(auth["signed"]):
            return 403, error_body("AccessDenied", "host, x-amz-date and x-amz-content-sha256 must be signed"), ()
        secret = self.server.keys.get(auth["access"])
        if secret is None:
            return 403, error_body("InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist."), ()
        wanted = self.server.region
        if wanted and auth["region"] != wanted:
            return (400, error_body("AuthorizationHeaderMalformed", "the region '%s' is wrong; expecting '%s'"
                                    % (auth["region"], wanted), "<Region>%s</Region>" % wanted),
                    (("x-amz-bucket-region", wanted),))
        if not headers.get("x-amz-date", "").startswith(auth["day"]):
            return 403, error_body("SignatureDoesNotMatch", "credential date and x-amz-date differ"), ()
        good = expected_signature(self.command, self.path, headers, auth, secret)
        if not hmac.compare_digest(good, auth["signature"]):
            return 403, error_body("SignatureDoesNotMatch", "The request signature we calculated does not match "
                                   "the signature you provided. Check your key and signing method."), ()
        return None

    def serve(self):
        headers = {name.lower(): value for name, value in self.headers.items()}
        refusal = self.check(headers)
        if refusal:
            self.refuse(*refusal)
            return
        length = int(headers.get("content-length", "0") or "0")
        claimed = headers.get("x-amz-content-sha256", "")
        if "100-continue" in headers.get("expect", "").lower():
            self.send_response_only(100)
            self.end_headers()
        body = None
        if claimed != UNSIGNED:
            body = self.rfile.read(length) if length else b""
            if hashlib.sha256(body).hexdigest() != claimed:
                self.refuse(400, error_body("XAmzContentSHA256Mismatch", "payload hash differs"))
                return
        upstream = http.client.HTTPConnection("127.0.0.1", self.server.upstream_port, timeout=120)
        upstream.putrequest(self.command, self.path, skip_host=True, skip_accept_encoding=True)
        for name, value in self.headers.items():
            if name.lower() not in ("authorization", "expect", "connection"):
                upstream.putheader(name, value)
        upstream.endheaders()
        if body is not None:
            upstream.send(body)
        else:
            left = length
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    break
                upstream.send(chunk)
                left -= len(chunk)
        answer = upstream.getresponse()
        data = None
        if answer.getheader("Content-Length") is None:
            data = answer.read()
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)) if data is not None else answer.getheader("Content-Length"))
        self.end_headers()
        if data is not None:
            self.wfile.write(data)
        elif self.command != "HEAD":
            while True:
                chunk = answer.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)
        upstream.close()
        self.record(answer.status)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = serve


def main():
    args = sys.argv[1:]
    region = ""
    if "--region" in args:
        at = args.index("--region")
        region = args[at + 1]
        del args[at:at + 2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    server.daemon_threads = True
    server.upstream_port = int(args[0])
    server.log_file = args[1]
    server.log_lock = threading.Lock()
    server.keys = dict(pair.split(":", 1) for pair in args[2:])
    server.region = region
    print("listening %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
