"""An HTTP CONNECT proxy on 127.0.0.1 that reaches the local cloud's host
names, for a browser that cannot map host names itself.

    connect_proxy.py HOST:443:127.0.0.1:PORT ...

Each argument maps a host and port to an address (libcurl's CONNECT_TO
form).  Tunnels go only to mapped hosts; anything else is refused with 403.
The listening port is printed as "port N" once the proxy accepts.
"""

import asyncio
import sys


def parse_map(args):
    out = {}
    for a in args:
        host, port, to_host, to_port = a.split(":")
        out[(host, int(port))] = (to_host, int(to_port))
    return out


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def handle(reader, writer, mapping):
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        method, target, _ = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
        host, _, port = target.rpartition(":")
        dest = mapping.get((host, int(port))) if method == "CONNECT" and port.isdigit() else None
        if dest is None:
            writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            writer.close()
            return
        up_reader, up_writer = await asyncio.open_connection(*dest)
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await writer.drain()
        await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))
    except (OSError, ValueError, asyncio.IncompleteReadError, asyncio.TimeoutError,
            asyncio.LimitOverrunError):
        writer.close()


async def main():
    mapping = parse_map(sys.argv[1:])
    server = await asyncio.start_server(lambda r, w: handle(r, w, mapping), "127.0.0.1", 0)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
