#!/usr/bin/python3
"""Local test service for Halvic: HTTPS REST under /api/, realtime WSS on /ws.

Test and development infrastructure only. Run with Debian's Python (aiohttp):

    /usr/bin/python3 tests/service/service.py --host 127.0.0.1 --port 0 --cert-dir DIR

With --port 0 it prints "port N" and "second_port M" on stdout once both listeners
(127.0.0.1:N and the second origin 127.0.0.2:M) accept connections. Ends on SIGTERM,
SIGINT, or EOF on stdin when stdin is a pipe. The test control API lives under
/_control/ (see README.md).
"""

import argparse
import asyncio
import base64
import hashlib
import json
import os
import signal
import ssl
import stat
import sys
import time
from urllib.parse import unquote, urlsplit

from aiohttp import web, WSMsgType

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import World, ApiError  # noqa: E402

# Request bodies above this size are recorded by size and digest only.
RECORD_BODY_LIMIT = 4 * 1024 * 1024
# Largest request body accepted at all (uploads included).
MAX_BODY = 256 * 1024 * 1024


def jdump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def json_response(value, status=200):
    return web.Response(body=jdump(value).encode("utf-8"), status=status,
                        headers={"Content-Type": "application/json; charset=utf-8"})


def error_response(status, text):
    return json_response({"error": text}, status)


def header_pairs(raw_headers):
    return [[k.decode("latin-1"), v.decode("latin-1")] for k, v in raw_headers]


def raw_query(request):
    """The query string exactly as sent (aiohttp's query_string is decoded)."""
    parts = request.raw_path.split("?", 1)
    return parts[1] if len(parts) > 1 else ""


def bytes_record(data, prefix=""):
    """Text (when UTF-8) and Base64 of a byte payload, for the control replies."""
    out = {prefix + "b64": base64.b64encode(data).decode("ascii"), prefix + "size": len(data)}
    try:
        out[prefix + "text"] = data.decode("utf-8")
    except UnicodeDecodeError:
        out[prefix + "text"] = None
    return out


class Service:
    def __init__(self, args):
        self.args = args
        self.world = World(args.seed)
        self.requests = []      # recorded requests (control requests excluded)
        self.scripts = []       # scripted answers, first match wins
        self.hops = []          # pending redirect hops of scripted redirect chains
        self.conns = []         # every realtime connection ever accepted (since reset)
        self.ws_down_until = 0.0
        self.ws_down_mode = "status"
        self.seq = 0
        self.conn_seq = 0
        self.script_seq = 0
        self.streamed = {}      # script id -> body bytes a streamed fault has written
        self.origins = {}       # (ip, port) -> origin text
        self.ssl_ctx = None
        self.stopping = asyncio.Event()

    # ------------------------------------------------------------------ TLS
    def make_ssl(self, name):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        d = self.args.cert_dir
        ctx.load_cert_chain(os.path.join(d, name + ".pem"), os.path.join(d, name + ".key"))
        return ctx

    def select_cert(self, name):
        # New handshakes pick the current context; open connections keep theirs.
        self.current_ctx = self.make_ssl(name)
        self.current_cert = name

    def sni(self, sslobj, server_name, ctx):
        sslobj.context = self.current_ctx

    # ------------------------------------------------------------ recording
    def origin_of(self, request):
        sock = request.transport.get_extra_info("sockname") if request.transport else None
        if sock:
            return self.origins.get((sock[0], sock[1]), "https://%s:%d" % (sock[0], sock[1]))
        return ""

    async def read_body(self, request):
        if not request.body_exists:
            return b""
        chunks, size = [], 0
        while True:
            chunk = await request.content.read(1 << 16)
            if not chunk:
                break
            size += len(chunk)
            if size > MAX_BODY:
                raise ApiError(413, "Anfrage zu groß.")
            chunks.append(chunk)
        return b"".join(chunks)

    def record(self, request, body, size=None, digest=None):
        """`body` None: an upload that was not kept (see read_upload_body); its size and
        digest come separately."""
        self.seq += 1
        rec = {
            "seq": self.seq, "time": time.time(), "origin": self.origin_of(request),
            "method": request.method, "path": request.raw_path.split("?", 1)[0],
            "query": raw_query(request), "raw_path": request.raw_path,
            "http_version": "%d.%d" % (request.version.major, request.version.minor),
            "headers": header_pairs(request.raw_headers),
            "body_size": len(body) if body is not None else size,
            "body_sha256": hashlib.sha256(body).hexdigest() if body is not None else digest,
        }
        if body is not None and len(body) <= RECORD_BODY_LIMIT:
            rec["body_b64"] = base64.b64encode(body).decode("ascii")
            rec["body_truncated"] = False
        else:
            rec["body_b64"] = None
            rec["body_truncated"] = True
        self.requests.append(rec)
        return rec

    # -------------------------------------------------------------- scripts
    @staticmethod
    def path_matches(pattern, request):
        raw = request.raw_path
        raw_path = raw.split("?", 1)[0]
        if pattern.endswith("*"):
            prefix = pattern[:-1]
            return raw.startswith(prefix) or request.path.startswith(prefix)
        if "?" in pattern:
            return raw == pattern
        return pattern in (raw_path, request.path)

    def take_script(self, request):
        for s in self.scripts:
            if s["method"] not in (None, "*", request.method):
                continue
            if not self.path_matches(s["path"], request):
                continue
            if s["times"] > 0:
                s["times"] -= 1
                if s["times"] == 0:
                    self.scripts.remove(s)
            s["used"] = s.get("used", 0) + 1
            return s
        return None

    def take_hop(self, request):
        for h in self.hops:
            if self.path_matches(h["path"], request):
                self.hops.remove(h)
                return h
        return None

    async def answer_script(self, request, s):
        if s.get("delay_ms"):
            await asyncio.sleep(s["delay_ms"] / 1000.0)
        if s.get("close_without_reply"):
            request.transport.close()
            raise asyncio.CancelledError()
        if s.get("abort"):
            request.transport.abort()
            raise asyncio.CancelledError()
        headers = {"Content-Type": s.get("content_type") or "application/json"}
        for k, v in s.get("headers") or []:
            headers[k] = v
        if s.get("stream_error"):
            return await self.stream_error_body(request, s, headers)
        if s.get("redirect"):
            chain = list(s["redirect"])
            status = s.get("status") if s.get("status") in (301, 302, 303, 307, 308) else 302
            # Each later URL of the chain answers with the next Location, once.
            for here, there in zip(chain, chain[1:]):
                parts = urlsplit(here)
                path = parts.path or "/"
                if parts.query:
                    path += "?" + parts.query
                self.hops.append({"path": path, "location": there, "status": status})
            headers["Location"] = chain[0]
            return web.Response(status=status, headers=headers, body=b"")
        if s.get("stream_body"):
            return await self.stream_download_body(request, s, headers)
        body = base64.b64decode(s["body_b64"]) if s.get("body_b64") is not None \
            else (s.get("body") or "").encode("utf-8")
        status = s.get("status") or 200
        if s.get("cut_partial"):
            # Half of the body as promised by its length, then the connection drops.
            resp = web.StreamResponse(status=status, headers=headers)
            resp.content_length = max(len(body), 2)
            await resp.prepare(request)
            await resp.write(body[: len(body) // 2])
            await asyncio.sleep(0.05)
            request.transport.abort()
            raise asyncio.CancelledError()
        if s.get("stall_after_headers"):
            resp = web.StreamResponse(status=status, headers=headers)
            resp.content_length = max(len(body), 1) + 1024
            await resp.prepare(request)
            if body:
                half = body[: len(body) // 2]
                if half and s.get("stall_partial"):
                    await resp.write(half)
            while not self.stopping.is_set():
                tr = request.transport
                if tr is None or tr.is_closing():
                    break
                await asyncio.sleep(0.05)
            raise asyncio.CancelledError()
        return web.Response(status=status, headers=headers, body=body)

    async def stream_error_body(self, request, s, headers):
        """head, unit repeated, tail: of about `size` bytes ({"error":"<unit repeated>"}
        unless the script says otherwise), written lazily in pieces of 64 KiB as the peer
        takes them, so that even gigabytes never sit in memory. The bytes written so far
        are kept in self.streamed under the script's id."""
        spec = s["stream_error"]
        unit = spec["unit"].encode("utf-8") or b"x"
        head = spec.get("head", '{"error":"').encode("utf-8")
        tail = spec.get("tail", '"}').encode("utf-8")
        units = max(0, (spec["size"] - len(head) - len(tail)) // len(unit))
        per_piece = max(1, 65536 // len(unit))
        piece = unit * per_piece
        key = str(s["id"])
        self.streamed[key] = 0
        resp = web.StreamResponse(status=s.get("status") or 500, headers=headers)
        resp.content_length = len(head) + units * len(unit) + len(tail)
        await resp.prepare(request)
        try:
            await resp.write(head)
            self.streamed[key] += len(head)
            left = units
            while left > 0:
                # A write to a connection the peer has closed does not fail; it is
                # only dropped (and needs no wait), so the loop yields for the news of
                # the lost connection and asks the transport itself.
                await asyncio.sleep(0)
                tr = request.transport
                if tr is None or tr.is_closing():
                    raise asyncio.CancelledError()
                n = min(left, per_piece)
                await resp.write(piece if n == per_piece else unit * n)
                self.streamed[key] += n * len(unit)
                left -= n
            await resp.write(tail)
            self.streamed[key] += len(tail)
            await resp.write_eof()
        except (ConnectionError, RuntimeError):
            raise asyncio.CancelledError()
        return resp

    async def stream_download_body(self, request, s, headers):
        """A download body: `head_b64` (decoded), then zero bytes up to `size` bytes in
        all (absent or null: without end, and then without a length), written `piece`
        bytes (1 MiB) at a time, the next one `every_ms` after the last (0: as fast as
        the peer takes them). Only one piece is ever held. It ends with the connection,
        at a reset and when the service stops."""
        spec = s["stream_body"]
        head = base64.b64decode(spec.get("head_b64") or "")
        size = spec.get("size")
        piece_size = max(1, int(spec.get("piece") or 1 << 20))
        every = (spec.get("every_ms") or 0) / 1000.0
        zeros = bytes(piece_size)
        world = self.world
        resp = web.StreamResponse(status=s.get("status") or 200, headers=headers)
        if size is not None:
            resp.content_length = size
        await resp.prepare(request)
        sent = 0
        try:
            while size is None or sent < size:
                tr = request.transport
                if self.world is not world or self.stopping.is_set() or tr is None or tr.is_closing():
                    if tr is not None:
                        tr.abort()
                    raise asyncio.CancelledError()
                n = piece_size if size is None else min(piece_size, size - sent)
                if sent < len(head):
                    chunk = head[sent:sent + n]
                    chunk += zeros[:n - len(chunk)]
                else:
                    chunk = zeros if n == piece_size else zeros[:n]
                await resp.write(chunk)
                sent += n
                # Even without a pause, the loop yields for the news of a lost peer.
                await asyncio.sleep(every)
            await resp.write_eof()
        except (ConnectionError, RuntimeError):
            raise asyncio.CancelledError()
        return resp

    # ------------------------------------------------------------ middleware
    @web.middleware
    async def middleware(self, request, handler):
        if request.path.startswith("/_control/") or request.path == "/_control":
            try:
                return await handler(request)
            except ApiError as e:
                return error_response(e.status, e.text)
        size = digest = None
        try:
            if request.method == "POST" and request.path == "/api/upload":
                body, size, digest = await self.read_upload_body(request)
                request["body_size"] = size
            else:
                body = await self.read_body(request)
        except ApiError as e:
            self.record(request, b"")
            return error_response(e.status, e.text)
        request["body"] = body
        self.record(request, body, size, digest)
        script = self.take_script(request)
        if script:
            if not script.get("passthrough"):
                return await self.answer_script(request, script)
            # A slowed real answer: wait, then serve the route as usual.
            await asyncio.sleep((script.get("delay_ms") or 0) / 1000.0)
        hop = self.take_hop(request)
        if hop:
            return web.Response(status=hop["status"], headers={"Location": hop["location"]})
        try:
            return await handler(request)
        except ApiError as e:
            return error_response(e.status, e.text)

    # ------------------------------------------------------------ auth helpers
    def bearer(self, request):
        auth = request.headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            return auth[len("Bearer "):]
        return None

    def auth(self, request, csrf=None):
        """The session of the request; mutating requests also need the CSRF token."""
        token = self.bearer(request)
        sess = self.world.session(token)
        if sess is None:
            raise ApiError(401, "Nicht angemeldet.")
        if csrf is None:
            csrf = request.method not in ("GET", "HEAD")
        if csrf and request.headers.get("X-CSRF-Token") != sess["csrf"]:
            raise ApiError(403, "Ungültiges CSRF-Token.")
        return sess["user_id"], token

    @staticmethod
    def body_json(request, required=()):
        raw = request.get("body", b"")
        try:
            value = json.loads(raw.decode("utf-8")) if raw else {}
        except (UnicodeDecodeError, ValueError):
            raise ApiError(400, "Ungültige Anfrage.")
        if not isinstance(value, dict):
            raise ApiError(400, "Ungültige Anfrage.")
        for key in required:
            if not isinstance(value.get(key), str):
                raise ApiError(400, "Ungültige Anfrage.")
        return value

    # -------------------------------------------------------------- realtime out
    def open_conns(self, user_ids=None):
        for c in self.conns:
            if c["open"] and (user_ids is None or c["user_id"] in user_ids):
                yield c

    async def send_text(self, conn, text):
        try:
            await conn["ws"].send_str(text)
            conn["sent"].append({"t": time.time(), "kind": "text", "text": text})
        except (ConnectionError, RuntimeError):
            pass

    async def send_event(self, user_ids, make, exclude=None):
        """Push an event to every open connection of the users; make(viewer) builds it."""
        for c in list(self.open_conns(user_ids)):
            if exclude is not None and c is exclude:
                continue
            await self.send_text(c, jdump(make(c["user_id"])))

    async def push_presence(self, uid):
        others = set()
        for f in self.world.friendships:
            if uid in f:
                others |= f
        for s in self.world.servers.values():
            if uid in s["members"]:
                others |= set(s["members"])
        others.discard(uid)
        await self.send_event(others, lambda v: {"type": "presence_update",
                                                 "user": self.world.user_json(uid)})

    async def push_room(self, cid):
        parts = self.world.voice_rooms.get(cid, [])
        await self.send_event(None, lambda v: {"type": "voice_room_state", "channel_id": cid,
                                               "participants": parts})

    # ====================================================================== REST
    async def bootstrap(self, request):
        w = self.world
        sess = w.session(self.bearer(request))
        if sess is None:
            return json_response({"authenticated": False, "registration_open": w.registration_open})
        return json_response(w.bootstrap_json(sess["user_id"], sess["csrf"]))

    def login_reply(self, uid):
        token, csrf = self.world.add_session(uid)
        return json_response({"session_token": token, "csrf_token": csrf,
                              "user": self.world.user_json(uid, uid)})

    async def login(self, request):
        b = self.body_json(request, ("username", "password"))
        user = self.world.user_by_name(b["username"].strip())
        if user is None or user["password"] != b["password"]:
            raise ApiError(401, "Benutzername oder Passwort falsch.")
        return self.login_reply(user["id"])

    async def register(self, request):
        w = self.world
        if not w.registration_open:
            raise ApiError(403, "Registrierung ist geschlossen.")
        b = self.body_json(request, ("username", "password", "display_name", "email"))
        name = b["username"].strip()
        if not name or len(b["password"]) < 4:
            raise ApiError(400, "Benutzername oder Passwort ungültig.")
        if w.user_by_name(name):
            raise ApiError(409, "Benutzername ist bereits vergeben.")
        uid = w.next_id("u")
        w.add_user(uid, name, b["password"], b["display_name"].strip() or name,
                   email=b["email"].strip())
        return self.login_reply(uid)

    async def logout(self, request):
        token = self.bearer(request)
        sess = self.world.session(token)
        if sess is None:
            raise ApiError(401, "Nicht angemeldet.")
        if request.headers.get("X-CSRF-Token") != sess["csrf"]:
            raise ApiError(403, "Ungültiges CSRF-Token.")
        del self.world.sessions[token]
        return json_response({"ok": True})

    async def save_profile(self, request):
        uid, _ = self.auth(request)
        b = self.body_json(request)
        user = self.world.users[uid]
        for key in ("bio", "custom_status", "display_name", "status"):
            if key in b:
                if not isinstance(b[key], str):
                    raise ApiError(400, "Ungültige Anfrage.")
                user[key] = b[key]
        await self.push_presence(uid)
        return json_response({"user": self.world.user_json(uid, uid)})

    async def friends(self, request):
        uid, _ = self.auth(request)
        return json_response({"friends": self.world.friends_json(uid)})

    async def friend_request(self, request):
        uid, _ = self.auth(request)
        b = self.body_json(request, ("username",))
        w = self.world
        other = w.user_by_name(b["username"])
        if other is None:
            raise ApiError(404, "Benutzer nicht gefunden.")
        if other["id"] == uid:
            raise ApiError(400, "Du kannst dir selbst keine Anfrage senden.")
        f = w.friendship(uid, other["id"])
        if f and f["state"] == "accepted":
            raise ApiError(409, "Ihr seid bereits befreundet.")
        if f and f["from"] == other["id"]:
            f["state"] = "accepted"
        elif not f:
            w.set_friends(uid, other["id"], "pending", requester=uid)
        return json_response({"ok": True})

    async def friend_respond(self, request):
        uid, _ = self.auth(request)
        b = self.body_json(request, ("action", "user_id"))
        w = self.world
        f = w.friendship(uid, b["user_id"])
        if not f or f["state"] != "pending" or f["from"] != b["user_id"]:
            raise ApiError(404, "Keine offene Anfrage.")
        if b["action"] == "accept":
            f["state"] = "accepted"
        elif b["action"] == "decline":
            del w.friendships[frozenset((uid, b["user_id"]))]
        else:
            raise ApiError(400, "Ungültige Aktion.")
        return json_response({"ok": True})

    async def open_dm(self, request):
        uid, _ = self.auth(request)
        b = self.body_json(request, ("user_id",))
        w = self.world
        other = b["user_id"]
        if other not in w.users or other == uid:
            raise ApiError(404, "Benutzer nicht gefunden.")
        for d in w.dms.values():
            if sorted(d["participants"]) == sorted([uid, other]):
                return json_response({"dm": w.dm_json(d, uid)})
        did = w.next_id("d")
        w.dms[did] = {"id": did, "type": "dm", "participants": [uid, other]}
        return json_response({"dm": w.dm_json(w.dms[did], uid)})

    # ----------------------------------------------------------------- messages
    async def list_messages(self, request):
        uid, _ = self.auth(request)
        cid = request.match_info["channel_id"]
        w = self.world
        w.require_access(uid, cid)
        q = request.query
        msgs = [m for m in w.messages if m["channel_id"] == cid]
        msgs.sort(key=lambda m: m["created_at"])
        if q.get("pinned") == "1":
            return json_response({"messages": [w.message_json(m, uid) for m in msgs
                                               if m["pinned"]]})
        try:
            limit = max(1, min(int(q.get("limit", "60")), 200))
            before = int(q["before"]) if "before" in q else None
        except ValueError:
            raise ApiError(400, "Ungültige Anfrage.")
        if before is not None:
            msgs = [m for m in msgs if m["created_at"] < before]
        page = msgs[-limit:]
        return json_response({"has_more": len(msgs) > len(page),
                              "messages": [w.message_json(m, uid) for m in page]})

    def message_event(self, m, kind):
        w = self.world
        _, server, dm = w.channel(m["channel_id"])

        def make(viewer):
            ev = {"type": kind, "message": w.message_json(m, viewer)}
            if kind == "message_created":
                if server:
                    ev["server_id"] = server["id"]
                if dm:
                    ev["dm"] = w.dm_json(dm, viewer)
            return ev
        return make

    @staticmethod
    def clean_attachment(a):
        if not isinstance(a, dict) or not isinstance(a.get("id"), str):
            raise ApiError(400, "Ungültiger Anhang.")
        return {k: a.get(k) for k in ("id", "url", "name", "size", "mime", "kind")}

    async def send_message(self, request):
        uid, _ = self.auth(request)
        cid = request.match_info["channel_id"]
        w = self.world
        w.require_access(uid, cid)
        b = self.body_json(request)
        content = b.get("content", "")
        if not isinstance(content, str):
            raise ApiError(400, "Ungültige Anfrage.")
        poll = None
        if b.get("poll") is not None:
            p = b["poll"]
            if (not isinstance(p, dict) or not isinstance(p.get("question"), str)
                    or not isinstance(p.get("options"), list)
                    or not all(isinstance(o, str) for o in p["options"])
                    or len(p["options"]) < 2):
                raise ApiError(400, "Ungültige Umfrage.")
            poll = w.make_poll(p["question"], p["options"], p.get("multi") is True)
        attachments = [self.clean_attachment(a) for a in b.get("attachments") or []]
        if not content.strip() and not attachments and poll is None:
            raise ApiError(400, "Nachricht ist leer.")
        reply_to = b.get("reply_to_id")
        if reply_to is not None and not isinstance(reply_to, str):
            raise ApiError(400, "Ungültige Anfrage.")
        m = w.add_message(cid, uid, content, attachments=attachments, poll=poll,
                          reply_to_id=reply_to)
        audience = w.audience(cid)
        for other in audience:
            if other != uid:
                w.unread[(other, cid)] = w.unread.get((other, cid), 0) + 1
        await self.send_event(audience, self.message_event(m, "message_created"))
        return json_response({"message": w.message_json(m, uid)})

    def own_message(self, uid, mid, must_own=False):
        w = self.world
        m = w.find_message(mid)
        if m is None or uid not in w.audience(m["channel_id"]):
            raise ApiError(404, "Nachricht nicht gefunden.")
        if must_own and m["author_id"] != uid:
            raise ApiError(403, "Nur eigene Nachrichten.")
        return m

    async def edit_message(self, request):
        uid, _ = self.auth(request)
        m = self.own_message(uid, request.match_info["message_id"], must_own=True)
        b = self.body_json(request, ("content",))
        m["content"] = b["content"]
        m["edited_at"] = self.world.now_ms()
        await self.send_event(self.world.audience(m["channel_id"]),
                              self.message_event(m, "message_updated"))
        return json_response({"message": self.world.message_json(m, uid)})

    async def delete_message(self, request):
        uid, _ = self.auth(request)
        m = self.own_message(uid, request.match_info["message_id"], must_own=True)
        audience = self.world.audience(m["channel_id"])
        self.world.messages.remove(m)
        await self.send_event(audience, lambda v: {"type": "message_deleted",
                                                   "message_id": m["id"],
                                                   "channel_id": m["channel_id"]})
        return json_response({"ok": True})

    async def toggle_pin(self, request):
        uid, _ = self.auth(request)
        m = self.own_message(uid, request.match_info["message_id"])
        m["pinned"] = not m["pinned"]
        await self.send_event(self.world.audience(m["channel_id"]),
                              self.message_event(m, "message_updated"))
        return json_response({"message": self.world.message_json(m, uid)})

    async def toggle_reaction(self, request):
        uid, _ = self.auth(request)
        m = self.own_message(uid, request.match_info["message_id"])
        b = self.body_json(request, ("emoji",))
        if not b["emoji"]:
            raise ApiError(400, "Ungültige Reaktion.")
        for r in m["reactions"]:
            if r["emoji"] == b["emoji"]:
                if uid in r["users"]:
                    r["users"].remove(uid)
                else:
                    r["users"].append(uid)
                break
        else:
            m["reactions"].append({"emoji": b["emoji"], "users": [uid]})
        m["reactions"] = [r for r in m["reactions"] if r["users"]]
        await self.send_event(self.world.audience(m["channel_id"]),
                              self.message_event(m, "reaction_updated"))
        return json_response({"message": self.world.message_json(m, uid)})

    async def poll_vote(self, request):
        uid, _ = self.auth(request)
        m = self.own_message(uid, request.match_info["message_id"])
        b = self.body_json(request)
        idx = b.get("option_index")
        if m["poll"] is None:
            raise ApiError(400, "Keine Umfrage.")
        if not isinstance(idx, int) or isinstance(idx, bool) or \
                not 0 <= idx < len(m["poll"]["options"]):
            raise ApiError(400, "Ungültige Option.")
        opts = m["poll"]["options"]
        chosen = opts[idx]
        if uid in chosen["voters"]:
            chosen["voters"].remove(uid)
        else:
            if not m["poll"]["multi"]:
                for o in opts:
                    if uid in o["voters"]:
                        o["voters"].remove(uid)
            chosen["voters"].append(uid)
        await self.send_event(self.world.audience(m["channel_id"]),
                              self.message_event(m, "poll_updated"))
        return json_response({"message": self.world.message_json(m, uid)})

    async def mark_read(self, request):
        uid, _ = self.auth(request)
        cid = request.match_info["channel_id"]
        self.world.require_access(uid, cid)
        self.world.unread.pop((uid, cid), None)
        self.world.mentions.pop((uid, cid), None)
        return json_response({"ok": True})

    async def search(self, request):
        uid, _ = self.auth(request)
        w = self.world
        q = request.query.get("q", "").strip().casefold()
        if "server_id" in request.query:
            server = w.server_of_member(uid, request.query["server_id"])
            scope = {c["id"] for c in server["channels"]}
        elif "channel_id" in request.query:
            w.require_access(uid, request.query["channel_id"])
            scope = {request.query["channel_id"]}
        else:
            scope = None
        hits = []
        for m in reversed(w.messages):
            if scope is not None and m["channel_id"] not in scope:
                continue
            if uid not in w.audience(m["channel_id"]):
                continue
            if q and q in m["content"].casefold():
                hits.append(w.message_json(m, uid))
            if len(hits) >= 50:
                break
        return json_response({"results": hits})

    async def upload(self, request):
        self.auth(request)
        data = request["body"]
        name = unquote(request.headers.get("X-File-Name", ""), errors="replace") or "anhang.bin"
        mime = request.headers.get("X-File-Mime") or request.headers.get(
            "Content-Type", "application/octet-stream")
        size = request.get("body_size", len(data or b""))
        if not size:
            raise ApiError(400, "Datei ist leer.")
        if data is None:
            # Too large to keep (see read_upload_body): stored empty, listed with its size.
            f = self.world.add_file(name, mime, b"")
            f["size"] = size
            return json_response({"file": f})
        return json_response({"file": self.world.add_file(name, mime, data)})

    # ---- uploads: the body streamed into a digest, kept only while small ----
    async def read_upload_body(self, request):
        """(bytes or None, size, sha256 hex). The body is hashed as it arrives and kept
        only up to RECORD_BODY_LIMIT, so that a benchmark upload of hundreds of MB costs
        this process no memory; a larger one is stored without its bytes."""
        digest, kept, size = hashlib.sha256(), [], 0
        if request.body_exists:
            while True:
                chunk = await request.content.read(1 << 16)
                if not chunk:
                    break
                size += len(chunk)
                if size > MAX_BODY:
                    raise ApiError(413, "Anfrage zu groß.")
                digest.update(chunk)
                if kept is not None:
                    kept.append(chunk)
                    if size > RECORD_BODY_LIMIT:
                        kept = None
        return (b"".join(kept) if kept is not None else None), size, digest.hexdigest()
    # ---- end of the upload block ----

    async def get_file(self, request):
        f = self.world.files.get(request.match_info["file_id"])
        if f is None:
            raise ApiError(404, "Datei nicht gefunden.")
        return web.Response(body=f["data"], headers={"Content-Type": f["mime"]})

    # ------------------------------------------------------------------ servers
    async def discover(self, request):
        uid, _ = self.auth(request)
        w = self.world
        return json_response({"servers": [w.discover_json(s, uid) for s in w.servers.values()
                                          if s["is_public"]]})

    async def create_server(self, request):
        uid, _ = self.auth(request)
        b = self.body_json(request, ("name",))
        name = b["name"].strip()
        if not name:
            raise ApiError(400, "Name fehlt.")
        w = self.world
        sid = w.next_id("s")
        s = w.add_server(sid, name, uid, [uid], is_public=b.get("is_public") is True)
        w.add_category(s, sid + "-text", "Textkanäle")
        w.add_category(s, sid + "-voice", "Sprachkanäle")
        w.add_channel(s, sid + "-allgemein", "allgemein", "text", sid + "-text")
        if b.get("template") == "gaming":
            w.add_channel(s, sid + "-clips", "clips", "text", sid + "-text")
        w.add_channel(s, sid + "-lobby", "Lobby", "voice", sid + "-voice")
        return json_response({"server": w.server_json(s, uid)})

    async def server_summary(self, request):
        uid, _ = self.auth(request)
        s = self.world.server_of_member(uid, request.match_info["server_id"])
        return json_response({"server": self.world.server_json(s, uid)})

    async def server_details(self, request):
        uid, _ = self.auth(request)
        w = self.world
        s = w.server_of_member(uid, request.match_info["server_id"])
        return json_response({"server": w.server_json(s, uid),
                              "members": [w.user_json(m, server=s) for m in s["members"]]})

    async def create_channel(self, request):
        uid, _ = self.auth(request)
        w = self.world
        s = w.server_of_member(uid, request.match_info["server_id"])
        b = self.body_json(request, ("name", "type"))
        name = b["name"].strip()
        if not name:
            raise ApiError(400, "Name fehlt.")
        if b["type"] not in ("text", "voice"):
            raise ApiError(400, "Ungültiger Kanaltyp.")
        cat = next((c["id"] for c in s["categories"]
                    if c["id"].endswith("-voice" if b["type"] == "voice" else "-text")), None)
        ch = w.add_channel(s, w.next_id("c"), name, b["type"], cat)
        await self.send_event(s["members"], lambda v: {"type": "server_structure_updated",
                                                       "server_id": s["id"]})
        return json_response({"server": w.server_json(s, uid), "channel": ch})

    async def create_invite(self, request):
        uid, _ = self.auth(request)
        s = self.world.server_of_member(uid, request.match_info["server_id"])
        code = "inv-%d" % (len(self.world.invites) + 1)
        while code in self.world.invites:
            code += "x"
        self.world.invites[code] = s["id"]
        return json_response({"invite": {"code": code, "server_id": s["id"]}})

    async def join_member(self, uid, s):
        if uid not in s["members"]:
            s["members"].append(uid)
            await self.send_event([m for m in s["members"] if m != uid],
                                  lambda v: {"type": "server_structure_updated",
                                             "server_id": s["id"]})
        return json_response({"server": self.world.server_json(s, uid)})

    async def join_invite(self, request):
        uid, _ = self.auth(request)
        w = self.world
        sid = w.invites.get(request.match_info["code"])
        if sid is None or sid not in w.servers:
            raise ApiError(404, "Einladung ungültig oder abgelaufen.")
        return await self.join_member(uid, w.servers[sid])

    async def join_public(self, request):
        uid, _ = self.auth(request)
        s = self.world.servers.get(request.match_info["server_id"])
        if s is None or not s["is_public"]:
            raise ApiError(404, "Server nicht gefunden.")
        return await self.join_member(uid, s)

    async def leave_server(self, request):
        uid, _ = self.auth(request)
        s = self.world.server_of_member(uid, request.match_info["server_id"])
        s["members"].remove(uid)
        return json_response({"ok": True})

    # ==================================================================== realtime
    async def ws_handler(self, request):
        now = time.time()
        if now < self.ws_down_until:
            if self.ws_down_mode == "drop":
                request.transport.abort()
                raise asyncio.CancelledError()
            return error_response(503, "Dienst vorübergehend nicht verfügbar.")
        token = self.bearer(request)
        sess = self.world.session(token)
        if sess is None and not self.args.ws_anonymous:
            return error_response(401, "Nicht angemeldet.")
        ws = web.WebSocketResponse(autoping=False, timeout=1.0, max_msg_size=16 * 1024 * 1024)
        await ws.prepare(request)
        self.conn_seq += 1
        uid = sess["user_id"] if sess else None
        conn = {"id": self.conn_seq, "user_id": uid, "session_token": token,
                "origin": self.origin_of(request), "path": request.path,
                "query": raw_query(request), "headers": header_pairs(request.raw_headers),
                "opened_at": now, "closed_at": None, "close_reason": None, "open": True,
                "received": [], "sent": [], "ws": ws, "transport": request.transport,
                "voice_channel_id": None}
        self.conns.append(conn)
        w = self.world
        if uid:
            was_online = any(c["open"] and c["user_id"] == uid and c is not conn
                             for c in self.conns)
            w.users[uid]["online"] = True
            hello = {"type": "hello", "user": w.user_json(uid, uid),
                     "voice_rooms": w.voice_rooms_json(uid)}
        else:
            was_online = True
            hello = {"type": "hello", "voice_rooms": w.voice_rooms_json()}
        await self.send_text(conn, jdump(hello))
        if uid and not was_online:
            await self.push_presence(uid)
        reason = "client"
        try:
            while True:
                msg = await ws.receive()
                t = time.time()
                if msg.type == WSMsgType.TEXT:
                    conn["received"].append({"t": t, "kind": "text", "text": msg.data})
                    await self.on_text(conn, msg.data)
                elif msg.type == WSMsgType.BINARY:
                    conn["received"].append({"t": t, "kind": "binary",
                                             **bytes_record(msg.data)})
                elif msg.type == WSMsgType.PING:
                    conn["received"].append({"t": t, "kind": "ping",
                                             **bytes_record(msg.data or b"", "payload_")})
                    await ws.pong(msg.data or b"")
                elif msg.type == WSMsgType.PONG:
                    conn["received"].append({"t": t, "kind": "pong",
                                             **bytes_record(msg.data or b"", "payload_")})
                elif msg.type == WSMsgType.CLOSE:
                    conn["received"].append({"t": t, "kind": "close", "code": msg.data,
                                             "reason": msg.extra})
                    await ws.close()
                    break
                elif msg.type == WSMsgType.CLOSING:
                    # A close started by the control API: let it send its own code
                    # before the handler's return closes with the default one.
                    task = conn.get("closing_task")
                    if task is not None:
                        await asyncio.shield(task)
                    reason = conn.get("close_reason") or "server"
                    break
                elif msg.type == WSMsgType.ERROR:
                    conn["received"].append({"t": t, "kind": "error", "text": str(msg.data)})
                    reason = "error"
                    break
                else:  # CLOSED
                    reason = conn.get("close_reason") or "dropped"
                    break
        except (ConnectionError, asyncio.CancelledError):
            reason = conn.get("close_reason") or "dropped"
        finally:
            await self.conn_closed(conn, reason)
        return ws

    async def conn_closed(self, conn, reason):
        if not conn["open"]:
            return
        conn["open"] = False
        conn["closed_at"] = time.time()
        conn["close_reason"] = conn.get("close_reason") or reason
        if conn not in self.conns:
            return  # dropped by a reset: the state it touched is gone
        uid = conn["user_id"]
        cid = conn.get("voice_channel_id")
        if cid:
            await self.leave_room(conn, cid)
        if uid and uid in self.world.users and not any(self.open_conns([uid])):
            self.world.users[uid]["online"] = False
            await self.push_presence(uid)

    async def leave_room(self, conn, cid):
        parts = self.world.voice_rooms.get(cid, [])
        self.world.voice_rooms[cid] = [p for p in parts if p["user_id"] != conn["user_id"]]
        if not self.world.voice_rooms[cid]:
            del self.world.voice_rooms[cid]
        conn["voice_channel_id"] = None
        await self.push_room(cid)

    def room_conns(self, cid, exclude):
        return [c for c in self.conns if c["open"] and c is not exclude
                and c.get("voice_channel_id") == cid]

    async def on_text(self, conn, text):
        """Client messages: typing, voice control, voice audio, cues. "ping" is ignored."""
        try:
            value = json.loads(text)
        except ValueError:
            return
        if not isinstance(value, dict) or not isinstance(value.get("type"), str):
            return
        kind = value["type"]
        uid = conn["user_id"]
        w = self.world
        if uid is None:
            return
        if kind == "typing_start" and isinstance(value.get("channel_id"), str):
            cid = value["channel_id"]
            if uid in w.audience(cid):
                others = [u for u in w.audience(cid) if u != uid]
                await self.send_event(others, lambda v: {
                    "type": "typing", "channel_id": cid, "user_id": uid,
                    "display_name": w.users[uid]["display_name"]})
        elif kind == "voice_join" and isinstance(value.get("channel_id"), str):
            cid = value["channel_id"]
            old = conn.get("voice_channel_id")
            if old and old != cid:
                await self.leave_room(conn, old)
            parts = [p for p in w.voice_rooms.get(cid, []) if p["user_id"] != uid]
            parts.append(w.participant(uid, value.get("muted") is True,
                                       value.get("deafened") is True,
                                       value.get("native_audio")
                                       if isinstance(value.get("native_audio"), bool) else None))
            w.voice_rooms[cid] = parts
            conn["voice_channel_id"] = cid
            await self.push_room(cid)
        elif kind == "voice_leave":
            if conn.get("voice_channel_id"):
                await self.leave_room(conn, conn["voice_channel_id"])
        elif kind == "voice_state":
            cid = conn.get("voice_channel_id")
            if not cid:
                return
            me = next((p for p in w.voice_rooms.get(cid, []) if p["user_id"] == uid), None)
            if me is None:
                return
            if isinstance(value.get("speaking"), bool):
                me["speaking"] = value["speaking"]
                for c in self.room_conns(cid, conn):
                    await self.send_text(c, jdump({"type": "voice_speaking", "channel_id": cid,
                                                   "user_id": uid,
                                                   "speaking": value["speaking"]}))
            else:
                for key in ("muted", "deafened"):
                    if isinstance(value.get(key), bool):
                        me[key] = value[key]
                await self.push_room(cid)
        elif kind == "voice_audio":
            cid = value.get("channel_id")
            if cid != conn.get("voice_channel_id") or not isinstance(value.get("ulaw"), str):
                return
            out = jdump({"type": "voice_audio", "channel_id": cid, "from_user_id": uid,
                         "ulaw": value["ulaw"], "sr": value.get("sr", 16000)})
            for c in self.room_conns(cid, conn):
                await self.send_text(c, out)
        elif kind == "voice_cue":
            cid = conn.get("voice_channel_id")
            cue = value.get("cue") if isinstance(value.get("cue"), str) else ""
            if cid:
                out = jdump({"type": "voice_cue", "channel_id": cid, "user_id": uid,
                             "display_name": w.users[uid]["display_name"], "cue": cue})
                for c in self.room_conns(cid, conn):
                    await self.send_text(c, out)

    # ==================================================================== control
    def conn_json(self, c):
        return {k: v for k, v in c.items() if k not in ("ws", "transport", "closing_task")}

    def pick_conns(self, body):
        want = body.get("conn")
        if want is None:
            picked = [c for c in self.conns if c["open"]]
        else:
            picked = [c for c in self.conns if c["id"] == want and c["open"]]
        if not picked:
            raise ApiError(409, "no open realtime connection")
        return picked

    async def c_requests(self, request):
        since = int(request.query.get("since", "0"))
        return json_response({"requests": [r for r in self.requests if r["seq"] > since]})

    async def c_reset(self, request):
        body = self.body_json_control(request)
        for c in list(self.conns):
            if c["open"]:
                c["close_reason"] = "reset"
                c["transport"].abort()
        self.world = World(body.get("seed") or self.args.seed)
        self.requests.clear()
        self.scripts.clear()
        self.hops.clear()
        self.streamed.clear()
        self.conns.clear()
        self.ws_down_until = 0.0
        if self.current_cert != self.args.cert_name:
            self.select_cert(self.args.cert_name)
        return json_response({"ok": True})

    @staticmethod
    def body_json_control(request):
        raw = request.get("control_body", b"")
        if not raw:
            return {}
        try:
            value = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise ApiError(400, "control body is not JSON")
        if not isinstance(value, dict):
            raise ApiError(400, "control body must be an object")
        return value

    async def c_script(self, request):
        b = self.body_json_control(request)
        if not isinstance(b.get("path"), str) or not b["path"]:
            raise ApiError(400, "script needs a path")
        times = b.get("times", 1)
        if not isinstance(times, int) or isinstance(times, bool):
            raise ApiError(400, "times must be an integer")
        self.script_seq += 1
        s = dict(b)
        s.update({"id": self.script_seq, "method": b.get("method"),
                  "times": times if times > 0 else -1})
        if s.get("redirect") is not None and (
                not isinstance(s["redirect"], list) or not s["redirect"]
                or not all(isinstance(u, str) for u in s["redirect"])):
            raise ApiError(400, "redirect must be a non-empty list of URLs")
        self.scripts.append(s)
        return json_response({"ok": True, "id": s["id"]})

    async def c_scripts(self, request):
        return json_response({"scripts": self.scripts, "hops": self.hops,
                              "streamed": self.streamed})

    async def c_scripts_clear(self, request):
        self.scripts.clear()
        self.hops.clear()
        return json_response({"ok": True})

    async def c_fault(self, request):
        """Shorthands for the usual faults; each becomes one script."""
        b = self.body_json_control(request)
        kind = b.get("kind")
        s = {"method": b.get("method"), "path": b.get("path"), "times": b.get("times", 1)}
        if kind == "slow":
            s.update(delay_ms=b.get("delay_ms", 3000))
            if "body" in b or "status" in b:
                s.update(status=b.get("status", 200), body=b.get("body", "{}"))
            else:
                s.update(passthrough=True)
        elif kind == "error500":
            s.update(status=500, body=jdump({"error": b.get("error", "Interner Fehler.")}))
        elif kind == "html":
            s.update(status=b.get("status", 502), content_type="text/html; charset=utf-8",
                     body="<!DOCTYPE html><html><body><h1>Bad Gateway</h1></body></html>")
        elif kind == "malformed":
            s.update(status=b.get("status", 200), body=b.get("body", '{"authenticated": tru'))
        elif kind == "redirect_second":
            target = self.second_origin + (b.get("target") or b.get("path") or "/")
            s.update(status=b.get("status", 302), redirect=[target])
        elif kind == "stall":
            s.update(stall_after_headers=True, status=200)
        elif kind == "huge_error":
            size, unit = b.get("size", 2 ** 31), b.get("unit", "x")
            if not isinstance(size, int) or isinstance(size, bool) or size < 0 \
                    or not isinstance(unit, str) or not unit:
                raise ApiError(400, "huge_error needs a size >= 0 and a non-empty unit")
            s.update(status=b.get("status", 500), stream_error={"size": size, "unit": unit})
        elif kind == "huge_reply":
            # An accepted reply of `size` bytes: head, unit repeated, tail.
            size, unit = b.get("size", 2 ** 31), b.get("unit", "x")
            head, tail = b.get("head", '{"data":"'), b.get("tail", '"}')
            if not isinstance(size, int) or isinstance(size, bool) or size < 0 \
                    or not all(isinstance(t, str) for t in (unit, head, tail)) or not unit:
                raise ApiError(400, "huge_reply needs a size >= 0, a non-empty unit and texts")
            s.update(status=b.get("status", 200),
                     stream_error={"size": size, "unit": unit, "head": head, "tail": tail})
        elif kind == "close":
            s.update(close_without_reply=True)
        else:
            raise ApiError(400, "unknown fault kind")
        request["control_body"] = jdump(s).encode()
        return await self.c_script(request)

    async def c_ws(self, request):
        return json_response({"connections": [self.conn_json(c) for c in self.conns],
                              "down_until": self.ws_down_until})

    async def c_ws_push(self, request):
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        if b.get("b64") is not None:
            data = base64.b64decode(b["b64"])
        elif isinstance(b.get("text"), str):
            data = b["text"].encode("utf-8")
        elif "event" in b:
            data = jdump(b["event"]).encode("utf-8")
        else:
            raise ApiError(400, "push needs text, b64 or event")
        binary = b.get("binary") is True
        for c in conns:
            # The writer is used directly so that bytes that are not UTF-8 can still go
            # out in a text frame.
            await c["ws"]._writer.send(data, binary=binary)
            c["sent"].append({"t": time.time(), "kind": "binary" if binary else "text",
                              **bytes_record(data)})
        return json_response({"ok": True, "conns": [c["id"] for c in conns]})

    async def c_ws_ping(self, request):
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        if b.get("payload_b64") is not None:
            payload = base64.b64decode(b["payload_b64"])
        else:
            payload = (b.get("payload") or "").encode("utf-8")
        for c in conns:
            await c["ws"].ping(payload)
            c["sent"].append({"t": time.time(), "kind": "ping", **bytes_record(payload, "payload_")})
        return json_response({"ok": True, "conns": [c["id"] for c in conns]})

    async def c_ws_close(self, request):
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        code = b.get("code", 1000)
        message = (b.get("reason") or "").encode("utf-8")
        for c in conns:
            c["close_reason"] = "server_close"
            c["sent"].append({"t": time.time(), "kind": "close", "code": code})
            # close() waits up to its timeout for the peer's close frame; do not hold
            # the control reply for that.
            c["closing_task"] = asyncio.get_running_loop().create_task(
                self.close_quietly(c, code, message))
        return json_response({"ok": True, "conns": [c["id"] for c in conns]})

    async def close_quietly(self, c, code, message):
        try:
            await c["ws"].close(code=code, message=message)
        except Exception:  # noqa: BLE001 - the peer may be gone already
            pass

    async def c_ws_stall(self, request):
        """The service stops reading the connection: what the client sends piles up in
        the socket buffers until its writes can no longer go on."""
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        for c in conns:
            c["stalled"] = True
            c["transport"].pause_reading()
        return json_response({"ok": True, "conns": [c["id"] for c in conns]})

    async def c_ws_abort(self, request):
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        for c in conns:
            c["close_reason"] = "server_abort"
            c["transport"].abort()
        return json_response({"ok": True, "conns": [c["id"] for c in conns]})

    # ---- bulk push for the realtime benchmark (bench/realtime_events.cpp) ----
    async def c_ws_push_many(self, request):
        """{"conn"?, "count", "event"? (object), "interval_ms"? (0), "bulk"? (false)}: sends
        `count` texts, each the event with "seq" (0, 1, ...) and "sent_ms" (wall clock, ms)
        added; "bulk" writes them all in one go (payloads below 64 KiB)."""
        b = self.body_json_control(request)
        conns = self.pick_conns(b)
        count = b.get("count", 0)
        if not isinstance(count, int) or isinstance(count, bool) or count < 0:
            raise ApiError(400, "count must be a non-negative integer")
        event = b.get("event") if isinstance(b.get("event"), dict) else {"type": "bench"}
        interval = (b.get("interval_ms") or 0) / 1000.0
        if b.get("bulk") is True:
            # All frames composed first and written at once, so that the client, not
            # this loop, sets the pace. Server frames are unmasked.
            frames = []
            for seq in range(count):
                data = jdump({**event, "seq": seq, "sent_ms": time.time() * 1000.0}).encode("utf-8")
                n = len(data)
                head = bytes([0x81, n]) if n < 126 else bytes([0x81, 126]) + n.to_bytes(2, "big")
                frames.append(head + data)
            blob = b"".join(frames)
            for c in conns:
                c["transport"].write(blob)
            return json_response({"ok": True, "count": count, "conns": [c["id"] for c in conns]})
        for seq in range(count):
            data = jdump({**event, "seq": seq, "sent_ms": time.time() * 1000.0}).encode("utf-8")
            for c in conns:
                await c["ws"]._writer.send(data, binary=False)
            if interval:
                await asyncio.sleep(interval)
        return json_response({"ok": True, "count": count, "conns": [c["id"] for c in conns]})
    # ---- end of the benchmark block ----

    async def c_ws_down(self, request):
        b = self.body_json_control(request)
        ms = b.get("ms", 0)
        self.ws_down_until = time.time() + ms / 1000.0 if ms else 0.0
        self.ws_down_mode = "drop" if b.get("mode") == "drop" else "status"
        return json_response({"ok": True, "down_until": self.ws_down_until})

    async def c_wait(self, request):
        """Long poll until a count is reached: ws_opened, ws_open, ws_received, requests."""
        b = self.body_json_control(request)
        deadline = time.time() + b.get("timeout_ms", 10000) / 1000.0

        def counts():
            conns = self.conns if b.get("conn") is None else \
                [c for c in self.conns if c["id"] == b["conn"]]
            received = sum(1 for c in conns for f in c["received"]
                           if b.get("kind") in (None, f["kind"]))
            reqs = sum(1 for r in self.requests if b.get("path") in (None, r["path"]))
            return {"ws_opened": len(self.conns),
                    "ws_open": sum(1 for c in self.conns if c["open"]),
                    "ws_closed": sum(1 for c in self.conns if not c["open"]),
                    "ws_received": received, "requests": reqs}

        keys = [k for k in ("ws_opened", "ws_open", "ws_closed", "ws_received", "requests")
                if k in b]
        while True:
            now = counts()
            if all(now[k] >= b[k] for k in keys):
                return json_response({"ok": True, **now})
            if time.time() >= deadline:
                return json_response({"ok": False, **now}, 408)
            await asyncio.sleep(0.02)

    async def c_state(self, request):
        return json_response(self.world.dump())

    async def c_settings(self, request):
        b = self.body_json_control(request)
        if "registration_open" in b:
            self.world.registration_open = b["registration_open"] is True
        if "cert" in b:
            if b["cert"] not in ("server", "wrong"):
                raise ApiError(400, "cert must be server or wrong")
            self.select_cert(b["cert"])
        return json_response({"ok": True, "registration_open": self.world.registration_open,
                              "cert": self.current_cert})

    async def c_info(self, request):
        return json_response({"base_url": self.base_url, "second_origin": self.second_origin,
                              "seed": self.world.seed_name, "pid": os.getpid(),
                              "cert": self.current_cert})

    def control(self, fn):
        async def wrapped(request):
            request["control_body"] = await request.read()
            return await fn(request)
        return wrapped

    async def releases(self, request):
        # The running version only: every client here is up to date unless a test
        # scripts another manifest.
        entry = {"version": "5.0.0", "version_code": 50000, "sha256": "", "url": ""}
        return web.json_response({"platforms": {"windows": entry, "linux": entry}})

    # ====================================================================== app
    def build_app(self):
        app = web.Application(middlewares=[self.middleware], client_max_size=MAX_BODY)
        r = app.router
        api = [
            ("GET", "/api/bootstrap", self.bootstrap),
            ("POST", "/api/auth/login", self.login),
            ("POST", "/api/auth/register", self.register),
            ("POST", "/api/auth/logout", self.logout),
            ("PATCH", "/api/users/me", self.save_profile),
            ("GET", "/api/friends", self.friends),
            ("POST", "/api/friends/request", self.friend_request),
            ("POST", "/api/friends/respond", self.friend_respond),
            ("POST", "/api/dms", self.open_dm),
            ("GET", "/api/channels/{channel_id}/messages", self.list_messages),
            ("POST", "/api/channels/{channel_id}/messages", self.send_message),
            ("POST", "/api/channels/{channel_id}/read", self.mark_read),
            ("PATCH", "/api/messages/{message_id}", self.edit_message),
            ("DELETE", "/api/messages/{message_id}", self.delete_message),
            ("POST", "/api/messages/{message_id}/pin", self.toggle_pin),
            ("POST", "/api/messages/{message_id}/reactions", self.toggle_reaction),
            ("POST", "/api/messages/{message_id}/poll-vote", self.poll_vote),
            ("GET", "/api/search", self.search),
            ("POST", "/api/upload", self.upload),
            ("GET", "/files/{file_id}/{name}", self.get_file),
            ("GET", "/api/servers/discover", self.discover),
            ("POST", "/api/servers", self.create_server),
            ("GET", "/api/servers/{server_id}/summary", self.server_summary),
            ("GET", "/api/servers/{server_id}/details", self.server_details),
            ("POST", "/api/servers/{server_id}/channels", self.create_channel),
            ("POST", "/api/servers/{server_id}/invites", self.create_invite),
            ("POST", "/api/invites/{code}/join", self.join_invite),
            ("POST", "/api/servers/{server_id}/join-public", self.join_public),
            ("POST", "/api/servers/{server_id}/leave", self.leave_server),
            ("GET", "/api/client/releases", self.releases),
            ("GET", "/ws", self.ws_handler),
        ]
        for method, path, fn in api:
            r.add_route(method, path, fn)
        control = [
            ("GET", "/_control/info", self.c_info),
            ("GET", "/_control/requests", self.c_requests),
            ("POST", "/_control/reset", self.c_reset),
            ("POST", "/_control/script", self.c_script),
            ("GET", "/_control/scripts", self.c_scripts),
            ("POST", "/_control/scripts/clear", self.c_scripts_clear),
            ("POST", "/_control/fault", self.c_fault),
            ("GET", "/_control/ws", self.c_ws),
            ("POST", "/_control/ws/push", self.c_ws_push),
            ("POST", "/_control/ws/ping", self.c_ws_ping),
            ("POST", "/_control/ws/close", self.c_ws_close),
            ("POST", "/_control/ws/abort", self.c_ws_abort),
            ("POST", "/_control/ws/stall", self.c_ws_stall),
            ("POST", "/_control/ws/down", self.c_ws_down),
            ("POST", "/_control/ws/push_many", self.c_ws_push_many),  # benchmark
            ("POST", "/_control/wait", self.c_wait),
            ("GET", "/_control/state", self.c_state),
            ("POST", "/_control/settings", self.c_settings),
        ]
        for method, path, fn in control:
            r.add_route(method, path, self.control(fn))
        return app

    async def run(self):
        self.select_cert(self.args.cert_name)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(self.args.cert_dir, "server.pem"),
                            os.path.join(self.args.cert_dir, "server.key"))
        ctx.sni_callback = self.sni
        self.listen_ctx = ctx
        app = self.build_app()
        runner = web.AppRunner(app, access_log=None, handle_signals=False)
        await runner.setup()
        site1 = web.TCPSite(runner, self.args.host, self.args.port, ssl_context=ctx,
                            shutdown_timeout=0.5, reuse_address=True)
        await site1.start()
        port1 = site1._server.sockets[0].getsockname()[1]
        site2 = web.TCPSite(runner, self.args.second_host, self.args.second_port,
                            ssl_context=ctx, shutdown_timeout=0.5, reuse_address=True)
        await site2.start()
        port2 = site2._server.sockets[0].getsockname()[1]
        self.base_url = "https://%s:%d" % (self.args.host, port1)
        self.second_origin = "https://%s:%d" % (self.args.second_host, port2)
        self.origins[(self.args.host, port1)] = self.base_url
        self.origins[(self.args.second_host, port2)] = self.second_origin
        sys.stdout.write("port %d\nsecond_port %d\n" % (port1, port2))
        sys.stdout.flush()

        loop = asyncio.get_running_loop()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, self.stopping.set)
        if self.watch_stdin():
            loop.add_reader(sys.stdin.fileno(), self.on_stdin)
        await self.stopping.wait()
        for c in self.conns:
            if c["open"]:
                c["transport"].abort()
        await runner.cleanup()

    def watch_stdin(self):
        # Only a pipe means "the parent holds us": EOF then means the parent is gone.
        try:
            return stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode)
        except (OSError, ValueError):
            return False

    def on_stdin(self):
        try:
            data = os.read(sys.stdin.fileno(), 4096)
        except OSError:
            data = b""
        if not data:
            asyncio.get_running_loop().remove_reader(sys.stdin.fileno())
            self.stopping.set()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8443)
    p.add_argument("--second-host", default="127.0.0.2")
    p.add_argument("--second-port", type=int, default=0)
    p.add_argument("--cert-dir", required=True)
    p.add_argument("--cert-name", default="server", choices=("server", "wrong"),
                   help="certificate presented at start (wrong = DNS:wrong.example only)")
    p.add_argument("--seed", default="default", choices=("default", "empty"))
    p.add_argument("--ws-anonymous", action="store_true",
                   help="accept realtime handshakes without a valid session token")
    args = p.parse_args()
    svc = Service(args)
    try:
        asyncio.run(svc.run())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
