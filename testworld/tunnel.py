#!/usr/bin/env python3
"""The upstream of the tests' tinyproxy: opens CONNECT tunnels to the test names of loopback
addresses (Python standard library only).

The tool reaches loopback addresses directly, never through a proxy, so a test of the proxy
road names its servers by host names that are not loopback ones and that no resolver knows:
127-0-0-2.proxied.test stands for 127.0.0.2. tinyproxy hands every request to this upstream
without resolving the name; the upstream maps the name back to its address and splices the
tunnel. Only 127.0.0.0/8 is ever connected to, named so or by its address.

Usage:
  tunnel.py [--port 0]

Once listening on 127.0.0.1 it prints exactly one line on standard output and flushes it:
  {"ready": true, "port": 43123}
Each tunnel it opens is logged as a line "tunnel HOST:PORT -> ADDRESS:PORT". A request that is
not a CONNECT to such a host is answered 403 and a failed connect 502; then the connection is
closed. It runs until killed.
"""

import argparse
import asyncio
import json
import re

SUFFIX = ".proxied.test"
NAME = re.compile(r"^127-(\d{1,3})-(\d{1,3})-(\d{1,3})" + re.escape(SUFFIX) + r"$", re.IGNORECASE)
LITERAL = re.compile(r"^127\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$")
MAX_HEAD = 64 * 1024


def loopback_address(host):
    """The 127.0.0.0/8 address that `host` names, or None."""
    found = NAME.match(host) or LITERAL.match(host)
    if not found or any(int(part) > 255 for part in found.groups()):
        return None
    return "127." + ".".join(str(int(part)) for part in found.groups())


async def pump(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass


async def refuse(writer, status):
    writer.write(("HTTP/1.1 %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % status).encode())
    try:
        await writer.drain()
    except (ConnectionError, OSError):
        pass
    writer.close()


async def serve(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError, OSError):
        writer.close()
        return
    words = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
    target = words[1] if len(words) == 3 and words[0] == "CONNECT" else ""
    host, _, port = target.rpartition(":")
    address = loopback_address(host)
    if address is None or not port.isdigit():
        await refuse(writer, "403 Forbidden")
        return
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection(address, int(port))
    except (ConnectionError, OSError):
        await refuse(writer, "502 Bad Gateway")
        return
    print("tunnel %s -> %s:%s" % (target, address, port), flush=True)
    writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
    await asyncio.gather(pump(reader, upstream_writer), pump(upstream_reader, writer))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = await asyncio.start_server(serve, "127.0.0.1", args.port, limit=MAX_HEAD)
    port = server.sockets[0].getsockname()[1]
    print(json.dumps({"ready": True, "port": port}), flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
