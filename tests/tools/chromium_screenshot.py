#!/usr/bin/env python3
"""Screenshots of the fixtures in tests/data/render, as headless Chromium paints them.

Usage: chromium_screenshot.py [FIXTURE.html ...]   (default: every fixture of the folder)

Writes FIXTURE.png next to each fixture: the first WIDTH x HEIGHT pixels of the page at scroll
0, device scale factor 1, on a white canvas. RenderScreenshotTest paints each fixture with the
engine on an off-screen canvas of the same size and compares it with this picture within a
tolerance; tests/tools/html_render writes the engine's picture of any page. Chromium is not
needed to build or run the tests: this script is run by hand after a fixture changes, and its
output is committed. Install Chromium on Debian with
    apt-get install -y chromium
(deliberately not part of tools/setup.sh). The fixtures are local files that refer to nothing
outside themselves, and Chromium runs headless with every background network feature off, so
no traffic leaves the machine. The fixtures name the DejaVu fonts, as the tests' fonts are.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

WIDTH = 400
HEIGHT = 300


def screenshot(fixture, out, tmp):
    profile = os.path.join(tmp, 'profile')
    shutil.rmtree(profile, ignore_errors=True)
    os.mkdir(profile)
    cmd = ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--user-data-dir=' + profile, '--window-size=%d,%d' % (WIDTH, HEIGHT),
           '--force-device-scale-factor=1', '--hide-scrollbars', '--virtual-time-budget=5000',
           '--default-background-color=ffffffff', '--screenshot=' + out, 'file://' + os.path.abspath(fixture)]
    subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120)
    with open(out, 'rb') as f:
        head = f.read(24)
    # The PNG header's width and height: the picture must be the viewport, nothing more or less.
    width, height = int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big')
    if head[:8] != b'\x89PNG\r\n\x1a\n' or (width, height) != (WIDTH, HEIGHT):
        raise SystemExit('%s: Chromium wrote a %dx%d picture; wanted %dx%d' % (fixture, width, height, WIDTH, HEIGHT))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    fixtures = sys.argv[1:] or sorted(glob.glob(os.path.join(root, 'tests', 'data', 'render', '*.html')))
    with tempfile.TemporaryDirectory() as tmp:
        for fixture in fixtures:
            out = os.path.splitext(fixture)[0] + '.png'
            screenshot(fixture, out, tmp)
            print('%s: %dx%d' % (os.path.relpath(out, root), WIDTH, HEIGHT))


if __name__ == '__main__':
    main()
