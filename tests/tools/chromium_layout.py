#!/usr/bin/env python3
"""Element boxes of the fixtures in tests/data/layout, as headless Chromium lays them out.

Usage: chromium_layout.py [FIXTURE.html ...]   (default: every fixture of the folder)

Writes FIXTURE.json next to each fixture: the viewport it was laid out in and, for every element
that has a box, in document order, its tag, id and border box (getBoundingClientRect at scroll
0, which is document coordinates). LayoutGoldenTest lays each fixture out with the engine and
compares every box; tests/tools/html_layout prints the engine's boxes in the same form. Chromium
is not needed to build or run the tests: this script is run by hand after a fixture changes,
and its output is committed. Install Chromium on Debian with
    apt-get install -y chromium
(deliberately not part of tools/setup.sh). The fixtures are local files that refer to nothing
outside themselves, and Chromium runs headless with every background network feature off, so
no traffic leaves the machine. The fixtures name the DejaVu fonts, as the tests' fonts are.
"""
import glob
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

WIDTH = 800
HEIGHT = 600

# Appended to the fixture's body: reads every element's box before it adds its own output.
COLLECTOR = """<script>
(function () {
  const out = [];
  for (const el of document.querySelectorAll('*')) {
    if (el.getClientRects().length === 0) continue;  // no box: display none, or inside one
    const r = el.getBoundingClientRect();
    out.push({tag: el.tagName.toLowerCase(), id: el.id, x: r.x, y: r.y, width: r.width, height: r.height});
  }
  const result = {viewport: [document.documentElement.clientWidth, window.innerHeight],
                  scroll: [window.scrollX, window.scrollY], dpr: window.devicePixelRatio, elements: out};
  const pre = document.createElement('pre');
  pre.setAttribute('data-layout-output', '');
  pre.style.display = 'none';
  pre.textContent = JSON.stringify(result);
  document.body.appendChild(pre);
})();
</script>"""


def run_chromium(page, profile, window_height):
    cmd = ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--user-data-dir=' + profile, '--window-size=%d,%d' % (WIDTH, window_height),
           '--force-device-scale-factor=1', '--hide-scrollbars', '--virtual-time-budget=5000',
           '--dump-dom', 'file://' + page]
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout


def collect(fixture, tmp, version):
    with open(fixture, encoding='utf-8') as f:
        source = f.read()
    if '</body>' not in source:
        raise SystemExit(fixture + ': the fixture needs a closing body tag')
    page = os.path.join(tmp, os.path.basename(fixture))
    with open(page, 'w', encoding='utf-8') as f:
        f.write(source.replace('</body>', COLLECTOR + '</body>', 1))
    # Headless Chromium counts a window frame into the window size: grow the window until the
    # viewport has the wanted height.
    window_height = HEIGHT
    for _ in range(3):
        profile = os.path.join(tmp, 'profile')
        shutil.rmtree(profile, ignore_errors=True)
        os.mkdir(profile)
        dom = run_chromium(page, profile, window_height)
        m = re.search(r'<pre data-layout-output="[^"]*"[^>]*>(.*?)</pre>', dom, re.S)
        if not m:
            raise SystemExit(fixture + ': no results in the page Chromium returned')
        result = json.loads(html.unescape(m.group(1)))
        if result['viewport'][1] == HEIGHT:
            break
        window_height += HEIGHT - result['viewport'][1]
    if result['viewport'] != [WIDTH, HEIGHT] or result['scroll'] != [0, 0] or result['dpr'] != 1:
        raise SystemExit('%s: laid out in %r at scroll %r, ratio %r; wanted %dx%d at 0, ratio 1' %
                         (fixture, result['viewport'], result['scroll'], result['dpr'], WIDTH, HEIGHT))
    return {'generator': 'tests/tools/chromium_layout.py', 'chromium': version,
            'width': WIDTH, 'height': HEIGHT, 'elements': result['elements']}


def write(result, out):
    # One element per line, so that a changed box shows as a one-line difference.
    with open(out, 'w', encoding='utf-8') as f:
        f.write('{"generator": %s, "chromium": %s, "width": %d, "height": %d, "elements": [\n' %
                (json.dumps(result['generator']), json.dumps(result['chromium']), result['width'],
                 result['height']))
        f.write(',\n'.join(json.dumps(e) for e in result['elements']))
        f.write('\n]}\n')


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    fixtures = sys.argv[1:] or sorted(glob.glob(os.path.join(root, 'tests', 'data', 'layout', '*.html')))
    version = subprocess.run(['chromium', '--version'], capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as tmp:
        for fixture in fixtures:
            result = collect(fixture, tmp, version)
            out = os.path.splitext(fixture)[0] + '.json'
            write(result, out)
            print('%s: %d elements' % (os.path.relpath(out, root), len(result['elements'])))


if __name__ == '__main__':
    main()
