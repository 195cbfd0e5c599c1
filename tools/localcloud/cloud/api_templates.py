"""Cloud API: the user's templates: margins ("/printMargin"), watermarks
("/printWatermark"), page numbers, headers and footers ("/printPageNum",
"/printPageHeader", "/printPageFooter").

Adds and updates take form text (the add without "id", the update with it);
deletes and name checks answer a bool "data" (delete: true when deleted;
check: true when the name is taken by another template of the same kind).
Names are unique per user and kind (per watermark type for watermarks); an
add or update with a taken name is refused with NAME_TAKEN.
"""

from . import envelope as env
from .api_common import not_found, user
from .envelope import BadRequest

NAME_TAKEN = 30001

MARGIN = {"id": int, "marginName": str, "marginTop": float, "marginLeft": float,
          "marginRight": float, "marginBottom": float}
WATERMARK = {"id": int, "watermarkName": str, "watermarkType": str, "text": str,
             "textFont": str, "textFontSize": int, "textFontColor": str, "docId": str,
             "imageUrl": str, "imageSize": int, "transparency": int, "direction": int,
             "tiling": str, "userId": int}
PAGENUM = {"id": int, "pageNumName": str, "pageHeaderName": str, "pageFooterName": str,
           "style": str, "font": str, "fontSize": int, "fontColor": str, "startPage": int,
           "scopeStart": int, "scopeEnd": int, "position": str, "marginTop": float,
           "marginLeft": float, "marginRight": float, "marginBottom": float, "userId": int,
           "textLeft": str, "textCenter": str, "textRight": str}


class Kind:
    def __init__(self, store, group, noun, schema, name_key, id_key, check_path, list_query=None):
        self.store = store            # key of state.templates
        self.group = group            # path group
        self.noun = noun              # "PrintMargin", "PrintWatermark", ...
        self.schema = schema
        self.name_key = name_key      # the name of a template of this kind
        self.id_key = id_key          # the id key of the name check
        self.check_path = check_path
        self.list_query = list_query  # query key filtering the list


KINDS = [
    Kind("margin", "/printMargin", "PrintMargin", MARGIN, "marginName", "marginId",
         "checkMarginName"),
    Kind("watermark", "/printWatermark", "PrintWatermark", WATERMARK, "watermarkName",
         "watermarkId", "checkWatermarkName", list_query="watermarkType"),
    Kind("pagenum", "/printPageNum", "PrintPageNum", PAGENUM, "pageNumName", "pageNumId",
         "checkPageNumName"),
    Kind("pageheader", "/printPageHeader", "PrintPageHeader", PAGENUM, "pageHeaderName",
         "pageHeaderId", "checkPageHeaderName"),
    Kind("pagefooter", "/printPageFooter", "PrintPageFooter", PAGENUM, "pageFooterName",
         "pageFooterId", "checkPageFooterName"),
]


def setup(app):
    r = app.router
    for kind in KINDS:
        g, n = kind.group, kind.noun
        r.add_get("%s/find%sList" % (g, n), handler(list_templates, kind))
        r.add_get("%s/find%s/{id}" % (g, n), handler(get_template, kind))
        r.add_delete("%s/delete%s/{id}" % (g, n), handler(delete_template, kind))
        r.add_post("%s/add%s" % (g, n), handler(add_template, kind))
        r.add_put("%s/update%s" % (g, n), handler(update_template, kind))
        r.add_post("%s/%s" % (g, kind.check_path), handler(check_name, kind))


def handler(fn, kind):
    async def run(request):
        return await fn(request, kind)
    return run


def mine(request, kind):
    uid = user(request)["userId"]
    return {i: t for i, t in request.app["state"].templates[kind.store].items() if t["userId"] == uid}


def view(kind, t):
    out = dict(t)
    if "userId" not in kind.schema:
        out.pop("userId")
    return out


def name_taken(request, kind, name, template_id, wm_type=None):
    for t in mine(request, kind).values():
        if t["id"] == template_id or t[kind.name_key] != name:
            continue
        if wm_type is not None and t.get("watermarkType") != wm_type:
            continue
        return True
    return False


async def list_templates(request, kind):
    items = sorted(mine(request, kind).values(), key=lambda t: t["id"])
    if kind.list_query:
        wanted = env.query(request).get(kind.list_query)
        if wanted:
            items = [t for t in items if t.get(kind.list_query) == wanted]
    return env.ok([view(kind, t) for t in items])


async def get_template(request, kind):
    t = mine(request, kind).get(env.path_id(request))
    if t is None:
        return not_found("template")
    return env.ok(view(kind, t))


async def delete_template(request, kind):
    state = request.app["state"]
    tid = env.path_id(request)
    await env.form_body(request)
    if tid not in mine(request, kind):
        return env.fail(env.NOT_FOUND, "template does not exist", False)
    del state.templates[kind.store][tid]
    return env.ok(True)


async def template_form(request, kind):
    form = await env.form_body(request)
    if not form:
        raise BadRequest("empty template form")
    return env.coerce(form, kind.schema)


async def add_template(request, kind):
    state = request.app["state"]
    fields = await template_form(request, kind)
    name = fields.get(kind.name_key, "")
    if not name:
        raise BadRequest("%s is required" % kind.name_key)
    if kind.store == "watermark" and fields.get("watermarkType") not in ("text", "image"):
        raise BadRequest("watermarkType must be text or image")
    if name_taken(request, kind, name, 0, fields.get("watermarkType") if kind.store == "watermark" else None):
        return env.fail(NAME_TAKEN, "The name is already in use")
    tid = state.next_id("template")
    template = {k: env.default_of(v) for k, v in kind.schema.items()}
    template.update(fields)
    template["id"] = tid
    template["userId"] = user(request)["userId"]
    state.templates[kind.store][tid] = template
    return env.ok()


async def update_template(request, kind):
    fields = await template_form(request, kind)
    tid = fields.get("id", 0)
    if tid <= 0:
        raise BadRequest("id is required")
    template = mine(request, kind).get(tid)
    if template is None:
        return not_found("template")
    name = fields.get(kind.name_key, template[kind.name_key])
    if not name:
        raise BadRequest("%s is required" % kind.name_key)
    wm_type = fields.get("watermarkType", template.get("watermarkType")) if kind.store == "watermark" else None
    if name_taken(request, kind, name, tid, wm_type):
        return env.fail(NAME_TAKEN, "The name is already in use")
    fields.pop("userId", None)
    template.update(fields)
    return env.ok()


async def check_name(request, kind):
    form = await env.form_body(request)
    name = form.get(kind.name_key)
    if name is None:
        raise BadRequest("%s is required" % kind.name_key)
    tid = env.to_int(form[kind.id_key], kind.id_key) if kind.id_key in form else 0
    wm_type = form.get("watermarkType") if kind.store == "watermark" else None
    return env.ok(name_taken(request, kind, name, tid, wm_type))
