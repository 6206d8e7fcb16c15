#!/usr/bin/python3
"""Self-test of the local test service: REST, recording, scripts and realtime.

    /usr/bin/python3 tests/service/selftest.py --cert-dir BUILD/test-ca

Starts service.py on ephemeral ports, talks to it with aiohttp's client over real
TLS (trusting only the test CA) and exits non-zero on the first failed check.
"""

import argparse
import asyncio
import base64
import json
import os
import ssl
import subprocess
import sys
import time
import traceback

import aiohttp
from multidict import CIMultiDict

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = {"Authorization": "Bearer demo-session-token", "X-CSRF-Token": "demo-csrf-token"}
MARA = {"Authorization": "Bearer mara-session-token", "X-CSRF-Token": "mara-csrf-token"}


class Fixture:
    def __init__(self, cert_dir):
        self.cert_dir = cert_dir
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "service.py"), "--port", "0",
             "--cert-dir", cert_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ports = {}
        deadline = time.time() + 15
        while len(ports) < 2:
            if time.time() > deadline:
                raise RuntimeError("service did not report its ports")
            line = self.proc.stdout.readline().decode()
            if not line:
                raise RuntimeError("service ended before reporting its ports")
            key, value = line.split()
            ports[key] = int(value)
        self.base = "https://127.0.0.1:%d" % ports["port"]
        self.second = "https://127.0.0.2:%d" % ports["second_port"]
        self.ssl = ssl.create_default_context(cafile=os.path.join(cert_dir, "ca.pem"))

    def stop(self):
        # Closing stdin is the parent-gone signal; the service must end by itself.
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise


async def call(session, fx, method, path, body=None, headers=None, raw=None, **kw):
    url = path if path.startswith("https://") else fx.base + path
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    async with session.request(method, url, data=data, headers=headers or {}, ssl=fx.ssl,
                               **kw) as r:
        text = await r.read()
        try:
            value = json.loads(text) if text else None
        except ValueError:
            value = None
        return r.status, value, text, r


async def control(session, fx, method, path, body=None):
    status, value, text, _ = await call(session, fx, method, "/_control/" + path, body)
    assert status == 200, (path, status, text)
    return value


def check(cond, *what):
    if not cond:
        raise AssertionError(" ".join(str(w) for w in what))


# ---------------------------------------------------------------------------- REST
async def t_bootstrap_and_login(s, fx):
    st, v, _, _ = await call(s, fx, "GET", "/api/bootstrap")
    check(st == 200 and v == {"authenticated": False, "registration_open": True}, st, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/auth/login",
                             {"password": "falsch", "username": "demo"})
    check(st == 401 and isinstance(v.get("error"), str), st, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/auth/login",
                             {"password": "demo-passwort", "username": " demo "})
    check(st == 200 and isinstance(v["session_token"], str) and isinstance(v["csrf_token"], str), v)
    auth = {"Authorization": "Bearer " + v["session_token"]}
    st, b, _, _ = await call(s, fx, "GET", "/api/bootstrap", headers=auth)
    check(b["authenticated"] is True and b["csrf_token"] == v["csrf_token"], b)
    check(b["user"]["username"] == "demo" and b["user"]["display_name"] == "Demo", b["user"])
    check([x["id"] for x in b["servers"]] == ["s-werkstatt", "s-spiele"], b["servers"])
    check(sorted(f["relationship"] for f in b["friends"]) ==
          ["accepted", "blocked", "pending", "pending_incoming"], b["friends"])
    check(b["dms"][0]["id"] == "d-demo-mara" and b["dms"][0]["unread_count"] == 1, b["dms"])
    check(b["voice_rooms"]["c-spiele-voice"][0]["user_id"] == "u-mara", b["voice_rooms"])
    werk = b["servers"][0]
    check(werk["unread_by_channel"] == {"c-projekte": 2}, werk)
    check({c["type"] for c in werk["channels"]} == {"text", "voice"}, werk["channels"])
    # Logging out ends that session only.
    st, _, _, _ = await call(s, fx, "POST", "/api/auth/logout", {},
                             dict(auth, **{"X-CSRF-Token": v["csrf_token"]}))
    check(st == 200, st)
    st, b, _, _ = await call(s, fx, "GET", "/api/bootstrap", headers=auth)
    check(b["authenticated"] is False, b)


async def t_register(s, fx):
    body = {"display_name": "Neu", "email": "neu@example.test", "password": "geheim123",
            "username": "neu"}
    st, v, _, _ = await call(s, fx, "POST", "/api/auth/register", body)
    check(st == 200 and v["session_token"], st, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/auth/register", body)
    check(st == 409 and isinstance(v["error"], str), st, v)


async def t_recording_keeps_header_order(s, fx):
    await control(s, fx, "POST", "reset")
    hdrs = [("X-Zeta", "1"), ("X-Alpha", "2"), ("X-Mid", "3"), ("X-Alpha", "4")]
    body = b'{"b":1,"a":"\xc3\xa4"}'
    await call(s, fx, "POST", "/api/nowhere?x=1&y=%20", raw=body,
               headers=CIMultiDict(hdrs))
    reqs = (await control(s, fx, "GET", "requests"))["requests"]
    check(len(reqs) == 1, reqs)
    r = reqs[0]
    check(r["method"] == "POST" and r["path"] == "/api/nowhere" and r["query"] == "x=1&y=%20", r)
    mine = [h for h in r["headers"] if h[0].startswith("X-")]
    check(mine == [list(h) for h in hdrs], mine)
    check(base64.b64decode(r["body_b64"]) == body and r["body_size"] == len(body), r)
    check(r["origin"] == fx.base, r["origin"])


async def t_scripts(s, fx):
    await control(s, fx, "POST", "script", {"method": "GET", "path": "/api/friends",
                                            "status": 500, "body": '{"error":"Kaputt."}',
                                            "times": 2})
    for _ in range(2):
        st, v, _, _ = await call(s, fx, "GET", "/api/friends", headers=DEMO)
        check(st == 500 and v == {"error": "Kaputt."}, st, v)
    st, v, _, _ = await call(s, fx, "GET", "/api/friends", headers=DEMO)
    check(st == 200 and len(v["friends"]) == 4, st, v)
    # Method filter: a POST script leaves GET alone.
    await control(s, fx, "POST", "script", {"method": "POST", "path": "/api/bootstrap",
                                            "status": 418})
    st, _, _, _ = await call(s, fx, "GET", "/api/bootstrap")
    check(st == 200, st)
    await control(s, fx, "POST", "scripts/clear")
    # Fault shorthands.
    await control(s, fx, "POST", "fault", {"kind": "html", "path": "/api/bootstrap"})
    st, _, text, r = await call(s, fx, "GET", "/api/bootstrap")
    check(st == 502 and text.startswith(b"<!DOCTYPE html>") and
          r.headers["Content-Type"].startswith("text/html"), st, text)
    await control(s, fx, "POST", "fault", {"kind": "malformed", "path": "/api/bootstrap"})
    st, v, text, _ = await call(s, fx, "GET", "/api/bootstrap")
    check(st == 200 and v is None and text, st, text)
    await control(s, fx, "POST", "fault", {"kind": "slow", "path": "/api/bootstrap",
                                           "delay_ms": 400})
    t0 = time.time()
    st, v, _, _ = await call(s, fx, "GET", "/api/bootstrap")
    check(time.time() - t0 >= 0.38 and v["authenticated"] is False, time.time() - t0, v)
    await control(s, fx, "POST", "fault", {"kind": "close", "path": "/api/bootstrap"})
    try:
        await call(s, fx, "GET", "/api/bootstrap")
        check(False, "a closed connection gave a reply")
    except aiohttp.ClientError:
        pass
    await control(s, fx, "POST", "fault", {"kind": "stall", "path": "/api/bootstrap"})
    try:
        await call(s, fx, "GET", "/api/bootstrap", timeout=aiohttp.ClientTimeout(total=0.8))
        check(False, "a stalled body completed")
    except asyncio.TimeoutError:
        pass


async def t_redirects(s, fx):
    await control(s, fx, "POST", "reset")
    await control(s, fx, "POST", "fault", {"kind": "redirect_second", "path": "/api/bootstrap"})
    st, v, _, r = await call(s, fx, "GET", "/api/bootstrap", headers=DEMO)
    check(st == 200 and str(r.url).startswith(fx.second), r.url)
    reqs = (await control(s, fx, "GET", "requests"))["requests"]
    check([q["origin"] for q in reqs] == [fx.base, fx.second], reqs)
    # A chain: each Location answers with the next one, the last is served normally.
    await control(s, fx, "POST", "reset")
    await control(s, fx, "POST", "script", {"path": "/api/friends", "status": 307, "redirect": [
        "/hop/1", fx.second + "/hop/2", fx.base + "/api/bootstrap?final=1"]})
    st, v, _, r = await call(s, fx, "GET", "/api/friends", headers=DEMO)
    check(st == 200 and "authenticated" in v and r.url.raw_query_string == "final=1", st, v)
    reqs = (await control(s, fx, "GET", "requests"))["requests"]
    check([(q["origin"], q["raw_path"]) for q in reqs] == [
        (fx.base, "/api/friends"), (fx.base, "/hop/1"), (fx.second, "/hop/2"),
        (fx.base, "/api/bootstrap?final=1")], reqs)
    st, _, _, r = await call(s, fx, "GET", "/hop/1", allow_redirects=False)
    check(st == 404, "a used hop must not answer again", st)


async def t_messages_and_uploads(s, fx):
    await control(s, fx, "POST", "reset")
    st, v, _, _ = await call(s, fx, "GET", "/api/channels/c-verlauf/messages?limit=60",
                             headers=DEMO)
    check(st == 200 and v["has_more"] is True and len(v["messages"]) == 60, st)
    oldest = v["messages"][0]["created_at"]
    st, v2, _, _ = await call(s, fx, "GET", "/api/channels/c-verlauf/messages?limit=60&before=%d"
                              % oldest, headers=DEMO)
    check(len(v2["messages"]) == 60 and v2["has_more"] is True and
          v2["messages"][-1]["created_at"] < oldest, v2["has_more"])
    st, v, _, _ = await call(s, fx, "GET", "/api/channels/c-allgemein/messages?pinned=1",
                             headers=DEMO)
    check([m["id"] for m in v["messages"]] == ["m-willkommen"], v)
    st, v, _, _ = await call(s, fx, "GET", "/api/channels/c-allgemein/messages?limit=60",
                             headers=DEMO)
    by_id = {m["id"]: m for m in v["messages"]}
    check(by_id["m-antwort"]["reply_to"]["author_name"] == "Demo", by_id["m-antwort"])
    check(by_id["m-umfrage"]["poll"]["total_votes"] == 2, by_id["m-umfrage"])
    check(by_id["m-willkommen"]["reactions"][0] == {"emoji": "👍", "count": 2, "me": True},
          by_id["m-willkommen"])
    # Mutations need the CSRF token.
    st, v, _, _ = await call(s, fx, "POST", "/api/channels/c-allgemein/messages",
                             {"attachments": [], "content": "x"},
                             {"Authorization": DEMO["Authorization"]})
    check(st == 403 and isinstance(v["error"], str), st, v)
    data = bytes(range(256)) * 5
    st, v, _, _ = await call(s, fx, "POST", "/api/upload", raw=data, headers=dict(
        DEMO, **{"X-File-Name": "mein%20bild.png", "X-File-Mime": "image/png",
                 "Content-Type": "image/png"}))
    check(st == 200 and v["file"]["name"] == "mein bild.png" and v["file"]["size"] == len(data)
          and v["file"]["kind"] == "image", st, v)
    st, _, got, _ = await call(s, fx, "GET", v["file"]["url"])
    check(st == 200 and got == data, st, len(got))
    up = [r for r in (await control(s, fx, "GET", "requests"))["requests"]
          if r["path"] == "/api/upload"][0]
    check(base64.b64decode(up["body_b64"]) == data, "upload body recorded")
    st, v, _, _ = await call(s, fx, "POST", "/api/upload", raw=b"", headers=DEMO)
    check(st == 400, st)
    st, v, _, _ = await call(s, fx, "GET", "/api/search?q=werkstatt&server_id=s-werkstatt",
                             headers=DEMO)
    check([m["id"] for m in v["results"]] == ["m-willkommen"], v)


async def t_servers(s, fx):
    await control(s, fx, "POST", "reset")
    st, v, _, _ = await call(s, fx, "GET", "/api/servers/discover", headers=DEMO)
    check([x["id"] for x in v["servers"]] == ["s-offen"] and
          v["servers"][0]["is_member"] is False, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/invites/GEHEIM42/join", {}, DEMO)
    check(st == 200 and v["server"]["id"] == "s-geheim", st, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/invites/nope/join", {}, DEMO)
    check(st == 404 and isinstance(v["error"], str), st, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/servers",
                             {"is_public": True, "name": " Neu ", "template": "gaming"}, DEMO)
    sid = v["server"]["id"]
    check(v["server"]["name"] == "Neu" and v["server"]["is_public"] is True, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/servers/%s/channels" % sid,
                             {"name": "neu", "type": "voice"}, DEMO)
    check(v["channel"]["type"] == "voice" and v["server"]["id"] == sid, v)
    st, v, _, _ = await call(s, fx, "POST", "/api/servers/%s/invites" % sid, {}, DEMO)
    check(isinstance(v["invite"]["code"], str), v)
    st, v, _, _ = await call(s, fx, "GET", "/api/servers/s-werkstatt/details", headers=DEMO)
    check(len(v["members"]) == 3, v)
    st, _, _, _ = await call(s, fx, "POST", "/api/servers/%s/leave" % sid, {}, DEMO)
    check(st == 200, st)
    st, v, _, _ = await call(s, fx, "GET", "/api/servers/%s/summary" % sid, headers=DEMO)
    check(st == 404, st)


# ------------------------------------------------------------------------ realtime
async def ws_connect(s, fx, token="demo-session-token", **kw):
    headers = [("Authorization", "Bearer " + token), ("Origin", fx.base),
               ("X-Halvic-Client", "native")]
    return await s.ws_connect(fx.base.replace("https", "wss") + "/ws?probe=1", ssl=fx.ssl,
                              headers=CIMultiDict(headers), **kw)


async def recv_json(ws, timeout=5):
    msg = await asyncio.wait_for(ws.receive(), timeout)
    check(msg.type == aiohttp.WSMsgType.TEXT, msg)
    return json.loads(msg.data)


async def t_ws_handshake_hello_and_frames(s, fx):
    await control(s, fx, "POST", "reset")
    ws = await ws_connect(s, fx, autoping=True)
    hello = await recv_json(ws)
    check(hello["type"] == "hello" and "voice_rooms" in hello, hello)
    await ws.send_str('{"type":"ping"}')
    await ws.send_str("kein json")
    got = await control(s, fx, "POST", "wait", {"ws_received": 2, "timeout_ms": 3000})
    check(got["ok"], got)
    conn = (await control(s, fx, "GET", "ws"))["connections"][0]
    check(conn["user_id"] == "u-demo" and conn["query"] == "probe=1" and conn["open"], conn)
    names = [h[0] for h in conn["headers"]]
    check(names.index("Authorization") < names.index("Origin") < names.index("X-Halvic-Client"),
          names)
    check([f["text"] for f in conn["received"]] == ['{"type":"ping"}', "kein json"], conn)
    check(all(isinstance(f["t"], float) for f in conn["received"]), conn)
    # "ping" texts get no answer.
    try:
        extra = await asyncio.wait_for(ws.receive(), 0.3)
        check(False, "unexpected frame", extra)
    except asyncio.TimeoutError:
        pass
    # Pushed texts arrive exactly, JSON or not.
    await control(s, fx, "POST", "ws/push", {"text": '{"type":"session_revoked"}'})
    check((await recv_json(ws)) == {"type": "session_revoked"}, "push")
    await control(s, fx, "POST", "ws/push", {"event": {"type": "typing", "channel_id": "c"}})
    check((await recv_json(ws))["type"] == "typing", "event push")
    await control(s, fx, "POST", "ws/push", {"text": "[1,2"})
    msg = await ws.receive()
    check(msg.type == aiohttp.WSMsgType.TEXT and msg.data == "[1,2", msg)
    # A server ping is answered by the client's pong, which is recorded with its payload.
    await control(s, fx, "POST", "ws/ping", {"payload": "hallo"})
    try:  # the client answers pings only while it reads
        extra = await asyncio.wait_for(ws.receive(), 0.5)
        check(False, "unexpected frame", extra)
    except asyncio.TimeoutError:
        pass
    got = await control(s, fx, "POST", "wait", {"ws_received": 1, "kind": "pong",
                                                "timeout_ms": 3000})
    check(got["ok"], got)
    conn = (await control(s, fx, "GET", "ws"))["connections"][0]
    pongs = [f for f in conn["received"] if f["kind"] == "pong"]
    check(pongs[0]["payload_text"] == "hallo", pongs)
    # A client ping gets the service's pong.
    await ws.ping(b"abc")
    # Close from the service side.
    await control(s, fx, "POST", "ws/close", {"code": 4000, "reason": "tschuess"})
    msg = await asyncio.wait_for(ws.receive(), 5)
    while msg.type in (aiohttp.WSMsgType.PONG,):
        msg = await asyncio.wait_for(ws.receive(), 5)
    check(msg.type == aiohttp.WSMsgType.CLOSE and msg.data == 4000, msg)
    await ws.close()
    got = await control(s, fx, "POST", "wait", {"ws_closed": 1, "timeout_ms": 3000})
    check(got["ok"], got)
    conn = (await control(s, fx, "GET", "ws"))["connections"][0]
    check(conn["close_reason"] == "server_close" and not conn["open"], conn)


async def t_ws_invalid_utf8_and_abort(s, fx):
    await control(s, fx, "POST", "reset")
    ws = await ws_connect(s, fx)
    await recv_json(ws)
    await control(s, fx, "POST", "ws/push", {"b64": base64.b64encode(b"\xff\xfe").decode()})
    msg = await asyncio.wait_for(ws.receive(), 5)
    check(msg.type in (aiohttp.WSMsgType.ERROR, aiohttp.WSMsgType.CLOSE,
                       aiohttp.WSMsgType.CLOSED), "invalid UTF-8 must be refused", msg)
    await ws.close()
    ws = await ws_connect(s, fx)
    await recv_json(ws)
    await control(s, fx, "POST", "ws/abort", {})
    msg = await asyncio.wait_for(ws.receive(), 5)
    check(msg.type in (aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.ERROR,
                       aiohttp.WSMsgType.CLOSE), msg)
    await ws.close()


async def t_ws_refusals(s, fx):
    await control(s, fx, "POST", "reset")
    try:
        await ws_connect(s, fx, token="falsch")
        check(False, "bad token accepted")
    except aiohttp.WSServerHandshakeError as e:
        check(e.status == 401, e)
    await control(s, fx, "POST", "ws/down", {"ms": 400})
    try:
        await ws_connect(s, fx)
        check(False, "handshake accepted while down")
    except aiohttp.WSServerHandshakeError as e:
        check(e.status == 503, e)
    await asyncio.sleep(0.45)
    ws = await ws_connect(s, fx)
    await ws.close()
    await control(s, fx, "POST", "script", {"path": "/ws", "status": 403, "body": "nein"})
    try:
        await ws_connect(s, fx)
        check(False, "scripted 403 accepted")
    except aiohttp.WSServerHandshakeError as e:
        check(e.status == 403, e)
    await control(s, fx, "POST", "script", {"path": "/ws", "redirect": [fx.second + "/ws"]})
    st, _, _, r = await call(s, fx, "GET", "/ws", allow_redirects=False)
    check(st == 302 and r.headers["Location"] == fx.second + "/ws", st)
    hs = [q for q in (await control(s, fx, "GET", "requests"))["requests"] if q["path"] == "/ws"]
    check(len(hs) == 5, len(hs))


async def t_voice_relay(s, fx):
    await control(s, fx, "POST", "reset")
    demo = await ws_connect(s, fx)
    mara = await ws_connect(s, fx, token="mara-session-token")
    await recv_json(demo)
    await recv_json(mara)

    async def until(ws, kind):
        while True:
            ev = await recv_json(ws)
            if ev["type"] == kind:
                return ev

    for ws in (demo, mara):
        await ws.send_str(json.dumps({"type": "voice_join", "channel_id": "c-lounge",
                                      "muted": False, "deafened": False,
                                      "native_audio": True}))
    state = await until(mara, "voice_room_state")
    while len(state["participants"]) < 2:
        state = await until(mara, "voice_room_state")
    check(sorted(p["user_id"] for p in state["participants"]) == ["u-demo", "u-mara"], state)
    await demo.send_str(json.dumps({"channel_id": "c-lounge", "sr": 16000,
                                    "type": "voice_audio", "ulaw": "AAAA"}))
    ev = await until(mara, "voice_audio")
    check(ev["from_user_id"] == "u-demo" and ev["ulaw"] == "AAAA" and ev["sr"] == 16000, ev)
    await demo.send_str('{"channel_id":"c-allgemein","type":"typing_start"}')
    ev = await until(mara, "typing")
    check(ev["user_id"] == "u-demo" and ev["display_name"] == "Demo", ev)
    # REST changes reach the other member as events.
    st, _, _, _ = await call(s, fx, "POST", "/api/channels/c-allgemein/messages",
                             {"attachments": [], "content": "Hallo Welt"}, DEMO)
    ev = await until(mara, "message_created")
    check(ev["message"]["content"] == "Hallo Welt" and ev["server_id"] == "s-werkstatt", ev)
    await demo.close()
    state = await until(mara, "voice_room_state")
    check([p["user_id"] for p in state["participants"]] == ["u-mara"], state)
    await mara.close()


TESTS = [t_bootstrap_and_login, t_register, t_recording_keeps_header_order, t_scripts,
         t_redirects, t_messages_and_uploads, t_servers, t_ws_handshake_hello_and_frames,
         t_ws_invalid_utf8_and_abort, t_ws_refusals, t_voice_relay]


async def run_all(fx, only):
    failed = 0
    async with aiohttp.ClientSession() as s:
        for t in TESTS:
            if only and t.__name__ not in only:
                continue
            try:
                await asyncio.wait_for(t(s, fx), 30)
                print("ok   %s" % t.__name__)
            except Exception:  # noqa: BLE001 - report every failure, go on
                failed += 1
                print("FAIL %s" % t.__name__)
                traceback.print_exc()
    return failed


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert-dir", required=True)
    p.add_argument("only", nargs="*")
    args = p.parse_args()
    fx = Fixture(args.cert_dir)
    try:
        failed = asyncio.run(run_all(fx, args.only))
    finally:
        rc = fx.stop()
    if rc != 0:
        print("FAIL service exit code %s" % rc)
        failed += 1
    print("%d failed" % failed)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
