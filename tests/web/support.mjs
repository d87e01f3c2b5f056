// What the browser tests and the web benchmark share: the built page served on 127.0.0.1 (a port
// of the system's choosing), Debian's chromium started headless with a profile of its own, and
// ways to drive the page and read its canvas back.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

// Where the web build put the jsPsych plugin's package: beside the page.
export function packageDir() {
  const dir = path.join(path.dirname(siteDir()), 'jspsych-pvelmar');
  for (const file of ['package.json', 'dist/index.browser.js', 'dist/host.js', 'dist/PVelmar.js', 'examples/experiment.html']) {
    try {
      statSync(path.join(dir, file));
    } catch {
      throw new Error(`the web build is missing ${path.join(dir, file)}: build it first`);
    }
  }
  return dir;
}

// Where the web build put the page; the test build passes it, else the default folder.
export function siteDir() {
  const dir = process.env.PVELMAR_WEB_SITE || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build-web/site');
  for (const file of ['index.html', 'page.js', 'host.js', 'PVelmar.js', 'PVelmar.wasm']) {
    try {
      statSync(path.join(dir, file));
    } catch {
      throw new Error(`the web build is missing ${path.join(dir, file)}: build it first (bash scripts/setup.sh web, or emcmake cmake -S . -B build-web && cmake --build build-web)`);
    }
  }
  return dir;
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

// Serves Dir's files as a static web server would; Headers go on every answer. Extra: pages of
// the test's own, by path ('/timeline.html': text), served beside them.
export async function serveSite(dir, headers = {}, extra = {}) {
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();  // a stray % in the path
      return;
    }
    if (Object.hasOwn(extra, name)) {
      res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'text/plain', 'Cache-Control': 'no-store', ...headers });
      res.end(extra[name]);
      return;
    }
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  });
  const port = await listen(server);
  // Closing ends the browser's kept-alive connections too, so that nothing waits on them.
  const close = () => new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
  return { url: `http://127.0.0.1:${port}/`, port, close };
}

// A receiver of rows as docs/online.md describes one: takes each POST body, answers 204 with the
// CORS header. Its mode can be switched: 'ok', 'fail' (500, row not kept), 'hold' (the
// connection is taken and no answer comes until answerHeld()).
export async function startReceiver() {
  const r = {
    bodies: [],       // what was taken, in order
    attempts: 0,
    mode: 'ok',
    held: [],         // requests waiting for their answer in 'hold' mode
    server: null,
    port: 0,
  };
  const handler = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      r.attempts += 1;
      if (req.method !== 'POST') {
        res.writeHead(405, { 'Access-Control-Allow-Origin': '*' }).end();
        return;
      }
      if (r.mode === 'fail') {
        res.writeHead(500, { 'Access-Control-Allow-Origin': '*' }).end();
        return;
      }
      if (r.mode === 'hold') {
        const h = { body: Buffer.concat(chunks).toString('utf8'), res, gone: false };
        res.on('close', () => { h.gone = true; });  // the page gave up on it
        r.held.push(h);
        return;
      }
      r.bodies.push(Buffer.concat(chunks).toString('utf8'));
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
    });
  };
  r.start = async (port = 0) => {
    r.server = http.createServer(handler);
    r.server.keepAliveTimeout = 100;
    await new Promise((resolve, reject) => {
      r.server.once('error', reject);
      r.server.listen(port, '127.0.0.1', resolve);
    });
    r.port = r.server.address().port;
  };
  // Back to 'ok': the held requests are answered and their rows taken, in the order they came.
  r.answerHeld = () => {
    r.mode = 'ok';
    for (const { body, res, gone } of r.held.splice(0)) {
      if (gone) continue;  // not taken
      r.bodies.push(body);
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
    }
  };
  // Down: the port refuses connections until start(port) again.
  r.stop = () => new Promise((resolve) => {
    r.server.closeAllConnections();
    r.server.close(() => resolve());
  });
  r.waiting = () => r.held.filter((h) => !h.gone);
  await r.start();
  r.url = () => `http://127.0.0.1:${r.port}/rows`;
  return r;
}

// What a test file's tests share, started once before its first test and stopped after its last:
// Debian's chromium (browser) and, unless site is false, the built page served on a port of the
// system's choosing (site), with Extra (pages of the test's own, by path) and Files (files written
// beside the page's own, by name) there too. Package: the jsPsych plugin's package served as well
// (pkg), with these pages of the test's own. Scratch: a folder of the test's own (folder), named
// after it. Fresh: a browser context of its own for each test (context), so that no test sees
// another's storage. Answers the object that holds them once the first test runs.
export function shared({ site = true, extra = {}, files = null, pkg = null, scratch = null, fresh = false } = {}) {
  const env = {};
  const stops = [];
  before(async () => {
    let dir = siteDir();
    if (files) {
      dir = mkdtempSync(path.join(tmpdir(), 'pvelmar-site-'));
      stops.push(() => rmSync(dir, { recursive: true, force: true }));
      for (const f of readdirSync(siteDir())) symlinkSync(path.join(siteDir(), f), path.join(dir, f));
      for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dir, name), text);
    }
    if (pkg) {
      env.pkg = await serveSite(packageDir(), {}, pkg);
      stops.push(() => env.pkg.close());
    }
    if (site) {
      env.site = await serveSite(dir, {}, extra);
      stops.push(() => env.site.close());
    }
    if (scratch) {
      env.folder = mkdtempSync(path.join(tmpdir(), `pvelmar-${scratch}-`));
      stops.push(() => rmSync(env.folder, { recursive: true, force: true }));
    }
    env.browser = await launch();
    stops.push(() => env.browser.close());
  });
  if (fresh) {
    beforeEach(async () => {
      env.context = await env.browser.createBrowserContext();
    });
    afterEach(async () => {
      await env.context?.close();
    });
  }
  after(async () => {
    while (stops.length) await stops.pop()();
  });
  return env;
}

export const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// Debian's chromium with a fresh profile that goes with it when closed.
export async function launch() {
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  try {
    statSync(executablePath);
  } catch {
    throw new Error(`no browser at ${executablePath}: install Debian's chromium (bash scripts/setup.sh web) or set CHROMIUM`);
  }
  const profile = mkdtempSync(path.join(tmpdir(), 'pvelmar-chromium-'));
  const browser = await puppeteer.launch({
    executablePath,
    headless: true,
    userDataDir: profile,
    args: chromiumFlags,
    protocolTimeout: 60000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}

// A page of Width x Height CSS pixels at the given device pixel ratio, opened at Url and ready
// for GO. Extra: script run in the page before its own.
export async function openPage(browser, url, { width = 1024, height = 705, ratio = 1, before = null } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.problems = problems;
  await page.setViewport({ width, height, deviceScaleFactor: ratio });
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', { timeout: 15000 });
  return page;
}

export function pageUrl(site, query = {}) {
  const u = new URL(site.url);
  for (const [k, v] of Object.entries({ participant: 'P01', session: '1', ...query })) if (v !== null) u.searchParams.set(k, v);
  return u.href;
}

// The form's state as a test wants to see it.
export function formState(page) {
  return page.evaluate(() => {
    const control = (caption) => [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === caption);
    const box = (e) => {
      if (!e || e.style.display === 'none') return null;
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    };
    const c = document.getElementById('pvelmar-canvas');
    return {
      canvasWidth: c.width,
      canvasHeight: c.height,
      cssWidth: c.getBoundingClientRect().width,
      ratio: devicePixelRatio,
      focused: document.activeElement === document.getElementById('pvelmar-form') ? 'form'
        : document.activeElement && document.activeElement.className === 'pvelmar-button' ? document.activeElement.textContent : 'other',
      go: box(control('GO')),
      show: box(control('Show')),
      showDisabled: control('Show') ? control('Show').disabled : null,
      exit: box(control('Exit')),
      fullScreen: !!document.fullscreenElement,
      unsentWarning: !document.getElementById('pvelmar-unsent').hidden,
      unkeptWarning: !!document.getElementById('pvelmar-unkept') && !document.getElementById('pvelmar-unkept').hidden,
      ended: !document.getElementById('pvelmar-end').hidden,
    };
  });
}

// Clicks a button by its caption as a subject would, with the mouse.
export async function click(page, caption) {
  const handle = await page.evaluateHandle(
    (c) => [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === c), caption);
  await handle.click();
  await handle.dispose();
}

// GO, and back once the figure is on the canvas (full screen may take its time).
export async function go(page) {
  await click(page, 'GO');
  await page.waitForFunction(() => {
    const go = [...document.querySelectorAll('.pvelmar-button')].find((b) => b.textContent === 'GO');
    return go.style.display === 'none';
  }, { timeout: 5000 });
}

export async function typeKeys(page, keys) {
  for (const k of keys) await page.keyboard.type(k);
}

// The canvas's pixels, each as one of: 'k' black, 'w' white, '.' anything else (text's grey
// edges, the background); row by row.
export async function canvasInk(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('pvelmar-canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const out = new Uint8Array(c.width * c.height);
    for (let i = 0; i < out.length; ++i) {
      const r = d[4 * i], g = d[4 * i + 1], b = d[4 * i + 2];
      out[i] = r === 0 && g === 0 && b === 0 ? 107 : r === 255 && g === 255 && b === 255 ? 119 : 46;
    }
    let s = '';
    for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode.apply(null, out.subarray(i, i + 8192));
    return { width: c.width, height: c.height, ink: s };
  });
  data.at = (x, y) => (x >= 0 && y >= 0 && x < data.width && y < data.height ? data.ink[y * data.width + x] : '');
  return data;
}

// The black run through (X, Y), as [first, last].
export function blackRun(ink, x, y) {
  let l = x, r = x;
  while (ink.at(l - 1, y) === 'k') --l;
  while (ink.at(r + 1, y) === 'k') ++r;
  return [l, r];
}

// The desktop's figure at a client size of W x H after Keys, as Dumper (the desktop's
// figure_dump) writes it into Folder: the client size, the controls' lowest edge, and one
// character a pixel, row by row.
export function desktopFigure(dumper, folder, W, H, keys) {
  const file = path.join(folder, `${W}x${H}-${keys}.txt`);
  const run = spawnSync(dumper, ['--gtest_brief=1'], {
    env: { ...process.env, PVELMAR_TEST_SCREEN: `${W}x${H}`, PVELMAR_DUMP_FILE: file, PVELMAR_DUMP_KEYS: keys },
    encoding: 'utf8',
    timeout: 60000,
  });
  if (run.status !== 0) throw new Error(`figure_dump at ${W}x${H} failed:\n${run.stdout}\n${run.stderr}`);
  const lines = readFileSync(file, 'utf8').split('\n');
  const [width, height, controls] = lines[0].split(' ').map(Number);
  return { width, height, controls, rows: lines.slice(1, 1 + height) };
}

// The jsPsych plugin trial's form is up and ready for GO (a fresh one: the last trial's is gone).
export async function formReady(page) {
  await page.waitForFunction(() => document.querySelectorAll('.pvelmar-plugin[data-ready="1"] #pvelmar-form').length === 1, { timeout: 15000 });
}

// GO, keys, Show: one PVelmar trial.
export async function pvelmarTrial(page, keys) {
  await go(page);
  await page.keyboard.type(keys);
  await click(page, 'Show');
}

// The example experiment at Url (with Query) as a subject goes through it: full screen, the card
// and the blind spot of the virtual chinrest (driven with the mouse and the space bar), the
// instructions, a practice trial and four trials, and the last screen, after which its data
// are saved. Answers the text of the instructions for the trials.
export async function runExample(page, url, query) {
  const u = new URL(url);
  for (const [k, v] of Object.entries(query)) u.searchParams.set(k, v);
  await page.goto(u.href, { waitUntil: 'load' });
  await page.waitForSelector('#jspsych-fullscreen-btn');
  await page.click('#jspsych-fullscreen-btn');
  await page.waitForSelector('#jspsych-instructions-next');
  await page.click('#jspsych-instructions-next');
  // The card: as the plugin shows it, accepted.
  await page.waitForSelector('#end_resize_phase');
  await page.click('#end_resize_phase');
  // The blind spot: the ball starts with the space bar and is stopped by it, three times.
  for (let left = 3; left > 0; --left) {
    await page.waitForFunction((n) => document.querySelector('#click')?.textContent.trim() === String(n), {}, left);
    const start = await page.$eval('#virtual-chinrest-circle', (b) => parseInt(b.style.left));
    await page.keyboard.press('Space');
    await page.waitForFunction((s) => parseInt(document.querySelector('#virtual-chinrest-circle').style.left) < s - 60, {}, start);
    await page.keyboard.press('Space');
  }
  await page.waitForSelector('#distance-report #proceed');
  await page.click('#distance-report #proceed');
  await page.waitForSelector('#jspsych-instructions-next');
  const instructions = await page.$eval('.jspsych-content', (e) => e.innerText);
  await page.click('#jspsych-instructions-next');
  await formReady(page);
  for (const keys of ['M', 'nn', 'MMM', 'n', 'MM']) await pvelmarTrial(page, keys);
  await page.waitForFunction(() => document.body.textContent.includes('Thank you'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.documentElement.dataset.finished === '1');
  return { instructions };
}
