"""The maker's update service ("update" host) and its signed installers.

  GET /v1/api/software/upgrade/printer?version=&channel=
        the offer: {"code": 0, "msg", "data": {"version", "filename", "md5",
        "downloadUrl", "force", "upgradeDesc"}}, {"code": 8000} when there is
        no update, or {"code": N} for a scripted error of the service
  GET /download/{name}        the installer (no credentials needed or wanted)
  GET /download/{name}.sig    its detached signature: ECDSA P-256 over
                              SHA-256, DER, as "openssl dgst -sha256 -sign"
                              writes it

The signing key is made on first use in <state>/update/ (0700); its public
half (PEM) is what a client under test names as "signingPublicKey".

Admin API (registered by admin.make_app):
  GET  /admin/update   {"publicKey", "offer": the current offer or null}
  POST /admin/update   replaces the offer as a whole:
        {"mode": "none" | "optional" | "forced" | "error", ["code"] (error),
         ["version"], ["upgradeDesc"], one of ["installer"] (text) |
         ["installerBase64"] | ["installerPath"] (a file to serve),
         ["md5"] (the checksum to offer; default that of the bytes served),
         ["signature"]: "valid" (default) | "missing" | "wrong" (a signature
         of other bytes), ["tamper"]: true (serve, and offer the checksum
         of, other bytes than were signed)}
        -> {"publicKey", "offer", "downloadUrl", "md5"}
Without a POST the service answers 8000 (no update).
"""

import base64
import binascii
import hashlib
import os
import subprocess

from aiohttp import web

from . import envelope as env

CODE_NO_UPDATE = 8000
DEFAULT_INSTALLER = "#!/bin/sh\necho \"zarix-setup stand-in $*\"\n"


class UpdateStore:
    def __init__(self, state_dir):
        self.dir = os.path.join(state_dir, "update")
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        self.key = os.path.join(self.dir, "signing.key")
        self.pub = os.path.join(self.dir, "signing.pub")
        self.mode = "none"
        self.code = CODE_NO_UPDATE
        self.offer = None
        self.served = b""
        self.signature = None     # bytes, or None: no signature published
        self.name = "zarix-setup"

    def public_key(self):
        if not os.path.exists(self.pub):
            subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-out", self.key],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-out", self.pub],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(self.pub) as f:
            return f.read()

    def sign(self, data):
        self.public_key()
        path = os.path.join(self.dir, "to-sign")
        with open(path, "wb") as f:
            f.write(data)
        out = subprocess.run(["openssl", "dgst", "-sha256", "-sign", self.key, path],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return out.stdout


def store_of(state):
    store = getattr(state, "update_store", None)
    if store is None:
        store = UpdateStore(state.state_dir)
        state.update_store = store
    return store


def setup(app):
    app.router.add_get("/v1/api/software/upgrade/printer", upgrade)
    app.router.add_get("/download/{name}", download)


async def upgrade(request):
    store = store_of(request.app["state"])
    q = env.query(request)
    if "version" not in q or "channel" not in q:
        raise env.BadRequest("version and channel are required")
    if store.mode in ("optional", "forced"):
        return web.json_response({"code": 0, "msg": "success", "data": store.offer})
    msg = "no update" if store.code == CODE_NO_UPDATE else "service error"
    return web.json_response({"code": store.code, "msg": msg, "data": None})


async def download(request):
    store = store_of(request.app["state"])
    name = request.match_info["name"]
    if store.offer is None:
        raise web.HTTPNotFound()
    if name == store.name:
        return web.Response(body=store.served, content_type="application/octet-stream")
    if name == store.name + ".sig" and store.signature is not None:
        return web.Response(body=store.signature, content_type="application/octet-stream")
    raise web.HTTPNotFound()


# ---------------------------------------------------------------- admin

def installer_bytes(spec):
    if "installerBase64" in spec:
        try:
            return base64.b64decode(spec["installerBase64"], validate=True)
        except (binascii.Error, TypeError):
            raise ValueError("installerBase64 is not Base64") from None
    if "installerPath" in spec:
        with open(spec["installerPath"], "rb") as f:
            return f.read()
    text = spec.get("installer", DEFAULT_INSTALLER)
    if not isinstance(text, str):
        raise ValueError("installer must be text")
    return text.encode("utf-8")


def configure(state, hosts, spec):
    store = store_of(state)
    mode = spec.get("mode", "none")
    if mode not in ("none", "optional", "forced", "error"):
        raise ValueError("mode must be none, optional, forced or error")
    store.mode = mode
    store.code = CODE_NO_UPDATE
    store.offer = None
    store.signature = None
    if mode == "error":
        code = spec.get("code", 500)
        if isinstance(code, bool) or not isinstance(code, int) or code in (0, CODE_NO_UPDATE):
            raise ValueError("code must be an integer other than 0 and 8000")
        store.code = code
    if mode in ("none", "error"):
        return {"publicKey": store.public_key(), "offer": None}
    data = installer_bytes(spec)
    signature = spec.get("signature", "valid")
    if signature not in ("valid", "missing", "wrong"):
        raise ValueError("signature must be valid, missing or wrong")
    if signature == "valid":
        store.signature = store.sign(data)
    elif signature == "wrong":
        store.signature = store.sign(data + b"\n# other bytes\n")
    store.served = data + b"\n# changed after signing\n" if spec.get("tamper") else data
    md5 = spec.get("md5", hashlib.md5(store.served).hexdigest())
    url = "https://%s/download/%s" % (hosts["update"], store.name)
    store.offer = {"version": spec.get("version", "9.9.9.9"), "filename": "setup.exe", "md5": md5,
                   "downloadUrl": url, "force": 1 if mode == "forced" else 0,
                   "upgradeDesc": spec.get("upgradeDesc", "1. Faster printing\n2. Fixes")}
    return {"publicKey": store.public_key(), "offer": store.offer, "downloadUrl": url, "md5": md5}


def setup_admin(app, reply, body, state_of):
    async def get_update(request):
        store = store_of(state_of(request))
        return reply({"publicKey": store.public_key(), "offer": store.offer})

    async def post_update(request):
        state = state_of(request)
        return reply(configure(state, state.hosts, await body(request)))

    app.router.add_get("/admin/update", get_update)
    app.router.add_post("/admin/update", post_update)
