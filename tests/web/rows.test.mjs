// The rows never get lost: each Show is sent at once to the data address (the header before the
// first row), a receiver that fails or is gone gets them later, in order, each exactly once, and
// the subject is told while any row waits. Only http(s) data addresses are taken.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { figure } from './geometry.mjs';
import {
  canvasInk, click, formState, go, openPage, pageUrl, shared, startReceiver, typeKeys,
} from './support.mjs';

// Each test in a browser context of its own: its storage starts empty, whatever rows an earlier
// test left unsent; the tabs of one test share it.
const env = shared({ fresh: true });

async function trial(page, keys) {
  await page.bringToFront();  // the subject's tab: the others of the browser are in the background
  await go(page);
  await typeKeys(page, keys);
  await click(page, 'Show');
}

function until(condition, what, ms = 60000) {
  const end = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const poll = async () => {
      if (await condition()) return resolve();
      if (Date.now() > end) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 50);
    };
    poll();
  });
}

// How many rows of any tab wait in the browser's storage.
const stored = (page) => page.evaluate(() => window.PVelmarProbe.unsentRows().then((rows) => rows.length));

// What each page's rows are, by participant, as the receiver should get them: the header before
// the first row of each page.
async function expectedBodies(page) {
  const { header, rows } = await page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
  return rows.map((row, i) => (i === 0 ? `${header}\n` : '') + `${row}\n`);
}
const ofParticipant = (bodies, p) => bodies.filter((b) => b.split('\n').some((line) => line.startsWith(`${p},`)));

test('each Show is sent at once, the header with the first row only', async () => {
  const receiver = await startReceiver();
  try {
    const page = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }));
    await trial(page, 'nn');
    await until(() => receiver.bodies.length === 1, 'the first row');
    await trial(page, 'm');
    await until(() => receiver.bodies.length === 2, 'the second row');
    const rows = await page.evaluate(() => window.PVelmarProbe.rows());
    const header = await page.evaluate(() => window.PVelmarProbe.header());
    assert.deepEqual(receiver.bodies, [`${header}\n${rows[0]}\n`, `${rows[1]}\n`]);
    assert.equal(receiver.attempts, 2);
    // A row leaves the browser's storage once its receiver's answer is in: a moment after the
    // receiver has it.
    await until(async () => (await stored(page)) === 0, 'the sent rows gone from the browser');
    assert.equal((await formState(page)).unsentWarning, false);
    await page.close();
  } finally {
    await receiver.stop();
  }
});

test('a receiver that fails, goes away and comes back gets every row once, in order', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'fail';
    const page = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }));
    await trial(page, 'n');
    await until(() => formState(page).then((s) => s.unsentWarning), 'the warning');
    await trial(page, 'nn');
    // Gone altogether: the connection is refused.
    await receiver.stop();
    await trial(page, 'mmm');
    await until(async () => (await stored(page)) === 3, 'all three rows kept in the browser');
    assert.equal((await formState(page)).unsentWarning, true);
    assert.equal(receiver.bodies.length, 0);

    // Back; the network coming back is the page's cue to try at once.
    receiver.mode = 'ok';
    await receiver.start(receiver.port);
    await page.setOfflineMode(true);
    await page.setOfflineMode(false);
    await until(() => receiver.bodies.length === 3, 'all three rows');
    await until(() => page.evaluate(() => window.PVelmarProbe.allSent()), 'the page done sending, with nothing left to send');
    const rows = await page.evaluate(() => window.PVelmarProbe.rows());
    const header = await page.evaluate(() => window.PVelmarProbe.header());
    assert.deepEqual(receiver.bodies, [`${header}\n${rows[0]}\n`, `${rows[1]}\n`, `${rows[2]}\n`]);
    assert.deepEqual(rows.map((r) => r.split(',')[2]), ['1', '2', '3']);
    await until(async () => (await stored(page)) === 0, 'the sent rows gone from the browser');
    await until(async () => !(await formState(page)).unsentWarning, 'the warning gone');
    await page.close();
  } finally {
    await receiver.stop();
  }
});

test('rows an earlier page could not send are sent by the next page, to their own address', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'fail';
    const first = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }));
    await trial(first, 'nnnn');
    await until(() => formState(first).then((s) => s.unsentWarning), 'the warning');
    const row = (await first.evaluate(() => window.PVelmarProbe.rows()))[0];
    await first.close();

    receiver.mode = 'ok';
    const other = await startReceiver();
    try {
      // The next page has no data address of its own, or another one.
      const second = await openPage(env.context, pageUrl(env.site, { post: other.url() }));
      await until(() => receiver.bodies.length === 1, 'the kept row');
      assert.ok(receiver.bodies[0].endsWith(`\n${row}\n`));
      assert.equal(other.bodies.length, 0);
      assert.equal(await stored(second), 0);
      await second.close();
    } finally {
      await other.stop();
    }
  } finally {
    await receiver.stop();
  }
});

// A browser cannot send to an address with a user name or password in it (fetch refuses it).
for (const [address, message] of [
  ['javascript:alert(1)', /http or https/],
  ['ftp://127.0.0.1/rows', /http or https/],
  ['data:text/plain,x', /http or https/],
  ['file:///tmp/rows', /http or https/],
  ['http://user:pw@127.0.0.1/rows', /user name or password/],
  ['https://user@127.0.0.1/rows', /user name or password/],
]) {
  test(`a data address the page cannot send to stops it before any trial: ${address}`, async () => {
    const page = await env.context.newPage();
    await page.goto(pageUrl(env.site, { post: address, lang: 'en' }), { waitUntil: 'load' });
    const seen = await page.evaluate(() => ({
      stop: document.getElementById('pvelmar-stop').hidden ? '' : document.getElementById('pvelmar-stop').textContent,
      form: !!document.getElementById('pvelmar-form'),
      program: window.PVelmarProbe.started(),
    }));
    assert.match(seen.stop, message);
    assert.equal(seen.form, false);
    assert.equal(seen.program, false);
    await page.close();
  });
}

// The address's participant, session and language go through the desktop's own command line
// checks: what the desktop refuses, the page refuses with the same reason, in its short form,
// and what the desktop takes, the page takes as it is (blanks too). The form's answer goes
// through the same checks again.
for (const [name, query, says] of [
  ['no participant', { participant: null, session: null }, null],
  ['an empty participant', { participant: '' }, /non-empty/],
  ['a bell', { participant: 'P\u0007' }, /participant.*control character/],
  ['a C1 control', { participant: 'P\u0085' }, /participant.*control character/],
  ['a line separator', { participant: 'P\u2028' }, /participant.*control character/],
  ['a paragraph separator in the session', { session: 'S\u2029' }, /session.*control character/],
  ['a language there is not', { lang: 'fr' }, /ja or en/],
]) {
  test(`the page asks who the subject is, for ${name}, and starts with the form's answer`, async () => {
    const page = await env.context.newPage();
    await page.goto(pageUrl(env.site, query), { waitUntil: 'load' });
    await page.waitForFunction(() => !document.getElementById('pvelmar-who').hidden);
    const problem = await page.evaluate(() => {
      const e = document.getElementById('pvelmar-who-problem');
      return e.hidden ? null : e.textContent;
    });
    if (says) assert.match(problem, says);
    else assert.equal(problem, null);
    assert.equal(await page.evaluate(() => !!document.getElementById('pvelmar-form')), false, 'no trial');
    await page.evaluate(() => {
      document.querySelector('#pvelmar-who [name=participant]').value = '';
      document.querySelector('#pvelmar-who [name=session]').value = '';
    });
    await page.type('#pvelmar-who [name=participant]', ' S-12 ');
    await page.type('#pvelmar-who [name=session]', 'pre');
    await Promise.all([page.waitForNavigation(), page.click('#pvelmar-who button[type=submit]')]);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await trial(page, 'n');
    const row = (await page.evaluate(() => window.PVelmarProbe.rows()))[0].split(',');
    assert.deepEqual(row.slice(0, 3), ['" S-12 "', 'pre', '1'], 'blanks kept, the field quoted as on the desktop');
    await page.close();
  });
}

// A receiver's answer is waited for 10 s (not 15), and a closed tab's claim on a row runs out as
// much sooner.
const quickLimit = () => { window.PVelmarProbe = { sendTimeLimit: 10000 }; };

// Tabs of one browser share its storage: none may drop another's rows, and two tabs holding the
// same kept row send it once between them.
test('rows of two tabs, kept while the receiver is gone, all arrive once each, in order within a tab', async () => {
  const receiver = await startReceiver();
  try {
    await receiver.stop();
    const a = await openPage(env.context, pageUrl(env.site, { participant: 'A', post: receiver.url() }), { before: quickLimit });
    const b = await openPage(env.context, pageUrl(env.site, { participant: 'B', post: receiver.url() }), { before: quickLimit });
    await trial(a, 'n');
    await trial(a, 'nn');
    await trial(b, 'm');
    await trial(a, 'mm');
    await until(async () => (await stored(a)) === 4, 'all four rows kept');
    const wantA = await expectedBodies(a), wantB = await expectedBodies(b);
    await a.close();
    await b.close();

    // Both tabs gone; two new ones open with the receiver back, the second while the first is
    // still waiting for the receiver's answer to the first row: it may send B's row meanwhile, or
    // later, once the claim of B's tab runs out, should B have been closed while sending it.
    receiver.mode = 'hold';
    await receiver.start(receiver.port);
    const c = await openPage(env.context, pageUrl(env.site, { participant: 'C' }), { before: quickLimit });
    await until(() => receiver.waiting().length === 1, 'the first row on its way');
    const d = await openPage(env.context, pageUrl(env.site, { participant: 'D' }), { before: quickLimit });
    await until(async () => receiver.waiting().length === 2 || (await d.evaluate(() => window.PVelmarProbe.passes())) > 0,
      'the second tab sending, or done with what it may send');
    receiver.answerHeld();
    await until(() => receiver.bodies.length >= 4, 'the kept rows');
    await until(async () => (await stored(c)) === 0 && (await stored(d)) === 0, 'the storage emptied');
    await until(async () => (await Promise.all([c, d].map((p) => p.evaluate(() => !window.PVelmarProbe.sending())))).every(Boolean), 'both tabs done sending, with nothing left to send');
    assert.equal(receiver.bodies.length, 4, 'each row once');
    assert.deepEqual(ofParticipant(receiver.bodies, 'A'), wantA);
    assert.deepEqual(ofParticipant(receiver.bodies, 'B'), wantB);
    await c.close();
    await d.close();
  } finally {
    await receiver.stop();
  }
});

test('rows kept under the single key of an earlier version are sent, once, and the key goes', async () => {
  const receiver = await startReceiver();
  try {
    const old = [
      { id: 'x1', url: receiver.url(), body: 'participant,trial\nold,1\n' },
      { id: 'x2', url: receiver.url(), body: 'old,2\n' },
    ];
    const setup = await env.context.newPage();
    await setup.goto(env.site.url + 'page.css');
    await setup.evaluate((rows) => localStorage.setItem('pvelmar.unsent', JSON.stringify(rows)), old);
    const page = await openPage(env.context, pageUrl(env.site));
    await until(() => receiver.bodies.length === 2, 'the old rows');
    await until(async () => (await stored(page)) === 0, 'the storage emptied');
    assert.deepEqual(receiver.bodies, old.map((r) => r.body));
    assert.equal(await page.evaluate(() => localStorage.getItem('pvelmar.unsent')), null);
    await page.close();
    await setup.close();
  } finally {
    await receiver.stop();
  }
});

test('a receiver that takes the connection and never answers: the row counts as not sent and goes again', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'hold';
    const page = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }), {
      before: () => { window.PVelmarProbe = { sendTimeLimit: 1000 }; },
    });
    await trial(page, 'n');
    await until(() => formState(page).then((s) => s.unsentWarning), 'the warning');
    await until(() => receiver.held.length >= 2, 'the row sent again');
    await trial(page, 'mm');
    // Answering again: what is still held is left to the page's time limit.
    receiver.mode = 'ok';
    await page.setOfflineMode(true);
    await page.setOfflineMode(false);
    await until(() => receiver.bodies.length === 2, 'both rows');
    await until(async () => (await stored(page)) === 0, 'the storage emptied');
    await until(() => formState(page).then((s) => !s.unsentWarning), 'the warning gone');
    assert.deepEqual(receiver.bodies, await expectedBodies(page));
    await page.close();
  } finally {
    await receiver.stop();
  }
});

// Where the browser keeps nothing, the page says so and offers every row at once, before Exit;
// the rows it could not keep still go from the page itself.
for (const [how, refuse] of [
  ['storage is full', () => {
    IDBObjectStore.prototype.add = function () { throw new DOMException('full', 'QuotaExceededError'); };
  }],
  ['storage is refused', () => {
    Object.defineProperty(window, 'indexedDB', { get() { throw new DOMException('refused', 'SecurityError'); } });
  }],
]) {
  test(`when the ${how}, the page says the rows are not kept and offers them for download at once`, async () => {
    const receiver = await startReceiver();
    const folder = mkdtempSync(path.join(tmpdir(), 'pvelmar-download-'));
    try {
      await receiver.stop();
      const page = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }), { before: refuse });
      await trial(page, 'n');
      await trial(page, 'mm');
      await until(() => formState(page).then((s) => s.unkeptWarning), 'the warning');
      let s = await formState(page);
      assert.equal(s.unsentWarning, false, 'no word of rows kept in the browser');
      const text = await page.evaluate(() => document.getElementById('pvelmar-unkept').textContent);
      assert.match(text, /could not be kept in this browser/);
      assert.doesNotMatch(text, /they are kept/);

      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {
        behavior: 'allow', downloadPath: folder, eventsEnabled: true, browserContextId: env.context.id,
      });
      const finished = new Promise((resolve) => cdp.on('Browser.downloadProgress', (e) => {
        if (e.state === 'completed') resolve();
      }));
      await page.click('#pvelmar-unkept a');
      await finished;
      const files = readdirSync(folder);
      assert.equal(files.length, 1);
      const { header, rows } = await page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
      assert.equal(readFileSync(path.join(folder, files[0]), 'utf8'), [header, ...rows].join('\n') + '\n');
      assert.equal(rows.length, 2);

      await receiver.start(receiver.port);
      await page.setOfflineMode(true);
      await page.setOfflineMode(false);
      await until(() => receiver.bodies.length === 2, 'both rows, sent from the page');
      assert.deepEqual(receiver.bodies, await expectedBodies(page));
      await until(() => formState(page).then((st) => !st.unkeptWarning), 'the warning gone');
      s = await formState(page);
      assert.equal(s.unsentWarning, false);
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
      await receiver.stop();
    }
  });
}

// The warning never lies over the figure: the subject sees the same stimulus whether rows wait or
// not, and the figure keeps its size when the warning comes and goes.
test('with rows unsent, every pixel of the figure shows, none under the warning', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'fail';
    const ratio = 2;
    const page = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }), { width: 512, height: 384, ratio });
    await trial(page, 'n');
    await until(() => formState(page).then((s) => s.unsentWarning), 'the warning');
    await go(page);
    const ink = await canvasInk(page);
    const g = figure(ink.width, ink.height);
    assert.equal(ink.at(g.centerX + g.bottomOffset, g.bottomY), 'k', 'the figure fits the canvas');
    assert.equal(ink.at(g.centerX - g.bottomOffset, g.bottomY), 'k');

    // The strokes' bounding box in CSS pixels, from the canvas's own pixels.
    let left = Infinity, top = Infinity, right = -1, bottom = -1;
    for (let y = 0; y < ink.height; ++y) {
      for (let x = 0; x < ink.width; ++x) {
        if (ink.at(x, y) !== 'k' || y < g.topY - g.lineWidth) continue;  // the strokes, not the instruction above them
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
    }
    const seen = await page.evaluate((box, ratio) => {
      const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      const c = document.getElementById('pvelmar-canvas').getBoundingClientRect();
      const strokes = {
        left: c.left + box.left / ratio, top: c.top + box.top / ratio,
        right: c.left + (box.right + 1) / ratio, bottom: c.top + (box.bottom + 1) / ratio,
      };
      // What the subject sees at each corner of the strokes' box: the canvas, nothing over it.
      const onTop = [[strokes.left, strokes.top], [strokes.right - 0.5, strokes.top], [strokes.left, strokes.bottom - 0.5],
        [strokes.right - 0.5, strokes.bottom - 0.5]].map(([x, y]) => document.elementFromPoint(x, y)?.id);
      return { strokes, onTop, warning: rect(document.getElementById('pvelmar-unsent')), viewport: [innerWidth, innerHeight] };
    }, { left, top, right, bottom }, ratio);
    const { strokes, warning } = seen;
    assert.ok(warning.bottom > warning.top, 'the warning shows');
    const apart = strokes.right <= warning.left || warning.right <= strokes.left || strokes.bottom <= warning.top ||
      warning.bottom <= strokes.top;
    assert.ok(apart, `figure ${JSON.stringify(strokes)} and warning ${JSON.stringify(warning)} overlap`);
    assert.ok(strokes.left >= 0 && strokes.top >= 0 && strokes.right <= seen.viewport[0] && strokes.bottom <= seen.viewport[1]);
    assert.deepEqual(seen.onTop, ['pvelmar-canvas', 'pvelmar-canvas', 'pvelmar-canvas', 'pvelmar-canvas']);

    await click(page, 'Show');
    const rows = (await page.evaluate(() => window.PVelmarProbe.rows())).map((r) => r.split(','));
    const header = (await page.evaluate(() => window.PVelmarProbe.header())).split(',');
    const size = (row) => [row[header.indexOf('client_width_px')], row[header.indexOf('client_height_px')]].map(Number);
    assert.deepEqual(size(rows[1]), [ink.width, ink.height]);
    assert.deepEqual(size(rows[0]), size(rows[1]), 'the same client area before the warning and with it');
    await page.close();
  } finally {
    await receiver.stop();
  }
});

test('a row whose tab closed while sending it is sent by another tab once the claim runs out', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'hold';
    const first = await openPage(env.context, pageUrl(env.site, { post: receiver.url() }), { before: quickLimit });
    await trial(first, 'nnn');
    await until(() => receiver.waiting().length === 1, 'the row on its way');
    const want = await expectedBodies(first);
    await first.close();
    receiver.mode = 'ok';
    const second = await openPage(env.context, pageUrl(env.site, { participant: 'Q' }), { before: quickLimit });
    await until(() => receiver.bodies.length === 1, 'the row, from the other tab');
    await until(async () => (await stored(second)) === 0, 'the storage emptied');
    assert.deepEqual(receiver.bodies, want);
    await second.close();
  } finally {
    await receiver.stop();
  }
});
