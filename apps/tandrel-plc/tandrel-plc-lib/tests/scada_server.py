"""A SCADA server stand-in for the registration tests, on a free loopback port.

    python3 scada_server.py [certificate key]       (with both: HTTPS)

Prints "port N" once listening, then one line "request {json}" per request received (path,
content type, body). The path before /api/v1/tandrel-plc/devices chooses the answer:
/reply/<status>/<body>, where <body> is one of the BODIES below; /moved answers a 302 to
/reply/201/object. Anything else is a 404 "no such path".
"""

import http.server
import json
import re
import ssl
import sys

BODIES = {
    "object": '{"status":"registered","id":"dev-7","details":{"zone":"B","area":1}}',
    "array": '[{"b":1,"a":2}]',
    "empty": "",
    "text": "not json at all",
    "error": "database is locked",
}
DEVICES = "/api/v1/tandrel-plc/devices"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        print("request " + json.dumps({"path": self.path,
                                       "content_type": self.headers.get("Content-Type"),
                                       "body": body}), flush=True)
        reply = re.fullmatch(r"/reply/(\d+)/(\w+)" + re.escape(DEVICES), self.path)
        if self.path == "/moved" + DEVICES:
            self.answer(302, "", {"Location": "/reply/201/object" + DEVICES})
        elif reply and reply.group(2) in BODIES:
            self.answer(int(reply.group(1)), BODIES[reply.group(2)])
        else:
            self.answer(404, "no such path")

    def answer(self, status, text, headers=None):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
