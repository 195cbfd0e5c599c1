"""The advertisement service and the web site.

The advertisement list ("/advertise/getAdList") lives on its own host, outside
the cloud API host.  The web site serves the pages the client opens in the
browser; its payment page ("/clientPay?orderId=&token=") pays the order when
the token is the payer's print token, which is how the demo pays."""

from aiohttp import web

from . import envelope as env
from .api_pay import pay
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
