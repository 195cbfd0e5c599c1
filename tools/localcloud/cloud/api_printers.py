"""Cloud API: printers ("/printEquipment"), the print-setting catalogue
("/printSetting") and the enterprise scope of use of a printer.

Who may do what:
  - a printer is seen by its owner, by the administrators of its enterprise
    and by the enterprise's members allowed by its scope of use;
  - it is changed (update, delete, QR code, alarm) by its owner or an
    administrator of its enterprise;
  - its scope of use is read by whoever sees it and changed only by an
    administrator of its enterprise: a member gets 403.
"""

import hashlib
import json

from aiohttp import web

from . import envelope as env
from . import images
from .api_common import forbidden, not_found, user, visible_printer
from .envelope import BadRequest
from .state import LEAFLET_SCHEMA, OPTION_SCHEMA, PRINTER_SCHEMA, now_text, public, random_text

# Keys of a printer that an update may change.
UPDATABLE = ("equipmentName", "equipmentAlias", "equipmentIp", "equipmentModel",
             "equipmentStatus", "defaultFlag", "alarmStatus", "computerNo")

SETTING_CATALOGUE = [
    ("paperSize", "Paper size", [("A3", "A3"), ("A4", "A4"), ("A5", "A5")]),
    ("singleDoubleSides", "Sides", [("单面", "single"), ("双面", "double")]),
    ("colorMode", "Colour", [("黑白", "0"), ("彩色", "1")]),
    ("securePrinting", "Secure printing", [("Off", "0"), ("On", "2")]),
]


def setup(app):
    r = app.router
    r.add_post("/printEquipment/addPrintEquipmentAndOptions", add_printer)
    r.add_delete("/printEquipment/deletePrintEquipment/{id}", delete_printer)
    r.add_put("/printEquipment/updatePrintEquipmentAndOptions/{id}", update_printer)
    r.add_get("/printEquipment/getQrCode/{id}", qr_code)
    r.add_put("/printEquipment/settingQrCode/{id}", set_qr_status)
    r.add_put("/printEquipment/refreshQrCode/{id}", refresh_qr_code)
    r.add_put("/printEquipment/settingAlarmStatus/{id}", set_alarm_status)
    r.add_get("/printEquipment/findPrintEquipmentList", list_printers)
    r.add_get("/printEquipment/findPrintEquipment/{id}", get_printer)
    r.add_get("/printEquipment/findPrintEquipmentOptionsList/{sn}", printer_options)
    r.add_get("/printEquipment/useScopeEquipmentUserList/{id}", scope_users)
    r.add_put("/printEquipment/useScopePrintEquipment", set_scope)
    r.add_get("/printSetting/findPrintSettingList", setting_list)
    r.add_get("/printSetting/getPrintSetting", get_setting)


def parse_options(value):
    if value is None:
        return []
    if not isinstance(value, list):
        raise BadRequest("printEquipmentOptionsList must be an array")
    out = []
    for item in value:
        if not isinstance(item, dict):
            raise BadRequest("an option must be an object")
        out.append(env.coerce(item, OPTION_SCHEMA, keep_missing=False))
    return out


def parse_leaflet(value):
    if value is None:
        return None
    if not isinstance(value, dict):
        raise BadRequest("printLeaflet must be an object")
    return env.coerce(value, LEAFLET_SCHEMA, keep_missing=False)


async def add_printer(request):
    state = request.app["state"]
    body = await env.json_object(request)
    fields = env.coerce(body, PRINTER_SCHEMA)
    for key in ("equipmentSn", "equipmentName", "computerNo"):
        if not fields.get(key):
            raise BadRequest("%s is required" % key)
    options = parse_options(body.get("printEquipmentOptionsList"))
    leaflet = parse_leaflet(body.get("printLeaflet"))
    me = user(request)
    for p in state.printers.values():
        if (p["userId"] == me["userId"] and p["equipmentFrom"] == "0"
                and p["equipmentSn"] == fields["equipmentSn"]
                and p["computerNo"] == fields["computerNo"]):
            return env.fail(env.DEVICE_EXISTS, "The device has been added", public(p))
    # The service assigns identity, owner and origin; the client's values of
    # these keys are not taken.
    for key in ("id", "userId", "companyId", "equipmentFrom", "shareStatus",
                "shareEquipmentId", "shareNickName", "qrCode", "priceListId", "useScope"):
        fields.pop(key, None)
    printer = state.add_printer(me, fields, options, leaflet)
    return env.ok(public(printer))


async def update_printer(request):
    state = request.app["state"]
    pid = env.path_id(request)
    body = await env.json_object(request)
    fields = env.coerce(body, PRINTER_SCHEMA)
    if fields.get("id") not in (None, 0, pid):
        raise BadRequest("id of the body differs from the path")
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found()
    if not state.can_manage(user(request), printer):
        return forbidden()
    for key in UPDATABLE:
        if key in fields:
            printer[key] = fields[key]
    if "printEquipmentOptionsList" in body:
        printer["printEquipmentOptionsList"] = parse_options(body["printEquipmentOptionsList"])
    if "printLeaflet" in body and body["printLeaflet"] is not None:
        printer["printLeaflet"] = parse_leaflet(body["printLeaflet"])
    if printer["defaultFlag"] == "yes":
        state.set_default(printer)
    return env.ok()


async def delete_printer(request):
    state = request.app["state"]
    pid = env.path_id(request)
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found()
    if not state.can_manage(user(request), printer):
        return forbidden()
    remove_printer(state, printer)
    return env.ok()


def remove_printer(state, printer):
    """Deletes a printer with its shares; binders keep their entry, marked as
    no longer shared; a bound entry takes its binding with it."""
    pid = printer["id"]
    del state.printers[pid]
    for share in state.shares.values():
        if share["shareEquipmentId"] == pid:
            share["_cancelled"] = True
    for bid, binding in list(state.bindings.items()):
        if binding["shareEquipmentId"] == pid:
            entry = state.printers.get(binding["bindEquipmentId"])
            if entry:
                entry["shareStatus"] = "2"
        if binding["bindEquipmentId"] == pid:
            del state.bindings[bid]


async def qr_code(request):
    printer = visible_printer(request, env.path_id(request))
    if printer is None:
        return not_found()
    # The picture depends on the printer's code.
    seed = int(hashlib.md5(printer["qrCode"].encode("utf-8")).hexdigest()[:8], 16)
    return web.Response(body=images.png(21, 21, seed=seed), content_type="image/png")


async def set_qr_status(request):
    state = request.app["state"]
    pid = env.path_id(request)
    form = await env.form_body(request)
    status = form.get("qrStatus")
    if status not in ("enabled", "disabled"):
        raise BadRequest("qrStatus must be enabled or disabled")
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found()
    if not state.can_manage(user(request), printer):
        return env.fail(env.FORBIDDEN, "No permission", False)
    printer["qrStatus"] = status
    return env.ok(True)


async def refresh_qr_code(request):
    state = request.app["state"]
    pid = env.path_id(request)
    await env.form_body(request)
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found()
    if not state.can_manage(user(request), printer):
        return env.fail(env.FORBIDDEN, "No permission", False)
    printer["qrCode"] = random_text(12)
    return env.ok(True)


async def set_alarm_status(request):
    state = request.app["state"]
    pid = env.path_id(request)
    form = await env.form_body(request)
    status = form.get("alarmStatus")
    if not status or len(status) > 16:
        raise BadRequest("alarmStatus is required")
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found()
    if not state.can_manage(user(request), printer):
        return forbidden()
    printer["alarmStatus"] = status
    return env.ok()


async def list_printers(request):
    state = request.app["state"]
    printers = sorted(state.visible_printers(user(request)), key=lambda p: p["id"])
    return env.ok([public(p) for p in printers])


async def get_printer(request):
    printer = visible_printer(request, env.path_id(request))
    if printer is None:
        return not_found()
    return env.ok(public(printer))


async def printer_options(request):
    state = request.app["state"]
    sn = request.match_info["sn"]
    for p in state.visible_printers(user(request)):
        if p["equipmentSn"] == sn or str(p["id"]) == sn:
            return env.ok(p["printEquipmentOptionsList"])
    return env.ok([])


async def scope_users(request):
    printer = visible_printer(request, env.path_id(request))
    if printer is None:
        return not_found()
    return env.ok(list(printer["_scopeUsers"]) if printer["useScope"] == "3" else [])


async def set_scope(request):
    state = request.app["state"]
    body = await env.json_object(request)
    equipment_id = env.to_int(body.get("equipmentId"), "equipmentId")
    scope = env.to_text(body.get("useScope"), "useScope")
    if scope not in ("2", "3", "4"):
        raise BadRequest("useScope must be 2, 3 or 4")
    raw_ids = body.get("userIdList")
    if raw_ids is not None and not isinstance(raw_ids, list):
        raise BadRequest("userIdList must be an array")
    ids = [env.to_int(v, "userIdList") for v in raw_ids or []]
    printer = visible_printer(request, equipment_id)
    if printer is None:
        return not_found()
    me = user(request)
    if not state.is_company_printer_of(me, printer) or me["roleName"] != "admin":
        return forbidden("Only an administrator of the enterprise sets the scope of use")
    for uid in ids:
        account = state.accounts.get(uid)
        if account is None or account["companyId"] != printer["companyId"]:
            return env.fail(env.NOT_FOUND, "user %d is not in the enterprise" % uid)
    printer["useScope"] = scope
    printer["_scopeUsers"] = ids if scope == "3" else []
    return env.ok()


async def setting_list(request):
    params = []
    for key, name, options in SETTING_CATALOGUE:
        value = json.dumps([{"name": n, "value": v} for n, v in options],
                           ensure_ascii=False, separators=(",", ":"))
        params.append({"paramKey": key, "paramName": name, "paramValue": value})
    return env.ok(params)


async def get_setting(request):
    state = request.app["state"]
    key = env.query(request).get("paramKey")
    if not key:
        raise BadRequest("missing paramKey")
    if key != "iotServiceAddress":
        return env.fail(env.NOT_FOUND, "setting does not exist")
    t = now_text()
    return env.ok({"creteTime": t, "updateTime": t, "paramKey": key,
                   "paramName": "Push service address", "paramValue": state.config.push_url})
