"""The request record and the scripted replies.

Every request that reaches a service is recorded with its method, host header,
the client's port, service, raw path, raw query, headers (in order, duplicates
kept) and body.
Bodies up to BODY_LIMIT bytes are kept as text (UTF-8) or Base64; larger ones
only by size and MD5.  Multipart uploads record their parts instead (name,
file name, size, MD5 and, for small text parts, the value).

A script answers the next N calls of an endpoint (service, optional method,
path or path prefix) in place of the normal handler: a result code in the
service's envelope, an HTTP status with a body, a delay before the normal or
scripted answer, or a dropped connection.
"""

import asyncio
import base64
import hashlib
import itertools
import time

BODY_LIMIT = 1 << 20


class Recorder:
    def __init__(self):
        self._entries = []
        self._seq = itertools.count(1)

    def add(self, request, service):
        raw_path, _, raw_query = request.raw_path.partition("?")
        # The client's port tells its connections apart (reuse tests).
        peer = request.transport.get_extra_info("peername") if request.transport else None
        entry = {
            "seq": next(self._seq),
            "time": time.time(),
            "service": service,
            "method": request.method,
            "host": request.headers.get("Host", ""),
            "clientPort": peer[1] if peer else 0,
            "path": raw_path,
            "query": raw_query,
            "headers": [[k, v] for k, v in request.headers.items()],
            "contentType": request.headers.get("Content-Type", ""),
            "body": "",
            "bodyEncoding": "text",
            "bodySize": 0,
            "status": None,
        }
        self._entries.append(entry)
        return entry

    @staticmethod
    def set_body(entry, raw):
        entry["bodySize"] = len(raw)
        entry["bodyMd5"] = hashlib.md5(raw).hexdigest()
        if len(raw) > BODY_LIMIT:
            entry["body"] = ""
            entry["bodyEncoding"] = "omitted"
            return
        try:
            entry["body"] = raw.decode("utf-8")
            entry["bodyEncoding"] = "text"
        except UnicodeDecodeError:
            entry["body"] = base64.b64encode(raw).decode("ascii")
            entry["bodyEncoding"] = "base64"

    def entries(self, service=None, path=None, method=None, since=0):
        out = []
        for e in self._entries:
            if e["seq"] <= since:
                continue
            if service and e["service"] != service:
                continue
            if method and e["method"] != method:
                continue
            if path and not (e["path"] == path or (path.endswith("*") and e["path"].startswith(path[:-1]))):
                continue
            out.append(e)
        return out

    def clear(self):
        self._entries.clear()


class Script:
    """One scripted answer for the next `count` matching calls."""

    def __init__(self, spec, validate):
        self.service = validate.text(spec, "service", required=True)
        self.method = validate.text(spec, "method").upper()
        self.path = validate.text(spec, "path", required=True)
        self.count = validate.integer(spec, "count", 1)
        self.code = spec.get("code")
        if self.code is not None:
            self.code = validate.integer(spec, "code")
        self.key = validate.text(spec, "key")
        self.msg = validate.text(spec, "msg") or "scripted"
        self.data = spec.get("data")
        self.status = validate.integer(spec, "status", 0)
        self.body = spec.get("body")
        if self.body is not None and not isinstance(self.body, str):
            raise validate.error("body must be text")
        self.content_type = validate.text(spec, "contentType") or "application/json"
        # Extra reply headers, e.g. {"Location": "..."} for a redirect.
        self.headers = spec.get("headers") or {}
        if not isinstance(self.headers, dict) or not all(
                isinstance(k, str) and isinstance(v, str) for k, v in self.headers.items()):
            raise validate.error("headers must be an object of texts")
        self.delay = validate.number(spec, "delay", 0.0)
        # Held: the call waits until the scripts are cleared (or reset), at
        # most "delay" seconds when one is given, then goes on as usual.
        self.hold = bool(spec.get("hold", False))
        self.drop = bool(spec.get("drop", False))
        # Goes ahead of the scripts already set, so that a test can change
        # what a path answers without clearing them (which is not atomic).
        self.first = bool(spec.get("first", False))
        # A body sent in chunks, without Content-Length (the client cannot
        # know its size before it arrives).
        self.chunked = bool(spec.get("chunked", False))
        if self.count == 0 or self.count < -1:
            raise validate.error("count must be at least 1, or -1 for every call")
        if not (self.drop or self.code is not None or self.status or self.body is not None or self.delay
                or self.hold):
            raise validate.error("a script needs code, status, body, delay, hold or drop")
        self.used = 0

    def matches(self, service, method, path):
        if self.service != service:
            return False
        if self.method and self.method != method:
            return False
        if self.path.endswith("*"):
            return path.startswith(self.path[:-1])
        return path == self.path

    @property
    def passes_through(self):
        """A pure delay: the normal handler answers after it."""
        return not (self.drop or self.code is not None or self.status or self.body is not None)

    def describe(self):
        return {k: v for k, v in vars(self).items()}


class Scripts:
    def __init__(self):
        self._scripts = []
        self._released = asyncio.Event()

    @property
    def released(self):
        """Set when the scripts are next cleared: what held calls wait for."""
        return self._released

    def add(self, script):
        if script.first:
            self._scripts.insert(0, script)
        else:
            self._scripts.append(script)

    def take(self, service, method, path):
        """The first script matching the call, counted as used; None when no
        script matches."""
        for script in self._scripts:
            if script.matches(service, method, path):
                script.used += 1
                if script.count != -1 and script.used >= script.count:
                    self._scripts.remove(script)
                return script
        return None

    def clear(self):
        self._scripts.clear()
        self._released.set()
        self._released = asyncio.Event()

    def describe(self):
        return [s.describe() for s in self._scripts]
