"""Cloud API: pay-per-print ("/printPayOrder") and leaflet records
("/printLeaflet").

A printer charges when its priceListId is above 0.  The price of a file is
its converted page count times its copies times the printer's unit price for
its colour mode (private keys _priceMono and _priceColor, texts in yuan).  An
order starts waiting for payment (orderPayStatus 1) and is paid through the
web site's payment page or the admin API (2).  The admin API can also have
the payer pay while the client is polling (the order turns paid when it is
asked for the n-th time) or put an order into any other state (3 closed, for
instance).  The order can be asked for by its orderNo or by its id.

"/printPayOrder/payPageCode/{id}" gives the payer of a waiting order a
one-time code for the web site's payment page, valid PAY_CODE_SECONDS, so
that the page's address need not carry the long-lived token.
"""

import secrets
import time
from decimal import Decimal

from aiohttp import web

from . import envelope as env
from .api_common import id_list, not_found, user, visible_printer
from .envelope import BadRequest
from .state import now_text

PAY_CODE_SECONDS = 300
DEFAULT_MONO = "0.10"
DEFAULT_COLOR = "0.50"
LEAFLET_SCHEMA = {"leafletId": int, "equipmentId": int, "batchNo": str,
                  "printNo": str, "printTotalNum": int}


def setup(app):
    r = app.router
    r.add_post("/printPayOrder/calculatePrice/{id}", calculate_price)
    r.add_post("/printPayOrder/createOrder/{id}", create_order)
    r.add_get("/printPayOrder/orderInfo/{orderNo}", order_info)
    r.add_post("/printPayOrder/payPageCode/{id}", pay_page_code)
    r.add_post("/printLeaflet/addPrintDocPrintingLeaflet", add_leaflet)


async def priced_items(request):
    """(printer, items, total) for the job numbers of the body, or an error
    reply in place of the printer."""
    state = request.app["state"]
    pid = env.path_id(request)
    numbers = await id_list(request, "print numbers", kind=str)
    if not numbers:
        raise BadRequest("no print numbers")
    printer = visible_printer(request, pid)
    if printer is None:
        return not_found(), None, None
    if printer["priceListId"] <= 0:
        return env.fail(env.FORBIDDEN, "The printer does not charge"), None, None
    items, total = [], Decimal("0")
    me = user(request)
    for number in numbers:
        job = state.jobs.get(number)
        if job is None or job["_userId"] != me["userId"]:
            return not_found("job %s" % number), None, None
        doc = state.docs[job["_docId"]]
        color = job["colorMode"] == "1"
        unit = Decimal(printer.get("_priceColor" if color else "_priceMono",
                                   DEFAULT_COLOR if color else DEFAULT_MONO))
        copies = max(job["printingCopies"], 1)
        pages = doc["convertPages"]
        price = unit * pages * copies
        total += price
        items.append({
            "printNo": number, "fileName": job["fileName"], "paperSize": job["paperSize"],
            "printingCopies": copies, "singleDoubleSides": job["singleDoubleSides"],
            "colorMode": job["colorMode"], "printPages": pages,
            "priceListId": printer["priceListId"], "priceListItemId": 2 if color else 1,
            "unitPrice": "%.2f" % unit, "printPrice": "%.2f" % price, "errorDesc": "",
            "printTotalNum": pages * copies,
        })
    return printer, items, total


async def calculate_price(request):
    printer, items, total = await priced_items(request)
    if items is None:
        return printer
    return env.ok({"itemList": items, "payPrice": "%.2f" % total})


async def create_order(request):
    state = request.app["state"]
    printer, items, total = await priced_items(request)
    if items is None:
        return printer
    me = user(request)
    seq = state.next_id("order")
    order_no = "O%s%06d" % (time.strftime("%Y%m%d"), seq)
    payee = printer["userId"]
    if printer["shareEquipmentId"]:
        shared = state.printers.get(printer["shareEquipmentId"])
        payee = shared["userId"] if shared else payee
    t = now_text()
    order = {
        "createTime": t, "updateTime": t, "id": seq, "orderNo": order_no,
        "vipOrderNo": "V%s%06d" % (time.strftime("%Y%m%d"), seq), "orderPayStatus": 1,
        "orderPayTime": "", "orderPrice": "%.2f" % total, "orderPayType": "",
        "payerUserId": str(me["userId"]), "equipmentId": str(printer["id"]),
        "equipmentAlias": printer["equipmentAlias"], "payeeUserId": str(payee),
        "orderDesc": "%d file(s)" % len(items), "_printNos": [i["printNo"] for i in items],
    }
    state.orders[order_no] = order
    for item in items:
        state.jobs[item["printNo"]]["orderNo"] = order_no
    return env.ok(public_order(order))


def public_order(order):
    return {k: v for k, v in order.items() if not k.startswith("_")}


def find_order(state, key):
    """The order whose orderNo is key, or whose 64-bit id is key as decimal
    text (the desktop's payment check asks by the id)."""
    order = state.orders.get(key)
    if order is None and key.isdigit():
        order = next((o for o in state.orders.values() if str(o["id"]) == key), None)
    return order


async def order_info(request):
    state = request.app["state"]
    order = find_order(state, request.match_info["orderNo"])
    me = str(user(request)["userId"])
    if order is None or me not in (order["payerUserId"], order["payeeUserId"]):
        return not_found("order")
    if order.get("_payAtQuery"):
        order["_queries"] = order.get("_queries", 0) + 1
        if order["_queries"] >= order["_payAtQuery"]:
            order["_payAtQuery"] = 0
            pay(state, order, "web")
    return env.ok(public_order(order))


def pay(state, order, pay_type="web"):
    order["orderPayStatus"] = 2
    order["orderPayType"] = pay_type
    order["orderPayTime"] = order["updateTime"] = now_text()


async def add_leaflet(request):
    state = request.app["state"]
    body = env.coerce(await env.json_object(request), LEAFLET_SCHEMA, keep_missing=False)
    if not body["printNo"]:
        raise BadRequest("printNo is required")
    if visible_printer(request, body["equipmentId"]) is None:
        return not_found()
    body["userId"] = user(request)["userId"]
    state.leaflet_records.append(body)
    return env.ok()


def pay_codes(state):
    """One-time page codes: code -> {"orderId", "userId", "expires"} (in
    memory only, gone with a reset of the state object)."""
    if not hasattr(state, "pay_codes"):
        state.pay_codes = {}
    return state.pay_codes


async def pay_page_code(request):
    state = request.app["state"]
    if not state.config.pay_page_code:
        raise web.HTTPNotFound()
    order_id = env.path_id(request)
    me = str(user(request)["userId"])
    order = next((o for o in state.orders.values() if o["id"] == order_id), None)
    if order is None or order["payerUserId"] != me:
        return not_found("order")
    codes = pay_codes(state)
    now = time.monotonic()
    for stale in [c for c, e in codes.items() if e["expires"] < now]:
        del codes[stale]
    code = secrets.token_urlsafe(18)
    codes[code] = {"orderId": order_id, "userId": me, "expires": now + PAY_CODE_SECONDS}
    return env.ok({"code": code, "expiresIn": PAY_CODE_SECONDS})


def take_pay_code(state, code, order_id):
    """The payer's user id for a valid code of that order; the code is used
    up either way.  None when unknown, expired or for another order."""
    entry = pay_codes(state).pop(code, None)
    if entry is None or entry["orderId"] != order_id or entry["expires"] < time.monotonic():
        return None
    return entry["userId"]
