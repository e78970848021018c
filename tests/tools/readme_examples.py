#!/usr/bin/env python3
"""Every `vantorel ...` example of README.md's code blocks, run against two
demo panels registered as `prod` and `staging`, exits as the README says.

Usage: readme_examples.py VANTOREL DEMO_PANEL README [--verbose]

An example exits 0 unless its comment says `exit N`. Examples the demo
cannot serve are listed in SKIPS with the reason; a new example that fails
here either gets what it needs from tools/demo_data.cpp or a line in SKIPS.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# (pattern matched against the words after "vantorel", reason). Keep each
# reason short and true: the skip list is what the demo does not show.
SKIPS = [
    (r"\$", "takes a word from the shell (the quick start's demo addresses)"),
    (r"(^| )[<>|]( |$)", "writes through a shell redirection or pipe"),
    (r"^panel (add|edit) \S+ .*--user", "signs in at the example host, over the internet"),
    (r"^backup .*--download", "downloads from S3-compatible storage, which the demo has not"),
    (r"^backup .*--to-|VANTOREL_TO_ENDPOINT=", "copies to a second S3-compatible bucket"),
    (r"^dbbackup (run|download|copy) .*(--download|--to-)", "reads S3-compatible storage"),
    (r"^domain check", "probes port 443 of the example hosts, over the internet"),
    (r"^logs |--log\b|--follow\b", "streams logs over WebSocket, which the demo does not serve"),
    (r"^alert", "probes the example hosts' certificates and posts to a webhook and Telegram"),
    (r"^(apply|copy|migrate) (?!.*--dry-run)", "changes projects, which the demo panel does not keep"),
    (r"^(dbbackup |backup |volbackup )restore (?!.*--dry-run)", "restores over WebSocket, which the demo does not serve"),
]

# Registry commands change panels.json: they run on a registry of their own,
# so the demo panels stay registered for the examples after them. `panel
# add` starts from an empty one (the README adds the names the demo has),
# the others from a copy.
REGISTRY_CHANGES = re.compile(r"^panel (add|edit|rm|encrypt)\b")
REGISTRY_ADDS = re.compile(r"^panel add\b")

# Commands that wait for a deployment poll every 4 seconds: a minute is
# plenty for any example.
TIMEOUT_SECS = 60

FILES = {
    "web.env": "PUBLIC_URL=https://www.example.com\nAPI_URL=https://api.example.com\n",
    "prod.env": "# production settings\nLOG_LEVEL=warn\n\nWORKERS=4\n",
    "compose.yml": "services:\n  web:\n    image: nginx:1.27\n    ports:\n      - 8080:80\n",
    "middlewares.yml": "http:\n  middlewares:\n    compress:\n      compress: {}\n",
}


def examples(readme):
    """(line number, text) of every `vantorel` command in the sh blocks,
    continuation lines joined, `export NAME=VALUE` lines included."""
    out, block, pending, start = [], False, "", 0
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                block = not block and line.strip() in ("```sh", "```bash", "```shell")
                continue
            if not block:
                continue
            if not pending:
                start = number
            if line.rstrip().endswith("\\"):
                pending += line.rstrip()[:-1] + " "
                continue
            out.append((start, pending + line))
            pending = ""
    return out


def comment_of(text):
    match = re.search(r"(?:^|\s)#\s?(.*)$", text)
    return match.group(1) if match else ""


def parse(text):
    """(assignments, args after `vantorel`) or None when the line is no
    vantorel command. Optional parts in brackets ("[--org ORG_ID]") go."""
    try:
        words = shlex.split(text, comments=True)
    except ValueError:
        return None
    env = {}
    if words and words[0] == "export":
        words = words[1:]
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        name, value = words[0].split("=", 1)
        env[name] = value
        words = words[1:]
    if not words:
        return (env, None)
    if words[0] != "vantorel":
        return None
    args, optional = [], False
    for word in words[1:]:
        if word.startswith("["):
            optional = True
        if not optional:
            args.append(word)
        if optional and word.endswith("]"):
            optional = False
    return (env, args)


def skip_reason(assignments, args):
    line = " ".join(["%s=%s" % item for item in assignments.items()] + args)
    for pattern, reason in SKIPS:
        if re.search(pattern, line):
            return reason
    return None


def start_demo(demo, work):
    out = open(os.path.join(work, "demo.urls"), "w+")
    proc = subprocess.Popen([demo, "2"], stdout=out)
    urls = []
    for _ in range(200):
        out.seek(0)
        urls = out.read().split()
        if len(urls) == 2:
            break
        if proc.poll() is not None:
            sys.exit("demo panel ended with %d" % proc.returncode)
        subprocess.run(["sleep", "0.05"])
    if len(urls) != 2:
        proc.terminate()
        sys.exit("demo panel printed no URLs")
    return proc, urls


def make_files(work):
    for name, content in FILES.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(content)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", "privkey.pem", "-out", "fullchain.pem", "-days", "60", "-subj", "/CN=shop.example.com",
         "-addext", "subjectAltName=DNS:shop.example.com,DNS:www.shop.example.com"],
        cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    vantorel, demo, readme = (os.path.abspath(path) for path in sys.argv[1:4])
    verbose = "--verbose" in sys.argv[4:]
    work = tempfile.mkdtemp(prefix="vantorel-readme-")
    proc = None
    try:
        proc, urls = start_demo(demo, work)
        make_files(work)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DOKPLOY_", "VANTOREL_"))}
        env.update(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        for name, url in zip(("prod", "staging"), urls):
            subprocess.run([vantorel, "panel", "add", name, url, "--key", "demo-key"], env=env, check=True,
                           stdout=subprocess.DEVNULL)

        failures, ran, skipped = [], 0, 0
        for number, text in examples(readme):
            parsed = parse(text)
            if parsed is None:
                continue
            assignments, args = parsed
            if args is None:  # `export NAME=VALUE`: for the lines after it
                env.update(assignments)
                continue
            reason = skip_reason(assignments, args)
            if reason:
                skipped += 1
                if verbose:
                    print("skip README:%d %s (%s)" % (number, " ".join(args), reason))
                continue
            run_env = dict(env, **assignments)
            if REGISTRY_CHANGES.match(" ".join(args)):
                scratch = tempfile.mkdtemp(dir=work)
                if not REGISTRY_ADDS.match(" ".join(args)):
                    shutil.copytree(os.path.join(work, "config"), os.path.join(scratch, "config"))
                run_env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
            marked = re.search(r"\bexit (\d+)\b", comment_of(text))
            expected = int(marked.group(1)) if marked else 0
            try:
                result = subprocess.run([vantorel] + args, cwd=work, env=run_env, capture_output=True, text=True,
                                        timeout=TIMEOUT_SECS, stdin=subprocess.DEVNULL)
                status, out, err = result.returncode, result.stdout, result.stderr
            except subprocess.TimeoutExpired:
                status, out, err = "timeout", "", ""
            ran += 1
            if verbose:
                print("$ vantorel %s   # README:%d, exit %s" % (" ".join(args), number, status))
                print(out, end="")
            if status != expected:
                failures.append("README:%d vantorel %s\n  exit %s, expected %d\n  stdout: %s\n  stderr: %s" %
                                (number, " ".join(args), status, expected, out.strip()[:400], err.strip()[:400]))
        print("%d examples ran, %d skipped, %d failed" % (ran, skipped, len(failures)))
        for failure in failures:
            print(failure)
        if ran == 0:
            print("no examples found in " + readme)
            return 1
        return 1 if failures else 0
    finally:
        if proc:
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
