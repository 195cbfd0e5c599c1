"""The foreign document and picture store ("files" host).

Download addresses carry an unguessable key and need no credential, so the
client must not send its token or application key here; the request record
shows whether it did.  Files are served from disk with range support."""

from aiohttp import web

from . import images


def setup(app):
    app.router.add_get("/d/{key}/{name}", download)
    app.router.add_get("/avatar/{name}", avatar)


async def download(request):
    state = request.app["state"]
    blob = state.blobs.get(request.match_info["key"])
    if blob is None:
        raise web.HTTPNotFound()
    return web.FileResponse(blob["path"], chunk_size=1 << 18,
                            headers={"Content-Type": blob["contentType"]})


async def avatar(request):
    name = request.match_info["name"]
    return web.Response(body=images.portrait(seed=sum(name.encode("utf-8"))),
                        content_type="image/png")
