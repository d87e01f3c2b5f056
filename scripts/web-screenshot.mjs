// The README's pictures of the page: a trial at GO and the result after Show, and the card
// calibration (calibrate=card) made five pixels wider, as headless chromium shows them to a subject.
//   node scripts/web-screenshot.mjs [SITE_FOLDER]     (default build-web/site)
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { click, go, launch, openPage, pageUrl, serveSite, typeKeys } from '../tests/web/support.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const site = await serveSite(path.resolve(process.argv[2] || path.join(top, 'build-web/site')));
const browser = await launch();
try {
  const page = await openPage(browser, pageUrl(site), { width: 1024, height: 705 });
  await go(page);
  await typeKeys(page, 'nnnnnn');
  await page.screenshot({ path: path.join(top, 'docs/web-trial.png') });
  await click(page, 'Show');
  await page.screenshot({ path: path.join(top, 'docs/web-shown.png') });

  const calibration = await browser.newPage();
  await calibration.setViewport({ width: 1024, height: 705 });
  await calibration.goto(pageUrl(site, { calibrate: 'card' }), { waitUntil: 'load' });
  await calibration.waitForFunction(() => window.PVelmarProbe.measures().cardWidthPx > 0);
  for (let i = 0; i < 5; ++i) await calibration.keyboard.press('m');
  await calibration.waitForFunction((w) => window.PVelmarProbe.measures().cardWidthPx === w, {},
    Math.round((96 / 25.4) * 85.6) + 5);
  await calibration.screenshot({ path: path.join(top, 'docs/calibration-page.png') });
} finally {
  await browser.close();
  await site.close();
}
