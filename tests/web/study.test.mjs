// A study in the page: its keys in the address or its file beside the page, read and checked by
// the same code as on the desktop, and one seed giving the desktop's order, trial for trial.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { click, formState, go, openPage, pageUrl, shared } from './support.mjs';

const study = {
  trials: '16', practice: '2', starts: '-40, -30, -20, -10, 10, 20, 30, 40', seed: '42', feedback: 'none',
};
// The file the page writes from those keys, byte for byte: the same digest on both sides.
const studyFileText = Object.entries(study).map(([k, v]) => `${k} = ${v}\n`).join('');

const env = shared({ files: { 'example.study': 'trials = 4\nstarts = -10%, 10%\norder = fixed\n' } });

// CSV lines to column name → value maps (the study's values hold no quotes or commas).
function table(header, rows) {
  const names = header.split(',');
  return rows.map((r) => Object.fromEntries(r.split(',').map((v, i) => [names[i], v])));
}

// Every trial: GO, then Show; the rows the page got.
async function runToTheEnd(page) {
  for (let i = 0; i < 100 && (await formState(page)).go; ++i) {
    await go(page);
    await click(page, 'Show');
    await page.waitForFunction((n) => window.PVelmarProbe.rows().length === n, { timeout: 5000 }, i + 1);
  }
  const { header, rows } = await page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
  return table(header, rows);
}

test('one seed gives the desktop\'s order, trial for trial, and the session ends after the last', async () => {
  const work = mkdtempSync(path.join(tmpdir(), 'pvelmar-study-'));
  try {
    writeFileSync(path.join(work, 'address.study'), studyFileText);
    const dump = path.join(work, 'desktop.csv');
    execFileSync(process.env.PVELMAR_STUDY_DUMP, [], {
      env: { ...process.env, PVELMAR_STUDY_FILE: path.join(work, 'address.study'), PVELMAR_DUMP_FILE: dump },
      stdio: 'pipe',
    });
    const [header, ...lines] = readFileSync(dump, 'utf8').trimEnd().split('\n');
    const desktop = table(header, lines);
    assert.equal(desktop.length, 18);

    const page = await openPage(env.browser, pageUrl(env.site, study), { width: 1024, height: 705 });
    const rows = await runToTheEnd(page);
    assert.equal(rows.length, 18);
    for (const [i, row] of rows.entries()) {
      for (const column of ['trial', 'study', 'study_digest', 'study_seed', 'block', 'practice', 'start', 'series',
        'adjustment_start', 'adjustment_end', 'upper_px', 'lower_px']) {
        assert.equal(row[column], desktop[i][column], `row ${i + 1}, ${column}`);
      }
    }
    assert.equal(rows[0].study, 'address');
    assert.deepEqual(rows.map((r) => r.practice), [...Array(18)].map((_, i) => (i < 2 ? '1' : '0')));
    const s = await formState(page);
    assert.equal(s.go, null, 'no GO after the last trial');
    assert.ok(s.exit);
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('a study file beside the page is read as the desktop reads it', async () => {
  const page = await openPage(env.browser, pageUrl(env.site, { study: 'example.study' }), { width: 1024, height: 705 });
  const rows = await runToTheEnd(page);
  assert.deepEqual(rows.map((r) => [r.study, r.start, r.adjustment_start, r.series]), [
    ['example', '-10%', '-13', 'ascending'], ['example', '10%', '13', 'descending'],
    ['example', '-10%', '-13', 'ascending'], ['example', '10%', '13', 'descending'],
  ]);  // 10 % of the upper bar's half length, 128 on this screen: 12.8 pixels
  await page.close();
});

test('a study that cannot be used stops the page with the reason', async () => {
  for (const [query, says] of [
    [{ trials: '10', starts: '-20, 20, 40', lang: 'en' }, 'The study cannot be used: address.study:1: trials (10) is not a multiple of the 3 starts'],
    [{ study: 'example.study', seed: '3', lang: 'en' }, 'Give the study either as a file (study=) or as its keys (seed), not both'],
    [{ study: 'http://example.org/example.study', lang: 'en' }, 'The study file (study=) must be on this page\'s own site'],
    [{ study: 'missing.study', lang: 'en' }, 'The study file /missing.study could not be loaded (the server answered 404)'],
    // A stray % in the file's name is no escape: the page says what it could not load.
    [{ study: 'a%.study', lang: 'en' }, 'The study file /a%.study could not be loaded (the server answered 400)'],
    // Without lang=en the page's own words are Japanese, as its other texts are.
    [{ trials: '10', starts: '-20, 20, 40' }, 'この実験計画は使えません: address.study:1: trials (10) is not a multiple of the 3 starts'],
    [{ study: 'missing.study' }, '実験計画ファイル /missing.study を読み込めませんでした（サーバーの応答: 404）'],
    [{ study: 'http://example.org/example.study' }, '実験計画ファイル（study=）はこのページと同じサイトになければなりません'],
    [{ study: 'example.study', post: 'ftp://127.0.0.1/rows' }, 'データの送信先（post=）は http か https の URL でなければなりません'],
    [{ study: 'example.study', complete: 'javascript:alert(1)' }, '完了ページのアドレス（complete=）は http か https の URL でなければなりません'],
    [{ calibrate: 'ruler' }, 'アドレスが求める較正（calibrate=）は card か card,blind_spot でなければなりません'],
  ]) {
    const page = await env.browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(pageUrl(env.site, query), { waitUntil: 'load' });
    await page.waitForFunction(() => !document.getElementById('pvelmar-stop').hidden, { timeout: 15000 });
    const text = await page.evaluate(() => document.getElementById('pvelmar-stop').textContent);
    assert.ok(text.startsWith(says), `${JSON.stringify(query)}: ${text}`);
    assert.deepEqual(problems, [], JSON.stringify(query));
    assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), undefined);
    await page.close();
  }
});

// A panel subject's Exit before the last trial asks first, in a real modal of the page; Return,
// Space and Escape on it go on with the session, and only choosing the end ends it. After the
// last trial Exit ends at once.
test('Exit before the last trial asks in a modal box, and the keyboard keeps the session', async () => {
  const page = await openPage(env.browser, pageUrl(env.site, { trials: '2', starts: '-10, 10', feedback: 'none', order: 'fixed' }));
  const question = () => page.evaluate(() => {
    const d = document.querySelector('dialog.pvelmar-question');
    if (!d) return null;
    return {
      open: d.open,
      modal: d.matches(':modal'),
      text: d.querySelector('p').textContent,
      answers: [...d.querySelectorAll('button')].map((b) => b.textContent),
      focused: document.activeElement && d.contains(document.activeElement) ? document.activeElement.textContent : null,
    };
  });
  await go(page);
  for (const key of ['Enter', 'Space', 'Escape']) {
    await click(page, 'Exit');
    const q = await question();
    assert.ok(q && q.open && q.modal, `no modal question before ${key}`);
    assert.equal(q.text, 'セッションはまだ終わっていません。終了しますか？');
    assert.deepEqual(q.answers, ['続ける', '終了する']);
    assert.equal(q.focused, '続ける');
    // The form under the box takes no click while it is open.
    await page.evaluate(() => [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === 'Show').click());
    assert.equal(await page.evaluate(() => window.PVelmarProbe.rows().length), 0);
    await page.keyboard.press(key);
    await page.waitForFunction(() => !document.querySelector('dialog.pvelmar-question'), { timeout: 5000 });
    const s = await formState(page);
    assert.equal(s.ended, false, `${key} ended the session`);
    assert.ok(s.show, `${key}: the trial is gone`);
  }
  // The trial went on: Show records it, and the next GO starts the last one.
  await click(page, 'Show');
  await page.waitForFunction(() => window.PVelmarProbe.rows().length === 1, { timeout: 5000 });
  await go(page);
  await click(page, 'Exit');
  assert.ok((await question())?.open);
  await page.evaluate(() => [...document.querySelectorAll('dialog.pvelmar-question button')][1].click());
  await page.waitForFunction(() => !document.getElementById('pvelmar-end').hidden, { timeout: 5000 });
  assert.deepEqual(page.problems, []);
  await page.close();

  // After the last trial: no question.
  const done = await openPage(env.browser, pageUrl(env.site, { trials: '2', starts: '-10, 10', feedback: 'none', order: 'fixed' }));
  for (let i = 0; i < 2; ++i) {
    await go(done);
    await click(done, 'Show');
  }
  await done.waitForFunction(() => window.PVelmarProbe.rows().length === 2, { timeout: 5000 });
  await click(done, 'Exit');
  await done.waitForFunction(() => !document.getElementById('pvelmar-end').hidden, { timeout: 5000 });
  assert.equal(await done.evaluate(() => document.querySelector('dialog.pvelmar-question')), null);
  assert.deepEqual(done.problems, []);
  await done.close();
});
