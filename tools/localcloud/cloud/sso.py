"""The sign-on service: tickets, service tickets, browser sign-on tokens,
ticket extension, the signed SMS-code request, the WeChat ticket exchange,
the mini-program QR-code sign-on and the web sign-on page.

The web sign-on page ("/login?pageType=qq") stands in for the QQ page that
the desktop program shows in its embedded browser: the user signs in with an
account's phone number or user name and password; the page then hands the
user with a fresh ticket to the program through
window.external.setUserInfo(JSON text), and its register link goes through
window.external.OpenUrl(address).  (The cookies it arrived with are in the
recorded requests.)

Replies that are JSON carry "ret" (200 success) and "msg".  The ticket
request answers 201 with the ticket as the whole body; wrong credentials
answer 400 with {"ret": 1003, "msg": ...}.  Tickets end with this service's
host name, the way the client recognises them.
"""

import hashlib
import secrets
import time

from aiohttp import web

from . import envelope as env
from .envelope import BadRequest
from .state import now_ms, random_text

ENTERPRISE_PASSWORD_SIGN = "kojojGsojqwr"
ENTERPRISE_SMS_SIGN = "muavbUrznssqYdvn"
SMS_REQUEST_SIGN = "muavbUrznssqYdvn"
WECHAT_CLIENT = "WeiXinPlatformClient"
TICKET_UNKNOWN = "TicketGrantingTicket could not be found"
QR_LIFETIME = 300

# QR-code states as the login window reads them.
QR_WAITING, QR_SCANNED, QR_CONFIRMED, QR_EXPIRED, QR_FAILED = 1, 2, 3, 4, 5


def setup(app):
    r = app.router
    r.add_post("/v1/tickets", create_ticket)
    r.add_post("/v1/tickets/{tgt}", create_service_ticket)
    r.add_post("/sso/createToken", create_web_token)
    r.add_get("/sso/login", web_login)
    r.add_post("/updateTgtExpireTimes", extend_ticket)
    r.add_post("/sendCloudOfficeCode", send_sms_code)
    r.add_get("/", wechat_platform_login)
    r.add_post("/getWXTGT", wechat_ticket)
    r.add_get("/miniprogram/code/get", qr_get)
    r.add_get("/miniprogram/code/check", qr_check)
    r.add_get("/miniprogram/code/image/{token}", qr_image)
    r.add_get("/login", login_page)
    r.add_post("/login/web", web_page_sign_on)


def required(fields, name):
    value = fields.get(name)
    if value is None:
        raise BadRequest("missing %s" % name)
    return value


def sms_code_matches(state, phone, code):
    entry = state.sms.get(phone)
    if not entry or not code or entry["code"] != code:
        return False
    if time.time() - entry["sent"] > state.config.sms_window:
        return False
    del state.sms[phone]   # a code signs on once
    return True


async def create_ticket(request):
    state = request.app["state"]
    q = env.query(request)
    sign = q.get("zarixSign")
    form = await env.form_body(request)
    if env.media_type(request) != "application/x-www-form-urlencoded":
        raise BadRequest("Content-Type must be application/x-www-form-urlencoded", 415)
    username = required(form, "username")
    password = required(form, "password")
    account = state.find_login(username)
    wrong = web.json_response({"ret": env.SSO_WRONG_CREDENTIALS, "msg": "Wrong user name or password"},
                              status=400, dumps=env.compact_json)
    if account is None or account["disabled"]:
        return wrong
    if sign is None:
        good = password == account["password"] or (
            username == account["phone"] and sms_code_matches(state, account["phone"], password))
    elif sign == ENTERPRISE_PASSWORD_SIGN:
        good = state.is_enterprise(account) and password == account["password"]
    elif sign == ENTERPRISE_SMS_SIGN:
        good = (state.is_enterprise(account) and username == account["phone"]
                and sms_code_matches(state, account["phone"], password))
    else:
        raise BadRequest("unknown zarixSign")
    if not good:
        return wrong
    tgt = state.issue_tgt(account)
    return web.Response(status=201, text=tgt, content_type="text/plain",
                        headers={"Location": state.host_url("sso", "/v1/tickets/" + tgt)})


async def create_service_ticket(request):
    state = request.app["state"]
    tgt = request.match_info["tgt"]
    form = await env.form_body(request)
    service = form.get("service")
    if service is None:
        return web.Response(status=400, text="service is required", content_type="text/plain")
    account = state.tgt_account(tgt)
    if account is None:
        return web.Response(status=404, text=TICKET_UNKNOWN, content_type="text/plain")
    st = "ST-%d-%s-%s" % (state.next_id("ticket"), random_text(20), state.hosts["sso"])
    state.service_tickets[st] = {"tgt": tgt, "service": service, "userId": account["userId"]}
    return web.Response(text=st, content_type="text/plain")


async def create_web_token(request):
    state = request.app["state"]
    tgt = env.query(request).get("tgt")
    if not tgt:
        raise BadRequest("missing tgt")
    form = await env.form_body(request)
    if "service" not in form:
        raise BadRequest("missing service")
    account = state.tgt_account(tgt)
    if account is None:
        return env.sso_reply(env.SSO_TICKET_UNKNOWN, TICKET_UNKNOWN, obj="")
    token = random_text(32)
    state.web_tokens[token] = {"userId": account["userId"], "service": form["service"],
                               "expires": time.time() + 300}
    return env.sso_reply(obj=token)


async def web_login(request):
    """The browser's arrival with a sign-on token: sends it on to the page it
    asked for, which must be https."""
    state = request.app["state"]
    q = env.query(request)
    token, service = q.get("token", ""), q.get("service", "")
    entry = state.web_tokens.pop(token, None)
    if entry is None or entry["expires"] < time.time():
        return web.Response(status=401, text="<html><body>Sign-on token not valid</body></html>",
                            content_type="text/html")
    if not service.startswith("https://"):
        raise BadRequest("service must be an https address")
    raise web.HTTPFound(service)


async def extend_ticket(request):
    state = request.app["state"]
    tgt = env.query(request).get("tgt")
    if not tgt:
        raise BadRequest("missing tgt")
    entry = state.tgts.get(tgt)
    if state.tgt_account(tgt) is None:
        return env.sso_reply(env.SSO_TICKET_UNKNOWN, TICKET_UNKNOWN, obj="")
    entry["expires"] = time.time() + state.config.tgt_lifetime
    entry["extended"] = now_ms()
    return env.sso_reply(obj=str(entry["extended"]))


async def send_sms_code(request):
    state = request.app["state"]
    if env.query(request).get("zarixSign") != SMS_REQUEST_SIGN:
        return env.sso_reply(env.FORBIDDEN, "zarixSign not valid", data="")
    if env.media_type(request) == "application/json":
        fields = await env.json_object(request)
    else:
        fields = {}
        for key, value in await env.form_pairs(request):
            fields.setdefault(key, value)
    tel = env.to_text(required(fields, "tel"), "tel")
    timestamp = env.to_int(required(fields, "timestamp"), "timestamp")
    sign = env.to_text(required(fields, "sign"), "sign")
    expected = hashlib.md5(("%s%d%s" % (tel, timestamp, state.config.sms_secret)).encode("utf-8")).hexdigest()
    if sign.lower() != expected:
        return env.sso_reply(env.SSO_BAD_SIGNATURE, "signature check failed", data="")
    if abs(now_ms() - timestamp) > state.config.sms_window * 1000:
        return env.sso_reply(env.SSO_BAD_SIGNATURE, "timestamp out of range", data="")
    account = state.find_login(tel)
    if account is None or account["phone"] != tel:
        return env.sso_reply(env.SSO_WRONG_CREDENTIALS, "The phone number has not been registered", data="")
    code = "%06d" % secrets.randbelow(1000000)
    state.sms[tel] = {"code": code, "sent": time.time()}
    return env.sso_reply(data="")


async def wechat_platform_login(request):
    state = request.app["state"]
    q = env.query(request)
    if q.get("client_name") != WECHAT_CLIENT:
        raise web.HTTPNotFound()
    code = q.get("code", "")
    if code not in state.wechat_codes:
        return web.Response(status=401, text="<html><body>WeChat code not valid</body></html>",
                            content_type="text/html")
    return web.Response(text="<html><body>Signed on</body></html>", content_type="text/html")


async def wechat_ticket(request):
    state = request.app["state"]
    code = env.query(request).get("ticket")
    if not code:
        raise BadRequest("missing ticket")
    user_id = state.wechat_codes.pop(code, None)
    account = state.accounts.get(user_id) if user_id is not None else None
    if account is None:
        return env.sso_reply(env.SSO_TICKET_UNKNOWN, "WeChat code not valid", data=None)
    return env.sso_reply(data={"TGT": state.issue_tgt(account)})


async def qr_get(request):
    state = request.app["state"]
    token = "QR-" + random_text(24)
    expire_at = now_ms() + QR_LIFETIME * 1000
    state.qrcodes[token] = {"status": QR_WAITING, "userId": None, "fid": "", "expireAt": expire_at}
    return env.sso_reply(obj={"status": QR_WAITING, "token": token,
                              "imageUrl": state.host_url("sso", "/miniprogram/code/image/%s" % token),
                              "expireAt": expire_at})


async def qr_check(request):
    state = request.app["state"]
    token = env.query(request).get("token")
    if not token:
        raise BadRequest("missing token")
    entry = state.qrcodes.get(token)
    if entry is None:
        return env.sso_reply(404, "QR code not known", obj=None)
    if entry["status"] in (QR_WAITING, QR_SCANNED) and now_ms() > entry["expireAt"]:
        entry["status"] = QR_EXPIRED
    return env.sso_reply(obj={"status": entry["status"], "fid": entry["fid"]})


async def qr_image(request):
    from . import images
    state = request.app["state"]
    if request.match_info["token"] not in state.qrcodes:
        raise web.HTTPNotFound()
    return web.Response(body=images.png(25, 25, seed=len(request.match_info["token"])),
                        content_type="image/png")


def confirm_qr(state, token, status, account=None):
    """Admin: moves a QR code to a state; confirming signs the account on."""
    entry = state.qrcodes.get(token)
    if entry is None:
        raise KeyError(token)
    entry["status"] = status
    if status == QR_CONFIRMED:
        if account is None:
            raise ValueError("confirming needs an account")
        entry["userId"] = account["userId"]
        entry["fid"] = state.issue_tgt(account)
    return entry


LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Zarix sign-on</title>
<style>
body { font-family: sans-serif; margin: 0; background: #f3f4fc; color: #333; }
main { width: 320px; margin: 48px auto; background: #fff; padding: 24px 32px; border-radius: 6px; }
h1 { font-size: 20px; margin: 0 0 18px; }
input { display: block; width: 100%%; box-sizing: border-box; margin: 0 0 12px; padding: 8px; font-size: 14px; }
button { width: 100%%; padding: 9px; font-size: 15px; background: #4e6ef2; color: #fff; border: 0; border-radius: 4px; }
#error { color: #d22; min-height: 18px; font-size: 13px; }
a { font-size: 13px; color: #4e6ef2; }
</style></head>
<body><main>
<h1>%(title)s</h1>
<form id="form">
<input id="user" name="username" placeholder="Phone number or user name" autocomplete="off">
<input id="password" name="password" type="password" placeholder="Password">
<div id="error"></div>
<button id="submit" type="submit">Sign in</button>
</form>
<p><a id="register" href="#">Register an account</a></p>
</main>
<script>
document.getElementById("form").addEventListener("submit", function (e) {
  e.preventDefault();
  var body = new URLSearchParams();
  body.set("username", document.getElementById("user").value);
  body.set("password", document.getElementById("password").value);
  fetch("/login/web", {method: "POST", body: body}).then(function (r) { return r.json(); })
    .then(function (reply) {
      if (reply.ret !== 200) { document.getElementById("error").textContent = reply.msg; return; }
      window.external.LoadLoginSuccess();
      window.external.setUserInfo(JSON.stringify(reply.obj));
    });
});
document.getElementById("register").addEventListener("click", function (e) {
  e.preventDefault();
  window.external.OpenUrl(%(register)s);
});
</script>
</body></html>
"""


async def login_page(request):
    """The web sign-on page (pageType "qq"; "register" gives the same form)."""
    import json
    state = request.app["state"]
    page_type = env.query(request).get("pageType", "")
    if page_type not in ("qq", "register"):
        raise web.HTTPNotFound()
    title = "Sign in with QQ" if page_type == "qq" else "Register"
    html = LOGIN_PAGE % {"title": title,
                         "register": json.dumps(state.host_url("web", "/register"))}
    return web.Response(text=html, content_type="text/html")


async def web_page_sign_on(request):
    """The page's own sign-in: the user handed to the program, with a ticket."""
    state = request.app["state"]
    form = await env.form_body(request)
    account = state.find_login(form.get("username", ""))
    if account is None or account["disabled"] or form.get("password") != account["password"]:
        return env.sso_reply(env.SSO_WRONG_CREDENTIALS, "Wrong user name or password", obj=None)
    user = state.user_info(account)
    user = {key: user[key] for key in ("userId", "nickname", "headIcon", "roleName", "userName")}
    user["fid"] = state.issue_tgt(account)
    return env.sso_reply(obj=user)
