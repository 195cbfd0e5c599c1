#!/usr/bin/python3
"""Self-check of the local cloud: starts it, talks to every service the way a
client does (TLS verified with the generated CA, each host name mapped to its
port), and checks the replies.  Exits 0 when every check passes, 1 otherwise.

    selfcheck.py [--keep]      (--keep leaves the state folder for a look)
"""

import argparse
import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "localcloud.py")
FORM = "application/x-www-form-urlencoded;charset=utf-8"
JSON = "application/json; charset=utf-8"


class CheckFailed(Exception):
    pass


def check(condition, what, detail=""):
    if not condition:
        raise CheckFailed("%s%s" % (what, (": %s" % (detail,)) if detail else ""))


class Cloud:
    """The running server and a minimal HTTPS client for it."""

    def __init__(self, state_dir):
        self.state_dir = state_dir
        self.ready_path = os.path.join(state_dir, "ready.json")
        self.log = open(os.path.join(state_dir, "server.log"), "wb")
        started = time.monotonic()
        self.proc = subprocess.Popen([sys.executable, SERVER, "--state-dir", state_dir,
                                      "--exit-with-parent"], stdout=self.log, stderr=self.log)
        while not os.path.exists(self.ready_path):
            if self.proc.poll() is not None:
                raise CheckFailed("server exited with %s before it was ready" % self.proc.returncode)
            if time.monotonic() - started > 30:
                raise CheckFailed("server not ready within 30 s")
            time.sleep(0.01)
        self.start_seconds = time.monotonic() - started
        with open(self.ready_path) as f:
            self.ready = json.load(f)
        self.ctx = ssl.create_default_context(cafile=self.ready["ca"])
        self.app_key = self.ready["appKey"]

    def host(self, service):
        return self.ready["services"][service]["host"]

    def port(self, service):
        return self.ready["services"][service]["port"]

    def request(self, service, method, path, body=b"", headers=None, ctx=None, as_host=None):
        """One HTTPS request to `service` under its host name (or as_host);
        returns (status, headers, body bytes)."""
        host = as_host or self.host(service)
        sock = socket.create_connection(("127.0.0.1", self.port(service)), timeout=10)
        try:
            tls = (ctx or self.ctx).wrap_socket(sock, server_hostname=host)
        except Exception:
            sock.close()
            raise
        conn = http.client.HTTPSConnection(host, timeout=10)
        conn.sock = tls
        try:
            if isinstance(body, str):
                body = body.encode("utf-8")
            conn.request(method, path, body=body if body or method != "GET" else None,
                         headers=dict(headers or {}))
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def json(self, service, method, path, body=b"", headers=None, status=200):
        code, _, data = self.request(service, method, path, body, headers)
        check(code == status, "%s %s %s answers HTTP %d" % (service, method, path, status),
              "got %d %r" % (code, data[:200]))
        try:
            return json.loads(data.decode("utf-8"))
        except ValueError:
            raise CheckFailed("%s %s is not JSON: %r" % (method, path, data[:200])) from None

    def api(self, method, path, token, body=b"", ctype=FORM, status=200):
        headers = {"token": token, "appKey": self.app_key, "Content-Type": ctype}
        return self.json("api", method, path, body, headers, status)

    def admin(self, method, path, value=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.ready["admin"]["port"], timeout=10)
        try:
            body = json.dumps(value).encode() if value is not None else None
            conn.request(method, path, body=body, headers={"Content-Type": "application/json"})
            resp = conn.getresponse()
            data = json.loads(resp.read().decode("utf-8"))
            check(resp.status == 200, "admin %s %s" % (method, path), data)
            return data
        finally:
            conn.close()

    def stop(self):
        started = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=10)
        finally:
            self.log.close()
        return code, time.monotonic() - started


def multipart(fields):
    """fields: list of (name, filename or None, bytes) -> (content type, body)."""
    boundary = "----zarix" + uuid.uuid4().hex
    out = bytearray()
    for name, filename, data in fields:
        out += b"--" + boundary.encode() + b"\r\n"
        disposition = 'form-data; name="%s"' % name
        if filename is not None:
            disposition += '; filename="%s"' % filename
        out += ("Content-Disposition: %s\r\n" % disposition).encode("utf-8")
        if filename is not None:
            out += b"Content-Type: application/octet-stream\r\n"
        out += b"\r\n" + data + b"\r\n"
    out += b"--" + boundary.encode() + b"--\r\n"
    return "multipart/form-data; boundary=" + boundary, bytes(out)


def check_time(seconds, what, limit=2.0):
    """A time limit is checked on a machine that is not overloaded; when the
    load per processor is above 1 a slow run is reported, not failed."""
    if seconds < limit:
        return
    load = os.getloadavg()[0] / (os.cpu_count() or 1)
    if load > 1.0:
        print("note: %s took %.2f s under load %.1f per processor" % (what, seconds, load))
        return
    raise CheckFailed("%s within %.1f s: took %.2f s" % (what, limit, seconds))


def sign_on(cloud, user, password, sign=None):
    path = "/v1/tickets" + ("?zarixSign=" + sign if sign else "")
    body = "username=%s&password=%s&customError=" % (user, urllib.parse.quote_plus(password))
    status, _, data = cloud.request("sso", "POST", path, body,
                                    {"content-type": "application/x-www-form-urlencoded;charset=UTF-8"})
    return status, data.decode("utf-8")


def print_token(cloud, tgt):
    reply = cloud.json("api", "GET", "/user/getToken?fid=" + urllib.parse.quote(tgt))
    check(reply["code"] == 0 and reply["data"]["token"], "print token", reply)
    return reply["data"]["token"]


# --------------------------------------------------------------------- checks
def check_tls(cloud):
    for service in cloud.ready["services"]:
        status, _, _ = cloud.request(service, "GET", "/")
        check(100 <= status < 600, "%s answers under %s" % (service, cloud.host(service)))
    try:
        cloud.request("sso", "GET", "/", as_host=cloud.host("api"))
    except ssl.SSLCertVerificationError:
        pass
    else:
        raise CheckFailed("the sign-on certificate was accepted for the API host name")
    other = ssl.create_default_context(cafile=cloud.ready["otherCa"])
    try:
        cloud.request("api", "GET", "/", ctx=other)
    except ssl.SSLCertVerificationError:
        pass
    else:
        raise CheckFailed("a server certificate verified with an unrelated CA")


def check_sign_on(cloud):
    sso_host = cloud.host("sso")
    status, tgt = sign_on(cloud, "demo", "demo1234")
    check(status == 201 and tgt.startswith("TGT-") and tgt.endswith(sso_host),
          "password sign-on gives a ticket", (status, tgt))
    status, body = sign_on(cloud, "demo", "wrong")
    check(status == 400 and json.loads(body)["ret"] == 1003, "wrong password is 400/1003", body)
    status, _ = sign_on(cloud, "demo", "demo1234", "kojojGsojqwr")
    check(status == 400, "a personal account cannot use the enterprise sign-on")

    # Signed SMS code, then the enterprise SMS sign-on with it.
    phone = "13800000002"
    ts = int(time.time() * 1000)
    sign = hashlib.md5(("%s%d%s" % (phone, ts, cloud.ready["smsSecret"])).encode()).hexdigest()
    reply = cloud.json("sso", "POST", "/sendCloudOfficeCode?zarixSign=muavbUrznssqYdvn",
                       "timestamp=%d&sign=%s&tel=%s" % (ts, sign, phone),
                       {"Content-Type": "application/x-www-form-urlencoded"})
    check(reply["ret"] == 200, "SMS code request accepted", reply)
    bad = cloud.json("sso", "POST", "/sendCloudOfficeCode?zarixSign=muavbUrznssqYdvn",
                     "timestamp=%d&sign=%s&tel=%s" % (ts + 1, sign, phone),
                     {"Content-Type": "application/x-www-form-urlencoded"})
    check(bad["ret"] != 200, "a signature over another timestamp is refused", bad)
    code = cloud.admin("GET", "/admin/state")["sms"][phone]["code"]
    status, admin_tgt = sign_on(cloud, phone, code, "muavbUrznssqYdvn")
    check(status == 201, "enterprise SMS sign-on", admin_tgt)
    status, _ = sign_on(cloud, phone, code, "muavbUrznssqYdvn")
    check(status == 400, "an SMS code signs on only once")

    # Service ticket, browser token and extension.
    status, _, st = cloud.request("sso", "POST", "/v1/tickets/" + tgt, "service=",
                                  {"Content-Type": "application/x-www-form-urlencoded"})
    check(status == 200 and st.decode().endswith(sso_host), "service ticket", st)
    status, _, st = cloud.request("sso", "POST", "/v1/tickets/TGT-unknown", "service=",
                                  {"Content-Type": "application/x-www-form-urlencoded"})
    check(status == 404 and st == b"TicketGrantingTicket could not be found", "unknown ticket", st)
    reply = cloud.json("sso", "POST", "/updateTgtExpireTimes?tgt=" + tgt)
    check(reply["ret"] == 200 and reply["obj"].isdigit(), "ticket extension", reply)
    return tgt, admin_tgt


def check_tokens_and_profiles(cloud, tgt, admin_tgt):
    reply = cloud.json("account", "POST", "/v2/tokens/%s?platform=pc" % tgt)
    check(reply["code"] == 0 and reply["data"]["expireTime"] == "7200", "account token", reply)
    profile = cloud.json("account", "GET", "/v2/autoLogin?platform=pc&token=" + reply["data"]["token"])
    check(profile["code"] == 0 and profile["data"]["userName"] == "demo"
          and profile["data"]["roleName"] == "", "personal profile", profile)
    check(cloud.json("account", "GET", "/v2/autoLogin?platform=pc&token=nope")["code"] == 2002,
          "unknown account token is 2002")
    check(cloud.json("account", "POST", "/v2/tokens/TGT-x?platform=pc")["code"] == 2001,
          "unknown ticket at the account service is 2001")
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    reply = cloud.json("enterprise", "POST", "/auth/token", "fid=" + admin_tgt, form)
    check(reply["code"] == 0 and isinstance(reply["data"], str), "enterprise token", reply)
    profile = cloud.json("enterprise", "GET", "/v1/api/enterpriseUser/getCurrentUserInfo",
                         headers={"X-Token": reply["data"]})
    check(profile["code"] == 0 and profile["data"]["roleName"] == "admin"
          and "nickName" in profile["data"] and profile["data"]["ssoUserId"] > 0,
          "enterprise profile", profile)
    check(cloud.json("enterprise", "POST", "/auth/token", "fid=" + tgt, form)["code"] == 403,
          "a personal ticket gets no enterprise token")


def check_printers(cloud, token):
    printer = {"equipmentName": "Office Laser", "equipmentSn": "sn-1", "computerNo": "PC-SELF",
               "printEquipmentOptionsList": [{"optionKey": "paperSize", "optionName": "A4",
                                              "optionValue": "A4"}]}
    reply = cloud.api("POST", "/printEquipment/addPrintEquipmentAndOptions", token,
                      json.dumps(printer), JSON)
    check(reply["code"] == 0 and reply["data"]["id"] > 0 and reply["data"]["companyId"] == 0,
          "add printer", reply)
    pid = reply["data"]["id"]
    again = cloud.api("POST", "/printEquipment/addPrintEquipmentAndOptions", token,
                      json.dumps(printer), JSON)
    check(again["code"] == 30002, "adding the same printer again is 30002", again)
    listed = cloud.api("GET", "/printEquipment/findPrintEquipmentList", token)
    check(listed["code"] == 0 and [p["id"] for p in listed["data"]] == [pid], "printer list", listed)
    bad = cloud.api("POST", "/printEquipment/addPrintEquipmentAndOptions", token, "{oops", JSON,
                    status=400)
    check(bad["code"] == 400 and bad["msg"], "malformed JSON is 400 with an envelope", bad)
    check(cloud.api("GET", "/printEquipment/findPrintEquipmentList", "nope")["code"] == 401,
          "a request without a valid token is code 401")
    headers = {"token": token, "appKey": "wrong"}
    check(cloud.json("api", "GET", "/printEquipment/findPrintEquipmentList", headers=headers)["code"] == 403,
          "a wrong application key is code 403")
    return pid


def check_upload_download(cloud, token, pid):
    data = b"%PDF-1.4\n% self-check\n" + os.urandom(4096)
    md5 = hashlib.md5(data).hexdigest()
    ctype, body = multipart([("file", "report.zarixpdf", data), ("md5", None, md5.encode()),
                             ("fileName", None, b"a%26b.pdf")])
    reply = cloud.api("POST", "/printDocConvert/uploadConvert", token, body, ctype)
    check(reply["code"] == 0 and reply["data"]["fileName"] == "a&b.pdf"
          and reply["data"]["status"] == 6, "upload for conversion", reply)
    doc = reply["data"]
    ctype, body = multipart([("file", "x.pdf", data), ("md5", None, b"0" * 32)])
    cloud.api("POST", "/printDocConvert/uploadConvert", token, body, ctype, status=400)

    url = cloud.api("GET", "/printDocConvert/getDownloadURL/" + doc["id"], token)
    check(url["code"] == 0 and url["data"]["size"] == len(data), "download address", url)
    parsed = urllib.parse.urlsplit(url["data"]["downloadURL"])
    check(parsed.scheme == "https" and parsed.hostname == cloud.host("files"),
          "download address is on the foreign host", parsed)
    cloud.admin("DELETE", "/admin/requests")
    status, _, got = cloud.request("files", "GET", parsed.path)
    check(status == 200 and got == data, "downloaded bytes equal the upload")
    record = cloud.admin("GET", "/admin/requests?service=files")["requests"]
    check(len(record) == 1 and not any(k.lower() in ("token", "appkey") for k, _ in record[0]["headers"]),
          "the foreign host saw one request without credentials", record)
    status, _, got = cloud.request("files", "GET", parsed.path, headers={"Range": "bytes=4-9"})
    check(status == 206 and got == data[4:10], "a range of the file", status)

    # The job: settings as form text, print order, the host's job list.
    form = ("createTime=&updateTime=&equipmentSn=&equipmentName=&equipmentAlias=&equipmentId=%d"
            "&printNo=%s&targetDocId=&paperSize=A4&printingCopies=2&singleDoubleSides=single"
            "&colorMode=0&securePrinting=0&status=&statusDesc=&computerNo=&paperDirection=0"
            "&setting=printNo=%s&marginId=0&watermarkId=0&pageNumId=7&pageHeaderId=0"
            "&pageFooterId=0&highPrint=1&turn=1" % (pid, doc["printNo"], doc["printNo"]))
    job = cloud.api("POST", "/printDocPrinting/setting", token, form)
    check(job["code"] == 0 and job["data"]["printingCopies"] == 2
          and job["data"]["setting"]["pageNumId"] == 7 and job["data"]["computerNo"] == "PC-SELF",
          "print settings from form text", job)
    reply = cloud.api("POST", "/printDocPrinting/print/" + doc["printNo"], token)
    check(reply["code"] == 0, "print order", reply)
    hosted = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList?computerNo=PC-SELF", token)
    check(hosted["code"] == 0 and [j["printNo"] for j in hosted["data"]] == [doc["printNo"]],
          "the host computer gets the job", hosted)
    foreign = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList?computerNo=PC-OTHER", token)
    check(foreign["code"] == 403 and not foreign["data"], "another computer gets no job list", foreign)


def check_enterprise_rules(cloud):
    admin_token = cloud.admin("POST", "/admin/tickets", {"user": "admin@zarixdemo"})["printToken"]
    member_token = cloud.admin("POST", "/admin/tickets", {"user": "member@zarixdemo"})["printToken"]
    printer = cloud.admin("POST", "/admin/printers", {"user": "admin@zarixdemo", "equipmentSn": "ent-1",
                                                      "computerNo": "PC-ENT"})
    permit = json.dumps({"equipmentId": printer["id"], "useScope": "3", "userIdList": [10003]})
    reply = cloud.api("PUT", "/printEquipment/useScopePrintEquipment", member_token, permit, JSON)
    check(reply["code"] == 403, "a member cannot change the scope of use", reply)
    reply = cloud.api("PUT", "/printEquipment/useScopePrintEquipment", admin_token, permit, JSON)
    check(reply["code"] == 0, "the administrator sets the scope of use", reply)
    users = cloud.api("GET", "/printEquipment/useScopeEquipmentUserList/%d" % printer["id"], member_token)
    check(users["data"] == [10003], "the member sees the allowed users", users)
    deps = cloud.api("GET", "/cloudOffice/getDepartmentUsers", admin_token)
    check(deps["code"] == 0 and sum(len(d["userList"]) for d in deps["data"]) == 2,
          "enterprise directory", deps)


def check_other_sign_ons(cloud):
    """WeChat code exchange and the mini-program QR code."""
    cloud.admin("POST", "/admin/wechat", {"code": "wx-1", "user": "demo"})
    status, _, _ = cloud.request("sso", "GET", "/?client_name=WeiXinPlatformClient&code=wx-1&state=")
    check(status == 200, "WeChat platform page", status)
    reply = cloud.json("sso", "POST", "/getWXTGT?ticket=wx-1")
    check(reply["ret"] == 200 and reply["data"]["TGT"].startswith("TGT-"), "WeChat ticket", reply)
    check(cloud.json("sso", "POST", "/getWXTGT?ticket=wx-1")["ret"] != 200, "a WeChat code is used once")
    qr = cloud.json("sso", "GET", "/miniprogram/code/get")
    check(qr["ret"] == 200 and qr["obj"]["status"] == 1, "QR code ticket", qr)
    token = qr["obj"]["token"]
    picture = urllib.parse.urlsplit(qr["obj"]["imageUrl"])
    status, _, png = cloud.request("sso", "GET", picture.path)
    check(status == 200 and png.startswith(b"\x89PNG"), "QR code picture")
    state = cloud.json("sso", "GET", "/miniprogram/code/check?token=" + token)
    check(state["obj"]["status"] == 1 and not state["obj"]["fid"], "QR code waits", state)
    cloud.admin("POST", "/admin/qrcodes", {"token": token, "status": 3, "user": "demo"})
    state = cloud.json("sso", "GET", "/miniprogram/code/check?token=" + token)
    check(state["obj"]["status"] == 3 and state["obj"]["fid"].startswith("TGT-"), "QR code confirmed", state)


def check_shares_pay_templates(cloud):
    owner = cloud.admin("POST", "/admin/tickets", {"user": "demo"})["printToken"]
    friend = cloud.admin("POST", "/admin/accounts", {"userName": "friend", "password": "friend123"})
    friend_token = cloud.admin("POST", "/admin/tickets", {"user": "friend"})["printToken"]
    printer = cloud.admin("POST", "/admin/printers", {"user": "demo", "equipmentSn": "shared-1",
                                                      "computerNo": "PC-SELF", "priceListId": 5})
    share = cloud.api("POST", "/printEquipmentShare/createShare/%d" % printer["id"], owner)
    check(share["code"] == 0 and len(share["data"]["shareCode"]) == 8, "create share", share)
    code = share["data"]["shareCode"]
    got = cloud.api("GET", "/printEquipmentShare/getShare?shareCode=" + code, friend_token)
    check(got["data"]["shareEquipmentId"] == printer["id"], "read share", got)
    bind = {"shareCode": code, "shareEquipmentId": printer["id"], "bindEquipmentAlias": "Friend's",
            "shareNickName": "", "bindNickName": "", "bindAvatar": "", "bindDefaultFlag": "no"}
    check(cloud.api("POST", "/printEquipmentShareBind/bindEquipment", owner, json.dumps(bind), JSON)["code"]
          == 60011, "the owner cannot bind the own printer")
    check(cloud.api("POST", "/printEquipmentShareBind/bindEquipment", friend_token, json.dumps(bind),
                    JSON)["code"] == 0, "bind share")
    entries = cloud.api("GET", "/printEquipment/findPrintEquipmentList", friend_token)["data"]
    check(len(entries) == 1 and entries[0]["equipmentFrom"] == "1"
          and entries[0]["shareEquipmentId"] == printer["id"], "the binder sees the entry", entries)
    users = cloud.api("GET", "/printEquipmentShareBind/bindEquipmentList/%d" % printer["id"], owner)
    check([u["bindUserId"] for u in users["data"]] == [friend["userId"]], "bound users", users)

    # The friend prints on the charged entry: price, order, payment, print.
    doc = cloud.admin("POST", "/admin/documents", {"user": "friend", "pdfPages": 3})["document"]
    entry = entries[0]["id"]
    jobs = [{"printNo": doc["printNo"], "equipmentId": entry, "printingCopies": 2, "colorMode": "0",
             "setting": {"marginId": 0}}]
    check(cloud.api("POST", "/printDocPrinting/batchSetting", friend_token, json.dumps(jobs), JSON)["code"] == 0,
          "batch settings")
    numbers = json.dumps([doc["printNo"]])
    refused = cloud.api("POST", "/printDocPrinting/batchPrint", friend_token, numbers, JSON)
    check(refused["code"] != 0, "an unpaid charged job is refused", refused)
    price = cloud.api("POST", "/printPayOrder/calculatePrice/%d" % entry, friend_token, numbers, JSON)
    check(price["code"] == 0 and price["data"]["payPrice"] == "0.60", "price of 3 pages x 2", price)
    order = cloud.api("POST", "/printPayOrder/createOrder/%d" % entry, friend_token, numbers, JSON)
    check(order["data"]["orderPayStatus"] == 1 and order["data"]["payeeUserId"] == "10001",
          "pay order", order)
    status, _, _ = cloud.request("web", "GET", "/clientPay?orderId=%d&token=%s"
                                 % (order["data"]["id"], friend_token))
    check(status == 200, "payment page", status)
    code_path = "/printPayOrder/payPageCode/%d" % order["data"]["id"]
    pay_headers = {"token": friend_token, "appKey": cloud.app_key}
    cloud.admin("POST", "/admin/config", {"payPageCode": False})
    status, _, _ = cloud.request("api", "POST", code_path, b"", pay_headers)
    check(status == 404, "no page-code endpoint when switched off", status)
    cloud.admin("POST", "/admin/config", {"payPageCode": True})
    status, _, _ = cloud.request("api", "POST", code_path, b"", pay_headers)
    check(status == 200, "the page-code endpoint back", status)
    info = cloud.api("GET", "/printPayOrder/orderInfo/" + order["data"]["orderNo"], friend_token)
    check(info["data"]["orderPayStatus"] == 2, "order paid", info)
    check(cloud.api("POST", "/printDocPrinting/batchPrint", friend_token, numbers, JSON)["code"] == 0,
          "a paid job prints")
    hosted = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList?computerNo=PC-SELF", owner)
    check(doc["printNo"] in [j["printNo"] for j in hosted["data"]], "the sharer's computer gets the job")
    leak = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList?computerNo=PC-SELF", friend_token)
    check(leak["code"] == 403, "a binder does not get the sharer's host job list", leak)
    check(cloud.api("DELETE", "/printEquipmentShare/cancelShare/%d" % printer["id"], owner)["code"] == 0,
          "cancel share")
    entries = cloud.api("GET", "/printEquipment/findPrintEquipmentList", friend_token)["data"]
    check(entries[0]["shareStatus"] == "2", "the binder sees the share withdrawn", entries)

    # Templates: add, name check, update, list, delete.
    form = "marginName=A4&marginTop=10.000000&marginLeft=10.000000&marginRight=10.000000&marginBottom=10.000000"
    check(cloud.api("POST", "/printMargin/addPrintMargin", owner, form)["code"] == 0, "add margin")
    listed = cloud.api("GET", "/printMargin/findPrintMarginList", owner)["data"]
    check(len(listed) == 1 and listed[0]["marginTop"] == 10.0, "margin list", listed)
    taken = cloud.api("POST", "/printMargin/checkMarginName", owner, "marginName=A4")
    check(taken["data"] is True, "a taken name", taken)
    mine = cloud.api("POST", "/printMargin/checkMarginName", owner, "marginId=%d&marginName=A4" % listed[0]["id"])
    check(mine["data"] is False, "a template's own name is free for it", mine)
    check(cloud.api("POST", "/printPageHeader/addPrintPageHeader", owner,
                    "pageNumName=&pageHeaderName=H&pageFooterName=&fontSize=12")["code"] == 0, "add header")
    header = cloud.api("GET", "/printPageHeader/findPrintPageHeaderList", owner)["data"][0]
    deleted = cloud.api("DELETE", "/printPageHeader/deletePrintPageHeader/%d" % header["id"], owner)
    check(deleted["code"] == 0 and deleted["data"] is True, "delete header", deleted)
    ads = cloud.json("ads", "GET", "/advertise/getAdList?type=3", headers={"token": owner})
    check(ads["code"] == 0 and ads["data"][0]["url"].startswith("https://" + cloud.host("files")), "ads", ads)


def check_scripts(cloud, token):
    cloud.admin("POST", "/admin/scripts", [
        {"service": "api", "path": "/printEquipment/findPrintEquipmentList", "code": 401},
        {"service": "api", "path": "/printEquipment/findPrintEquipment/*", "drop": True},
        {"service": "sso", "path": "/updateTgtExpireTimes", "status": 500, "body": "down"}])
    first = cloud.api("GET", "/printEquipment/findPrintEquipmentList", token)
    second = cloud.api("GET", "/printEquipment/findPrintEquipmentList", token)
    check(first["code"] == 401 and second["code"] == 0, "a scripted code answers one call", (first, second))
    try:
        cloud.request("api", "GET", "/printEquipment/findPrintEquipment/1",
                      headers={"token": token, "appKey": cloud.app_key})
    except (http.client.HTTPException, ConnectionError, ssl.SSLError, OSError):
        pass
    else:
        raise CheckFailed("a scripted drop still answered")
    status, _, body = cloud.request("sso", "POST", "/updateTgtExpireTimes?tgt=x")
    check(status == 500 and body == b"down", "a scripted status and body", (status, body))
    # A held call answers only once the scripts are cleared; set "first", the
    # hold goes ahead of a refusal set before it.
    cloud.admin("POST", "/admin/scripts", {"service": "api", "path": "/printEquipment/findPrintEquipmentList",
                                           "code": 401, "count": -1})
    cloud.admin("POST", "/admin/scripts", {"service": "api", "path": "/printEquipment/findPrintEquipmentList",
                                           "hold": True, "first": True})
    answer = {}
    caller = threading.Thread(target=lambda: answer.update(
        cloud.api("GET", "/printEquipment/findPrintEquipmentList", token)))
    caller.start()
    caller.join(1.0)
    check(caller.is_alive(), "a held call waits for the scripts to be cleared", answer)
    cloud.admin("DELETE", "/admin/scripts")
    caller.join(10.0)
    check(not caller.is_alive() and answer.get("code") == 0, "a held call answers once released", answer)


def check_push(cloud, token, pid):
    """The push service with an independent client (python3-websockets):
    sign-in, a refused token, a pushed job listed for its computer, a status
    that changes the job, and a listener stopped and started again."""
    import asyncio
    import websockets

    def request(action, track, data):
        return json.dumps({"action": action, "code": 0, "type": "request", "timestamp": "0",
                           "trackId": str(track), "data": data}) + "\n"

    async def open_ws():
        return await websockets.connect("wss://%s/iot" % cloud.host("push"), ssl=cloud.ctx,
                                        host="127.0.0.1", port=cloud.port("push"),
                                        server_hostname=cloud.host("push"), compression=None)

    async def run():
        ws = await open_ws()
        sign_in = {"userId": "10001", "computerNo": "PC-SELF", "token": "nope", "useType": "client",
                   "companyId": ""}
        await ws.send(request(1, 2, sign_in))
        reply = json.loads(await ws.recv())
        check(reply == dict(reply, action=1, code=401, trackId="2", data=False), "a bad token is 401", reply)
        await ws.send(request(1, 3, dict(sign_in, token=token)))
        reply = json.loads(await ws.recv())
        check(reply["code"] == 0 and reply["data"] is True and reply["trackId"] == "3", "push sign-in", reply)
        pushed = cloud.admin("POST", "/admin/push", {"action": 4, "user": "demo", "equipmentId": pid})
        job = json.loads(await ws.recv())
        check(pushed["delivered"] == 1 and job["action"] == 4 and job["trackId"] == "0"
              and job["data"]["printNo"] == pushed["data"]["printNo"], "a pushed job arrives", job)
        listed = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList?computerNo=PC-SELF", token)
        check(job["data"]["printNo"] in [j["printNo"] for j in listed["data"]], "a pushed job is listed", listed)
        own = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList", token)
        check(job["data"]["printNo"] in [j["printNo"] for j in own["data"]], "a pushed job is in its owner's queue",
              own)
        await ws.send(request(5, 4, {"userId": "10001", "printNo": job["data"]["printNo"], "status": "2",
                                     "statusDesc": "", "docTotalNum": 1, "printTotalNum": 1}))
        reply = json.loads(await ws.recv())
        check(reply["action"] == 5 and reply["code"] == 0 and reply["trackId"] == "4", "a job status", reply)
        own = cloud.api("GET", "/printDocPrinting/findPrintDocPrintingList", token)
        check(job["data"]["printNo"] not in [j["printNo"] for j in own["data"]], "a printed job leaves the queue",
              own)
        cloud.admin("POST", "/admin/push/listener", {"up": False})
        try:
            await asyncio.wait_for(ws.recv(), 5)
        except websockets.ConnectionClosed:
            pass
        else:
            raise CheckFailed("a stopped listener kept its connection")
        cloud.admin("POST", "/admin/push/listener", {"up": True})
        ws = await open_ws()
        await ws.close()

    asyncio.run(run())
    state = cloud.admin("GET", "/admin/state")
    check(any(j["status"] == "2" for j in state["jobs"].values()), "the status reached the job")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    state_dir = tempfile.mkdtemp(prefix="zarix-localcloud-check-")
    cloud = None
    try:
        cloud = Cloud(state_dir)
        check_time(cloud.start_seconds, "start")
        check_tls(cloud)
        tgt, admin_tgt = check_sign_on(cloud)
        check_tokens_and_profiles(cloud, tgt, admin_tgt)
        token = print_token(cloud, tgt)
        pid = check_printers(cloud, token)
        check_upload_download(cloud, token, pid)
        check_enterprise_rules(cloud)
        check_other_sign_ons(cloud)
        check_shares_pay_templates(cloud)
        check_scripts(cloud, token)
        check_push(cloud, token, pid)
        code, seconds = cloud.stop()
        cloud = None
        check(code == 0, "SIGTERM stops with status 0", code)
        check_time(seconds, "stop")
        check(not os.path.exists(os.path.join(state_dir, "ready.json")), "ready file removed at stop")
    except CheckFailed as exc:
        print("localcloud self-check FAILED: %s" % exc, file=sys.stderr)
        log = os.path.join(state_dir, "server.log")
        if os.path.exists(log):
            sys.stderr.write(open(log, errors="replace").read()[-4000:])
        return 1
    finally:
        if cloud is not None:
            cloud.stop()
        if not args.keep:
            shutil.rmtree(state_dir, ignore_errors=True)
    print("localcloud self-check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
