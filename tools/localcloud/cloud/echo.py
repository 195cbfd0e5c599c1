"""WebSocket echo host for transport tests.

  /echo         echoes every text and binary message; a text message "close"
                makes the server close with code 1000
  /status/{n}   answers the upgrade request with plain HTTP status n (a
                refused upgrade)

Open sockets are closed with a close frame when the server stops.
"""

import weakref

from aiohttp import WSMsgType, WSCloseCode, web

MAX_MESSAGE = 64 << 20


def setup(app):
    app["websockets"] = weakref.WeakSet()
    app.router.add_get("/echo", echo)
    app.router.add_get("/status/{code}", status)
    app.on_shutdown.append(close_all)


async def close_all(app):
    for ws in set(app["websockets"]):
        await ws.close(code=WSCloseCode.GOING_AWAY, message=b"server stopping")


async def echo(request):
    ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, autoping=True)
    await ws.prepare(request)
    request.app["websockets"].add(ws)
    async for msg in ws:
        if msg.type == WSMsgType.TEXT:
            if msg.data == "close":
                await ws.close(code=1000, message=b"bye")
                break
            await ws.send_str(msg.data)
        elif msg.type == WSMsgType.BINARY:
            await ws.send_bytes(msg.data)
        elif msg.type == WSMsgType.ERROR:
            break
    return ws


async def status(request):
    try:
        code = int(request.match_info["code"])
    except ValueError:
        raise web.HTTPBadRequest() from None
    if not 200 <= code <= 599:
        raise web.HTTPBadRequest()
    return web.Response(status=code, text="no upgrade\n")
