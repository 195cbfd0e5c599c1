"""What every cloud API endpoint shares: the print token ("/user/getToken"),
the credential check of every other request, and small lookups.

Every request but the token request must carry the header "appKey" with the
configured application key (else code 403) and the header "token" with a valid
print token (else code 401, which makes the client renew its token).  Both
refusals come with HTTP 200, as the service answers them.
"""

from aiohttp import web

from . import envelope as env
from .envelope import BadRequest

OPEN_PATHS = {"/user/getToken"}


@web.middleware
async def api_auth(request, handler):
    if request.path in OPEN_PATHS:
        return await handler(request)
    state = request.app["state"]
    if request.headers.get("appKey") != state.config.app_key:
        return env.fail(env.FORBIDDEN, "appKey not valid")
    account = state.token_account("print", request.headers.get("token", ""))
    if account is None:
        return env.fail(env.TOKEN_INVALID, "token not valid or expired")
    request["user"] = account
    return await handler(request)


def setup(app):
    app.router.add_get("/user/getToken", get_token)


async def get_token(request):
    state = request.app["state"]
    fid = env.query(request).get("fid")
    if not fid:
        raise BadRequest("missing fid")
    account = state.tgt_account(fid)
    if account is None:
        return env.fail(env.TOKEN_INVALID, "The authorization information has expired")
    token = state.issue_token("print", account, fid)
    return env.ok({"token": token, "expireTime": str(state.config.token_lifetime)})


def user(request):
    return request["user"]


def visible_printer(request, printer_id):
    """The printer with this id when the caller may see it, else None."""
    state = request.app["state"]
    printer = state.printers.get(printer_id)
    if printer is None or not state.can_see(user(request), printer):
        return None
    return printer


def not_found(what="printer"):
    return env.fail(env.NOT_FOUND, "%s does not exist" % what)


def forbidden(msg="No permission"):
    return env.fail(env.FORBIDDEN, msg)


async def id_list(request, name="ids", kind=int):
    """A JSON array body of ids (numbers or texts); null is an empty list."""
    value = await env.json_body(request, allow_empty=False)
    if value is None:
        return []
    if not isinstance(value, list):
        raise BadRequest("%s must be a JSON array" % name)
    if kind is int:
        return [env.to_int(v, name) for v in value]
    out = []
    for v in value:
        if not isinstance(v, (str, int)) or isinstance(v, bool):
            raise BadRequest("%s must hold texts" % name)
        out.append(str(v))
    return out
