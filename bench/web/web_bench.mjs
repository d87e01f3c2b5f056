// The page's budgets, measured in headless chromium (a benchmark, not a test):
//   key to putImageData returned   median at most 1 ms (from the key event's time stamp to the
//                                  return of the call that puts the lower bar's new ends on
//                                  the canvas), over PRESSES presses at 1920x1080
//   built files                    at most 300 KB gzipped, all of the page's files together
//   navigation to GO ready         at most 1 s (the program's form shown with GO focused), over
//                                  RUNS fresh loads
//   node bench/web/web_bench.mjs [--presses N] [--runs N] [--size WxH]
// The page comes from PVELMAR_WEB_SITE or build-web/site (bench/web/run.sh builds it).
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { go, launch, openPage, pageUrl, serveSite, siteDir } from '../../tests/web/support.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const presses = Number(option('--presses', 300));
const runs = Number(option('--runs', 15));
const [width, height] = option('--size', '1920x1080').split('x').map(Number);

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (v) => v.toFixed(3);

// Every key's time stamp and every putImageData's return, in the page's own clock.
function instrument() {
  window.benchKeys = [];
  window.benchPuts = [];
  window.addEventListener('keydown', (e) => window.benchKeys.push(e.timeStamp), true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    const r = put.apply(this, a);
    window.benchPuts.push(performance.now());
    return r;
  };
}

const dir = siteDir();
const site = await serveSite(dir);
const browser = await launch();
const results = [];
try {
  // Key latency.
  const page = await openPage(browser, pageUrl(site), { width, height, before: instrument });
  await go(page);
  const latencies = [];
  for (let i = 0; i < presses + 1; ++i) {
    await page.evaluate(() => { window.benchKeys.length = 0; window.benchPuts.length = 0; });
    await page.keyboard.type(i % 2 ? 'm' : 'n');
    const [key, put] = await page.evaluate(() => [window.benchKeys[0], window.benchPuts[0]]);
    if (i > 0) latencies.push(put - key);  // the first press of a fresh page is left out
  }
  await page.close();
  const median = quantile(latencies, 0.5);
  results.push(['key to putImageData, median', `${ms(median)} ms`, '1 ms', median <= 1]);
  results.push(['key to putImageData, 95th percentile', `${ms(quantile(latencies, 0.95))} ms`, '', true]);

  // Size.
  let raw = 0, gz = 0;
  for (const f of readdirSync(dir)) {
    const bytes = readFileSync(path.join(dir, f));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  results.push(['built files, gzipped', `${(gz / 1024).toFixed(1)} KB (${(raw / 1024).toFixed(1)} KB raw)`, '300 KB', gz <= 300 * 1024]);

  // Navigation to GO ready, each load in a fresh page of the same browser (files from cache
  // are not what a subject's first load sees: the server says no-store).
  const ready = [];
  for (let i = 0; i < runs; ++i) {
    const p = await openPage(browser, pageUrl(site), { width, height });
    ready.push(await p.evaluate(() => performance.getEntriesByName('pvelmar-ready')[0].startTime));
    await p.close();
  }
  const readyMedian = quantile(ready, 0.5);
  results.push(['navigation to GO ready, median', `${ms(readyMedian)} ms`, '1000 ms', readyMedian <= 1000]);
  results.push(['navigation to GO ready, slowest', `${ms(Math.max(...ready))} ms`, '', true]);
} finally {
  await browser.close();
  await site.close();
}

console.log(`headless chromium, ${width}x${height}, ${presses} presses, ${runs} loads`);
for (const [what, value, budget, ok] of results)
  console.log(`${what.padEnd(40)} ${value.padEnd(28)} ${budget ? `budget ${budget}: ${ok ? 'within' : 'OVER'}` : ''}`);
process.exitCode = results.every((r) => r[3]) ? 0 : 1;
