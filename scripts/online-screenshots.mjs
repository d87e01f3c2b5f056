// The README's pictures of the example experiment as headless chromium shows it to a subject:
// the chinrest's card step (docs/online-calibration.png) and a trial inside the experiment
// (docs/online-trial.png).
//   node scripts/online-screenshots.mjs [PACKAGE_FOLDER]     (default build-web/jspsych-pvelmar)
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { click, go, launch, serveSite, typeKeys } from '../tests/web/support.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const pkg = await serveSite(path.resolve(process.argv[2] || path.join(top, 'build-web/jspsych-pvelmar')));
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(new URL('examples/experiment.html?PROLIFIC_PID=demo', pkg.url).href, { waitUntil: 'load' });
  await page.waitForSelector('#jspsych-fullscreen-btn');
  await page.click('#jspsych-fullscreen-btn');
  await page.waitForSelector('#jspsych-instructions-next');
  await page.click('#jspsych-instructions-next');
  await page.waitForSelector('#end_resize_phase');
  await page.screenshot({ path: path.join(top, 'docs/online-calibration.png') });
  await page.click('#end_resize_phase');
  for (let left = 3; left > 0; --left) {
    await page.waitForFunction((n) => document.querySelector('#click')?.textContent.trim() === String(n), {}, left);
    const start = await page.$eval('#virtual-chinrest-circle', (b) => parseInt(b.style.left));
    await page.keyboard.press('Space');
    await page.waitForFunction((s) => parseInt(document.querySelector('#virtual-chinrest-circle').style.left) < s - 200, {}, start);
    await page.keyboard.press('Space');
  }
  await page.waitForSelector('#distance-report #proceed');
  await page.click('#distance-report #proceed');
  await page.waitForSelector('#jspsych-instructions-next');
  await page.click('#jspsych-instructions-next');
  await page.waitForFunction(() => document.querySelector('.pvelmar-plugin[data-ready="1"]'));
  await go(page);
  await typeKeys(page, 'nnnnnn');
  await page.screenshot({ path: path.join(top, 'docs/online-trial.png') });
  await click(page, 'Show');
} finally {
  await browser.close();
  await pkg.close();
}
