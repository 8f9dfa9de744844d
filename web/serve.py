#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 (scripts/web.sh serve): each file as its gzipped
copy beside it (NAME.gz, made by the build) to a browser that accepts gzip, else as is.
Usage: web/serve.py DIR PORT     (PORT 0: the system picks one; the first line names it)"""
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def send_head(self):
        path = self.translate_path(self.path)
        wants_gzip = 'gzip' in self.headers.get('Accept-Encoding', '')
        if not wants_gzip or not os.path.isfile(path) or not os.path.isfile(path + '.gz'):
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


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: serve.py DIR PORT')
    directory, port = sys.argv[1], sys.argv[2]
    if not port.isdigit() or int(port) > 65535:
        sys.exit(f'web.sh serve: PORT={port} is not a port number')

    def handler(*args, **kwargs):
        return Handler(*args, directory=directory, **kwargs)

    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', int(port)), handler)
    except OSError as error:
        sys.exit(f'web.sh serve: cannot listen on 127.0.0.1:{port}: {error.strerror}')
    print(f'Serving the show on http://127.0.0.1:{server.server_port}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
