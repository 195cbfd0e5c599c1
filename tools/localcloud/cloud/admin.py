"""The admin API: plain HTTP on a loopback port of its own, JSON in and out.

  GET    /admin/health                 {"ok": true}
  GET    /admin/state                  the whole state (accounts, tickets, tokens,
                                       printers, documents, jobs, shares, ...)
  POST   /admin/reset                  state back to the seed; record and scripts cleared
  POST   /admin/config                 {"tokenLifetime": s, "convertDelay": s, ...,
                                       "payPageCode": false (no page-code endpoint)}
  GET    /admin/requests               the record; filters ?service=&path=&method=&since=
                                       (path may end in "*" for a prefix)
  DELETE /admin/requests               clears the record
  POST   /admin/scripts                one script or a list: {"service", "path",
                                       ["method"], ["count" (default 1, -1 = always)],
                                       and "code" [+"msg","data","key"] | "status"
                                       [+"body","contentType"] | "delay" s | "drop": true
                                       | "hold": true (waits until DELETE /admin/scripts)
                                       ["first": true: ahead of the scripts already set]}
  GET    /admin/scripts                scripts still pending
  DELETE /admin/scripts                drops them and lets held calls go on
  POST   /admin/accounts               {"userName","password","phone","nickname",
                                       "roleName","companyId","departmentId",
                                       ["userId","employeeId"] (chosen ids)}
  POST   /admin/companies              {"companyName","departments":[names]}
  POST   /admin/tickets                {"user"} -> {"tgt", "printToken"}
  POST   /admin/expire                 {"kind": "tgt"|"vip"|"cloud"|"print"|"share", ["value"]}
  POST   /admin/printers               {"user", printer keys..., "options": [...],
                                       "priceMono","priceColor","whiteList","scopeUsers"}
  POST   /admin/documents              {"user","fileName", one of "text" |
                                       "contentBase64" | "size" | "pdfPages"}
  POST   /admin/jobs                   {"user","equipmentId", document keys, job keys,
                                       ["printNo"] (a chosen print number)}
                                       a job already in the queue (state "0")
  POST   /admin/jobs/status            {"printNo","status",["statusDesc"]}
  POST   /admin/wechat                 {"code","user"}: a WeChat code for the account
  POST   /admin/qrcodes                {["token"] (default newest),"status",["user"]}
  POST   /admin/orders/pay             {"orderNo", ["atQuery": n] (paid when the client
                                       asks for it the n-th time from now), ["state": n]
                                       (any orderPayStatus at once, instead of paying)}
  POST   /admin/push ...               the push service's calls, described in
                                       cloud/push.py
  GET    /admin/update, POST /admin/update   update offers, described in
                                       cloud/update.py

"user" names an account by user name, phone or numeric user id.  Errors
answer HTTP 400 {"error": text}.
"""

import base64
import binascii
import json

from aiohttp import web

from . import images, update
from .api_pay import pay
from .api_printers import parse_options
from .envelope import BadRequest, coerce
from .record import Script
from .sso import confirm_qr
from .state import JOB_SCHEMA, PRINTER_SCHEMA, public


class Invalid(Exception):
    pass


class Validate:
    """Field readers for admin bodies; every failure raises Invalid."""

    @staticmethod
    def error(msg):
        return Invalid(msg)

    @staticmethod
    def text(spec, key, default="", required=False):
        if key not in spec or spec[key] is None:
            if required:
                raise Invalid("%s is required" % key)
            return default
        if not isinstance(spec[key], str):
            raise Invalid("%s must be text" % key)
        return spec[key]

    @staticmethod
    def integer(spec, key, default=0):
        value = spec.get(key, default)
        if isinstance(value, bool) or not isinstance(value, int):
            raise Invalid("%s must be an integer" % key)
        return value

    @staticmethod
    def number(spec, key, default=0.0):
        value = spec.get(key, default)
        if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
            raise Invalid("%s must be a non-negative number" % key)
        return float(value)


V = Validate


def jdump(value):
    return json.dumps(value, ensure_ascii=False, default=str)


def reply(value, status=200):
    return web.json_response(value, status=status, dumps=jdump)


@web.middleware
async def admin_errors(request, handler):
    try:
        return await handler(request)
    except (Invalid, ValueError, KeyError, TypeError, BadRequest) as exc:
        msg = exc.msg if isinstance(exc, BadRequest) else str(exc)
        return reply({"error": msg}, 400)


async def body(request):
    raw = await request.read()
    if not raw:
        return {}
    try:
        value = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise Invalid("body is not JSON: %s" % exc) from None
    if not isinstance(value, (dict, list)):
        raise Invalid("body must be a JSON object")
    return value


def account_of(state, who):
    if isinstance(who, int) and not isinstance(who, bool):
        account = state.accounts.get(who)
    elif isinstance(who, str):
        account = state.find_login(who)
        if account is None and who.isdigit():
            account = state.accounts.get(int(who))
    else:
        raise Invalid("user must be a user name or id")
    if account is None:
        raise Invalid("no account %r" % (who,))
    return account


def make_app(shared):
    app = web.Application(middlewares=[admin_errors], client_max_size=64 << 20)
    app["shared"] = shared
    r = app.router
    r.add_get("/admin/health", health)
    r.add_get("/admin/state", get_state)
    r.add_post("/admin/reset", reset)
    r.add_post("/admin/config", set_config)
    r.add_get("/admin/requests", get_requests)
    r.add_delete("/admin/requests", clear_requests)
    r.add_post("/admin/scripts", add_scripts)
    r.add_get("/admin/scripts", get_scripts)
    r.add_delete("/admin/scripts", clear_scripts)
    r.add_post("/admin/accounts", add_account)
    r.add_post("/admin/companies", add_company)
    r.add_post("/admin/tickets", add_ticket)
    r.add_post("/admin/expire", expire)
    r.add_post("/admin/printers", add_printer)
    r.add_post("/admin/documents", add_document)
    r.add_post("/admin/jobs", add_job)
    r.add_post("/admin/jobs/status", set_job_status)
    r.add_post("/admin/wechat", add_wechat_code)
    r.add_post("/admin/qrcodes", set_qr_code)
    r.add_post("/admin/orders/pay", pay_order)
    r.add_post("/admin/push", push_message)
    r.add_post("/admin/push/replies", push_replies)
    r.add_post("/admin/push/drop", push_drop)
    r.add_post("/admin/push/listener", push_listener)
    r.add_post("/admin/push/silent", push_silent)
    r.add_get("/admin/push/messages", push_messages)
    r.add_get("/admin/push/connections", push_connections)
    update.setup_admin(app, reply, body, st)
    return app


def st(request):
    return request.app["shared"]["state"]


async def health(request):
    return reply({"ok": True})


async def get_state(request):
    return reply(st(request).describe())


async def reset(request):
    shared = request.app["shared"]
    shared["state"].reset()
    shared["recorder"].clear()
    shared["scripts"].clear()
    if shared["state"].push_service is not None:
        await shared["state"].push_service.reset()
    return reply({"ok": True})


async def set_config(request):
    config = st(request).config
    spec = await body(request)
    for key, value in spec.items():
        attr = config.FIELDS.get(key)
        if attr is None:
            raise Invalid("unknown setting %s" % key)
        if type(getattr(config, attr)) is not type(value) and not (
                isinstance(getattr(config, attr), float) and isinstance(value, int)):
            raise Invalid("%s has the wrong type" % key)
        setattr(config, attr, value)
    return reply(config.describe())


async def get_requests(request):
    q = request.query
    since = int(q.get("since", "0") or 0)
    entries = request.app["shared"]["recorder"].entries(
        service=q.get("service"), path=q.get("path"), method=q.get("method"), since=since)
    return reply({"requests": entries})


async def clear_requests(request):
    request.app["shared"]["recorder"].clear()
    return reply({"ok": True})


async def add_scripts(request):
    spec = await body(request)
    specs = spec if isinstance(spec, list) else [spec]
    scripts = [Script(s, V) for s in specs]
    for script in scripts:
        request.app["shared"]["scripts"].add(script)
    return reply({"scripts": [s.describe() for s in scripts]})


async def get_scripts(request):
    return reply({"scripts": request.app["shared"]["scripts"].describe()})


async def clear_scripts(request):
    request.app["shared"]["scripts"].clear()
    return reply({"ok": True})


async def add_account(request):
    return reply(st(request).add_account(await body(request)))


async def add_company(request):
    return reply(st(request).add_company(await body(request)))


async def add_ticket(request):
    state = st(request)
    account = account_of(state, (await body(request)).get("user"))
    tgt = state.issue_tgt(account)
    return reply({"tgt": tgt, "printToken": state.issue_token("print", account, tgt)})


async def expire(request):
    spec = await body(request)
    count = st(request).expire(V.text(spec, "kind", required=True), spec.get("value"))
    return reply({"expired": count})


async def add_printer(request):
    state = st(request)
    spec = await body(request)
    owner = account_of(state, spec.get("user"))
    fields = coerce(spec, PRINTER_SCHEMA)
    for key in ("id", "userId", "companyId"):
        fields.pop(key, None)
    if not fields.get("equipmentSn") or not fields.get("computerNo"):
        raise Invalid("equipmentSn and computerNo are required")
    fields.setdefault("equipmentName", fields["equipmentSn"])
    printer = state.add_printer(owner, fields, parse_options(spec.get("options")))
    if "useScope" in spec:
        printer["useScope"] = fields["useScope"]
    for key, attr in (("priceMono", "_priceMono"), ("priceColor", "_priceColor")):
        if key in spec:
            printer[attr] = V.text(spec, key)
    if "whiteList" in spec:
        printer["_whiteList"] = [int(v) for v in spec["whiteList"]]
    if "scopeUsers" in spec:
        printer["_scopeUsers"] = [int(v) for v in spec["scopeUsers"]]
    return reply(public(printer))


def document_from(state, owner, spec):
    name = V.text(spec, "fileName", "document.pdf")
    if "contentBase64" in spec:
        try:
            data = base64.b64decode(V.text(spec, "contentBase64"), validate=True)
        except binascii.Error as exc:
            raise Invalid("contentBase64: %s" % exc) from None
        key = state.store_blob(data, file_name=name)
    elif "text" in spec:
        key = state.store_blob(V.text(spec, "text").encode("utf-8"), file_name=name)
    elif "size" in spec:
        key = state.store_blob(size=V.integer(spec, "size"), file_name=name)
    else:
        pages = V.integer(spec, "pdfPages", 1)
        key = state.store_blob(images.pdf(name, max(pages, 1)), file_name=name,
                               content_type="application/pdf")
    print_no = V.text(spec, "printNo") if "printNo" in spec else None
    if print_no is not None and (not print_no or print_no in state.jobs):
        raise Invalid("printNo %r is empty or taken" % print_no)
    return state.add_document(owner, key, name, print_no=print_no)


async def add_document(request):
    state = st(request)
    spec = await body(request)
    doc = document_from(state, account_of(state, spec.get("user")), spec)
    return reply({"document": public(doc), "status": state.doc_status(doc),
                  "downloadURL": state.download_url(doc["_key"]), "key": doc["_key"]})


async def add_job(request):
    state = st(request)
    return reply(state.job_view(create_job(state, await body(request))))


def create_job(state, spec):
    """A job already in the queue (state "0") from an admin spec."""
    from .api_jobs import enqueue
    owner = account_of(state, spec.get("user"))
    printer = state.printers.get(V.integer(spec, "equipmentId"))
    if printer is None:
        raise Invalid("no printer %r" % spec.get("equipmentId"))
    doc = document_from(state, owner, spec)
    job = state.jobs[doc["printNo"]]
    fields = coerce({k: v for k, v in spec.items() if k in JOB_SCHEMA}, JOB_SCHEMA)
    job.update(fields)
    job.update({"equipmentId": printer["id"], "equipmentSn": printer["equipmentSn"],
                "equipmentName": printer["equipmentName"],
                "equipmentAlias": printer["equipmentAlias"], "computerNo": printer["computerNo"],
                "printNo": doc["printNo"]})
    if isinstance(spec.get("setting"), dict):
        for key in ("marginId", "watermarkId", "pageNumId", "pageHeaderId", "pageFooterId", "highPrint"):
            if key in spec["setting"]:
                job["setting"][key] = V.integer(spec["setting"], key)
    doc["_readyAt"] = 0
    enqueue(state, job)
    return job


async def set_job_status(request):
    state = st(request)
    spec = await body(request)
    job = state.jobs.get(V.text(spec, "printNo", required=True))
    if job is None:
        raise Invalid("no such job")
    job["status"] = V.text(spec, "status", required=True)
    job["statusDesc"] = V.text(spec, "statusDesc")
    return reply(state.job_view(job))


async def add_wechat_code(request):
    state = st(request)
    spec = await body(request)
    account = account_of(state, spec.get("user"))
    code = V.text(spec, "code", required=True)
    state.wechat_codes[code] = account["userId"]
    return reply({"code": code, "userId": account["userId"]})


async def set_qr_code(request):
    state = st(request)
    spec = await body(request)
    token = V.text(spec, "token")
    if not token:
        if not state.qrcodes:
            raise Invalid("no QR code has been fetched")
        token = list(state.qrcodes)[-1]
    account = account_of(state, spec["user"]) if spec.get("user") is not None else None
    entry = confirm_qr(state, token, V.integer(spec, "status"), account)
    return reply(dict(entry, token=token))


async def pay_order(request):
    state = st(request)
    spec = await body(request)
    order = state.orders.get(V.text(spec, "orderNo", required=True))
    if order is None:
        raise Invalid("no such order")
    if "state" in spec:
        order["orderPayStatus"] = V.integer(spec, "state")
    elif "atQuery" in spec:
        at = V.integer(spec, "atQuery")
        if at < 1:
            raise Invalid("atQuery must be at least 1")
        order["_payAtQuery"], order["_queries"] = at, 0
    else:
        pay(state, order, "admin")
    return reply({k: v for k, v in order.items() if not k.startswith("_")})


# ------------------------------------------------------------- push service
def push_of(request):
    service = st(request).push_service
    if service is None:
        raise Invalid("the push service is not running")
    return service


def push_target_args(state, spec):
    connection = spec.get("connection")
    if connection is not None:
        connection = V.integer(spec, "connection")
    user_id = account_of(state, spec["user"])["userId"] if spec.get("user") is not None else None
    return {"connection": connection, "computer": V.text(spec, "computerNo"), "user_id": user_id}


async def push_message(request):
    state = st(request)
    service = push_of(request)
    spec = await body(request)
    action = V.integer(spec, "action")
    count = V.integer(spec, "count", 1)
    if count < 1:
        raise Invalid("count must be at least 1")
    if action == 4:
        job = create_job(state, spec)
        computer, data = job["computerNo"], state.job_view(job)
    elif action in (6, 7, 9):
        job = state.jobs.get(V.text(spec, "printNo", required=True))
        if job is None:
            raise Invalid("no such job")
        if "status" in spec:
            job["status"] = V.text(spec, "status")
            job["statusDesc"] = V.text(spec, "statusDesc")
        computer, data = job["computerNo"], state.job_view(job)
    elif action == 13:
        printer = state.printers.get(V.integer(spec, "equipmentId"))
        if printer is None:
            raise Invalid("no printer %r" % spec.get("equipmentId"))
        computer = printer["computerNo"]
        data = {"equipmentId": printer["id"], "leafletId": V.integer(spec, "leafletId")}
    else:
        raise Invalid("action must be 4, 6, 7, 9 or 13")
    args = push_target_args(state, spec)
    if args["connection"] is None and not args["computer"] and args["user_id"] is None:
        args["computer"] = computer
    targets = service.targets(**args)
    if "trackId" in spec:
        track = spec["trackId"]
        if track is not None and (isinstance(track, bool) or not isinstance(track, (str, int))):
            raise Invalid("trackId must be text, a number or null")
        track = None if track is None else str(track)
    else:
        track = "0"
    sent = await service.push(targets, action, data, code=V.integer(spec, "code"), track_id=track, count=count)
    return reply({"delivered": len(targets), "connections": [c.id for c in targets], "data": data,
                  "sentNs": sent})


async def push_replies(request):
    service = push_of(request)
    spec = await body(request)
    count = V.integer(spec, "count", 1)
    if count < 1:
        raise Invalid("count must be at least 1")
    script = {"code": spec.get("code", 0), "action": V.integer(spec, "action"), "left": count}
    if "data" in spec:
        script["data"] = spec["data"]
    omit = spec.get("omit", [])
    if not isinstance(omit, list) or any(key not in ("code", "data") for key in omit):
        raise Invalid("omit must be a list of \"code\" and \"data\"")
    if omit:
        script["omit"] = omit
    carry = spec.get("carryOut", False)
    if not isinstance(carry, bool):
        raise Invalid("carryOut must be true or false")
    if carry:
        script["carryOut"] = True
    service.replies.append(script)
    return reply({"replies": service.replies})


async def push_drop(request):
    state = st(request)
    service = push_of(request)
    spec = await body(request)
    args = push_target_args(state, spec)
    if args["connection"] is None and not args["computer"] and args["user_id"] is None:
        targets = list(service.connections.values())
    else:
        targets = service.targets(signed_in=False, **args)
    return reply({"dropped": service.drop(targets)})


async def push_listener(request):
    service = push_of(request)
    spec = await body(request)
    up = spec.get("up")
    if not isinstance(up, bool):
        raise Invalid("up must be true or false")
    if up:
        await service.start_listener()
    else:
        await service.stop_listener()
    return reply({"up": service.listening, "port": service.port})


async def push_silent(request):
    from .push import SILENT_MODES
    service = push_of(request)
    spec = await body(request)
    mode = V.text(spec, "mode")
    if mode not in SILENT_MODES:
        raise Invalid("mode must be one of %s" % ", ".join(repr(m) for m in SILENT_MODES))
    args = push_target_args(st(request), spec)
    if args["connection"] is None and not args["computer"] and args["user_id"] is None:
        service.silent = mode
        return reply({"mode": mode})
    if mode == "upgrade":
        raise Invalid("an open connection is past its upgrade")
    targets = service.targets(signed_in=False, **args)
    for conn in targets:
        conn.silent = mode == "messages"
    return reply({"mode": mode, "connections": [c.id for c in targets]})


async def push_messages(request):
    service = push_of(request)
    q = request.query
    connection = int(q["connection"]) if q.get("connection") else None
    action = int(q["action"]) if q.get("action") else None
    return reply({"messages": service.messages_matching(connection, action, q.get("direction"))})


async def push_connections(request):
    return reply({"connections": [c.describe() for c in push_of(request).connections.values()]})
