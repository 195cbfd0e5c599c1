"""The enterprise cloud service: the enterprise token of a ticket (form body
"fid=<ticket>", the token as the reply's "data" text) and the enterprise
user's profile (token in the "X-Token" header).  Result codes: 0 success, 401
ticket not valid (the client signs out), 403 the ticket belongs to a personal
account, 2002 token not valid (the client renews it)."""

from . import envelope as env
from .envelope import BadRequest


def setup(app):
    app.router.add_post("/auth/token", create_token)
    app.router.add_get("/v1/api/enterpriseUser/getCurrentUserInfo", current_user)


async def create_token(request):
    state = request.app["state"]
    form = await env.form_body(request)
    fid = form.get("fid")
    if fid is None:
        raise BadRequest("missing fid")
    account = state.tgt_account(fid)
    if account is None:
        return env.fail(env.TOKEN_INVALID, "The authorization information has expired")
    if not state.is_enterprise(account):
        return env.fail(env.FORBIDDEN, "Not an enterprise account")
    return env.ok(state.issue_token("cloud", account, fid))


async def current_user(request):
    state = request.app["state"]
    account = state.token_account("cloud", request.headers.get("X-Token", ""))
    if account is None:
        return env.fail(env.TOKEN_REFUSED, "token not valid")
    info = state.user_info(account)
    # The enterprise service names the user by ssoUserId and spells nickName
    # with a capital N; it sends neither userId nor nickname.
    del info["userId"], info["nickname"]
    return env.ok(info)
