// The page runs trials as the desktop does: GO in full screen (or the viewport when full screen is
// refused), N and M moving the lower bar's ends by one device pixel, Show with its result and row,
// the next GO where the last trial left the bar, Tab and the dead keys, and Exit with the data.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { figure } from './geometry.mjs';
import {
  blackRun, canvasInk, click, formState, go, openPage, pageUrl, serveSite, shared, siteDir, typeKeys,
} from './support.mjs';

const env = shared();

// Every stroke of the figure where the geometry puts it, and white between them.
function assertFigure(ink, g, adjustment) {
  const { centerX: x } = g;
  for (let i = x - g.halfLength; i <= x + g.halfLength; ++i) {
    assert.equal(ink.at(i, g.upperY), 'k', `upper bar at ${i}`);
  }
  for (let i = x - g.halfLength - adjustment; i <= x + g.halfLength + adjustment; ++i) {
    assert.equal(ink.at(i, g.lowerY), 'k', `lower bar at ${i}`);
  }
  for (const side of [-1, 1]) {
    assert.equal(ink.at(x + side * g.topOffset, g.topY), 'k', 'upper end of a converging line');
    assert.equal(ink.at(x + side * g.bottomOffset, g.bottomY), 'k', 'lower end of a converging line');
  }
  assert.equal(ink.at(x, Math.trunc((g.upperY + g.lowerY) / 2)), 'w', 'white between the bars');
  assert.equal(ink.at(ink.width - 1, ink.height - 1), 'w', 'white in the corner');
}

for (const { width, height, ratio } of [
  { width: 1024, height: 705, ratio: 1 },
  { width: 640, height: 400, ratio: 2 },
]) {
  test(`a whole trial and the next at ${width}x${height} CSS pixels, device pixel ratio ${ratio}`, async () => {
    const page = await openPage(env.browser, pageUrl(env.site), { width, height, ratio });
    let s = await formState(page);
    assert.equal(s.focused, 'GO');
    assert.equal(s.show, null);
    // The form's code page 932 texts, as the browser decodes them.
    assert.equal(await page.evaluate(() => document.querySelector('.pvelmar-label').textContent), 'GOボタンを押して下さい');

    await go(page);
    s = await formState(page);
    const W = width * ratio, H = height * ratio;
    // The backing store has the client area's device pixels, shown at its CSS size.
    assert.deepEqual([s.canvasWidth, s.canvasHeight, s.cssWidth], [W, H, width]);
    assert.equal(s.fullScreen, true);
    assert.equal(s.focused, 'form');
    assert.equal(s.go, null);
    assert.ok(s.show && !s.showDisabled);
    const g = figure(W, H);
    const start = await canvasInk(page);
    assertFigure(start, g, 0);
    const [l0, r0] = blackRun(start, g.centerX, g.lowerY);

    // One key: one device pixel at each end.
    await typeKeys(page, 'nnnnnMM');
    const shorter = await canvasInk(page);
    assert.deepEqual(blackRun(shorter, g.centerX, g.lowerY), [l0 + 3, r0 - 3]);
    assertFigure(shorter, g, -3);
    await typeKeys(page, 'mmM');
    assert.equal((await canvasInk(page)).ink, start.ink, 'back to the same pixels');
    await typeKeys(page, 'xX1 ?');
    assert.equal((await canvasInk(page)).ink, start.ink, 'other keys do nothing');

    await typeKeys(page, 'NN');
    await click(page, 'Show');
    s = await formState(page);
    assert.ok(s.showDisabled);
    assert.ok(s.go, 'GO is back');
    assert.equal(s.focused, 'form');
    const shown = await canvasInk(page);
    // The result line's cells, right of Exit and below it.
    const exitW = Math.round(s.exit.width * ratio), exitH = Math.round(s.exit.height * ratio);
    let glyphs = 0;
    for (let y = 2 * exitH; y < 2 * exitH + Math.trunc(H / 30); ++y)
      for (let i = 2 * exitW; i < 2 * exitW + 200 * ratio; ++i) glyphs += shown.at(i, y) !== 'w';
    assert.ok(glyphs > 20, 'the result line is written');
    await typeKeys(page, 'nnmm');
    assert.equal((await canvasInk(page)).ink, shown.ink, 'keys are dead after Show');

    const rows = await page.evaluate(() => window.PVelmarProbe.rows());
    assert.equal(rows.length, 1);
    const header = (await page.evaluate(() => window.PVelmarProbe.header())).split(',');
    const row = Object.fromEntries(rows[0].split(',').map((v, i) => [header[i], v]));
    assert.equal(row.participant, 'P01');
    assert.equal(row.trial, '1');
    assert.equal(Number(row.client_width_px), W);
    assert.equal(Number(row.client_height_px), H);
    assert.equal(Number(row.upper_px), 2 * g.halfLength);
    assert.equal(Number(row.lower_px), 2 * (g.halfLength - 2));
    assert.equal(row.adjustment_end, '-2');
    assert.equal(row.shorter_presses, '7');
    assert.equal(row.longer_presses, '5');
    assert.equal(row.platform, 'web');
    assert.equal(Number(row.device_pixel_ratio), ratio);
    assert.deepEqual([Number(row.viewport_css_width), Number(row.viewport_css_height)], [width, height]);

    // The next trial starts where the last one ended.
    await go(page);
    const again = await canvasInk(page);
    assert.deepEqual(blackRun(again, g.centerX, g.lowerY), [l0 + 2, r0 - 2]);
    assertFigure(again, g, -2);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('Tab moves between the buttons, and the keys are dead while one has the focus', async () => {
  const page = await openPage(env.browser, pageUrl(env.site));
  await go(page);
  const g = figure(1024, 705);
  await typeKeys(page, 'n');
  const before = await canvasInk(page);
  await page.keyboard.press('Tab');
  assert.equal((await formState(page)).focused, 'Exit');
  await typeKeys(page, 'nnmm');
  assert.equal((await canvasInk(page)).ink, before.ink);
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal((await formState(page)).focused, 'Show');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal((await formState(page)).focused, 'Exit', 'round and round, never out of the form');
  // Space on the focused Show ends the trial; Show hands the focus back to the form.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Space');
  const s = await formState(page);
  assert.ok(s.showDisabled);
  assert.equal(s.focused, 'form');
  const rows = await page.evaluate(() => window.PVelmarProbe.rows());
  assert.equal(rows.length, 1);
  // Upper and lower length, their degrees (not known here), the adjustment at GO and at Show.
  assert.match(rows[0], new RegExp(`,${2 * g.halfLength},${2 * g.halfLength - 2},NA,NA,0,-1,`));
  await page.close();
});

// Refused by the page's permissions policy (the browser says so at once) or by the browser's
// answer to the request: either way the trial runs in the page's whole viewport.
for (const [how, headers, script] of [
  ['by the permissions policy', { 'Permissions-Policy': 'fullscreen=()' }, null],
  ['by the browser', {}, () => {
    Element.prototype.requestFullscreen = function () { return Promise.reject(new TypeError('refused')); };
  }],
]) {
  test(`full screen refused ${how}: the trial runs in the whole viewport`, async () => {
    const refusing = await serveSite(siteDir(), headers);
    try {
      const page = await openPage(env.browser, pageUrl(refusing), { width: 900, height: 600, before: script });
      await go(page);
      const s = await formState(page);
      assert.equal(s.fullScreen, false);
      assert.deepEqual([s.canvasWidth, s.canvasHeight], [900, 600]);
      assertFigure(await canvasInk(page), figure(900, 600), 0);
      await typeKeys(page, 'm');
      assertFigure(await canvasInk(page), figure(900, 600), 1);
      await page.close();
    } finally {
      await refusing.close();
    }
  });
}

test('Exit leaves full screen, says the session is over and offers the whole CSV; in English', async () => {
  const page = await openPage(env.browser, pageUrl(env.site, { participant: 'P 7', session: 'b', lang: 'en' }));
  assert.equal(await page.evaluate(() => document.querySelector('.pvelmar-label').textContent), 'Press the GO button');
  const folder = mkdtempSync(path.join(tmpdir(), 'pvelmar-download-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
    const finished = new Promise((resolve) => cdp.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') resolve();
    }));
    for (const keys of ['nn', 'mmmm']) {
      await go(page);
      await typeKeys(page, keys);
      await click(page, 'Show');
    }
    await click(page, 'Exit');
    await page.waitForFunction(() => !document.getElementById('pvelmar-end').hidden && !document.fullscreenElement);
    const text = await page.evaluate(() => document.getElementById('pvelmar-end').textContent);
    assert.match(text, /session is over/);
    // The end's lines, of different lengths, are centred alike: each line's middle is the page's.
    const middles = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('pvelmar-end'));
      return { page: innerWidth / 2, lines: [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.left + r.width / 2) };
    });
    assert.ok(middles.lines.length >= 3, JSON.stringify(middles));
    for (const m of middles.lines) assert.ok(Math.abs(m - middles.page) < 2, JSON.stringify(middles));
    await page.click('#pvelmar-download');
    await finished;
    const files = readdirSync(folder);
    assert.equal(files.length, 1);
    assert.match(files[0], /^pvelmar-P_7-b-\d{4}-\d\d-\d\d\.csv$/);
    const lines = readFileSync(path.join(folder, files[0]), 'utf8').trimEnd().split('\n');
    assert.equal(lines.length, 3);
    const header = lines[0].split(',');
    assert.equal(header[0], 'participant');
    assert.deepEqual(header.slice(-9, -6), ['device_pixel_ratio', 'viewport_css_width', 'viewport_css_height']);
    for (const [i, line] of lines.slice(1).entries()) {
      const f = line.split(',');
      assert.equal(f.length, header.length);
      assert.deepEqual([f[0], f[1], f[2]], ['P 7', 'b', String(i + 1)]);
      assert.equal(f[header.indexOf('language')], 'en');
    }
    assert.equal(lines[2].split(',')[header.indexOf('adjustment_end')], '2');
    await page.close();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// The browser takes its time to grant full screen; keys typed meanwhile are not lost, and reach
// the trial once GO's handler has run, as on the desktop while its window is maximised. The test
// holds the browser's answer back until the keys are typed, however long typing takes.
test('keys typed while full screen is on its way reach the trial after GO', async () => {
  const held = () => {
    const request = Element.prototype.requestFullscreen;
    Element.prototype.requestFullscreen = function (...a) {
      return new Promise((resolve) => { window.grantFullScreen = resolve; }).then(() => request.apply(this, a));
    };
  };
  const page = await openPage(env.browser, pageUrl(env.site), { before: held });
  await click(page, 'GO');
  await page.waitForFunction(() => typeof window.grantFullScreen === 'function');
  await typeKeys(page, 'nnnM');
  assert.ok((await formState(page)).go, 'GO has not run yet');
  await page.evaluate(() => window.grantFullScreen());
  await page.waitForFunction(() => document.getElementById('pvelmar-canvas').width > 0 &&
    [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === 'GO').style.display === 'none');
  const g = figure(1024, 705);
  const ink = await canvasInk(page);
  assertFigure(ink, g, -2);
  await click(page, 'Show');
  assert.match((await page.evaluate(() => window.PVelmarProbe.rows()))[0], /,-2,3,1,/);
  await page.close();
});

// Coming back to the page from another window gives the focus to the first button in tab order:
// a key typed by whoever switched back does not move the bar unseen.
test('coming back to the page puts the focus on Exit, and the keys are dead until Show', async () => {
  const page = await openPage(env.browser, pageUrl(env.site));
  await go(page);
  const before = await canvasInk(page);
  await page.evaluate(() => {
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new Event('focus'));
  });
  assert.equal((await formState(page)).focused, 'Exit');
  await typeKeys(page, 'nnmm');
  assert.equal((await canvasInk(page)).ink, before.ink);
  await page.close();
});
