// The browser's code page 932 converter holds to the table the desktop's is held to: the check
// program (tests/web/cp932) compares every byte pair and every code point in the page, where the
// converter has the browser's own Shift_JIS decoder.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launch, serveSite } from './support.mjs';

const folder = process.env.PVELMAR_WEB_CP932;
let site, browser;
before(async () => {
  if (!folder) throw new Error('PVELMAR_WEB_CP932 must name the folder of the built cp932-check page');
  site = await serveSite(folder);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

test('the browser converts code page 932 as the table has it, both ways', async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.goto(`${site.url}cp932-check.html`);
    const done = (lines) => lines.some((line) => line.startsWith('cp932 table:'));
    await page.waitForFunction(`(${done})(window.cp932Lines)`, { timeout: 120000 })
      .catch((e) => { throw new Error(`the check did not finish: ${e.message}\n${problems.join('\n')}`); });
    const lines = await page.evaluate(() => window.cp932Lines);
    assert.deepEqual(problems, []);
    assert.equal(lines.at(-1), 'cp932 table: 0 differences', lines.join('\n'));
  } finally {
    await page.close();
  }
});
