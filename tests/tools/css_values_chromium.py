#!/usr/bin/env python3
"""Cross-check of CSS declaration values against headless Chromium, for CssValuesChromiumTest.

Usage: css_values_chromium.py [OUTPUT]   (default: tests/data/brisel/css_values_chromium.tsv)

Chromium is not needed to build or run the tests: this script is run by hand once, and its
output is committed as the expected table. Install it on Debian with
    apt-get install -y chromium
(it is deliberately not part of tools/setup.sh).

For every case below the script asks Chromium whether CSS.supports(property, value) holds and,
when it does, reads the computed value of the property's longhands from an element that has the
declaration, inside a 200px-wide container whose font size is 16px. The page is a local file;
Chromium runs headless with every background network feature off, so no traffic leaves the
machine. The output has one line per case:
    property TAB value TAB supported (0/1) TAB computed longhands joined by " | "
and a first line "#viewport TAB width TAB height" giving the window size vw and vh resolve
against.
"""
import html
import json
import os
import re
import subprocess
import sys
import tempfile

CASES = {
    # lengths, percentages and math functions
    'width': ['10px', '12PX', '0', '5', '-10px', '50%', '1in', '2.54cm', '10mm', '12pt', '1pc', '2em', '1rem',
              '10vw', '5vh', '12q', '5deg', 'auto', 'max-content', 'calc(10px + 5%)', 'calc(50%)',
              'calc(2 * 3px)', 'calc(3px * 2)', 'calc(3px * 2px)', 'calc(10px / 0)', 'calc(10px / 2px)',
              'calc(10px / 4)', 'calc(10px + 5)', 'calc(2 * 3)', 'calc(0px)', 'calc((10px + 2px) * 2)',
              'calc(calc(1px) + 1px)', 'CALC(1px + 1px)', 'calc(1in - 2pt + 1pc)', 'calc(100% - 2em)',
              'calc(10vw + 1em)', 'min(10px, 20px, 30%)', 'max(10px + 5%, 20px)', 'max(1%, 5%, 2px)',
              'min(calc(1px + 1px), 3px)', 'clamp(10px, 50%, 30px)', 'clamp(10px, 50%)',
              'clamp(10px, 5vw, 300px)', 'min(1px,)', 'min(1px 2px)', 'MAX(1px, 2px)', 'min()', 'calc()',
              'calc(1px +)'],
    'margin-top': ['-5%', '-10px', 'auto', 'calc(-10px + 50%)', '1e3px'],
    'padding-top': ['10%', '-1px', 'calc(5px + 10%)', 'auto'],
    'z-index': ['-3', '1.5', 'auto', '7'],
    'line-height': ['1.5', 'normal', '150%', '20px', '-1'],
    'font-size': ['50%', '20px', 'larger', 'x-small', '-2px'],
    'margin': ['1px', '1px 2px', '1px 2px 3px', '1px 2px 3px 4px', '1px auto -5%', '1px 2px 3px 4px 5px',
               '1px red'],
    # colours
    'color': ['red', 'RED', 'currentColor', 'transparent', '#abc', '#abcd', '#aabbcc', '#aabbccdd', '#abcde',
              '#ggg', 'notacolor', 'rgb(255 0 0 / 50%)', 'rgba(255, 0, 0, 0.5)', 'rgb(100%, 0%, 0%)',
              'rgb(300, -5, 0)', 'rgb(1, 2)', 'rgb(1, 2, 3, 4, 5)', 'rgb(1.5, 2.5, 0.4)', 'rgb(1, 2, 3, 2)',
              'hsl(120, 100%, 50%)', 'hsl(120deg 100% 50%)', 'hsl(-120, 100%, 50%)', 'hsl(0.5turn, 100%, 50%)',
              'hsl(720, 100%, 50%)', 'hsla(0, 100%, 50%, 0.25)', 'hsl(10px, 100%, 50%)', 'rebeccapurple'],
    'border-top-color': ['currentcolor', 'blue'],
    # borders
    'border-top-width': ['thin', 'medium', 'thick', '2px', '-1px', '50%', '0'],
    'border-width': ['thin 2px', 'thin medium thick 2px', '1px 2px 3px 4px 5px'],
    'border-style': ['solid dotted', 'none hidden double', 'solid wavy'],
    'outline-style': ['groove', 'hidden'],
    # keywords
    'display': ['flow-root', 'BLOCK', 'inline-block', 'initial', 'inline-text', 'block flex', 'list-item',
                'table-row-group', 'inline-grid'],
    'float': ['initial', 'left', 'both'],
    'visibility': ['collapse', 'initial'],
    'position': ['sticky', 'fixed'],
    'overflow': ['hidden', 'hidden scroll', 'hidden bogus', 'no-display'],
    'overflow-y': ['auto', 'auto hidden'],
    'font-style': ['italic', 'oblique'],
    'white-space': ['pre-line', 'pre-wrap'],
    'text-align': ['-webkit-center', 'justify'],
    'list-style-type': ['decimal-leading-zero', 'upper-roman', 'cjk-ideographic'],
    'justify-content': ['space-evenly', 'stretch'],
    # fonts
    'font-weight': ['950', '1000', '1001', '0', 'bold', 'normal', '400px'],
    'font-family': ['Arial, "Times New Roman", serif', 'Arial, Times New Roman, serif', 'Arial, inherit',
                    '"a,b", c', 'Arial,', 'a "b"', '12px'],
    # numbers
    'opacity': ['150%', '-2', '0.5', '50%'],
    'flex-grow': ['-1', '0', '2.5'],
    'order': ['1.5', '-2'],
    'aspect-ratio': ['16/9', 'auto 4/3', '4/3 auto', '0', 'auto', '2'],
    'grid-row-start': ['span 2', '-1', '0', 'auto', '3'],
    'gap': ['10px', '1px 2px', '1px 2px 3px'],
    'border-spacing': ['2px 3px', '2%'],
    # angles, URLs, background positions and sizes
    'rotate': ['45deg', '100grad', '0.5TURN', '3.14159265rad', '0', '45', '25%'],
    'list-style-image': ['url( " a.png " )', 'none', 'url(a.png b.png)'],
    'background-position': ['top', 'top left', 'left top', 'left left', 'top bottom', 'center top',
                            'right bottom', '10px top', 'top 10px', 'left 10px', 'calc(10px + 5%) 0'],
    'background-size': ['cover', '50%', '10px auto', 'auto 10px', '-1px', 'contain 10px'],
    # box shorthands and the comma-separated background longhands
    'background': ['red', 'red, url(a.png)', 'url(a.png) no-repeat center / cover, blue', 'content-box padding-box',
                   'content-box padding-box border-box', 'none none', 'repeat repeat-x', 'fixed scroll',
                   'center / bogus', 'center /', 'url(a.png),', ', red', 'red blue', 'image(a.png)',
                   'linear-gradient(red, blue) fixed top', 'left top / 10px 20%', 'right 10px top',
                   '10px 20% / 5px repeat-y scroll currentcolor url("b.png")'],
    'background-image': ['none', 'url(a.png), none', 'url(a.png) url(b.png)', 'url(a.png),', 'url(a.png), 12px'],
    'background-repeat': ['repeat-x, no-repeat', 'repeat-x, bogus', 'repeat-x no-repeat'],
    'background-attachment': ['scroll, fixed', 'local'],
    'background-origin': ['content-box, border-box', 'fixed'],
    'background-clip': ['padding-box'],
    'border': ['solid', 'red thick double', '1px 2px', 'solid dashed', '-1px solid', '1px solid red blue'],
    'border-left': ['2px dashed red', 'bogus'],
    'outline': ['1px solid red', 'solid solid', '50%'],
    'border-radius': ['10px / 20px', '1px 2px / 3px 4px 5px 6px', '10% 0', '10px /', '/ 2px', '1px / 2px / 3px',
                      '1px 2px 3px 4px 5px', '-1px', 'auto'],
    'list-style': ['none', 'square none', 'none square', 'none none', 'none url(a.png)', 'inside',
                   'url(a.png) upper-roman outside', 'square url(a.png) none', 'none square url(a.png)',
                   'none none none', 'disc circle', 'inside outside'],
}

# Longhands read for a property whose computed value lives on several of them.
LONGHANDS = {
    'margin': ['margin-top', 'margin-right', 'margin-bottom', 'margin-left'],
    'border-width': ['border-top-width', 'border-right-width', 'border-bottom-width', 'border-left-width'],
    'border-style': ['border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style'],
    'overflow': ['overflow-x', 'overflow-y'],
    'overflow-y': ['overflow-x', 'overflow-y'],
    'gap': ['row-gap', 'column-gap'],
    'border-spacing': ['border-spacing'],
    'list-style': ['list-style-type', 'list-style-position', 'list-style-image'],
}

# Declarations that make the property show in the computed value.
SETUP = {
    'border-top-width': 'border-top-style: solid',
    'border-width': 'border-style: solid',
    'z-index': 'position: relative',
    'outline-style': 'outline-width: 3px',
}

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; font-size: 16px; font-family: serif }
#box { width: 200px; font-size: 16px; position: relative }
</style></head><body><div id="box"></div><pre id="out"></pre>
<script>
const cases = %s, longhands = %s, setup = %s;
const box = document.getElementById('box');
const lines = ['#viewport\\t' + window.innerWidth + '\\t' + window.innerHeight];
for (const [prop, value] of cases) {
  const ok = CSS.supports(prop, value);
  let computed = '';
  if (ok) {
    const el = document.createElement('div');
    if (setup[prop]) el.setAttribute('style', setup[prop]);
    el.style.setProperty(prop, value);
    box.appendChild(el);
    const cs = getComputedStyle(el);
    computed = (longhands[prop] || [prop]).map(p => cs.getPropertyValue(p)).join(' | ');
    el.remove();
  }
  lines.push(prop + '\\t' + value + '\\t' + (ok ? 1 : 0) + '\\t' + computed);
}
document.getElementById('out').textContent = lines.join('\\n');
</script></body></html>
"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'tests', 'data', 'brisel', 'css_values_chromium.tsv')
    cases = [[p, v] for p, values in CASES.items() for v in values]
    for p, v in cases:
        if '\t' in v or '\n' in v:
            raise SystemExit('case values must not hold tabs or line feeds: ' + v)
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, 'page.html')
        with open(page, 'w', encoding='utf-8') as f:
            f.write(PAGE % (json.dumps(cases), json.dumps(LONGHANDS), json.dumps(SETUP)))
        profile = os.path.join(tmp, 'profile')
        os.mkdir(profile)
        cmd = ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--user-data-dir=' + profile, '--window-size=800,600', '--virtual-time-budget=5000',
               '--dump-dom', 'file://' + page]
        dom = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=120).stdout
        m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
        if not m:
            raise SystemExit('no results in the page Chromium returned')
        # Resolved URLs name the temporary folder: keep them relative so that runs compare.
        text = html.unescape(m.group(1)).replace('file://' + tmp + '/', '')
    if text.count('\n') + 1 != len(cases) + 1:
        raise SystemExit('expected %d result lines, got %d' % (len(cases) + 1, text.count('\n') + 1))
    version = subprocess.run(['chromium', '--version'], capture_output=True, text=True).stdout.strip()
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, 'w', encoding='utf-8') as f:
        f.write('# Made by tests/tools/css_values_chromium.py with ' + version + '\n')
        f.write(text + '\n')


if __name__ == '__main__':
    main()
