"""Small answers in one write: the status line and headers of a response
whose body is known (web.Response) go out together with that body.

aiohttp (3.8) writes a response's headers and its body as two writes, and
over TLS each write is a record and a send of its own: the client wakes up
for the headers and again for the body of every small answer, and each send
on loopback costs the service's one loop the delivery to the client as well.
Here the headers of a web.Response wait for its body's first write in the
same turn of the loop.  Streams, files and WebSocket upgrades write their
headers at once as before; a held answer still has its headers sent at the
end of that turn, or when it drains, so nothing reaches the wire later or in
another order than before.
"""

import asyncio

from aiohttp import http_writer, web_response

_StreamWriter = http_writer.StreamWriter
_Response = web_response.Response


def install():
    """Patches aiohttp; a version without the expected methods is left as
    it is."""
    if getattr(_StreamWriter, "_one_write", False):
        return
    needed = [(_StreamWriter, "_write"), (_StreamWriter, "write_headers"), (_StreamWriter, "drain"),
              (_Response, "_start"), (http_writer, "_serialize_headers")]
    if not all(hasattr(owner, name) for owner, name in needed):
        return
    plain_write = _StreamWriter._write
    plain_write_headers = _StreamWriter.write_headers
    plain_drain = _StreamWriter.drain
    plain_start = _Response._start

    def flush_headers(self):
        held = self.__dict__.pop("_held_headers", None)
        if held is not None:
            plain_write(self, held)

    def flush_at_turn_end(self):
        try:
            flush_headers(self)
        except ConnectionResetError:
            pass  # the client left: the handler's own writes report it

    def _write(self, chunk):
        held = self.__dict__.pop("_held_headers", None)
        plain_write(self, chunk if held is None else held + chunk)

    async def write_headers(self, status_line, headers):
        if not self.__dict__.pop("_hold_headers", False):
            await plain_write_headers(self, status_line, headers)
            return
        if self._on_headers_sent is not None:
            await self._on_headers_sent(headers)
        self._held_headers = http_writer._serialize_headers(status_line, headers)
        asyncio.get_running_loop().call_soon(flush_at_turn_end, self)

    async def drain(self):
        flush_headers(self)
        await plain_drain(self)

    async def start(self, request):
        writer = request._payload_writer
        if writer is not None:
            writer._hold_headers = True
        return await plain_start(self, request)

    _StreamWriter._write = _write
    _StreamWriter.write_headers = write_headers
    _StreamWriter.drain = drain
    _Response._start = start
    _StreamWriter._one_write = True
