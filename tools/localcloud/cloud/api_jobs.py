"""Cloud API: print jobs ("/printDocPrinting").

A job is born with its upload (state "6", not listed); its settings come
with "setting" (form text) or "batchSetting" (JSON); "print"/"batchPrint" put
it in the queue (state "0").  The host computer fetches the jobs waiting for
its printers with "findPrintDocPrintingList?computerNo=": only a computer that
hosts a printer of the caller's account (or enterprise) gets them, any other
computer number is refused with 403.  Without "computerNo" the list is the
caller's own print queue: its jobs that are not printed (status "2").

A job on a printer that charges (priceListId above 0) is put in the queue
only when its pay order is paid or the caller is on the printer's white list.
"""

from . import envelope as env
from .api_common import id_list, not_found, user, visible_printer
from .envelope import BadRequest
from .state import JOB_CLIENT_KEYS, JOB_SCHEMA, SETTING_SCHEMA, now_text

WAITING = ("0", "-1")
PRINTED = ("2",)
NOT_PAID = 60020
NO_REPRINT = 60021


def setup(app):
    r = app.router
    r.add_get("/printDocPrinting/findPrintDocPrintingList", list_jobs)
    r.add_post("/printDocPrinting/setting", set_setting)
    r.add_post("/printDocPrinting/batchSetting", batch_setting)
    r.add_post("/printDocPrinting/print/{printNo}", print_job)
    r.add_put("/printDocPrinting/reprint/{printNo}", reprint_job)
    r.add_post("/printDocPrinting/batchPrint", batch_print)
    r.add_put("/printDocPrinting/cancelPrint/{printNo}", cancel_job)
    r.add_post("/printDocPrinting/batchCancelPrint", batch_cancel)
    r.add_put("/printDocPrinting/topSort/{printNo}", top_job)
    r.add_post("/printDocPrinting/updatePrintStatus/{printNo}", job_status)
    r.add_post("/printDocPrinting/checkWhiteList/{id}", check_white_list)


def view(state, job):
    return state.job_view(job)


def own_job(request, print_no):
    state = request.app["state"]
    job = state.jobs.get(print_no)
    if job is None or job["_userId"] != user(request)["userId"]:
        return None
    return job


def host_may_handle(request, job):
    """The caller hosts the job's printer (may cancel or read the job)."""
    state = request.app["state"]
    printer = state.printers.get(job["equipmentId"])
    return printer is not None and printer["computerNo"] in state.computers_of(user(request))


async def list_jobs(request):
    state = request.app["state"]
    me = user(request)
    q = env.query(request)
    if "computerNo" in q:
        computer = q["computerNo"]
        if not computer:
            raise BadRequest("computerNo is empty")
        if computer not in state.computers_of(me):
            return env.fail(env.FORBIDDEN, "The computer does not belong to this account", [])
        jobs = []
        for job in state.jobs.values():
            printer = state.printers.get(job["equipmentId"])
            if job.get("_listed") and job["status"] in WAITING and printer and printer["computerNo"] == computer:
                jobs.append(job)
    else:
        # The user's print queue: a printed job leaves it (the program drops
        # its row when it prints), so the queue holds what is still to come
        # or failed, not the account's whole history.
        jobs = [
            j
            for j in state.jobs.values()
            if j.get("_listed") and j["_userId"] == me["userId"] and j["status"] not in PRINTED
        ]
    jobs.sort(key=lambda j: (j["sort"], j["printNo"]))
    return env.ok([view(state, j) for j in jobs])


def apply_job_fields(request, job, fields, setting):
    """Takes the client's keys of a job; the printer must be one the caller
    may print on.  Returns an error reply or None."""
    for key in JOB_CLIENT_KEYS:
        if key in fields:
            job[key] = fields[key]
    if setting:
        for key in SETTING_SCHEMA:
            if key in setting and key != "printNo":
                job["setting"][key] = setting[key]
    if job["equipmentId"]:
        printer = visible_printer(request, job["equipmentId"])
        if printer is None:
            return not_found()
        job["equipmentSn"] = printer["equipmentSn"]
        job["equipmentName"] = printer["equipmentName"]
        job["equipmentAlias"] = printer["equipmentAlias"]
        job["computerNo"] = printer["computerNo"]
    job["updateTime"] = now_text()
    job["_listed"] = True
    return None


def parse_setting_form(pairs):
    """A job in query text.  Its nested "setting" record follows its key
    directly ("setting=printNo=P1&marginId=0&..."), so the first nested pair
    is glued to "setting=" and the others stand among the job's own pairs."""
    fields, setting = {}, {}
    for key, value in pairs:
        if key == "setting":
            inner_key, sep, inner_value = value.partition("=")
            if sep:
                setting.setdefault(inner_key, inner_value)
        elif key in JOB_SCHEMA:
            fields.setdefault(key, value)
        elif key in SETTING_SCHEMA:
            setting.setdefault(key, value)
    return env.coerce(fields, JOB_SCHEMA), env.coerce(setting, SETTING_SCHEMA)


async def set_setting(request):
    state = request.app["state"]
    fields, setting = parse_setting_form(await env.form_pairs(request))
    if not fields.get("printNo"):
        raise BadRequest("printNo is required")
    job = own_job(request, fields["printNo"])
    if job is None:
        return not_found("job")
    error = apply_job_fields(request, job, fields, setting)
    return error if error is not None else env.ok(view(state, job))


async def batch_setting(request):
    state = request.app["state"]
    body = await env.json_body(request)
    if not isinstance(body, list) or not body:
        raise BadRequest("body must be a non-empty JSON array of jobs")
    parsed = []
    for item in body:
        if not isinstance(item, dict):
            raise BadRequest("a job must be an object")
        fields = env.coerce(item, JOB_SCHEMA)
        setting = item.get("setting")
        if setting is not None and not isinstance(setting, dict):
            raise BadRequest("setting must be an object")
        if not fields.get("printNo"):
            raise BadRequest("printNo is required")
        parsed.append((fields, env.coerce(setting or {}, SETTING_SCHEMA)))
    jobs = []
    for fields, setting in parsed:
        job = own_job(request, fields["printNo"])
        if job is None:
            return not_found("job %s" % fields["printNo"])
        error = apply_job_fields(request, job, fields, setting)
        if error is not None:
            return error
        jobs.append(job)
    return env.ok([view(state, j) for j in jobs])


def check_printable(request, job):
    """An error reply when the job may not go into the queue, else None."""
    state = request.app["state"]
    if job["status"] not in ("6", "3", "2") and job["status"] not in WAITING:
        return env.fail(env.FORBIDDEN, "job is printing")
    doc = state.docs.get(job["_docId"])
    if doc is None or state.doc_status(doc) != 6:
        return env.fail(env.NOT_FOUND, "document is not converted")
    if not job["equipmentId"]:
        if job["securePrinting"] != "2":
            return env.fail(env.NOT_FOUND, "no printer chosen")
        return None
    printer = visible_printer(request, job["equipmentId"])
    if printer is None:
        return not_found()
    if printer["priceListId"] > 0 and user(request)["userId"] not in printer["_whiteList"]:
        order = state.orders.get(job["orderNo"])
        if order is None or order["orderPayStatus"] != 2:
            return env.fail(NOT_PAID, "Please pay for the order first")
    return None


def enqueue(state, job):
    job["status"], job["statusDesc"] = "0", ""
    job["sort"] = state.next_sort()
    job["printDate"] = now_text()
    job["updateTime"] = job["printDate"]
    job["_listed"] = True


async def print_job(request):
    state = request.app["state"]
    await env.form_body(request)
    job = own_job(request, request.match_info["printNo"])
    if job is None:
        return not_found("job")
    error = check_printable(request, job)
    if error is not None:
        return error
    enqueue(state, job)
    return env.ok()


async def batch_print(request):
    state = request.app["state"]
    numbers = await id_list(request, "print numbers", kind=str)
    if not numbers:
        raise BadRequest("no print numbers")
    jobs = []
    for number in numbers:
        job = own_job(request, number)
        if job is None:
            return not_found("job %s" % number)
        error = check_printable(request, job)
        if error is not None:
            return error
        jobs.append(job)
    for job in jobs:
        enqueue(state, job)
    return env.ok()


async def reprint_job(request):
    state = request.app["state"]
    await env.form_body(request)
    job = own_job(request, request.match_info["printNo"])
    if job is None:
        return not_found("job")
    if job["traceless"] == "yes":
        return env.fail(NO_REPRINT, "Traceless printing, reprinting is not supported")
    if job["status"] not in ("2", "3"):
        return env.fail(env.FORBIDDEN, "only a finished job can be printed again")
    error = check_printable(request, job)
    if error is not None:
        return error
    enqueue(state, job)
    return env.ok()


def cancel(job):
    job["status"], job["statusDesc"] = "3", "Cancelled"
    job["updateTime"] = now_text()


async def cancel_job(request):
    state = request.app["state"]
    await env.form_body(request)
    job = state.jobs.get(request.match_info["printNo"])
    if job is None or not (job["_userId"] == user(request)["userId"] or host_may_handle(request, job)):
        return not_found("job")
    if job["status"] == "2":
        return env.fail(env.FORBIDDEN, "the job is printed already")
    cancel(job)
    return env.ok()


async def batch_cancel(request):
    numbers = await id_list(request, "print numbers", kind=str)
    jobs = []
    for number in numbers:
        job = own_job(request, number)
        if job is None:
            return not_found("job %s" % number)
        jobs.append(job)
    for job in jobs:
        if job["status"] != "2":
            cancel(job)
    return env.ok()


async def top_job(request):
    state = request.app["state"]
    await env.form_body(request)
    job = own_job(request, request.match_info["printNo"])
    if job is None:
        return not_found("job")
    if job["status"] not in WAITING:
        return env.fail(env.FORBIDDEN, "only a waiting job can move to the top")
    job["sort"] = min([j["sort"] for j in state.jobs.values()] + [1]) - 1
    return env.ok()


async def job_status(request):
    state = request.app["state"]
    await env.form_body(request)
    job = state.jobs.get(request.match_info["printNo"])
    if job is None or not (job["_userId"] == user(request)["userId"] or host_may_handle(request, job)):
        return not_found("job")
    return env.ok({"status": job["status"]})


async def check_white_list(request):
    await env.form_body(request)
    printer = visible_printer(request, env.path_id(request))
    if printer is None:
        return env.fail(env.NOT_FOUND, "printer does not exist", False)
    return env.ok(user(request)["userId"] in printer["_whiteList"])
