#!/usr/bin/env python3
"""A TCP relay that behaves like a slow link: every chunk waits --delay-ms
before it goes on, and each direction of each connection is held to
--rate-mbit by a token bucket. The cap is per connection, as a WAN link
treats TCP streams, so N parallel connections get N times the bandwidth.

Usage: throttle_proxy.py UPSTREAM_HOST:PORT [--delay-ms 25] [--rate-mbit 100]
Listens on 127.0.0.1 with a free port and prints "listening PORT".
"""
import argparse
import asyncio
import collections
import signal
import socket
import sys

READ_SIZE = 256 * 1024
# Bytes handed to one write: small enough that the bucket paces smoothly.
SLICE = 64 * 1024


class Line:
    """One direction's delay line, bounded in bytes so a full line stops
    the reader and the sender is held back by TCP, not by our memory."""

    def __init__(self, limit):
        self.limit = limit
        self.size = 0
        self.items = collections.deque()
        self.changed = asyncio.Event()

    async def put(self, due, data):
        # A chunk larger than the limit still goes in once the line is empty.
        while self.items and self.size + len(data) > self.limit:
            self.changed.clear()
            await self.changed.wait()
        self.items.append((due, data))
        self.size += len(data)
        self.changed.set()

    async def get(self):
        while not self.items:
            self.changed.clear()
            await self.changed.wait()
        due, data = self.items.popleft()
        self.size -= len(data)
        self.changed.set()
        return due, data


async def read_side(reader, line, delay):
    loop = asyncio.get_running_loop()
    while True:
        data = await reader.read(READ_SIZE)
        await line.put(loop.time() + delay, data)
        if not data:
            return


async def write_side(writer, line, rate, burst):
    loop = asyncio.get_running_loop()
    # Virtual time by which every byte written so far is paid for.
    paid = loop.time()
    while True:
        due, data = await line.get()
        wait = due - loop.time()
        if wait > 0:
            await asyncio.sleep(wait)
        if not data:
            if writer.can_write_eof():
                writer.write_eof()
            return
        for at in range(0, len(data), SLICE):
            piece = data[at:at + SLICE]
            if rate:
                now = loop.time()
                paid = max(paid, now) + len(piece) / rate
                ahead = paid - now - burst
                if ahead > 0:
                    await asyncio.sleep(ahead)
            writer.write(piece)
            await writer.drain()


def tune(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def relay(args, client_reader, client_writer):
    try:
        up_reader, up_writer = await asyncio.open_connection(args.host, args.port, limit=READ_SIZE)
    except OSError:
        client_writer.close()
        return
    tune(client_writer)
    tune(up_writer)
    delay = args.delay_ms / 1000
    rate = args.rate_mbit * 1e6 / 8
    burst = args.burst_ms / 1000
    upstream, downstream = Line(args.buffer_kib * 1024), Line(args.buffer_kib * 1024)
    sides = [
        asyncio.create_task(read_side(client_reader, upstream, delay)),
        asyncio.create_task(write_side(up_writer, upstream, rate, burst)),
        asyncio.create_task(read_side(up_reader, downstream, delay)),
        asyncio.create_task(write_side(client_writer, downstream, rate, burst)),
    ]
    try:
        # A half-closed direction keeps the other one going; any error ends both.
        pending = set(sides)
        while pending:
            done, pending = await asyncio.wait(pending, return_when=asyncio.FIRST_COMPLETED)
            if any(t.exception() for t in done):
                break
    except asyncio.CancelledError:
        pass
    finally:
        for t in sides:
            t.cancel()
        await asyncio.gather(*sides, return_exceptions=True)
        for w in (client_writer, up_writer):
            w.close()
        for w in (client_writer, up_writer):
            try:
                await w.wait_closed()
            except OSError:
                pass


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("upstream", help="HOST:PORT to relay to")
    parser.add_argument("--delay-ms", type=float, default=25, help="one-way delay of every chunk")
    parser.add_argument("--rate-mbit", type=float, default=100, help="cap of each direction of each connection, 0 for none")
    parser.add_argument("--buffer-kib", type=int, default=1024, help="bytes held per direction before reading stops")
    parser.add_argument("--burst-ms", type=float, default=5, help="how far ahead of the rate a write may go")
    args = parser.parse_args()
    args.host, _, port = args.upstream.rpartition(":")
    args.port = int(port)
    # The delay line has to hold a rate x delay worth of bytes, or the
    # delay, not the rate, sets the throughput.
    need = args.rate_mbit * 1e6 / 8 * args.delay_ms / 1000
    if args.rate_mbit and args.buffer_kib * 1024 < 2 * need:
        print("warning: --buffer-kib below twice the rate x delay product", file=sys.stderr)

    server = await asyncio.start_server(lambda r, w: relay(args, r, w), "127.0.0.1", 0, limit=READ_SIZE)
    print("listening", server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
