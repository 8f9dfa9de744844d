#!/usr/bin/env python3
"""The page's server (web/serve.py, its own process) under hostile and bursting clients on
127.0.0.1: its threads while N half-sent requests are held and how long until they are
answered 408; then a burst of N whole requests at once, the slowest one's time and how
many took a second or more (a connection dropped by a full listen queue is retried after
a second). Prints figures, asserts nothing.
Usage: bench/web_serve.py [N] [HEADER_TIMEOUT_S]     (default 500 and 5)"""
import gzip
import os
import re
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

SERVE_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web', 'serve.py')


def threads(pid):
    with open(f'/proc/{pid}/status') as f:
        return int(re.search(r'^Threads:\s+(\d+)', f.read(), re.M).group(1))


def listen_overflows():
    """The kernel's count of connections dropped at a full listen queue (the whole
    network namespace's: other programs' drops count too)."""
    with open('/proc/net/netstat') as f:
        lines = [line.split() for line in f if line.startswith('TcpExt:')]
    return int(lines[1][lines[0].index('ListenOverflows')])


def read_status(client):
    data = b''
    while True:
        chunk = client.recv(65536)
        if not chunk:
            break
        data += chunk
    client.close()
    return data.split(b' ', 2)[1].decode() if data else None


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    timeout_s = sys.argv[2] if len(sys.argv) > 2 else '5'
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * count + 64)), hard))


    with tempfile.TemporaryDirectory(prefix='velvet1-serve-bench-') as page:
        body = b'x' * 20000
        for name in ('index.html', 'page.js'):
            with open(os.path.join(page, name), 'wb') as f:
                f.write(body)
            with open(os.path.join(page, name + '.gz'), 'wb') as f:
                f.write(gzip.compress(body))
        server = subprocess.Popen([sys.executable, '-u', SERVE_PY, page, '0', timeout_s],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(re.search(r':(\d+)/', server.stdout.readline()).group(1))
            print(f'idle: {threads(server.pid)} threads')

            held = []
            for _ in range(count):
                client = socket.create_connection(('127.0.0.1', port), timeout=120)
                client.sendall(b'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n')
                held.append(client)
            start = time.monotonic()
            # Until the server has taken them all, or the first is answered.
            peak = threads(server.pid)
            for _ in range(400):
                if peak > count or time.monotonic() - start > float(timeout_s) / 2:
                    break
                time.sleep(0.01)
                peak = max(peak, threads(server.pid))
            print(f'{count} half-sent requests held: {peak} threads')
            statuses = [read_status(client) for client in held]
            answered_s = time.monotonic() - start
            for _ in range(600):
                if threads(server.pid) <= 2:
                    break
                time.sleep(0.05)
            print(f'  answered {statuses.count("408")} x 408 (others: '
                  f'{len(statuses) - statuses.count("408")}) within {answered_s:.2f} s '
                  f'of the last one sent (header timeout {timeout_s} s); then '
                  f'{threads(server.pid)} threads')

            times_s = [0.0] * count
            barrier = threading.Barrier(count)

            def one(index):
                barrier.wait()
                begin = time.monotonic()
                client = socket.create_connection(('127.0.0.1', port), timeout=120)
                client.sendall(b'GET /page.js HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n')
                read_status(client)
                times_s[index] = time.monotonic() - begin

            workers = [threading.Thread(target=one, args=(i,)) for i in range(count)]
            overflows = listen_overflows()
            start = time.monotonic()
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            whole_s = time.monotonic() - start
            late = sum(1 for t in times_s if t >= 1.0)
            print(f'burst of {count}: all answered in {whole_s:.2f} s, slowest {max(times_s):.3f} s, '
                  f'{late} ({100 * late / count:.0f} %) took 1 s or more; '
                  f'{listen_overflows() - overflows} listen queue overflows on this machine')
        finally:
            server.kill()
            server.wait()


if __name__ == '__main__':
    main()
