#!/usr/bin/python3
"""The python3-websockets peer of bench_push: one run of the same work as our
push client's, on the local cloud's push service.

    push_peer.py PORT CA SIGNIN HEARTBEAT BURST WINDOW SEQUENTIAL RECONNECTS

SIGNIN and HEARTBEAT are the message texts with "@STAMP@" and "@TRACK@"
where the timestamp and the request number go.  Signs in, sends BURST
heartbeats with at most WINDOW unanswered, then SEQUENTIAL one at a time,
then connects and signs in RECONNECTS times; prints one line
"<messages/s> <p50 us> <p99 us> <messages/s one at a time> <median reconnect ms>
<CPU us per heartbeat>".
"""

import asyncio
import ssl
import statistics
import sys
import time

import websockets

HOST = "push.zarix.test"


class Texts:
    def __init__(self, sign_in, heartbeat):
        self.sign_in = sign_in
        self.heartbeat = heartbeat
        self.track = 100000

    def fill(self, form):
        self.track += 1
        stamp = str(int(time.time() * 1000))
        return form.replace("@STAMP@", stamp).replace("@TRACK@", str(self.track))


def answered(text):
    return text.startswith('{"action":2,"code":0') and '"data":true' in text


async def connect(port, ctx, texts):
    ws = await websockets.connect("wss://%s:%d/iot" % (HOST, port), ssl=ctx, host="127.0.0.1", port=port,
                                  server_hostname=HOST, compression=None, max_size=16 << 20,
                                  ping_interval=None)
    await ws.send(texts.fill(texts.sign_in))
    reply = await ws.recv()
    if '"data":true' not in reply:
        raise SystemExit("sign-in refused: %r" % reply)
    return ws


async def run(port, ctx, texts, burst, window, sequential, reconnects):
    ws = await connect(port, ctx, texts)
    sent = done = 0
    cpu0 = time.process_time()
    start = time.monotonic()
    while done < burst:
        if sent < burst and sent - done < window:
            await ws.send(texts.fill(texts.heartbeat))
            sent += 1
        else:
            if not answered(await ws.recv()):
                raise SystemExit("a heartbeat was refused")
            done += 1
    rate = burst / (time.monotonic() - start)
    rtt = []
    sequential_start = time.monotonic()
    for _ in range(sequential):
        t0 = time.monotonic()
        await ws.send(texts.fill(texts.heartbeat))
        if not answered(await ws.recv()):
            raise SystemExit("a heartbeat was refused")
        rtt.append((time.monotonic() - t0) * 1e6)
    sequential_rate = sequential / (time.monotonic() - sequential_start)
    cpu = (time.process_time() - cpu0) * 1e6 / (burst + sequential)
    times = []
    for _ in range(reconnects):
        await ws.close()
        t0 = time.monotonic()
        ws = await connect(port, ctx, texts)
        times.append((time.monotonic() - t0) * 1000)
    await ws.close()
    rtt.sort()
    p50 = rtt[len(rtt) * 50 // 100]
    p99 = rtt[min(len(rtt) - 1, len(rtt) * 99 // 100)]
    print("%.3f %.3f %.3f %.3f %.3f %.3f" % (rate, p50, p99, sequential_rate, statistics.median(times), cpu),
          flush=True)


def main():
    port, ca, sign_in, heartbeat, burst, window, sequential, reconnects = sys.argv[1:9]
    ctx = ssl.create_default_context(cafile=ca)
    asyncio.run(run(int(port), ctx, Texts(sign_in, heartbeat), int(burst), int(window), int(sequential),
                    int(reconnects)))


if __name__ == "__main__":
    main()
