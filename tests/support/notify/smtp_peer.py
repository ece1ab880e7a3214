#!/usr/bin/env python3
"""Loopback SMTP peer for the notification tests and the benchmark, on aiosmtpd.

A recipient starting with "reject" is refused (550). Every accepted message is appended to
the log file (when one is given) as one JSON line: envelope sender, recipients, content.
Prints "READY <port>" once it listens on 127.0.0.1. With "--greet-delay SECONDS" it waits that
long on each connection before its greeting, as a slow mail server does, and appends each such
wait to the log file's name + ".greetings" as one JSON line: when the connection came and when
it was greeted (ms since the epoch). With "--every N" only every Nth connection (the third,
the sixth, ... for 3) is slow; with "--accept-delay SECONDS" such a connection records the
message at once but answers the end of its data only that much later, as a server that has
taken a message and is slow to say so. Every connection is appended to the log file's name +
".connections" as one JSON line: its number and whether it was a slow one."""
import asyncio
import json
import sys
import time

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, log_path):
        self.log_path = log_path
        self.accept_delay = 0.0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.log_path:
            with open(self.log_path, "a") as log:
                log.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                      "content": envelope.original_content.decode("utf-8", "replace"),
                                      "connection": server.number}) + "\n")
        if server.slow and self.accept_delay > 0:
            await asyncio.sleep(self.accept_delay)
        return "250 Message accepted for delivery"


class SlowSMTP(SMTP):
    greet_delay = 0.0
    greetings_path = ""
    connections_path = ""
    every = 1
    connections = 0

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        SlowSMTP.connections += 1
        self.number = SlowSMTP.connections
        self.slow = self.number % SlowSMTP.every == 0
        if self.connections_path:
            with open(self.connections_path, "a") as log:
                log.write(json.dumps({"number": self.number, "slow": self.slow}) + "\n")

    async def _handle_client(self):
        if self.greet_delay > 0 and self.slow:
            came = int(time.time() * 1000)
            await asyncio.sleep(self.greet_delay)
            if self.greetings_path:
                with open(self.greetings_path, "a") as log:
                    log.write(json.dumps({"came": came, "greeted": int(time.time() * 1000)}) + "\n")
        await super()._handle_client()


async def serve(log_path, greet_delay, every, accept_delay):
    loop = asyncio.get_running_loop()
    handler = Handler(log_path)
    handler.accept_delay = accept_delay
    SlowSMTP.every = max(1, every)
    SlowSMTP.greet_delay = greet_delay
    SlowSMTP.greetings_path = log_path + ".greetings" if log_path else ""
    SlowSMTP.connections_path = log_path + ".connections" if log_path else ""
    server = await loop.create_server(lambda: SlowSMTP(handler, hostname="peer.local"), "127.0.0.1", 0)
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


def option(args, name, default):
    if name not in args:
        return default
    i = args.index(name)
    value = type(default)(args[i + 1])
    del args[i:i + 2]
    return value


if __name__ == "__main__":
    args = sys.argv[1:]
    delay = option(args, "--greet-delay", 0.0)
    every = option(args, "--every", 1)
    accept = option(args, "--accept-delay", 0.0)
    asyncio.run(serve(args[0] if args else "", delay, every, accept))
