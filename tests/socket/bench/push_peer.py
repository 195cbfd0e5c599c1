#!/usr/bin/python3
"""The peer of bench_push: a push client written with python3-websockets that
signs in to the local cloud's push service like ours does.

    push_peer.py recv PORT CA TOKEN USERID COMPUTERNO
        signs in, prints "ready", then reads pushes until it has as many as
        the number on its standard input; prints one JSON line with the
        CLOCK_MONOTONIC arrival time of each (ns) and exits
    push_peer.py connect PORT CA TOKEN USERID COMPUTERNO ROUNDS
        connects and signs in ROUNDS times; prints the median time in ms
"""

import asyncio
import json
import ssl
import statistics
import sys
import time

import websockets

HOST = "push.zarix.test"


def sign_in_text(token, user_id, computer_no, track_id):
    return json.dumps({"action": 1, "code": 0, "type": "request", "timestamp": str(int(time.time() * 1000)),
                       "trackId": str(track_id),
                       "data": {"userId": user_id, "computerNo": computer_no, "token": token,
                                "useType": "client", "companyId": ""}}, separators=(",", ":")) + "\n"


async def connect(port, ctx, token, user_id, computer_no):
    ws = await websockets.connect("wss://%s:%d/iot" % (HOST, port), ssl=ctx, host="127.0.0.1", port=port,
                                  server_hostname=HOST, compression=None, max_size=16 << 20)
    await ws.send(sign_in_text(token, user_id, computer_no, 2))
    reply = json.loads(await ws.recv())
    if reply.get("action") != 1 or reply.get("code") != 0 or reply.get("data") is not True:
        raise SystemExit("sign-in refused: %r" % reply)
    return ws


async def recv(port, ctx, token, user_id, computer_no):
    ws = await connect(port, ctx, token, user_id, computer_no)
    print("ready", flush=True)
    count = int(await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline))
    arrivals = []
    while len(arrivals) < count:
        message = json.loads(await ws.recv())
        if message.get("action") == 6 and message.get("code") == 0 and message["data"].get("printNo"):
            arrivals.append(time.monotonic_ns())
    await ws.close()
    print(json.dumps(arrivals), flush=True)


async def reconnect(port, ctx, token, user_id, computer_no, rounds):
    times = []
    for _ in range(rounds):
        start = time.monotonic()
        ws = await connect(port, ctx, token, user_id, computer_no)
        times.append((time.monotonic() - start) * 1000)
        await ws.close()
    print("%.3f" % statistics.median(times), flush=True)


def main():
    mode, port, ca, token, user_id, computer_no = sys.argv[1:7]
    ctx = ssl.create_default_context(cafile=ca)
    if mode == "recv":
        asyncio.run(recv(int(port), ctx, token, user_id, computer_no))
    else:
        asyncio.run(reconnect(int(port), ctx, token, user_id, computer_no, int(sys.argv[7])))


if __name__ == "__main__":
    main()
