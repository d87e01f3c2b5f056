// The rows never get lost: each Show is sent at once to the data address (the header before the
// first row), a receiver that fails or is gone gets them later, in order, each exactly once, and
// the subject is told while any row waits. Only http(s) data addresses are taken.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { click, formState, go, launch, openPage, pageUrl, serveSite, siteDir, startReceiver, typeKeys } from './support.mjs';

let site, browser;
before(async () => {
  site = await serveSite(siteDir());
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function trial(page, keys) {
  await go(page);
  await typeKeys(page, keys);
  await click(page, 'Show');
}

function until(condition, what, ms = 20000) {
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

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('pvelmar.unsent') || '[]').length);

test('each Show is sent at once, the header with the first row only', async () => {
  const receiver = await startReceiver();
  try {
    const page = await openPage(browser, pageUrl(site, { post: receiver.url() }));
    await trial(page, 'nn');
    await until(() => receiver.bodies.length === 1, 'the first row');
    await trial(page, 'm');
    await until(() => receiver.bodies.length === 2, 'the second row');
    const rows = await page.evaluate(() => window.PVelmarPage.rows);
    const header = await page.evaluate(() => window.PVelmarPage.header);
    assert.deepEqual(receiver.bodies, [`${header}\n${rows[0]}\n`, `${rows[1]}\n`]);
    assert.equal(receiver.attempts, 2);
    assert.equal((await formState(page)).unsentWarning, false);
    assert.equal(await stored(page), 0);
    await page.close();
  } finally {
    await receiver.stop();
  }
});

test('a receiver that fails, goes away and comes back gets every row once, in order', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'fail';
    const page = await openPage(browser, pageUrl(site, { post: receiver.url() }));
    await trial(page, 'n');
    await until(() => formState(page).then((s) => s.unsentWarning), 'the warning');
    await trial(page, 'nn');
    // Gone altogether: the connection is refused.
    await receiver.stop();
    await trial(page, 'mmm');
    assert.equal(await stored(page), 3, 'all three rows kept in local storage');
    assert.equal((await formState(page)).unsentWarning, true);
    assert.equal(receiver.bodies.length, 0);

    // Back; the network coming back is the page's cue to try at once.
    receiver.mode = 'ok';
    await receiver.start(receiver.port);
    await page.setOfflineMode(true);
    await page.setOfflineMode(false);
    await until(() => receiver.bodies.length === 3, 'all three rows');
    await new Promise((r) => setTimeout(r, 1500));  // nothing more arrives
    const rows = await page.evaluate(() => window.PVelmarPage.rows);
    const header = await page.evaluate(() => window.PVelmarPage.header);
    assert.deepEqual(receiver.bodies, [`${header}\n${rows[0]}\n`, `${rows[1]}\n`, `${rows[2]}\n`]);
    assert.deepEqual(rows.map((r) => r.split(',')[2]), ['1', '2', '3']);
    assert.equal(await stored(page), 0);
    assert.equal((await formState(page)).unsentWarning, false);
    await page.close();
  } finally {
    await receiver.stop();
  }
});

test('rows an earlier page could not send are sent by the next page, to their own address', async () => {
  const receiver = await startReceiver();
  try {
    receiver.mode = 'fail';
    const first = await openPage(browser, pageUrl(site, { post: receiver.url() }));
    await trial(first, 'nnnn');
    await until(() => formState(first).then((s) => s.unsentWarning), 'the warning');
    const row = (await first.evaluate(() => window.PVelmarPage.rows))[0];
    await first.close();

    receiver.mode = 'ok';
    const other = await startReceiver();
    try {
      // The next page has no data address of its own, or another one.
      const second = await openPage(browser, pageUrl(site, { post: other.url() }));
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

for (const address of ['javascript:alert(1)', 'ftp://127.0.0.1/rows', 'data:text/plain,x', 'file:///tmp/rows']) {
  test(`a data address that is not http(s) stops the page before any trial: ${address}`, async () => {
    const page = await browser.newPage();
    await page.goto(pageUrl(site, { post: address }), { waitUntil: 'load' });
    const seen = await page.evaluate(() => ({
      stop: document.getElementById('pvelmar-stop').hidden ? '' : document.getElementById('pvelmar-stop').textContent,
      form: !!document.getElementById('pvelmar-form'),
      program: !!document.querySelector('script[src="PVelmar.js"]'),
    }));
    assert.match(seen.stop, /http or https/);
    assert.equal(seen.form, false);
    assert.equal(seen.program, false);
    await page.close();
  });
}

test('without a participant in the address, a short form asks for one', async () => {
  for (const query of [{ participant: null, session: null }, { participant: 'P\u0007', session: null }]) {
    const page = await browser.newPage();
    await page.goto(pageUrl(site, query), { waitUntil: 'load' });
    assert.equal(await page.evaluate(() => document.getElementById('pvelmar-who').hidden), false);
    assert.equal(await page.evaluate(() => !!document.getElementById('pvelmar-form')), false);
    await page.evaluate(() => { document.querySelector('#pvelmar-who [name=participant]').value = ''; });
    await page.type('#pvelmar-who [name=participant]', 'S-12');
    await page.type('#pvelmar-who [name=session]', 'pre');
    await page.click('#pvelmar-who button[type=submit]');
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
    await trial(page, 'n');
    const row = (await page.evaluate(() => window.PVelmarPage.rows))[0].split(',');
    assert.deepEqual(row.slice(0, 3), ['S-12', 'pre', '1']);
    await page.close();
  }
});
