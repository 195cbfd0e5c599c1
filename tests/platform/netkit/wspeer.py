#!/usr/bin/python3
"""WebSocket peers for the network kit's tests, all on 127.0.0.1.

Started by the tests with --certdir naming a folder that holds server.pem /
server.key (a certificate for localhost and 127.0.0.1) and badhost.pem /
badhost.key (a certificate for another name).  Prints one line
"READY name=port ..." once every server listens, then serves until its
standard input closes (the test ended) or it is killed.

Servers:
  ws_tls, ws_plain, ws_badhost   python3-websockets (TLS, plain, wrong name)
  aio_tls                        aiohttp (TLS)
  raw_tls                        hand-written replies to the opening request

Paths of the websockets servers: "/status200" and "/status401" refuse the
upgrade; every other path echoes messages back, except text messages that
start with "cmd:", which are commands (see handle_command).
"""

import argparse
import asyncio
import base64
import hashlib
import json
import os
import ssl
import sys
from http import HTTPStatus

import websockets
import websockets.legacy.server
from aiohttp import web

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_SIZE = 32 * 1024 * 1024

# The close code of the most recently ended websockets connection, so that a
# test can check what our client put into its close frame, and the
# connections still open.
last_close = {"code": None}
open_connections = set()


def accept_for(key):
    return base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()


async def process_request(path, headers):
    if path == "/status200":
        return HTTPStatus.OK, [("Content-Type", "text/plain")], b"no websocket here\n"
    if path == "/status401":
        return HTTPStatus.UNAUTHORIZED, [("WWW-Authenticate", "Bearer")], b"denied\n"
    return None


async def handle_command(ws, text):
    parts = text.split(":", 2)
    cmd = parts[1]
    arg = parts[2] if len(parts) > 2 else ""
    if cmd == "headers":
        await ws.send(json.dumps({"path": ws.path, "headers": [[k, v] for k, v in ws.request_headers.raw_items()]}))
    elif cmd == "ping":
        pong = await ws.ping(arg.encode())
        await asyncio.wait_for(pong, 5)
        await ws.send("pong ok")
    elif cmd == "frag":
        await ws.send(iter(["part1", "-part2", "-part3"]))
    elif cmd == "fragbin":
        await ws.send(iter([b"\x00\x01", b"", b"\x02\x03"]))
    elif cmd == "big":
        n = int(arg)
        await ws.send(bytes(i % 251 for i in range(n)))
    elif cmd == "close":
        await ws.close(int(arg), "bye")
    elif cmd == "vanish":
        ws.transport.abort()
    elif cmd == "raw":
        ws.transport.write(bytes.fromhex(arg))
    elif cmd == "lastclose":
        # Let the connections that are ending finish first (2 s at most).
        for _ in range(200):
            if open_connections == {ws}:
                break
            await asyncio.sleep(0.01)
        await ws.send(str(last_close["code"]))
    elif cmd == "two":
        await ws.send("one")
        await ws.send("two")
    else:
        await ws.send("unknown command")


async def ws_handler(ws, path):
    open_connections.add(ws)
    try:
        async for message in ws:
            if isinstance(message, str) and message.startswith("cmd:"):
                await handle_command(ws, message)
            else:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    finally:
        await ws.wait_closed()
        last_close["code"] = ws.close_code
        open_connections.discard(ws)


async def aio_setcookie(request):
    resp = web.Response(text="cookie set")
    resp.headers.add("Set-Cookie", "sid=abc123; Path=/")
    resp.headers.add("Set-Cookie", "other=zzz; Path=/elsewhere")
    return resp


async def aio_ws(request):
    ws = web.WebSocketResponse(max_msg_size=MAX_SIZE, autoping=True)
    await ws.prepare(request)
    if request.path == "/cookieiot":
        await ws.send_str(request.headers.get("Cookie", ""))
    async for msg in ws:
        if msg.type == web.WSMsgType.TEXT:
            if msg.data.startswith("cmd:close:"):
                await ws.close(code=int(msg.data.split(":")[2]), message=b"bye")
            else:
                await ws.send_str(msg.data)
        elif msg.type == web.WSMsgType.BINARY:
            await ws.send_bytes(msg.data)
    return ws


async def raw_handler(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        writer.close()
        return
    lines = head.decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    key = headers.get("sec-websocket-key", "")
    if path == "/silent":
        await reader.read()  # never answer; wait until the client leaves
        writer.close()
        return
    reply = ["HTTP/1.1 101 Switching Protocols"]
    if path == "/badaccept":
        reply += ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept_for(key + "x")]
    elif path == "/extension":
        reply += ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept_for(key),
                  "Sec-WebSocket-Extensions: permessage-deflate"]
    elif path == "/noupgrade":
        reply += ["Sec-WebSocket-Accept: " + accept_for(key)]
    elif path == "/withframe":
        # A valid acceptance with a first text frame in the same write.
        reply += ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept_for(key)]
        writer.write(("\r\n".join(reply) + "\r\n\r\n").encode() + b"\x81\x05early")
        await writer.drain()
        await reader.read()
        writer.close()
        return
    elif path == "/masks":
        # Answers every client frame with a text frame naming its masking
        # key ("unmasked" for a frame without one).
        reply += ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept_for(key)]
        writer.write(("\r\n".join(reply) + "\r\n\r\n").encode())
        try:
            while True:
                b0, b1 = await reader.readexactly(2)
                length = b1 & 0x7F
                if length == 126:
                    length = int.from_bytes(await reader.readexactly(2), "big")
                elif length == 127:
                    length = int.from_bytes(await reader.readexactly(8), "big")
                mask = await reader.readexactly(4) if b1 & 0x80 else None
                await reader.readexactly(length)
                if b0 & 0x0F == 0x8:
                    break
                text = mask.hex().encode() if mask else b"unmasked"
                writer.write(bytes([0x81, len(text)]) + text)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        writer.close()
        return
    else:
        reply = ["HTTP/1.1 404 Not Found", "Content-Length: 0"]
    writer.write(("\r\n".join(reply) + "\r\n\r\n").encode())
    await writer.drain()
    await reader.read()
    writer.close()


def tls_context(certdir, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(certdir, name + ".pem"), os.path.join(certdir, name + ".key"))
    return ctx


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certdir", required=True)
    args = parser.parse_args()
    good = tls_context(args.certdir, "server")
    bad = tls_context(args.certdir, "badhost")

    ports = {}
    common = dict(process_request=process_request, max_size=MAX_SIZE, ping_interval=None)
    for name, ctx in (("ws_tls", good), ("ws_plain", None), ("ws_badhost", bad)):
        server = await websockets.serve(ws_handler, "127.0.0.1", 0, ssl=ctx, **common)
        ports[name] = server.sockets[0].getsockname()[1]

    app = web.Application()
    app.router.add_get("/setcookie", aio_setcookie)
    app.router.add_get("/iot", aio_ws)
    app.router.add_get("/cookieiot", aio_ws)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=good)
    await site.start()
    ports["aio_tls"] = site._server.sockets[0].getsockname()[1]

    raw = await asyncio.start_server(raw_handler, "127.0.0.1", 0, ssl=good)
    ports["raw_tls"] = raw.sockets[0].getsockname()[1]

    print("READY " + " ".join(f"{k}={v}" for k, v in ports.items()), flush=True)
    # Serve until the test closes our standard input.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
