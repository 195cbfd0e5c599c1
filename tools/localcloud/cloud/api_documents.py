"""Cloud API: uploads for conversion ("/printDocConvert"), the conversion
state, download addresses, the QR-code poster and the picture upload
("/common/upload").

Uploads are multipart forms.  The file part is streamed to the state folder
while its MD5 is computed; the "md5" part must equal it (else HTTP 400), which
is how the service refuses a damaged upload.  The record of the request lists
the parts (name, file name, size, MD5, and the value of small text parts).

Conversion: an upload that is a PDF is served as it came; any other file
(an office document, a picture, a text) is "converted" into a generated PDF
that names it, so that what the client downloads is always a PDF.  Its state
is 1 (converting) until the configured conversion delay has passed, then the
configured end state (6 done, 4 or 5 failed).  A conversion rule (setting
"convertRules") gives documents whose file name holds its text a state and
delay of their own, e.g. one file of a batch that fails while the others
convert.  Downloads are served by the foreign "files" host from an address
that carries an unguessable key and needs no credential.
"""

import hashlib
import os
import re
import time
import urllib.parse

from aiohttp import web
from aiohttp.http_exceptions import HttpProcessingError

from . import envelope as env
from . import images
from .api_common import id_list, not_found, user, visible_printer
from .envelope import BadRequest

TEXT_PART_LIMIT = 4096
ITEM_PART = re.compile(r"^itemList\[(\d{1,4})\]\.(file|md5)$")


def setup(app):
    r = app.router
    r.add_post("/printDocConvert/uploadConvert", upload_convert)
    r.add_post("/printDocConvert/batchUploadConvert", batch_upload_convert)
    r.add_post("/printDocConvert/equipmentQrCodePoster", qr_code_poster)
    r.add_get("/printDocConvert/getPrintDocConvert/{id}", get_convert)
    r.add_post("/printDocConvert/batchGetPrintDocConvert", batch_get_convert)
    r.add_delete("/printDocConvert/cancelPrintDocConvert/{id}", cancel_convert)
    r.add_get("/printDocConvert/getDownloadURL/{id}", download_url)
    r.add_get("/printEquipment/getQrCodePoster/{id}", download_poster)
    r.add_post("/common/upload", common_upload)


async def read_parts(request):
    """Streams a multipart body: file parts into blobs, text parts into
    values.  Returns {name: {"text": str} or {"key", "fileName", "size", "md5"}}."""
    state = request.app["state"]
    if env.media_type(request) != "multipart/form-data":
        raise BadRequest("Content-Type must be multipart/form-data", 415)
    record = request["record"]
    record["parts"] = []
    parts = {}
    try:
        reader = await request.multipart()
        async for part in reader:
            if part.name is None:
                raise BadRequest("a part without a name")
            if part.name in parts:
                raise BadRequest("part %s given twice" % part.name)
            if part.filename is not None:
                key, path = state.new_blob()
                md5 = hashlib.md5()
                size = 0
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                with os.fdopen(fd, "wb") as out:
                    while True:
                        chunk = await part.read_chunk(1 << 20)
                        if not chunk:
                            break
                        out.write(chunk)
                        md5.update(chunk)
                        size += len(chunk)
                name = os.path.basename(part.filename.replace("\\", "/")) or "file"
                ctype = part.headers.get("Content-Type", "application/octet-stream")
                state.register_blob(key, path, name, ctype, size, md5.hexdigest())
                parts[part.name] = {"key": key, "fileName": name, "size": size, "md5": md5.hexdigest()}
                record["parts"].append({"name": part.name, "fileName": part.filename,
                                        "contentType": ctype, "size": size, "md5": md5.hexdigest()})
            else:
                raw = await part.read()
                if len(raw) > TEXT_PART_LIMIT:
                    raise BadRequest("text part %s too long" % part.name)
                try:
                    text = raw.decode("utf-8")
                except UnicodeDecodeError:
                    raise BadRequest("text part %s is not UTF-8" % part.name) from None
                parts[part.name] = {"text": text}
                record["parts"].append({"name": part.name, "size": len(raw), "value": text})
    except (ValueError, AssertionError, HttpProcessingError) as exc:  # malformed framing
        raise BadRequest("malformed multipart body: %s" % exc) from None
    return parts


def checked_file(parts, file_name, md5_name):
    file_part = parts.get(file_name)
    if not file_part or "key" not in file_part:
        raise BadRequest("missing file part %s" % file_name)
    md5_part = parts.get(md5_name)
    if not md5_part or "text" not in md5_part:
        raise BadRequest("missing part %s" % md5_name)
    if md5_part["text"].strip().lower() != file_part["md5"]:
        raise BadRequest("md5 does not match the file")
    if file_part["size"] == 0:
        raise BadRequest("empty file")
    return file_part


def converted_key(state, key, name):
    """The blob a document is served from: the upload itself when it is a PDF,
    else a generated PDF that stands for its conversion."""
    blob = state.blobs[key]
    with open(blob["path"], "rb") as f:
        head = f.read(1024)
    if head.startswith(b"%PDF"):
        return key
    stem = os.path.splitext(name)[0] or "document"
    return state.store_blob(images.pdf("Converted from %s" % name), file_name=stem + ".pdf",
                            content_type="application/pdf")


def apply_convert_rules(state, doc):
    """The first conversion rule whose text the file name holds sets the
    document's end state and delay."""
    for rule in state.config.convert_rules:
        if not isinstance(rule, dict) or not isinstance(rule.get("match"), str):
            continue
        if rule["match"] and rule["match"] in doc["fileName"]:
            if isinstance(rule.get("status"), int):
                doc["_endStatus"] = rule["status"]
            delay = rule.get("delay")
            if isinstance(delay, (int, float)) and not isinstance(delay, bool) and delay >= 0:
                doc["_readyAt"] = time.time() + delay
            return


def add_uploaded(state, request, file_part, name):
    state.blobs[file_part["key"]]["fileName"] = name
    doc = state.add_document(user(request), converted_key(state, file_part["key"], name), name)
    apply_convert_rules(state, doc)
    return doc


async def upload_convert(request):
    state = request.app["state"]
    parts = await read_parts(request)
    file_part = checked_file(parts, "file", "md5")
    name = file_part["fileName"]
    if "fileName" in parts and "text" in parts["fileName"]:
        # The client writes "&" in this name as "%26".
        name = os.path.basename(urllib.parse.unquote(parts["fileName"]["text"])) or name
    doc = add_uploaded(state, request, file_part, name)
    return env.ok(state.print_file_data(doc))


async def batch_upload_convert(request):
    state = request.app["state"]
    parts = await read_parts(request)
    indexes = set()
    for name in parts:
        m = ITEM_PART.match(name)
        if not m:
            raise BadRequest("unexpected part %s" % name)
        indexes.add(int(m.group(1)))
    if not indexes or sorted(indexes) != list(range(len(indexes))):
        raise BadRequest("itemList parts must be numbered from 0 without gaps")
    files = [checked_file(parts, "itemList[%d].file" % i, "itemList[%d].md5" % i)
             for i in sorted(indexes)]
    docs = [add_uploaded(state, request, f, f["fileName"]) for f in files]
    return env.ok([state.print_file_data(d) for d in docs])


async def qr_code_poster(request):
    state = request.app["state"]
    form = await env.form_body(request)
    if "equipmentId" not in form:
        raise BadRequest("missing equipmentId")
    printer = visible_printer(request, env.to_int(form["equipmentId"], "equipmentId"))
    if printer is None:
        return not_found()
    name = "poster-%d.pdf" % printer["id"]
    key = state.store_blob(images.pdf("Scan to print on %s" % printer["equipmentAlias"]),
                           file_name=name, content_type="application/pdf")
    doc = state.add_document(user(request), key, name, pages=1)
    return env.ok(state.print_file_data(doc))


def own_doc(request, ident):
    """A document of the caller, or one that a job sends to a printer the
    caller hosts (the host downloads pushed jobs)."""
    state = request.app["state"]
    doc = state.find_doc(ident)
    if doc is None:
        return None
    me = user(request)
    if doc["_userId"] == me["userId"]:
        return doc
    job = state.jobs.get(doc["printNo"])
    if job and job["equipmentId"]:
        printer = state.printers.get(job["equipmentId"])
        if printer and printer["computerNo"] in state.computers_of(me):
            return doc
    return None


async def get_convert(request):
    state = request.app["state"]
    doc = own_doc(request, request.match_info["id"])
    if doc is None:
        return not_found("document")
    return env.ok(state.print_file_data(doc))


async def batch_get_convert(request):
    state = request.app["state"]
    ids = await id_list(request, "document ids", kind=str)
    docs = [own_doc(request, i) for i in ids]
    return env.ok([state.print_file_data(d) for d in docs if d is not None])


async def cancel_convert(request):
    state = request.app["state"]
    await env.form_body(request)
    doc = own_doc(request, request.match_info["id"])
    if doc is None or doc["_userId"] != user(request)["userId"]:
        return not_found("document")
    doc["_cancelled"] = True
    job = state.jobs.get(doc["printNo"])
    if job:
        job["status"], job["statusDesc"] = "3", "Conversion cancelled"
    return env.ok()


async def download_url(request):
    state = request.app["state"]
    doc = own_doc(request, request.match_info["id"])
    if doc is None:
        return not_found("document")
    if state.doc_status(doc) != 6:
        return env.fail(env.NOT_FOUND, "document is not converted")
    blob = state.blobs[doc["_key"]]
    return env.ok({"downloadURL": state.download_url(doc["_key"]),
                   "fileName": doc["fileName"], "size": blob["size"]})


async def download_poster(request):
    printer = visible_printer(request, env.path_id(request))
    if printer is None:
        return not_found()
    # The poster is a picture, as the client's poster printing expects.
    return web.Response(body=images.png(120, 170, seed=printer["id"]), content_type="image/png")


async def common_upload(request):
    state = request.app["state"]
    parts = await read_parts(request)
    file_part = checked_file(parts, "file", "md5")
    doc_id = "U%d" % state.next_id("upload")
    return env.ok({"docId": doc_id, "url": state.download_url(file_part["key"]),
                   "fileName": file_part["fileName"], "size": file_part["size"]})
