"""The in-memory state of the local cloud.

One State object serves every service of the process (the services run on
one asyncio loop, so nothing here is locked).  It holds accounts and
enterprises, sign-on tickets and the tokens of the three token kinds, printers
with their shares and binds, uploaded documents and print jobs, templates and
pay orders.  Documents are kept as files in the state folder so that large
downloads are served from disk.

Identifiers: user ids, printer ids and the like are 64-bit numbers counted up
from fixed bases, so a test can predict them after a reset.
"""

import hashlib
import itertools
import os
import secrets
import string
import time
import urllib.parse

from . import images

TOKEN_KINDS = ("vip", "cloud", "print")

# The application key the cloud API expects in the "appKey" header.
DEFAULT_APP_KEY = "Hs7dQx2B"
# Shared secret of the SMS-code request signature (16 printable characters).
DEFAULT_SMS_SECRET = "Zx7qLm2Rt9Vb4Nc8"

# Keys of a printer record as the API sends it, with their JSON types.
PRINTER_SCHEMA = {
    "equipmentName": str, "computerNo": str, "equipmentSn": str,
    "equipmentAlias": str, "equipmentIp": str, "equipmentModel": str,
    "equipmentStatus": str, "defaultFlag": str, "qrStatus": str, "qrCode": str,
    "userId": int, "id": int, "companyId": int, "equipmentFrom": str,
    "useScope": str, "shareStatus": str, "shareEquipmentId": int,
    "shareNickName": str, "priceListId": int, "alarmStatus": str,
}
OPTION_SCHEMA = {"optionKey": str, "optionName": str, "optionValue": str}
LEAFLET_SCHEMA = {"id": int, "updateTime": str, "position": str,
                  "leafletUrl": str, "leafletMd5": str}

SETTING_SCHEMA = {"printNo": str, "marginId": int, "watermarkId": int,
                  "pageNumId": int, "pageHeaderId": int, "pageFooterId": int,
                  "highPrint": int}
JOB_SCHEMA = {
    "createTime": str, "updateTime": str, "equipmentSn": str,
    "equipmentName": str, "equipmentAlias": str, "equipmentId": int,
    "printNo": str, "computerNo": str, "targetDocId": str, "paperSize": str,
    "printingCopies": int, "singleDoubleSides": str, "colorMode": str,
    "securePrinting": str, "paperDirection": str, "traceless": str,
    "printingRange": str, "status": str, "statusDesc": str, "sort": int,
    "printDate": str, "fileName": str, "scaling": int, "batchNo": str,
    "batchCount": int, "oneMultiPages": str, "oneMultiPagesOrder": str,
    "leafletMd5": str, "orderNo": str, "userId": str, "printUserId": str,
    "turn": str,
}
# Job keys a client may set; the rest belong to the service.
JOB_CLIENT_KEYS = ("equipmentSn", "equipmentName", "equipmentAlias",
                   "equipmentId", "paperSize", "printingCopies",
                   "singleDoubleSides", "colorMode", "securePrinting",
                   "paperDirection", "traceless", "printingRange", "scaling",
                   "batchNo", "batchCount", "oneMultiPages",
                   "oneMultiPagesOrder", "leafletMd5", "turn", "fileName")

ALNUM = string.ascii_letters + string.digits


def now_text(t=None):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t if t is not None else time.time()))


def now_ms():
    return int(time.time() * 1000)


def random_text(n):
    return "".join(secrets.choice(ALNUM) for _ in range(n))


def public(record):
    """A stored record without its private (underscore) keys."""
    return {k: v for k, v in record.items() if not k.startswith("_")}


class Config:
    def __init__(self, app_key=DEFAULT_APP_KEY, sms_secret=DEFAULT_SMS_SECRET):
        self.app_key = app_key
        self.sms_secret = sms_secret
        self.tgt_lifetime = 7 * 86400     # seconds a ticket lives without extension
        self.token_lifetime = 7200        # seconds a service token lives
        self.sms_window = 600             # seconds an SMS timestamp may differ from now
        self.convert_delay = 0.0          # seconds until an upload counts as converted
        self.convert_status = 6           # state of a finished conversion (6 done, 4/5 failed)
        # Per-document exceptions: [{"match": text in the file name, "status": end
        # state, "delay": seconds}]; the first rule whose text the uploaded
        # file's name holds decides (see api_documents.apply_convert_rules).
        self.convert_rules = []
        self.bind_limit = 10              # users that may bind one shared printer
        self.push_url = ""                # answer of the "iotServiceAddress" setting
        # Whether the API issues one-time payment page codes; without them
        # "/printPayOrder/payPageCode/{id}" answers HTTP 404, as on a cloud
        # that has no such endpoint, and the page takes the print token.
        self.pay_page_code = True

    FIELDS = {"tgtLifetime": "tgt_lifetime", "tokenLifetime": "token_lifetime",
              "smsWindow": "sms_window", "convertDelay": "convert_delay",
              "convertStatus": "convert_status", "convertRules": "convert_rules",
              "bindLimit": "bind_limit",
              "appKey": "app_key", "smsSecret": "sms_secret", "pushUrl": "push_url",
              "payPageCode": "pay_page_code"}

    def describe(self):
        return {k: getattr(self, v) for k, v in self.FIELDS.items()}


class State:
    def __init__(self, hosts, state_dir, config, seed=True):
        self.hosts = dict(hosts)
        self.state_dir = state_dir
        self.blob_dir = os.path.join(state_dir, "blobs")
        os.makedirs(self.blob_dir, mode=0o700, exist_ok=True)
        self.config = config
        self.seed = seed
        self.push_service = None   # set by push.setup; reset by the admin API
        self.reset()

    # ----------------------------------------------------------------- reset
    def reset(self):
        for name in os.listdir(self.blob_dir):
            path = os.path.join(self.blob_dir, name)
            if os.path.isfile(path) and not os.path.islink(path):
                os.unlink(path)
        self._ids = {k: itertools.count(base) for k, base in (
            ("user", 10001), ("company", 9001), ("department", 1), ("printer", 1001),
            ("doc", 1), ("print", 1), ("share", 1), ("bind", 1), ("order", 1),
            ("template", 1), ("ticket", 1), ("upload", 1), ("leaflet", 1),
            ("employee", 50001))}
        self.accounts = {}       # userId -> account
        self.companies = {}      # companyId -> company
        self.tgts = {}           # ticket -> {userId, created, expires}
        self.tokens = {}         # token -> {kind, userId, tgt, expires}
        self.service_tickets = {}
        self.web_tokens = {}
        self.sms = {}            # phone -> {code, sent}
        self.wechat_codes = {}   # platform code -> userId
        self.qrcodes = {}        # QR token -> {status, userId, fid, expireAt}
        self.printers = {}       # id -> printer record (+ private keys)
        self.docs = {}           # doc id -> document
        self.blobs = {}          # download key -> {path, fileName, contentType}
        self.jobs = {}           # printNo -> job
        self.shares = {}         # share id -> share
        self.bindings = {}       # binding id -> binding
        self.orders = {}         # orderNo -> order
        self.templates = {kind: {} for kind in
                          ("margin", "watermark", "pagenum", "pageheader", "pagefooter")}
        self.leaflet_records = []
        self.ads = []
        if self.seed:
            self._seed()

    def _seed(self):
        company = self.add_company({"companyName": "Zarix Demo Co., Ltd.",
                                    "departments": ["Head office", "Sales"]})
        self.add_account({"userName": "demo", "password": "demo1234",
                          "phone": "13800000001", "nickname": "Demo"})
        self.add_account({"userName": "admin@zarixdemo", "password": "admin1234",
                          "phone": "13800000002", "nickname": "Demo Admin",
                          "roleName": "admin", "companyId": company["companyId"],
                          "departmentId": company["departments"][0]["id"]})
        self.add_account({"userName": "member@zarixdemo", "password": "member1234",
                          "phone": "13800000003", "nickname": "Demo Member",
                          "roleName": "member", "companyId": company["companyId"],
                          "departmentId": company["departments"][1]["id"]})
        self.ads.append(self.new_ad("Zarix cloud printing"))

    def next_id(self, kind):
        return next(self._ids[kind])

    def host_url(self, service, path):
        return "https://%s%s" % (self.hosts[service], path)

    # ------------------------------------------------------ accounts and companies
    def add_company(self, spec):
        cid = self.next_id("company")
        company = {
            "companyId": cid,
            "companyName": spec.get("companyName", "Company %d" % cid),
            "companyNo": spec.get("companyNo", "C%06d" % cid),
            "companyPhone": spec.get("companyPhone", "010-12345678"),
            "companyEmail": spec.get("companyEmail", "office@company%d.test" % cid),
            "companyAddr": spec.get("companyAddr", "1 Printing Road"),
            "companyDomain": spec.get("companyDomain", "company%d.test" % cid),
            "departments": [],
        }
        for pos, name in enumerate(spec.get("departments") or ["Head office"]):
            company["departments"].append({"id": self.next_id("department"),
                                           "name": str(name), "position": pos})
        self.companies[cid] = company
        return company

    def add_account(self, spec):
        # "userId" and "employeeId" may be chosen (ids beyond 32 bits).
        uid = int(spec["userId"]) if spec.get("userId") else self.next_id("user")
        if uid in self.accounts:
            raise ValueError("user id already taken")
        role = spec.get("roleName", "")
        company_id = int(spec.get("companyId", 0) or 0)
        if role in ("admin", "member") and company_id not in self.companies:
            raise ValueError("an enterprise account needs an existing companyId")
        department = int(spec.get("departmentId", 0) or 0)
        if company_id and not department:
            department = self.companies[company_id]["departments"][0]["id"]
        account = {
            "userId": uid,
            "userName": spec.get("userName", "user%d" % uid),
            "password": spec.get("password", "password%d" % uid),
            "phone": spec.get("phone", ""),
            "nickname": spec.get("nickname", "User %d" % uid),
            "headIcon": spec.get("headIcon", self.host_url("files", "/avatar/%d.png" % uid)),
            "roleName": role,
            "companyId": company_id,
            "departmentId": department,
            "employeeId": (int(spec["employeeId"]) if spec.get("employeeId")
                           else self.next_id("employee")),
            "email": spec.get("email", "user%d@zarix.test" % uid),
            "status": 1,
            "disabled": bool(spec.get("disabled", False)),
        }
        for other in self.accounts.values():
            if account["userName"] == other["userName"] or (
                    account["phone"] and account["phone"] == other["phone"]):
                raise ValueError("user name or phone already taken")
        self.accounts[uid] = account
        return account

    def find_login(self, name):
        for account in self.accounts.values():
            if name and (name == account["userName"] or name == account["phone"]):
                return account
        return None

    @staticmethod
    def is_enterprise(account):
        return account["roleName"] in ("admin", "member") and account["companyId"] != 0

    def user_info(self, account):
        """The profile record of an account (account service form)."""
        company = self.companies.get(account["companyId"], {})
        return {
            "userId": str(account["userId"]),
            "nickname": account["nickname"],
            "nickName": account["nickname"],
            "headIcon": account["headIcon"],
            "fid": "",
            "roleName": account["roleName"],
            "userName": account["userName"],
            "companyId": account["companyId"],
            "ssoUserId": account["userId"],
            "companyAddr": company.get("companyAddr", ""),
            "companyDomain": company.get("companyDomain", ""),
            "companyEmail": company.get("companyEmail", ""),
            "companyName": company.get("companyName", ""),
            "companyNo": company.get("companyNo", ""),
            "companyPhone": company.get("companyPhone", ""),
        }

    def employee(self, account):
        company = self.companies.get(account["companyId"], {})
        department = next((d for d in company.get("departments", [])
                           if d["id"] == account["departmentId"]), {"name": ""})
        return {
            "departmentId": account["departmentId"],
            "id": account["employeeId"],
            "departmentName": department["name"],
            "email": account["email"],
            "nickName": account["nickname"],
            "position": "",
            "ssoUserId": account["userId"],
            "status": account["status"],
            "tel": account["phone"],
            "permitted": False,
            "roleName": account["roleName"],
        }

    # -------------------------------------------------------- tickets and tokens
    def issue_tgt(self, account):
        tgt = "TGT-%d-%s-%s" % (self.next_id("ticket"), random_text(32), self.hosts["sso"])
        t = time.time()
        self.tgts[tgt] = {"userId": account["userId"], "created": t,
                          "expires": t + self.config.tgt_lifetime, "extended": 0}
        return tgt

    def tgt_account(self, tgt):
        entry = self.tgts.get(tgt)
        if not entry or entry["expires"] <= time.time():
            return None
        account = self.accounts.get(entry["userId"])
        if account is None or account["disabled"]:
            return None
        return account

    def issue_token(self, kind, account, tgt):
        prefix = {"vip": "VT", "cloud": "CT", "print": "PT"}[kind]
        token = "%s-%s" % (prefix, random_text(40))
        self.tokens[token] = {"kind": kind, "userId": account["userId"], "tgt": tgt,
                              "expires": time.time() + self.config.token_lifetime}
        return token

    def token_account(self, kind, token):
        entry = self.tokens.get(token or "")
        if not entry or entry["kind"] != kind or entry["expires"] <= time.time():
            return None
        account = self.accounts.get(entry["userId"])
        if account is None or account["disabled"]:
            return None
        return account

    def expire(self, what, value=None):
        """Ends tickets ("tgt"), tokens of a kind or shares ("share", by
        code); all of them without value."""
        count = 0
        if what == "tgt":
            for tgt, entry in self.tgts.items():
                if value in (None, "", tgt):
                    entry["expires"] = 0
                    count += 1
        elif what in TOKEN_KINDS:
            for token, entry in self.tokens.items():
                if entry["kind"] == what and value in (None, "", token):
                    entry["expires"] = 0
                    count += 1
        elif what == "share":
            # Shares by code: the link and the code stop working at once.
            for share in self.shares.values():
                if value in (None, "", share["shareCode"]):
                    share["_expires"] = 0
                    count += 1
        else:
            raise ValueError("unknown kind %r" % what)
        return count

    # ------------------------------------------------------------------ printers
    def add_printer(self, owner, fields, options=None, leaflet=None):
        pid = self.next_id("printer")
        printer = {key: ("" if kind is str else 0) for key, kind in PRINTER_SCHEMA.items()}
        printer.update(fields)
        printer.update({
            "id": pid,
            "userId": owner["userId"],
            "companyId": owner["companyId"] if self.is_enterprise(owner) else 0,
        })
        printer["equipmentAlias"] = printer["equipmentAlias"] or printer["equipmentName"]
        printer["equipmentStatus"] = printer["equipmentStatus"] or "online"
        printer["defaultFlag"] = printer["defaultFlag"] or "no"
        printer["equipmentFrom"] = printer["equipmentFrom"] or "0"
        printer["qrStatus"] = printer["qrStatus"] or "enabled"
        printer["qrCode"] = printer["qrCode"] or random_text(12)
        printer["alarmStatus"] = printer["alarmStatus"] or "disabled"
        if printer["companyId"]:
            printer["useScope"] = printer["useScope"] or "4"
        printer["printEquipmentOptionsList"] = list(options or [])
        printer["printLeaflet"] = dict(leaflet) if leaflet else {
            "id": 0, "updateTime": "", "position": "", "leafletUrl": "", "leafletMd5": ""}
        printer["_scopeUsers"] = []
        printer["_whiteList"] = [owner["userId"]]
        printer["_created"] = now_text()
        self.printers[pid] = printer
        if printer["defaultFlag"] == "yes":
            self.set_default(printer)
        return printer

    def set_default(self, printer):
        for other in self.printers.values():
            if other is not printer and other["userId"] == printer["userId"]:
                other["defaultFlag"] = "no"

    def is_company_printer_of(self, account, printer):
        return (printer["companyId"] != 0 and self.is_enterprise(account)
                and printer["companyId"] == account["companyId"])

    def can_see(self, account, printer):
        if printer["userId"] == account["userId"]:
            return True
        if not self.is_company_printer_of(account, printer):
            return False
        if account["roleName"] == "admin":
            return True
        scope = printer["useScope"]
        return scope in ("2", "4", "") or (scope == "3" and account["userId"] in printer["_scopeUsers"])

    def can_manage(self, account, printer):
        """Owner, or an administrator of the printer's enterprise."""
        if printer["userId"] == account["userId"]:
            return True
        return self.is_company_printer_of(account, printer) and account["roleName"] == "admin"

    def visible_printers(self, account):
        return [p for p in self.printers.values() if self.can_see(account, p)]

    def computers_of(self, account):
        """Computers that host a printer of the account or its enterprise.
        A bound share's entry carries the sharer's computer for routing but
        does not make that computer the binder's."""
        return {p["computerNo"] for p in self.printers.values()
                if p["computerNo"] and p["equipmentFrom"] != "1"
                and (p["userId"] == account["userId"] or self.is_company_printer_of(account, p))}

    # ----------------------------------------------------------------- documents
    def store_blob(self, data=None, size=None, file_name="document.pdf",
                   content_type="application/octet-stream", source=None):
        """Keeps bytes (or `size` generated bytes, or a copy of a chunked source)
        as a file of the state folder; returns the download key."""
        key = random_text(24)
        path = os.path.join(self.blob_dir, key)
        md5 = hashlib.md5()
        total = 0
        with open(path, "wb") as out:
            os.chmod(path, 0o600)
            if data is not None:
                out.write(data)
                md5.update(data)
                total = len(data)
            elif size is not None:
                block = bytes((i * 31 + 7) & 0xFF for i in range(1 << 16))
                while total < size:
                    piece = block[:min(len(block), size - total)]
                    out.write(piece)
                    md5.update(piece)
                    total += len(piece)
            elif source is not None:
                for piece in source:
                    out.write(piece)
                    md5.update(piece)
                    total += len(piece)
        self.blobs[key] = {"path": path, "fileName": file_name,
                           "contentType": content_type, "size": total,
                           "md5": md5.hexdigest()}
        return key

    def new_blob(self):
        """A fresh download key and the path of its (not yet written) file."""
        key = random_text(24)
        return key, os.path.join(self.blob_dir, key)

    def register_blob(self, key, path, file_name, content_type, size, md5):
        self.blobs[key] = {"path": path, "fileName": file_name, "contentType": content_type,
                           "size": size, "md5": md5}

    def download_url(self, key):
        blob = self.blobs[key]
        return self.host_url("files", "/d/%s/%s" % (key, urllib.parse.quote(blob["fileName"], safe="")))

    def add_document(self, owner, key, file_name, pages=None, print_no=None):
        blob = self.blobs[key]
        doc_id = str(self.next_id("doc"))
        if print_no is None:
            print_no = "P%s%06d" % (time.strftime("%Y%m%d"), self.next_id("print"))
        if pages is None:
            with open(blob["path"], "rb") as f:
                head = f.read(8 << 20)
            pages = images.count_pdf_pages(head)
        ext = file_name.rsplit(".", 1)[1].lower() if "." in file_name else ""
        t = time.time()
        doc = {
            "id": doc_id, "printNo": print_no, "targetDocId": "T" + doc_id,
            "fileName": file_name, "fileSize": str(blob["size"]), "extName": ext,
            "convertPages": pages, "createTime": now_text(t), "updateTime": now_text(t),
            "_key": key, "_userId": owner["userId"], "_readyAt": t + self.config.convert_delay,
            "_cancelled": False,
        }
        self.docs[doc_id] = doc
        self.jobs[print_no] = self.new_job(owner, doc)
        return doc

    def doc_status(self, doc):
        if doc["_cancelled"]:
            return 5
        if time.time() >= doc["_readyAt"]:
            return doc.get("_endStatus", self.config.convert_status)
        return 1

    def print_file_data(self, doc):
        out = {k: doc[k] for k in ("createTime", "updateTime", "targetDocId", "id", "printNo",
                                    "fileName", "fileSize", "extName", "convertPages")}
        out["status"] = self.doc_status(doc)
        return out

    def find_doc(self, ident):
        """A document by its id, print number or converted-document id."""
        doc = self.docs.get(ident)
        if doc:
            return doc
        for d in self.docs.values():
            if ident in (d["printNo"], d["targetDocId"]):
                return d
        return None

    # ---------------------------------------------------------------------- jobs
    def new_job(self, owner, doc):
        job = {key: ("" if kind is str else 0) for key, kind in JOB_SCHEMA.items()}
        job.update({
            "createTime": doc["createTime"], "updateTime": doc["updateTime"],
            "printNo": doc["printNo"], "targetDocId": doc["targetDocId"],
            "fileName": doc["fileName"], "status": "6", "scaling": -3, "turn": "1",
            "printingCopies": 1, "paperSize": "A4", "singleDoubleSides": "single",
            "colorMode": "0", "securePrinting": "0", "paperDirection": "0",
            "traceless": "no", "printingRange": "-1",
            "userId": str(owner["userId"]), "printUserId": str(owner["userId"]),
        })
        job["setting"] = {"printNo": doc["printNo"], "marginId": 0, "watermarkId": 0,
                          "pageNumId": 0, "pageHeaderId": 0, "pageFooterId": 0,
                          "highPrint": 1}
        job["_docId"] = doc["id"]
        job["_userId"] = owner["userId"]
        return job

    def job_view(self, job):
        return public(job)

    def next_sort(self):
        return max([j["sort"] for j in self.jobs.values()] + [0]) + 1

    # -------------------------------------------------------------- ads, uploads
    def new_ad(self, name):
        key = self.store_blob(images.banner(seed=len(self.ads)), file_name="ad.png",
                              content_type="image/png")
        return {"id": len(self.ads) + 1, "name": name, "type": 3,
                "url": self.download_url(key), "hyperLink": self.host_url("web", "/dayin/"),
                "showType": 1, "validObject": 1, "createTime": now_text(),
                "updateTime": now_text(), "source": 1}

    # ------------------------------------------------------------------ dump
    def describe(self):
        def plain(d):
            return {str(k): v for k, v in d.items()}
        return {
            "config": self.config.describe(),
            "hosts": self.hosts,
            "accounts": plain(self.accounts),
            "companies": plain(self.companies),
            "tickets": self.tgts,
            "tokens": self.tokens,
            "sms": self.sms,
            "wechatCodes": self.wechat_codes,
            "qrcodes": self.qrcodes,
            "printers": plain(self.printers),
            "documents": self.docs,
            "blobs": {k: {kk: vv for kk, vv in v.items() if kk != "path"}
                      for k, v in self.blobs.items()},
            "jobs": self.jobs,
            "shares": plain(self.shares),
            "bindings": plain(self.bindings),
            "orders": self.orders,
            "templates": {k: plain(v) for k, v in self.templates.items()},
            "leaflets": self.leaflet_records,
            "ads": self.ads,
        }
