"""The advertisement service and the web site.

The advertisement list ("/advertise/getAdList") lives on its own host, outside
the cloud API host.  The web site serves the pages the client opens in the
browser; its payment page ("/clientPay?orderId=&token=") pays the order when
the token is the payer's print token, which is how the demo pays.

So that the long-lived token need not travel in a page address, the page
also takes a one-time code in its place ("/clientPay?orderId=&code="): the
cloud API issues it to the payer ("/printPayOrder/payPageCode/{id}",
api_pay.py), for that order and payer only, valid for api_pay.PAY_CODE_SECONDS;
the page pays (or shows) the order once with it and the code is gone."""

from aiohttp import web

from . import envelope as env
from .api_pay import pay, take_pay_code
from .envelope import BadRequest


def setup_ads(app):
    app.router.add_get("/advertise/getAdList", ad_list)


async def ad_list(request):
    state = request.app["state"]
    env.to_int(env.query(request).get("type"), "type")
    return env.ok(list(state.ads))


def setup_web(app):
    app.router.add_get("/clientPay", client_pay)
    app.router.add_get("/{tail:.*}", page)


def html(title, text, status=200):
    body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>" \
           "<body><p>%s</p></body></html>" % (title, text)
    return web.Response(status=status, text=body, content_type="text/html")


async def client_pay(request):
    state = request.app["state"]
    q = env.query(request)
    order_id = env.to_int(q.get("orderId"), "orderId")
    if "code" in q:
        user_id = take_pay_code(state, q.get("code", ""), order_id)
        if user_id is None:
            return html("Payment", "This payment link has expired, please pay again", 410)
        account = {"userId": user_id}
    else:
        account = state.token_account("print", q.get("token", ""))
        if account is None:
            return html("Payment", "Please sign in again", 401)
    for order in state.orders.values():
        if order["id"] == order_id and order["payerUserId"] == str(account["userId"]):
            if order["orderPayStatus"] == 1:
                pay(state, order)
            return html("Payment", "Order %s paid" % order["orderNo"])
    raise BadRequest("order does not exist")


async def page(request):
    return html("Zarix", "Zarix cloud printing: %s" % request.path)
