#!/usr/bin/env python3
"""Computed styles of the fixtures in tests/data/computed-style, as headless Chromium sees them.

Usage: chromium_computed_style.py [FIXTURE.html ...]   (default: every fixture of the folder)

Writes FIXTURE.json next to each fixture: for every element that has an id, in document order,
the values getComputedStyle gives for the properties in PROPERTIES. ComputedStyleGoldenTest
compares the engine against these files. Chromium is not needed to build or run the tests: this
script is run by hand after a fixture changes, and its output is committed. Install Chromium on
Debian with
    apt-get install -y chromium
(deliberately not part of tools/setup.sh). The fixtures are local files that refer to nothing
outside themselves, and Chromium runs headless with every background network feature off, so
no traffic leaves the machine.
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

PROPERTIES = [
    'display', 'position', 'float',
    'font-size', 'font-weight', 'font-style', 'line-height',
    'color', 'background-color',
    'margin-top', 'margin-right', 'margin-bottom', 'margin-left',
    'padding-top', 'padding-right', 'padding-bottom', 'padding-left',
    'border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style',
    'border-top-width', 'border-right-width', 'border-bottom-width', 'border-left-width',
    'outline-width',
]

# Appended to the fixture's body: reads every element with an id before it adds its own output.
COLLECTOR = """<script>
(function () {
  const props = %s;
  const out = [];
  for (const el of document.querySelectorAll('[id]')) {
    const cs = getComputedStyle(el);
    const values = {};
    for (const p of props) values[p] = cs.getPropertyValue(p);
    out.push({id: el.id, tag: el.tagName.toLowerCase(), values: values});
  }
  const pre = document.createElement('pre');
  pre.setAttribute('data-computed-style-output', '');
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>"""


def run_chromium(page, profile):
    cmd = ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--user-data-dir=' + profile, '--window-size=800,600', '--virtual-time-budget=5000',
           '--dump-dom', 'file://' + page]
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout


def collect(fixture, tmp, version):
    with open(fixture, encoding='utf-8') as f:
        source = f.read()
    if '</body>' not in source:
        raise SystemExit(fixture + ': the fixture needs a closing body tag')
    page = os.path.join(tmp, os.path.basename(fixture))
    with open(page, 'w', encoding='utf-8') as f:
        f.write(source.replace('</body>', COLLECTOR % json.dumps(PROPERTIES) + '</body>', 1))
    profile = os.path.join(tmp, 'profile')
    shutil.rmtree(profile, ignore_errors=True)
    os.mkdir(profile)
    dom = run_chromium(page, profile)
    m = re.search(r'<pre data-computed-style-output="">(.*?)</pre>', dom, re.S)
    if not m:
        raise SystemExit(fixture + ': no results in the page Chromium returned')
    elements = json.loads(html.unescape(m.group(1)))
    return {'generator': 'tests/tools/chromium_computed_style.py', 'chromium': version,
            'properties': PROPERTIES, 'elements': elements}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    fixtures = sys.argv[1:] or sorted(glob.glob(os.path.join(root, 'tests', 'data', 'computed-style', '*.html')))
    version = subprocess.run(['chromium', '--version'], capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as tmp:
        for fixture in fixtures:
            result = collect(fixture, tmp, version)
            out = os.path.splitext(fixture)[0] + '.json'
            with open(out, 'w', encoding='utf-8') as f:
                json.dump(result, f, indent=1, sort_keys=False)
                f.write('\n')
            print('%s: %d elements' % (os.path.relpath(out, root), len(result['elements'])))


if __name__ == '__main__':
    main()
