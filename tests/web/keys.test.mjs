// The key table (tests/platform/keys.tsv), the same cases the desktop and the headless backend
// run, pressed in chromium on the test form's own page (tests/web/keyprobe): real key events
// through platform.js into the program.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { launch, serveSite, siteDir } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function keyCases() {
  const lines = readFileSync(path.join(here, '../platform/keys.tsv'), 'utf8').split('\n')
    .filter((l) => l !== '' && !l.startsWith('#'));
  return lines.slice(1).map((line) => {
    const f = line.split('\t').map((v) => (v === '-' ? '' : v));
    assert.equal(f.length, 8, `a key case needs 8 fields: ${line}`);
    const [name, focus, key, held, bytes, clicked, after, taken] = f;
    return {
      name,
      focus,
      key: key.startsWith('ime:') ? '' : key,
      ime: key.startsWith('ime:') ? key.slice(4) : '',
      held: held ? held.split('+') : [],
      bytes: bytes ? bytes.split(' ').map((b) => parseInt(b, 16)) : [],
      clicked: clicked ? [clicked] : [],
      after,
      taken: taken === 'yes',
    };
  });
}

const modifierKeys = { shift: 'Shift', ctrl: 'Control', alt: 'Alt' };

// The page of the test form, beside the site in the web build.
function probeDir() {
  const dir = path.dirname(siteDir());
  statSync(path.join(dir, 'key-probe', 'key-probe.js'));
  return dir;
}

let site, browser, page;
before(async () => {
  site = await serveSite(probeDir());
  browser = await launch();
  page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.goto(site.url + 'key-probe/index.html', { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', { timeout: 15000 });
  // After the page's own listener: whether it kept the browser from doing more with the key.
  await page.evaluate(() => window.addEventListener('keydown', (e) => { Module.lastTaken = e.defaultPrevented; }));
});
after(async () => {
  await browser?.close();
  await site?.close();
});

for (const c of keyCases()) {
  test(`keys: ${c.name}`, async () => {
    await page.evaluate((focus) => {
      Module.typed = [];
      Module.clicked = [];
      Module.lastTaken = null;
      const target = focus === 'form' ? document.getElementById('pvelmar-form')
        : [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === focus);
      target.focus();
    }, c.focus);
    if (c.ime) {
      await page.evaluate((text) => {
        document.activeElement.dispatchEvent(new CompositionEvent('compositionend', { data: text, bubbles: true }));
      }, c.ime);
    } else {
      for (const m of c.held) await page.keyboard.down(modifierKeys[m]);
      await page.keyboard.press(c.key === 'Space' ? 'Space' : c.key);
      for (const m of [...c.held].reverse()) await page.keyboard.up(modifierKeys[m]);
    }
    const seen = await page.evaluate(() => {
      const active = document.activeElement;
      return {
        typed: Module.typed,
        clicked: Module.clicked,
        taken: Module.lastTaken,
        focus: active === document.getElementById('pvelmar-form') ? 'form'
          : active && active.className === 'pvelmar-button' ? active.textContent : 'other',
      };
    });
    assert.deepEqual(seen.typed, c.bytes, 'the bytes the form heard');
    assert.deepEqual(seen.clicked, c.clicked, 'the buttons pressed');
    assert.equal(seen.focus, c.after, 'the focus after the key');
    if (!c.ime) assert.equal(seen.taken, c.taken, 'whether the page kept the key');
    assert.deepEqual(page.problems, []);
  });
}
