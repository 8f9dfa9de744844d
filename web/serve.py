#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 (scripts/web.sh serve): each file as its gzipped
copy beside it (NAME.gz, made by the build) to a browser that accepts gzip, else as is.
A request whose head has not arrived within HEADER_TIMEOUT_S seconds (60, as nginx's
client_header_timeout) is answered 408 and closed; a connection that sent nothing is
closed.
Usage: web/serve.py DIR PORT [HEADER_TIMEOUT_S]
  (PORT 0: the system picks one; the first line names it)"""
import http.server
import os
import sys
import time
from http import HTTPStatus

HOST = '127.0.0.1'
HEADER_TIMEOUT_S = 60.0
# Connections the kernel keeps waiting for accept(): a page loads a handful of files, but a
# burst beyond the listen queue has its connections dropped and retried a second later.
LISTEN_BACKLOG = 1024


class SlowRequest(Exception):
    """The request's head was not in by its deadline. Not a TimeoutError, which
    http.server catches itself and answers with nothing."""

    def __init__(self, received_bytes):
        super().__init__(f'request head not in after {received_bytes} bytes')
        self.received_bytes = received_bytes


class HeadReader:
    """Lines of a request read from its socket with the whole head due by one deadline:
    a timeout per read lets a client that sends a byte at a time hold its thread for
    ever."""

    def __init__(self, connection):
        self._connection = connection
        self._buffer = bytearray()
        self._deadline = time.monotonic()
        self.received_bytes = 0

    def start_request(self, timeout_s):
        self._deadline = time.monotonic() + timeout_s
        self.received_bytes = len(self._buffer)

    def readline(self, limit=-1):
        while True:
            end = self._buffer.find(b'\n')
            size = end + 1 if end >= 0 else None
            if 0 <= limit <= len(self._buffer) and (size is None or size > limit):
                size = limit
            if size is not None:
                return self._take(size)
            remaining_s = self._deadline - time.monotonic()
            if remaining_s <= 0:
                raise SlowRequest(self.received_bytes)
            self._connection.settimeout(remaining_s)
            try:
                chunk = self._connection.recv(65536)
            except TimeoutError:
                raise SlowRequest(self.received_bytes) from None
            if not chunk:
                return self._take(len(self._buffer))
            self._buffer += chunk
            self.received_bytes += len(chunk)

    def _take(self, size):
        line = bytes(self._buffer[:size])
        del self._buffer[:size]
        return line

    def close(self):
        self._buffer.clear()


def accepts_gzip(accept_encoding):
    """Whether an Accept-Encoding value takes gzip: named with a weight above 0, or not
    named and taken through "*". A weight that does not parse takes nothing."""
    named = star = None
    for item in accept_encoding.split(','):
        coding, *parameters = [part.strip() for part in item.split(';')]
        weight = 1.0
        for parameter in parameters:
            name, _, value = parameter.partition('=')
            if name.strip().lower() == 'q':
                try:
                    weight = float(value.strip())
                except ValueError:
                    weight = 0.0
        coding = coding.lower()
        if coding in ('gzip', 'x-gzip'):
            named = weight
        elif coding == '*':
            star = weight
    chosen = named if named is not None else star
    return chosen is not None and chosen > 0


def path_is_sound(path):
    """A path the file system can be asked about: no NUL, nothing that has no bytes."""
    if '\0' in path:
        return False
    try:
        os.fsencode(path)
    except UnicodeError:
        return False
    return True


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def __init__(self, *args, header_timeout_s=HEADER_TIMEOUT_S, **kwargs):
        self.header_timeout_s = header_timeout_s
        super().__init__(*args, **kwargs)

    def setup(self):
        super().setup()
        self.rfile.close()
        self.rfile = HeadReader(self.connection)

    def handle_one_request(self):
        # What send_error needs when the request line itself never came.
        self.requestline, self.request_version, self.command = '', 'HTTP/1.0', ''
        self.rfile.start_request(self.header_timeout_s)
        try:
            super().handle_one_request()
        except SlowRequest as slow:
            self.close_connection = True
            # A connection opened ahead and never used (browsers do so) is closed quietly.
            if slow.received_bytes:
                self.connection.settimeout(self.header_timeout_s)
                self.send_error(HTTPStatus.REQUEST_TIMEOUT)

    def parse_request(self):
        parsed = super().parse_request()
        # The head is in; from here on each write has the same time, as nginx's send_timeout.
        self.connection.settimeout(self.header_timeout_s)
        return parsed

    def send_head(self):
        path = self.translate_path(self.path)
        if not path_is_sound(path):
            self.send_error(HTTPStatus.BAD_REQUEST, 'Bad path')
            return None
        if (not accepts_gzip(self.headers.get('Accept-Encoding', '')) or
                not os.path.isfile(path) or not os.path.isfile(path + '.gz')):
            return super().send_head()
        try:
            body = open(path + '.gz', 'rb')
        except OSError:
            return super().send_head()
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(os.fstat(body.fileno()).st_size))
        self.send_header('Vary', 'Accept-Encoding')
        self.end_headers()
        return body


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = LISTEN_BACKLOG


def make_server(directory, port, header_timeout_s=HEADER_TIMEOUT_S):
    """The server on HOST:port, listening but not yet serving; OSError if it cannot."""

    def handler(*args, **kwargs):
        return Handler(*args, directory=directory, header_timeout_s=header_timeout_s, **kwargs)

    return Server((HOST, port), handler)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit('usage: serve.py DIR PORT [HEADER_TIMEOUT_S]')
    directory, port = sys.argv[1], sys.argv[2]
    if not port.isdigit() or int(port) > 65535:
        sys.exit(f'web.sh serve: PORT={port} is not a port number')
    header_timeout_s = HEADER_TIMEOUT_S
    if len(sys.argv) == 4:
        try:
            header_timeout_s = float(sys.argv[3])
        except ValueError:
            header_timeout_s = 0.0
        if not 0 < header_timeout_s < 86400:
            sys.exit(f'serve.py: HEADER_TIMEOUT_S={sys.argv[3]} is not a number of seconds')

    try:
        server = make_server(directory, int(port), header_timeout_s)
    except OSError as error:
        sys.exit(f'web.sh serve: cannot listen on {HOST}:{port}: {error.strerror}')
    print(f'Serving the show on http://{HOST}:{server.server_port}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
