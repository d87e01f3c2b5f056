// Subjects sent by a recruiting panel: the panel's IDs from the page's address in every row, no
// question for the participant, and the panel's completion address once the rows are safe.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { click, go, openPage, shared, startReceiver } from './support.mjs';

// The panel's completion page, served beside the page by the test's own server.
const env = shared({ extra: { '/done.html': '<!doctype html><title>done</title><p>Study complete</p>' } });

function address(query) {
  const u = new URL(env.site.url);
  for (const [k, v] of Object.entries(query)) u.searchParams.set(k, v);
  return u.href;
}

// The page's rows as column name → value maps.
async function rowsOf(page) {
  const { header, rows } = await page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
  const names = header.split(',');
  return rows.map((r) => Object.fromEntries(r.split(',').map((v, i) => [names[i], v])));
}

async function oneTrial(page) {
  await go(page);
  await page.keyboard.type('nM');
  await click(page, 'Show');
}

const none = { prolific_pid: 'NA', prolific_study_id: 'NA', prolific_session_id: 'NA', mturk_worker_id: 'NA', mturk_assignment_id: 'NA', mturk_hit_id: 'NA' };
for (const [panel, query, columns, participant] of [
  ['Prolific', { PROLIFIC_PID: '5f1a9b', STUDY_ID: '60aa01', SESSION_ID: 'x9z8' },
    { ...none, prolific_pid: '5f1a9b', prolific_study_id: '60aa01', prolific_session_id: 'x9z8' }, '5f1a9b'],
  ['MTurk', { workerId: 'A1B2C3', assignmentId: '3XYZ', hitId: '9HIT' },
    { ...none, mturk_worker_id: 'A1B2C3', mturk_assignment_id: '3XYZ', mturk_hit_id: '9HIT' }, 'A1B2C3'],
  ['MTurk with a participant of the experimenter\'s', { participant: 'P44', workerId: 'W7' },
    { ...none, mturk_worker_id: 'W7' }, 'P44'],
]) {
  test(`${panel}: the IDs are in every row, and nobody is asked who the subject is`, async () => {
    const page = await openPage(env.browser, address(query));
    try {
      assert.equal(await page.evaluate(() => document.getElementById('pvelmar-who').hidden), true);
      await oneTrial(page);
      await oneTrial(page);
      const rows = await rowsOf(page);
      assert.equal(rows.length, 2);
      for (const row of rows) {
        assert.equal(row.participant, participant);
        for (const [name, value] of Object.entries(columns)) assert.equal(row[name], value, name);
      }
    } finally {
      await page.close();
    }
  });
}

test('Prolific with a completion address: after Exit, once every row is sent, the subject is at the completion page', async () => {
  const receiver = await startReceiver();
  const page = await openPage(env.browser, address({
    PROLIFIC_PID: 'p-1', STUDY_ID: 's-1', SESSION_ID: 'x-1', post: receiver.url(), complete: `${env.site.url}done.html?cc=C0DE`,
  }));
  try {
    await oneTrial(page);
    await oneTrial(page);
    const left = page.waitForNavigation({ timeout: 30000 });
    await click(page, 'Exit');
    await left;
    assert.equal(page.url(), `${env.site.url}done.html?cc=C0DE`);
    // Both rows reached the receiver before the page was left, with the panel's IDs.
    assert.equal(receiver.bodies.length, 2);
    const lines = receiver.bodies.join('').trimEnd().split('\n');
    const names = lines[0].split(',');
    const rows = lines.slice(1).map((l) => Object.fromEntries(l.split(',').map((v, i) => [names[i], v])));
    assert.deepEqual(rows.map((r) => [r.trial, r.participant, r.prolific_pid, r.prolific_study_id, r.prolific_session_id]),
      [['1', 'p-1', 'p-1', 's-1', 'x-1'], ['2', 'p-1', 'p-1', 's-1', 'x-1']]);
  } finally {
    await page.close();
    await receiver.stop();
  }
});

test('rows that cannot be sent hold the subject back from the completion page until they are downloaded', async () => {
  const receiver = await startReceiver();
  receiver.mode = 'fail';
  const page = await openPage(env.browser, address({ PROLIFIC_PID: 'p-2', post: receiver.url(), complete: `${env.site.url}done.html` }));
  try {
    await oneTrial(page);
    await click(page, 'Exit');
    await page.waitForFunction(() => !document.getElementById('pvelmar-end').hidden && window.PVelmarProbe.passes() > 0);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(await page.evaluate(() => document.getElementById('pvelmar-complete').hidden), false);
    const left = page.waitForNavigation({ timeout: 30000 });
    await page.click('#pvelmar-download');
    await left;
    assert.equal(page.url(), `${env.site.url}done.html`);
  } finally {
    await page.close();
    await receiver.stop();
  }
});

for (const [complete, message] of [
  ['ftp://127.0.0.1/done', /completion address \(complete=\) must be an http or https URL/],
  ['javascript:alert(1)', /completion address \(complete=\) must be an http or https URL/],
  ['https://user:pw@127.0.0.1/done', /completion address \(complete=\) must not contain a user name or password/],
]) {
  test(`a completion address the page cannot send the subject to stops it before any trial: ${complete}`, async () => {
    const page = await env.browser.newPage();
    try {
      await page.goto(address({ PROLIFIC_PID: 'p-3', complete, lang: 'en' }), { waitUntil: 'load' });
      const seen = await page.evaluate(() => ({
        stop: document.getElementById('pvelmar-stop').hidden ? '' : document.getElementById('pvelmar-stop').textContent,
        program: window.PVelmarProbe.started(),
      }));
      assert.match(seen.stop, message);
      assert.equal(seen.program, false);
    } finally {
      await page.close();
    }
  });
}
