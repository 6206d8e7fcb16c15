"""In-memory state of the local test service: users, sessions, servers, messages.

Everything here is plain data plus the JSON forms the client reads. Nothing in this
module knows about HTTP or WebSockets; service.py drives it.
"""

import base64
import time
import secrets
import struct
import zlib

# Fixed start of the seed message clock (ms since the epoch), so ids and times are stable.
SEED_EPOCH_MS = 1_700_000_000_000


def tiny_png(rgb=(88, 101, 242), size=4, height=None, stripe=None):
    """A valid PNG of one colour, size wide and height (default: size) high, with an
    optional second colour in every fourth row; small enough to embed, real enough to
    decode."""
    height = size if height is None else height
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * size
    striped = b"\x00" + bytes(stripe) * size if stripe else row
    raw = b"".join(striped if y % 4 == 3 else row for y in range(height))
    ihdr = struct.pack(">IIBBBBB", size, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


class ApiError(Exception):
    """A refused request: HTTP status plus the German text the client shows."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


class World:
    def __init__(self, seed="default"):
        self.seed_name = seed
        self.registration_open = True
        self.users = {}          # id -> user dict (includes "password")
        self.sessions = {}       # session token -> {"user_id", "csrf"}
        self.servers = {}        # id -> server dict (insertion order is list order)
        self.messages = []       # every message, in creation order
        self.dms = {}            # id -> {"id", "type", "participants": [uid, uid]}
        self.friendships = {}    # frozenset({a, b}) -> {"state": "accepted"|"pending", "from": uid}
        self.unread = {}         # (user_id, channel_id) -> count
        self.mentions = {}       # (user_id, channel_id) -> count
        self.voice_rooms = {}    # channel id -> list of participant dicts
        self.files = {}          # file id -> {"name", "mime", "data"}
        self.invites = {}        # code -> server id
        self._counter = 0
        self._clock_ms = SEED_EPOCH_MS
        if seed == "empty":
            self._seed_empty()
        else:
            self._seed_default()

    # ----------------------------------------------------------------- helpers
    def next_id(self, prefix):
        self._counter += 1
        return "%s-%d" % (prefix, self._counter)

    def now_ms(self):
        # Monotonic message clock: real time, but never behind the seed messages.
        self._clock_ms = max(self._clock_ms + 1, int(time.time() * 1000))
        return self._clock_ms

    def add_user(self, uid, username, password, display_name, **extra):
        user = {
            "id": uid, "username": username, "display_name": display_name,
            "password": password, "email": extra.pop("email", username + "@halvic.test"),
            "avatar_url": None, "banner_color": None, "bio": None, "pronouns": None,
            "status": "online", "custom_status": None, "platform_role": None,
            "online": False, "nickname": None, "role_color": None, "role_name": None,
        }
        user.update(extra)
        self.users[uid] = user
        return user

    def add_session(self, uid, token=None, csrf=None):
        token = token or "sess-" + secrets.token_hex(16)
        csrf = csrf or "csrf-" + secrets.token_hex(16)
        self.sessions[token] = {"user_id": uid, "csrf": csrf}
        return token, csrf

    def add_server(self, sid, name, owner, members, is_public=False, **extra):
        server = {
            "id": sid, "name": name, "description": extra.get("description"),
            "icon_url": None, "banner_color": extra.get("banner_color"), "owner_id": owner,
            "is_public": is_public, "members": list(members), "member_roles": {},
            "categories": [], "channels": [],
        }
        self.servers[sid] = server
        return server

    def add_category(self, server, cid, name):
        server["categories"].append({"id": cid, "server_id": server["id"], "name": name,
                                     "position": len(server["categories"])})

    def add_channel(self, server, cid, name, ctype="text", category=None, **extra):
        channel = {"id": cid, "server_id": server["id"], "category_id": category, "type": ctype,
                   "name": name, "topic": extra.get("topic"), "read_only": extra.get("read_only"),
                   "position": len(server["channels"])}
        server["channels"].append(channel)
        return channel

    def add_message(self, channel_id, author_id, content, created_at=None, **extra):
        msg = {
            "id": extra.get("id") or self.next_id("m"), "channel_id": channel_id,
            "author_id": author_id, "reply_to_id": extra.get("reply_to_id"),
            "content": content, "attachments": list(extra.get("attachments") or []),
            "poll": extra.get("poll"), "reactions": [], "pinned": bool(extra.get("pinned")),
            "edited_at": extra.get("edited_at"),
            "created_at": created_at if created_at is not None else self.now_ms(),
        }
        self.messages.append(msg)
        return msg

    def make_poll(self, question, options, multi=False):
        return {"question": question, "multi": bool(multi),
                "options": [{"index": i, "text": t, "voters": []} for i, t in enumerate(options)]}

    def add_file(self, name, mime, data):
        fid = self.next_id("f")
        self.files[fid] = {"name": name, "mime": mime, "data": data}
        kind = "image" if mime.startswith("image/") else "file"
        from urllib.parse import quote
        return {"id": fid, "url": "/files/%s/%s" % (fid, quote(name, safe="")), "name": name,
                "size": len(data), "mime": mime, "kind": kind}

    def set_friends(self, a, b, state, requester=None):
        self.friendships[frozenset((a, b))] = {"state": state, "from": requester or a}

    # -------------------------------------------------------------------- seed
    def _seed_empty(self):
        self.add_user("u-demo", "demo", "demo-passwort", "Demo")
        self.add_session("u-demo", "demo-session-token", "demo-csrf-token")

    def _seed_default(self):
        t = SEED_EPOCH_MS
        minute = 60_000
        self.add_user("u-demo", "demo", "demo-passwort", "Demo", banner_color="#5865f2",
                      bio="Ich teste Halvic.", pronouns="sie/ihr", custom_status="Am Basteln")
        self.add_user("u-mara", "mara", "mara-passwort", "Mara", banner_color="#e91e63",
                      status="idle", custom_status="Im Zug", online=True)
        self.add_user("u-jonas", "jonas", "jonas-passwort", "Jonas", banner_color="#2ecc71",
                      online=True)
        self.add_user("u-lena", "lena", "lena-passwort", "Lena", status="dnd")
        self.add_user("u-tim", "tim", "tim-passwort", "Tim", banner_color="#e67e22",
                      status="offline")
        self.add_session("u-demo", "demo-session-token", "demo-csrf-token")
        self.add_session("u-mara", "mara-session-token", "mara-csrf-token")

        self.set_friends("u-demo", "u-mara", "accepted")
        self.set_friends("u-demo", "u-lena", "pending", requester="u-demo")   # demo asked lena
        self.set_friends("u-jonas", "u-demo", "pending", requester="u-jonas")  # jonas asks demo

        w = self.add_server("s-werkstatt", "Werkstatt", "u-demo", ["u-demo", "u-mara", "u-tim"],
                            description="Unser Bastelkeller", banner_color="#5865f2")
        w["member_roles"]["u-tim"] = {"role_name": "Moderator", "role_color": "#e67e22",
                                      "nickname": "Timmi"}
        self.add_category(w, "cat-werkstatt-text", "Textkanäle")
        self.add_category(w, "cat-werkstatt-voice", "Sprachkanäle")
        self.add_channel(w, "c-allgemein", "allgemein", "text", "cat-werkstatt-text",
                         topic="Alles rund um die Werkstatt")
        self.add_channel(w, "c-projekte", "projekte", "text", "cat-werkstatt-text")
        self.add_channel(w, "c-verlauf", "verlauf", "text", "cat-werkstatt-text")
        self.add_channel(w, "c-lounge", "Lounge", "voice", "cat-werkstatt-voice")

        s = self.add_server("s-spiele", "Spieleabend", "u-mara", ["u-mara", "u-demo"],
                            banner_color="#9b59b6")
        self.add_category(s, "cat-spiele", "Allgemein")
        self.add_channel(s, "c-spiele-chat", "chat", "text", "cat-spiele")
        self.add_channel(s, "c-regeln", "regeln", "text", "cat-spiele", read_only=True)
        self.add_channel(s, "c-spiele-voice", "Sprachraum", "voice", "cat-spiele")

        o = self.add_server("s-offen", "Offener Treff", "u-tim", ["u-tim", "u-jonas"],
                            is_public=True, description="Für alle offen", banner_color="#1abc9c")
        self.add_channel(o, "c-offen-halle", "halle", "text")
        g = self.add_server("s-geheim", "Geheimclub", "u-mara", ["u-mara"])
        self.add_channel(g, "c-geheim", "geheim", "text")
        self.invites["GEHEIM42"] = "s-geheim"

        # Channel "allgemein": a pinned message with reactions, an image attachment,
        # a reply, a poll and an edited message.
        m1 = self.add_message("c-allgemein", "u-mara", "Willkommen in der Werkstatt!", t,
                              id="m-willkommen", pinned=True)
        m1["reactions"] = [{"emoji": "👍", "users": ["u-demo", "u-tim"]},
                           {"emoji": "🎉", "users": ["u-mara"]}]
        png = tiny_png((88, 101, 242), 200, 120, (235, 238, 255))
        self.files["f-plan"] = {"name": "plan.png", "mime": "image/png", "data": png}
        self.add_message("c-allgemein", "u-demo", "Hier ist der Plan.", t + minute,
                         id="m-plan", attachments=[{
                             "id": "f-plan", "url": "/files/f-plan/plan.png", "name": "plan.png",
                             "size": len(png), "mime": "image/png", "kind": "image"}])
        self.add_message("c-allgemein", "u-tim", "Sieht gut aus.", t + 2 * minute,
                         id="m-antwort", reply_to_id="m-plan")
        poll = self.make_poll("Wann treffen wir uns?", ["Freitag", "Samstag", "Sonntag"])
        poll["options"][1]["voters"] = ["u-mara", "u-tim"]
        self.add_message("c-allgemein", "u-mara", "", t + 3 * minute, id="m-umfrage", poll=poll)
        self.add_message("c-allgemein", "u-demo", "Bis später!", t + 4 * minute,
                         id="m-bearbeitet", edited_at=t + 5 * minute)

        self.add_message("c-projekte", "u-mara", "Neues Projekt: Vogelhaus", t + 6 * minute,
                         id="m-projekt-1")
        self.add_message("c-projekte", "u-tim", "Ich bringe Holz mit.", t + 7 * minute,
                         id="m-projekt-2")
        self.unread[("u-demo", "c-projekte")] = 2
        self.mentions[("u-demo", "c-projekte")] = 1

        # A long history for paging: 130 messages, oldest first.
        for i in range(130):
            self.add_message("c-verlauf", "u-mara" if i % 2 else "u-tim", "Nachricht %d" % (i + 1),
                             t - (130 - i) * minute, id="m-verlauf-%03d" % (i + 1))

        self.add_message("c-spiele-chat", "u-mara", "Heute Abend Brettspiele?", t + 8 * minute,
                         id="m-spiele-1")

        self.dms["d-demo-mara"] = {"id": "d-demo-mara", "type": "dm",
                                   "participants": ["u-demo", "u-mara"]}
        self.add_message("d-demo-mara", "u-mara", "Hallo Demo!", t + 9 * minute, id="m-dm-1")
        self.add_message("d-demo-mara", "u-demo", "Hi Mara", t + 10 * minute, id="m-dm-2")
        self.add_message("d-demo-mara", "u-mara", "Kommst du heute?", t + 11 * minute, id="m-dm-3")
        self.unread[("u-demo", "d-demo-mara")] = 1

        self.voice_rooms["c-spiele-voice"] = [self.participant("u-mara", muted=True)]
        self._seed_showcase(t, minute)

    def _seed_showcase(self, t, minute):
        """What the views need to show everything, on top of the base seed above (whose
        ids, counts and texts the tests rely on): a blocked user, a gallery channel with
        images, a file, a mention, replies, an edit, a pin, reactions and a poll, a long
        archive with several hundred messages, an announcement channel outside every
        category, a voice room with people in it, and conversations with unread counts."""
        self.add_user("u-kai", "kai", "kai-passwort", "Kai", banner_color="#7f8c8d", status="offline")
        self.set_friends("u-demo", "u-kai", "blocked", requester="u-demo")

        w = self.servers["s-werkstatt"]
        self.add_channel(w, "c-galerie", "galerie", "text", "cat-werkstatt-text",
                         topic="Bilder und Dateien aus der Werkstatt")
        self.add_channel(w, "c-archiv", "archiv", "text", "cat-werkstatt-text",
                         topic="Alles, was war")
        self.add_channel(w, "c-werkbank", "Werkbank", "voice", "cat-werkstatt-voice")
        # Outside every category: listed before the first heading.
        self.add_channel(w, "c-aushang", "aushang", "text", None, read_only=True,
                         topic="Nur Ankündigungen")
        bench = self.participant("u-tim")
        bench["speaking"] = True
        self.voice_rooms["c-werkbank"] = [bench, self.participant("u-lena", deafened=True, muted=True)]

        def image(fid, name, rgb, width, height, stripe=None):
            data = tiny_png(rgb, width, height, stripe)
            self.files[fid] = {"name": name, "mime": "image/png", "data": data}
            return {"id": fid, "url": "/files/%s/%s" % (fid, name), "name": name,
                    "size": len(data), "mime": "image/png", "kind": "image"}

        notes = ("Anleitung für die Werkbank\n\n1. Strom aus.\n2. Späne wegfegen.\n"
                 "3. Werkzeug zurück an die Wand.\n").encode("utf-8")
        self.files["f-anleitung"] = {"name": "anleitung.txt", "mime": "text/plain; charset=utf-8",
                                     "data": notes}
        manual = {"id": "f-anleitung", "url": "/files/f-anleitung/anleitung.txt",
                  "name": "anleitung.txt", "size": len(notes), "mime": "text/plain; charset=utf-8",
                  "kind": "file"}

        start = t + 12 * minute
        g1 = self.add_message("c-galerie", "u-mara", "Fotos von der Werkbank", start,
                              id="m-galerie-fotos", attachments=[
                                  image("f-werkbank", "werkbank.png", (176, 122, 74), 160, 96, (120, 80, 40)),
                                  image("f-farben", "farben.png", (46, 204, 113), 48, 48, (52, 152, 219))])
        g1["reactions"] = [{"emoji": "❤️", "users": ["u-tim", "u-mara"]},
                           {"emoji": "👀", "users": ["u-demo"]}]
        self.add_message("c-galerie", "u-tim", "@demo kannst du die Anleitung lesen?", start + minute,
                         id="m-galerie-frage", attachments=[manual])
        self.add_message("c-galerie", "u-demo", "Mach ich heute Abend, versprochen.", start + 2 * minute,
                         id="m-galerie-zusage", reply_to_id="m-galerie-frage",
                         edited_at=start + 3 * minute)
        poll = self.make_poll("Welche Farbe bekommt das Vogelhaus?", ["Rot", "Grün", "Blau", "Natur"],
                              multi=True)
        poll["options"][1]["voters"] = ["u-demo", "u-mara"]
        poll["options"][3]["voters"] = ["u-tim", "u-mara"]
        self.add_message("c-galerie", "u-mara", "", start + 4 * minute, id="m-galerie-umfrage", poll=poll)
        self.add_message("c-galerie", "u-tim", "Die Skizze vom Dach", start + 5 * minute,
                         id="m-galerie-skizze", pinned=True,
                         attachments=[image("f-skizze", "skizze.png", (236, 240, 241), 120, 80, (44, 62, 80))])
        reply = self.add_message("c-galerie", "u-mara", "Das Holz ist schön geworden.", start + 6 * minute,
                                 id="m-galerie-holz", reply_to_id="m-galerie-fotos")
        reply["reactions"] = [{"emoji": "👍", "users": ["u-demo"]}]
        self.mentions[("u-demo", "c-galerie")] = 1

        # The archive: 400 messages a minute apart, before everything else; every 25th
        # answers the one before it, every 40th has a reaction, every 60th was edited.
        count = 400
        for i in range(count):
            n = i + 1
            mid = "m-archiv-%03d" % n
            msg = self.add_message("c-archiv", ("u-mara", "u-tim", "u-demo")[i % 3],
                                   "Archiveintrag %d" % n, t - (count + 200 - i) * minute, id=mid,
                                   reply_to_id="m-archiv-%03d" % (n - 1) if n % 25 == 0 else None,
                                   edited_at=t - (count + 200 - i) * minute + 30_000 if n % 60 == 0 else None)
            if n % 40 == 0:
                msg["reactions"] = [{"emoji": "🎉", "users": ["u-mara", "u-demo"]}]
        self.add_message("c-aushang", "u-demo", "Am Sonntag bleibt der Keller zu.",
                         t + 20 * minute, id="m-aushang-1", pinned=True)

        # Many unread messages in the games server: its rail button shows "9+".
        for i in range(11):
            self.add_message("c-spiele-chat", ("u-mara", "u-demo")[i % 2],
                             "Runde %d: wer ist dran?" % (i + 1), t + (21 + i) * minute,
                             id="m-spiele-runde-%02d" % (i + 1))
        self.unread[("u-demo", "c-spiele-chat")] = 12

        # More conversations, after the first.
        self.dms["d-demo-tim"] = {"id": "d-demo-tim", "type": "dm", "participants": ["u-demo", "u-tim"]}
        for i, text in enumerate(("Hast du den Schlüssel?", "Liegt im Regal.", "Danke!",
                                  "Bringst du Leim mit?")):
            self.add_message("d-demo-tim", ("u-tim", "u-demo")[i % 2], text, t + (40 + i) * minute,
                             id="m-dm-tim-%d" % (i + 1))
        self.unread[("u-demo", "d-demo-tim")] = 4
        self.dms["d-demo-jonas"] = {"id": "d-demo-jonas", "type": "dm",
                                    "participants": ["u-demo", "u-jonas"]}
        self.add_message("d-demo-jonas", "u-jonas", "Nimmst du meine Anfrage an?", t + 50 * minute,
                         id="m-dm-jonas-1")

    # ----------------------------------------------------------------- lookups
    def session(self, token):
        return self.sessions.get(token) if token else None

    def user_by_name(self, username):
        for u in self.users.values():
            if u["username"] == username:
                return u
        return None

    def find_message(self, mid):
        for m in self.messages:
            if m["id"] == mid:
                return m
        return None

    def channel(self, cid):
        """(channel dict or None, server dict or None, dm dict or None)."""
        for s in self.servers.values():
            for c in s["channels"]:
                if c["id"] == cid:
                    return c, s, None
        if cid in self.dms:
            return None, None, self.dms[cid]
        return None, None, None

    def audience(self, cid):
        """User ids that may read channel or conversation cid."""
        _, server, dm = self.channel(cid)
        if server:
            return list(server["members"])
        if dm:
            return list(dm["participants"])
        return []

    def require_access(self, uid, cid):
        if uid not in self.audience(cid):
            raise ApiError(404, "Kanal nicht gefunden.")

    def server_of_member(self, uid, sid):
        server = self.servers.get(sid)
        if not server or uid not in server["members"]:
            raise ApiError(404, "Server nicht gefunden.")
        return server

    def friendship(self, a, b):
        return self.friendships.get(frozenset((a, b)))

    # -------------------------------------------------------------- JSON forms
    def user_json(self, uid, viewer=None, server=None):
        u = self.users.get(uid)
        if u is None:
            return {"id": uid, "username": "", "display_name": ""}
        out = {k: u[k] for k in ("id", "username", "display_name", "avatar_url", "banner_color",
                                 "bio", "pronouns", "status", "custom_status", "platform_role",
                                 "online", "nickname", "role_color", "role_name")}
        if viewer == uid:
            out["email"] = u["email"]
        if server is not None:
            out.update(server.get("member_roles", {}).get(uid, {}))
        return out

    def participant(self, uid, muted=False, deafened=False, native_audio=None):
        u = self.users.get(uid, {})
        return {"user_id": uid, "username": u.get("username", ""),
                "display_name": u.get("display_name", ""), "avatar_url": u.get("avatar_url"),
                "banner_color": u.get("banner_color"), "muted": bool(muted),
                "deafened": bool(deafened), "speaking": False, "native_audio": native_audio}

    def message_json(self, m, viewer):
        _, server, _ = self.channel(m["channel_id"])
        out = {"id": m["id"], "channel_id": m["channel_id"],
               "author": self.user_json(m["author_id"], server=server),
               "content": m["content"], "attachments": m["attachments"],
               "reactions": [{"emoji": r["emoji"], "count": len(r["users"]),
                              "me": viewer in r["users"]} for r in m["reactions"] if r["users"]],
               "pinned": m["pinned"], "edited_at": m["edited_at"], "created_at": m["created_at"]}
        if m["reply_to_id"]:
            ref = self.find_message(m["reply_to_id"])
            out["reply_to"] = {
                "id": m["reply_to_id"],
                "content": ref["content"] if ref else None,
                "author_name": self.users[ref["author_id"]]["display_name"]
                if ref and ref["author_id"] in self.users else None}
        else:
            out["reply_to"] = None
        if m["poll"]:
            p = m["poll"]
            out["poll"] = {
                "question": p["question"], "multi": p["multi"],
                "total_votes": sum(len(o["voters"]) for o in p["options"]),
                "options": [{"index": o["index"], "text": o["text"], "votes": len(o["voters"]),
                             "voted": viewer in o["voters"]} for o in p["options"]]}
        else:
            out["poll"] = None
        return out

    def server_json(self, server, viewer):
        cids = [c["id"] for c in server["channels"]]
        return {
            "id": server["id"], "name": server["name"], "description": server["description"],
            "icon_url": server["icon_url"], "banner_color": server["banner_color"],
            "owner_id": server["owner_id"], "is_public": server["is_public"],
            "member_count": len(server["members"]),
            "categories": server["categories"], "channels": server["channels"],
            "unread_by_channel": {c: self.unread[(viewer, c)] for c in cids
                                  if self.unread.get((viewer, c))},
            "mentions_by_channel": {c: self.mentions[(viewer, c)] for c in cids
                                    if self.mentions.get((viewer, c))},
        }

    def discover_json(self, server, viewer):
        return {"id": server["id"], "name": server["name"], "description": server["description"],
                "banner_color": server["banner_color"], "member_count": len(server["members"]),
                "is_member": viewer in server["members"]}

    def dm_json(self, dm, viewer):
        others = [p for p in dm["participants"] if p != viewer] or [viewer]
        partner = others[0]
        last = None
        for m in self.messages:
            if m["channel_id"] == dm["id"]:
                last = m
        return {"id": dm["id"], "type": dm["type"],
                "name": self.users.get(partner, {}).get("display_name", ""),
                "recipient": self.user_json(partner),
                "participants": [self.user_json(p) for p in dm["participants"]],
                "unread_count": self.unread.get((viewer, dm["id"]), 0),
                "last_message_preview": last["content"][:80] if last else None}

    def friends_json(self, viewer):
        out = []
        for pair, f in self.friendships.items():
            if viewer not in pair:
                continue
            other = next(iter(pair - {viewer}), None)
            if other is None or other not in self.users:
                continue
            if f["state"] == "accepted":
                rel = "accepted"
            elif f["state"] != "pending":
                rel = f["state"]           # "blocked" and the like, as stored
            elif f["from"] == viewer:
                rel = "pending"
            else:
                rel = "pending_incoming"
            u = self.users[other]
            out.append({"id": other, "username": u["username"], "display_name": u["display_name"],
                        "avatar_url": u["avatar_url"], "banner_color": u["banner_color"],
                        "status": u["status"], "custom_status": u["custom_status"],
                        "online": u["online"], "relationship": rel})
        out.sort(key=lambda f: f["id"])
        return out

    def dms_of(self, viewer):
        return [self.dm_json(d, viewer) for d in self.dms.values() if viewer in d["participants"]]

    def bootstrap_json(self, viewer, csrf):
        return {
            "authenticated": True, "registration_open": self.registration_open,
            "csrf_token": csrf, "user": self.user_json(viewer, viewer),
            "servers": [self.server_json(s, viewer) for s in self.servers.values()
                        if viewer in s["members"]],
            "dms": self.dms_of(viewer), "friends": self.friends_json(viewer),
            "voice_rooms": self.voice_rooms_json(viewer),
        }

    def voice_rooms_json(self, viewer=None):
        return {cid: list(parts) for cid, parts in self.voice_rooms.items() if parts}

    def dump(self):
        """Whole state for /_control/state (file bytes as sizes only)."""
        return {
            "seed": self.seed_name, "registration_open": self.registration_open,
            "users": {k: {kk: vv for kk, vv in u.items() if kk != "password"}
                      for k, u in self.users.items()},
            "sessions": self.sessions, "servers": self.servers, "messages": self.messages,
            "dms": self.dms,
            "friendships": [{"users": sorted(p), **f} for p, f in self.friendships.items()],
            "unread": [{"user_id": k[0], "channel_id": k[1], "count": v}
                       for k, v in self.unread.items()],
            "voice_rooms": self.voice_rooms, "invites": self.invites,
            "files": {k: {"name": f["name"], "mime": f["mime"], "size": len(f["data"]),
                          "b64": base64.b64encode(f["data"]).decode() if len(f["data"]) <= 65536
                          else None} for k, f in self.files.items()},
        }
