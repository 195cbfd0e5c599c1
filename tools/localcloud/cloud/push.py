"""The push service: one WebSocket endpoint, "/iot" on the push host (WSS).

A client signs in over its connection and then sends heartbeats, printer
states and job statuses; the service pushes jobs and leaflets to the signed-in
connections of a computer.  Every message is a JSON envelope:

  {"action": n, "code": 0, "type": "request", "timestamp": "<ms>",
   "trackId": "<number>", "data": ...}

Requests the service answers, each with an envelope of the same action and
trackId whose "data" is true (code 0) or false (any other code):
  1  sign-in {"userId","computerNo","token","useType","companyId"}: the print
     token must be valid and belong to userId (else 401); the connection then
     counts as signed in for that account and computer
  2  heartbeat                      0 while signed in
  3  printer state {"userId","equipmentId","equipmentStatus"}: sets the state
     of a printer that this computer hosts ("online"/"offline"; else 50005)
  5  job status {"printNo","status","statusDesc","docTotalNum",
     "printTotalNum"}: sets the status of a job on a printer of this computer
     (else 50005)
  8  clear tasks {"computerNo"}: the jobs waiting for this computer's printers
     end with status "3"
  10 printer fault {"equipmentId","equipmentStatus","statusDesc"}: kept on
     the printer
Every request but the sign-in answers 401 on a connection that is not signed
in.  A text that is not a JSON object, and any other action, is recorded and
not answered.

Pushes carry "type" "push" and trackId "0" unless the admin call says
otherwise.

Admin calls (routes in admin.py):
  POST /admin/push              {"action": 4|6|7|9|13, targets, data, ...}
       4: the job fields of POST /admin/jobs (a new job, listed for its
          computer like any queued job); 6, 7, 9: {"printNo"} of a job, with
          optional "status"/"statusDesc" set first; 13: {"equipmentId",
          "leafletId"}.  Targets: "connection" (an id), "computerNo", "user"
          (default: the computer hosting the job's or leaflet's printer); only
          signed-in connections get pushes.  Optional "code" (default 0),
          "trackId" (text or number; null leaves the key out), "count"
          (the same message this many times).  Answers {"delivered",
          "connections", "data", "sentNs": monotonic send times}.
  POST /admin/push/replies      {"code", ["action"], ["count"], ["data"],
                                ["omit"], ["carryOut"]}: the next matching
                                requests are answered with the code and not
                                carried out.  "code" may be any JSON value
                                (sent as it is; only an integer picks an
                                outcome); "data" any JSON value (default:
                                true for the integer 0, else false); "omit"
                                lists keys ("code", "data") left out of the
                                reply; "carryOut" true carries the request
                                out all the same (a sign-in signs in)
  POST /admin/push/drop         {["connection"|"computerNo"|"user"]}: aborts
                                the connections (all without a target)
  POST /admin/push/listener     {"up": bool}: stops the listener (dropping
                                every connection) or starts it on its port
  POST /admin/push/silent       {"mode": "upgrade"|"messages"|""}: accept but
                                never answer the upgrade / any message;
                                with a target ("connection"|"computerNo"|
                                "user"), "messages"|"" only for those open
                                connections (new ones answer: a half-open
                                connection, a proxy swallowing frames)
  GET  /admin/push/messages     ?connection=&action=&direction=in|out
  GET  /admin/push/connections
Everything is cleared by /admin/reset, which also drops every connection and
brings the listener back.
"""

import asyncio
import itertools
import json
import time

from aiohttp import WSMsgType, web

from .state import now_text

MAX_MESSAGE = 16 << 20
PATH = "/iot"

OK = 0
TOKEN_INVALID = 401
NOT_FOUND = 50005
BAD_REQUEST = 400

ANSWERED = (1, 2, 3, 5, 8, 10)
PUSHED = (4, 6, 7, 9, 13)
SILENT_MODES = ("", "upgrade", "messages")


def setup(app):
    service = PushService(app["state"])
    app["state"].push_service = service
    app["listener"] = service
    app.router.add_get(PATH, service.handle)
    app.on_cleanup.append(service.on_cleanup)


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def now_ms_text():
    return str(int(time.time() * 1000))


class Connection:
    def __init__(self, cid, ws, transport, remote):
        self.id = cid
        self.ws = ws
        self.transport = transport
        self.remote = remote
        self.opened = time.time()
        self.closed = None
        self.close_code = None
        self.account = None
        self.computer_no = ""
        self.use_type = ""
        self.company_id = ""
        self.silent = False     # answers nothing (admin: silent with a target)

    @property
    def signed_in(self):
        return self.account is not None and self.closed is None

    def describe(self):
        return {"id": self.id, "remote": self.remote, "opened": self.opened,
                "closed": self.closed, "closeCode": self.close_code,
                "signedIn": self.signed_in,
                "userId": self.account["userId"] if self.account else None,
                "computerNo": self.computer_no, "useType": self.use_type,
                "companyId": self.company_id}


class PushService:
    def __init__(self, state):
        self.state = state
        self._server = None
        self._runner = None
        self._bind = None
        self._ssl = None
        self.port = 0
        self._ids = itertools.count(1)
        self._seq = itertools.count(1)
        self.connections = {}
        self._transports = set()
        self.reset_records()

    def reset_records(self):
        self.messages = []
        self.replies = []       # scripted reply codes: {"code", "action", "left"}
        self.silent = ""

    # ------------------------------------------------------------ listener
    async def start(self, runner, bind, ssl_context):
        """Called by start_listener instead of a TCPSite: the listener is
        ours so that it can stop and start again on the same port."""
        self._runner, self._bind, self._ssl = runner, bind, ssl_context
        await self.start_listener()
        return self.port

    async def start_listener(self):
        if self._server is not None:
            return
        loop = asyncio.get_running_loop()
        self._server = await loop.create_server(self._runner.server, self._bind, self.port,
                                                ssl=self._ssl, reuse_address=True)
        self.port = self._server.sockets[0].getsockname()[1]

    async def stop_listener(self):
        server, self._server = self._server, None
        if server is not None:
            server.close()
        self.drop_all()
        if server is not None:
            await server.wait_closed()

    @property
    def listening(self):
        return self._server is not None

    async def on_cleanup(self, app):
        await self.stop_listener()

    async def reset(self):
        self.drop_all()
        self.connections.clear()
        self.reset_records()
        await self.start_listener()

    def drop_all(self):
        for transport in list(self._transports):
            transport.abort()
        self._transports.clear()

    def drop(self, targets):
        dropped = 0
        for conn in targets:
            if conn.closed is None and conn.transport is not None:
                conn.transport.abort()
                self._transports.discard(conn.transport)
                dropped += 1
        return dropped

    # ------------------------------------------------------------ connections
    async def handle(self, request):
        transport = request.transport
        if transport is None:
            raise web.HTTPServiceUnavailable()
        self._transports.add(transport)
        try:
            if self.silent == "upgrade":
                # Accepted, never answered: waits until the connection goes.
                await asyncio.Event().wait()
            ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, autoping=True, compress=False)
            await ws.prepare(request)
            peer = transport.get_extra_info("peername")
            conn = Connection(next(self._ids), ws, transport, "%s:%s" % peer[:2] if peer else "")
            self.connections[conn.id] = conn
            try:
                await self._serve(conn)
            finally:
                conn.closed = time.time()
                if conn.close_code is None:
                    conn.close_code = ws.close_code
            return ws
        finally:
            self._transports.discard(transport)

    async def _serve(self, conn):
        while True:
            msg = await conn.ws.receive()
            if msg.type == WSMsgType.TEXT:
                await self._on_text(conn, msg.data)
            elif msg.type == WSMsgType.BINARY:
                self._record(conn, "in", None, binary=len(msg.data))
            elif msg.type == WSMsgType.CLOSE:
                conn.close_code = msg.data
                self._record(conn, "in", None, close=msg.data)
                return
            else:   # CLOSING, CLOSED, ERROR
                return

    def _record(self, conn, direction, text, parsed=None, **extra):
        entry = {"seq": next(self._seq), "time": time.time(), "connection": conn.id,
                 "direction": direction, "text": text}
        if isinstance(parsed, dict):
            entry["action"] = parsed.get("action")
            entry["trackId"] = parsed.get("trackId")
            entry["code"] = parsed.get("code")
            entry["json"] = parsed
        entry.update(extra)
        self.messages.append(entry)
        return entry

    async def _send(self, conn, envelope):
        text = dumps(envelope)
        self._record(conn, "out", text, envelope)
        await conn.ws.send_str(text)

    async def _on_text(self, conn, text):
        try:
            msg = json.loads(text)
        except ValueError:
            msg = None
        self._record(conn, "in", text, msg)
        if not isinstance(msg, dict) or self.silent == "messages" or conn.silent:
            return
        action = msg.get("action")
        if isinstance(action, bool) or not isinstance(action, int) or action not in ANSWERED:
            return
        script = self._take_reply(action)
        if script is None:
            code = self._carry_out(conn, action, msg.get("data"))
            reply = {"action": action, "code": code, "type": "response", "timestamp": now_ms_text(),
                     "trackId": msg.get("trackId", ""), "data": code == OK}
        else:
            if script.get("carryOut"):
                self._carry_out(conn, action, msg.get("data"))
            code = script["code"]
            data = script["data"] if "data" in script else type(code) is int and code == OK
            reply = {"action": action, "code": code, "type": "response", "timestamp": now_ms_text(),
                     "trackId": msg.get("trackId", ""), "data": data}
            for key in script.get("omit", ()):
                reply.pop(key, None)
        if conn.closed is None and not conn.ws.closed:
            await self._send(conn, reply)

    def _take_reply(self, action):
        """The next scripted reply for the action (counted down), or None."""
        for script in self.replies:
            if script["action"] in (0, action):
                script["left"] -= 1
                if script["left"] <= 0:
                    self.replies.remove(script)
                return script
        return None

    # ------------------------------------------------------------ requests
    def _carry_out(self, conn, action, data):
        if action == 1:
            return self._sign_in(conn, data)
        if not conn.signed_in:
            return TOKEN_INVALID
        if not isinstance(data, dict):
            return BAD_REQUEST
        if action == 2:
            return OK
        if action in (3, 10):
            printer = self._hosted_printer(conn, data.get("equipmentId"))
            if printer is None:
                return NOT_FOUND
            status = data.get("equipmentStatus")
            if status in ("online", "offline"):
                printer["equipmentStatus"] = status
            if action == 10:
                printer["_fault"] = str(data.get("statusDesc", ""))
            return OK
        if action == 5:
            job = self.state.jobs.get(data.get("printNo") or "")
            if job is None or not self._hosts_job(conn, job):
                return NOT_FOUND
            status = data.get("status")
            if not isinstance(status, str) or not status:
                return BAD_REQUEST
            job["status"] = status
            job["statusDesc"] = str(data.get("statusDesc", ""))
            job["updateTime"] = now_text()
            for key in ("docTotalNum", "printTotalNum"):
                if isinstance(data.get(key), int):
                    job["_" + key] = data[key]
            return OK
        if action == 8:
            for job in self.state.jobs.values():
                if job.get("_listed") and job["status"] in ("0", "-1") and self._hosts_job(conn, job):
                    job["status"] = "3"
                    job["statusDesc"] = "Cleared by the host computer"
                    job["updateTime"] = now_text()
            return OK
        return BAD_REQUEST

    def _sign_in(self, conn, data):
        if not isinstance(data, dict):
            return BAD_REQUEST
        account = self.state.token_account("print", data.get("token") or "")
        if account is None or str(data.get("userId", "")) != str(account["userId"]):
            conn.account = None
            return TOKEN_INVALID
        if not data.get("computerNo"):
            return BAD_REQUEST
        conn.account = account
        conn.computer_no = str(data["computerNo"])
        conn.use_type = str(data.get("useType", ""))
        conn.company_id = str(data.get("companyId", ""))
        return OK

    def _hosted_printer(self, conn, equipment_id):
        if isinstance(equipment_id, bool) or not isinstance(equipment_id, int):
            return None
        printer = self.state.printers.get(equipment_id)
        if printer is None or printer["computerNo"] != conn.computer_no:
            return None
        if not self.state.can_manage(conn.account, printer):
            return None
        return printer

    def _hosts_job(self, conn, job):
        printer = self.state.printers.get(job["equipmentId"])
        return printer is not None and printer["computerNo"] == conn.computer_no

    # ------------------------------------------------------------ admin side
    def targets(self, connection=None, computer=None, user_id=None, signed_in=True):
        """Open connections (signed-in ones only, with signed_in): the one
        with that id, else those of the computer, else those of the account."""
        open_ = [c for c in self.connections.values()
                 if c.closed is None and (c.signed_in or not signed_in)]
        if connection is not None:
            return [c for c in open_ if c.id == connection]
        if computer:
            return [c for c in open_ if c.computer_no == computer]
        if user_id is not None:
            return [c for c in open_ if c.account is not None and c.account["userId"] == user_id]
        return []

    async def push(self, targets, action, data, code=0, track_id="0", count=1):
        envelope = {"action": action, "code": code, "type": "push", "timestamp": now_ms_text(), "data": data}
        if track_id is not None:
            envelope["trackId"] = track_id
        text = dumps(envelope)
        sent = []
        for _ in range(count):
            for conn in targets:
                if conn.closed is not None or conn.ws.closed:
                    continue
                self._record(conn, "out", text, envelope)
                sent.append(time.monotonic_ns())
                await conn.ws.send_str(text)
        return sent

    def messages_matching(self, connection=None, action=None, direction=None):
        out = []
        for entry in self.messages:
            if connection is not None and entry["connection"] != connection:
                continue
            if action is not None and entry.get("action") != action:
                continue
            if direction and entry["direction"] != direction:
                continue
            out.append(entry)
        return out
