"""Service applications, the shared middleware and the listeners.

Each service is its own aiohttp application on its own HTTPS listener
(127.0.0.1, ephemeral port, the service's certificate).  The admin API is a
plain-HTTP application on another loopback port.  All of them share one State,
one Recorder and one Scripts object.

The middleware of the services, in order, for every request:
  1. records it (body read here unless it is a multipart upload, whose handler
     records the parts while it streams them);
  2. applies the first matching script (delay, dropped connection, or a reply
     in place of the handler's);
  3. runs the handler and turns malformed input (BadRequest), unknown paths and
     unexpected errors into error envelopes, so no request can stop the server.
"""

import asyncio
import json
import logging
import ssl
import sys
import traceback

from aiohttp import web

from . import envelope as env
from .envelope import BadRequest
from .record import Recorder

# Services whose replies are JSON envelopes, with the key of their result code.
ENVELOPE_KEY = {"sso": "ret", "account": "code", "enterprise": "code",
                "api": "code", "ads": "code"}

MAX_BODY = 4 << 30
# How long a held call waits for the scripts to be cleared at most.
HOLD_LIMIT_S = 120.0

log = logging.getLogger("localcloud")


def is_multipart(request):
    return env.media_type(request) == "multipart/form-data"


def error_response(service, status, msg):
    key = ENVELOPE_KEY.get(service)
    if key is None:
        return web.Response(status=status, text=msg + "\n", content_type="text/plain")
    body = env.envelope(key, status, msg, None, with_data=(key != "ret"))
    return web.json_response(body, status=status, dumps=env.compact_json)


def scripted_response(script, service):
    if script.body is not None or (script.status and script.code is None):
        response = web.Response(status=script.status or 200, body=(script.body or "").encode("utf-8"),
                                content_type=script.content_type.split(";")[0].strip(),
                                charset="utf-8", headers=script.headers)
        if script.chunked:
            response.enable_chunked_encoding()
        return response
    key = script.key or ENVELOPE_KEY.get(service, "code")
    if key == "both":
        body = {"ret": script.code, "code": script.code, "msg": script.msg, "data": script.data}
    else:
        body = {key: script.code, "msg": script.msg, "data": script.data}
    return web.json_response(body, status=script.status or 200, dumps=env.compact_json)


@web.middleware
async def service_middleware(request, handler):
    app = request.app
    service = app["service"]
    entry = app["recorder"].add(request, service)
    request["record"] = entry
    response = None
    try:
        if not is_multipart(request):
            Recorder.set_body(entry, await request.read())
        released = app["scripts"].released
        script = app["scripts"].take(service, request.method, entry["path"])
        if script is not None:
            entry["scripted"] = True
            if script.hold:
                try:
                    await asyncio.wait_for(released.wait(), script.delay or HOLD_LIMIT_S)
                except asyncio.TimeoutError:
                    pass
            elif script.delay > 0:
                await asyncio.sleep(script.delay)
            if script.drop:
                # Abort the connection; the response below is never written
                # (aiohttp sees the closed transport and drops it quietly).
                entry["status"] = "dropped"
                request.transport.abort()
                return web.Response(status=204)
            if not script.passes_through:
                response = scripted_response(script, service)
        if response is None:
            response = await handler(request)
    except BadRequest as exc:
        response = error_response(service, exc.status, exc.msg)
    except web.HTTPException as exc:
        if exc.status < 400:   # redirects of the web pages
            entry["status"] = exc.status
            raise
        response = error_response(service, exc.status, exc.reason)
    except (ConnectionResetError, asyncio.CancelledError):
        raise
    except Exception as exc:  # a fault of ours: answer 500, keep serving
        traceback.print_exc(file=sys.stderr)
        response = error_response(service, 500, "internal error: %s" % exc)
    entry["status"] = response.status
    return response


def make_service_app(name, shared):
    app = web.Application(middlewares=[service_middleware], client_max_size=MAX_BODY)
    app["service"] = name
    app["state"] = shared["state"]
    app["recorder"] = shared["recorder"]
    app["scripts"] = shared["scripts"]
    return app


def server_ssl_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx


async def start_listener(app, bind, ssl_context=None):
    runner = web.AppRunner(app, handle_signals=False, access_log=None)
    await runner.setup()
    listener = app.get("listener")
    if listener is not None:
        # A service that stops and restarts its own listener (push.py).
        return runner, await listener.start(runner, bind, ssl_context)
    site = web.TCPSite(runner, bind, 0, ssl_context=ssl_context, shutdown_timeout=0.5)
    await site.start()
    port = runner.addresses[0][1]
    return runner, port


def state_of(request):
    return request.app["state"]


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
