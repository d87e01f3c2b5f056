// The page and the example experiment served by pvelmar-server, in headless Chromium: each test
// starts its own server (SQLite in a folder of its own, one study, a port of the system's
// choosing), runs a real page through the whole study, and reads the rows back with
// `pvelmar-server export`: every row once, in order. A server that is busy (503) when the page
// asks for its run or sends a row only delays them.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { before, test } from 'node:test';

import { click, formState, go, packageDir, runExample, shared, siteDir } from './support.mjs';

const program = process.env.PVELMAR_SERVER;
const studyText = 'trials = 4\npractice = 1\nstarts = -20, 20\norder = fixed\nfeedback = none\n';

const env = shared({ site: false });
before(() => {
  if (!program) throw new Error('PVELMAR_SERVER must name the pvelmar-server program (the test build passes it)');
});

// A server of the test's own over a fresh SQLite database with the study "example"; stop() ends it.
async function startServer() {
  const dir = mkdtempSync(path.join(tmpdir(), 'pvelmar-server-page-'));
  mkdirSync(path.join(dir, 'studies'));
  writeFileSync(path.join(dir, 'studies', 'example.study'), studyText);
  const db = `sqlite:${path.join(dir, 'rows.db')}`;
  const child = spawn(program, ['run', '--db', db, '--studies', path.join(dir, 'studies'), '--listen', '127.0.0.1:0',
    '--site', siteDir(), '--package', packageDir()], { stdio: ['ignore', 'pipe', 'pipe'] });
  const server = { dir, db, child, output: '', exited: new Promise((resolve) => child.once('exit', resolve)) };
  server.url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`pvelmar-server did not listen within 30 s:\n${server.output}`)), 30000);
    const look = (chunk) => {
      server.output += chunk;
      const m = server.output.match(/listening on (http:\/\/127\.0\.0\.1:[0-9]+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`pvelmar-server ended (${code}) before it listened:\n${server.output}`));
    });
  });
  server.stop = async () => {
    child.kill('SIGTERM');
    await server.exited;
    rmSync(dir, { recursive: true, force: true });
  };
  return server;
}

// The study's rows as `pvelmar-server export` writes them: the header's names and each row's
// fields by name (the study's fields hold no commas or quotes).
function exported(server) {
  const csv = execFileSync(program, ['export', '--db', server.db, '--study', 'example'], { encoding: 'utf8', timeout: 60000 });
  const [header, ...lines] = csv.trimEnd().split('\n');
  const names = header.split(',');
  return { header, lines, rows: lines.map((l) => Object.fromEntries(l.split(',').map((v, i) => [names[i], v]))) };
}

// Every row the page has is on the server: none waits in the page or in the browser's storage.
async function allSent(page) {
  await page.waitForFunction(() => {
    const s = window.PVelmarProbe;
    return s.rows().length > 0 && s.allSent();
  }, { timeout: 60000 });
}

// Answers the page's requests that Busy picks (request, how many of its kind came before) with
// 503, as a server whose database is away does; the rest go to the server.
async function busyAt(page, busy) {
  const seen = new Map();
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const kind = request.method() + ' ' + new URL(request.url()).pathname;
    const before = seen.get(kind) || 0;
    seen.set(kind, before + 1);
    if (busy(request, before)) request.respond({ status: 503, headers: { 'Retry-After': '5' }, body: '' });
    else request.continue();
  });
  return seen;
}

// A page of the server's study, opened at Query (participant P-1, session 2 unless given; null
// leaves a key out), with Busy's requests answered 503 (busyAt). The page is ready for GO unless
// Ready is false. The texts of the page's note that it waits for the server are kept in
// window.waitSeen.
async function openStudy(server, query = {}, { busy = () => false, ready = true } = {}) {
  const page = await env.browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.setViewport({ width: 1024, height: 705 });
  await page.evaluateOnNewDocument(() => {
    window.waitSeen = [];
    setInterval(() => {
      const wait = document.getElementById('pvelmar-wait');
      if (wait && !wait.hidden && !window.waitSeen.includes(wait.innerText.trim())) window.waitSeen.push(wait.innerText.trim());
    }, 20);
  });
  page.requests = await busyAt(page, busy);
  const u = new URL('example/', server.url);
  for (const [k, v] of Object.entries({ participant: 'P-1', session: '2', ...query })) if (v !== null) u.searchParams.set(k, v);
  await page.goto(u.href, { waitUntil: 'load' });
  if (ready) await page.waitForFunction(() => document.documentElement.dataset.ready === '1', { timeout: 30000 });
  return page;
}

// GO and Show for every trial of the study; the page's rows.
async function runStudy(page) {
  for (let i = 0; i < 20 && (await formState(page)).go; ++i) {
    await go(page);
    await page.keyboard.type(i % 2 ? 'M' : 'nn');
    await click(page, 'Show');
    await page.waitForFunction((n) => window.PVelmarProbe.rows().length === n, { timeout: 5000 }, i + 1);
  }
  return page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
}

test('a page served by pvelmar-server runs its study, and every row is in the export once, in order', async () => {
  const server = await startServer();
  try {
    // The server busy at first: the page says so in its language and asks again; the second
    // row's first sending is refused as busy too, and it goes again.
    const page = await openStudy(server, {}, {
      busy: (request, before) => request.method() === 'POST' &&
        ((request.url().endsWith('/example/runs') && before < 2) || (/\/example\/rows\?run=/.test(request.url()) && before === 1)),
    });
    assert.equal(page.requests.get('POST /example/runs'), 3);
    const waited = await page.evaluate(() => window.waitSeen);
    assert.equal(waited.length, 1, waited.join(' | '));
    assert.match(waited[0], /サーバーにつながりません/);
    const { header, rows } = await runStudy(page);
    assert.equal(rows.length, 5);
    await allSent(page);
    assert.ok(page.requests.get('POST /example/rows') >= 6, 'the row refused as busy went again');
    const out = exported(server);
    assert.equal(out.header, header);
    assert.deepEqual(out.lines, rows);
    assert.deepEqual(out.rows.map((r) => [r.study, r.trial, r.participant, r.session]),
      [1, 2, 3, 4, 5].map((t) => ['example', String(t), 'P-1', '2']));
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    await server.stop();
  }
});

// A subject sent by a panel: the panel's ID is the participant, and after Exit the subject goes
// on to the completion address only once the server has every row.
test('a panel subject on a served page goes on to the completion address once the server has every row', async () => {
  const server = await startServer();
  try {
    const complete = new URL('done?cc=C0DE', server.url).href;
    // The last row is refused as busy at first: the subject waits for it.
    const page = await openStudy(server, { participant: null, session: null, PROLIFIC_PID: 'pp-1', STUDY_ID: 'st-1', complete }, {
      busy: (request, before) => request.method() === 'POST' && /\/example\/rows\?run=/.test(request.url()) && before === 4,
    });
    const { rows } = await runStudy(page);
    const left = page.waitForNavigation({ timeout: 60000 });
    await click(page, 'Exit');
    await left;
    assert.equal(page.url(), complete);
    const out = exported(server);
    assert.deepEqual(out.lines, rows);
    assert.deepEqual(out.rows.map((r) => [r.trial, r.participant, r.prolific_pid, r.prolific_study_id, r.session]),
      [1, 2, 3, 4, 5].map((t) => [String(t), 'pp-1', 'pp-1', 'st-1', 'NA']));
    await page.close();
  } finally {
    await server.stop();
  }
});

// The study and where its rows go are the server's: an address that says otherwise is refused
// before any run is asked for, in the page's language.
test('a served page refuses post=, study= and the study\'s keys in its address', async () => {
  const server = await startServer();
  try {
    for (const [query, says] of [
      [{ post: 'http://127.0.0.1:9/rows' }, /post=.*指定することはできません/],
      [{ study: 'other.study' }, /study=.*指定することはできません/],
      [{ trials: '8', seed: '3', lang: 'en' }, /^This study and where its rows go are the server's: the address may not give trials=, seed=/],
    ]) {
      const page = await openStudy(server, query, { ready: false });
      await page.waitForFunction(() => !document.getElementById('pvelmar-stop').hidden, { timeout: 15000 });
      assert.match(await page.$eval('#pvelmar-stop', (e) => e.textContent), says);
      assert.equal(page.requests.get('POST /example/runs'), undefined, 'no run asked for');
      assert.equal(await page.evaluate(() => window.PVelmarProbe.started()), false);
      await page.close();
    }
  } finally {
    await server.stop();
  }
});

// The example experiment served beside the studies, given the study's name, runs the server's
// study and posts each row as it comes: the export has them all once the example says so.
test('the example experiment served by pvelmar-server saves each row there as it goes', async () => {
  const server = await startServer();
  try {
    const page = await env.browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.setViewport({ width: 1280, height: 800 });
    await runExample(page, new URL('jspsych-pvelmar/examples/experiment.html', server.url), { study: 'example', PROLIFIC_PID: 'ex-9' });
    const jsPsychRows = await page.evaluate(() => window.experiment.data.get().filter({ trial_type: 'pvelmar' }).values()
      .map((r) => jsPsychPvelmar.csv(r).split('\n')[1]));
    const out = exported(server);
    assert.deepEqual(out.lines, jsPsychRows);
    assert.deepEqual(out.rows.map((r) => [r.study, r.trial, r.participant, r.prolific_pid, r.practice]),
      [1, 2, 3, 4, 5].map((t) => ['example', String(t), 'ex-9', 'ex-9', t === 1 ? '1' : '0']));
    assert.deepEqual(out.rows.map((r) => r.start), ['-20', '-20', '20', '-20', '20']);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await server.stop();
  }
});
