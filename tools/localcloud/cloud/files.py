"""The foreign document and picture store ("files" host).

Download addresses carry an unguessable key and need no credential, so the
client must not send its token or application key here; the request record
shows whether it did.  Files are served from disk with range support."""

from aiohttp import web

from . import images


def setup(app):
    app.router.add_get("/d/{key}/{name}", download)
    app.router.add_get("/avatar/{name}", avatar)


# A whole small file is answered from one read on the loop.  The file
# response (what a range or a conditional request gets) takes a worker
# thread for each of its stat, open, seek, read and close, since TLS rules out
# sendfile: a millisecond or more for a document of a few pages, where a file
# host answers it at once.
SMALL_FILE_BYTES = 1 << 20
RANGE_HEADERS = ("Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since",
                 "If-Unmodified-Since")


async def download(request):
    state = request.app["state"]
    blob = state.blobs.get(request.match_info["key"])
    if blob is None:
        raise web.HTTPNotFound()
    if blob["size"] <= SMALL_FILE_BYTES and not any(h in request.headers for h in RANGE_HEADERS):
        with open(blob["path"], "rb") as f:
            body = f.read(SMALL_FILE_BYTES + 1)
        if len(body) == blob["size"]:
            return web.Response(body=body, headers={"Content-Type": blob["contentType"],
                                                    "Accept-Ranges": "bytes"})
    return web.FileResponse(blob["path"], chunk_size=1 << 18,
                            headers={"Content-Type": blob["contentType"]})


async def avatar(request):
    name = request.match_info["name"]
    return web.Response(body=images.portrait(seed=sum(name.encode("utf-8"))),
                        content_type="image/png")
