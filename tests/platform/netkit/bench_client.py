#!/usr/bin/python3
"""python3-websockets' client side of bench_netkit: echoes N small messages
one after the other through a WebSocket server and prints
"p50_us=<n> p99_us=<n> msgs_per_s=<n>"."""

import argparse
import asyncio
import ssl
import time

import websockets


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--cafile", required=True)
    parser.add_argument("--count", type=int, default=10000)
    args = parser.parse_args()
    ctx = ssl.create_default_context(cafile=args.cafile)
    async with websockets.connect(args.url, ssl=ctx, compression=None, ping_interval=None) as ws:
        samples = []
        start = time.perf_counter()
        for i in range(args.count):
            message = f"{{\"action\":2,\"trackId\":\"{i}\"}}\n"
            t0 = time.perf_counter()
            await ws.send(message)
            reply = await ws.recv()
            samples.append(time.perf_counter() - t0)
            if reply != message:
                raise SystemExit("echo differs")
        total = time.perf_counter() - start
    samples.sort()
    p50 = samples[len(samples) // 2] * 1e6
    p99 = samples[min(len(samples) - 1, len(samples) * 99 // 100)] * 1e6
    print(f"p50_us={p50:.1f} p99_us={p99:.1f} msgs_per_s={args.count / total:.1f} total_s={total:.4f}", flush=True)


if __name__ == "__main__":
    asyncio.run(main())
