"""Cloud API: the enterprise directory ("/cloudOffice"), printer shares
("/printEquipmentShare") and binds ("/printEquipmentShareBind").

Sharing gives a share code.  Another user binds the share: the service puts a
printer entry into the binder's account (equipmentFrom "1") that points at the
shared printer and carries its host computer, so jobs sent to the entry reach
the sharing user's computer.  Cancelling a share marks the binders' entries as
no longer shared (shareStatus "2").
"""

import time

from aiohttp import web

from . import envelope as env
from . import images
from .api_common import forbidden, id_list, not_found, user
from .envelope import BadRequest
from .state import now_text, public, random_text

SHARE_LIFETIME = 7 * 86400
BIND_SCHEMA = {"shareCode": str, "shareNickName": str, "shareEquipmentId": int,
               "bindNickName": str, "bindAvatar": str, "bindEquipmentAlias": str,
               "bindDefaultFlag": str}


def setup(app):
    r = app.router
    r.add_get("/cloudOffice/getDepartmentUsers", department_users)
    r.add_get("/cloudOffice/getCompanyUserInfos", company_users)
    r.add_post("/printEquipmentShare/createShare/{id}", create_share)
    r.add_get("/printEquipmentShare/getShare", get_share)
    r.add_get("/printEquipmentShare/getShareQrCode/{code}", share_picture)
    r.add_get("/printEquipmentShare/getShareWxACode/{code}", share_picture)
    r.add_delete("/printEquipmentShare/cancelShare/{id}", cancel_share)
    r.add_get("/printEquipmentShareBind/bindEquipmentList/{id}", bound_users)
    r.add_post("/printEquipmentShareBind/bindEquipment", bind)
    r.add_delete("/printEquipmentShareBind/unBindEquipment/{id}", unbind)
    r.add_delete("/printEquipmentShareBind/deleteBindEquipment", delete_bound_user)


def members(state, company_id):
    return sorted((a for a in state.accounts.values()
                   if a["companyId"] == company_id and state.is_enterprise(a)),
                  key=lambda a: a["userId"])


async def department_users(request):
    state = request.app["state"]
    me = user(request)
    if not state.is_enterprise(me):
        return forbidden("Not an enterprise account")
    company = state.companies[me["companyId"]]
    out = []
    for dep in company["departments"]:
        out.append({"enterpriseId": company["companyId"], "id": dep["id"], "name": dep["name"],
                    "position": dep["position"],
                    "userList": [state.employee(a) for a in members(state, company["companyId"])
                                 if a["departmentId"] == dep["id"]]})
    return env.ok(out)


async def company_users(request):
    state = request.app["state"]
    me = user(request)
    if not state.is_enterprise(me):
        return forbidden("Not an enterprise account")
    return env.ok([state.employee(a) for a in members(state, me["companyId"])])


def active_share(state, code):
    for share in state.shares.values():
        if share["shareCode"] == code and not share["_cancelled"] and share["_expires"] > time.time():
            return share
    return None


async def create_share(request):
    state = request.app["state"]
    pid = env.path_id(request)
    await env.form_body(request)
    me = user(request)
    printer = state.printers.get(pid)
    if printer is None or printer["userId"] != me["userId"] or printer["equipmentFrom"] != "0":
        return not_found()
    # A printer whose bound users reached the account's limit cannot be
    # shared (again) until one leaves.
    bound = sum(1 for b in state.bindings.values() if b["shareEquipmentId"] == pid)
    if bound >= state.config.bind_limit:
        return env.fail(env.BIND_LIMIT, "The printer's bound users reached the limit")
    for share in state.shares.values():
        if share["shareEquipmentId"] == pid and not share["_cancelled"] and share["_expires"] > time.time():
            return env.ok(public(share))
    sid = state.next_id("share")
    code = random_text(8).upper()
    t = time.time()
    share = {
        "createTime": now_text(t), "updateTime": now_text(t), "id": sid,
        "shareCode": code, "shareLinks": state.host_url("web", "/share?code=" + code),
        "shareTime": now_text(t), "invalidTime": now_text(t + SHARE_LIFETIME),
        "shareNickName": me["nickname"], "shareEquipmentId": pid,
        "shareEquipmentAlias": printer["equipmentAlias"], "shareUserId": me["userId"],
        "_cancelled": False, "_expires": t + SHARE_LIFETIME,
    }
    state.shares[sid] = share
    printer["shareStatus"] = "1"
    return env.ok(public(share))


async def get_share(request):
    state = request.app["state"]
    code = env.query(request).get("shareCode")
    if not code:
        raise BadRequest("missing shareCode")
    share = active_share(state, code)
    if share is None:
        return not_found("share")
    return env.ok(public(share))


async def share_picture(request):
    state = request.app["state"]
    if env.query(request).get("download") != "true":
        raise BadRequest("download must be true")
    share = active_share(state, request.match_info["code"])
    if share is None:
        return not_found("share")
    return web.Response(body=images.png(21, 21, seed=share["id"]), content_type="image/png")


async def cancel_share(request):
    state = request.app["state"]
    pid = env.path_id(request)
    await env.form_body(request)
    printer = state.printers.get(pid)
    if printer is None or printer["userId"] != user(request)["userId"]:
        return not_found()
    found = False
    for share in state.shares.values():
        if share["shareEquipmentId"] == pid and not share["_cancelled"]:
            share["_cancelled"] = True
            found = True
    if not found:
        return not_found("share")
    printer["shareStatus"] = "2"
    for binding in state.bindings.values():
        if binding["shareEquipmentId"] == pid:
            entry = state.printers.get(binding["bindEquipmentId"])
            if entry:
                entry["shareStatus"] = "2"
    return env.ok()


async def bound_users(request):
    state = request.app["state"]
    pid = env.path_id(request)
    printer = state.printers.get(pid)
    if printer is None or printer["userId"] != user(request)["userId"]:
        return not_found()
    out = [public(b) for b in sorted(state.bindings.values(), key=lambda b: b["id"])
           if b["shareEquipmentId"] == pid]
    return env.ok(out)


async def bind(request):
    state = request.app["state"]
    body = env.coerce(await env.json_object(request), BIND_SCHEMA, keep_missing=False)
    if not body["shareCode"]:
        raise BadRequest("shareCode is required")
    me = user(request)
    share = active_share(state, body["shareCode"])
    if share is None:
        return not_found("share")
    if body["shareEquipmentId"] not in (0, share["shareEquipmentId"]):
        return not_found("shared printer")
    shared = state.printers.get(share["shareEquipmentId"])
    if shared is None:
        return not_found()
    if shared["userId"] == me["userId"]:
        return env.fail(env.BIND_OWN, "You cannot bind your own printer")
    bindings = [b for b in state.bindings.values() if b["shareEquipmentId"] == shared["id"]]
    if any(b["bindUserId"] == me["userId"] for b in bindings):
        return env.fail(env.ALREADY_BOUND, "The printer is bound already")
    if len(bindings) >= state.config.bind_limit:
        return env.fail(env.BIND_LIMIT, "The printer's bound users reached the limit")
    fields = {k: shared[k] for k in ("equipmentName", "equipmentSn", "computerNo", "equipmentModel",
                                     "equipmentIp", "equipmentStatus", "priceListId")}
    fields.update({"equipmentAlias": body["bindEquipmentAlias"] or shared["equipmentAlias"],
                   "defaultFlag": body["bindDefaultFlag"] or "no", "equipmentFrom": "1"})
    entry = state.add_printer(me, fields, shared["printEquipmentOptionsList"], shared["printLeaflet"])
    entry.update({"companyId": 0, "shareStatus": "1", "shareEquipmentId": shared["id"],
                  "shareNickName": share["shareNickName"], "useScope": ""})
    entry["_whiteList"] = list(shared["_whiteList"])
    bid = state.next_id("bind")
    state.bindings[bid] = {
        "id": bid, "shareCode": share["shareCode"], "shareEquipmentId": shared["id"],
        "shareUserId": shared["userId"], "shareNickName": share["shareNickName"],
        "bindEquipmentId": entry["id"], "bindEquipmentAlias": entry["equipmentAlias"],
        "bindNickName": body["bindNickName"] or me["nickname"],
        "bindAvatar": body["bindAvatar"] or me["headIcon"], "bindTime": now_text(),
        "bindStatus": "1", "bindUserId": me["userId"],
    }
    return env.ok()


def drop_binding(state, bid):
    binding = state.bindings.pop(bid)
    state.printers.pop(binding["bindEquipmentId"], None)


async def unbind(request):
    """The binder leaves a share; the id names the binder's entry or the
    shared printer."""
    state = request.app["state"]
    pid = env.path_id(request)
    form = await env.form_body(request)
    if form.get("delete") != "true":
        raise BadRequest("delete must be true")
    me = user(request)
    for bid, b in list(state.bindings.items()):
        if b["bindUserId"] == me["userId"] and pid in (b["bindEquipmentId"], b["shareEquipmentId"]):
            drop_binding(state, bid)
            return env.ok()
    entry = state.printers.get(pid)
    if entry and entry["userId"] == me["userId"] and entry["equipmentFrom"] == "1":
        del state.printers[pid]   # the share was withdrawn already
        return env.ok()
    return not_found("binding")


async def delete_bound_user(request):
    """The sharing user removes bound users by binding id."""
    state = request.app["state"]
    ids = await id_list(request, "binding ids")
    if not ids:
        raise BadRequest("no binding ids")
    me = user(request)
    for bid in ids:
        b = state.bindings.get(bid)
        if b is None or b["shareUserId"] != me["userId"]:
            return not_found("binding %d" % bid)
    for bid in ids:
        drop_binding(state, bid)
    return env.ok()
