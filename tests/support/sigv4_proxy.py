#!/usr/bin/env python3
"""A signature-checking front for a local S3 server, for tests only.

The storage server behind it does not check signatures, so this proxy
recomputes the AWS Signature Version 4 of every request with botocore's
signer and answers 403 when it differs; requests that pass go on to the
server without their Authorization header. The request path and query are
decoded and re-encoded here, so a client that encodes them wrongly fails.

Usage: sigv4_proxy.py UPSTREAM_PORT LOG_FILE ACCESS:SECRET [ACCESS:SECRET...]
       [--region REGION] [--data DIR] [--faults FILE]
Prints "listening PORT" once it accepts connections. With --region, a
request signed for another region gets the storage's wrong-region answer.

Each request is logged as "METHOD /path?query STATUS", then " range=VALUE"
when it carried a Range header, then " reset", " reset-midway" or " fault"
when a fault was injected into it (status 0 when nothing was answered).

--data names the server's data directory. The server keeps an unfinished
multipart upload there but has no listing or abort for it, so the proxy
answers those (GET /bucket?uploads, DELETE /bucket/key?uploadId=U) from
that directory, and refuses parts and completions of an upload that does
not exist with NoSuchUpload, as the storage does. It also answers a GET or
HEAD whose If-Match differs from the object's ETag with 412, which the
server ignores.

--faults names a file of rules, one JSON object a line, read again for
every request: {"id": N, "method": "GET", "match": "substring of path?query",
"range": "bytes=A-B", "action": ACTION, "times": N}. An empty method, match
or range matches anything. The first rule that matches and is not spent
applies, and is spent after `times` requests. Rules apply only to requests
whose signature is good. ACTION is one of
  "reset"        the connection is reset once the headers are read,
  "reset-midway" the request goes through; of its answer the status line,
                 the headers and half the body go out, then the connection
                 is reset (nothing goes out when the body is empty),
  "STATUS [CODE]" the answer is that status with an S3 error document,
                 e.g. "503" (SlowDown) or "500 InternalError".
"""
import fcntl
import hashlib
import hmac
import http
import http.client
import http.server
import io
import json
import os
import shutil
import socket
import struct
import sys
import termios
import threading
import time
from urllib.parse import parse_qs, parse_qsl, quote, unquote, urlsplit
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

UNSIGNED = "UNSIGNED-PAYLOAD"
REQUIRED_SIGNED = {"host", "x-amz-date", "x-amz-content-sha256"}


def error_body(code, message, extra=""):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>%s</Error>"
            % (code, message, extra)).encode()


# The error document of an injected status, by status: code and message.
FAULT_ERRORS = {
    400: ("BadRequest", "Bad Request"),
    403: ("AccessDenied", "Access Denied"),
    404: ("NoSuchKey", "The specified key does not exist."),
    409: ("OperationAborted", "A conflicting conditional operation is currently in progress against this resource."),
    412: ("PreconditionFailed", "At least one of the pre-conditions you specified did not hold"),
    500: ("InternalError", "We encountered an internal error. Please try again."),
    501: ("NotImplemented", "A header you provided implies functionality that is not implemented"),
    502: ("BadGateway", "Bad Gateway"),
    503: ("SlowDown", "Please reduce your request rate."),
    504: ("GatewayTimeout", "Gateway Timeout"),
}
ERROR_MESSAGES = {code: message for code, message in FAULT_ERRORS.values()}
ERROR_MESSAGES["ServiceUnavailable"] = "Service is unable to handle request."

NO_SUCH_UPLOAD = ("NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, "
                  "or the upload may have been aborted or completed.")


class Faults:
    """The rules of the --faults file and how often each has applied."""

    def __init__(self, path):
        self.path = path
        self.used = {}
        self.lock = threading.Lock()

    def rules(self):
        try:
            with open(self.path) as source:
                lines = source.read().splitlines()
        except OSError:
            return []
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass  # a line still being written
        return out

    def take(self, method, target, range_value):
        """The action for this request, or None; counts it against its rule."""
        if not self.path:
            return None
        with self.lock:
            for rule in self.rules():
                if rule.get("method") and rule["method"] != method:
                    continue
                if rule.get("match") and rule["match"] not in target:
                    continue
                if rule.get("range") and rule["range"] != range_value:
                    continue
                used = self.used.get(rule["id"], 0)
                if used >= rule.get("times", 1):
                    continue
                self.used[rule["id"]] = used + 1
                return rule["action"]
        return None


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
    midway = False  # the answer under way is to be cut by a reset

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
        self.record(status)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def record(self, status, note=""):
        line = "%s %s %d" % (self.command, self.path, status)
        if self.headers.get("Range") is not None:
            line += " range=" + self.headers["Range"]
        if note:
            line += " " + note
        with self.server.log_lock, open(self.server.log_file, "a") as log:
            log.write(line + "\n")

    def reset(self, status, note):
        self.record(status, note)
        # A reset drops what the peer has not acknowledged yet, so what was
        # written is let out first.
        for _ in range(1000):
            unsent = fcntl.ioctl(self.connection, termios.TIOCOUTQ, struct.pack("i", 0))
            if struct.unpack("i", unsent)[0] == 0:
                break
            time.sleep(0.01)
        # SO_LINGER 0 turns the close into a reset. The socket closes only
        # once its reader is closed too; the handler's own ends are swapped
        # for empty ones so that finishing the request does not fail.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()
        self.rfile, self.wfile = io.BytesIO(), io.BytesIO()
        self.close_connection = True

    def answer(self, status, body, note="", keep=False, content_type="application/xml"):
        """Answer without the server, the request's body consumed or refused."""
        length = int(self.headers.get("Content-Length", "0") or "0")
        refused_body = length and "100-continue" in self.headers.get("Expect", "").lower()
        if length and not refused_body:
            self.drain(length)
        if self.midway:
            self.reset(status, "reset-midway")
            return
        keep = keep and not refused_body
        self.send_response(status)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        if not keep:
            self.send_header("Connection", "close")
        self.record(status, note)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = not keep
        if refused_body:
            # The client sends no body after a final answer to its Expect;
            # what it may already have sent is read so the close stays clean.
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(5)
            try:
                while self.connection.recv(1 << 16):
                    pass
            except OSError:
                pass

    def drain(self, length):
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            length -= len(chunk)

    def fault_status(self, action):
        status, _, code = action.partition(" ")
        status = int(status)
        code = code.strip() or FAULT_ERRORS.get(status, ("InternalError", ""))[0]
        return status, error_body(code, ERROR_MESSAGES.get(code, code))

    def upload_dir(self, bucket, upload_id):
        return os.path.join(self.server.data, bucket, "._S3rver_uploads", upload_id)

    def upload_key(self, bucket, upload_id):
        """The key of an unfinished upload, None when there is none."""
        if not upload_id.isalnum():
            return None
        try:
            with open(os.path.join(self.upload_dir(bucket, upload_id), "key"), encoding="utf-8") as source:
                return source.read()
        except OSError:
            return None

    def pending(self, bucket):
        """(key, upload id, initiated) of the bucket's unfinished uploads."""
        root = os.path.join(self.server.data, bucket, "._S3rver_uploads")
        out = []
        for upload_id in sorted(os.listdir(root)) if os.path.isdir(root) else []:
            key = self.upload_key(bucket, upload_id)
            if key is not None:
                initiated = os.stat(os.path.join(root, upload_id, "key")).st_mtime
                out.append((key, upload_id, initiated))
        return sorted(out, key=lambda upload: (upload[0], upload[2]))

    def list_uploads(self, bucket, query):
        prefix = query.get("prefix", [""])[0]
        encode = query.get("encoding-type", [""])[0] == "url"
        shown = (lambda key: quote(key, safe="/")) if encode else (lambda key: key)
        entries = []
        for key, upload_id, initiated in self.pending(bucket):
            if not key.startswith(prefix):
                continue
            entries.append("<Upload><Key>%s</Key><UploadId>%s</UploadId>"
                           "<Initiator><ID>123456789</ID><DisplayName>S3rver</DisplayName></Initiator>"
                           "<Owner><ID>123456789</ID><DisplayName>S3rver</DisplayName></Owner>"
                           "<StorageClass>STANDARD</StorageClass><Initiated>%s</Initiated></Upload>"
                           % (escape(shown(key)), upload_id,
                              time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(initiated))))
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<ListMultipartUploadsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                "<Bucket>%s</Bucket><KeyMarker></KeyMarker><UploadIdMarker></UploadIdMarker>"
                "<NextKeyMarker></NextKeyMarker><NextUploadIdMarker></NextUploadIdMarker>%s"
                "<MaxUploads>1000</MaxUploads><IsTruncated>false</IsTruncated>%s%s</ListMultipartUploadsResult>"
                % (escape(bucket), "<Prefix>%s</Prefix>" % escape(shown(prefix)) if prefix else "",
                   "<EncodingType>url</EncodingType>" if encode else "", "".join(entries)))
        return body.encode()

    def precondition_failed(self):
        """Whether an If-Match of a GET or HEAD names another ETag."""
        wanted = self.headers.get("If-Match")
        if not self.server.data or wanted is None or self.command not in ("GET", "HEAD"):
            return False
        bucket, _, key = unquote(urlsplit(self.path).path).lstrip("/").partition("/")
        if not key or ".." in key.split("/"):
            return False
        head, _, name = key.rpartition("/")
        path = os.path.join(self.server.data, bucket, head, name + "._S3rver_object")
        try:
            with open(path + ".md5") as source:
                etag = source.read().strip()
        except OSError:
            try:
                with open(path, "rb") as source:
                    etag = hashlib.md5(source.read()).hexdigest()
            except OSError:
                return False  # the server's NoSuchKey
        tags = [tag.strip().removeprefix("W/").strip('"') for tag in wanted.split(",")]
        return "*" not in tags and etag not in tags

    def multipart(self):
        """Answer what the server lacks for multipart uploads; False to relay."""
        if not self.server.data:
            return False
        split = urlsplit(self.path)
        bucket, _, key = unquote(split.path).lstrip("/").partition("/")
        query = parse_qs(split.query, keep_blank_values=True)
        if self.command == "GET" and not key and "uploads" in query:
            if not os.path.isdir(os.path.join(self.server.data, bucket)):
                self.answer(404, error_body("NoSuchBucket", "The specified bucket does not exist",
                                            "<BucketName>%s</BucketName>" % escape(bucket)))
            else:
                self.answer(200, self.list_uploads(bucket, query), keep=True)
            return True
        if not key or "uploadId" not in query or self.command not in ("PUT", "POST", "DELETE"):
            return False
        upload_id = query["uploadId"][0]
        if self.upload_key(bucket, upload_id) != key:
            # The server would take a part of any upload and fail a
            # completion with InternalError.
            self.answer(404, error_body(*NO_SUCH_UPLOAD, "<UploadId>%s</UploadId>" % escape(upload_id)))
            return True
        if self.command == "DELETE":
            shutil.rmtree(self.upload_dir(bucket, upload_id), ignore_errors=True)
            self.answer(204, b"", keep=True)
            return True
        return False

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
        self.midway = False
        headers = {name.lower(): value for name, value in self.headers.items()}
        refusal = self.check(headers)
        if refusal:
            self.refuse(*refusal)
            return
        action = self.server.faults.take(self.command, self.path, headers.get("range", ""))
        if action == "reset":
            self.reset(0, "reset")
            return
        if action and action != "reset-midway":
            self.answer(*self.fault_status(action), note="fault")
            return
        self.midway = action == "reset-midway"
        if self.multipart():
            return
        if self.precondition_failed():
            self.answer(412, error_body("PreconditionFailed", "At least one of the pre-conditions you specified "
                                        "did not hold", "<Condition>If-Match</Condition>"))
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
        length = len(data) if data is not None else int(answer.getheader("Content-Length"))
        midway = self.midway
        if midway and (self.command == "HEAD" or length == 0):
            upstream.close()
            self.reset(answer.status, "reset-midway")
            return
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(length))
        if not midway:
            self.record(answer.status)
        self.end_headers()
        left = length // 2 if midway else length
        if data is not None:
            self.wfile.write(data[:left])
        elif self.command != "HEAD":
            while left > 0:
                chunk = answer.read(min(left, 1 << 20))
                if not chunk:
                    break
                self.wfile.write(chunk)
                left -= len(chunk)
        upstream.close()
        if midway:
            self.reset(answer.status, "reset-midway")

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = serve


def main():
    args = sys.argv[1:]
    options = {"--region": "", "--data": "", "--faults": ""}
    for option in options:
        if option in args:
            at = args.index(option)
            options[option] = args[at + 1]
            del args[at:at + 2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    server.daemon_threads = True
    server.upstream_port = int(args[0])
    server.log_file = args[1]
    server.log_lock = threading.Lock()
    server.keys = dict(pair.split(":", 1) for pair in args[2:])
    server.region = options["--region"]
    server.data = options["--data"]
    server.faults = Faults(options["--faults"])
    print("listening %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
