"""The account side of the local fake: login page, code exchange, refresh, logout and /api/me.

Imported by fake_service.py, which hands every request for these paths here.

  GET  /auth/login?code_challenge=..&redirect_uri=..&state=..[&mode=signup]
       a small page with an e-mail field and "Continue" / "Deny" buttons; it refuses a
       redirect_uri that is not http://127.0.0.1:<port>/callback
  POST /auth/login/submit   (form: email, code_challenge, redirect_uri, state, decision)
       303 to redirect_uri with ?code=..&state=.. (or ?error=access_denied&state=..)
  POST /api/auth/code-exchange {"code", "codeVerifier", "deviceId", "deviceName"}
       200 {"accessToken", "refreshToken", "expiresAt", "user": {...}}; a code works once and
       only with the verifier whose SHA-256 (base64url, no padding) is its challenge
  POST /api/auth/refresh {"refreshToken", "deviceId"}: new tokens (the old refresh token stops
       working), 401 for an unknown, used or revoked one
  POST /api/auth/logout (Authorization: Bearer <access>, X-Device-Id): revokes that session
  GET  /api/me (Authorization: Bearer <access>): the user, 401 when expired or revoked

Faults and settings, through POST /_auth with a JSON object whose keys replace the current ones
(GET /_auth gives them, with the live sessions):

  user              the user object (default {"id": "u-1", "email": "ada@corvane.test"}); "email"
                    is replaced by the one typed on the login page
  token_ttl_s       lifetime of new access tokens in seconds (default 3600; negative: expired)
  delay_ms          every answer here waits this long first
  fail_times        the next N answers here are 503
  status            {"exchange"|"refresh"|"logout"|"me": CODE}: answer CODE (with an error body)
  raw               {"exchange"|"refresh"|"me": TEXT}: answer 200 with TEXT as the body
  error_body        {"exchange": {...}}: the JSON body that goes with a status above
  expire_all        true: every access token issued so far is expired (the setting is not kept)
  revoke_all        true: every refresh token issued so far is revoked (the setting is not kept)
  auto_approve      an e-mail: GET /auth/login answers at once with the 303 to the callback, as
                    if the user had typed it (tests without a browser)
"""

import base64
import hashlib
import html
import json
import secrets
import threading
import time
from datetime import datetime, timedelta, timezone
from urllib.parse import parse_qs, urlencode, urlsplit

DEFAULTS = {
    "user": {"id": "u-1", "email": "ada@corvane.test"},
    "token_ttl_s": 3600,
    "delay_ms": 0,
    "fail_times": 0,
    "status": {},
    "raw": {},
    "error_body": {},
    "auto_approve": None,
}

PATHS = (
    "/auth/login",
    "/auth/login/submit",
    "/api/auth/code-exchange",
    "/api/auth/refresh",
    "/api/auth/logout",
    "/api/me",
)

ENDPOINT_NAMES = {
    "/api/auth/code-exchange": "exchange",
    "/api/auth/refresh": "refresh",
    "/api/auth/logout": "logout",
    "/api/me": "me",
}


def iso(moment):
    return moment.astimezone(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


class AuthState:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.settings = json.loads(json.dumps(DEFAULTS))
            self.codes = {}  # code -> {challenge, redirect_uri, email}
            self.sessions = []  # {access, refresh, expires, revoked, refresh_used, email, device}

    def update(self, changes):
        with self.lock:
            for key, value in changes.items():
                if key == "expire_all" and value:
                    past = time.time() - 1
                    for session in self.sessions:
                        session["expires"] = min(session["expires"], past)
                elif key == "revoke_all" and value:
                    for session in self.sessions:
                        session["revoked"] = True
                else:
                    self.settings[key] = value

    def snapshot(self):
        with self.lock:
            view = json.loads(json.dumps(self.settings))
            view["sessions"] = [
                {
                    "email": s["email"],
                    "device": s["device"],
                    "revoked": s["revoked"],
                    "refresh_used": s["refresh_used"],
                    "expired": s["expires"] <= time.time(),
                }
                for s in self.sessions
            ]
            return view

    def take_failure(self):
        with self.lock:
            if self.settings["fail_times"] > 0:
                self.settings["fail_times"] -= 1
                return True
            return False

    def new_code(self, challenge, redirect_uri, email):
        code = secrets.token_urlsafe(24)
        with self.lock:
            self.codes[code] = {"challenge": challenge, "redirect_uri": redirect_uri, "email": email}
        return code

    def new_session(self, email, device):
        with self.lock:
            ttl = self.settings["token_ttl_s"]
            session = {
                "access": "at-" + secrets.token_urlsafe(24),
                "refresh": "rt-" + secrets.token_urlsafe(24),
                "expires": time.time() + ttl,
                "revoked": False,
                "refresh_used": False,
                "email": email,
                "device": device,
            }
            self.sessions.append(session)
            return session

    def user_for(self, session):
        with self.lock:
            user = json.loads(json.dumps(self.settings["user"]))
        user["email"] = session["email"]
        return user

    def token_answer(self, session):
        return {
            "accessToken": session["access"],
            "refreshToken": session["refresh"],
            "expiresAt": iso(datetime.fromtimestamp(session["expires"], timezone.utc)),
            "user": self.user_for(session),
        }

    def session_by_access(self, token):
        with self.lock:
            for session in self.sessions:
                if session["access"] == token:
                    return session
        return None

    def valid_access(self, token):
        """The live session of an access token, or None (also usable by other endpoints)."""
        session = self.session_by_access(token)
        if session is None or session["revoked"] or session["expires"] <= time.time():
            return None
        return session


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


def loopback_callback(uri):
    parts = urlsplit(uri or "")
    return (
        parts.scheme == "http"
        and parts.hostname == "127.0.0.1"
        and parts.port is not None
        and parts.path == "/callback"
        and not parts.query
    )


def bearer(handler):
    value = handler.headers.get("Authorization") or ""
    return value[len("Bearer "):] if value.startswith("Bearer ") else None


def login_page(query, error=None):
    field = lambda name: html.escape(query.get(name, ""), quote=True)
    signup = query.get("mode") == "signup"
    title = "Create your Corvane account" if signup else "Sign in to Corvane"
    note = '<p class="error">%s</p>' % html.escape(error) if error else ""
    return (
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title></head><body>"
        "<h1>%s</h1>%s"
        "<form method='post' action='/auth/login/submit'>"
        "<label>E-mail <input id='email' name='email' type='email' value='ada@corvane.test'></label>"
        "<input type='hidden' name='code_challenge' value='%s'>"
        "<input type='hidden' name='redirect_uri' value='%s'>"
        "<input type='hidden' name='state' value='%s'>"
        "<button id='continue' name='decision' value='allow' type='submit'>Continue</button>"
        "<button id='deny' name='decision' value='deny' type='submit'>Deny</button>"
        "</form></body></html>"
        % (title, title, note, field("code_challenge"), field("redirect_uri"), field("state"))
    ).encode("utf-8")


def redirect(handler, location):
    handler.send_response(303)
    handler.send_header("Location", location)
    handler.send_header("Content-Length", "0")
    handler.end_headers()


def reply_html(handler, status, body):
    handler.send_response(status)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def approve(auth, handler, challenge, redirect_uri, state, email):
    code = auth.new_code(challenge, redirect_uri, email)
    redirect(handler, redirect_uri + "?" + urlencode({"code": code, "state": state}))


def handle(handler, auth, path, query_text, body):
    """Answers one request for PATHS or /_auth; False when the path is not ours."""
    if path == "/_auth":
        if handler.command == "POST":
            auth.update(json.loads(body.decode("utf-8")) if body else {})
        handler.reply_json(200, auth.snapshot())
        return True
    if path not in PATHS:
        return False
    settings = auth.snapshot()
    if settings["delay_ms"]:
        time.sleep(settings["delay_ms"] / 1000.0)
    if auth.take_failure():
        handler.reply_json(503, {"error": "Service unavailable"})
        return True

    if path == "/auth/login":
        query = {k: v[-1] for k, v in parse_qs(query_text).items()}
        if not loopback_callback(query.get("redirect_uri")) or not query.get("code_challenge"):
            reply_html(handler, 400, login_page(query, "This sign-in link is not valid."))
            return True
        if settings["auto_approve"]:
            approve(auth, handler, query["code_challenge"], query["redirect_uri"], query.get("state", ""),
                    settings["auto_approve"])
            return True
        reply_html(handler, 200, login_page(query))
        return True

    if path == "/auth/login/submit":
        form = {k: v[-1] for k, v in parse_qs(body.decode("utf-8")).items()}
        redirect_uri = form.get("redirect_uri")
        if handler.command != "POST" or not loopback_callback(redirect_uri) or not form.get("code_challenge"):
            reply_html(handler, 400, login_page(form, "This sign-in link is not valid."))
            return True
        if form.get("decision") == "deny":
            redirect(handler, redirect_uri + "?" + urlencode({"error": "access_denied", "state": form.get("state", "")}))
            return True
        approve(auth, handler, form["code_challenge"], redirect_uri, form.get("state", ""),
                form.get("email") or settings["user"]["email"])
        return True

    name = ENDPOINT_NAMES[path]
    wanted = "GET" if name == "me" else "POST"
    if handler.command != wanted:
        handler.reply_json(405, {"error": "method not allowed"})
        return True
    if name in settings["status"]:
        handler.reply_json(int(settings["status"][name]),
                           settings["error_body"].get(name, {"error": "Refused by the test", "code": "test_refused"}))
        return True
    if name in settings["raw"]:
        handler.reply_bytes(200, settings["raw"][name].encode("utf-8"), "application/json")
        return True

    request = {}
    if body:
        try:
            request = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            handler.reply_json(400, {"error": "Malformed request"})
            return True
    if not isinstance(request, dict):
        handler.reply_json(400, {"error": "Malformed request"})
        return True

    if name == "exchange":
        with auth.lock:
            grant = auth.codes.pop(request.get("code"), None)
        if grant is None:
            handler.reply_json(400, {"error": "This sign-in code is not valid.", "code": "invalid_code"})
            return True
        if challenge_of(str(request.get("codeVerifier", ""))) != grant["challenge"]:
            handler.reply_json(400, {"error": "The sign-in could not be verified.", "code": "invalid_verifier"})
            return True
        session = auth.new_session(grant["email"], request.get("deviceId"))
        handler.reply_json(200, auth.token_answer(session))
        return True

    if name == "refresh":
        token = request.get("refreshToken")
        with auth.lock:
            session = next((s for s in auth.sessions if s["refresh"] == token), None)
            usable = session is not None and not session["revoked"] and not session["refresh_used"]
            if usable:
                session["refresh_used"] = True
        if not usable:
            handler.reply_json(401, {"error": "Session expired", "code": "SessionExpired"})
            return True
        fresh = auth.new_session(session["email"], request.get("deviceId"))
        with auth.lock:
            session["revoked"] = True
        handler.reply_json(200, auth.token_answer(fresh))
        return True

    if name == "logout":
        session = auth.session_by_access(bearer(handler))
        if session is None:
            handler.reply_json(401, {"error": "Not signed in"})
            return True
        with auth.lock:
            session["revoked"] = True
        handler.reply_empty(204)
        return True

    # /api/me
    session = auth.valid_access(bearer(handler))
    if session is None:
        handler.reply_json(401, {"error": "Not signed in"})
        return True
    handler.reply_json(200, auth.user_for(session))
    return True
