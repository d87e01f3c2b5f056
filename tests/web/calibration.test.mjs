// Measuring the screen and the distance in the page before the first trial: the card drawn in
// device pixels at its millimetres, the keys moving it by one device pixel, the blind spot's
// distance, and the rows that say what was measured and the bars in degrees.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { click, go, pageUrl, shared, typeKeys } from './support.mjs';

const env = shared({ fresh: true });

const cardWidthMm = 85.60, cardHeightMm = 53.98;

// The page at Query, its card on the screen (not yet ready for GO: the calibration comes first).
async function openCalibration(query, ratio = 1) {
  const page = await env.context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.setViewport({ width: 1024, height: 705, deviceScaleFactor: ratio });
  await page.goto(pageUrl(env.site, query), { waitUntil: 'load' });
  await page.waitForFunction(() => window.PVelmarProbe.measures().cardWidthPx > 0, { timeout: 15000 });
  return page;
}

// The card's width and height in the canvas's pixels: the longest runs of its colour along the
// canvas's middle row and middle column.
function cardOnCanvas(page) {
  return page.evaluate(() => {
    const c = document.getElementById('pvelmar-calibration-canvas');
    const context = c.getContext('2d');
    const longest = (data) => {
      let best = 0, run = 0;
      for (let i = 0; i < data.length; i += 4) {
        run = data[i] === 0x2f && data[i + 1] === 0x5f && data[i + 2] === 0x9f ? run + 1 : 0;
        best = Math.max(best, run);
      }
      return best;
    };
    return {
      width: longest(context.getImageData(0, Math.floor(c.height / 2), c.width, 1).data),
      height: longest(context.getImageData(Math.floor(c.width / 2), 0, 1, c.height).data),
      canvasWidth: c.width,
      cssWidth: c.getBoundingClientRect().width,
    };
  });
}

// One trial once the program is there; the page's rows as objects by column name.
async function trialRows(page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', { timeout: 15000 });
  await go(page);
  await typeKeys(page, 'nn');
  await click(page, 'Show');
  await page.waitForFunction(() => window.PVelmarProbe.rows().length === 1);
  const { header, rows } = await page.evaluate(() => ({ header: window.PVelmarProbe.header(), rows: window.PVelmarProbe.rows() }));
  const names = header.split(',');
  return rows.map((r) => Object.fromEntries(r.split(',').map((v, i) => [names[i], v])));
}

// The angle Px pixels span at DistanceMm, by its own formula: tan(half angle) = half size / distance.
function degrees(px, pxPerMm, distanceMm) {
  return (Math.atan2(px / pxPerMm / 2, distanceMm) * 2 * 180) / Math.PI;
}

function assertClose(actual, expected, within, what) {
  assert.ok(Math.abs(actual - expected) <= within, `${what}: ${actual} is not ${expected} ± ${within}`);
}

test('the card is 85.60 × 53.98 mm in device pixels, from 96 CSS pixels to the inch', async () => {
  for (const ratio of [1, 2]) {
    const page = await openCalibration({ calibrate: 'card' }, ratio);
    const width = Math.round((96 / 25.4) * ratio * cardWidthMm);
    const seen = await cardOnCanvas(page);
    assert.equal(seen.canvasWidth, 1024 * ratio, `ratio ${ratio}: one canvas pixel to one device pixel`);
    assert.equal(seen.cssWidth, 1024);
    assert.equal(seen.width, width, `ratio ${ratio}`);
    assert.equal(seen.height, Math.round((width * cardHeightMm) / cardWidthMm), `ratio ${ratio}`);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test('each key moves the card by device pixels and Enter gives the rows its pixels per millimetre', async () => {
  const page = await openCalibration({ calibrate: 'card', distance: '600' }, 2);
  const presses = [
    ['ArrowRight', false, 1], ['m', false, 1], ['ArrowLeft', false, -1], ['n', false, -1],
    ['ArrowRight', true, 10], ['N', true, -10], ['M', true, 10], ['x', false, 0],
  ];
  let width = (await cardOnCanvas(page)).width;
  for (const [key, shift, change] of presses) {
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press(key);
    if (shift) await page.keyboard.up('Shift');
    const now = (await cardOnCanvas(page)).width;
    assert.equal(now - width, change, `${shift ? 'Shift+' : ''}${key}`);
    width = now;
  }
  await page.keyboard.press('Enter');
  const [row] = await trialRows(page);
  const pxPerMm = width / cardWidthMm;
  assert.equal(row.px_per_mm, String(Number(pxPerMm.toFixed(4))));
  assert.equal(row.px_per_mm_source, 'card');
  assert.equal(row.viewing_distance_mm, '600');
  assert.equal(row.viewing_distance_source, 'given');
  assertClose(Number(row.upper_deg), degrees(Number(row.upper_px), pxPerMm, 600), 0.00005, 'upper_deg');
  assertClose(Number(row.lower_deg), degrees(Number(row.lower_px), pxPerMm, 600), 0.00005, 'lower_deg');
  assert.deepEqual(page.problems, []);
});

test('the blind spot gives the distance: the dot\'s distance from the square over tan 13.5°', async () => {
  const page = await openCalibration({ calibrate: 'card,blind_spot', distance: '999' });
  await page.keyboard.press('Enter');
  const pxPerMm = await page.evaluate(() => window.PVelmarProbe.measures().pxPerMm);
  // The subject presses Space once the dot is well away from the square, five times.
  for (let i = 0; i < 5; ++i) {
    await page.waitForFunction((n, far) => {
      const m = window.PVelmarProbe.measures();
      return m.blindSpotPx && m.blindSpotPx.length === n && m.fixationX - m.dotX > far;
    }, { timeout: 15000 }, i, 100 * pxPerMm);
    await page.keyboard.press(' ');
  }
  const { blindSpotPx } = await page.evaluate(() => window.PVelmarProbe.measures());
  assert.equal(blindSpotPx.length, 5);
  const meanMm = blindSpotPx.reduce((a, b) => a + b, 0) / blindSpotPx.length / pxPerMm;
  const distance = meanMm / Math.tan((13.5 * Math.PI) / 180);
  assert.ok(meanMm > 100, `the dot was ${meanMm} mm away`);
  const [row] = await trialRows(page);
  assert.equal(row.viewing_distance_source, 'blind_spot');
  assertClose(Number(row.viewing_distance_mm), distance, 0.05 + 1e-9, 'viewing_distance_mm');
  assertClose(Number(row.upper_deg), degrees(Number(row.upper_px), pxPerMm, distance), 0.00005, 'upper_deg');
  assert.equal(row.px_per_mm_source, 'card');
  assert.deepEqual(page.problems, []);
});

test('Escape skips the card: no pixels per millimetre, the given distance still recorded', async () => {
  const page = await openCalibration({ calibrate: 'card,blind_spot', distance: '550' });
  await page.keyboard.press('Escape');
  const [row] = await trialRows(page);
  assert.equal(row.px_per_mm, 'NA');
  assert.equal(row.viewing_distance_mm, '550');
  assert.equal(row.viewing_distance_source, 'given');
  assert.equal(row.upper_deg, 'NA');
});

test('a calibration the page does not know stops it before any trial', async () => {
  const page = await env.context.newPage();
  await page.goto(pageUrl(env.site, { calibrate: 'card,ruler' }), { waitUntil: 'load' });
  await page.waitForFunction(() => !document.getElementById('pvelmar-stop').hidden);
  const text = await page.evaluate(() => document.getElementById('pvelmar-stop').textContent);
  assert.match(text, /calibrate=/);
  assert.equal(await page.evaluate(() => document.getElementById('pvelmar-form')), null);
});
