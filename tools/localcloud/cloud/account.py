"""The account service: the account-service token of a ticket and the
personal profile.  Result codes: 0 success, 2001 when the ticket is no longer
valid (the client then signs out), 2002 when the token is not valid (the client
renews the token and asks again)."""

from . import envelope as env
from .envelope import BadRequest


def setup(app):
    app.router.add_post("/v2/tokens/{tgt}", create_token)
    app.router.add_get("/v2/autoLogin", auto_login)


def require_platform(request):
    if env.query(request).get("platform") != "pc":
        raise BadRequest("platform must be pc")


async def create_token(request):
    state = request.app["state"]
    require_platform(request)
    tgt = request.match_info["tgt"]
    account = state.tgt_account(tgt)
    if account is None:
        return env.fail(env.VIP_EXPIRED, "The authorization information has expired")
    token = state.issue_token("vip", account, tgt)
    return env.ok({"token": token, "expireTime": str(state.config.token_lifetime)})


async def auto_login(request):
    state = request.app["state"]
    require_platform(request)
    token = env.query(request).get("token")
    if not token:
        raise BadRequest("missing token")
    account = state.token_account("vip", token)
    if account is None:
        return env.fail(env.TOKEN_REFUSED, "token not valid")
    return env.ok(state.user_info(account))
