"""Reply envelopes, result codes and strict input parsing.

Every JSON reply of the services is an envelope {"<key>": code, "msg": text,
"data": ...}.  The sign-on service writes its result under "ret" and counts
200 as success; the account, enterprise and cloud API services write "code"
and count 0 as success.

Malformed input (a body that is not the JSON or form text an endpoint takes, a
missing or mistyped field, a path id that is not a number) raises BadRequest,
which the error middleware turns into HTTP 400 with an error envelope.  Refusals
of well-formed requests (unknown object, no permission, duplicate) are HTTP 200
with a result code, the way the real service answers them.
"""

import json
import urllib.parse

from aiohttp import web

# Result codes of the cloud API, account and enterprise services.
OK = 0
BAD_REQUEST = 400
TOKEN_INVALID = 401          # print/enterprise token unknown or expired
FORBIDDEN = 403              # no permission, or a wrong application key
VIP_EXPIRED = 2001           # account service: ticket no longer valid
TOKEN_REFUSED = 2002         # account/enterprise profile: token not valid
DEVICE_EXISTS = 30002        # the printer was added before
NOT_FOUND = 50005            # the object named in the request does not exist
BIND_LIMIT = 60010           # a shared printer has reached its bound users
BIND_OWN = 60011             # a user cannot bind a printer of their own
ALREADY_BOUND = 60012        # the user has bound this share already

# Result codes of the sign-on service.
SSO_OK = 200
SSO_WRONG_CREDENTIALS = 1003
SSO_TICKET_UNKNOWN = 401
SSO_BAD_SIGNATURE = 1004


class BadRequest(Exception):
    """Malformed input: answered with HTTP 400 and an error envelope."""

    def __init__(self, msg, status=400):
        super().__init__(msg)
        self.msg = msg
        self.status = status


def envelope(key, code, msg="", data=None, with_data=True):
    body = {key: code, "msg": msg}
    if with_data:
        body["data"] = data
    return body


def reply(code=OK, msg="success", data=None, key="code", status=200):
    """A JSON envelope reply of the account, enterprise or API services."""
    return web.json_response(envelope(key, code, msg, data), status=status,
                             dumps=compact_json)


def ok(data=None, msg="success"):
    return reply(OK, msg, data)


def fail(code, msg, data=None):
    return reply(code, msg, data)


def sso_reply(ret=SSO_OK, msg="success", status=200, **extra):
    """A JSON reply of the sign-on service ("ret" 200 is success)."""
    body = {"ret": ret, "msg": msg}
    body.update(extra)
    return web.json_response(body, status=status, dumps=compact_json)


def compact_json(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def media_type(request):
    ctype = request.headers.get("Content-Type", "")
    return ctype.split(";", 1)[0].strip().lower()


async def body_bytes(request):
    return await request.read()


async def json_body(request, allow_empty=False):
    """The body parsed as JSON; the content type must say JSON."""
    raw = await request.read()
    if media_type(request) != "application/json":
        raise BadRequest("Content-Type must be application/json", 415)
    if not raw.strip():
        if allow_empty:
            return None
        raise BadRequest("empty JSON body")
    try:
        return json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise BadRequest("body is not JSON: %s" % exc) from None


async def json_object(request):
    value = await json_body(request)
    if not isinstance(value, dict):
        raise BadRequest("JSON body must be an object")
    return value


async def form_pairs(request):
    """The body as form pairs, in order.  An empty body gives no pairs; a
    non-empty body must carry the form content type."""
    raw = await request.read()
    if not raw:
        return []
    if media_type(request) != "application/x-www-form-urlencoded":
        raise BadRequest("Content-Type must be application/x-www-form-urlencoded", 415)
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise BadRequest("form body is not UTF-8") from None
    return urllib.parse.parse_qsl(text, keep_blank_values=True)


async def form_body(request):
    """The form pairs as a dict; the first occurrence of a key wins."""
    out = {}
    for key, value in await form_pairs(request):
        out.setdefault(key, value)
    return out


def query(request):
    """Query pairs of the raw query string, first occurrence wins."""
    out = {}
    raw = request.raw_path.partition("?")[2]
    for key, value in urllib.parse.parse_qsl(raw, keep_blank_values=True):
        out.setdefault(key, value)
    return out


INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1
INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1


def to_int(value, name, lo=INT64_MIN, hi=INT64_MAX):
    """A JSON number or decimal text as an int; anything else is malformed."""
    if isinstance(value, bool):
        raise BadRequest("%s must be a number" % name)
    if isinstance(value, int):
        result = value
    elif isinstance(value, float) and value.is_integer():
        result = int(value)
    elif isinstance(value, str):
        text = value.strip()
        try:
            result = int(text, 10)
        except ValueError:
            raise BadRequest("%s must be a number, got %r" % (name, value)) from None
    else:
        raise BadRequest("%s must be a number" % name)
    if not lo <= result <= hi:
        raise BadRequest("%s out of range" % name)
    return result


def path_id(request, name="id"):
    return to_int(request.match_info[name], name)


def to_text(value, name):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return value
    raise BadRequest("%s must be text" % name)


def coerce(obj, schema, base=None, keep_missing=True):
    """Copy the keys of `schema` from obj into a new dict (starting from base),
    converting each the way a lenient JSON binder does: numbers from numeric
    text, text from numbers.  A key that is absent keeps base's value; a value
    that cannot be converted is malformed input."""
    out = dict(base) if base else {}
    for key, kind in schema.items():
        if key not in obj:
            if not keep_missing and key not in out:
                out[key] = default_of(kind)
            continue
        value = obj[key]
        if value is None:
            out[key] = default_of(kind)
        elif kind is int:
            out[key] = to_int(value, key)
        elif kind is str:
            out[key] = to_text(value, key)
        elif kind is float:
            if isinstance(value, bool):
                raise BadRequest("%s must be a number" % key)
            try:
                out[key] = float(value)
            except (TypeError, ValueError):
                raise BadRequest("%s must be a number" % key) from None
        elif kind is bool:
            if not isinstance(value, bool):
                raise BadRequest("%s must be true or false" % key)
            out[key] = value
        else:
            out[key] = kind(value, key)
    return out


def default_of(kind):
    if kind is int:
        return 0
    if kind is float:
        return 0.0
    if kind is bool:
        return False
    if kind is str:
        return ""
    return None
