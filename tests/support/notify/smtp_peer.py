#!/usr/bin/env python3
"""Loopback SMTP peer for the notification tests and the benchmark, on aiosmtpd.

A recipient starting with "reject" is refused (550). Every accepted message is appended to
the log file (when one is given) as one JSON line: envelope sender, recipients, content.
Prints "READY <port>" once it listens on 127.0.0.1."""
import asyncio
import json
import sys

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, log_path):
        self.log_path = log_path

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.log_path:
            with open(self.log_path, "a") as log:
                log.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                      "content": envelope.original_content.decode("utf-8", "replace")}) + "\n")
        return "250 Message accepted for delivery"


async def serve(log_path):
    loop = asyncio.get_running_loop()
    handler = Handler(log_path)
    server = await loop.create_server(lambda: SMTP(handler, hostname="peer.local"), "127.0.0.1", 0)
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1] if len(sys.argv) > 1 else ""))
