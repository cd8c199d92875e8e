"""The account-service side of the local fake: release manifest, telemetry and feedback.

Imported by fake_service.py, which hands every request for these paths here. Behaviour is set
through POST /_online with a JSON object whose keys replace the current settings:

  manifest          the release manifest object served at /releases/version.json
  manifest_raw      text served there instead (for malformed manifests); null to go back
  manifest_status   status of the manifest answer (default 200)
  telemetry_status  status of POST /api/telemetry (default 204)
  feedback_status   status of POST /api/feedback (default 204)
  feedback_raw      text answered by POST /api/feedback instead (a malformed answer, sent with
                    feedback_status); null to go back
  feedback_token    when set, POST /api/feedback answers 401 unless it came with
                    "Authorization: Bearer <this token>"; null: any bearer token passes
  delay_ms          every answer here waits this long first (default 0)
  fail_times        the next N answers of these endpoints are 503 whatever else is set

POST /api/feedback refuses what the real service refuses before any of that: 401 without a bearer
token, 400 for a body that is not a JSON object with a non-blank "body" text of at most 5000
characters.

Bodies that arrive are kept in the request log (GET /_requests) under "body", decoded as JSON when
they are JSON. GET /_online gives the current settings.
"""

import json
import threading
import time

DEFAULTS = {
    "manifest": {
        "latestVersion": "0.0.1",
        "minimumVersion": "0.0.1",
        "downloadPageUrl": "https://corvane.test/download",
    },
    "manifest_raw": None,
    "manifest_status": 200,
    "telemetry_status": 204,
    "feedback_status": 204,
    "feedback_raw": None,
    "feedback_token": None,
    "delay_ms": 0,
    "fail_times": 0,
}

PATHS = ("/releases/version.json", "/api/telemetry", "/api/feedback")


class OnlineState:
    def __init__(self):
        self.lock = threading.Lock()
        self.settings = json.loads(json.dumps(DEFAULTS))

    def update(self, changes):
        with self.lock:
            for key, value in changes.items():
                self.settings[key] = value

    def reset(self):
        with self.lock:
            self.settings = json.loads(json.dumps(DEFAULTS))

    def snapshot(self):
        with self.lock:
            return json.loads(json.dumps(self.settings))

    def take_failure(self):
        with self.lock:
            if self.settings["fail_times"] > 0:
                self.settings["fail_times"] -= 1
                return True
            return False


def decode_body(raw):
    try:
        return json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return raw.decode("latin-1")


def handle(handler, online, path, body):
    """Answers one request for PATHS or /_online; False when the path is not ours."""
    if path == "/_online":
        if handler.command == "POST":
            online.update(decode_body(body) if body else {})
        handler.reply_json(200, online.snapshot())
        return True
    if path not in PATHS:
        return False
    settings = online.snapshot()
    if settings["delay_ms"]:
        time.sleep(settings["delay_ms"] / 1000.0)
    if online.take_failure():
        handler.reply_json(503, {"error": "unavailable"})
        return True
    if path == "/releases/version.json":
        if handler.command != "GET":
            handler.reply_json(405, {"error": "method not allowed"})
            return True
        status = settings["manifest_status"]
        if settings["manifest_raw"] is not None:
            handler.reply_bytes(status, settings["manifest_raw"].encode("utf-8"), "application/json")
        else:
            handler.reply_json(status, settings["manifest"])
        return True
    if handler.command != "POST":
        handler.reply_json(405, {"error": "method not allowed"})
        return True
    if path == "/api/feedback":
        return answer_feedback(handler, settings, body)
    status = settings["telemetry_status"]
    if status == 204:
        handler.reply_empty(204)
    else:
        handler.reply_json(status, {"error": "refused"})
    return True


def feedback_refusal(handler, settings, body):
    """Why a feedback request is refused as a real service would refuse it (status, error), or None."""
    authorization = handler.headers.get("Authorization") or ""
    if not authorization.startswith("Bearer ") or not authorization[len("Bearer "):].strip():
        return 401, "not authenticated"
    token = settings["feedback_token"]
    if token is not None and authorization != "Bearer " + token:
        return 401, "not authenticated"
    sent = decode_body(body)
    if not isinstance(sent, dict) or not isinstance(sent.get("body"), str) or not sent["body"].strip():
        return 400, "body must be a JSON object with a non-empty text \"body\""
    if len(sent["body"]) > 5000:
        return 400, "feedback is limited to 5000 characters"
    return None


def answer_feedback(handler, settings, body):
    refusal = feedback_refusal(handler, settings, body)
    if refusal is not None:
        handler.reply_json(refusal[0], {"error": refusal[1]})
        return True
    status = settings["feedback_status"]
    if settings["feedback_raw"] is not None:
        handler.reply_bytes(status, settings["feedback_raw"].encode("utf-8"), "application/json")
    elif status == 204:
        handler.reply_empty(204)
    else:
        handler.reply_json(status, {"error": "refused"})
    return True
