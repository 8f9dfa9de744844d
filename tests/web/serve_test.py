#!/usr/bin/env python3
"""The page's server (web/serve.py) against clients a browser never is: requests sent
half or a byte at a time, paths the file system cannot take, gzip refused by weight, a
burst larger than a small listen queue. 127.0.0.1 only; every wait bounded."""
import gzip
import os
import re
import resource
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

WEB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web')
SERVE_PY = os.path.join(WEB_DIR, 'serve.py')
sys.path.insert(0, WEB_DIR)
import serve  # noqa: E402  (the page's server, from the tree, not an installed module)

# Bounds for waits on the server, never the thing asserted.
WAIT_S = 60
BURST = 500
INDEX = b'<!doctype html><title>velvet1</title>\n' * 40


def make_page_dir():
    directory = tempfile.TemporaryDirectory(prefix='velvet1-serve-')
    for name, body in (('index.html', INDEX), ('page.js', b'"use strict";\n')):
        with open(os.path.join(directory.name, name), 'wb') as f:
            f.write(body)
        with open(os.path.join(directory.name, name + '.gz'), 'wb') as f:
            f.write(gzip.compress(body))
    return directory


def connect(port):
    client = socket.create_connection(('127.0.0.1', port), timeout=WAIT_S)
    return client


def read_response(client):
    """Status, headers (lower-case names) and body of the one response the server sends
    before it closes; status None if it closes with none."""
    data = b''
    while True:
        chunk = client.recv(65536)
        if not chunk:
            break
        data += chunk
    client.close()
    if not data:
        return None, {}, b''
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode('iso-8859-1').split('\r\n')
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(':')
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def fetch(port, path, headers=()):
    client = connect(port)
    lines = [f'GET {path} HTTP/1.1', 'Host: 127.0.0.1', *headers, '', '']
    client.sendall('\r\n'.join(lines).encode('iso-8859-1'))
    return read_response(client)


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


class ServedInProcess(unittest.TestCase):
    """The server in a thread of this process, with a one-second header timeout."""

    def setUp(self):
        quiet = mock.patch.object(serve.Handler, 'log_message')
        quiet.start()
        self.addCleanup(quiet.stop)
        self.page_dir = make_page_dir()
        self.server = serve.make_server(self.page_dir.name, 0, header_timeout_s=1.0)
        self.port = self.server.server_port
        self.serving = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.serving.start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.page_dir.cleanup()

    def test_paths_the_file_system_cannot_take_are_400(self):
        for path in ('/index.html%00.js', '/%00', '/page.js%00', '/%ED%A0%80.js'):
            with self.subTest(path=path):
                status, _, body = fetch(self.port, path, ['Accept-Encoding: gzip'])
                self.assertEqual(status, 400)
                self.assertIn(b'Bad path', body)
        status, _, body = fetch(self.port, '/index.html')
        self.assertEqual((status, body), (200, INDEX))

    def test_gzip_only_where_accept_encoding_weighs_it_above_zero(self):
        cases = [('gzip', True), ('GZIP', True), ('deflate, gzip', True), ('gzip;q=0.5', True),
                 ('x-gzip', True), ('*', True), ('br, *;q=0.1', True),
                 ('gzip;q=0', False), ('gzip; q=0.000', False), ('gzip;Q=0', False),
                 ('gzip;q=0, *', False), ('*;q=0', False), ('identity', False),
                 ('gzip;q=bad', False), ('deflate', False), (None, False)]
        for accept, gzipped in cases:
            with self.subTest(accept=accept):
                headers = [] if accept is None else [f'Accept-Encoding: {accept}']
                status, response_headers, body = fetch(self.port, '/index.html', headers)
                self.assertEqual(status, 200)
                self.assertEqual(response_headers.get('content-encoding') == 'gzip', gzipped)
                self.assertEqual(gzip.decompress(body) if gzipped else body, INDEX)

    def test_a_client_sending_a_byte_at_a_time_gets_408(self):
        # A timeout per read would let this client go on for ever; the head has one deadline.
        request = b'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ' + b'a' * 400
        client = connect(self.port)
        sent = 0
        while sent < len(request):
            client.sendall(request[sent:sent + 1])
            sent += 1
            if select.select([client], [], [], 0.05)[0]:
                break
        status, _, _ = read_response(client)
        self.assertEqual(status, 408)
        self.assertLess(sent, len(request), 'the server waited for the whole dribble')

    def test_a_connection_that_sends_nothing_is_closed_without_a_response(self):
        self.assertEqual(read_response(connect(self.port))[0], None)

    def test_a_burst_larger_than_a_small_listen_queue_is_taken_before_any_accept(self):
        # Nothing accepts yet: every connection of the burst must still be completed by
        # the kernel, which a queue of 5 refuses (the rest retry a second later).
        self.server.shutdown()
        raise_descriptor_limit(4 * BURST + 64)
        clients = []
        try:
            for _ in range(BURST):
                client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                client.setblocking(False)
                client.connect_ex(('127.0.0.1', self.port))
                clients.append(client)
            pending = list(clients)
            deadline = time.monotonic() + 10
            while pending and time.monotonic() < deadline:
                _, writable, _ = select.select([], pending, [], 0.5)
                pending = [c for c in pending if c not in writable]
            self.assertEqual(len(pending), 0, f'{len(pending)} of {BURST} not connected')
            for client in clients:
                self.assertEqual(client.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0)
                client.setblocking(True)
                client.settimeout(WAIT_S)
                client.sendall(b'GET /page.js HTTP/1.0\r\n\r\n')
            self.serving = threading.Thread(target=self.server.serve_forever, daemon=True)
            self.serving.start()
            statuses = [read_response(client)[0] for client in clients]
            self.assertEqual(statuses, [200] * BURST)
        finally:
            for client in clients:
                client.close()


def thread_count(pid):
    with open(f'/proc/{pid}/status') as f:
        return int(re.search(r'^Threads:\s+(\d+)', f.read(), re.M).group(1))


class ServedAsWebShDoes(unittest.TestCase):
    """serve.py as its own process, the header timeout given on its command line."""

    def start(self, *arguments):
        process = subprocess.Popen([sys.executable, '-u', SERVE_PY, *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        first_line = process.stdout.readline()
        match = re.search(r'http://127\.0\.0\.1:(\d+)/', first_line)
        self.assertIsNotNone(match, first_line)
        return process, int(match.group(1))

    def test_half_sent_requests_are_answered_408_and_their_threads_end(self):
        page_dir = make_page_dir()
        self.addCleanup(page_dir.cleanup)
        process, port = self.start(page_dir.name, '0', '2')
        idle_threads = thread_count(process.pid)
        raise_descriptor_limit(2 * BURST + 64)
        held = []
        try:
            for _ in range(BURST):
                client = connect(port)
                client.sendall(b'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n')
                held.append(client)
            # Those held, a whole request is still answered.
            self.assertEqual(fetch(port, '/page.js')[0], 200)
            self.assertEqual([read_response(client)[0] for client in held], [408] * BURST)
        finally:
            for client in held:
                client.close()
        for _ in range(WAIT_S * 10):
            if thread_count(process.pid) <= idle_threads:
                break
            time.sleep(0.1)
        self.assertLessEqual(thread_count(process.pid), idle_threads)

    def test_listens_on_loopback_only(self):
        page_dir = make_page_dir()
        self.addCleanup(page_dir.cleanup)
        _, port = self.start(page_dir.name, '0')
        listening = []
        with open('/proc/net/tcp') as f, open('/proc/net/tcp6') as f6:
            for line in f.readlines()[1:] + f6.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, local_port = local.split(':')
                if state == '0A' and int(local_port, 16) == port:
                    listening.append(address)
        self.assertEqual(listening, ['0100007F'])

    def test_a_header_timeout_that_is_no_number_of_seconds_is_one_line(self):
        for timeout in ('0', '-1', 'soon', 'nan'):
            with self.subTest(timeout=timeout):
                run = subprocess.run([sys.executable, SERVE_PY, '.', '0', timeout],
                                     capture_output=True, text=True, timeout=WAIT_S)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr,
                                 f'serve.py: HEADER_TIMEOUT_S={timeout} is not a number of seconds\n')


if __name__ == '__main__':
    unittest.main()
